// oxunet::PavlSignaling: the signalling session of one real-time connection. It turns stream
// requests, notifications and the disconnect into commands for its processor (reliable for
// stream mode 0, recorder otherwise), keeps the timing configuration, and passes every result on
// to its owner through SignalingBaseCallback. No I/O, no thread: everything runs on the
// signalling plugin's thread.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_SIGNALING_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_SIGNALING_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_msgs.h"
#include "media_core/QelNetSDK/netsdk/signaling/signaling_processor.h"

namespace oxunet {

// What the owner of a session implements to receive its results and outgoing bytes. PavlSignaling
// calls it directly, inside the processor's callback or, for a disconnect, inside Disconnect(), so
// an implementation must expect to be entered while a session call is still running.
class SignalingBaseCallback {
 public:
  virtual ~SignalingBaseCallback() = default;
  // Answer to Subscribe. `audio` and `video` are the header extension pairs exactly as the
  // processor delivered them, and `label` is the processor's too.
  virtual void OnSubscribeResult(const StreamParam& param, int32_t code,
                                 const std::vector<RtpHeaderExtensionPair>& audio,
                                 const std::vector<RtpHeaderExtensionPair>& video,
                                 const std::string& label, const SignalCommonStatus& status) = 0;
  virtual void OnSubscribeUpdate(const StreamParam& param, int32_t code, const std::string& label,
                                 const SignalCommonStatus& status) = 0;
  virtual void OnUnsubscribe(const std::string& url, int32_t code, const std::string& label,
                             const SignalCommonStatus& status) = 0;
  virtual void OnPublishResult(const StreamParam& param, int32_t code,
                               const std::vector<RtpHeaderExtensionPair>& audio,
                               const std::vector<RtpHeaderExtensionPair>& video,
                               const std::string& label, const SignalCommonStatus& status) = 0;
  virtual void OnPublishUpdate(const StreamParam& param, int32_t code, const std::string& label,
                               const SignalCommonStatus& status) = 0;
  virtual void OnUnpublish(const std::string& url, int32_t code, const std::string& label,
                           const SignalCommonStatus& status) = 0;
  // Events without a method of their own. From PavlSignaling itself come code 1 (broken, reason in
  // `param1`), 11 (connected, trace id in `text`) and 12 (disconnected), all with an empty
  // `label`, null `data` and `length` 0. Other calls forward the processor's message, with its url
  // as `label` and an empty `text`.
  virtual void OnMessage(const std::string& label, int32_t code, const uint8_t* data,
                         int32_t length, int64_t param1, int64_t param2,
                         const std::string& text) = 0;
  // Bytes for the owner to send; the session has no other way out for them.
  virtual void OnSendByteData(const SignalingBufferRef& buffer) = 0;
  virtual void OnReceiveRtpRtcp() = 0;
  // PavlSignaling passes the url as `label` and the processor's message type as `code`.
  virtual void OnQosMessage(const std::string& label, int32_t code,
                            const QosMsgParamRef& parameter) = 0;
  virtual void OnTempResponseNotify() = 0;
  // PavlSignaling fills the three texts in this order: domain, session id, nonce.
  virtual void OnMobility(const std::string& text1, const std::string& text2,
                          const std::string& text3, const SignalCommonStatus& status) = 0;
};

// The session as its owner sees it. The int32_t results of the stream requests tell only whether
// the request was taken (0) or refused (-1); what became of it arrives through the
// SignalingBaseCallback.
class SignalingBase {
 public:
  virtual ~SignalingBase() = default;
  virtual void Reset() = 0;
  virtual int32_t Subscribe(const StreamSubMsg& msg, const std::string& label) = 0;
  virtual int32_t SubscribeUpdate(const StreamSubUpdateMsg& msg, const std::string& label) = 0;
  virtual int32_t Unsubscribe(const std::string& url, const std::string& label) = 0;
  virtual int32_t Publish(const StreamPubMsg& msg, const std::string& label) = 0;
  virtual int32_t PublishUpdate(const StreamPubUpdateMsg& msg, const std::string& label) = 0;
  virtual int32_t Unpublish(const std::string& url, const std::string& label) = 0;
  virtual int32_t SendRtcpNotify(const NotifySendMsg& msg) = 0;
  virtual void OnTimer() = 0;
  virtual void Disconnect() = 0;
  // Entry for received bytes; PavlSignaling returns -1 for null and otherwise what the processor
  // returns.
  virtual int32_t OnReceiveByteData(const ByteDataMsg* msg) = 0;
  virtual void SetJoinInfo(const JoinInfoMsg* msg) = 0;
  // 1 for yes and 0 for no, not an error code; PavlSignaling also answers 0 when it has no
  // processor.
  virtual int32_t RtpHeaderExtensionIsAudio(int32_t type) = 0;
  virtual int32_t RtpHeaderExtensionIsVideo(int32_t type) = 0;
  virtual void RegisterConfig(const SignalingConfig& config) = 0;
  virtual void SetClientRole(uint8_t role) = 0;
  virtual void OnTransportStatistic(
      const int64_t (&counters)[TransportStatisticMsg::kCounters]) = 0;
  // Points at the live configuration, not at a copy, so a later RegisterConfig shows through it.
  virtual const SignalingConfig* GetSignalingConfig() = 0;
  // The pointer is not owned: the callback must outlive the session or be replaced with null
  // before it goes.
  virtual void SetCallback(SignalingBaseCallback* callback) = 0;
};

// Stream mode 0: the reliable processor; any other: the recorder processor.
std::unique_ptr<SignalingProcessor> CreateSignalingProcessor(int32_t stream_mode,
                                                             const mrtc::Clock* clock);

// Sits between two interfaces: the owner calls it as a SignalingBase, and the processor calls it
// as a SignalingProcessorCallback. The two OnMessage signatures differ by the last text argument,
// which only the owner's side has.
class PavlSignaling : public SignalingBase, public SignalingProcessorCallback {
 public:
  // `clock` (the real-time clock when null; it must outlive the session) drives the processor's
  // ticks and time-outs.
  explicit PavlSignaling(int32_t stream_mode, const mrtc::Clock* clock = nullptr);
  ~PavlSignaling() override;

