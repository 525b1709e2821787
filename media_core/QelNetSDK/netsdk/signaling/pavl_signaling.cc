/*
 * Turns stream requests into a filled pavl::SignalingBody and hands each, with its command code,
 * to the processor chosen at construction. Outcomes travel the other way: the processor calls the
 * On... methods here, and these pass the call to callback_ or drop it while none is set.
 * Connection events have no method of their own on the owner's side and become numbered OnMessage
 * codes. The session's shared state is the clock, the processor and the timing configuration,
 * which the processor can read through GetConfig.
 */
#include "media_core/QelNetSDK/netsdk/signaling/pavl_signaling.h"

#include <utility>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/net_url.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/mini_sdp.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/stream_description.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/tlv.h"
#include "media_core/QelNetSDK/netsdk/signaling/recorder_signaling_processor.h"
#include "media_core/QelNetSDK/netsdk/signaling/reliable_signaling_processor.h"

namespace oxunet {

namespace {

// Text form of a body's mini SDP for the log lines below. Elements that cannot be read give an
// empty string, so a bad description shows up as "mini_sdp=" with nothing after it and does not
// stop the request.
std::string SdpText(const pavl::ByteBuffer& elements) {
  pavl::MiniSdp sdp;
  if (!pavl::ReadMiniSdp(elements, &sdp)) return "";
  return pavl::MiniSdpToString(sdp);
}

}  // namespace

// `clock` goes to the processor as it is, null included; the fallback to the real-time clock is
// made in the PavlSignaling constructor.
std::unique_ptr<SignalingProcessor> CreateSignalingProcessor(int32_t stream_mode,
                                                             const mrtc::Clock* clock) {
  std::unique_ptr<SignalingProcessor> processor;
  if (stream_mode == 0) {
    processor = std::make_unique<ReliableSignalingProcessor>(stream_mode, clock);
  } else {
    processor = std::make_unique<RecorderSignalingProcessor>(stream_mode, clock);
  }
  // The logged address is the one Reset() logs too, which ties the log lines of one session
  // together.
  NETSDK_INFO("create signal handler, mode=%d, handler=%p", stream_mode,
              static_cast<void*>(processor.get()));
  return processor;
}

// clock_ is initialised before processor_ because the header declares it first, so the processor
// gets the resolved clock and not the raw argument. Swapping the two declarations would pass an
// uninitialised pointer.
PavlSignaling::PavlSignaling(int32_t stream_mode, const mrtc::Clock* clock)
    : clock_(clock ? clock : mrtc::Clock::GetRealTimeClock()),
      processor_(CreateSignalingProcessor(stream_mode, clock_)) {
  // Done in the body, when config_ exists as well, so a GetConfig() call from the processor finds
  // a complete object.
  processor_->SetCallback(this);
}

// The processor goes first, while this object is still whole. Left to the implicit member
// destruction, config_ would be destroyed before it, being declared later, and a callback from the
// processor's destructor would reach a session already partly gone.
PavlSignaling::~PavlSignaling() { processor_.reset(); }

void PavlSignaling::Reset() {
  NETSDK_INFO("pavl signaling reset, handler=%p", static_cast<void*>(processor_.get()));
  processor_->Reset();
}

// A return of 0 means that the command was handed to the processor, not that the server agreed;
// the answer is reported separately through OnSubscribeResult.
int32_t PavlSignaling::Subscribe(const StreamSubMsg& msg, const std::string& label) {
  const std::string& url = msg.param_.url_;
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "[first_frame] PavlSignaling Sub, url=%s",
                 MaskNetUrl(url).c_str());
  if (!processor_) {
    NETSDK_ERROR("PavlSignaling::Subscribe Error, signaling_sender_ is null");
    return -1;
  }
  // Shared, since the processor receives the body as well; the reference held here keeps it valid
  // for the SDP log after the send.
  auto body = std::make_shared<pavl::SignalingBody>();
  pavl::BuildSubParam(body.get(), msg.param_, processor_->invoke_id(), msg.requested_extensions_,
                      label);
  // Set after BuildSubParam so that the builder cannot overwrite it, and before the send so that
  // the processor sees it.
  body->subscribe_flag = 1;
  processor_->SendSignaling(kSigSubscribe, url, body, pavl::kCmdSubscribe, label, true, true);
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "[first_frame] PavlSignaling Sub, url=%s",
                 MaskNetUrl(url).c_str());
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "[first_frame] PavlSignaling Sub, mini_sdp=%s",
                 SdpText(body->sdp).c_str());
  return 0;
}

