// oxunet::SignalingPlugin: the net SDK plugin that hosts the signalling session. Engine messages
// become session operations; session results become result messages posted to the event
// address; outgoing APP datagrams leave as ByteDataMsg for the transport address. Everything runs
// on the plugin's thread, so nothing here is locked.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_SIGNALING_PLUGIN_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_SIGNALING_PLUGIN_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_msgs.h"
#include "media_core/QelNetSDK/netsdk/common/plugin.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl_signaling.h"

namespace oxunet {

// Each id is set by the constructor of one message class below, and a receiver that casts by id
// relies on that pairing. The values are explicit and skip 228 and 229, so adding an entry in the
// middle does not shift the others.
enum SignalingResultMsgId : int32_t {
  kMsgIdSignalingSubResult = 221,
  kMsgIdSignalingPubResult = 222,
  kMsgIdSignalingUnsubResult = 223,
  kMsgIdSignalingUnpubResult = 224,
  kMsgIdSignalingCallback = 225,
  kMsgIdSignalingSubUpdateResult = 226,
  kMsgIdSignalingPubUpdateResult = 227,
  kMsgIdSignalingMobilityResult = 230,
};

// Common part of the subscribe and publish results. The label and status are not declared here:
// tag_ and status_ come from the base classes.
class SignalingStreamResult : public StreamMsgBase {
 public:
  SignalingStreamResult(int32_t msg_id, const StreamParam& param) : StreamMsgBase(msg_id, param) {}
  // Starts at -1, so a result whose code was never filled in does not read as 0, the code of a
  // publish that connected.
  int32_t code_ = -1;
  // Header extension pairs for audio, as filled by FillStreamResult.
  std::vector<RtpHeaderExtensionPair> list_a_;
  // Header extension pairs for video; swapping the two lists would compile unnoticed, since their
  // types are equal.
  std::vector<RtpHeaderExtensionPair> list_b_;
};

class SignalingSubResult : public SignalingStreamResult {
 public:
  explicit SignalingSubResult(const StreamParam& param)
      : SignalingStreamResult(kMsgIdSignalingSubResult, param) {}
};

class SignalingPubResult : public SignalingStreamResult {
 public:
  explicit SignalingPubResult(const StreamParam& param)
      : SignalingStreamResult(kMsgIdSignalingPubResult, param) {}
};

// Common part of the unsubscribe and unpublish results, which name their stream by url alone.
class SignalingUrlResult : public UrlMsgBase {
 public:
  SignalingUrlResult(int32_t msg_id, const std::string& url) : UrlMsgBase(msg_id, url) {}
  int32_t code_ = -1;
};

class SignalingUnsubResult : public SignalingUrlResult {
 public:
  explicit SignalingUnsubResult(const std::string& url)
      : SignalingUrlResult(kMsgIdSignalingUnsubResult, url) {}
};

class SignalingUnpubResult : public SignalingUrlResult {
 public:
  explicit SignalingUnpubResult(const std::string& url)
      : SignalingUrlResult(kMsgIdSignalingUnpubResult, url) {}
};

// One class serves three session callbacks: OnMessage, OnQosMessage and OnTempResponseNotify. They
// share a message id, so a receiver has to look at type_ to know which fields were filled. The url
// holds the session's label, or is empty for OnTempResponseNotify.
class SignalingCallbackMsg : public UrlMsgBase {
 public:
  explicit SignalingCallbackMsg(const std::string& url)
      : UrlMsgBase(kMsgIdSignalingCallback, url) {}
  // The callback's code; each of the three callbacks overwrites the default.
  int32_t type_ = 1;
  std::vector<uint8_t> data_;
  // Equals data_.size(), because OnMessage sets both together or leaves both empty.
  int32_t length_ = 0;
  // Set only by OnQosMessage; messages from the other two callbacks leave it as constructed.
  QosMsgParamRef qos_param_;
  std::string text_;
  int64_t param1_ = 0;
  int64_t param2_ = 0;
};

// A server notification (upstream, downstream, codec change, subscription info) for the QoS
// plugin; holds a reference to the signalling's parameter object.
class QosNotifyMsg : public Msg {
 public:
  explicit QosNotifyMsg(QosMsgParamRef param) : Msg(kMsgIdQosNotify), param_(std::move(param)) {}
  QosMsgParamRef param_;
};

// Derives from StreamMsgBase directly and not from SignalingStreamResult, because an update
// reports no extension lists.
class SignalingSubUpdateResult : public StreamMsgBase {
 public:
  explicit SignalingSubUpdateResult(const StreamParam& param)
      : StreamMsgBase(kMsgIdSignalingSubUpdateResult, param) {}
  int32_t code_ = -1;
};

class SignalingPubUpdateResult : public StreamMsgBase {
 public:
  explicit SignalingPubUpdateResult(const StreamParam& param)
      : StreamMsgBase(kMsgIdSignalingPubUpdateResult, param) {}
  int32_t code_ = -1;
};

// Belongs to no single stream, so it derives from plain Msg and carries neither url nor stream
// parameters.
class SignalingMobilityResult : public Msg {
 public:
  SignalingMobilityResult() : Msg(kMsgIdSignalingMobilityResult) {}
  // Declared here because this class has neither the stream nor the url base that gives the other
  // results their status_.
  SignalCommonStatus status_;
  std::string text1_;
  std::string text2_;
  std::string text3_;
};

// Plugin supplies the inbound side, OnProcessMsg and OnTimer; SignalingBaseCallback supplies the
// outbound side, which the session calls. The session makes progress on its timers only when
// OnTimer is called, as the plugin just forwards the tick.
class SignalingPlugin : public Plugin, public SignalingBaseCallback {
 public:
  // `clock` (the real-time clock when null; it must outlive the plugin) is the session's clock.
  explicit SignalingPlugin(int32_t stream_mode, const mrtc::Clock* clock = nullptr);
  ~SignalingPlugin() override;

