/*
 * Keeps one send rate, moved by the rate setters, the delay-based result and UpdateEstimate, which
 * also runs after each full batch of reported packets. After construction these paths end in
 * CapBitrateToThresholds, the one place that stores the rate and writes the event log.
 * UpdateReceiverBlock gathers receiver reports into batches and stamps the time that lets
 * UpdateEstimate ramp up. CurrentEstimate lowers the rate for long round trips on reading, without
 * changing the stored value. Global configuration switches are read at each use, except the one
 * for the loss thresholds, which is read once at construction.
 */
#include "media_core/qos_client/hovt/mrtc/modules/bitrate_controller/send_side_bandwidth_estimation.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "media_core/common/mrtc/rtc_base/field_trial.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_defines.h"

namespace mrtc_qos {
namespace {

constexpr int64_t kBweIncreaseIntervalMs = 1000;
constexpr int64_t kStartPhaseMs = 2000;
constexpr int64_t kLossReportFreshMs = 6000;
constexpr int64_t kFeedbackTimeoutMs = 15000;
constexpr int64_t kTimeoutIntervalMs = 1000;
// Smaller reports are added up until this many packets are counted, so that one loss among a few
// packets doesn't make a large fraction.
constexpr int kLimitNumPackets = 20;
constexpr int64_t kLowBitrateLogPeriodMs = 10000;
constexpr int64_t kRtcEventLogPeriodMs = 5000;
constexpr int64_t kDownstreamReportValidMs = 4001;

QosConfig& Config() { return OxuGlobalConfig::qos_config; }

}  // namespace

// The rate starts at 0 until a setter gives one. The timeout trial is matched by prefix, so a
// group name that goes on after "Enabled" switches it on too.
SendSideBandwidthEstimation::SendSideBandwidthEstimation(const mrtc::Clock* clock,
                                                         RtcEventLog* event_log,
                                                         bool use_oxu_congestion_control,
                                                         ServerNotifyContext* context,
                                                         int construction_param)
    : clock_(clock),
      event_log_(event_log),
      in_timeout_experiment_(
          mrtc::field_trial::FindFullName("MRTC-FeedbackTimeout").rfind("Enabled", 0) == 0),
      use_oxu_congestion_control_(use_oxu_congestion_control),
      context_(context),
      construction_param_(construction_param) {
  ReadThresholds();
}

SendSideBandwidthEstimation::SendSideBandwidthEstimation(const mrtc::Clock* clock,
                                                         RtcEventLog* event_log,
                                                         ServerNotifyContext* context,
                                                         int construction_param)
    : SendSideBandwidthEstimation(clock, event_log, false, context, construction_param) {
  // Written directly, so nothing is logged and no limit is applied until the next call that caps
  // the rate.
  current_bitrate_bps_ = 1000000;
}

SendSideBandwidthEstimation::~SendSideBandwidthEstimation() = default;

void SendSideBandwidthEstimation::ReadThresholds() {
  const std::string group = mrtc::field_trial::FindFullName("MRTC-BweLossExperiment");
  if (group.rfind("Enabled", 0) == 0) {
    float low = 0, high = 0;
    unsigned kbps = 0;
    // Parsing goes into locals, so a bad string leaves all three defaults in place. The bound on
    // kbps keeps the product with 1000 within a signed 32-bit range. For example,
    // "Enabled-0.05,0.1,300" gives thresholds of 5 % and 10 % and a bitrate threshold of 300000.
    if (std::sscanf(group.c_str(), "Enabled-%f,%f,%u", &low, &high, &kbps) == 3 && low > 0 &&
        low <= high && high <= 1 && kbps < 2147483647u / 1000) {
      low_loss_threshold_ = low;
      high_loss_threshold_ = high;
      bitrate_threshold_bps_ = kbps * 1000;
      HOVT_LOG(LS_INFO) << "Enabled BweLossExperiment with parameters " << low << ", " << high
                        << ", " << kbps;
    } else {
      HOVT_LOG(LS_WARNING) << "Failed to parse parameters for BweLossExperiment experiment from "
                              "field trial string. Using default.";
    }
  }
  // Comes after the trial and so overrides its two loss thresholds; the trial's bitrate threshold
  // stays.
  if (Config().enable_video_adapt_nack_rs == 1) {
    low_loss_threshold_ = 0.18f;
    high_loss_threshold_ = 0.38f;
    decrease_loss_threshold_ = 0.35f;
  }
}

// Expects a value that is not negative, since the cast would turn a negative one into a huge rate.
void SendSideBandwidthEstimation::SetSendBitrate(int bitrate_bps) {
  CapBitrateToThresholds(clock_->TimeInMilliseconds(), static_cast<uint32_t>(bitrate_bps));
  // Older minimums must go: with an entry of 300000 left, the next ramp step would start from
  // there and could pull a new rate of 900000 down.
  min_bitrate_history_.clear();
}

// Only stores the limits; the current rate meets them at the next capping. A negative minimum
// counts as 0 and is then raised to kMinBitrateBps.
void SendSideBandwidthEstimation::SetMinMaxBitrate(int min_bitrate_bps, int max_bitrate_bps) {
  min_bitrate_configured_ =
      std::max(static_cast<uint32_t>(std::max(min_bitrate_bps, 0)), kMinBitrateBps);
  // A maximum below the minimum is raised to it, and 0 or less selects the default maximum.
  max_bitrate_configured_ = max_bitrate_bps > 0 ? std::max(min_bitrate_configured_,
                                                           static_cast<uint32_t>(max_bitrate_bps))
                                                : kDefaultMaxBitrateBps;
}

void SendSideBandwidthEstimation::SetBitrates(int send_bitrate_bps, int min_bitrate_bps,
                                              int max_bitrate_bps) {
  // The limits go first, because SetSendBitrate caps against them.
  SetMinMaxBitrate(min_bitrate_bps, max_bitrate_bps);
  if (send_bitrate_bps > 0) SetSendBitrate(send_bitrate_bps);
}

uint32_t SendSideBandwidthEstimation::RoundTripCap(uint32_t bitrate_bps) const {
  const int adjust = Config().enable_bw_alloc_adjust;
  // Without a positive round-trip time there is nothing to judge, so the rate passes unchanged.
  if ((adjust & 0xC) == 0 || Config().enable_audio_bw_adpt == 0 || last_round_trip_time_ms_ <= 0) {
    return bitrate_bps;
  }
  // Bit 0x8 halves the thresholds and wins when both bits are set. A round trip of 1600 ms gives
  // at most 300000 with 0x4 alone, but at most 100000 with 0x8, as it passes 3000 * 0.5.
  const float f = (adjust & 0x8) ? 0.5f : 1.0f;
  const float rtt = static_cast<float>(last_round_trip_time_ms_);
  // The checks must run from the longest round trip down, since the first match decides.
  if (rtt >= 4000 * f) return std::min<uint32_t>(bitrate_bps, 50000);
  if (rtt >= 3000 * f) return std::min<uint32_t>(bitrate_bps, 100000);
  if (rtt >= 2000 * f) return std::min<uint32_t>(bitrate_bps, 200000);
  if (rtt >= 1000 * f) return std::min<uint32_t>(bitrate_bps, 300000);
  return bitrate_bps;
}

// The two loss figures differ: loss is the value UpdateEstimate resets once loss reports have
// come, while report_loss keeps the result of the last full batch.
void SendSideBandwidthEstimation::CurrentEstimate(uint32_t* bitrate_bps, uint8_t* loss,
                                                  uint8_t* report_loss, int64_t* rtt_ms) const {
  *bitrate_bps = RoundTripCap(current_bitrate_bps_);
  *loss = last_fraction_loss_;
  *report_loss = report_fraction_loss_;
  *rtt_ms = last_round_trip_time_ms_;
  HOVT_LOG(LS_VERBOSE) << "SendSideBandwidthEstimation::CurrentEstimate "
                       << " bitrate_bps " << *bitrate_bps;
}

void SendSideBandwidthEstimation::UpdateReceiverEstimate(int64_t now_ms, uint32_t bandwidth_bps) {
  HOVT_LOG(LS_VERBOSE) << "SendSideBandwidthEstimation::UpdateReceiverEstimate "
                       << " now_ms " << now_ms << " bandwidth " << bandwidth_bps;
  // The received bandwidth is only logged; this call applies the limits already stored.
  CapBitrateToThresholds(now_ms, current_bitrate_bps_);
}

void SendSideBandwidthEstimation::UpdateDelayBasedEstimate(int64_t now_ms, uint32_t bitrate_bps,
                                                           uint32_t value_a, uint32_t value_b) {
  delay_based_bitrate_bps_ = bitrate_bps;
  HOVT_LOG(LS_VERBOSE) << "SendSideBandwidthEstimation::UpdateDelayBasedEstimate"
                       << " now_ms " << now_ms << " bitrate_bps " << bitrate_bps;
  delay_based_value_a_ = value_a;
  delay_based_value_b_ = value_b;
  // A lower value cuts the rate at once. A higher one changes nothing here and is picked up by
  // UpdateEstimate in the start phase or by ramping. 0 means no delay-based limit.
  CapBitrateToThresholds(now_ms, current_bitrate_bps_);
}

void SendSideBandwidthEstimation::SetFractionLoss(uint8_t fraction_q8) {
  // A non-zero value keeps the next UpdateEstimate out of the start-phase shortcut. The report
  // time is left alone, so this call doesn't make the ramp-up possible by itself.
  last_fraction_loss_ = fraction_q8;
  has_decreased_since_last_fraction_loss_ = false;
}

void SendSideBandwidthEstimation::UpdatePacketLossRate(float loss_rate, int64_t now_ms) {
  // Counts as a fresh loss report, so the ramp-up can run without any receiver report.
  last_packet_report_ms_ = now_ms;
  has_decreased_since_last_fraction_loss_ = false;
  last_fraction_loss_ = static_cast<uint8_t>(static_cast<int>(loss_rate * 256));
}

void SendSideBandwidthEstimation::UpdateReceiverBlock(uint8_t fraction_loss_q8, int64_t rtt_ms,
                                                      int number_of_packets, int64_t now_ms) {
  // Feedback and round-trip times are taken even from a report with no new packets.
  last_feedback_ms_ = now_ms;
  if (first_report_time_ms_ == -1) first_report_time_ms_ = now_ms;
  last_round_trip_time_ms_ = rtt_ms;
  if (number_of_packets > 0) {
    // Weights each fraction by its packets: 10 packets at 100 and then 30 at 200 add up to 7000
    // over 40, which gives 175.
    lost_packets_since_last_loss_update_Q8_ += fraction_loss_q8 * number_of_packets;
    expected_packets_since_last_loss_update_ += number_of_packets;
    // The sums are kept on this return, so the next report continues the batch.
    if (expected_packets_since_last_loss_update_ < kLimitNumPackets) return;
    has_decreased_since_last_fraction_loss_ = false;
    report_fraction_loss_ = static_cast<uint8_t>(lost_packets_since_last_loss_update_Q8_ /
                                                 expected_packets_since_last_loss_update_);
    if ((construction_param_ == 3 || construction_param_ == 4) && context_ != nullptr) {
      // In these two modes the downstream value replaces the computed fraction. It holds up to
      // 4000 ms after its report; a negative time or an older report gives 0.
      const int64_t report_ms = context_->downstream_report_time_ms;
      report_fraction_loss_ = report_ms >= 0 && now_ms - report_ms < kDownstreamReportValidMs
                                  ? context_->downstream_value_8.load()
                                  : 0;
    }
    lost_packets_since_last_loss_update_Q8_ = 0;
    expected_packets_since_last_loss_update_ = 0;
    // Must be set before UpdateEstimate, which would otherwise only apply the caps on the first
    // batch.
    last_packet_report_ms_ = now_ms;
    UpdateEstimate(now_ms);
  }
  // The ramp-up statistics are metrics only: no histogram is configured.
  if (now_ms - first_report_time_ms_ < kStartPhaseMs) {
    initially_lost_packets_ += fraction_loss_q8 * number_of_packets >> 8;
  }
}

void SendSideBandwidthEstimation::UpdateEstimate(int64_t now_ms) {
  // Start phase: until 2000 ms after the first report, and without loss, the rate jumps straight
  // to a higher delay-based value instead of ramping. At 300000 with a delay-based 900000 it
  // becomes 900000.
  if (last_fraction_loss_ == 0 &&
      (first_report_time_ms_ == -1 || now_ms - first_report_time_ms_ < kStartPhaseMs)) {
    const uint32_t prev = current_bitrate_bps_;
    const uint32_t bitrate =
        std::max({current_bitrate_bps_, bwe_incoming_, delay_based_bitrate_bps_});
    if (bitrate != prev) {
      min_bitrate_history_.clear();
      min_bitrate_history_.emplace_back(now_ms, current_bitrate_bps_);
      CapBitrateToThresholds(now_ms, bitrate);
      return;
    }
  }
  while (!min_bitrate_history_.empty() &&
         now_ms - min_bitrate_history_.front().first >= kBweIncreaseIntervalMs) {
    min_bitrate_history_.pop_front();
  }
  // Dropping entries not below the current rate keeps the values rising from front to back, so the
  // front is the minimum of the last second.
  while (!min_bitrate_history_.empty() &&
         current_bitrate_bps_ <= min_bitrate_history_.back().second) {
    min_bitrate_history_.pop_back();
  }
  min_bitrate_history_.emplace_back(now_ms, current_bitrate_bps_);

  // No loss report so far: keep the rate, but still apply the limits and let the periodic log
  // entry through.
  if (last_packet_report_ms_ == -1) {
    CapBitrateToThresholds(now_ms, current_bitrate_bps_);
    return;
  }
  HOVT_LOG(LS_VERBOSE) << "oxutwcc SendSideBandwidthEstimation::UpdateEstimate "
                       << " current_bitrate_bps " << current_bitrate_bps_
                       << " bitrate_threshold_bps " << bitrate_threshold_bps_;
  // The loss is consumed here, so only the increase rule can apply below.
  last_fraction_loss_ = 0;
  uint32_t new_bitrate = current_bitrate_bps_;
  if (now_ms - last_packet_report_ms_ < kLossReportFreshMs) {
    const float loss = last_fraction_loss_ / 256.0f;
    if (current_bitrate_bps_ < bitrate_threshold_bps_ || loss <= low_loss_threshold_) {
      // Starting from the minimum, not the current rate, keeps frequent calls from compounding.
      // From 300000 the target is 348999 at every call until that entry is a second old.
      const uint32_t base = min_bitrate_history_.front().second;
      // The 20000 counts for low rates: at 50000, 16 % would be just 8000, so the result is 71000.
      const uint32_t step =
          std::max<uint32_t>(20000, static_cast<uint32_t>(static_cast<float>(base) * 0.15999997f));
      new_bitrate = static_cast<uint32_t>(static_cast<double>(base) + step + 0.5) + 1000;
    }
  } else if (now_ms - last_feedback_ms_ > kFeedbackTimeoutMs &&
             (last_timeout_ms_ == -1 || now_ms - last_timeout_ms_ > kTimeoutIntervalMs) &&
             in_timeout_experiment_) {
    HOVT_LOG(LS_WARNING) << "Feedback timed out (" << now_ms - last_feedback_ms_
                         << " ms), reducing bitrate.";
    // Counts gathered before the silence would distort the next batch.
    lost_packets_since_last_loss_update_Q8_ = 0;
    expected_packets_since_last_loss_update_ = 0;
    last_timeout_ms_ = now_ms;
    // Cuts by a fifth, again after each further second of silence; the floor below still applies.
    new_bitrate = static_cast<uint32_t>(current_bitrate_bps_ * 0.8);
  }
  const int audio_adapt = Config().enable_audio_bw_adpt;
  const uint32_t floor = audio_adapt == 5                         ? 50000
                         : audio_adapt == 4                       ? 100000
                         : (audio_adapt >= 1 && audio_adapt <= 3) ? 200000
                                                                  : 50000;
  // Applies even when neither branch above changed the rate: with a switch value of 2, a rate of
  // 120000 is lifted to 200000.
  new_bitrate = std::max(new_bitrate, floor);
  if (Config().v_stg.enable_bwe_loss_base_min_bps)
    new_bitrate = std::max<uint32_t>(new_bitrate, 500000);
  // Runs last so that the limits win over the floor: 500000 with a delay-based 300000 ends at
  // 300000.
  CapBitrateToThresholds(now_ms, new_bitrate);
}

void SendSideBandwidthEstimation::CapBitrateToThresholds(int64_t now_ms, uint32_t bitrate_bps) {
  // 0 stands for no value here and in the next check, so it must not enter the minimum.
  if (bwe_incoming_ > 0) bitrate_bps = std::min(bitrate_bps, bwe_incoming_);
  if (delay_based_bitrate_bps_ > 0) bitrate_bps = std::min(bitrate_bps, delay_based_bitrate_bps_);
  bitrate_bps = std::min(bitrate_bps, max_bitrate_configured_);
  // Checked after the upper limits, so the configured minimum wins: a delay-based 20000 with a
  // minimum of 30000 gives 30000. The log period limits only the warning, not the raise.
  if (bitrate_bps < min_bitrate_configured_) {
    if (last_low_bitrate_log_ms_ == -1 ||
        now_ms - last_low_bitrate_log_ms_ > kLowBitrateLogPeriodMs) {
      HOVT_LOG(LS_WARNING) << "Estimated available bandwidth " << bitrate_bps / 1000
                           << " kbps is below configured min bitrate "
                           << min_bitrate_configured_ / 1000 << " kbps.";
      last_low_bitrate_log_ms_ = now_ms;
    }
    bitrate_bps = min_bitrate_configured_;
  }
  // Compares with the previous rate, so this must come before the assignment at the end. The last
  // condition gives a regular entry while nothing changes.
  if (bitrate_bps != current_bitrate_bps_ || last_fraction_loss_ != last_logged_fraction_loss_ ||
      now_ms - last_rtc_event_log_ms_ > kRtcEventLogPeriodMs) {
    if (event_log_ != nullptr) {
      event_log_->LogLossBasedBweUpdate(static_cast<int32_t>(bitrate_bps), last_fraction_loss_,
                                        expected_packets_since_last_loss_update_);
    }
    last_logged_fraction_loss_ = last_fraction_loss_;
    last_rtc_event_log_ms_ = now_ms;
  }
  current_bitrate_bps_ = bitrate_bps;
}

}  // namespace mrtc_qos