// Same course as Subscribe, with the publish builder and command and without subscribe_flag; the
// answer is reported through OnPublishResult.
int32_t PavlSignaling::Publish(const StreamPubMsg& msg, const std::string& label) {
  const std::string& url = msg.param_.url_;
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "[first_frame] PavlSignaling Pub, url=%s",
                 MaskNetUrl(url).c_str());
  if (!processor_) {
    NETSDK_ERROR("PavlSignaling::Subscribe Error, signaling_sender_ is null");
    return -1;
  }
  auto body = std::make_shared<pavl::SignalingBody>();
  pavl::BuildPubParam(body.get(), msg.param_, processor_->invoke_id(), msg.requested_extensions_,
                      label);
  processor_->SendSignaling(kSigPublish, url, body, pavl::kCmdPublish, label, true, true);
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "[first_frame] PavlSignaling Pub, url=%s",
                 MaskNetUrl(url).c_str());
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "[first_frame] PavlSignaling Pub, mini_sdp=%s",
                 SdpText(body->sdp).c_str());
  return 0;
}

// Changes a subscription under the url in msg.param_. The update builder takes neither the invoke
// id nor the requested extensions, which only the first Subscribe passes on.
int32_t PavlSignaling::SubscribeUpdate(const StreamSubUpdateMsg& msg, const std::string& label) {
  auto body = std::make_shared<pavl::SignalingBody>();
  pavl::BuildSubUpdParam(body.get(), msg.param_, label);
  processor_->SendSignaling(kSigSubscribeUpdate, msg.param_.url_, body, pavl::kCmdSubscribeUpdate,
                            label, true, true);
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "PavlSignaling SubUpdate, url=%s",
                 MaskNetUrl(msg.param_.url_).c_str());
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "PavlSignaling SubUpdate, mini_sdp=%s",
                 SdpText(body->sdp).c_str());
  return 0;
}

// Counterpart of SubscribeUpdate for a published stream; the outcome is reported through
// OnPublishUpdate.
int32_t PavlSignaling::PublishUpdate(const StreamPubUpdateMsg& msg, const std::string& label) {
  auto body = std::make_shared<pavl::SignalingBody>();
  pavl::BuildPubUpdParam(body.get(), msg.param_, label);
  processor_->SendSignaling(kSigPublishUpdate, msg.param_.url_, body, pavl::kCmdPublishUpdate,
                            label, true, true);
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "PavlSignaling PubUpdate, url=%s",
                 MaskNetUrl(msg.param_.url_).c_str());
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "PavlSignaling PubUpdate, mini_sdp=%s",
                 SdpText(body->sdp).c_str());
  return 0;
}

// Common end of Unsubscribe and Unpublish: both send kCmdStop with a body that has only the url
// filled in here, and `signal_type` tells the two apart. The result is 0 even when there is no
// processor and nothing is sent.
int32_t PavlSignaling::SendStop(int32_t signal_type, const std::string& url,
                                const std::string& label) {
  auto body = std::make_shared<pavl::SignalingBody>();
  body->url = url;
  if (processor_) {
    // The clear comes first, so it acts on what was handed in earlier for this url and cannot
    // touch the stop command that follows.
    processor_->ClearSignaling(url);
    processor_->SendSignaling(signal_type, url, body, pavl::kCmdStop, label, true, true);
  }
  return 0;
}

int32_t PavlSignaling::Unsubscribe(const std::string& url, const std::string& label) {
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "send unsub cmd, url=%s", MaskNetUrl(url).c_str());
  return SendStop(kSigUnsubscribe, url, label);
}

int32_t PavlSignaling::Unpublish(const std::string& url, const std::string& label) {
  NETSDK_LOG_TAG(kNetSdkLogDebug, label.c_str(), "Send command unpub, url=%s",
                 MaskNetUrl(url).c_str());
  return SendStop(kSigUnpublish, url, label);
}

