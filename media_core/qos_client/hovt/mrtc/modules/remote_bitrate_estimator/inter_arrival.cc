/*
 * Folds packets, fed one at a time, into groups by send timestamp and, when a packet opens a new
 * group, reports how the group it closes differs from the one before. ComputeDeltas checks a
 * packet's order first and the group boundary second, both against the current group alone. Two
 * groups must have closed before deltas appear, at the start and again after a reset.
 */
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/inter_arrival.h"

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {

namespace {

// Wrap-aware: `a` is newer than `b`; exactly half the range apart, the larger value is newer.
bool IsNewerTimestamp(uint32_t a, uint32_t b) {
  // Exactly half the range apart, a - b equals b - a, so the test below would call neither value
  // newer.
  if (a - b == 0x80000000u) return a > b;
  return a != b && static_cast<uint32_t>(a - b) < 0x80000000u;
}

}  // namespace

InterArrival::InterArrival(uint32_t timestamp_group_length_ticks, double timestamp_to_ms_coeff,
                           bool enable_burst_grouping)
    : timestamp_group_length_ticks_(timestamp_group_length_ticks),
      timestamp_to_ms_coeff_(timestamp_to_ms_coeff),
      burst_grouping_(enable_burst_grouping),
      num_consecutive_reordered_packets_(0) {}

bool InterArrival::ComputeDeltas(uint32_t timestamp, int64_t arrival_time_ms,
                                 int64_t system_time_ms, size_t packet_size,
                                 uint32_t* timestamp_delta, int64_t* arrival_time_delta_ms,
                                 int* packet_size_delta) {
  bool calculated_deltas = false;
  if (current_timestamp_group_.IsFirstPacket()) {
    current_timestamp_group_.timestamp = timestamp;
    current_timestamp_group_.first_timestamp = timestamp;
  } else if (!PacketInOrder(timestamp)) {
    return false;
  } else if (NewTimestampGroup(arrival_time_ms, timestamp)) {
    if (prev_timestamp_group_.complete_time_ms >= 0) {
      const uint32_t ts_delta =
          current_timestamp_group_.timestamp - prev_timestamp_group_.timestamp;
      const int64_t arrival_delta =
          current_timestamp_group_.complete_time_ms - prev_timestamp_group_.complete_time_ms;
      const int64_t system_delta =
          current_timestamp_group_.last_system_time_ms - prev_timestamp_group_.last_system_time_ms;
      // Groups arriving at 120 and 3121 with system times 120 and 121 give 3001 - 1 = 3000, which
      // resets. A backward jump is left to the negative-delta check below.
      if (arrival_delta - system_delta >= kArrivalTimeOffsetThresholdMs) {
        HOVT_LOG(LS_WARNING) << "The arrival time clock offset has changed (diff = "
                             << arrival_delta - system_delta << " ms), resetting.";
        Reset();
        return false;
      }
      if (arrival_delta < 0) {
        // The grouping only moves forward in send time, so a group that arrived before its
        // predecessor was reordered after it left the socket; its delta would be meaningless.
        ++num_consecutive_reordered_packets_;
        // Below the limit both groups stay as they were, so the next packet that would open a
        // group retries the same pair. The packet at hand is counted in neither.
        if (num_consecutive_reordered_packets_ >= kReorderedResetThreshold) {
          HOVT_LOG(LS_WARNING)
              << "Packets are being reordered on the path from the socket to the bandwidth "
                 "estimator. Ignoring this packet for bandwidth estimation, resetting.";
          Reset();
        }
        return false;
      }
      num_consecutive_reordered_packets_ = 0;
      *timestamp_delta = ts_delta;
      *arrival_time_delta_ms = arrival_delta;
      *packet_size_delta =
          static_cast<int>(current_timestamp_group_.size - prev_timestamp_group_.size);
      calculated_deltas = true;
    }
    // Also runs for the first closed group, which has no pair to report. It must follow the delta
    // calculation because it overwrites the reference group.
    prev_timestamp_group_ = current_timestamp_group_;
    current_timestamp_group_.first_timestamp = timestamp;
    current_timestamp_group_.timestamp = timestamp;
    current_timestamp_group_.size = 0;
  } else if (IsNewerTimestamp(timestamp, current_timestamp_group_.timestamp)) {
    current_timestamp_group_.timestamp = timestamp;
  }
  // A packet sent earlier than the group's newest one still adds its size and sets the completion
  // time.
  current_timestamp_group_.size += static_cast<int64_t>(packet_size);
  current_timestamp_group_.complete_time_ms = arrival_time_ms;
  current_timestamp_group_.last_system_time_ms = system_time_ms;
  return calculated_deltas;
}

bool InterArrival::PacketInOrder(uint32_t timestamp) const {
  // Unsigned subtraction survives the wrap: from 0xFFFFFFF0 to 0x10 the difference is 0x20, in
  // order.
  const uint32_t diff = timestamp - current_timestamp_group_.first_timestamp;
  return diff < 0x80000000u;
}

bool InterArrival::NewTimestampGroup(int64_t arrival_time_ms, uint32_t timestamp) const {
  if (current_timestamp_group_.IsFirstPacket()) return false;
  // Tested before the length, so a burst can stretch a group past timestamp_group_length_ticks_.
  if (BelongsToBurst(arrival_time_ms, timestamp)) return false;
  const uint32_t diff = timestamp - current_timestamp_group_.first_timestamp;
  return diff > timestamp_group_length_ticks_;
}

bool InterArrival::BelongsToBurst(int64_t arrival_time_ms, uint32_t timestamp) const {
  if (!burst_grouping_) return false;
  const int64_t arrival_time_delta_ms = arrival_time_ms - current_timestamp_group_.complete_time_ms;
  const uint32_t timestamp_diff = timestamp - current_timestamp_group_.timestamp;
  const int64_t ts_delta_ms = static_cast<int64_t>(timestamp_to_ms_coeff_ * timestamp_diff + 0.5);
  // Send times that round to 0 ms apart join whatever their arrival gap.
  if (ts_delta_ms == 0) return true;
  const int64_t propagation_delta_ms = arrival_time_delta_ms - ts_delta_ms;
  // Sent 20 ms but arriving 3 ms after the group's last packet gives 3 - 20 = -17, a burst.
  return propagation_delta_ms < 0 && arrival_time_delta_ms <= kBurstDeltaThresholdMs;
}

void InterArrival::Reset() {
  num_consecutive_reordered_packets_ = 0;
  current_timestamp_group_ = TimestampGroup();
  prev_timestamp_group_ = TimestampGroup();
}

}  // namespace mrtc_qos
