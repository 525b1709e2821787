// oxunet::OxuNetCallBack: how a net SDK engine reports to its application: the results of
// publish, subscribe, their updates and their ends, the mobility answer, net events and received
// media. Each result comes with a record built on the engine's stack (valid only during the call)
// and the engine's result code: 0, or -1, -3, -4, -5, -7, -8, -12, -13.
//
// Called on the engine's "engine_sig" thread (the statistics tick's event too); an
// implementation must not call back into the net SDK's programming interface from inside, since
// a stop waits for that thread.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_NETSDK_CALLBACK_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_NETSDK_CALLBACK_H_

#include <stdint.h>

#include <string>

#include "media_core/QelNetSDK/netsdk/common/net_events.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_msgs.h"
#include "media_core/QelNetSDK/netsdk/common/packet.h"
#include "media_core/QelNetSDK/netsdk/common/stream_param.h"

namespace oxunet {

// The result of a publish, subscribe or their updates.
struct StreamResultInfo {
  std::string url;
  StreamParam param;
  SignalCommonStatus status;
};

// The result of an unpublish or unsubscribe; the stream id is negative when the URL had none.
struct StreamEndResultInfo {
  std::string url;
  int32_t stream_id = -1;
  SignalCommonStatus status;
};

// The server's mobility answer, as it sent it.
struct MobilityResultInfo {
  std::string domain;
  std::string session_id;
  std::string nonce;
  SignalCommonStatus status;
};

class OxuNetCallBack {
 public:
  virtual ~OxuNetCallBack() = default;
  virtual void OnSubscribeResult(const StreamResultInfo& /*info*/, int32_t /*result*/) {}
  virtual void OnSubscribeUpdateResult(const StreamResultInfo& /*info*/, int32_t /*result*/) {}
  virtual void OnUnsubscribeResult(const StreamEndResultInfo& /*info*/, int32_t /*result*/) {}
  virtual void OnPublishResult(const StreamResultInfo& /*info*/, int32_t /*result*/) {}
  virtual void OnPublishUpdateResult(const StreamResultInfo& /*info*/, int32_t /*result*/) {}
  virtual void OnUnpublishResult(const StreamEndResultInfo& /*info*/, int32_t /*result*/) {}
  virtual void OnMediaEvents(const NetEventRef& /*event*/) {}
  virtual void OnMobility(const MobilityResultInfo& /*info*/) {}
  // Received media of a subscribed stream (a publisher ignores it).
  virtual void OnReceiveVideo(int32_t /*stream_id*/, const std::string& /*track_label*/,
                              uint32_t /*ssrc*/,
                              const avbase::refer_count_ptr<RefCountedVideoPacket>& /*packet*/) {}
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_NETSDK_CALLBACK_H_