// Encodes a notification record as a TLV element list and sends it as the body's notify_content.
// Two record types are supported: upstream information (kind 2) and text (kind 3). A missing
// record, another type or another upstream code gives -1, and nothing is sent.
int32_t PavlSignaling::SendRtcpNotify(const NotifySendMsg& msg) {
  if (!msg.record_) return -1;
  // A counted reference of its own keeps the record alive until the function returns.
  const avbase::refer_count_ptr<RefCountedNotifyRecord> record = msg.record_;
  NETSDK_INFO("PavlSignaling Rtcp notify send type %d, ssrc %d", record->type_,
              static_cast<int32_t>(record->ssrc_));
  if (!processor_) {
    NETSDK_ERROR("PavlSignaling::Subscribe Error, signaling_sender_ is null");
    return -1;
  }
  pavl::TLVWriter writer;
  uint8_t kind = 0;
  if (record->type_ == NotifyRecord::kUpstreamInfo) {
    // Checked before anything is written, because the list below has the layout for code 3 only.
    if (record->code_ != 3) {
      NETSDK_ERROR("PavlSignaling::SendRtcpNotify Error, not support upstreaminfo msgcode=%d.",
                   record->code_);
      return -1;
    }
    // Tags 9 and 10 have the same numbers as kUpMsgCode and kUpStream in the decoder of
    // qos_msg_params.cc. With no streams in the record, the list consists of this one element.
    writer.WriteU8(9, 3);
    for (const auto& entry : record->streams_) {
      // Each stream gets a writer of its own and goes in as one nested element. Its tags therefore
      // have a separate number space: tag 3 in here is the ssrc, while tag 3 of the outer list
      // would be another field.
      pavl::TLVWriter nested;
      nested.WriteU32(3, static_cast<uint32_t>(entry.second.value));
      nested.WriteU16(13, entry.second.values[0]);
      nested.WriteU16(14, entry.second.values[1]);
      nested.WriteU16(15, entry.second.values[2]);
      writer.WriteBytes(10, nested.data());
    }
    kind = 2;
  } else if (record->type_ == NotifyRecord::kText) {
    // Same tags as the decoder's kCodecMsid and kCodecType: the text goes in tag 1, and the type
    // in tag 2 is fixed at 1.
    writer.WriteText(1, record->text_);
    writer.WriteU8(2, 1);
    kind = 3;
  } else {
    return -1;
  }
  auto body = std::make_shared<pavl::SignalingBody>();
  body->notify_ssrc = record->ssrc_;
  body->notify_type = kind;
  body->notify_content = writer.data();
  body->notify_value = record->ack_;
  // A notification belongs to no stream, so url and label are empty. The first flag is false here
  // and for the disconnect, but true for the stream commands.
  processor_->SendSignaling(kSigNotify, "", body, pavl::kCmdNotify, "", false, true);
  return 0;
}

// Time is read from the clock the processor was built with, so ticks and the processor's own
// readings share one time base.
void PavlSignaling::OnTimer() { processor_->OnTimer(clock_->TimeInMilliseconds()); }

// Reports the end of the session to the owner at once, without waiting for an answer to the
// disconnect command.
void PavlSignaling::Disconnect() {
  NETSDK_INFO("sig disconnected");
  if (processor_) {
    processor_->SendSignaling(kSigDisconnect, "", std::make_shared<pavl::SignalingBody>(),
                              pavl::kCmdDisconnect, "", false, true);
    // Blanked only after the send, so the disconnect command is still handed over under the
    // current invoke id.
    processor_->set_invoke_id("");
    processor_->ClearSignaling("");
  }
  // Code 12 tells the owner that the session was disconnected from this side; it is sent even when
  // there is no processor.
  if (callback_ != nullptr) callback_->OnMessage("", 12, nullptr, 0, 0, 0, "");
}

// A null message gives -1; otherwise the result is the processor's own.
int32_t PavlSignaling::OnReceiveByteData(const ByteDataMsg* msg) {
  if (msg == nullptr) return -1;
  return processor_->OnReceiveByteData(msg);
}

void PavlSignaling::SetJoinInfo(const JoinInfoMsg* msg) {
  if (msg == nullptr) return;
  processor_->ReceiveJoinInfo(msg->info_);
  // Set after the join information has been handed over, so 0 is the value that stands when this
  // returns.
  processor_->set_server_type(0);
}

int32_t PavlSignaling::RtpHeaderExtensionIsAudio(int32_t type) {
  if (!processor_) {
    NETSDK_ERROR("sig processor is null");
    return 0;
  }
  // The oxunet:: prefix is needed: the bare name would find this member function first and call
  // itself without end.
  return oxunet::RtpHeaderExtensionIsAudio(type) ? 1 : 0;
}

int32_t PavlSignaling::RtpHeaderExtensionIsVideo(int32_t type) {
  if (!processor_) {
    NETSDK_ERROR("sig processor is null");
    return 0;
  }
  return oxunet::RtpHeaderExtensionIsVideo(type) ? 1 : 0;
}

// Takes the configuration as a whole or not at all. A single value of zero or below, say a
// signal_response_timeout of 0 beside four good values, discards all five, and the defaults
// replace whatever was registered before.
void PavlSignaling::RegisterConfig(const SignalingConfig& config) {
  NETSDK_INFO("signal config, heartbeat=[%d, %d], sfu conn=%d, signal=[%d, %d]",
              config.heartbeat_response_timeout, config.heartbeat_retransmission_interval,
              config.sfu_connect_timeout, config.signal_response_timeout,
              config.signal_retransmission_interval);
  if (config.heartbeat_response_timeout > 0 && config.heartbeat_retransmission_interval > 0 &&
      config.sfu_connect_timeout > 0 && config.signal_response_timeout > 0 &&
      config.signal_retransmission_interval > 0) {
    // Assigned in place, so pointers already given out by GetSignalingConfig() and GetConfig() see
    // the new values.
    config_ = config;
    return;
  }
  NETSDK_ERROR("invalid signaling config, change to default");
  config_ = SignalingConfig();
}

