#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/transport_sequence_map.h"

#include <algorithm>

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
  entry.lost = false;
  by_media_[media_sequence_number % kSlots] = entry;
}

std::optional<uint16_t> TransportSequenceMap::Lookup(uint16_t transport_sequence_number,
                                                     int64_t now_ms, int64_t* sent_ms) const {
  std::lock_guard<std::mutex> lock(lock_);
  const Entry& entry = entries_[transport_sequence_number % kSlots];
  if (!entry.used || entry.transport_sequence_number != transport_sequence_number ||
      now_ms - entry.sent_ms > kMaxAgeMs) {
    return std::nullopt;
  }
  if (sent_ms != nullptr) *sent_ms = entry.sent_ms;
  return entry.media_sequence_number;
}

std::vector<uint16_t> TransportSequenceMap::OnFeedback(uint16_t base, uint16_t count,
                                                       uint8_t feedback_count,
                                                       const std::vector<uint16_t>& received,
                                                       int64_t now_ms) {
  std::vector<uint16_t> lost;
  if (count == 0) return lost;
  const uint16_t end = static_cast<uint16_t>(base + count);
  std::lock_guard<std::mutex> lock(lock_);
  const bool follows = feedback_count_.Follows(feedback_count);
  auto ours = [&](uint16_t number) {
    const Entry& entry = entries_[number % kSlots];
    return entry.used && entry.transport_sequence_number == number &&
           now_ms - entry.sent_ms <= kMaxAgeMs;
  };
  auto suspect = [&](uint16_t number) {
    if (!ours(number) || entries_[number % kSlots].lost) return;
    if (std::any_of(suspects_.begin(), suspects_.end(),
                    [number](const Suspect& s) { return s.number == number; })) {
      return;
    }
    if (suspects_.size() >= kMaxSuspects) suspects_.erase(suspects_.begin());
    suspects_.push_back({number, arrivals_});
  };
  // A receiver may begin each report at the first packet it received since the last one
  // (GStreamer's rtpbin does): a lost packet between two reports is then named by neither.
  // Ours among the numbers a report skips past are left out as much as those it marks, unless
  // a report in between is missing: that one may have reported them arrived, and a real loss
  // among them is left to the receiver's NACK.
  if (have_covered_ && follows && rtcp::IsNewerSequenceNumber(base, covered_end_) &&
      static_cast<uint16_t>(base - covered_end_) < kSlots) {
    for (uint16_t number = covered_end_; number != base; ++number) suspect(number);
  }
  if (!have_covered_ || rtcp::IsNewerSequenceNumber(end, covered_end_)) covered_end_ = end;
  have_covered_ = true;
  covered_ms_ = now_ms;
  size_t next_received = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t number = static_cast<uint16_t>(base + i);
    while (next_received < received.size() &&
           rtcp::IsNewerSequenceNumber(number, received[next_received])) {
      ++next_received;
    }
    const bool arrived = next_received < received.size() && received[next_received] == number;
    if (arrived) {
      // Every sender's packets count here: the numbers go out in the order they are taken.
      ++arrivals_;
      auto it = std::find_if(suspects_.begin(), suspects_.end(),
                             [number](const Suspect& s) { return s.number == number; });
      if (it != suspects_.end()) suspects_.erase(it);
      if (ours(number)) {
        newest_arrival_sent_ms_ =
            std::max(newest_arrival_sent_ms_, entries_[number % kSlots].sent_ms);
      }
    } else {
      suspect(number);
    }
  }
  // A number left out is lost once later ones have arrived, in this report or a later one (the
  // last numbers of a report have none after them yet): a packet sent kReorderMs after it, or
  // kReorderPackets of them (a frame's packets leave together).
  for (auto it = suspects_.begin(); it != suspects_.end();) {
    const uint16_t number = it->number;
    if (!ours(number)) {
      it = suspects_.erase(it);
      continue;
    }
    Entry& entry = entries_[number % kSlots];
    if (newest_arrival_sent_ms_ < entry.sent_ms + kReorderMs &&
        arrivals_ - it->arrivals_before < kReorderPackets) {
      ++it;
      continue;
    }
    it = suspects_.erase(it);
    Entry& last_send = by_media_[entry.media_sequence_number % kSlots];
    // Only the packet's last send: a loss of an older one has been answered already.
    if (!last_send.used || last_send.transport_sequence_number != number) continue;
    entry.lost = last_send.lost = true;
    lost.push_back(entry.media_sequence_number);
  }
  return lost;
}

bool TransportSequenceMap::AwaitingFeedback(uint16_t media_sequence_number, int64_t now_ms) const {
  std::lock_guard<std::mutex> lock(lock_);
  if (!have_covered_ || now_ms - covered_ms_ > kFeedbackFreshMs) return false;
  const Entry& entry = by_media_[media_sequence_number % kSlots];
  if (!entry.used || entry.media_sequence_number != media_sequence_number ||
      now_ms - entry.sent_ms > kMaxAgeMs) {
    return false;
  }
  return !rtcp::IsNewerSequenceNumber(covered_end_, entry.transport_sequence_number);
}

}  // namespace mrtc_qos
