/*
 * Numbers outgoing signalling packets, keeps them until the peer acknowledges them, and puts
 * incoming ones back in order before handing them up. A sent packet gets its head and number, then
 * enters the ring unacked_ with a timer or, when the ring is full, queues in waiting_; ACKs and
 * timeouts drive it from there. A received reliable packet is delivered at once, held in store_
 * until the gap before it closes, or refused, and is answered with an ACK in all three cases. The
 * callback must be set before traffic starts, and without a timer service no timeout is scheduled.
 */
#include "media_core/QelNetSDK/netsdk/signaling/pavl/rtcp_app_signal_reliable.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {

namespace {

// Two slots more than the 256 messages allowed: the slots at head_ and tail_ stay empty as
// boundaries, and live messages lie strictly between them.
constexpr int32_t kSlots = RtcpAppSignalUnackedMsgList::kSlots;
constexpr uint8_t kAppType = 204;
constexpr size_t kHeadSize = 4;
constexpr int64_t kFirstDelayMs = 50;
// Indexed by the number of retransmissions so far, capped at 9 to stay inside the table. The wait
// before the first retransmission comes from kFirstDelayMs instead.
const int64_t kBackoffMs[] = {50, 100, 200, 400, 800, 1600, 3200, 3200, 3200, 3200};

// Only logs; execution goes on after it, so a caller that has to stop must return by itself.
void RtcCheckLine() { NETSDK_ERROR("==================RTC_CHECK==================="); }

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void Write16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// RTCP stores the length as 32-bit words minus one: a 24-byte packet gets 24 / 4 - 1 = 5. It must
// be rewritten whenever the head is added or removed.
void SetRtcpLength(uint8_t* packet, size_t length) {
  Write16(packet + 2, static_cast<uint16_t>(length / 4 - 1));
}

SignalBufferRef CopyBuffer(const uint8_t* data, size_t length) {
  return SignalBufferRef(new avbase::RefCountedBuffer(data, static_cast<uint32_t>(length), false));
}

// 16-bit serial comparison: whether `a` is newer than `b`.
bool IsNewer(uint16_t a, uint16_t b) {
  // The subtraction wraps, so order survives the step from 65535 to 0: a = 2 and b = 65535 give 3,
  // hence newer. At a distance of exactly 0x8000 both directions look alike, and the plain
  // comparison makes just one of the two the newer.
  const uint16_t diff = static_cast<uint16_t>(a - b);
  if (diff == 0x8000) return a > b;
  return diff != 0 && diff < 0x8000;
}

}  // namespace

RtcpAppSignalUnackedMsgList::RtcpAppSignalUnackedMsgList(const mrtc::Clock* clock)
    : clock_(clock) {}

// Assigning a fresh Slot also drops the slot's references to its buffer and timer.
void RtcpAppSignalUnackedMsgList::ClearSlot(int32_t index) { slots_[index] = Slot(); }

void RtcpAppSignalUnackedMsgList::Reset() {
  NETSDK_INFO(
      "unack msg list, reset, size=%d, head=%d, tail=%d, total msg cnt=%u, total msg time=%u",
      size_, head_, tail_, released_, total_hold_ms_);
  for (int32_t i = 0; i < kSlots; ++i) ClearSlot(i);
  // The empty state is tail_ directly after head_; the lookups test for it as (head_ + 1) % kSlots
  // == tail_.
  head_ = 0;
  tail_ = 1;
  size_ = 0;
  longest_hold_ms_ = 0;
  released_ = 0;
  total_hold_ms_ = 0;
}

// Hands out the slot at tail_ and moves tail_ one on. With head_ 0 and tail_ 256 it returns 256
// and tail_ becomes 257, leaving 256 live slots; the next call would move tail_ onto head_ and
// fails with nothing changed.
int32_t RtcpAppSignalUnackedMsgList::AllocNewIndex() {
  const int32_t new_tail = (tail_ + 1) % kSlots;
  if (new_tail == head_) {
    NETSDK_ERROR("LunexSignalUnackedMsgList::AddSignalMsg is fail, buffer is full");
    return -1;
  }
  const int32_t index = tail_;
  tail_ = new_tail;
  if (slots_[tail_].used) RtcCheckLine();
  return index;
}

