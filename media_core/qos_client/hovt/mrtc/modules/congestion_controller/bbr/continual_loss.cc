/*
 * Finds runs of lost packets by sorting each feedback's lost sequence numbers and walking them
 * once. Runs that touch an edge of a feedback are kept under its 8-bit number and added to those
 * of its neighbours. Single and joined runs go through the same publishing step, which raises the
 * value or lets it decay.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/continual_loss.h"

#include <algorithm>
#include <vector>

namespace mrtc_qos {
namespace bbr {

void ContinualLossTracker::Publish(int64_t run, int64_t now_ms) {
  const double candidate = static_cast<double>(run) * 100.0;
  if (candidate > value_x100_) {
    value_x100_ = candidate;
    value_time_ms_ = now_ms;
  } else if (now_ms - value_time_ms_ > kDecayAfterMs) {
    // With 4 published, a run of 0 gives 0.995 × 400 = 398, which value() truncates to 3.
    value_x100_ = 0.995 * value_x100_ + 0.005 * candidate;
  }
}

void ContinualLossTracker::OnFeedback(const TransportPacketsFeedback& msg, int64_t now_ms) {
  const uint8_t seq = msg.feedback_sequence;
  // Numbers repeat after 256 feedbacks, so old entries must expire, or a new feedback would be
  // dropped here as a duplicate.
  if (entries_.count(seq) != 0) return;

  if (last_cleanup_ms_ < 0 || now_ms - last_cleanup_ms_ >= kEntryLifetimeMs) {
    last_cleanup_ms_ = now_ms;
    for (auto it = entries_.begin(); it != entries_.end();) {
      it = now_ms - it->second.time_ms > kEntryLifetimeMs ? entries_.erase(it) : std::next(it);
    }
    if (entries_.size() > kMaxEntries) entries_.clear();
  }

  std::vector<int64_t> all;
  std::vector<int64_t> lost;
  for (const PacketResult& p : msg.packet_feedbacks) {
    all.push_back(p.sent_packet.sequence_number);
    if (!p.IsReceived()) lost.push_back(p.sent_packet.sequence_number);
  }
  std::sort(all.begin(), all.end());
  std::sort(lost.begin(), lost.end());

  Entry entry;
  entry.time_ms = now_ms;
  if (!lost.empty()) {
    int64_t run = 1;
    int64_t first_run = 0;
    // Goes one index past the end so that the last run is closed too: lost 1, 2, 5 gives runs of 2
    // and 1.
    for (size_t i = 1; i <= lost.size(); ++i) {
      if (i < lost.size() && lost[i] == lost[i - 1] + 1) {
        ++run;
        continue;
      }
      if (first_run == 0) first_run = run;
      entry.longest = std::max(entry.longest, run);
      if (i == lost.size()) entry.tail = lost.back() == all.back() ? run : 0;
      run = 1;
    }
    entry.head = lost.front() == all.front() ? first_run : 0;
  }
  // Called even for a run of 0, because the decay happens only inside Publish.
  Publish(entry.longest, now_ms);

  // The cast wraps, so feedback 0 looks up 255. A tail of 2 there and a head of 3 here join to 5.
  auto previous = entries_.find(static_cast<uint8_t>(seq - 1));
  if (previous != entries_.end()) {
    const int64_t joined = previous->second.tail + entry.head;
    previous->second.tail = joined;
    entry.head = joined;
    previous->second.joined_next = true;
    entry.joined_previous = true;
    Publish(joined, now_ms);
    if (previous->second.joined_previous && previous->second.joined_next) {
      entries_.erase(previous);
    }
  }
  auto next = entries_.find(static_cast<uint8_t>(seq + 1));
  if (next != entries_.end()) {
    const int64_t joined = next->second.head + entry.tail;
    next->second.head = joined;
    entry.tail = joined;
    next->second.joined_previous = true;
    entry.joined_next = true;
    Publish(joined, now_ms);
    if (next->second.joined_previous && next->second.joined_next) entries_.erase(next);
  }
  // An entry joined on both sides has no neighbour left to wait for, so it is not stored.
  if (!(entry.joined_previous && entry.joined_next)) entries_[seq] = entry;
}

}  // namespace bbr
}  // namespace mrtc_qos
