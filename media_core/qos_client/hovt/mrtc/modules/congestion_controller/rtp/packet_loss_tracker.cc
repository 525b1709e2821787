/*
 * Keeps sent packets in a map by unwrapped sequence number and counts how many are reported
 * received or lost. OnPacketAdded sets newest_, the reference by which the 16-bit numbers in later
 * feedback are unwrapped, so feedback before any packet is ignored. received_ and lost_ follow the
 * entries' states, and the loss rate comes from these two alone.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/packet_loss_tracker.h"

namespace mrtc_qos {
namespace {

// The unwrapped number of `seq` nearest `reference`.
int64_t Near(int64_t reference, uint16_t seq) {
  // Reference 65535 with seq 2 gives delta 3 and so 65538; a delta of 0x8000 or more means an
  // older number.
  int64_t delta = static_cast<uint16_t>(seq - static_cast<uint16_t>(reference & 0xFFFF));
  if (delta >= 0x8000) delta -= 0x10000;
  return reference + delta;
}

}  // namespace

PacketLossTracker::PacketLossTracker(int64_t window_ms, int64_t min_packets)
    : window_ms_(window_ms), min_packets_(min_packets) {}

void PacketLossTracker::Reset() {
  packets_.clear();
  newest_.reset();
  received_ = 0;
  lost_ = 0;
}

void PacketLossTracker::Forget(std::map<int64_t, Entry>::iterator it) {
  if (it->second.state == State::kReceived) --received_;
  if (it->second.state == State::kLost) --lost_;
  packets_.erase(it);
}

void PacketLossTracker::OnPacketAdded(uint16_t sequence_number, int64_t creation_time_ms) {
  if (newest_) {
    const int64_t unwrapped = Near(*newest_, sequence_number);
    // A repeated or older number means the stream restarted.
    if (packets_.count(unwrapped) != 0 || unwrapped <= *newest_) Reset();
  }
  const int64_t unwrapped = newest_ ? Near(*newest_, sequence_number) : sequence_number;
  // Entries further back could no longer be found, as Near reaches at most 0x8000 behind newest_.
  while (!packets_.empty() && unwrapped - packets_.begin()->first > 0x8000) {
    Forget(packets_.begin());
  }
  packets_[unwrapped] = {creation_time_ms, State::kUnacked};
  newest_ = unwrapped;
}

void PacketLossTracker::Mark(uint16_t sequence_number, bool received) {
  if (!newest_) return;
  auto it = packets_.find(Near(*newest_, sequence_number));
  if (it == packets_.end()) return;
  Entry& entry = it->second;
  if (entry.state == State::kUnacked) {
    entry.state = received ? State::kReceived : State::kLost;
    ++(received ? received_ : lost_);
  } else if (entry.state == State::kLost && received) {
    // A late arrival undoes a loss, but a received packet never turns lost.
    entry.state = State::kReceived;
    --lost_;
    ++received_;
  }
}

void PacketLossTracker::RemoveOld() {
  if (packets_.empty()) return;
  // Age is measured from the newest packet's creation time, not from a clock, so a pause in
  // sending expires nothing.
  const int64_t newest_time = packets_.rbegin()->second.time_ms;
  while (!packets_.empty() && newest_time - packets_.begin()->second.time_ms > window_ms_) {
    Forget(packets_.begin());
  }
}

void PacketLossTracker::OnPacketFeedbackVector(const std::vector<PacketFeedback>& vector) {
  for (const PacketFeedback& packet : vector) {
    Mark(packet.sequence_number, packet.arrival_time_ms != PacketFeedback::kNotReceived);
    RemoveOld();
  }
}

std::optional<float> PacketLossTracker::GetPacketLossRate() const {
  const int64_t reported = received_ + lost_;
  // The zero test guards the division when min_packets_ is 0. Packets not yet reported on count on
  // neither side.
  if (reported < min_packets_ || reported == 0) return std::nullopt;
  return static_cast<float>(lost_) / static_cast<float>(reported);
}

}  // namespace mrtc_qos
