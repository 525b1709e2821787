// The loss-based send-side estimate: it ramps up from the minimum of the last second (16 %, at
// least 20 kbit/s a step) while loss reports are fresh, and never cuts on loss, since the loss
// fraction that drives it is consumed at every update. A floor chosen by the audio-adaptation
// switches comes before the caps (the delay-based value, the configured maximum). Times in ms,
// rates in bits per second, loss fractions Q8 (256 = 100 %).
//
// Not thread-safe: the bitrate controller calls it under its lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_BITRATE_CONTROLLER_SEND_SIDE_BANDWIDTH_ESTIMATION_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_BITRATE_CONTROLLER_SEND_SIDE_BANDWIDTH_ESTIMATION_H_

#include <cstdint>
#include <deque>
#include <utility>

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class RtcEventLog;

struct ServerNotifyContext;

class SendSideBandwidthEstimation {
 public:
  // The congestion controller's minimum bitrate.
  static constexpr uint32_t kMinBitrateBps = 10000;
  static constexpr uint32_t kDefaultMaxBitrateBps = 1000000000;

  // `clock` gives every time the estimate reads itself; `context` may be null.
  SendSideBandwidthEstimation(const mrtc::Clock* clock, RtcEventLog* event_log,
                              bool use_oxu_congestion_control, ServerNotifyContext* context,
                              int construction_param);
  // The reset form: a current bitrate of 1000000.
  SendSideBandwidthEstimation(const mrtc::Clock* clock, RtcEventLog* event_log,
                              ServerNotifyContext* context, int construction_param);
  virtual ~SendSideBandwidthEstimation();

  void SetSendBitrate(int bitrate_bps);
  void SetMinMaxBitrate(int min_bitrate_bps, int max_bitrate_bps);
  void SetBitrates(int send_bitrate_bps, int min_bitrate_bps, int max_bitrate_bps);
  uint32_t GetMinBitrate() const { return min_bitrate_configured_; }

  void CurrentEstimate(uint32_t* bitrate_bps, uint8_t* loss, uint8_t* report_loss,
                       int64_t* rtt_ms) const;
  void UpdateReceiverEstimate(int64_t now_ms, uint32_t bandwidth_bps);
  void UpdateDelayBasedEstimate(int64_t now_ms, uint32_t bitrate_bps, uint32_t value_a,
                                uint32_t value_b);
  void UpdateReceiverBlock(uint8_t fraction_loss_q8, int64_t rtt_ms, int number_of_packets,
                           int64_t now_ms);
  void UpdateEstimate(int64_t now_ms);

  // Set from the controllers' own loss figures.
  void SetFractionLoss(uint8_t fraction_q8);
  void UpdatePacketLossRate(float loss_rate, int64_t now_ms);

  uint32_t current_bitrate_bps() const { return current_bitrate_bps_; }
  bool use_oxu_congestion_control() const { return use_oxu_congestion_control_; }
  RtcEventLog* event_log() const { return event_log_; }
  // The two further values of the last delay-based result, kept unused.
  std::pair<uint32_t, uint32_t> delay_based_values() const {
    return {delay_based_value_a_, delay_based_value_b_};
  }

 private:
  void ReadThresholds();
  void CapBitrateToThresholds(int64_t now_ms, uint32_t bitrate_bps);
  uint32_t RoundTripCap(uint32_t bitrate_bps) const;

  const mrtc::Clock* const clock_;
  std::deque<std::pair<int64_t, uint32_t>> min_bitrate_history_;
  int lost_packets_since_last_loss_update_Q8_ = 0;
  int expected_packets_since_last_loss_update_ = 0;
  uint32_t current_bitrate_bps_ = 0;
  uint32_t min_bitrate_configured_ = kMinBitrateBps;
  uint32_t max_bitrate_configured_ = kDefaultMaxBitrateBps;
  int64_t last_low_bitrate_log_ms_ = -1;
  bool has_decreased_since_last_fraction_loss_ = false;
  int64_t last_feedback_ms_ = -1;
  int64_t last_packet_report_ms_ = -1;
  int64_t last_timeout_ms_ = -1;
  uint8_t last_fraction_loss_ = 0;
  uint8_t last_logged_fraction_loss_ = 0;
  int64_t last_round_trip_time_ms_ = 0;
  uint32_t bwe_incoming_ = 0;
  uint32_t delay_based_bitrate_bps_ = 0;
  uint32_t delay_based_value_a_ = 0;
  uint32_t delay_based_value_b_ = 0;
  int64_t first_report_time_ms_ = -1;
  int initially_lost_packets_ = 0;
  RtcEventLog* const event_log_;
  int64_t last_rtc_event_log_ms_ = -1;
  bool in_timeout_experiment_;
  float low_loss_threshold_ = 0.096f;
  float high_loss_threshold_ = 0.16f;
  float decrease_loss_threshold_ = 0.22f;
  uint32_t bitrate_threshold_bps_ = 0;
  uint8_t report_fraction_loss_ = 0;
  const bool use_oxu_congestion_control_;
  ServerNotifyContext* const context_;
  const int construction_param_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_BITRATE_CONTROLLER_SEND_SIDE_BANDWIDTH_ESTIMATION_H_