int32_t RtcpAppSignalUnackedMsgList::AddSignalMsg(const SignalBufferRef& buffer, int64_t length,
                                                  uint16_t sn, const std::string& label) {
  if (size_ > RtcpAppSignalReliable::kMaxUnacked - 1 || !buffer) RtcCheckLine();
  const int32_t index = AllocNewIndex();
  if (index < 0 || index >= kSlots) {
    RtcCheckLine();
    return -1;
  }
  Slot& slot = slots_[index];
  // Clears send count, SACK mark and timer from earlier use. The timer is attached afterwards by
  // ArmTimer, through the index returned here.
  slot = Slot();
  slot.used = true;
  slot.sn = sn;
  slot.buffer = buffer;
  slot.length = length;
  slot.label = label;
  slot.enter_ms = clock_->TimeInMilliseconds();
  ++size_;
  return index;
}

int32_t RtcpAppSignalUnackedMsgList::FindIndexBySn(uint16_t sn) const {
  const int32_t first = (head_ + 1) % kSlots;
  if (first == tail_ || !slots_[first].used) {
    NETSDK_ERROR(" LunexSignalUnackedMsgList::FindIndexBySn is fail, sn: %u, is used:%d", sn,
                 slots_[first].used ? 1 : 0);
    return -1;
  }
  // Numbers normally rise by one from slot to slot, so the distance from the oldest number gives
  // the slot directly: oldest 65534 in slot 5 and sn 1 give distance 3, slot 8. A number outside
  // the ring also maps to some slot, so the slot's own number must be compared.
  const int32_t guess = (first + static_cast<uint16_t>(sn - slots_[first].sn)) % kSlots;
  if (slots_[guess].used && slots_[guess].sn == sn) return guess;
  int32_t found = -1;
  // Fallback for a ring whose numbers are not in step with its slots.
  for (int32_t i = 0; i < kSlots; ++i) {
    if (i == head_ || i == tail_) continue;
    if (slots_[i].used && slots_[i].sn == sn) found = i;
  }
  return found;
}

bool RtcpAppSignalUnackedMsgList::IsHead(uint16_t sn) const {
  const int32_t first = (head_ + 1) % kSlots;
  return first != tail_ && slots_[first].used && slots_[first].sn == sn;
}

// Frees SACKed messages from the oldest on and stops at the first that is not SACKed. With 5 and 6
// SACKed and 7 open, 5 and 6 go; had only 6 been SACKed, it would stay until 5 is released.
void RtcpAppSignalUnackedMsgList::ReleaseAckedHeadMsgs() {
  for (int32_t step = 0; step < kSlots; ++step) {
    const int32_t index = (head_ + 1) % kSlots;
    Slot& slot = slots_[index];
    if (index == tail_ || !slot.used || !slot.sacked) return;
    // The clamp keeps a clock that steps back from turning into a huge unsigned hold time.
    const uint32_t held =
        static_cast<uint32_t>(std::max<int64_t>(0, clock_->TimeInMilliseconds() - slot.enter_ms));
    ++released_;
    total_hold_ms_ += held;
    longest_hold_ms_ = std::max(longest_hold_ms_, held);
    ClearSlot(index);
    --size_;
    // The slot just cleared becomes the new empty boundary, so it has to be cleared before head_
    // moves onto it.
    head_ = index;
  }
}

int32_t RtcpAppSignalUnackedMsgList::RecvAckTransportSn(
    uint16_t sn, std::vector<ReliableSignalingTimeoutMsg::Ref>* timers) {
  const int32_t target = FindIndexBySn(sn);
  // An unknown number, such as a repeated ACK for a message already released, leaves the ring
  // untouched.
  if (target < 0) return -1;
  for (int32_t step = 0; step < kSlots; ++step) {
    const int32_t index = (head_ + 1) % kSlots;
    if (index == tail_) break;
    Slot& slot = slots_[index];
    if (slot.used) {
      // A SACKed message's timer was already handed out by RecvSAckTransportSn, so it is not
      // collected again.
      if (!slot.sacked && slot.timer) timers->push_back(slot.timer);
      const uint32_t held =
          static_cast<uint32_t>(std::max<int64_t>(0, clock_->TimeInMilliseconds() - slot.enter_ms));
      ++released_;
      total_hold_ms_ += held;
      longest_hold_ms_ = std::max(longest_hold_ms_, held);
      --size_;
    }
    ClearSlot(index);
    head_ = index;
    if (index == target) break;
  }
  // Messages behind the target may have been SACKed earlier and were only waiting for this gap to
  // close.
  ReleaseAckedHeadMsgs();
  return 0;
}