// A role other than audience or anchor reaches the processor as 0, while the log shows the value
// as it came in, with an empty name.
void PavlSignaling::SetClientRole(uint8_t role) {
  const char* name = role == kClientRoleAudience ? "audience"
                     : role == kClientRoleAnchor ? "anchor"
                                                 : "";
  processor_->set_client_role(
      role == kClientRoleAnchor || role == kClientRoleAudience ? role : static_cast<uint8_t>(0));
  NETSDK_INFO("client role, original value=%d, name=%s", role, name);
}

// Uses one counter of the array: a non-zero count of received packets moves the processor's last
// receive time to now. A zero count leaves the earlier time standing, so silence on the transport
// lets it grow old.
void PavlSignaling::OnTransportStatistic(
    const int64_t (&counters)[TransportStatisticMsg::kCounters]) {
  if (counters[TransportStatisticMsg::kReceivedPackets] != 0) {
    processor_->set_last_receive_ms(clock_->TimeInMilliseconds());
  }
}

// The processor's messages have no text argument, so the owner gets an empty one; the url goes in
// the place of the owner's `label`.
void PavlSignaling::OnMessage(const std::string& url, int32_t type, const uint8_t* data,
                              int32_t length, int64_t param1, int64_t param2) {
  if (callback_ != nullptr) callback_->OnMessage(url, type, data, length, param1, param2, "");
}

void PavlSignaling::OnPublishResult(const StreamParam& param, int32_t code,
                                    const std::vector<RtpHeaderExtensionPair>& audio,
                                    const std::vector<RtpHeaderExtensionPair>& video,
                                    const std::string& label, const SignalCommonStatus& status) {
  if (callback_ != nullptr) callback_->OnPublishResult(param, code, audio, video, label, status);
}

void PavlSignaling::OnSubscribeResult(const StreamParam& param, int32_t code,
                                      const std::vector<RtpHeaderExtensionPair>& audio,
                                      const std::vector<RtpHeaderExtensionPair>& video,
                                      const std::string& label, const SignalCommonStatus& status) {
  if (callback_ != nullptr) callback_->OnSubscribeResult(param, code, audio, video, label, status);
}

void PavlSignaling::OnSubscribeUpdate(const StreamParam& param, int32_t code,
                                      const std::string& label, const SignalCommonStatus& status) {
  if (callback_ != nullptr) callback_->OnSubscribeUpdate(param, code, label, status);
}

void PavlSignaling::OnUnsubscribe(const std::string& url, int32_t code, const std::string& label,
                                  const SignalCommonStatus& status) {
  if (callback_ != nullptr) callback_->OnUnsubscribe(url, code, label, status);
}

void PavlSignaling::OnPublishUpdate(const StreamParam& param, int32_t code,
                                    const std::string& label, const SignalCommonStatus& status) {
  if (callback_ != nullptr) callback_->OnPublishUpdate(param, code, label, status);
}

void PavlSignaling::OnUnpublish(const std::string& url, int32_t code, const std::string& label,
                                const SignalCommonStatus& status) {
  if (callback_ != nullptr) callback_->OnUnpublish(url, code, label, status);
}

// Outgoing bytes leave the session here. While no callback is set, the buffer is not passed on.
void PavlSignaling::OnSendByteData(const SignalingBufferRef& buffer) {
  if (callback_ != nullptr) callback_->OnSendByteData(buffer);
}

void PavlSignaling::OnQosMessage(const std::string& url, int32_t type,
                                 const QosMsgParamRef& parameter) {
  if (callback_ != nullptr) callback_->OnQosMessage(url, type, parameter);
}

// Code 11 reports the connection, with the trace id in the text argument.
void PavlSignaling::OnPavlSignalConnected(const std::string& trace_id) {
  NETSDK_INFO("sig connected");
  if (callback_ != nullptr) callback_->OnMessage("", 11, nullptr, 0, 0, 0, trace_id);
}

// Code 1 reports the broken connection, with the reason in param1.
void PavlSignaling::OnPavlSignalBroken(int32_t reason) {
  if (callback_ != nullptr) callback_->OnMessage("", 1, nullptr, 0, reason, 0, "");
}

void PavlSignaling::OnTempResponseNotify() {
  if (callback_ != nullptr) callback_->OnTempResponseNotify();
}

void PavlSignaling::OnMobility(const std::string& domain, const std::string& session_id,
                               const std::string& nonce, const SignalCommonStatus& status) {
  if (callback_ != nullptr) callback_->OnMobility(domain, session_id, nonce, status);
}

}  // namespace oxunet
