// The BBR model of the publishing connection: from sent packets and transport-wide feedback it
// estimates the bottleneck bandwidth and the minimum RTT and derives the target rate, the pacing
// and padding rates and the congestion window. It never enters PROBE_RTT: the minimum RTT comes
// from windowed minima over 10 s (or 20 s around feedback gaps). Congestion events (window
// below the data in flight with a grown RTT, or feedback starving) feed a second bandwidth
// maximum that caps the first, so a falling link is followed within a few feedbacks. Profile
// changes (audio to video, larger video) reset the bandwidth model to the profile rate.
//
// Times are microseconds (ms where named), rates bits per second, sizes bytes.
// Not thread-safe: the shell serialises every call under its lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_BBR_NETWORK_CONTROLLER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_BBR_NETWORK_CONTROLLER_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/bandwidth_sampler.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/bbr_controller_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/continual_loss.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/loss_rate_filter.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/network_controller.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/percentile_filter.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/rtt_stats.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/windowed_filter.h"

namespace mrtc_qos {
namespace bbr {

// New rates and windows reach the caller through the NetworkControlUpdate that each handler
// returns. Its fields are optional: empty feedback yields neither a target rate nor a window, and
// the caller's current values then stay in force.
class BbrNetworkController : public NetworkControllerInterface {
 public:
  enum Mode : int32_t { STARTUP = 0, DRAIN = 1, PROBE_BW = 2, PROBE_RTT = 3 };

  // Close to 2/ln 2, the BBR startup gain that lets the delivery rate double every round trip. A
  // new controller starts with it.
  static constexpr double kHighGain = 2.884999990463257;
  // The reciprocal of kHighGain (1 / 2.885 = 0.3466), so that draining undoes the queue that
  // STARTUP builds.
  static constexpr double kDrainGain = 0.3466204517523848;
  static constexpr int64_t kDefaultStartRate = 800000;
  static constexpr int64_t kProfileFloorBps = 165400;
  static constexpr int64_t kMinPacingRate = 50000;
  // Applied after the gains: an estimate of 3 Mbit/s at gain 4 would pace at 12 Mbit/s and is cut
  // to this.
  static constexpr int64_t kMaxPacingRate = 6000000;
  // One phase at 1.25, one at 0.75 and six at 1.0 average to exactly 1.0, so with phases of equal
  // length probing does not raise the mean rate.
  static constexpr int kGainCycleLength = 8;

  explicit BbrNetworkController(NetworkControllerConfig config);
  ~BbrNetworkController() override;

  NetworkControlUpdate OnNetworkAvailability(NetworkAvailability msg) override;
  NetworkControlUpdate OnNetworkRouteChange(NetworkRouteChange msg) override;
  NetworkControlUpdate OnProcessInterval(ProcessInterval msg) override;
  NetworkControlUpdate OnRoundTripTimeUpdate(int64_t receive_time, int64_t round_trip_time,
                                             bool smoothed) override;
  NetworkControlUpdate OnSentPacket(SentPacket msg) override;
  NetworkControlUpdate OnStreamsConfig(int64_t at_time) override;
  // A maximum rate of a few bits per second serves as a marker for audio: 1 switches
  // is_audio_mode_ on, 21 switches it off again.
  NetworkControlUpdate OnTargetRateConstraints(TargetRateConstraints msg) override;
  NetworkControlUpdate OnTransportLossReport(int64_t receive_time, int64_t start_time,
                                             int64_t end_time, int64_t packets_lost,
                                             int64_t packets_received) override;
  // In the message, prior_in_flight still counts the reported packets and data_in_flight no longer
  // does. The first report gives no delivery rate, because that needs the span from an earlier
  // report, so the start rate stands until the next one.
  NetworkControlUpdate OnTransportPacketsFeedback(const TransportPacketsFeedback& msg) override;

