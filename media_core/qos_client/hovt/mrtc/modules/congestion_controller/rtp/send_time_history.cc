/*
 * Keeps registered packets in a map keyed by unwrapped sequence number, so that the lookups by
 * 16-bit number survive wraps. Registration evicts aged records and inserts the new one, the sent
 * note stamps its time, and feedback reads it back and may erase it.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/send_time_history.h"

#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace mrtc_qos {

SendTimeHistory::SendTimeHistory(const mrtc::Clock* clock, int64_t packet_age_limit_ms)
    : clock_(clock), packet_age_limit_ms_(packet_age_limit_ms) {}

void SendTimeHistory::AddAndRemoveOld(const PacketFeedback& packet) {
  std::lock_guard<std::mutex> lock(lock_);
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // Stops at the first record young enough; one aged exactly the limit stays.
  while (!history_.empty() &&
         now_ms - history_.begin()->second.creation_time_ms > packet_age_limit_ms_) {
    history_.erase(history_.begin());
  }
  PacketFeedback stored = packet;
  stored.long_sequence_number = seq_num_unwrapper_.Unwrap(packet.sequence_number);
  history_[stored.long_sequence_number] = stored;
  if (first_registration_ms_ == -1) first_registration_ms_ = now_ms;
  last_registration_ms_ = now_ms;
  registered_bytes_ += static_cast<float>(packet.payload_size);
}

bool SendTimeHistory::OnSentPacket(uint16_t sequence_number, int64_t send_time_ms) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = history_.find(seq_num_unwrapper_.UnwrapWithoutUpdate(sequence_number));
  if (it == history_.end()) return false;
  it->second.send_time_ms = send_time_ms;
  return true;
}

bool SendTimeHistory::GetFeedback(PacketFeedback* packet, bool remove) {
  std::lock_guard<std::mutex> lock(lock_);
  // Unlike the sent note, feedback moves the unwrapper, even when the packet is no longer held.
  auto it = history_.find(seq_num_unwrapper_.Unwrap(packet->sequence_number));
  if (it == history_.end()) return false;
  // Saved first because the copy below overwrites the whole caller record.
  const int64_t arrival_time_ms = packet->arrival_time_ms;
  *packet = it->second;
  packet->arrival_time_ms = arrival_time_ms;
  if (remove) history_.erase(it);
  return true;
}

}  // namespace mrtc_qos
