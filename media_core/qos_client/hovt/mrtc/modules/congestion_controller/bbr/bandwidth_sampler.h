// Turns the BBR controller's sent packets and per-packet feedback into bandwidth and RTT
// samples. One state record per sent packet remembers the send and acknowledgement totals at
// send time; an acknowledgement then yields a send rate, an acknowledgement rate from the
// receiver's arrival times, an RTT net of the downstream congestion delay, the per-feedback data
// rate, and the group rates of pacing-gain phases. It also measures the fast-RTT extension: the
// RTT growth that delay jumps inside one feedback show. Sizes in bytes, times in microseconds,
// rates in bits per second. Single-threaded.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_BANDWIDTH_SAMPLER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_BANDWIDTH_SAMPLER_H_

#include <cstdint>
#include <optional>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/packet_number_indexed_queue.h"

namespace mrtc_qos {
namespace bbr {

struct BandwidthSample {
  int64_t bandwidth = 0;
  // min(send rate, ack rate) before the floor.
  int64_t send_ack_min_rate = 0;
  int64_t rtt = 0;
  // Acknowledgement time minus send time.
  int64_t raw_rtt = 0;
  bool is_app_limited = false;
  // A new pacing-gain group began with this packet.
  bool new_group = false;
  int64_t rtt_again = 0;
  int64_t current_packet_rtt = 0;
  // The acknowledgement rate before the floor.
  int64_t ack_rate = -1;
  int64_t prev_group_datarate = -1;
  int64_t last_group_datarate = 0;
};

class BandwidthSampler {
 public:
  static constexpr int64_t kMaxTrackedPacketsAhead = 9999;
  static constexpr size_t kMaxPresentEntries = 2000;
  static constexpr int64_t kMinRateBps = 50000;

  BandwidthSampler() = default;

  void SetStartBitrate(int bps);
  void OnPacketSent(int64_t sent_time, int64_t packet_number, int64_t bytes,
                    int64_t bytes_in_flight);
  // ack_time is local, arrival_time and last_arrival_time (the feedback's last arrival) remote.
  BandwidthSample OnPacketAcknowledged(int64_t ack_time, int64_t packet_number,
                                       int64_t arrival_time, int64_t last_arrival_time,
                                       bool is_last_packet);
  void OnPacketLost(int64_t packet_number);
  void OnAppLimited();
  void RemoveObsoletePackets(int64_t least_unacked);
  void OnFeedbackDone();
  void ResetFastRttExt();

  void SetLossRate(float fraction) { current_feedback_pkt_lossrate_ = fraction; }
  void SetDownstreamCongestionDelay(int64_t delay) { downstream_congestion_delay_ = delay; }
  void SetProfileDataRate(int64_t rate);
  void SetNeedFrozenBwe(bool frozen);

  int64_t total_data_acked() const { return total_data_acked_; }
  int64_t total_data_sent() const { return total_data_sent_; }
  int64_t total_data_untracked() const { return total_data_untracked_; }
  int64_t fast_rtt_ext() const { return fast_rtt_ext_; }
  int64_t fast_rtt_ext_base() const { return fast_rtt_ext_base_; }
  int64_t feedback_datarate() const { return feedback_datarate_; }
  bool is_app_limited() const { return is_app_limited_; }
  bool is_need_frozen_bwe() const { return is_need_frozen_bwe_; }
  size_t tracked_packets() const { return connection_state_map_.number_of_present_entries(); }

 private:
  struct ConnectionStateOnSentPacket {
    int64_t sent_time = 0;
    int64_t size = 0;
    int64_t total_data_sent = 0;
    int64_t total_data_sent_at_last_acked_packet = 0;
    std::optional<int64_t> last_acked_packet_sent_time;
    std::optional<int64_t> last_acked_packet_ack_time;
    int64_t total_data_acked_at_the_last_acked_packet = 0;
    int64_t total_data_untracked = 0;
    bool is_app_limited = false;
    bool passed = false;
    bool counted = false;
  };

  BandwidthSample OnPacketAcknowledgedInner(int64_t ack_time, int64_t packet_number,
                                            int64_t arrival_time, int64_t last_arrival_time,
                                            bool is_last_packet,
                                            const ConnectionStateOnSentPacket& state);
  void TrackDelayChange(int64_t arrival_time, int64_t sent_time, int64_t packet_number);
  void UpdateFastRttExt();
  void UpdateFeedbackDatarate(int64_t arrival_time, int64_t last_arrival_time, int64_t size,
                              bool is_last_packet, int64_t packet_number);
  bool UpdateGroupRates(const ConnectionStateOnSentPacket& state, int64_t arrival_time,
                        int64_t floored_min, int64_t send_rate, bool is_last_packet);

  int64_t total_data_sent_ = 0;
  int64_t total_data_acked_ = 0;
  int64_t total_data_untracked_ = 0;
  int64_t total_data_sent_at_last_acked_packet_ = 0;
  std::optional<int64_t> last_acked_packet_ack_time_;
  std::optional<int64_t> last_acked_packet_sent_time_;
  int64_t last_sent_packet_ = 0;
  int64_t last_sent_time_ = 0;
  bool is_app_limited_ = false;
  int64_t end_of_app_limited_phase_ = 0;
  PacketNumberIndexedQueue<ConnectionStateOnSentPacket> connection_state_map_;

  int64_t feedback_start_arrival_ = 0;
  int64_t feedback_bytes_since_start_ = 0;
  // total_data_untracked_ when the feedback rate's span began.
  int64_t feedback_untracked_at_start_ = 0;
  int64_t feedback_datarate_ = 0;
  bool feedback_first_packet_ = true;

  int64_t pacing_gain_last_pkt_datarate_ = 0;  // the current group's rate
  int64_t last_group_datarate_ = 0;
  int64_t prev_group_datarate_ = -1;
  int64_t prev_send_rate_ = 0;
  std::optional<int64_t> group_marker_;

  std::optional<int64_t> profile_datarate_;
  bool is_need_frozen_bwe_ = false;

  std::optional<int64_t> last_arrival_time_;
  std::optional<int64_t> last_send_time_;
  int64_t fast_rtt_ext_ = 0;
  int64_t fast_rtt_ext_base_ = 0;
  int64_t fast_rtt_ext_take_off_ = 0;
  bool first_jitter_ = true;

  float current_feedback_pkt_lossrate_ = 0.0f;
  int64_t downstream_congestion_delay_ = 0;
};

}  // namespace bbr
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_BANDWIDTH_SAMPLER_H_
