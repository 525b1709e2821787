/*
 * Passes signalling messages through a reliable delivery layer and watches whether each command
 * gets its final answer in time. Outgoing packets go from SendMessage to reliable_, which returns
 * them through SendDataForSignalReliable for the session callback; received bytes go from
 * OnReceiveByteData into reliable_, and OnRecvData feeds the parser. Two lookups join transport
 * and commands: sent_records_ leads from a transport sequence number to a message id, and
 * saved_commands_ from that id to the command. OnTimer drives both the transport deadlines in
 * timer_list_ and the age limits of the commands.
 */
#include "media_core/QelNetSDK/netsdk/signaling/reliable_signaling_processor.h"

#include <utility>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/net_url.h"

namespace oxunet {

namespace {

constexpr size_t kPacketCapacity = 4096;
constexpr uint8_t kReliableVersion = 3;

}  // namespace

// The object registers itself as both timer service and callback, so reliable_ calls back into
// timer_list_ and sent_records_. Both are declared before reliable_ and therefore outlive it.
ReliableSignalingProcessor::ReliableSignalingProcessor(int32_t stream_mode,
                                                       const mrtc::Clock* clock)
    : SignalingProcessor(stream_mode, clock), reliable_(clock_) {
  reliable_.SetTimerService(this);
  reliable_.SetCallback(this);
}

// Members are destroyed after this body, so reliable_ is detached first and cannot call into a
// half-destroyed owner.
ReliableSignalingProcessor::~ReliableSignalingProcessor() {
  reliable_.SetTimerService(nullptr);
  reliable_.SetCallback(nullptr);
}

bool ReliableSignalingProcessor::SendSignaling(int32_t signal_type, const std::string& url,
                                               const SignalingBodyRef& extra, int32_t sub_type,
                                               const std::string& invoke_id, bool record,
                                               bool need_callback) {
  if (!SignalingProcessor::SendSignaling(signal_type, url, extra, sub_type, invoke_id, record,
                                         true)) {
    return false;
  }
  SignalingCommand command =
      MakeCommandRecord(signal_type, sub_type, url, extra, invoke_id, need_callback);
  const uint16_t msg_id = NextMsgId();
  command.msg_id = msg_id;
  // SendMsgDelayedMs looks up the message id in saved_commands_ and makes no sent record without
  // it, so the command has to be saved before the request is sent; otherwise its time-out would
  // never run.
  SaveCommand(msg_id, command);
  // A refresh sent while a mobility switch is in progress, shown by a non-zero start_ms, has its
  // id noted as part of that switch.
  if (signal_type == kSigRefresh && mobility_.start_ms != 0) mobility_.msg_ids.insert(msg_id);
  NETSDK_LOG_TAG(kNetSdkLogInfo, invoke_id.c_str(),
                 "sig_type=%s sub_type=%s msgid=%d reliable=%d callback=%d url=%s",
                 pavl::SignalingTypeName(signal_type), pavl::SignalingSubTypeName(sub_type), msg_id,
                 record ? 1 : 0, need_callback ? 1 : 0, MaskNetUrl(url).c_str());
  // The record argument serves here as the reliable flag. Unlike the recorder processor, this one
  // passes sub_type on unchanged, even when it is zero.
  SendRequest(sub_type, msg_id, extra, record);
  return true;
}

void ReliableSignalingProcessor::SendMessage(const pavl::SignalingMessage& message, bool reliable) {
  NETSDK_DEBUG("ReliableSignalingProcessor SendMessage");
  uint8_t packet[kPacketCapacity];
  const size_t length = app_.BuildPacket(message, packet, sizeof(packet), kReliableVersion);
  if (length == 0) return;
  if (length > sizeof(packet)) {
    // Nothing was copied: the buffer holds no packet.
    NETSDK_ERROR("signal message too long, len=%zu subtype=%d msgid=%u", length, message.command,
                 static_cast<uint32_t>(message.msg_id));
    return;
  }
  reliable_.AddReliableHeadThenSend(packet, length, reliable, 0, "", message.msg_id);
}

// The way out for packets that reliable_ has finished; -1 tells it that there was no callback to
// take the data.
int32_t ReliableSignalingProcessor::SendDataForSignalReliable(const uint8_t* packet, size_t length,
                                                              int32_t /*flag*/,
                                                              const std::string& /*label*/) {
  if (callback_ == nullptr) {
    NETSDK_ERROR("Send message failed");
    return -1;
  }
  SignalingBufferRef buffer(
      new avbase::RefCountedBuffer(packet, static_cast<uint32_t>(length), false));
  callback_->OnSendByteData(buffer);
  return 0;
}

void ReliableSignalingProcessor::OnRecvData(const uint8_t* packet, size_t length) {
  if (length == 0) return;
  app_.ParsePacket(packet, length);
}

int32_t ReliableSignalingProcessor::OnReceiveByteData(const ByteDataMsg* message) {
  if (message == nullptr || !message->buffer_ || message->buffer_->data == nullptr ||
      message->buffer_->size == 0) {
    return -1;
  }
  // Any non-empty message counts as a sign of life, not just a heartbeat answer, and it counts
  // before the content is parsed.
  last_heartbeat_rsp_ms_ = clock_->TimeInMilliseconds();
  reliable_.OnReceiveData(message->buffer_->data, message->buffer_->size);
  return 0;
}

// Queues a message for its transport deadline and, the first time a sequence number is seen, links
// that number to the command it carries.
void ReliableSignalingProcessor::SendMsgDelayedMs(const ReliableSignalingTimeoutMsg::Ref& message,
                                                  int64_t delay_ms) {
  if (!message) return;
  const int64_t now = clock_->TimeInMilliseconds();
  message->deadline_ms_ = now + delay_ms;
  auto position = timer_list_.end();
  // Searches from the back, where new deadlines usually belong, and keeps the list in ascending
  // order, which OnTimer relies on when it stops at the first entry not yet due. With 1200, 1500,
  // 1500 queued, a new 1300 lands after 1200, and a new 1500 goes last, so equal deadlines keep
  // their arrival order.
  while (position != timer_list_.begin()) {
    auto previous = std::prev(position);
    if ((*previous)->deadline_ms_ <= message->deadline_ms_) break;
    position = previous;
  }
  timer_list_.insert(position, message);
  const uint16_t sn = message->transport_sn_;
  // A message queued again keeps its first record, including the timed_out and acked flags.
  if (sent_records_.count(sn) != 0) return;
  const uint16_t msg_id = message->signal_msg_id_;
  auto command = saved_commands_.find(msg_id);
  // The timer entry stays in place, so transport handling goes on; only the command time-out is
  // missing for this message.
  if (command == saved_commands_.end()) {
    NETSDK_WARN("save record fail, invalid msgid: sn=%u msgid=%u", static_cast<uint32_t>(sn),
                static_cast<uint32_t>(msg_id));
    return;
  }
  NETSDK_LOG_TAG(kNetSdkLogInfo, command->second.invoke_id.c_str(),
                 "save sent record: sn=%u msgid=%u sigtype=%d url=%s", static_cast<uint32_t>(sn),
                 static_cast<uint32_t>(msg_id), command->second.signal_type,
                 MaskNetUrl(command->second.url).c_str());
  SentRecord record;
  record.msg_id = msg_id;
  record.record_ms = now;
  sent_records_.emplace(sn, record);
}

// Takes a message off the timer list by identity and then decides whether its record may go too.
// Once the timer entry is gone, a record kept as acked is checked only by the second half of
// OnTimer.
void ReliableSignalingProcessor::RemoveMsg(const ReliableSignalingTimeoutMsg::Ref& message) {
  if (!message) return;
  timer_list_.remove_if([&message](const ReliableSignalingTimeoutMsg::Ref& entry) {
    return entry.get() == message.get();
  });
  auto record = sent_records_.find(message->transport_sn_);
  if (record == sent_records_.end()) return;
  NETSDK_INFO("remove acked record: sn=%u msgid=%u", static_cast<uint32_t>(record->first),
              static_cast<uint32_t>(record->second.msg_id));
  auto command = saved_commands_.find(record->second.msg_id);
  // The range covers subscribe, publish and their updates, the types that OnTimeOutMessage gives a
  // time limit. If the command has already left saved_commands_ or has timed out, nothing more is
  // awaited and the record is erased.
  const bool awaits_answer =
      command != saved_commands_.end() && command->second.signal_type >= kSigSubscribe &&
      command->second.signal_type <= kSigPublishUpdate && !record->second.timed_out;
  if (awaits_answer) {
    // The server's transport has the message, but the command still needs its final response.
    record->second.acked = true;
    return;
  }
  sent_records_.erase(record);
}

void ReliableSignalingProcessor::OnTimer(int64_t now_ms) {
  SignalingProcessor::OnTimer(now_ms);
  while (!timer_list_.empty()) {
    // A copy of the reference, not a reference into the list, because the entry is removed below
    // while the message is still needed.
    ReliableSignalingTimeoutMsg::Ref message = timer_list_.front();
    // Also called for the first entry that is not yet due, since a command can reach its age limit
    // before the next transport deadline; the loop then ends.
    OnTimeOutMessage(message->transport_sn_, now_ms >= message->deadline_ms_, now_ms);
    if (now_ms < message->deadline_ms_) break;
    // Removal comes before TransactionTimeout: if the layer queues the same message again,
    // removing by pointer afterwards would drop the new entry as well.
    timer_list_.remove_if([&message](const ReliableSignalingTimeoutMsg::Ref& entry) {
      return entry.get() == message.get();
    });
    reliable_.TransactionTimeout(message->transport_sn_);
  }
  // Sequence numbers are collected first because OnTimeOutMessage can erase records, which would
  // break a loop running over the map. A number whose record has gone by its turn is simply not
  // found.
  std::vector<uint16_t> acked;
  for (const auto& record : sent_records_) {
    if (record.second.acked) acked.push_back(record.first);
  }
  for (uint16_t sn : acked) OnTimeOutMessage(sn, false, now_ms);
}

void ReliableSignalingProcessor::OnTimeOutMessage(uint16_t transport_sn, bool deadline_passed,
                                                  int64_t now) {
  if (callback_ == nullptr) {
    NETSDK_WARN("invalid param, cb=%p", static_cast<void*>(callback_));
    return;
  }
  auto record = sent_records_.find(transport_sn);
  if (record == sent_records_.end()) return;
  auto found = saved_commands_.find(record->second.msg_id);
  // The command is no longer saved, so there is nothing left to time and the record goes as well.
  if (found == saved_commands_.end()) {
    sent_records_.erase(record);
    return;
  }
  SignalingCommand& command = found->second;
  // Counts each expired transport deadline, even after the command has timed out; checks made
  // early or for acked records do not count.
  if (deadline_passed) ++command.send_count;
  if (record->second.timed_out) return;
  const SignalingConfig* config = callback_->GetConfig();
  const SignalingConfig defaults;
  if (config == nullptr) config = &defaults;
  int64_t timeout = -1;
  if (command.signal_type == kSigSubscribe || command.signal_type == kSigPublish) {
    timeout = config->sfu_connect_timeout;
  } else if (command.signal_type == kSigSubscribeUpdate ||
             command.signal_type == kSigPublishUpdate) {
    timeout = config->heartbeat_response_timeout;
  }
  // Types without a limit are marked timed_out at once, so later calls stop early and RemoveMsg
  // erases the record on acknowledgement.
  if (timeout < 0) {
    record->second.timed_out = true;
    if (record->second.acked) sent_records_.erase(record);
    return;
  }
  const int64_t elapsed = now - command.create_ms;
  // The limit itself counts as expired: with a limit of 5000 ms, a command created at 1000 passes
  // at 5999 and times out at 6000.
  if (elapsed < timeout) return;
  // Set before any action, so the time-out is handled once per record. An unacknowledged record
  // stays, flagged, until RemoveMsg or a later check erases it.
  record->second.timed_out = true;
  if (record->second.acked) sent_records_.erase(record);
  NETSDK_LOG_TAG(kNetSdkLogInfo, command.invoke_id.c_str(),
                 "timeout process, state=%d sn=%u msgid=%u timeout=%lld sigtype=%d sendcnt=%d "
                 "url=%s",
                 signal_state_, static_cast<uint32_t>(transport_sn),
                 static_cast<uint32_t>(command.msg_id), static_cast<long long>(elapsed),
                 command.signal_type, command.send_count, MaskNetUrl(command.url).c_str());
  // An unanswered update is taken as loss of the whole signal link, not as the failure of one
  // stream, unless the link is already idle.
  if (command.signal_type == kSigSubscribeUpdate || command.signal_type == kSigPublishUpdate) {
    if (signal_state_ != kSignalIdle) HandleSignalLost(-11);
    return;
  }
  // The command leaves the map inside; work on a copy.
  const SignalingCommand copy = command;
  OnCommandTimeout(copy, now);
}

void ReliableSignalingProcessor::OnCommandTimeout(const SignalingCommand& command, int64_t now) {
  const bool subscribe = command.signal_type == kSigSubscribe;
  const SignalCommonStatus status = MakeStatus(command.create_ms, now, command.send_count);
  NETSDK_LOG_TAG(kNetSdkLogInfo, command.invoke_id.c_str(),
                 subscribe ? "sub timeout, msgid=%u sigtype=%d signal_cost_time=%lld sendcnt=%d "
                             "url=%s"
                           : "pub timeout, msgid=%u sigtype=%d signal_cost_time=%lld sendcnt=%d "
                             "url=%s",
                 static_cast<uint32_t>(command.msg_id), command.signal_type,
                 static_cast<long long>(status.cost_ms_), command.send_count,
                 MaskNetUrl(command.url).c_str());
  // Clearing must come before the stop command is sent, because that command carries the same url
  // and a later clear would sweep it away too.
  ClearSignaling(command.url);
  auto stop = std::make_shared<pavl::SignalingBody>();
  stop->url = command.url;
  // The server may have acted on the request although no answer came, so a stop follows.
  // Unsubscribe and unpublish have no time limit in OnTimeOutMessage, so this cannot lead back
  // here.
  SendSignaling(subscribe ? kSigUnsubscribe : kSigUnpublish, command.url, stop, pavl::kCmdStop,
                command.invoke_id, true, false);
  if (callback_ == nullptr) {
    NETSDK_ERROR(subscribe ? "sub timeout, skip callback" : "pub timeout, skip callback");
    return;
  }
  // The application is told last; a retry it starts from this callback then follows the stop and
  // is not wiped by the clear above.
  StreamParam param;
  param.url_ = command.url;
  const std::vector<RtpHeaderExtensionPair> none;
  if (subscribe) {
    callback_->OnSubscribeResult(param, kSignalResultTimeout, none, none, command.invoke_id,
                                 status);
  } else {
    callback_->OnPublishResult(param, kSignalResultTimeout, none, none, command.invoke_id, status);
  }
}

void ReliableSignalingProcessor::ReceiveJoinInfo(const JoinInfo& info) {
  NETSDK_INFO("reliable signaling receive join info");
  join_info_ = info;
}

void ReliableSignalingProcessor::OnMobility(const std::string& nonce) {
  NETSDK_INFO(
      "Receive WanIpPortSwitched, stream_mode_=%d server_type=%d stat=%d nonce2=%s "
      "history_nonce=%s",
      stream_mode_, server_type_, signal_state_, MaskSecret(nonce), MaskSecret(history_nonce_));
  if (signal_state_ != kSignalConnected) return;
  if (nonce.empty()) {
    NETSDK_ERROR("Mobility failed, stat=%d nonce2=%s history_nonce=%s", signal_state_,
                 MaskSecret(nonce), MaskSecret(history_nonce_));
    HandleSignalLost(-10);
    return;
  }
  // A repeated nonce is ignored: after one switch has been handled, only a different value
  // notifies the callback again.
  if (nonce == history_nonce_) return;
  history_nonce_ = nonce;
  if (callback_ != nullptr) callback_->OnMessage("", 2, nullptr, 0, 0, 0);
}

void ReliableSignalingProcessor::Reset() {
  NETSDK_INFO("reliable signal reset, timeout_msgs=%zu message_sent_record=%zu", timer_list_.size(),
              sent_records_.size());
  SignalingProcessor::Reset();
  join_info_ = JoinInfo();
  // The delivery layer resets before the lists are emptied, so anything it still queues or marks
  // through this object during its reset is wiped as well.
  reliable_.Reset();
  timer_list_.clear();
  sent_records_.clear();
}

}  // namespace oxunet
