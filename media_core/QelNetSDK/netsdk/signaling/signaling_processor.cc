/*
 * Matches incoming signalling messages to the commands that caused them and turns them into
 * callbacks and state changes. Packets enter through OnReceiveByteData, app_ parses them, and the
 * result comes back through OnRequest, OnTempResponse or OnFinalResponse. Outgoing commands pass
 * SendSignaling, which admits, refuses or parks them in hold_on_; saved_commands_ then links a
 * message id to its command until the final answer. The first successful or cookie answer opens
 * the connection and releases the parked commands, after which OnTimer, which the owner has to
 * call regularly, keeps the heartbeat going and detects silence.
 */
#include "media_core/QelNetSDK/netsdk/signaling/signaling_processor.h"

#include <utility>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/net_url.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/mini_sdp.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/stream_description.h"

namespace oxunet {

namespace {

// How long a server request's id is remembered for spotting repeats. Old ids are purged only when
// a request with a new id arrives, so an entry can stay longer than this.
constexpr int64_t kServerRequestKeepMs = 4000;

std::string BodyText(const pavl::ByteBuffer& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Gives an empty string when the elements cannot be read. The text only goes into log lines; the
// response handlers read the elements again to fill the stream parameters.
std::string SdpText(const pavl::ByteBuffer& elements) {
  pavl::MiniSdp sdp;
  if (!pavl::ReadMiniSdp(elements, &sdp)) return "";
  return pavl::MiniSdpToString(sdp);
}

QosMsgParamRef Decode(const pavl::SignalingBody& body) {
  return DecodeQosNotify(body.notify_type, body.notify_value, body.notify_content);
}

}  // namespace

// The cost is the difference of the two times: a command created at 100000 and answered at 100250
// gives cost_ms_ = 250. Both times must come from the same clock.
SignalCommonStatus MakeStatus(int64_t start_ms, int64_t end_ms, int32_t send_count) {
  SignalCommonStatus status;
  status.words_[0] = static_cast<uint64_t>(start_ms);
  status.words_[1] = static_cast<uint64_t>(end_ms);
  status.cost_ms_ = end_ms - start_ms;
  status.send_count_ = send_count;
  return status;
}

void MobilityRecord::Reset() {
  // Logged before the fields are cleared, since the line would otherwise show empty values.
  NETSDK_INFO("mobility record reset, domain=%s sessionid=%s nonce=%s", domain.c_str(),
              MaskSecret(session_id), MaskSecret(nonce));
  // Zero means that no mobility attempt is under way; OnRefreshResponse tests for it before
  // reporting.
  start_ms = 0;
  msg_ids.clear();
  session_id.clear();
  domain.clear();
  nonce.clear();
}

SignalingProcessor::SignalingProcessor(int32_t stream_mode, const mrtc::Clock* clock)
    : stream_mode_(stream_mode), clock_(clock ? clock : mrtc::Clock::GetRealTimeClock()) {
  NETSDK_INFO("create signal processor=%p stream_mode=%d", static_cast<void*>(this), stream_mode_);
  // From here on parsed messages are delivered to this object, until the destructor takes the
  // handler away again.
  app_.SetHandler(this);
}

SignalingProcessor::~SignalingProcessor() {
  NETSDK_INFO("destroy signal processor=%p stream_mode=%d server_type=%d", static_cast<void*>(this),
              stream_mode_, server_type_);
  app_.ClearHandler();
}

// Returns to the idle state without telling the callback. The callback pointer, client role,
// invoke id and message id counter survive; because the counter runs on, a late answer to a
// command from before the reset does not match a new one until the 16-bit ids wrap.
void SignalingProcessor::Reset() {
  NETSDK_INFO("signal processor reset, stream_mode=%d server_type=%d", stream_mode_, server_type_);
  cookie_.clear();
  trace_id_.clear();
  history_nonce_.clear();
  signal_state_ = kSignalIdle;
  last_heartbeat_rsp_ms_ = 0;
  last_heartbeat_sent_ms_ = 0;
  warned_ms_ = 0;
  server_type_ = 1;
  first_temp_response_ = true;
  heartbeat_started_ = false;
  // The bodies go with the last command holding them.
  server_requests_.clear();
  saved_commands_.clear();
  hold_on_.clear();
  mobility_.Reset();
}

int32_t SignalingProcessor::OnReceiveByteData(const ByteDataMsg* message) {
  if (message == nullptr || !message->buffer_ || message->buffer_->data == nullptr ||
      message->buffer_->size == 0) {
    return -1;
  }
  // Any non-empty packet counts as a sign of life, not only a heartbeat answer. The time is set
  // before parsing because a disconnect request inside the packet puts it back to 0, and that
  // value has to stand.
  last_heartbeat_rsp_ms_ = clock_->TimeInMilliseconds();
  app_.ParsePacket(message->buffer_->data, message->buffer_->size);
  return 0;
}

// Stamps the record with the current time, from which the cost of the command is later measured.
// The body is shared with the caller, not copied, so a later change to it shows in the record too.
SignalingCommand SignalingProcessor::MakeCommandRecord(int32_t signal_type, int32_t sub_type,
                                                       const std::string& url,
                                                       const SignalingBodyRef& extra,
                                                       const std::string& invoke_id,
                                                       bool need_callback) const {
  SignalingCommand command;
  command.invoke_id = invoke_id;
  command.signal_type = signal_type;
  command.create_ms = clock_->TimeInMilliseconds();
  command.url = url;
  command.extra = extra;
  command.sub_type = sub_type;
  command.need_callback = need_callback;
  return command;
}

// Decides whether the caller may send now. Starting from idle, a publish moves the state to
// connecting and gets true; a subscribe right after it is parked and gets false; once the publish
// is answered with success, the parked subscribe comes through here again and gets true.
bool SignalingProcessor::SendSignaling(int32_t signal_type, const std::string& url,
                                       const SignalingBodyRef& extra, int32_t sub_type,
                                       const std::string& invoke_id, bool /*record*/,
                                       bool need_callback) {
  // Server type 0 never parks or refuses a command; it only notes that a connection has begun.
  if (server_type_ == 0) {
    if (signal_state_ == kSignalIdle) signal_state_ = kSignalConnecting;
    return true;
  }
  switch (signal_state_) {
    case kSignalConnected:
      return true;
    case kSignalIdle:
      // With no connection there is nothing to unsubscribe, unpublish or disconnect, and these
      // commands must not open one.
      if (signal_type == kSigUnsubscribe || signal_type == kSigUnpublish ||
          signal_type == kSigDisconnect) {
        return false;
      }
      signal_state_ = kSignalConnecting;
      return true;
    case kSignalConnecting:
      if (signal_type == kSigDisconnect) return false;
      // False here means postponed, not failed: SendHoldOnMsg submits the record again with the
      // same arguments.
      hold_on_.push_back(
          MakeCommandRecord(signal_type, sub_type, url, extra, invoke_id, need_callback));
      return false;
    default:
      return true;
  }
}

void SignalingProcessor::ApplyCookie(int32_t sub_type, pavl::SignalingBody* body) const {
  if (body == nullptr) return;
  if (sub_type == pavl::kCmdPublish || sub_type == pavl::kCmdSubscribe) {
    // Replaces whatever the body carried in extra. While no cookie has been received this leaves
    // extra empty.
    body->extra.assign(cookie_.begin(), cookie_.end());
  }
}

// The cookie is written into the shared body itself, so every other holder of that body sees it.
// The state should already be connected when this is called; while still connecting, SendSignaling
// would park the command.
void SignalingProcessor::SendSignalingWithCookie(int32_t signal_type, const std::string& url,
                                                 const SignalingBodyRef& extra, int32_t sub_type,
                                                 const std::string& invoke_id) {
  if (!extra) {
    NETSDK_ERROR("cookie cmd fail, null extra data");
    return;
  }
  ApplyCookie(sub_type, extra.get());
  SendSignaling(signal_type, url, extra, sub_type, invoke_id, true, true);
}

void SignalingProcessor::SendHoldOnMsg() {
  std::list<SignalingCommand> held;
  // The list is emptied before the loop because SendSignaling can append to hold_on_ while the
  // state is still connecting; walking the live list would then meet the same commands again
  // without end.
  held.swap(hold_on_);
  for (const SignalingCommand& command : held) {
    NETSDK_INFO("send holdon cmd, type=%d, url=%s invoke id %s", command.signal_type,
                MaskNetUrl(command.url).c_str(), command.invoke_id.c_str());
    SendSignaling(command.signal_type, command.url, command.extra, command.sub_type,
                  command.invoke_id, true, command.need_callback);
  }
}

// Notify and disconnect commands get no entry. If the id is already present, emplace keeps the
// older command and drops this one.
void SignalingProcessor::SaveCommand(uint16_t msg_id, const SignalingCommand& command) {
  if (command.signal_type == kSigNotify || command.signal_type == kSigDisconnect) return;
  saved_commands_.emplace(msg_id, command);
}

// An id with no saved command gives false here; OnFinalResponse deals with that case itself after
// its own lookup.
bool SignalingProcessor::AnswersAnotherCommand(const pavl::SignalingMessage& message) const {
  const auto found = saved_commands_.find(message.msg_id);
  if (found == saved_commands_.end() || found->second.sub_type == message.command) return false;
  NETSDK_WARN("answer of %s for msgid=%u, which is a %s command: ignored",
              pavl::SignalingSubTypeName(message.command), static_cast<uint32_t>(message.msg_id),
              pavl::SignalingSubTypeName(found->second.sub_type));
  return true;
}

// The message only points at the body, so the caller's reference must last through the call. All
// three copies carry the same message id, which lets the receiver treat them as one request even
// if some are lost.
void SignalingProcessor::SendRequest(int32_t sub_type, uint16_t msg_id,
                                     const SignalingBodyRef& body, bool once) {
  pavl::SignalingMessage message;
  message.msg_id = msg_id;
  message.command = sub_type;
  message.kind = pavl::kKindRequest;
  message.body = body.get();
  if (once) {
    SendMessage(message, true);
    return;
  }
  for (int i = 0; i < 3; ++i) SendMessage(message, false);
}

// Called with -1 for a rejected heartbeat, -10 for a failed refresh and -11 for silence. The
// callback comes last, so it finds the state idle and can start a new command at once. Saved and
// parked commands stay in their containers; Reset and ClearSignaling are what remove them.
void SignalingProcessor::HandleSignalLost(int32_t reason) {
  signal_state_ = kSignalIdle;
  trace_id_.clear();
  cookie_.clear();
  heartbeat_started_ = false;
  mobility_.Reset();
  if (callback_ != nullptr) callback_->OnPavlSignalBroken(reason);
}

// Forgets saved commands for one url, or all of them when the url is empty. No result is reported
// for a forgotten command, and a late final answer to it ends in the unsaved branch of
// OnFinalResponse.
void SignalingProcessor::ClearSignaling(const std::string& url) {
  NETSDK_INFO("clear all signaling, url=%s", MaskNetUrl(url).c_str());
  for (auto it = saved_commands_.begin(); it != saved_commands_.end();) {
    if (url.empty() || it->second.url == url) {
      it = saved_commands_.erase(it);
    } else {
      ++it;
    }
  }
  // Parked commands go only when everything is cleared; a clear for a single url leaves them
  // waiting.
  if (url.empty() && server_type_ != 0) hold_on_.clear();
}

// Repeats the request's message id and command so that the server can match the reply. The body
// lives on the stack, so a SendMessage override must be finished with it when it returns.
void SignalingProcessor::SendReply(const pavl::SignalingMessage& request, uint16_t code) {
  pavl::SignalingBody body;
  body.code = code;
  pavl::SignalingMessage reply;
  reply.msg_id = request.msg_id;
  reply.command = request.command;
  reply.kind = pavl::kKindFinalResponse;
  reply.body = &body;
  SendMessage(reply, true);
}

void SignalingProcessor::SendAck(const pavl::SignalingMessage& response) {
  // The copy keeps the message id, command and body pointer of the response; only the ssrc and the
  // kind differ.
  pavl::SignalingMessage ack = response;
  ack.ssrc = 0;
  ack.kind = kKindAck;
  SendMessage(ack, true);
}

void SignalingProcessor::OnRequest(const pavl::SignalingMessage& message) {
  const int64_t now = clock_->TimeInMilliseconds();
  const int32_t sub_type = message.command;
  const bool handled = sub_type == pavl::kCmdNotify || sub_type == pavl::kCmdStop ||
                       sub_type == pavl::kCmdDisconnect;
  if (sub_type == pavl::kCmdDisconnect) {
    // Done ahead of the repeat check, so a repeated disconnect has the same effect. With the time
    // at 0, the next OnTimer sees a very long silence and, if a heartbeat has been sent and no
    // other packet came in between, drops the connection with -11.
    last_heartbeat_rsp_ms_ = 0;
  } else if (!handled) {
    NETSDK_DEBUG("Neglect server notification %u @%lld\n", static_cast<uint32_t>(sub_type),
                 static_cast<long long>(now));
  }
  // A repeated id stops here, with neither a second callback nor a second reply, so a
  // retransmitted stop is reported once.
  if (server_requests_.count(message.msg_id) != 0) return;
  for (auto it = server_requests_.begin(); it != server_requests_.end();) {
    // An entry made at 100000 is still kept at 104000, where the age is exactly 4000, and goes at
    // 104001.
    if (now - it->second.create_ms > kServerRequestKeepMs) {
      it = server_requests_.erase(it);
    } else {
      ++it;
    }
  }
  server_requests_.emplace(message.msg_id,
                           MakeCommandRecord(kSigServer, sub_type, "", nullptr, "", true));
  static const pavl::SignalingBody kEmpty;
  // A request without a body is read as one with default values, which spares the cases below a
  // null check.
  const pavl::SignalingBody& body = message.body != nullptr ? *message.body : kEmpty;
  switch (sub_type) {
    case pavl::kCmdDisconnect:
      NETSDK_DEBUG("Neglect server notification disconnect @%lld\n", static_cast<long long>(now));
      // Unlike stop and notify, a disconnect gets no reply. The state is not changed here either;
      // it falls to idle through OnTimer.
      if (callback_ != nullptr) callback_->OnMessage("", 4, nullptr, 0, body.code, 0);
      break;
    case pavl::kCmdStop:
      NETSDK_INFO("notify stop, code=%u, url=%s", static_cast<uint32_t>(body.code),
                  MaskNetUrl(body.url).c_str());
      if (callback_ != nullptr) callback_->OnMessage(body.url, 3, nullptr, 0, body.code, 0);
      SendReply(message, kPavlCodeOk);
      break;
    case pavl::kCmdNotify:
      // The reply goes out before the content is looked at, so a notification with an unknown type
      // or no body is confirmed as well.
      SendReply(message, kPavlCodeOk);
      OnNotifyRequest(message);
      break;
    default:
      break;
  }
}

// The server's notify types and the callback's message types are two separate numberings: 2
// becomes 7, 3 becomes 8, 4 becomes 9, 6 becomes 5 and 7 becomes 10. Type 6 passes only its value,
// as the first parameter; the others pass a decoded parameter object.
void SignalingProcessor::OnNotifyRequest(const pavl::SignalingMessage& message) {
  if (message.body == nullptr || callback_ == nullptr) return;
  const pavl::SignalingBody& body = *message.body;
  switch (body.notify_type) {
    case 2:
      callback_->OnQosMessage("", 7, Decode(body));
      break;
    case 3:
      NETSDK_INFO("notify : recv modify codec notify");
      callback_->OnQosMessage("", 8, Decode(body));
      break;
    case 4:
      callback_->OnQosMessage("", 9, Decode(body));
      break;
    case 6:
      callback_->OnMessage("", 5, nullptr, 0, body.notify_value, 0);
      break;
    case 7:
      NETSDK_DEBUG("notify : recv down stream notify");
      callback_->OnQosMessage("", 10, Decode(body));
      break;
    default:
      NETSDK_ERROR("Unknown notify type %d", body.notify_type);
      break;
  }
}

void SignalingProcessor::OnFinalResponse(const pavl::SignalingMessage& message) {
  if (callback_ == nullptr) {
    NETSDK_ERROR("Skip msg, cause without callback");
    return;
  }
  const int64_t now = clock_->TimeInMilliseconds();
  static const pavl::SignalingBody kEmpty;
  const pavl::SignalingBody& body = message.body != nullptr ? *message.body : kEmpty;
  // Heartbeats are sent without being saved, so their answers have to be handled before the
  // lookup. A single code other than 200 is enough to drop the connection.
  if (message.command == pavl::kCmdHeartbeat) {
    if (body.code != kPavlCodeOk) {
      NETSDK_ERROR("Keep alive failed once, code=%u", static_cast<uint32_t>(body.code));
      HandleSignalLost(-1);
    } else {
      last_heartbeat_rsp_ms_ = now;
    }
    return;
  }
  if (AnswersAnotherCommand(message)) return;
  // Runs before the lookup, so a subclass also hears of answers whose command is no longer saved.
  SignalingResponse(message.msg_id, message.command);
  auto found = saved_commands_.find(message.msg_id);
  // A second copy of an answer ends up here, because the first one removed the entry.
  if (found == saved_commands_.end()) {
    NETSDK_WARN("recv unsaved msg, msgid=%u subtype=%s msgtype=%d ssrc=%u",
                static_cast<uint32_t>(message.msg_id), pavl::SignalingSubTypeName(message.command),
                message.kind, message.ssrc);
    return;
  }
  // The command is taken out before anything is handled: the callbacks and the cookie retry can
  // add or clear saved commands, which could invalidate the iterator.
  SignalingCommand command = std::move(found->second);
  saved_commands_.erase(found);
  const SignalCommonStatus status = MakeStatus(command.create_ms, now, command.send_count);
  switch (message.command) {
    case pavl::kCmdConnect:
      NETSDK_ERROR("skip connect rsp");
      break;
    case pavl::kCmdPublish:
    case pavl::kCmdSubscribe:
      OnStreamResponse(message, &command, status);
      break;
    case pavl::kCmdPublishUpdate:
    case pavl::kCmdSubscribeUpdate:
      OnUpdateResponse(message, command, status);
      break;
    case pavl::kCmdStop:
      NETSDK_INFO(
          "stop final-rsp, code=%u, signal_type=%d, need_callback=%d, signal_cost_time=%lld "
          "sendcnt=%d url=%s",
          static_cast<uint32_t>(body.code), command.signal_type, command.need_callback ? 1 : 0,
          static_cast<long long>(status.cost_ms_), command.send_count,
          MaskNetUrl(command.url).c_str());
      // Unsubscribe and unpublish are both answered with a stop, so only the saved signal type
      // tells which callback is due.
      if (body.code != kPavlCodeRepeat && command.need_callback) {
        if (command.signal_type == kSigUnsubscribe) {
          callback_->OnUnsubscribe(command.url, body.code, command.invoke_id, status);
        } else if (command.signal_type == kSigUnpublish) {
          callback_->OnUnpublish(command.url, body.code, command.invoke_id, status);
        }
      } else {
        NETSDK_ERROR("Skip stop msg, code=%u cb=%d", static_cast<uint32_t>(body.code),
                     command.need_callback ? 1 : 0);
      }
      break;
    case pavl::kCmdDisconnect:
      signal_state_ = kSignalIdle;
      trace_id_.clear();
      last_heartbeat_rsp_ms_ = 0;
      NETSDK_INFO("disconnect final-rsp, code=%d, signal_type=%d, url=%s", body.code,
                  command.signal_type, MaskNetUrl(command.url).c_str());
      if (body.code == kPavlCodeRepeat) NETSDK_ERROR("Skip disconnect update msg, cause repeat");
      break;
    // Nothing to report for these; removing the saved entry above is all that was needed.
    case pavl::kCmdMtud:
    case pavl::kCmdMtue:
      break;
    case pavl::kCmdRefresh:
      OnRefreshResponse(message, now);
      break;
    default:
      NETSDK_WARN("Unsupported final response type=%d msgid=%u sigtype=%d pavltype=%d url=%s",
                  message.command, static_cast<uint32_t>(message.msg_id), command.signal_type,
                  command.sub_type, MaskNetUrl(command.url).c_str());
      break;
  }
}

// Splits three ways: a repeat code is dropped, the cookie code leads to the same command being
// sent again, and any other code is acknowledged and reported as the final result. The cookie path
// returns before the acknowledgement and reports no result, since the retry's answer will bring
// it.
void SignalingProcessor::OnStreamResponse(const pavl::SignalingMessage& message,
                                          SignalingCommand* command,
                                          const SignalCommonStatus& status) {
  const pavl::SignalingBody& body = *message.body;
  const bool publish = message.command == pavl::kCmdPublish;
  if (body.code == kPavlCodeRepeat) return;
  const std::string sdp_text = SdpText(body.sdp);
  if (body.code == kPavlCodeCookie) {
    if (publish) {
      NETSDK_INFO(
          "[first_frame] pub fetch cookie and send pub again, final response code=%d, msg id=%d "
          "invoke_id_ %s minisdp %s",
          body.code, message.msg_id, command->invoke_id.c_str(), sdp_text.c_str());
    } else {
      NETSDK_INFO(
          "[first_frame] sub final response fetch cookie and send sub again, code=%d, msg id=%d "
          "invoke_id_ %s minisdp %s",
          body.code, message.msg_id, command->invoke_id.c_str(), sdp_text.c_str());
    }
    cookie_ = BodyText(body.extra);
    if (signal_state_ == kSignalConnecting) {
      // Must be set before the retry, because SendSignaling would park the command while the state
      // is connecting. The parked commands follow after the retry, so the first command keeps its
      // place ahead of them.
      signal_state_ = kSignalConnected;
      callback_->OnPavlSignalConnected(trace_id_);
      // The retry takes over the answered command's body.
      SendSignalingWithCookie(command->signal_type, command->url, std::move(command->extra),
                              command->sub_type, command->invoke_id);
      SendHoldOnMsg();
    } else {
      NETSDK_ERROR("Wrong state, receive PAVL_SIGNALING_COOKIE_CODE, current state %d",
                   signal_state_);
    }
    return;
  }
  // Refusals are acknowledged too, not only successes.
  SendAck(message);
  StreamParam param;
  param.url_ = command->url;
  param.stream_mode_ = stream_mode_;
  if (publish) {
    NETSDK_INFO(
        "[first_frame] pub final response, stream_mode=%d, code=%d, msg id=%u "
        "signal_cost_time=%lld sendcnt=%d minisdp=%s",
        stream_mode_, body.code, static_cast<uint32_t>(message.msg_id),
        static_cast<long long>(status.cost_ms_), command->send_count, sdp_text.c_str());
  } else {
    NETSDK_INFO(
        "[first_frame] sub final response and send ack, code=%d, msg id=%d, "
        "signal_cost_time=%lld sendcnt=%d minisdp %s",
        body.code, message.msg_id, static_cast<long long>(status.cost_ms_), command->send_count,
        sdp_text.c_str());
  }
  pavl::MiniSdp sdp;
  pavl::ReadMiniSdp(body.sdp, &sdp);
  pavl::ParseSdpToStreamParam(sdp, &param, command->invoke_id);
  int32_t result = pavl::PavlCodeToSignalingCode(body.code, command->invoke_id, command->url);
  // Receives a pointer to the result and can still change it, so it has to run before the result
  // is used to open the connection.
  if (publish) pavl::CheckSignalSuccessWithoutStreams(param, command->invoke_id, &result);
  std::vector<RtpHeaderExtensionPair> audio;
  std::vector<RtpHeaderExtensionPair> video;
  pavl::BuildRtpHeaderExtentionParam(sdp.header.rtp_ext, command->url, &audio, &video);
  // Only a result of 0 opens the connection; a refused first command leaves the state as it is.
  // The callback hears of the connection before it gets the stream result, and the state changes
  // before SendHoldOnMsg, which would otherwise just park everything again. Server type 0 parks
  // nothing, so it has nothing to release.
  if (result == 0 && signal_state_ == kSignalConnecting) {
    callback_->OnPavlSignalConnected(trace_id_);
    trace_id_.clear();
    signal_state_ = kSignalConnected;
    if (server_type_ != 0) SendHoldOnMsg();
  }
  if (publish) {
    callback_->OnPublishResult(param, result, audio, video, command->invoke_id, status);
  } else {
    callback_->OnSubscribeResult(param, result, audio, video, command->invoke_id, status);
  }
}

// Works like OnStreamResponse without the cookie retry and the header extensions. The connection
// state is left alone, so an update never opens or closes the connection.
void SignalingProcessor::OnUpdateResponse(const pavl::SignalingMessage& message,
                                          const SignalingCommand& command,
                                          const SignalCommonStatus& status) {
  const pavl::SignalingBody& body = *message.body;
  const bool publish = message.command == pavl::kCmdPublishUpdate;
  const std::string sdp_text = SdpText(body.sdp);
  NETSDK_INFO(publish ? "pub upd final-rsp, code=%d, signal_cost_time=%lld sendcnt=%d url=%s "
                        "minisdp %s"
                      : "sub upd final-rsp, code=%d, signal_cost_time=%lld sendcnt=%d url=%s "
                        "minisdp %s",
              body.code, static_cast<long long>(status.cost_ms_), command.send_count,
              MaskNetUrl(command.url).c_str(), sdp_text.c_str());
  if (body.code == kPavlCodeRepeat) {
    NETSDK_ERROR(publish ? "Skip pub update msg, cause repeat"
                         : "Skip sub update msg, cause repeat");
    return;
  }
  SendAck(message);
  StreamParam param;
  param.url_ = command.url;
  param.stream_mode_ = stream_mode_;
  pavl::MiniSdp sdp;
  pavl::ReadMiniSdp(body.sdp, &sdp);
  pavl::ParseSdpToStreamParam(sdp, &param, command.invoke_id);
  const int32_t result = pavl::PavlCodeToSignalingCode(body.code, command.invoke_id, command.url);
  if (publish) {
    callback_->OnPublishUpdate(param, result, command.invoke_id, status);
  } else {
    callback_->OnSubscribeUpdate(param, result, command.invoke_id, status);
  }
}

void SignalingProcessor::OnRefreshResponse(const pavl::SignalingMessage& message, int64_t now) {
  const pavl::SignalingBody& body = *message.body;
  NETSDK_INFO("Refresh final response: msgid=%u, code=%d, 302_ip=%s, 302_port=%d",
              static_cast<uint32_t>(message.msg_id), body.code, body.session.redirect_ip.c_str(),
              body.session.redirect_port);
  if (body.code != kPavlCodeOk) {
    HandleSignalLost(-10);
    return;
  }
  // Without a running mobility attempt a successful refresh needs no report.
  if (mobility_.start_ms == 0) return;
  auto id = mobility_.msg_ids.find(message.msg_id);
  if (id == mobility_.msg_ids.end()) return;
  // One attempt can span several refresh ids, and the rank of the answered one is passed as the
  // send count. With ids 110, 111 and 112, an answer to 111 has distance 1 and gives 2. The set
  // sorts by value, so rank equals sending order as long as the ids do not wrap.
  const int32_t position = static_cast<int32_t>(std::distance(mobility_.msg_ids.begin(), id)) + 1;
  const SignalCommonStatus status = MakeStatus(mobility_.start_ms, now, position);
  callback_->OnMobility(mobility_.domain, mobility_.session_id, mobility_.nonce, status);
  // Comes after the callback, which is handed the record's own strings. From now on answers to the
  // attempt's other ids find start_ms at 0 and report nothing.
  mobility_.Reset();
}

// A temporary answer stops the resending but does not finish the command: the saved entry stays
// until the final answer. The trace id kept here is passed on when the connection opens, and an
// answer without a body empties it.
void SignalingProcessor::OnTempResponse(const pavl::SignalingMessage& message) {
  if (AnswersAnotherCommand(message)) return;
  trace_id_ = message.body != nullptr ? BodyText(message.body->extra) : "";
  NETSDK_DEBUG("StopSignalingResend msgid %d", message.msg_id);
  StopSignalingResend(message.msg_id);
  const char* tag = message.command == pavl::kCmdConnect     ? "connect"
                    : message.command == pavl::kCmdPublish   ? "publish"
                    : message.command == pavl::kCmdSubscribe ? "subscribe"
                                                             : "";
  NETSDK_DEBUG("Receive tempResponse from server tag %s traceid %s @%lld\n", tag, trace_id_.c_str(),
               static_cast<long long>(clock_->TimeInMilliseconds()));
  // Reported once until the next Reset. With no callback set the flag stays up, so a later
  // temporary answer can still be reported.
  if (first_temp_response_ && callback_ != nullptr) {
    first_temp_response_ = false;
    callback_->OnTempResponseNotify();
  }
}

// Checks silence in order: broken, recovered, warning, then the next heartbeat. With a warn
// interval of 3000 and the last packet at 100000, a tick at 103001 sends type 13, and the next
// warning needs more than 3000 ms after that. If a packet arrives at 104000, a tick at 104500 sees
// 500 ms of silence, sends type 14 and clears the warning.
void SignalingProcessor::OnTimer(int64_t now) {
  if (signal_state_ != kSignalConnected) return;
  SignalingConfig config;
  // The settings are copied on each tick, so changes apply from the next one; defaults serve when
  // the callback offers none.
  if (callback_ != nullptr && callback_->GetConfig() != nullptr) config = *callback_->GetConfig();
  const int64_t elapsed = now - last_heartbeat_rsp_ms_;
  const bool sent = last_heartbeat_sent_ms_ != 0;
  // Silence counts only after a heartbeat has been sent, as the server may have had no reason to
  // speak before.
  if (elapsed > config.heartbeat_response_timeout && sent) {
    last_heartbeat_rsp_ms_ = 0;
    // Back to 0 so that the next connection is not judged until its own first heartbeat is out.
    last_heartbeat_sent_ms_ = 0;
    heartbeat_started_ = false;
    NETSDK_INFO("heart broken, prev stat=%d", signal_state_);
    HandleSignalLost(-11);
    return;
  }
  if (elapsed < config.heartbeat_warn_interval && warned_ms_ != 0 && sent) {
    NETSDK_INFO("heart Recover, prev stat=%d", signal_state_);
    warned_ms_ = 0;
    if (callback_ != nullptr) callback_->OnMessage("", 14, nullptr, 0, 0, 0);
  }
  if (elapsed > config.heartbeat_warn_interval &&
      now - warned_ms_ > config.heartbeat_warn_interval && sent) {
    warned_ms_ = now;
    NETSDK_INFO("heart Warning, prev stat=%d", signal_state_);
    if (callback_ != nullptr) callback_->OnMessage("", 13, nullptr, 0, 0, 0);
  }
  // A sent time of 0 makes this difference the whole clock value, so the first heartbeat normally
  // goes out on the first tick after connecting.
  if (now - last_heartbeat_sent_ms_ > config.heartbeat_retransmission_interval) {
    PostHeartbeatRequest();
    last_heartbeat_sent_ms_ = now;
  }
}

// Takes its id from the same counter as other requests but saves no command. The current client
// role travels in the body, so a role change reaches the server with the next heartbeat;
// last_role_ only decides here what is logged.
void SignalingProcessor::PostHeartbeatRequest() {
  if (signal_state_ != kSignalConnected) {
    NETSDK_WARN("post heart-beat fail, not connected yet, client_role=%u",
                static_cast<uint32_t>(client_role_));
    return;
  }
  const uint16_t msg_id = NextMsgId();
  pavl::SignalingBody body;
  body.client_role = client_role_;
  if (!heartbeat_started_) {
    heartbeat_started_ = true;
    last_role_ = client_role_;
    NETSDK_INFO("first heartbeat, msgid=%u client_role=%u", static_cast<uint32_t>(msg_id),
                static_cast<uint32_t>(client_role_));
  } else if (client_role_ != last_role_) {
    NETSDK_INFO("client role change, msgid=%u client_role=%u last_role=%u",
                static_cast<uint32_t>(msg_id), static_cast<uint32_t>(client_role_),
                static_cast<uint32_t>(last_role_));
    last_role_ = client_role_;
  }
  pavl::SignalingMessage request;
  request.msg_id = msg_id;
  request.command = pavl::kCmdHeartbeat;
  request.kind = pavl::kKindRequest;
  request.body = &body;
  SendMessage(request, false);
}

}  // namespace oxunet