ReliableSignalingTimeoutMsg::Ref RtcpAppSignalUnackedMsgList::RecvSAckTransportSn(uint16_t sn) {
  const int32_t index = FindIndexBySn(sn);
  if (index < 0) return ReliableSignalingTimeoutMsg::Ref();
  Slot& slot = slots_[index];
  ReliableSignalingTimeoutMsg::Ref timer = std::move(slot.timer);
  // Cleared explicitly so that a repeated SACK finds no timer, whatever the move left behind.
  slot.timer = ReliableSignalingTimeoutMsg::Ref();
  slot.sacked = true;
  ReleaseAckedHeadMsgs();
  return timer;
}

int32_t RtcpAppSignalUnackedMsgList::GetMsgForResend(uint16_t sn,
                                                     const ReliableSignalingTimeoutMsg::Ref& timer,
                                                     SignalBufferRef* buffer, int64_t* length,
                                                     int32_t* send_count, std::string* label) {
  const int32_t index = FindIndexBySn(sn);
  if (index < 0 || !slots_[index].used) return -1;
  Slot& slot = slots_[index];
  // Counted before it is copied out, so the caller sees 1 at the first retransmission.
  ++slot.send_count;
  slot.timer = timer;
  *buffer = slot.buffer;
  *length = slot.length;
  *send_count = slot.send_count;
  *label = slot.label;
  return 0;
}

RtcpAppSignalReliable::RtcpAppSignalReliable(const mrtc::Clock* clock)
    : clock_(clock ? clock : mrtc::Clock::GetRealTimeClock()), unacked_(clock_) {}

// Restarts both numberings at 0 but keeps the callback and timer service. The peer has to restart
// as well: with 0 expected, a packet numbered above 1000 is refused.
void RtcpAppSignalReliable::Reset() {
  NETSDK_INFO(
      "reliable signal reset, trans sn=%u, recv sn=[%u, %u], unsend size=%zu, recv stor "
      "size=%zu, recv nack size=%zu",
      next_sn_, last_recv_sn_, expected_sn_, waiting_.size(), store_.size(), nacks_.size());
  unacked_.Reset();
  waiting_.clear();
  store_.clear();
  nacks_.clear();
  next_sn_ = 0;
  expected_sn_ = 0;
  last_recv_sn_ = 0;
  stats_ = Statistics();
}

int32_t RtcpAppSignalReliable::SendDataByCallback(const uint8_t* packet, size_t length,
                                                  int32_t flag, const std::string& label) {
  if (callback_ == nullptr) {
    RtcCheckLine();
    NETSDK_ERROR(
        " reliable: Internal dtls_transport not created in LunexSignalReliable::SendDataCallback");
    return -1;
  }
  // ACKs are tested first because their bytes from 13 on are laid out differently from a message's
  // head. The length checks cover the last byte read for the log: 15 for an ACK, 16 for a message.
  if (length >= 16 && (packet[0] & 0x1F) == kAckSubtype) {
    NETSDK_ERROR(" RtcpAppSignalReliable: send ACK msg, version: %u, ack sn: %u len:%zu",
                 packet[12], Read16(packet + 14), length);
  } else if (length >= 17 && (packet[13] & 0x10) != 0) {
    NETSDK_ERROR(
        " RtcpAppSignalReliable: send msg, version: %u,trans sn :%u, is reliable :%d len:%zu",
        packet[12], Read16(packet + 15), (packet[13] & 0x10) ? 1 : 0, length);
  }
  return callback_->SendDataForSignalReliable(packet, length, flag, label);
}

void RtcpAppSignalReliable::RecvOnDataCallback(const uint8_t* packet, size_t length) {
  if (callback_ == nullptr) {
    RtcCheckLine();
    NETSDK_ERROR(
        " reliable: Internal dtls_transport not created in LunexSignalReliable::SendDataCallback");
    return;
  }
  callback_->OnRecvData(packet, length);
}