  int64_t GetMinRtt() const override;
  int64_t GetFeedbackPacketRtt() const override { return feedback_packet_rtt_; }
  int GetLossRatePercent() const override;
  // Truncates, so 39.9 reads as 39. The context gets the same loss as a fraction: 4 lost of 10 is
  // 40 here and 0.4 there.
  int GetFeedbackLossPercent() const override { return static_cast<int>(feedback_loss_percent_); }
  int64_t GetLastLostPackets() const override { return loss_rate_.last_lost_packets(); }
  int64_t GetLastExpectedPackets() const override { return loss_rate_.last_expected_packets(); }
  // The pacer lets out the data in flight at this rate. A report that measures no delivery rate
  // must leave it unchanged, because a fall to the 50 kbit/s floor would hold the media back until
  // the next report.
  int64_t GetPredictedFeedbackBandwidth() const override;
  void SetStartBitrate(int start_bitrate_bps) override;

  // For tests and logs.
  Mode mode() const { return mode_; }
  bool is_at_full_bandwidth() const { return is_at_full_bandwidth_; }
  double pacing_gain() const { return pacing_gain_; }
  int cycle_current_offset() const { return cycle_current_offset_; }
  BbrRecoveryState recovery_state() const { return recovery_state_; }
  bool is_audio_mode() const { return is_audio_mode_; }
  int64_t congestion_window() const { return congestion_window_; }
  int64_t round_trip_count() const { return round_trip_count_; }
  int64_t bw_max_origin() const { return bw_max_origin_.GetBest(); }
  int64_t bw_max_congest() const { return bw_max_congest_.GetBest(); }
  int64_t instant_rtt() const { return instant_rtt_; }
  // The gain of one phase of the PROBE_BW cycle.
  double CycleGain(int offset) const;
  // One pacing-rate computation for a loss-rate window value in percent (the edge tables).
  int64_t PacingRateForTest(int64_t estimate, int32_t loss_percent_1s, int64_t in_flight);

 private:
  using MaxFilter = WindowedFilter<int64_t, std::greater_equal<int64_t>, int64_t, int64_t>;
  using MinFilter = WindowedFilter<int64_t, std::less_equal<int64_t>, int64_t, int64_t>;
  using MaxFilter32 = WindowedFilter<int32_t, std::greater_equal<int32_t>, int64_t, int64_t>;

  void EnterStartupMode();
  void EnterProbeBandwidthMode(int64_t now);
  bool UpdateRoundTripCounter(int64_t last_acked_packet, int64_t now);
  void UpdateRecoveryState(int64_t last_acked_packet, bool has_losses, bool is_round_start);
  void UpdateGainCyclePhase(int64_t now, int64_t prior_in_flight, int64_t data_in_flight,
                            bool has_losses, bool is_round_start);
  void CheckIfFullBandwidthReached();
  void MaybeExitStartupOrDrain(int64_t now, int64_t data_in_flight);
  void UpdateBandwidthAndMinRtt(int64_t now, const std::vector<PacketResult>& acked_packets,
                                int64_t prior_in_flight);
  void UpdateDownstreamRtt(int64_t feedback_time, int64_t arrival_time);
  void UpdateAckAggregationBytes(int64_t now, int64_t newly_acked_bytes);
  void ClampFastRtt();
  void StartDrainCounting();
  void OpenCongestionEvent(int64_t now_ms);
  void FeedbackStarvationStep(int64_t now, int64_t predicted_in_flight);
  void AddDrainRttSample(int64_t rtt_ms, int64_t now_ms);

