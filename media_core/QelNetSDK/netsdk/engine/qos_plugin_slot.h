// The place of the QoS plugin in a net SDK engine: what the engine wires on it at start, and the
// media path back from it (StreamDelegateCallback, implemented by the engine).
//
// PassiveQosPlugin takes that place while no QoS plugin is built: it accepts the engine's
// messages and the transport's RTP and RTCP and does nothing with them, so no media leaves.
// Its handler runs on the "trans_qos" thread.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_QOS_PLUGIN_SLOT_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_QOS_PLUGIN_SLOT_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "media_core/QelNetSDK/netsdk/common/packet.h"
#include "media_core/QelNetSDK/netsdk/common/plugin.h"

namespace oxunet {

// Received media from the QoS side to the engine.
class StreamDelegateCallback {
 public:
  virtual ~StreamDelegateCallback() = default;
  virtual void SendVideoPacket(int32_t stream_id, uint32_t ssrc, const std::string& track_label,
                               const avbase::refer_count_ptr<RefCountedVideoPacket>& packet) = 0;
  virtual void SendAudioPacket(int32_t stream_id, uint32_t ssrc, const std::string& track_label,
                               const avbase::refer_count_ptr<RefCountedAudioPacket>& packet) = 0;
};

class QosPluginSlot : public Plugin {
 public:
  // Where received media (the engine), outgoing packets (the transport) and notifications for
  // the server (the signalling) go.
  virtual void SetMediaDataProcessor(const PluginAddr& address) = 0;
  virtual void SetBufferDataProcessor(const PluginAddr& address) = 0;
  virtual void SetSignalingProcessor(const PluginAddr& address) = 0;
  virtual void SetStreamDelegate(StreamDelegateCallback* delegate) = 0;
};

typedef std::function<std::unique_ptr<QosPluginSlot>()> QosPluginFactory;

class PassiveQosPlugin : public QosPluginSlot {
 public:
  PassiveQosPlugin();
  ~PassiveQosPlugin() override;
  void OnProcessMsg(Msg* msg) override;
  void SetMediaDataProcessor(const PluginAddr& address) override { media_ = address; }
  void SetBufferDataProcessor(const PluginAddr& address) override { buffer_ = address; }
  void SetSignalingProcessor(const PluginAddr& address) override { signaling_ = address; }
  void SetStreamDelegate(StreamDelegateCallback* delegate) override { delegate_ = delegate; }

 private:
  PluginAddr media_;
  PluginAddr buffer_;
  PluginAddr signaling_;
  StreamDelegateCallback* delegate_ = nullptr;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_QOS_PLUGIN_SLOT_H_
