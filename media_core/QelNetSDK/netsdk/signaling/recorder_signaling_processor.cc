/*
 * Sends signalling commands over a link with no delivery layer and repeats them from a list until
 * something ends the wait. SendSignaling sends a request, then files it in the recorder; OnTimer
 * collects the due entries through Process and passes each to OnSend, which repeats the request,
 * or to OnTimeOut, which reports the failure to the callback. The message id ties the steps
 * together: SignalingResponse and StopSignalingResend find an entry by it. SendMessage builds the
 * packets and hands them to the callback. The mutex protects the list and is not held while
 * requests go out or callbacks run.
 */
#include "media_core/QelNetSDK/netsdk/signaling/recorder_signaling_processor.h"

#include <utility>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/net_url.h"

namespace oxunet {

namespace {

// Both the size of the buffer and the limit given to BuildPacket, so a message that needs 4100
// bytes is logged and dropped, not cut short.
constexpr size_t kPacketCapacity = 4096;
constexpr uint8_t kPlainVersion = 2;

}  // namespace

CommandRecorder::CommandRecorder(const mrtc::Clock* clock) : clock_(clock) {}

void CommandRecorder::Add(const SignalingCommand& command) { commands_.push_back(command); }

// A null out turns this into a plain test for whether the id is recorded, which is how the
// processor uses it.
bool CommandRecorder::Get(uint16_t msg_id, SignalingCommand* out) const {
  for (const SignalingCommand& command : commands_) {
    if (command.msg_id == msg_id) {
      if (out != nullptr) *out = command;
      return true;
    }
  }
  return false;
}

void CommandRecorder::Remove(uint16_t msg_id) {
  for (auto it = commands_.begin(); it != commands_.end(); ++it) {
    if (it->msg_id == msg_id) {
      commands_.erase(it);
      return;
    }
  }
}

// Walks the list once, moving expired commands out and copying those to be resent, so the caller
// can act on the result without the lock even if the list changes meanwhile.
std::vector<DueCommand> CommandRecorder::Process(const SignalingConfig* config) {
  std::vector<DueCommand> due;
  const int64_t now = clock_->TimeInMilliseconds();
  const int64_t timeout = config != nullptr ? config->signal_response_timeout : command_timeout_ms_;
  const int64_t interval =
      config != nullptr ? config->signal_retransmission_interval : resend_interval_ms_;
  for (auto it = commands_.begin(); it != commands_.end();) {
    // The comparison is strict: with the default 4000 ms, a command created at 1000 is still alive
    // at 5000 and expires at 5001. Expiry is tested first, so an expired command is not also
    // resent, and it applies even when resending was stopped.
    if (now - it->create_ms > timeout) {
      due.push_back(DueCommand{std::move(*it), true});
      it = commands_.erase(it);
      continue;
    }
    // A resend needs a first send on record and no stop. With the default 100 ms, a command last
    // sent at 1000 is left alone at 1100 and resent at 1101.
    if (it->last_send_ms != 0 && it->resend_stopped_ms == 0 && now - it->last_send_ms > interval) {
      NETSDK_INFO("resend cmd type=%d, msg id=%d, sendcount=%d", it->signal_type, it->msg_id,
                  it->send_count);
      // The next interval counts from this pass, not from the moment the resend fell due, so a
      // tick that comes 350 ms late causes one resend and not a burst of three.
      it->last_send_ms = now;
      ++it->send_count;
      due.push_back(DueCommand{*it, false});
    }
    ++it;
  }
  return due;
}

void CommandRecorder::Clear(const std::string& url) {
  for (auto it = commands_.begin(); it != commands_.end();) {
    if (it->url == url) {
      NETSDK_INFO("clear cmd, msg id=%u, type=%d, url=%s", static_cast<uint32_t>(it->msg_id),
                  it->signal_type, MaskNetUrl(it->url).c_str());
      it = commands_.erase(it);
    } else {
      ++it;
    }
  }
}

void CommandRecorder::Clear() {
  NETSDK_INFO("clear all cmds, size=%zu", commands_.size());
  commands_.clear();
}

// Only marks the command. It stays in the list, so Process can still expire it if the final answer
// does not come.
void CommandRecorder::StopCommandResend(uint16_t msg_id) {
  NETSDK_DEBUG("StopCommandResend id  %d", msg_id);
  for (SignalingCommand& command : commands_) {
    if (command.msg_id == msg_id) {
      command.resend_stopped_ms = clock_->TimeInMilliseconds();
      return;
    }
  }
}

// The base class is built before the members, so the recorder can take the base's clock_ here; the
// clock parameter itself may be null, and Process dereferences its clock without a check.
RecorderSignalingProcessor::RecorderSignalingProcessor(int32_t stream_mode,
                                                       const mrtc::Clock* clock)
    : SignalingProcessor(stream_mode, clock), recorder_(clock_) {}

RecorderSignalingProcessor::~RecorderSignalingProcessor() {
  std::lock_guard<std::mutex> hold(mutex_);
  recorder_.Clear();
}

size_t RecorderSignalingProcessor::recorded_size() {
  std::lock_guard<std::mutex> hold(mutex_);
  return recorder_.size();
}

bool RecorderSignalingProcessor::SendSignaling(int32_t signal_type, const std::string& url,
                                               const SignalingBodyRef& extra, int32_t sub_type,
                                               const std::string& invoke_id, bool record,
                                               bool need_callback) {
  // The base decides first whether the command may go out; on false, no message id is taken and
  // nothing is saved or sent.
  if (!SignalingProcessor::SendSignaling(signal_type, url, extra, sub_type, invoke_id, true,
                                         true)) {
    return false;
  }
  SignalingCommand command =
      MakeCommandRecord(signal_type, sub_type, url, extra, invoke_id, need_callback);
  command.need_callback = true;
  const uint16_t msg_id = NextMsgId();
  command.msg_id = msg_id;
  SaveCommand(msg_id, command);
  // A zero sub_type means the request type is derived from the signal type: kSigSubscribe gives
  // kCmdSubscribe, and any other type gives kCmdPublish.
  int32_t send_type = sub_type;
  if (send_type == 0)
    send_type = signal_type != kSigSubscribe ? pavl::kCmdPublish : pavl::kCmdSubscribe;
  SendRequest(send_type, msg_id, extra, true);
  // Process skips commands whose last_send_ms is zero, so this stamp must be set before Add copies
  // the command into the list; it also starts the first resend interval.
  command.last_send_ms = clock_->TimeInMilliseconds();
  if (record) {
    std::lock_guard<std::mutex> hold(mutex_);
    recorder_.Add(command);
  } else {
    // An unrecorded command has no entry to resend or expire, so it goes out four times at once,
    // all under the same message id, and OnTimeOut never reports it.
    for (int i = 0; i < 3; ++i) SendRequest(send_type, msg_id, extra, true);
  }
  return true;
}

// The reliable flag is ignored because repetition on this link comes from the recorder, not from
// the message.
void RecorderSignalingProcessor::SendMessage(const pavl::SignalingMessage& message,
                                             bool /*reliable*/) {
  SignalingBufferRef buffer(new avbase::RefCountedBuffer(static_cast<uint32_t>(kPacketCapacity)));
  if (buffer->data == nullptr) return;
  const size_t length = app_.BuildPacket(message, buffer->data, kPacketCapacity, kPlainVersion);
  if (length == 0) return;
  if (length > kPacketCapacity) {
    // Nothing was copied: the buffer holds no packet.
    NETSDK_ERROR("signal message too long, len=%zu subtype=%d msgid=%u", length, message.command,
                 static_cast<uint32_t>(message.msg_id));
    return;
  }
  // The buffer was allocated at full capacity; size is set to the packet's real length, so a
  // 180-byte packet is handed over as 180 bytes and not 4096.
  buffer->size = static_cast<uint32_t>(length);
  if (callback_ == nullptr) {
    NETSDK_ERROR("Send message failed");
    return;
  }
  callback_->OnSendByteData(buffer);
}

// now_ms goes to the base only; the recorder reads its own clock, the same one that stamps
// last_send_ms.
void RecorderSignalingProcessor::OnTimer(int64_t now_ms) {
  SignalingProcessor::OnTimer(now_ms);
  const SignalingConfig* config = GetConfig();
  std::vector<DueCommand> due;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    due = recorder_.Process(config);
  }
  for (DueCommand& item : due) {
    if (item.expired) {
      OnTimeOut(&item.command);
    } else {
      OnSend(&item.command);
    }
  }
}