int32_t RtcpAppSignalReliable::MsgAckedCallback(uint16_t sn) {
  if (callback_ == nullptr) {
    RtcCheckLine();
    NETSDK_ERROR(
        " reliable: Internal dtls_transport not created in LunexSignalReliable::MsgAckedCallback");
    return -1;
  }
  NETSDK_ERROR(" RtcpAppSignalReliable : Reliable message is acked, sn:%u", sn);
  callback_->OnMsgAcked(sn);
  return 0;
}

int32_t RtcpAppSignalReliable::AddReliableHeadThenSend(const uint8_t* packet, size_t length,
                                                       bool reliable, int32_t flag,
                                                       const std::string& label, uint16_t msg_id) {
  if (packet == nullptr) return -1;
  // These packets travel without a head, and OnReceiveData passes version 2 up unstripped to
  // match.
  if (length <= 15 || packet[12] == 2) return SendDataByCallback(packet, length, flag, label);
  SignalBufferRef buffer(new avbase::RefCountedBuffer(static_cast<uint32_t>(length + kHeadSize)));
  if (buffer->data == nullptr) return -1;
  uint8_t* out = buffer->data;
  // The head goes between byte 12 and the old byte 13. A 20-byte packet keeps bytes 0-12, gets the
  // head at 13-16, and its old bytes 13-19 move to 17-23. Unreliable packets get the head too; bit
  // 0x10 of byte 13 tells them apart.
  memcpy(out, packet, 13);
  memset(out + 13, 0, kHeadSize);
  memcpy(out + 13 + kHeadSize, packet + 13, length - 13);
  SetRtcpLength(out, length + kHeadSize);
  return SendOneMessage(buffer, length + kHeadSize, reliable, flag, label, msg_id);
}

void RtcpAppSignalReliable::ArmTimer(int32_t index, uint16_t sn, uint16_t msg_id) {
  ReliableSignalingTimeoutMsg::Ref timer = ReliableSignalingTimeoutMsg::Make(sn, msg_id);
  if (timers_ != nullptr) timers_->SendMsgDelayedMs(timer, kFirstDelayMs);
  RtcpAppSignalUnackedMsgList::Slot& slot = unacked_.slot(index);
  slot.send_count = 0;
  // Stored even when there is no timer service, because SackSnProcess takes a non-null timer as
  // the sign that an acknowledgement is still to be reported.
  slot.timer = timer;
}

int32_t RtcpAppSignalReliable::SendOneMessage(const SignalBufferRef& buffer, size_t length,
                                              bool reliable, int32_t flag, const std::string& label,
                                              uint16_t msg_id) {
  if (!buffer || buffer->data == nullptr) return -1;
  if (length < 17) return SendDataByCallback(buffer->data, length, flag, label);
  uint8_t* packet = buffer->data;
  if (reliable) packet[13] |= 0x10;
  packet[14] = 0;
  if (!reliable) return SendDataByCallback(packet, length, flag, label);
  stats_.largest_ring = std::max<uint32_t>(stats_.largest_ring, unacked_.size());
  ++stats_.sent;
  // The number is fixed here even if the message then has to wait, so it keeps its place in the
  // sequence.
  const uint16_t sn = next_sn_++;
  Write16(packet + 15, sn);
  Entry entry{buffer, length, sn, clock_->TimeInMilliseconds(), label, msg_id};
  if (unacked_.size() >= kMaxUnacked) {
    waiting_.push_back(entry);
    return 0;
  }
  const int32_t index = unacked_.AddSignalMsg(buffer, static_cast<int64_t>(length), sn, label);
  if (index < 0) {
    NETSDK_ERROR(" reliable unack msgs add msg is fail.");
    RtcCheckLine();
    waiting_.push_back(entry);
    return 0;
  }
  // The send result is not passed on: the message is already in the ring, and the timer armed next
  // covers a failed send. A return of 0 therefore means accepted, not sent.
  SendDataByCallback(packet, length, flag, label);
  ArmTimer(index, sn, msg_id);
  return 0;
}