  void OnProcessMsg(Msg* msg) override;
  void OnTimer() override;

  // The address is read each time a datagram is posted, so a change affects later datagrams and
  // not those already posted.
  void SetTransportAddr(const PluginAddr& address) { transport_addr_ = address; }
  // Lends the session without giving up ownership; the pointer must not be deleted or kept past
  // the plugin's lifetime.
  SignalingBase* session() { return session_.get(); }

  void OnSubscribeResult(const StreamParam& param, int32_t code,
                         const std::vector<RtpHeaderExtensionPair>& audio,
                         const std::vector<RtpHeaderExtensionPair>& video, const std::string& label,
                         const SignalCommonStatus& status) override;
  void OnSubscribeUpdate(const StreamParam& param, int32_t code, const std::string& label,
                         const SignalCommonStatus& status) override;
  void OnUnsubscribe(const std::string& url, int32_t code, const std::string& label,
                     const SignalCommonStatus& status) override;
  void OnPublishResult(const StreamParam& param, int32_t code,
                       const std::vector<RtpHeaderExtensionPair>& audio,
                       const std::vector<RtpHeaderExtensionPair>& video, const std::string& label,
                       const SignalCommonStatus& status) override;
  void OnPublishUpdate(const StreamParam& param, int32_t code, const std::string& label,
                       const SignalCommonStatus& status) override;
  void OnUnpublish(const std::string& url, int32_t code, const std::string& label,
                   const SignalCommonStatus& status) override;
  void OnMessage(const std::string& label, int32_t code, const uint8_t* data, int32_t length,
                 int64_t param1, int64_t param2, const std::string& text) override;
  void OnSendByteData(const SignalingBufferRef& buffer) override;
  void OnReceiveRtpRtcp() override;
  void OnQosMessage(const std::string& label, int32_t code,
                    const QosMsgParamRef& parameter) override;
  void OnTempResponseNotify() override;
  void OnMobility(const std::string& text1, const std::string& text2, const std::string& text3,
                  const SignalCommonStatus& status) override;

 private:
  // Held through the base interface, so the constructor is the one place in the plugin that names
  // the concrete session class.
  std::unique_ptr<SignalingBase> session_;
  // Destination of outgoing datagrams only; results do not use it.
  PluginAddr transport_addr_;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_SIGNALING_PLUGIN_H_