  int64_t BandwidthEstimate();
  int64_t BandwidthEstimateUnlimited();
  int64_t GetProfileDataRate();
  int64_t GetTargetCongestionWindow(double gain);
  int64_t GetCongestionWindow() const;
  int64_t GetProbeRttCongestionWindow();
  void CalculateCongestionWindow_new();
  void CalculateRecoveryWindow(int64_t bytes_acked, int64_t bytes_lost, int64_t in_flight);
  void CalculatePacingRate(int64_t in_flight);
  // In the 1.25 phase with 50 % loss the gain is 1.25 × 1.96 = 2.45, so 1 Mbit/s is paced at about
  // 2.45 Mbit/s. At 90 % loss 1.25 × 9.09 is clamped to 4. A second cap, twice the loss
  // coefficient, bites in neither case.
  int64_t ComputePacingRate(int64_t estimate, int64_t in_flight);
  // Turns loss into a factor that makes up for it: 50 % gives 1 / 0.51 = 1.96 and 90 % gives 1 /
  // 0.11 = 9.09. It returns nothing, so it has to run before the pacing rate is computed from the
  // stored coefficients.
  void UpdateLossCoefficients(int32_t loss_percent_1s);
  int64_t GetPacingRate() const;
  int64_t GetDrainJitter() const;
  // Before the first RTT sample this is 100 ms, which makes the first pacing rate 4300 bytes × 8 /
  // 0.1 s × 2.885 = 992440 bit/s.
  int64_t MinRttOrInitial() const;
  int64_t FastRtt() const;
  // The reported estimation period spans one gain cycle: 8 phases of one 100 ms RTT give 800 ms in
  // the first update.
  NetworkControlUpdate CreateRateUpdate(int64_t at_time);

  BbrControllerConfig config_;
  // Borrowed from the config and not owned, so it must outlive the controller.
  ServerNotifyContext* const context_;
  RttStats rtt_stats_;
  LossRateFilter loss_rate_;
  // Tracks a limited number of packets. When more than 2000 go out between reports the oldest are
  // forgotten, and a report covering only those measures nothing.
  std::unique_ptr<BandwidthSampler> sampler_;

  std::optional<TargetRateConstraints> constraints_;
  int64_t start_rate_ = kDefaultStartRate;

  Mode mode_ = STARTUP;
  bool is_at_full_bandwidth_ = false;
  int64_t round_trip_count_ = 0;
  int64_t last_round_start_time_ = kPlusInfinity;
  int64_t last_sent_packet_ = 0;
  int64_t last_acked_packet_ = 0;
  // BBR ends a round when a packet sent after this mark is acknowledged, then moves the mark to
  // the last packet sent. The -1 lies below any real packet number.
  int64_t current_round_trip_end_ = -1;
  int64_t rounds_without_bandwidth_gain_ = 0;
  int64_t bandwidth_at_last_round_ = 0;
  int cycle_current_offset_ = 0;
  int64_t last_cycle_start_ = 0;
  // Only a placeholder: once construction is done the gain is kHighGain.
  double pacing_gain_ = 1.0;
  double congestion_window_gain_ = 1.0;
  double congestion_window_gain_constant_ = 2.0;
  int64_t pacing_rate_ = 0;
  // Has no default, so the constructor must set this and recovery_window_ before anything reads
  // them. The first window handed out is 4300 bytes.
  int64_t congestion_window_;
  int64_t recovery_window_;
  BbrRecoveryState recovery_state_ = NOT_IN_RECOVERY;
  std::optional<int64_t> end_recovery_at_;
  int64_t min_rtt_ = 0;
  int64_t min_rtt_timestamp_ = 0;
  bool exiting_quiescence_ = false;
  bool last_sample_is_app_limited_ = false;
  // In BBR an epoch lasts while acknowledgements arrive faster than the estimated bandwidth
  // explains. The surplus bytes feed a maximum that leaves room in the window for such bursts.
  std::optional<int64_t> aggregation_epoch_start_time_;
  int64_t aggregation_epoch_bytes_ = 0;
  bool high_gain_pending_ = false;
  // The estimate when the current (or last) probing phase began.
  int64_t probe_start_estimate_ = 0;
  bool first_recovery_seen_ = false;

