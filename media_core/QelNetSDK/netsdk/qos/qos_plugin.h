// oxunet::QosPlugin: the net SDK plugin between the engine, the transport and the signalling on
// one side and the adapter to the QoS engine (OxurtcQos) on the other. It owns at most one
// adapter, made by the engine's start message and destroyed by its stop message; the engine's
// and the transport's messages become adapter calls, and the adapter's callbacks become messages
// to the engine (events, received media), the transport (RTP and RTCP to send) and the signalling
// (notifications for the server).
//
// Thread contract: every message handler and the tick run on the plugin's thread ("trans_qos");
// the QosCallback operations may run on the QoS engine's threads too and only post messages.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_QOS_QOS_PLUGIN_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_QOS_QOS_PLUGIN_H_

#include <stdint.h>

#include <functional>
#include <memory>

#include "media_core/QelNetSDK/netsdk/engine/qos_plugin_slot.h"
#include "media_core/QelNetSDK/netsdk/qos/qos_interface.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"

namespace oxunet {

constexpr int32_t kMsgIdQosDecodedVideoResult = 302;
constexpr int32_t kMsgIdQosUserConfig = 305;
constexpr int32_t kMsgIdQosUserEvent = 306;

class QosUserConfigMsg : public Msg {
 public:
  QosUserConfigMsg() : Msg(kMsgIdQosUserConfig) {}
  QosUserConfig config_;
};

class QosUserEventMsg : public Msg {
 public:
  QosUserEventMsg() : Msg(kMsgIdQosUserEvent) {}
  int32_t type_ = 0;
  int64_t value_ = 0;
};

class QosPlugin : public QosPluginSlot, public QosCallback {
 public:
  // Makes the adapter for a start message; the OxurtcQos of the stored switches when empty.
  typedef std::function<std::unique_ptr<QosInterface>(const mrtc_qos::GrayClientConfig&,
                                                      const mrtc_qos::GrayQosConfig&, int32_t)>
      AdapterFactory;

  QosPlugin(const mrtc_qos::GrayClientConfig& client, const mrtc_qos::GrayQosConfig& qos,
            int32_t value, AdapterFactory factory = nullptr);
  ~QosPlugin() override;

  void OnProcessMsg(Msg* msg) override;
  void OnTimer() override;
  void SetMediaDataProcessor(const PluginAddr& address) override;
  void SetBufferDataProcessor(const PluginAddr& address) override;
  void SetSignalingProcessor(const PluginAddr& address) override;
  void SetStreamDelegate(StreamDelegateCallback* /*delegate*/) override {}

  // QosCallback.
  void OnAudioEncodingStrategy(const NetEventRef& event) override;
  void OnVideoEncodingStatusStrategy(const NetEventRef& event) override;
  void OnVideoEncodingEventStrategy(const NetEventRef& event) override;
  void OnSendAudioPacket(const AudioPacketRef& packet, uint32_t ssrc, int32_t stream_id,
                         const std::string& track_label) override;
  void OnSendVideoPacket(const VideoPacketRef& packet, uint32_t ssrc, int32_t stream_id,
                         const std::string& track_label) override;
  void OnSendRtcpPacket(const BufferRef& buffer) override;
  void OnSendRtpPacket(const BufferRef& buffer) override;
  void OnMediaStreamEvent(const NetEventRef& event) override;
  void OnSendNotify(const avbase::refer_count_ptr<RefCountedNotifyRecord>& record) override;
  void OnMediaStatsEvent(const avbase::refer_count_ptr<NetStats>& stats) override;

  // For tests: the current adapter (null without one) and the statistics interval.
  QosInterface* adapter() const { return qos_.get(); }
  int32_t stats_interval() const { return interval_; }

 private:
  void OnHandlerLife(const QosHandlerLifeMsg& msg);
  void PostSendBytes(const BufferRef& buffer, bool rtcp);

  std::unique_ptr<QosInterface> qos_;
  PluginAddr media_data_processor_;
  PluginAddr buffer_data_processor_;
  PluginAddr signaling_processor_;
  const mrtc_qos::GrayClientConfig client_config_;
  const mrtc_qos::GrayQosConfig qos_config_;
  const int32_t value_;
  const AdapterFactory factory_;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_QOS_QOS_PLUGIN_H_
