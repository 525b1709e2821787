#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/packet_loss_stats.h"

#include <iterator>
#include <vector>

namespace mrtc_qos {
namespace {

constexpr size_t kBufferSize = 100;
constexpr uint16_t kWrapPruneLevel = 16384;

void CountRun(size_t length, int* single, int* events, int* packets) {
  if (length == 1) {
    ++*single;
  } else if (length > 1) {
    ++*events;
    *packets += static_cast<int>(length);
  }
}

}  // namespace

void PacketLossStats::AddLostPacket(uint16_t sequence_number) {
  std::lock_guard<std::mutex> lock(lock_);
  // A number that is newer than the current set's highest but numerically below it came after
  // the 16-bit wrap.
  const bool after_wrap = !buffer_.empty() && sequence_number < *buffer_.rbegin() &&
                          static_cast<uint16_t>(sequence_number - *buffer_.rbegin()) < 32768;
  if (after_wrap)
    wrapped_buffer_.insert(sequence_number);
  else
    buffer_.insert(sequence_number);
  if (buffer_.size() + wrapped_buffer_.size() > kBufferSize ||
      (!wrapped_buffer_.empty() && *wrapped_buffer_.rbegin() > kWrapPruneLevel))
    PruneLocked();
}

PacketLossStats::Counts PacketLossStats::CountBufferedLocked(bool keep_last,
                                                             uint16_t* last_run_start) const {
  // The numbers in sending order: the current set, then the ones past the wrap.
  std::vector<uint16_t> order(buffer_.begin(), buffer_.end());
  order.insert(order.end(), wrapped_buffer_.begin(), wrapped_buffer_.end());
  Counts counts;
  size_t run_start = 0;
  for (size_t i = 1; i <= order.size(); ++i) {
    const bool run_ends = i == order.size() || order[i] != static_cast<uint16_t>(order[i - 1] + 1);
    if (!run_ends) continue;
    if (keep_last && i == order.size()) {
      *last_run_start = order[run_start];
      break;
    }
    CountRun(i - run_start, &counts.single, &counts.multiple_events, &counts.multiple_packets);
    run_start = i;
  }
  return counts;
}

void PacketLossStats::PruneLocked() {
  uint16_t last_run_start = 0;
  // The last run stays buffered only while it is short: a long one (a burst of losses, or a
  // NACK that names a thousand numbers) would be kept and copied again at every number added,
  // so its run is counted as it stands and the buffers start empty.
  Counts done = CountBufferedLocked(true, &last_run_start);
  const bool in_current = buffer_.count(last_run_start) != 0;
  const size_t last_run_length =
      in_current ? static_cast<size_t>(std::distance(buffer_.find(last_run_start), buffer_.end())) +
                       wrapped_buffer_.size()
                 : static_cast<size_t>(
                       std::distance(wrapped_buffer_.find(last_run_start), wrapped_buffer_.end()));
  if (last_run_length > kBufferSize / 2) {
    done = CountBufferedLocked(false, nullptr);
    historic_.single += done.single;
    historic_.multiple_events += done.multiple_events;
    historic_.multiple_packets += done.multiple_packets;
    buffer_.clear();
    wrapped_buffer_.clear();
    return;
  }
  historic_.single += done.single;
  historic_.multiple_events += done.multiple_events;
  historic_.multiple_packets += done.multiple_packets;
  // Only the last run stays; when it lies past the wrap, the wrap set becomes the current one.
  std::set<uint16_t> kept;
  bool in_run = false;
  for (uint16_t seq : buffer_) {
    if (seq == last_run_start) in_run = true;
    if (in_run) kept.insert(seq);
  }
  std::set<uint16_t> kept_wrapped;
  for (uint16_t seq : wrapped_buffer_) {
    if (seq == last_run_start) in_run = true;
    if (in_run) kept_wrapped.insert(seq);
  }
  if (kept.empty()) {
    buffer_ = std::move(kept_wrapped);
    wrapped_buffer_.clear();
  } else {
    buffer_ = std::move(kept);
    wrapped_buffer_ = std::move(kept_wrapped);
  }
}

int PacketLossStats::GetSingleLossCount() const {
  std::lock_guard<std::mutex> lock(lock_);
  return historic_.single + CountBufferedLocked(false, nullptr).single;
}

int PacketLossStats::GetMultipleLossEventCount() const {
  std::lock_guard<std::mutex> lock(lock_);
  return historic_.multiple_events + CountBufferedLocked(false, nullptr).multiple_events;
}

int PacketLossStats::GetMultipleLossPacketCount() const {
  std::lock_guard<std::mutex> lock(lock_);
  return historic_.multiple_packets + CountBufferedLocked(false, nullptr).multiple_packets;
}

}  // namespace mrtc_qos