  // Bandwidth model.
  MaxFilter bw_max_origin_;
  // Filter times are plain int64_t, so the compiler does not notice microseconds, milliseconds and
  // counts being mixed. Keep each filter to one unit.
  MaxFilter bw_max_congest_;
  int64_t fb_cnt_ = 0;
  MaxFilter estimate_max_;
  MinFilter estimate_min_;
  int64_t estimate_sample_count_ = 0;
  int64_t last_estimate_sample_time_ = kMinusInfinity;
  int64_t last_estimate_sample_ = -1;
  int64_t last_bandwidth_estimate_ = 0;
  MaxFilter ack_height_;
  int64_t bw_avg_ = -1;
  int64_t cf_avg_ = -1;
  int64_t instant_bw_ = 0;
  int64_t send_rate_ = 0;
  int64_t predict_feedback_bw_ = 0;
  int64_t bw_avg_low_time_ms_ = -1;

  // Delay model.
  int64_t instant_rtt_ = 0;
  int64_t feedback_packet_rtt_ = 0;
  MinFilter min_rtt_10s_;
  MinFilter min_rtt_20s_;
  bool mrtt_20s_f_ = false;
  int64_t last_feedback_gap_ms_ = -1;
  int64_t min_rtt_fast_ = kPlusInfinity;
  int64_t rtt_fast_ext_ = 0;
  int64_t rtt_dev_avg_ = -1;
  int64_t min_arrival_delay_ = kPlusInfinity;
  int64_t downstream_relative_delay_ = 0;
  int64_t downstream_congestion_delay_ = 0;
  MinFilter relative_delay_min_;
  std::optional<int64_t> last_relative_delay_min_;
  std::optional<int64_t> prev_feedback_time_;
  std::optional<int64_t> prev_arrival_time_;

  // Loss and jitter.
  double feedback_loss_percent_ = 0.0;
  double smoothed_feedback_loss_ = -1.0;
  // The comparison is greater-or-equal, so a newer sample of the same loss replaces the older one
  // and keeps the maximum from expiring.
  MaxFilter32 loss_rate_1s_;
  MaxFilter32 loss_rate_drain_;
  int64_t drain_cycle_count_ = 0;
  bool drain_loss_counting_ = false;
  int64_t drain_start_packet_ = 0;
  int64_t drain_prev_acked_ = 0;
  int64_t loss_pkt_in_drain_cyc_ = 0;
  int32_t drain_sucess_loss_rate_ = 0;
  bool drain_jitter_sampling_ = false;
  bool drain_jitter_taken_ = false;
  std::deque<std::pair<int64_t, int64_t>> drain_rtts_;  // (rtt ms, time ms)
  PercentileFilter drain_rtt_max_;
  PercentileFilter drain_rtt_min_;
  int64_t jitter_avg_ = 0;
  int64_t drain_jitter_ = 0;
  double loss_coefficient_ = 1.0;
  double bw_compensate_coeff_ = 1.0;

  // Profile and feedback bookkeeping.
  bool is_audio_mode_ = false;
  int64_t rf_count_ = 0;
  uint8_t fb_seq_ = 0;
  // Slots not yet filled read 0 and would pull an average down. The index must stay within 0 to
  // 15.
  int64_t fb_intervals_ms_[16] = {};
  int fb_interval_index_ = 0;
  std::optional<int64_t> last_feedback_time_;
  std::optional<int64_t> last_pkt_send_time_;
  bool congestion_event_open_ = false;
  int64_t congestion_event_time_ms_ = -1;
  int64_t congestion_event_rf_count_ = -1;
  int starvation_steps_ = 0;
  int64_t last_state_log_ms_ = -1;
  int64_t window_full_time_ms_ = -1;
  int64_t last_prior_in_flight_ = 0;
  // Takes milliseconds, while feedback times come in microseconds. With packets 4 to 7 of 10 lost,
  // the burst passed to the context is 4.
  ContinualLossTracker continual_loss_;
};

}  // namespace bbr
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_BBR_NETWORK_CONTROLLER_H_
