/*
 * Stores packets by unwrapped number and keeps a running byte count beside the map, so reading the
 * data in flight needs no walk over the history. A packet enters the count when it first gets a
 * send time and leaves it when feedback reaches its number or when it ages out. The private
 * helpers take no lock themselves: the public methods call them with the lock held.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/send_time_history_rtp.h"

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {

SendTimeHistoryRtp::SendTimeHistoryRtp(const mrtc::Clock* clock, int64_t packet_age_limit_ms)
    : clock_(clock), packet_age_limit_ms_(packet_age_limit_ms) {}

// Adding and removing share this test, so a packet already acknowledged is neither counted late
// nor subtracted a second time.
bool SendTimeHistoryRtp::CountsInFlight(const PacketFeedback& packet) const {
  return packet.send_time_ms >= 0 && packet.payload_size > 0 &&
         (!last_ack_seq_num_ || packet.long_sequence_number > *last_ack_seq_num_);
}

void SendTimeHistoryRtp::AddInFlight(const PacketFeedback& packet) {
  if (CountsInFlight(packet)) in_flight_bytes_ += static_cast<int64_t>(packet.payload_size);
}

void SendTimeHistoryRtp::RemoveInFlight(const PacketFeedback& packet) {
  if (!CountsInFlight(packet)) return;
  const int64_t size = static_cast<int64_t>(packet.payload_size);
  // Clamped so that the count cannot go negative.
  in_flight_bytes_ = in_flight_bytes_ > size ? in_flight_bytes_ - size : 0;
}

void SendTimeHistoryRtp::AddAndRemoveOld(const PacketFeedback& packet) {
  std::lock_guard<std::mutex> lock(lock_);
  const int64_t now_ms = clock_->TimeInMilliseconds();
  while (!history_.empty() &&
         now_ms - history_.begin()->second.creation_time_ms > packet_age_limit_ms_) {
    // Has to come before the erase: a packet that never got feedback would otherwise stay in the
    // count for good.
    RemoveInFlight(history_.begin()->second);
    history_.erase(history_.begin());
  }
  PacketFeedback stored = packet;
  stored.long_sequence_number = seq_num_unwrapper_.Unwrap(packet.sequence_number);
  history_[stored.long_sequence_number] = stored;
  // A packet registered without a send time is counted later, by OnSentPacket.
  if (stored.send_time_ms >= 0) {
    AddInFlight(stored);
    latest_send_time_ms_ = std::max(latest_send_time_ms_, stored.send_time_ms);
  }
}

bool SendTimeHistoryRtp::OnSentPacket(uint16_t sequence_number, int64_t send_time_ms) {
  std::lock_guard<std::mutex> lock(lock_);
  HOVT_LOG(LS_VERBOSE) << " BBRBW sendtime "
                       << " send_time_ms " << send_time_ms << " sequence_number "
                       << sequence_number;
  auto it = history_.find(seq_num_unwrapper_.UnwrapWithoutUpdate(sequence_number));
  if (it == history_.end()) return false;
  // Read before the time is overwritten: a repeated note updates the time but must not add the
  // bytes again.
  const bool had_send_time = it->second.send_time_ms >= 0;
  it->second.send_time_ms = send_time_ms;
  latest_send_time_ms_ = std::max(latest_send_time_ms_, send_time_ms);
  if (!had_send_time) AddInFlight(it->second);
  if (pending_bytes_ != 0 && send_time_ms < pending_time_limit_ms_) {
    it->second.unacknowledged_data += static_cast<size_t>(pending_bytes_);
  }
  pending_bytes_ = 0;
  return true;
}

std::optional<PacketFeedback> SendTimeHistoryRtp::GetPacket(uint16_t sequence_number) const {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = history_.find(seq_num_unwrapper_.UnwrapWithoutUpdate(sequence_number));
  if (it == history_.end()) return std::nullopt;
  return it->second;
}

// Works on the range above the previous mark only. With the mark at 10 and feedback for 13,
// packets 11, 12 and 13 leave the count, whether or not 11 and 12 were reported; later feedback
// for 12 returns at once.
void SendTimeHistoryRtp::AcknowledgeUpTo(int64_t unwrapped) {
  if (last_ack_seq_num_ && *last_ack_seq_num_ >= unwrapped) return;
  auto it = last_ack_seq_num_ ? history_.upper_bound(*last_ack_seq_num_) : history_.begin();
  for (; it != history_.end() && it->first <= unwrapped; ++it) RemoveInFlight(it->second);
  // Moved only after the loop, since CountsInFlight compares against it and would otherwise skip
  // the packets being removed.
  last_ack_seq_num_ = unwrapped;
}

bool SendTimeHistoryRtp::GetFeedback(PacketFeedback* packet, bool remove) {
  std::lock_guard<std::mutex> lock(lock_);
  const int64_t unwrapped = seq_num_unwrapper_.Unwrap(packet->sequence_number);
  // Done before the lookup, so a number that is not held still acknowledges those below it.
  AcknowledgeUpTo(unwrapped);
  auto it = history_.find(unwrapped);
  if (it == history_.end()) return false;
  const int64_t arrival_time_ms = packet->arrival_time_ms;
  *packet = it->second;
  packet->arrival_time_ms = arrival_time_ms;
  if (remove) history_.erase(it);
  return true;
}

int64_t SendTimeHistoryRtp::GetOutstandingBytes() const {
  std::lock_guard<std::mutex> lock(lock_);
  return in_flight_bytes_;
}

// The unwrapper and the highest acknowledged number are kept, so numbering continues across a
// reset and numbers up to that mark stay out of the count.
void SendTimeHistoryRtp::Reset() {
  std::lock_guard<std::mutex> lock(lock_);
  HOVT_LOG(LS_INFO) << " SendTimeHistoryRtp::Reset() ";
  history_.clear();
  latest_send_time_ms_ = -1;
  pending_time_limit_ms_ = -1;
  pending_bytes_ = 0;
  in_flight_bytes_ = 0;
}

}  // namespace mrtc_qos