void RtcpAppSignalReliable::TransactionTimeout(uint16_t sn) {
  NETSDK_ERROR(" RtcpAppSignalReliable::TransactionTimeout: msg send timeout, sn:%u", sn);
  const bool head = unacked_.IsHead(sn);
  uint16_t msg_id = 0;
  const int32_t index = unacked_.FindIndexBySn(sn);
  // Must be read before GetMsgForResend replaces the slot's timer, or the message id would be lost
  // to the new timer.
  if (index >= 0 && unacked_.slot(index).timer) msg_id = unacked_.slot(index).timer->signal_msg_id_;
  ReliableSignalingTimeoutMsg::Ref timer = ReliableSignalingTimeoutMsg::Make(sn, msg_id);
  SignalBufferRef buffer;
  int64_t length = 0;
  int32_t send_count = 0;
  std::string label;
  // A message acknowledged in the meantime is not found, which ends its chain of timers. There is
  // no retry limit here.
  if (unacked_.GetMsgForResend(sn, timer, &buffer, &length, &send_count, &label) != 0) {
    NETSDK_ERROR(" LunexSignalReliable::TransactionTimeout, find msg by sn %u failed.", sn);
    return;
  }
  SendDataByCallback(buffer->data, static_cast<size_t>(length), 0, label);
  ++stats_.retransmissions;
  stats_.largest_send_count = std::max<uint32_t>(stats_.largest_send_count, send_count);
  if (timers_ == nullptr) return;
  // The first timeout comes after 50 ms and gives send_count 1, so the next wait is 100 ms, then
  // 200, 400 and so on up to 3200 from the sixth on. The oldest message drops back to 200 ms from
  // its third retransmission, as no SACKed message behind it can leave the ring before it.
  int32_t delay_index = std::min(send_count, 9);
  if (head && send_count >= 3) {
    delay_index = 2;
    NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "uack header msg, trans_sn=%u retry_times=%u", sn,
                   static_cast<uint32_t>(send_count));
  }
  timers_->SendMsgDelayedMs(timer, kBackoffMs[delay_index]);
}

void RtcpAppSignalReliable::OnReceiveData(const uint8_t* packet, size_t length) {
  if (packet == nullptr || length < 2) return;
  // The packet type is checked before the subtype, since the low five bits of byte 0 mean
  // something else in other RTCP packets.
  if (packet[1] != kAppType) {
    RecvOnDataCallback(packet, length);
    return;
  }
  if ((packet[0] & 0x1F) == kAckSubtype) {
    AckMsgProcess(packet, length);
    return;
  }
  // The head needs bytes 13-16 and the plain header's kind and id behind it.
  if (length < 13 || packet[12] == 2 || length < 16 + 4) {
    RecvOnDataCallback(packet, length);
    return;
  }
  // Unreliable messages carry no usable number, so they are delivered at once and may overtake
  // reliable ones held in store_.
  if ((packet[13] & 0x10) == 0) {
    RecvDeleteReliableHeadThenCallback(packet, length, false, 0);
    return;
  }
  ++stats_.received;
  const uint16_t sn = Read16(packet + 15);
  for (auto it = nacks_.begin(); it != nacks_.end(); ++it) {
    if (it->sn == sn) {
      nacks_.erase(it);
      break;
    }
  }
  Ack ack;
  // Forward distance with wrap: expected 65535 and sn 2 give 3. A number already delivered gives a
  // very large distance, so with 10 expected, 9 gives 65535 and falls to the last branch.
  const uint16_t ahead = static_cast<uint16_t>(sn - expected_sn_);
  if (sn == expected_sn_) {
    RecvConsecutiveSnMsg(packet, length, sn, &ack);
    last_recv_sn_ = sn;
    SendAckMsg(ack);
  } else if (ahead >= 1 && ahead <= 1000) {
    RecvUnConsecutiveSnMsg(packet, length, sn, &ack);
    // Updated only after the call, which measures the gap from the previous value.
    last_recv_sn_ = sn;
    SendAckMsg(ack);
  } else {
    NETSDK_WARN(" reliable recv msg sn is too large: %u, expect is %u", sn, expected_sn_);
    // Old duplicates also end up here. Naming the last delivered number lets a sender whose
    // earlier ACK was lost release its messages and stop resending.
    ack.ack_sn = static_cast<uint16_t>(expected_sn_ - 1);
    SendAckMsg(ack);
    ++stats_.dropped;
  }
}