// Resent requests can draw several answers. The first removes the entry, and later ones find
// nothing and return quietly.
void RecorderSignalingProcessor::SignalingResponse(uint16_t msg_id, int32_t sub_type) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!recorder_.Get(msg_id, nullptr)) return;
  NETSDK_INFO("remove command, msgid=%u sub_type=%d", static_cast<uint32_t>(msg_id), sub_type);
  recorder_.Remove(msg_id);
}

void RecorderSignalingProcessor::StopSignalingResend(uint16_t msg_id) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (recorder_.Get(msg_id, nullptr)) recorder_.StopCommandResend(msg_id);
}

// An empty url drops every recorded command, otherwise only those with exactly that url. The inner
// scope ends the lock before the base runs.
void RecorderSignalingProcessor::ClearSignaling(const std::string& url) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (url.empty()) {
      recorder_.Clear();
    } else {
      recorder_.Clear(url);
    }
  }
  SignalingProcessor::ClearSignaling(url);
}

// The base resets before the lock is taken: the mutex is not recursive, and overrides such as
// ClearSignaling lock it themselves.
void RecorderSignalingProcessor::Reset() {
  NETSDK_INFO("recorder signal reset");
  SignalingProcessor::Reset();
  std::lock_guard<std::mutex> hold(mutex_);
  recorder_.Clear();
}

