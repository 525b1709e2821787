/*
 * Keeps RTP packets in a ring of slots, with a table from sequence number to slot so that lookups
 * need no search. Putting a packet fills the slot at prev_index_ and records it in the table; a
 * later request finds the slot, passes it through the refusal rules and returns a copy. The slot's
 * send time ties the two together: zero means still waiting, which makes the ring grow rather than
 * overwrite, and a granted request sets it. Storage must be enabled before packets are put, and
 * one mutex guards all the changing state.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_history/rtp_packet_history.h"

#include <algorithm>
#include <cstdlib>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"

namespace mrtc_qos {

// The last queue delete time starts at the creation time, so the discard rule has a baseline
// before any discard is reported.
RtpPacketHistory::RtpPacketHistory(const mrtc::Clock* clock)
    : clock_(clock),
      store_(false),
      prev_index_(0),
      late_resend_mark_ms_(0),
      late_resend_flag_(false),
      last_queue_delete_time_ms_(clock->TimeInMilliseconds()) {}

RtpPacketHistory::~RtpPacketHistory() = default;

void RtpPacketHistory::SetStorePacketsStatus(bool enable, uint16_t number_to_store) {
  std::lock_guard<std::mutex> lock(lock_);
  if (enable) {
    if (store_) {
      HOVT_LOG(LS_WARNING) << "Purging packet history in order to re-set status.";
      // Without this purge, AllocateLocked's resize would keep old packets and a write position
      // that may lie beyond a smaller ring.
      FreeLocked();
    }
    AllocateLocked(number_to_store);
  } else {
    FreeLocked();
  }
}

// Serves both enabling and growth; the caller holds lock_. Resizing upwards keeps the stored
// packets at their indexes and the existing table entries, so they can still be found after
// growth. References into stored_packets_ are invalid afterwards.
void RtpPacketHistory::AllocateLocked(size_t number_to_store) {
  store_ = true;
  stored_packets_.resize(number_to_store);
  slot_of_.resize(1 << 16, 0);
  HOVT_LOG(LS_INFO) << "rtp history allocate num=" << number_to_store;
}

void RtpPacketHistory::FreeLocked() {
  if (!store_) return;
  stored_packets_.clear();
  // Resize leaves existing entries alone, so the table must be emptied here for the next
  // allocation to start with zeros.
  slot_of_.clear();
  store_ = false;
  prev_index_ = 0;
}

bool RtpPacketHistory::StorePackets() const {
  std::lock_guard<std::mutex> lock(lock_);
  return store_;
}

size_t RtpPacketHistory::capacity() const {
  std::lock_guard<std::mutex> lock(lock_);
  return stored_packets_.size();
}

void RtpPacketHistory::PutRtpPacket(std::unique_ptr<RtpPacketToSend> packet, int32_t storage_type,
                                    bool sent) {
  if (packet == nullptr) return;
  std::lock_guard<std::mutex> lock(lock_);
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // Enabling with a size of 0 leaves store_ true with no slot to write to, hence the second test.
  if (!store_ || stored_packets_.empty()) {
    HOVT_LOG(LS_WARNING) << "rtp history not ready ssrc=" << packet->Ssrc()
                         << ", seq=" << packet->SequenceNumber();
    return;
  }
  // A slot whose packet still waits in the pacer must not be overwritten: grow instead.
  const StoredPacket& next = stored_packets_[prev_index_];
  if (next.packet != nullptr && next.send_time == 0 && stored_packets_.size() < kMaxCapacity) {
    const size_t current = stored_packets_.size();
    // Grows by half, by at least one slot, up to the cap: 600 becomes 900, 1 becomes 2, and 9000
    // becomes 9600 rather than 13500. At the cap even a waiting packet is overwritten.
    const size_t expanded = std::min(std::max(current * 3 / 2, current + 1), kMaxCapacity);
    AllocateLocked(expanded);
    // Writing goes on in the first new slot, so slot order no longer follows sequence order.
    prev_index_ = static_cast<uint32_t>(current);
  }
  if (packet->capture_time_ms() <= 0) packet->set_capture_time_ms(now_ms);
  const uint16_t sequence_number = packet->SequenceNumber();
  StoredPacket& slot = stored_packets_[prev_index_];
  slot.sequence_number = sequence_number;
  slot.send_time = sent ? now_ms : 0;
  slot.storage_type = storage_type;
  slot.has_been_retransmitted = false;
  slot.received = false;
  slot.packet = std::move(packet);
  slot.send_count = 0;
  // Set even when the packet still waits, so the age and queue delete rules count from storing,
  // not from the actual send.
  slot.first_send_time = now_ms;
  // The offset of one keeps 0 free for "none". It fits 16 bits because the ring size comes from a
  // uint16_t or is capped at 9600.
  slot_of_[slot.sequence_number] = static_cast<uint16_t>(prev_index_ + 1);
  if (late_resend_mark_ms_ == 0) late_resend_mark_ms_ = static_cast<uint32_t>(now_ms);
  ++prev_index_;
  if (prev_index_ >= stored_packets_.size()) prev_index_ = 0;
}

int RtpPacketHistory::FindSeqNumberLocked(uint16_t sequence_number) const {
  if (slot_of_.empty()) return -1;
  const int index = static_cast<int>(slot_of_[sequence_number]) - 1;
  if (index < 0 || static_cast<size_t>(index) >= stored_packets_.size()) return -1;
  const StoredPacket& stored = stored_packets_[index];
  // Table entries are not erased on overwrite. In a ring of 10, numbers 1 and 11 both land in slot
  // 0; looking up 1 still leads there, but the slot now holds 11, so the result is -1.
  return stored.sequence_number == sequence_number && stored.packet != nullptr ? index : -1;
}

std::unique_ptr<RtpPacketToSend> RtpPacketHistory::GetPacketAndSetSendTime(
    uint16_t sequence_number, int64_t min_elapsed_time_ms, bool retransmit) {
  return GetPacketAndSetSendTime(sequence_number, min_elapsed_time_ms, retransmit, LookupOptions());
}

std::unique_ptr<RtpPacketToSend> RtpPacketHistory::GetPacketAndSetSendTime(
    uint16_t sequence_number, int64_t min_elapsed_time_ms, bool retransmit,
    const LookupOptions& options) {
  Refusal ignored;
  Refusal& why = options.refusal != nullptr ? *options.refusal : ignored;
  // Set before any check, so each return that names no other reason reports this one.
  why = Refusal::kUnrepairable;
  std::lock_guard<std::mutex> lock(lock_);
  if (!store_) return nullptr;
  const int index = FindSeqNumberLocked(sequence_number);
  if (index < 0) {
    HOVT_LOG(LS_VERBOSE) << "ResendPacket No match for getting seqNum " << sequence_number
                         << " min_elapsed " << min_elapsed_time_ms << " is_retrx " << retransmit;
    return nullptr;
  }
  StoredPacket& stored = stored_packets_[index];
  const int64_t now = clock_->TimeInMilliseconds();
  // A NACK can name a packet that arrived late or that an earlier resend brought; the
  // transport-wide feedback knows better, and a copy would only crowd the link.
  if (retransmit && stored.received) {
    HOVT_LOG(LS_VERBOSE) << "nack: skip seq " << sequence_number << " for received";
    why = Refusal::kReceived;
    return nullptr;
  }
  // A timed request counts the resend; a plain one (0) skips the counting rules.
  const bool apply_counting = min_elapsed_time_ms != 0;
  bool apply_storage = true;
  if (min_elapsed_time_ms > 0) {
    // The mark holds the clock's low 32 bits: ordered modulo 2^32, a first send still counts as
    // after it once the clock has passed 2^32 ms (about 49.7 days of uptime).
    const uint32_t first_send_low = static_cast<uint32_t>(stored.first_send_time);
    // The signed difference survives the wrap: a mark of 2^32 - 16 and a first send at low value 5
    // differ by 21, so the send counts as later.
    if (options.late_rule && late_resend_mark_ms_ != 0 &&
        static_cast<int32_t>(first_send_low - late_resend_mark_ms_) > 0 &&
        now - stored.first_send_time > kLateResendMs) {
      late_resend_flag_ = true;
      // Moving the mark to now means that only packets stored after this moment can raise the flag
      // again. This runs before the refusals below, so a request that ends up refused can raise it
      // too.
      late_resend_mark_ms_ = static_cast<uint32_t>(now);
    }
    if (retransmit) {
      // Not only a resend: a packet still waiting in the pacer, or first sent less than a round
      // trip ago, cannot have been reported lost yet. A receiver that guesses a paced packet
      // late (a key frame spread over a few hundred ms) names it, and a copy would arrive
      // twice.
      if (stored.send_time == 0 || now - stored.send_time < min_elapsed_time_ms) {
        HOVT_LOG(LS_VERBOSE) << "ResendPacket retrun  min_elapsed_time_ms" << min_elapsed_time_ms;
        why = Refusal::kResentRecently;
        return nullptr;
      }
    } else {
      apply_storage = false;
    }
  }
  if (apply_storage) {
    // Equality counts as discarded: a packet stored in the same millisecond as the delete is
    // refused.
    if (OxuGlobalConfig::qos_config.enable_bbr != 0 && retransmit &&
        last_queue_delete_time_ms_ >= stored.first_send_time) {
      HOVT_LOG(LS_VERBOSE) << "nack: skip pkt for video queue delete, pkt->first_send_time:"
                           << stored.first_send_time
                           << ", last_queue_delete_time:" << last_queue_delete_time_ms_;
      return nullptr;
    }
    if (retransmit) {
      if (stored.storage_type == 0) return nullptr;
      stored.has_been_retransmitted = true;
    }
  }
  if (apply_counting) {
    // Counted before the two limits below, so requests they refuse count as well. On a
    // low-bandwidth uplink the first two pass and the third, with a count of 3, gets nothing.
    ++stored.send_count;
    if (options.log) {
      HOVT_LOG(LS_VERBOSE) << "#arq_res ResendPkt sn " << sequence_number << " cnt  "
                           << stored.send_count << " time_frome_first_send "
                           << now - stored.first_send_time << " handle_p " << this;
    }
    if (stored.send_count > 2 && g_hovt_uplink_net_is_low_bw.load() != 0) {
      HOVT_LOG(LS_VERBOSE) << "nack: skip seq " << sequence_number
                           << " for send_cnt:" << stored.send_count;
      return nullptr;
    }
    if (now - stored.first_send_time > OxuGlobalConfig::qos_config.resend_timeout_ms) {
      HOVT_LOG(LS_VERBOSE) << "nack: skip seq " << sequence_number << " for timeout:";
      return nullptr;
    }
  }
  // Marks the slot as sent, which lets the ring reuse it and starts the minimum interval for the
  // next retransmission.
  stored.send_time = now;
  why = Refusal::kNone;
  return std::make_unique<RtpPacketToSend>(*stored.packet);
}

void RtpPacketHistory::MarkReceived(uint16_t sequence_number) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!store_) return;
  const int index = FindSeqNumberLocked(sequence_number);
  // Stays set until another packet is put in this slot.
  if (index >= 0) stored_packets_[index].received = true;
}

std::unique_ptr<RtpPacketToSend> RtpPacketHistory::GetBestFittingPacket(
    size_t packet_length) const {
  std::lock_guard<std::mutex> lock(lock_);
  if (!store_ || packet_length < kMinPaddingSize) return nullptr;
  const StoredPacket* best = nullptr;
  size_t best_diff = SIZE_MAX;
  for (const StoredPacket& stored : stored_packets_) {
    if (stored.packet == nullptr) continue;
    const size_t size = stored.packet->size();
    // Subtracts the smaller from the larger because size_t would wrap below zero.
    const size_t diff = size > packet_length ? size - packet_length : packet_length - size;
    // Strictly less, so the earliest slot wins a tie: for 150 bytes, stored sizes 100, 300 and 200
    // differ by 50, 150 and 50, and the 100-byte packet is chosen.
    if (diff < best_diff) {
      best_diff = diff;
      best = &stored;
    }
  }
  if (best == nullptr) return nullptr;
  return std::make_unique<RtpPacketToSend>(*best->packet);
}

bool RtpPacketHistory::GetAndClearLateResendFlag() {
  std::lock_guard<std::mutex> lock(lock_);
  const bool flag = late_resend_flag_;
  late_resend_flag_ = false;
  return flag;
}

void RtpPacketHistory::SetLastQueueDeleteTime(int64_t time_ms) {
  std::lock_guard<std::mutex> lock(lock_);
  // The time is compared with first_send_time, so it must come from the same clock. It is ignored
  // while storage is off.
  if (store_) last_queue_delete_time_ms_ = time_ms;
}

}  // namespace mrtc_qos
