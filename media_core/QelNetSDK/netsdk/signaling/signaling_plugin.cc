/*
 * Routes engine messages into one owned signalling session and turns that session's callbacks into
 * newly allocated messages for other plugins. The constructor creates the session and registers
 * the plugin as its callback, so results can flow back through the same object that issued the
 * request. Stream requests carry their label in tag_, and the label the session hands back is put
 * on the result, which lets a receiver pair the two. Outgoing datagrams take a separate path to
 * the transport address, with encryption and discard flags chosen from the packet's subtype.
 */
#include "media_core/QelNetSDK/netsdk/signaling/signaling_plugin.h"

#include <utility>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/signaling_message.h"

namespace oxunet {

// The address gets its type and unique name first, then the session is built and given this plugin
// as a raw callback pointer. The session therefore must not outlive the plugin, which owning it
// guarantees.
SignalingPlugin::SignalingPlugin(int32_t stream_mode, const mrtc::Clock* clock) {
  address_.type_ = kPluginTypeSignaling;
  address_.SetUniqueName("SignalingPlugin", this);
  session_ = std::make_unique<PavlSignaling>(stream_mode, clock);
  session_->SetCallback(this);
}

SignalingPlugin::~SignalingPlugin() {
  NETSDK_DEBUG("destroy plugin=%s", address_.name_.c_str());
  // Uninit runs while the session still exists, and only when state_ is 1.
  if (state_ == 1) Uninit();
  // Released by hand so that the session goes while the rest of the plugin is intact. Left to
  // member destruction, transport_addr_, declared after session_, would be destroyed first, and
  // the session holds a callback into this object.
  session_.reset();
}

void SignalingPlugin::OnTimer() {
  if (session_) session_->OnTimer();
}

// Picks the concrete message type from msg_id_ alone and casts without a runtime check, so each id
// must be carried by the class its case names. A new request needs a case here, otherwise it ends
// in the error log.
void SignalingPlugin::OnProcessMsg(Msg* msg) {
  if (msg == nullptr) {
    NETSDK_WARN("invalid msg");
    return;
  }
  // Used by the six stream operations below, which pass it to the session as the request's label.
  const std::string label = msg->tag_;
  switch (msg->msg_id_) {
    // Accepted and ignored; the case keeps this id out of the error branch.
    case 2:
      break;
    case kMsgIdPluginReset:
      NETSDK_INFO("signali plug reset, handler=%p", static_cast<void*>(session_.get()));
      // Reset acts on the existing session object, so its registered callback and the pointer
      // given out by session() stay in place.
      session_->Reset();
      break;
    case kMsgIdTransportStatistic:
      session_->OnTransportStatistic(static_cast<TransportStatisticMsg*>(msg)->counters_);
      break;
    case kMsgIdSignalingDisconnect:
      session_->Disconnect();
      break;
    case kMsgIdJoinInfo:
      session_->SetJoinInfo(static_cast<JoinInfoMsg*>(msg));
      break;
    case kMsgIdSignalingConfig:
      session_->RegisterConfig(static_cast<SignalingConfigMsg*>(msg)->config_);
      break;
    case kMsgIdClientRole:
      session_->SetClientRole(static_cast<ClientRoleMsg*>(msg)->role_);
      break;
    case kMsgIdByteData:
      session_->OnReceiveByteData(static_cast<ByteDataMsg*>(msg));
      break;
    case kMsgIdNotifySend:
      session_->SendRtcpNotify(*static_cast<NotifySendMsg*>(msg));
      break;
    case kMsgIdStreamSub:
      session_->Subscribe(*static_cast<StreamSubMsg*>(msg), label);
      break;
    case kMsgIdStreamPub:
      session_->Publish(*static_cast<StreamPubMsg*>(msg), label);
      break;
    case kMsgIdStreamSubUpdate:
      session_->SubscribeUpdate(*static_cast<StreamSubUpdateMsg*>(msg), label);
      break;
    case kMsgIdStreamPubUpdate:
      session_->PublishUpdate(*static_cast<StreamPubUpdateMsg*>(msg), label);
      break;
    case kMsgIdStreamUnsub:
      // Ending a stream needs only its url and label, while publish, subscribe and their updates
      // hand over the whole message.
      session_->Unsubscribe(static_cast<StreamUnsubMsg*>(msg)->url_, label);
      break;
    case kMsgIdStreamUnpub:
      session_->Unpublish(static_cast<StreamUnpubMsg*>(msg)->url_, label);
      break;
    default:
      NETSDK_ERROR("invalid msgId=%d", msg->msg_id_);
      break;
  }
}

namespace {

// Needs a type with both extension lists, which the subscribe and publish results have. Update
// results have no lists, so their callbacks set the remaining fields themselves.
template <class T>
void FillStreamResult(T* result, int32_t code, const std::vector<RtpHeaderExtensionPair>& audio,
                      const std::vector<RtpHeaderExtensionPair>& video, const std::string& label,
                      const SignalCommonStatus& status) {
  result->code_ = code;
  result->list_a_ = audio;
  result->list_b_ = video;
  result->tag_ = label;
  result->status_ = status;
}

}  // namespace

void SignalingPlugin::OnSubscribeResult(const StreamParam& param, int32_t code,
                                        const std::vector<RtpHeaderExtensionPair>& audio,
                                        const std::vector<RtpHeaderExtensionPair>& video,
                                        const std::string& label,
                                        const SignalCommonStatus& status) {
  NETSDK_DEBUG("SignalingPlugin::OnSubResult code=%d", code);
  param.PrintWithTitle("Signaling OnSub");
  auto* result = new SignalingSubResult(param);
  FillStreamResult(result, code, audio, video, label, status);
  // The result is posted whatever the code is, so failures reach the receiver the same way as
  // successes. The pointer is not used or deleted here after posting.
  PostToSinkOrEvent(result, true);
}

void SignalingPlugin::OnPublishResult(const StreamParam& param, int32_t code,
                                      const std::vector<RtpHeaderExtensionPair>& audio,
                                      const std::vector<RtpHeaderExtensionPair>& video,
                                      const std::string& label, const SignalCommonStatus& status) {
  NETSDK_DEBUG("SignalingPlugin::OnPubResult code=%d", code);
  param.PrintWithTitle("Signaling OnPub");
  auto* result = new SignalingPubResult(param);
  FillStreamResult(result, code, audio, video, label, status);
  PostToSinkOrEvent(result, true);
}

// Reports a changed subscription with code, label and status only; an update brings no header
// extension lists.
void SignalingPlugin::OnSubscribeUpdate(const StreamParam& param, int32_t code,
                                        const std::string& label,
                                        const SignalCommonStatus& status) {
  NETSDK_DEBUG("SignalingPlugin::OnSubUpdate, code=%d", code);
  param.PrintWithTitle("Signaling OnSubUpdate");
  auto* result = new SignalingSubUpdateResult(param);
  result->code_ = code;
  result->tag_ = label;
  result->status_ = status;
  PostToSinkOrEvent(result, true);
}

void SignalingPlugin::OnPublishUpdate(const StreamParam& param, int32_t code,
                                      const std::string& label, const SignalCommonStatus& status) {
  NETSDK_DEBUG("SignalingPlugin::OnPubUpdate, code=%d", code);
  param.PrintWithTitle("Signaling OnPubUpdate");
  auto* result = new SignalingPubUpdateResult(param);
  result->code_ = code;
  result->tag_ = label;
  result->status_ = status;
  PostToSinkOrEvent(result, true);
}

// Identifies the stream by url instead of a full StreamParam, mirroring the request that started
// it.
void SignalingPlugin::OnUnsubscribe(const std::string& url, int32_t code, const std::string& label,
                                    const SignalCommonStatus& status) {
  NETSDK_DEBUG("SignalingPlugin::OnUnsub");
  auto* result = new SignalingUnsubResult(url);
  result->code_ = code;
  result->tag_ = label;
  result->status_ = status;
  PostToSinkOrEvent(result, true);
}

void SignalingPlugin::OnUnpublish(const std::string& url, int32_t code, const std::string& label,
                                  const SignalCommonStatus& status) {
  NETSDK_DEBUG("SignalingPlugin::OnUnpub");
  auto* result = new SignalingUnpubResult(url);
  result->code_ = code;
  result->tag_ = label;
  result->status_ = status;
  PostToSinkOrEvent(result, true);
}

void SignalingPlugin::OnMessage(const std::string& label, int32_t code, const uint8_t* data,
                                int32_t length, int64_t param1, int64_t param2,
                                const std::string& text) {
  NETSDK_DEBUG("SignalingPlugin::OnMessage code %d param1 %lld param2 %lld", code,
               static_cast<long long>(param1), static_cast<long long>(param2));
  // The label goes in as the message's url here, and tag_ is not set, unlike the stream results
  // above.
  auto* result = new SignalingCallbackMsg(label);
  result->type_ = code;
  // The bytes are copied, so the message does not depend on the caller's buffer. Null data or a
  // length of zero or less leaves data_ empty and length_ at 0, and the event is still posted with
  // its code, parameters and text.
  if (data != nullptr && length > 0) {
    result->data_.assign(data, data + length);
    result->length_ = length;
  }
  result->param1_ = param1;
  result->param2_ = param2;
  result->text_ = text;
  PostToSinkOrEvent(result, true);
}

// Uses the same message class as OnMessage but fills only the type and the QoS parameter; data,
// text and both numbers keep their defaults.
void SignalingPlugin::OnQosMessage(const std::string& label, int32_t code,
                                   const QosMsgParamRef& parameter) {
  NETSDK_DEBUG("SignalingPlugin::OnQosMessage code %d", code);
  auto* result = new SignalingCallbackMsg(label);
  result->type_ = code;
  result->qos_param_ = parameter;
  PostToSinkOrEvent(result, true);
}

void SignalingPlugin::OnTempResponseNotify() {
  auto* result = new SignalingCallbackMsg("");
  // This notification has no label, data or text, so the type is all a receiver can tell it by.
  result->type_ = 6;
  PostToSinkOrEvent(result, true);
}

// Carries no url, label or result code, just the three texts in the order given and the status.
void SignalingPlugin::OnMobility(const std::string& text1, const std::string& text2,
                                 const std::string& text3, const SignalCommonStatus& status) {
  auto* result = new SignalingMobilityResult();
  result->text1_ = text1;
  result->text2_ = text2;
  result->text3_ = text3;
  result->status_ = status;
  PostToSinkOrEvent(result, true);
}

void SignalingPlugin::OnReceiveRtpRtcp() {
  NETSDK_DEBUG("SignalingPlugin::OnReceiveRtpRtcp, unimplemented interface");
}

void SignalingPlugin::OnSendByteData(const SignalingBufferRef& buffer) {
  // Empty buffers are dropped before the first byte is read below to find the subtype.
  if (!buffer || buffer->data == nullptr || buffer->size == 0) return;
  NETSDK_DEBUG("SignalingPlugin::OnSendByteData len buffer %d", static_cast<int32_t>(buffer->size));
  auto* msg = new ByteDataMsg(buffer);
  msg->flags_[0] = 1;
  msg->flags_[1] = 1;
  // The low five bits of the first RTCP byte hold the APP subtype; the upper three are version and
  // padding. For example 0x9E gives 0x1E, subtype 30, and 0x87 gives 7.
  const int32_t sub_type = buffer->data[0] & 0x1F;
  // Refresh is the one subtype sent with encrypt_ 0; all others get 1.
  msg->encrypt_ = sub_type == pavl::kCmdRefresh ? 0 : 1;
  if (sub_type == pavl::kCmdRefresh) {
    NETSDK_INFO("rtcpapp is unencrypted, subtype=%d", sub_type);
    msg->allow_discard_ = true;
  } else if (sub_type == pavl::kCmdDisconnect) {
    NETSDK_INFO("rtcpapp not drop, subtype=%d", sub_type);
    // Disconnect is the one subtype marked as not discardable. Refresh and every other command may
    // be dropped.
    msg->allow_discard_ = false;
  } else {
    msg->allow_discard_ = true;
  }
  // Goes to whatever transport address is stored at this moment, so SetTransportAddr has to be
  // called before the session first sends.
  PostMsgTo(msg, transport_addr_);
}

}  // namespace oxunet
