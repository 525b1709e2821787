#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/transport_sequence_map.h"

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sequence_number.h"

namespace mrtc_qos {

TransportSequenceMap::TransportSequenceMap() : entries_(kSlots), by_media_(kSlots) {}

void TransportSequenceMap::Record(uint16_t transport_sequence_number,
                                  uint16_t media_sequence_number, int64_t now_ms,
                                  bool retransmission) {
  std::lock_guard<std::mutex> lock(lock_);
  Entry& entry = entries_[transport_sequence_number % kSlots];
  entry.used = true;
  entry.transport_sequence_number = transport_sequence_number;
  entry.media_sequence_number = media_sequence_number;
  entry.sent_ms = now_ms;
  entry.retransmission = retransmission;
  by_media_[media_sequence_number % kSlots] = entry;
}

std::optional<uint16_t> TransportSequenceMap::Lookup(uint16_t transport_sequence_number,
                                                     int64_t now_ms) const {
  std::lock_guard<std::mutex> lock(lock_);
  const Entry& entry = entries_[transport_sequence_number % kSlots];
  if (!entry.used || entry.transport_sequence_number != transport_sequence_number ||
      now_ms - entry.sent_ms > kMaxAgeMs) {
    return std::nullopt;
  }
  return entry.media_sequence_number;
}

void TransportSequenceMap::OnFeedbackCovered(uint16_t base, uint16_t count) {
  if (count == 0) return;
  const uint16_t end = static_cast<uint16_t>(base + count);
  std::lock_guard<std::mutex> lock(lock_);
  if (!have_covered_ || rtcp::IsNewerSequenceNumber(end, covered_end_)) covered_end_ = end;
  have_covered_ = true;
}

bool TransportSequenceMap::AwaitingFeedback(uint16_t media_sequence_number, int64_t now_ms) const {
  std::lock_guard<std::mutex> lock(lock_);
  if (!have_covered_) return false;
  const Entry& entry = by_media_[media_sequence_number % kSlots];
  if (!entry.used || !entry.retransmission ||
      entry.media_sequence_number != media_sequence_number || now_ms - entry.sent_ms > kMaxAgeMs) {
    return false;
  }
  return !rtcp::IsNewerSequenceNumber(covered_end_, entry.transport_sequence_number);
}

}  // namespace mrtc_qos