// Acts only when the link is connected and the nonce is empty, which is treated as a lost signal;
// a non-empty nonce is merely logged.
void RecorderSignalingProcessor::OnMobility(const std::string& nonce) {
  NETSDK_INFO("on ip-switch, stream_mode=%d server_type=%d stat=%d nonce=%s history_nonce=%s",
              stream_mode_, server_type_, signal_state_, MaskSecret(nonce),
              MaskSecret(history_nonce_));
  if (signal_state_ == kSignalConnected && nonce.empty()) {
    NETSDK_ERROR("Mobility failed, stat=%d nonce2=%s history_nonce=%s", signal_state_,
                 MaskSecret(nonce), MaskSecret(history_nonce_));
    HandleSignalLost(-10);
  }
}

// Null without a callback; Process then falls back to the recorder's own interval and time-out.
const SignalingConfig* RecorderSignalingProcessor::GetConfig() {
  return callback_ != nullptr ? callback_->GetConfig() : nullptr;
}

// The signal type is used as the index into kSends, so the rows must stay in the order of the kSig
// values, and a type added up to kSigDisconnect needs a row of its own.
void RecorderSignalingProcessor::OnSend(SignalingCommand* command) {
  static const struct {
    const char* log;
    int32_t sub_type;
  } kSends[] = {
      {"Send command subscribe msgid=%u", pavl::kCmdSubscribe},
      {"Send command publish msgid=%u", pavl::kCmdPublish},
      {"Send command sub update msgid=%u", pavl::kCmdSubscribeUpdate},
      {"Send command pub update msgid=%u", pavl::kCmdPublishUpdate},
      {"Send command unsub msgid=%u", pavl::kCmdStop},
      {"Send command unpub msgid=%u", pavl::kCmdStop},
      {"Send command noitfy msgid=%u", pavl::kCmdNotify},
      {"Send command disconect msgid=%u", pavl::kCmdDisconnect},
  };
  const uint32_t msg_id = static_cast<uint32_t>(command->msg_id);
  // This range check must come before the lookup, since a type outside the table would read past
  // its ends.
  if (command->signal_type < 0 || command->signal_type > kSigDisconnect) {
    NETSDK_ERROR("Send command unkonwn msgid=%u", msg_id);
    return;
  }
  const auto& send = kSends[command->signal_type];
  if (command->signal_type == kSigSubscribe || command->signal_type == kSigPublish) {
    ApplyCookie(send.sub_type, command->extra.get());
  }
  NETSDK_INFO(send.log, msg_id);
  // The original message id is reused, so an answer to any of the copies finds the same recorded
  // command.
  SendRequest(send.sub_type, static_cast<uint16_t>(command->msg_id), command->extra, true);
}

// Process has already taken the command off the list; erasing it from saved_commands_ as well
// comes before the callback check, so the cleanup happens even with nobody to tell.
void RecorderSignalingProcessor::OnTimeOut(SignalingCommand* command) {
  saved_commands_.erase(static_cast<uint16_t>(command->msg_id));
  command->extra.reset();
  if (callback_ == nullptr) return;
  const SignalCommonStatus status =
      MakeStatus(command->create_ms, clock_->TimeInMilliseconds(), command->send_count);
  StreamParam param;
  param.url_ = command->url;
  const std::vector<RtpHeaderExtensionPair> none;
  switch (command->signal_type) {
    case kSigSubscribe:
      param.stream_mode_ = stream_mode_;
      callback_->OnSubscribeResult(param, kSignalResultTimeout, none, none, command->invoke_id,
                                   status);
      break;
    case kSigPublish:
      param.stream_mode_ = stream_mode_;
      callback_->OnPublishResult(param, kSignalResultTimeout, none, none, command->invoke_id,
                                 status);
      break;
    case kSigSubscribeUpdate:
      callback_->OnSubscribeUpdate(param, kSignalResultTimeout, command->invoke_id, status);
      break;
    case kSigPublishUpdate:
      callback_->OnPublishUpdate(param, kSignalResultTimeout, command->invoke_id, status);
      break;
    case kSigUnsubscribe:
      callback_->OnUnsubscribe(command->url, kSignalResultTimeout, command->invoke_id, status);
      NETSDK_INFO("without unsub resp");
      break;
    case kSigUnpublish:
      callback_->OnUnpublish(command->url, kSignalResultTimeout, command->invoke_id, status);
      NETSDK_INFO("without unpub resp");
      break;
    // Other types, such as notify and disconnect, expire without a report.
    default:
      break;
  }
}

}  // namespace oxunet