void RtcpAppSignalReliable::RecvDeleteReliableHeadThenCallback(const uint8_t* packet, size_t length,
                                                               bool log_sn, uint16_t sn) {
  if (log_sn) NETSDK_ERROR(" recv reliable msg, sn is %u, len is %zu", sn, length);
  // The receive path passes only packets with a whole reliable head; said here as well, so that
  // the copies below are bounded where they are made.
  if (length < 13 + kHeadSize) return;
  // Undoes AddReliableHeadThenSend: 24 bytes become 20 again. The copy lives only until this
  // method returns, so the callback must not keep the pointer.
  std::vector<uint8_t> copy(length - kHeadSize);
  memcpy(copy.data(), packet, 13);
  memcpy(copy.data() + 13, packet + 13 + kHeadSize, length - 13 - kHeadSize);
  SetRtcpLength(copy.data(), copy.size());
  RecvOnDataCallback(copy.data(), copy.size());
}

void RtcpAppSignalReliable::RecvConsecutiveSnMsg(const uint8_t* packet, size_t length, uint16_t sn,
                                                 Ack* ack) {
  RecvDeleteReliableHeadThenCallback(packet, length, true, sn);
  expected_sn_ = static_cast<uint16_t>(sn + 1);
  // Delivers what the new packet has unblocked. If 5 arrives while 6, 7 and 9 are stored, 5, 6 and
  // 7 go up, 9 stays and expected_sn_ ends at 8. The ACK still names 5, because 6 and 7 were
  // SACKed when they were stored.
  while (!store_.empty() && store_.front().sn == expected_sn_) {
    const Entry entry = store_.front();
    store_.pop_front();
    RecvDeleteReliableHeadThenCallback(entry.buffer->data, entry.length, true, entry.sn);
    expected_sn_ = static_cast<uint16_t>(expected_sn_ + 1);
    stats_.longest_store_wait_ms = std::max<uint32_t>(
        stats_.longest_store_wait_ms,
        static_cast<uint32_t>(std::max<int64_t>(0, clock_->TimeInMilliseconds() - entry.time_ms)));
  }
  *ack = Ack();
  ack->ack_sn = sn;
}

void RtcpAppSignalReliable::RecvUnConsecutiveSnMsg(const uint8_t* packet, size_t length,
                                                   uint16_t sn, Ack* ack) {
  std::vector<uint16_t> nearby;
  bool placed = false;
  // store_ is kept sorted by serial order. The walk stops at the insertion point, collecting on
  // its way the stored numbers at most 8 below sn for the SACK.
  for (auto it = store_.begin(); it != store_.end(); ++it) {
    if (it->sn == sn) {
      // A duplicate is not stored twice but is still SACKed below, so that the sender learns it
      // arrived.
      ++stats_.dropped;
      placed = true;
      break;
    }
    if (IsNewer(it->sn, sn)) {
      store_.insert(
          it, Entry{CopyBuffer(packet, length), length, sn, clock_->TimeInMilliseconds(), "", 0});
      placed = true;
      break;
    }
    if (static_cast<uint16_t>(sn - it->sn) <= 8) nearby.push_back(it->sn);
  }
  if (!placed)
    store_.push_back(
        Entry{CopyBuffer(packet, length), length, sn, clock_->TimeInMilliseconds(), "", 0});
  stats_.largest_store = std::max<uint32_t>(stats_.largest_store, store_.size());
  nearby.push_back(sn);
  *ack = Ack();
  ack->has_sack = true;
  ack->sack_start = nearby.front();
  // Bit d - 1 stands for sack_start + d. With 7, 9 and 12 stored and 14 arriving, the start is 7
  // and the distances 2, 5 and 7 give mask 0x52.
  for (size_t i = 1; i < nearby.size(); ++i) {
    const uint16_t d = static_cast<uint16_t>(nearby[i] - ack->sack_start);
    if (d >= 1 && d <= 8) ack->sack_mask = static_cast<uint8_t>(ack->sack_mask | (1u << (d - 1)));
  }
  NETSDK_ERROR(" RtcpAppSignalReliable create nack, last recv sn is :%u, now trans_sn:%u",
               last_recv_sn_, sn);
  if (IsNewer(sn, last_recv_sn_)) {
    const uint16_t gap = static_cast<uint16_t>(sn - 1 - last_recv_sn_);
    // With last_recv_sn_ 10 and sn 14 the gap is 3: nack_start is 11 and mask 0x3 adds 12 and 13.
    // A gap of one number sends no NACK and is left to the sender's timer. The block can name 17
    // numbers at most, while nacks_ records the whole gap.
    if (gap >= 2) {
      for (uint16_t i = 0; i < gap; ++i) {
        nacks_.push_back(
            {static_cast<uint16_t>(last_recv_sn_ + 1 + i), 1, clock_->TimeInMilliseconds()});
      }
      ack->has_nack = true;
      ack->nack_start = static_cast<uint16_t>(last_recv_sn_ + 1);
      for (uint16_t i = 1; i <= std::min<uint16_t>(gap - 1, 16); ++i) {
        ack->nack_mask = static_cast<uint16_t>(ack->nack_mask | (1u << (i - 1)));
      }
    }
  }
  ack->ack_sn = static_cast<uint16_t>(expected_sn_ - 1);
}

