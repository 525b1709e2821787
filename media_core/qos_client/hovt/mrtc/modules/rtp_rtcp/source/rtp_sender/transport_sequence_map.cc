#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/transport_sequence_map.h"

namespace mrtc_qos {

TransportSequenceMap::TransportSequenceMap() : entries_(kSlots) {}

void TransportSequenceMap::Record(uint16_t transport_sequence_number,
                                  uint16_t media_sequence_number, int64_t now_ms) {
  std::lock_guard<std::mutex> lock(lock_);
  Entry& entry = entries_[transport_sequence_number % kSlots];
  entry.used = true;
  entry.transport_sequence_number = transport_sequence_number;
  entry.media_sequence_number = media_sequence_number;
  entry.sent_ms = now_ms;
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

}  // namespace mrtc_qos
