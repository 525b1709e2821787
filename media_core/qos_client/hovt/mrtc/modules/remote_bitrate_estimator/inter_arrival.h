// Groups packets by send time and yields, for each completed pair of groups, how far apart they
// were sent, how far apart they arrived and how their sizes differ: the input of the delay trend
// estimators. Send times are 32-bit timestamps in the caller's units (2^-26 s for the absolute
// send time, RTP ticks for the single-stream estimator).
//
// Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_INTER_ARRIVAL_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_INTER_ARRIVAL_H_

#include <cstddef>
#include <cstdint>

namespace mrtc_qos {

class InterArrival {
 public:
  // Packets sent within `timestamp_group_length_ticks` of a group's first packet join it;
  // `timestamp_to_ms_coeff` turns ticks into ms; `enable_burst_grouping` also joins packets that
  // arrive in a burst.
  InterArrival(uint32_t timestamp_group_length_ticks, double timestamp_to_ms_coeff,
               bool enable_burst_grouping);

  // True when this packet completed a group and the deltas between the last two complete groups
  // were written. False otherwise: the outputs are untouched, and a packet sent before the
  // current group, a clock-offset jump or a reordered group is not counted.
  bool ComputeDeltas(uint32_t timestamp, int64_t arrival_time_ms, int64_t system_time_ms,
                     size_t packet_size, uint32_t* timestamp_delta, int64_t* arrival_time_delta_ms,
                     int* packet_size_delta);

  static constexpr int kReorderedResetThreshold = 3;
  static constexpr int64_t kArrivalTimeOffsetThresholdMs = 3000;
  static constexpr int kBurstDeltaThresholdMs = 5;

 private:
  struct TimestampGroup {
    bool IsFirstPacket() const { return complete_time_ms == -1; }

    int64_t size = 0;
    uint32_t first_timestamp = 0;
    uint32_t timestamp = 0;
    int64_t complete_time_ms = -1;
    int64_t last_system_time_ms = 0;
  };

  bool PacketInOrder(uint32_t timestamp) const;
  bool NewTimestampGroup(int64_t arrival_time_ms, uint32_t timestamp) const;
  bool BelongsToBurst(int64_t arrival_time_ms, uint32_t timestamp) const;
  void Reset();

  const uint32_t timestamp_group_length_ticks_;
  TimestampGroup current_timestamp_group_;
  TimestampGroup prev_timestamp_group_;
  const double timestamp_to_ms_coeff_;
  const bool burst_grouping_;
  int num_consecutive_reordered_packets_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_INTER_ARRIVAL_H_