int32_t RtcpAppSignalReliable::SendAckMsg(const Ack& ack) {
  uint8_t packet[256];
  memset(packet, 0, sizeof(packet));
  // 0x9E is RTCP version 2 with subtype 30, the kAckSubtype that OnReceiveData looks for.
  packet[0] = 0x9E;
  packet[1] = kAppType;
  packet[8] = 'A';
  packet[9] = 'C';
  packet[10] = 'K';
  packet[12] = 3;
  packet[13] = static_cast<uint8_t>((ack.has_sack ? 0x80 : 0) | (ack.has_nack ? 0x40 : 0));
  Write16(packet + 14, ack.ack_sn);
  size_t end = 16;
  if (ack.has_sack) {
    NETSDK_ERROR(" RtcpAppSignalReliable create ACK have_sack: start: %u, bitmask:%u",
                 ack.sack_start, ack.sack_mask);
    Write16(packet + end, ack.sack_start);
    packet[end + 2] = ack.sack_mask;
    end += 3;
  }
  if (ack.has_nack) {
    NETSDK_ERROR(" RtcpAppSignalReliable create ACK have_nack: start: %u, bitmask:%u",
                 ack.nack_start, ack.nack_mask);
    // Number of NACK entries that follow; NackSnProcess reads it as its loop count.
    packet[end] = 1;
    Write16(packet + end + 1, ack.nack_start);
    Write16(packet + end + 3, ack.nack_mask);
    end += 5;
  } else {
    end += 1;  // one byte left 0
  }
  // Rounds up to whole 32-bit words as the RTCP length field requires. A plain ACK ends at 17 and
  // grows to 20; one with both blocks ends at 24 and needs no padding.
  const size_t length = (end + 3) / 4 * 4;
  for (size_t i = end; i < length; ++i) packet[i] = 0xFF;
  SetRtcpLength(packet, length);
  return SendDataByCallback(packet, length, 0, "");
}

void RtcpAppSignalReliable::AckMsgProcess(const uint8_t* packet, size_t length) {
  if (length < 16) {
    NETSDK_ERROR(" LunexSignalReliable::AckMsgProcess: recv error msg: len[%zu] is smaller than 16",
                 length);
    return;
  }
  const uint8_t flags = packet[13];
  const uint16_t ack_sn = Read16(packet + 14);
  std::vector<ReliableSignalingTimeoutMsg::Ref> timers;
  // The cumulative number is applied before the blocks, so the NACK lookup no longer finds
  // messages it released. A failed lookup does not end processing, since the blocks may still
  // carry news.
  const int32_t result = unacked_.RecvAckTransportSn(ack_sn, &timers);
  if (result != 0) {
    NETSDK_DEBUG(" Reliable: FindIndexBySn is return fail index :%d, sn is %u", result, ack_sn);
    NETSDK_ERROR(" reliable recv ack sn:%u RecvAckTransportSn ret:%d", ack_sn, result);
  } else {
    MsgAckedCallback(ack_sn);
    if (timers_ != nullptr) {
      for (const auto& timer : timers) timers_->RemoveMsg(timer);
    }
  }
  size_t offset = 16;
  // The NACK block starts at 19 after a SACK and at 16 otherwise. As offset moves only when 19
  // bytes are there, length - offset below cannot wrap.
  if (length >= 19 && (flags & 0x80) != 0) {
    SackSnProcess(packet + 16, 3);
    offset = 19;
  }
  if ((flags & 0x40) != 0) {
    if (length - offset >= 5) {
      NackSnProcess(packet + offset, length - offset);
    } else {
      NETSDK_ERROR(" reliable NackSnProcess input len is err: %zu", length - offset);
    }
  }
  // Runs once per ACK and admits one waiting message, even if the ACK freed several slots.
  CheckUnSendMsgsWhenRecvAck();
}