  void Reset() override;
  int32_t Subscribe(const StreamSubMsg& msg, const std::string& label) override;
  int32_t SubscribeUpdate(const StreamSubUpdateMsg& msg, const std::string& label) override;
  int32_t Unsubscribe(const std::string& url, const std::string& label) override;
  int32_t Publish(const StreamPubMsg& msg, const std::string& label) override;
  int32_t PublishUpdate(const StreamPubUpdateMsg& msg, const std::string& label) override;
  int32_t Unpublish(const std::string& url, const std::string& label) override;
  int32_t SendRtcpNotify(const NotifySendMsg& msg) override;
  void OnTimer() override;
  void Disconnect() override;
  int32_t OnReceiveByteData(const ByteDataMsg* msg) override;
  void SetJoinInfo(const JoinInfoMsg* msg) override;
  int32_t RtpHeaderExtensionIsAudio(int32_t type) override;
  int32_t RtpHeaderExtensionIsVideo(int32_t type) override;
  void RegisterConfig(const SignalingConfig& config) override;
  void SetClientRole(uint8_t role) override;
  void OnTransportStatistic(const int64_t (&counters)[TransportStatisticMsg::kCounters]) override;
  const SignalingConfig* GetSignalingConfig() override { return &config_; }
  // Takes effect with the next event. Events that arrive while it is null are dropped, not stored,
  // so it should be set before the first request.
  void SetCallback(SignalingBaseCallback* callback) override { callback_ = callback; }

  // SignalingProcessorCallback.
  void OnMessage(const std::string& url, int32_t type, const uint8_t* data, int32_t length,
                 int64_t param1, int64_t param2) override;
  void OnPublishResult(const StreamParam& param, int32_t code,
                       const std::vector<RtpHeaderExtensionPair>& audio,
                       const std::vector<RtpHeaderExtensionPair>& video, const std::string& label,
                       const SignalCommonStatus& status) override;
  void OnSubscribeResult(const StreamParam& param, int32_t code,
                         const std::vector<RtpHeaderExtensionPair>& audio,
                         const std::vector<RtpHeaderExtensionPair>& video, const std::string& label,
                         const SignalCommonStatus& status) override;
  void OnSubscribeUpdate(const StreamParam& param, int32_t code, const std::string& label,
                         const SignalCommonStatus& status) override;
  void OnUnsubscribe(const std::string& url, int32_t code, const std::string& label,
                     const SignalCommonStatus& status) override;
  void OnPublishUpdate(const StreamParam& param, int32_t code, const std::string& label,
                       const SignalCommonStatus& status) override;
  void OnUnpublish(const std::string& url, int32_t code, const std::string& label,
                   const SignalCommonStatus& status) override;
  void OnSendByteData(const SignalingBufferRef& buffer) override;
  void OnQosMessage(const std::string& url, int32_t type, const QosMsgParamRef& parameter) override;
  void OnPavlSignalConnected(const std::string& trace_id) override;
  void OnPavlSignalBroken(int32_t reason) override;
  // Same object as GetSignalingConfig() returns, so the processor and the owner read one set of
  // timings.
  const SignalingConfig* GetConfig() override { return &config_; }
  void OnTempResponseNotify() override;
  void OnMobility(const std::string& domain, const std::string& session_id,
                  const std::string& nonce, const SignalCommonStatus& status) override;

  // Still owned by the session; do not delete it or keep it beyond the session's life.
  SignalingProcessor* processor() { return processor_.get(); }

 private:
  // Clears what is pending under `url` at the processor, then sends the stop command as
  // `signal_type`.
  int32_t SendStop(int32_t signal_type, const std::string& url, const std::string& label);

  // Not owned; null until SetCallback, and tested before each use.
  SignalingBaseCallback* callback_ = nullptr;
  // Not owned and never null after construction. Must stay declared above processor_, whose
  // initialiser reads it.
  const mrtc::Clock* clock_;
  // Created in the constructor and kept until the destructor; Reset() resets the processor in
  // place and does not replace it.
  std::unique_ptr<SignalingProcessor> processor_;
  // Default values until RegisterConfig accepts a set with all five timings above zero.
  SignalingConfig config_;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_SIGNALING_H_