void RtcpAppSignalReliable::SackSnProcess(const uint8_t* block, size_t length) {
  if (length != 3) {
    NETSDK_ERROR(" RtcpAppSignalReliable::SackSnProcess recv Sack , len is err : %zu", length);
    return;
  }
  const uint16_t start = Read16(block);
  const uint8_t mask = block[2];
  // Counts every number the block names, found or not, but reports an acknowledgement only when a
  // timer comes back, so a repeat that finds none stays silent.
  auto mark = [&](uint16_t sn) {
    NETSDK_ERROR(" RtcpAppSignalReliable::SackSnProcess recv Sack sn is : %u", sn);
    ReliableSignalingTimeoutMsg::Ref timer = unacked_.RecvSAckTransportSn(sn);
    ++stats_.sacked;
    if (timer) {
      if (timers_ != nullptr) timers_->RemoveMsg(timer);
      MsgAckedCallback(sn);
    }
  };
  mark(start);
  // Reverses the mask built by the receiver: start 7 with mask 0x52 marks 7, then 9, 12 and 14.
  for (int k = 1; k <= 8; ++k) {
    if (mask & (1u << (k - 1))) mark(static_cast<uint16_t>(start + k));
  }
}

void RtcpAppSignalReliable::NackSnProcess(const uint8_t* block, size_t length) {
  const size_t count = block[0];
  size_t offset = 1;
  // The count comes from the packet, so the bytes left bound the loop too. The caller must pass at
  // least one byte for the count itself.
  for (size_t entry = 0; entry < count && length - offset >= 4; ++entry, offset += 4) {
    const uint16_t start = Read16(block + offset);
    const uint16_t mask = Read16(block + offset + 2);
    ++stats_.nack_entries;
    // k = 0 is the start number, which has no mask bit; bit k - 1 stands for start + k. Start 11
    // with mask 0x3 asks for 11, 12 and 13.
    for (int k = 0; k <= 16; ++k) {
      if (k > 0 && (mask & (1u << (k - 1))) == 0) continue;
      const uint16_t sn = static_cast<uint16_t>(start + k);
      const char* what = k == 0 ? "start sn" : "sn";
      const int32_t index = unacked_.FindIndexBySn(sn);
      if (index < 0) {
        NETSDK_WARN(" RtcpAppSignalReliable::NackSnProcess recv nack %s is : %u, can not find msg.",
                    what, sn);
        continue;
      }
      NETSDK_ERROR(" RtcpAppSignalReliable::NackSnProcess recv nack %s is : %u", what, sn);
      RtcpAppSignalUnackedMsgList::Slot& slot = unacked_.slot(index);
      // Resends at once without touching the slot's timer or send_count, so the back-off schedule
      // runs on unchanged.
      SendDataByCallback(slot.buffer->data, static_cast<size_t>(slot.length), 0, "");
      ++stats_.retransmissions;
    }
  }
}

void RtcpAppSignalReliable::CheckUnSendMsgsWhenRecvAck() {
  if (unacked_.size() > kMaxUnacked - 1 || waiting_.empty()) return;
  const Entry entry = waiting_.front();
  waiting_.pop_front();
  const int32_t index = unacked_.AddSignalMsg(entry.buffer, static_cast<int64_t>(entry.length),
                                              entry.sn, entry.label);
  if (index < 0) {
    RtcCheckLine();
    NETSDK_ERROR(" reliable: unack msgs add msg is fail.");
    // Goes back to the front, keeping the waiting messages in number order for the next ACK.
    waiting_.push_front(entry);
    return;
  }
  SendDataByCallback(entry.buffer->data, entry.length, 0, entry.label);
  // The timer starts when the message enters the ring, so time spent in waiting_ does not count
  // towards its first timeout.
  ArmTimer(index, entry.sn, entry.msg_id);
}

}  // namespace oxunet
