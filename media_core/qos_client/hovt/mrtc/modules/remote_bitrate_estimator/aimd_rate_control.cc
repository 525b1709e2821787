/*
 * Keeps one bitrate estimate and moves it with each detector verdict. Update first settles whether
 * a start value exists, then ChangeBitrate lets ChangeState map the verdict to hold, increase or
 * decrease, computes the candidate rates and passes them through ClampBitrate. A cut also records
 * the incoming rate as a running average of the link's capacity, and that average decides whether
 * later increases are additive or multiplicative. RTT, queue delay and detector threshold are
 * plain inputs, so they should be set before the Update they are meant to influence.
 */
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/aimd_rate_control.h"

#include <algorithm>
#include <cmath>

#include "media_core/common/mrtc/rtc_base/field_trial.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"

namespace mrtc_qos {

namespace {

constexpr int64_t kDefaultRttMs = 200;
constexpr int64_t kMaxFeedbackIntervalMs = 1000;
constexpr int64_t kMinFeedbackIntervalMs = 200;
constexpr int64_t kInitializationTimeMs = 5000;
constexpr int kDefaultPeriodMs = 3000;
constexpr int kMinPeriodMs = 2000;
constexpr int kMaxPeriodMs = 50000;
// Besides keeping the additive increase moving, this floor keeps the divisor in
// GetExpectedBandwidthPeriodMs above zero.
constexpr int kMinIncreaseRateBps = 4500;
constexpr int64_t kPaddingOptIntervalMs = 2001;
// The ceiling an over-use leaves: the incoming rate then is what the link delivered with a
// queue building, so the sender stays a little under it, as a saturated probe's result does.
constexpr float kOveruseCeilingFraction = 0.9f;

// Matches by prefix, so any group name that begins with "Enabled" selects the 5000 bps floor.
uint32_t MinConfiguredBitrate() {
  return mrtc::FindFieldTrialGroup("MRTC-Audio-SendSideBwe").rfind("Enabled", 0) == 0
             ? 5000
             : kCongestionControllerMinBitrateBps;
}

bool AudioBwAdaptEnabled() { return OxuGlobalConfig::qos_config.enable_audio_bw_adpt != 0; }

}  // namespace

AimdRateControl::AimdRateControl() : AimdRateControl(false) {}

// An average of -1 means that no capacity is known, which goes together with the region
// kRcMaxUnknown. The 30 Mbps rate is a placeholder until a start value, an estimate or a measured
// rate replaces it.
AimdRateControl::AimdRateControl(bool use_oxu_congestion_control)
    : min_configured_bitrate_bps_(MinConfiguredBitrate()),
      current_bitrate_bps_(30000000),
      avg_max_bitrate_kbps_(-1.0f),
      var_max_bitrate_kbps_(0.4f),
      rate_control_state_(kRcHold),
      rate_control_region_(kRcMaxUnknown),
      time_last_bitrate_change_(-1),
      time_first_incoming_estimate_(-1),
      bitrate_is_initialized_(false),
      rtt_(kDefaultRttMs),
      exceed_sent_ratio_(0),
      use_oxu_congestion_control_(use_oxu_congestion_control),
      q_delay_(0),
      detector_threshold_(6.0),
      bw_up_coeff_(3.0),
      is_need_update_force(false),
      padding_opt_skipped_decrease_(false),
      last_padding_opt_ms_(-1),
      capacity_ceiling_enabled_(false),
      capacity_ceiling_bps_(0),
      held_at_ceiling_since_ms_(-1) {}

// Takes the value unclamped and ends the wait for a measured start rate in Update.
void AimdRateControl::SetStartBitrate(uint32_t start_bitrate_bps) {
  current_bitrate_bps_ = start_bitrate_bps;
  bitrate_is_initialized_ = true;
}

void AimdRateControl::SetMinBitrate(uint32_t min_bitrate_bps) {
  min_configured_bitrate_bps_ = min_bitrate_bps;
  current_bitrate_bps_ = static_cast<uint32_t>(
      std::max(static_cast<int32_t>(min_bitrate_bps), static_cast<int32_t>(current_bitrate_bps_)));
}

// With the same value in all four arguments the upper limits of the clamp lie above it, so only
// the configured minimum can change it. The new time stamp makes the next increase count from
// here.
void AimdRateControl::SetEstimate(uint32_t bitrate_bps, int64_t now_ms) {
  bitrate_is_initialized_ = true;
  current_bitrate_bps_ = ClampBitrate(bitrate_bps, bitrate_bps, bitrate_bps, bitrate_bps);
  time_last_bitrate_change_ = now_ms;
}

// A value of 0 removes the ceiling, since ChangeBitrate applies only positive ones.
void AimdRateControl::SetCapacityCeiling(uint32_t bitrate_bps) {
  capacity_ceiling_bps_ = bitrate_bps;
  held_at_ceiling_since_ms_ = -1;
}

bool AimdRateControl::TimeToReduceFurther(int64_t now_ms, uint32_t incoming_bitrate_bps) const {
  const int64_t reduction_interval_ms = std::max<int64_t>(std::min<int64_t>(rtt_, 200), 30);
  if (now_ms - time_last_bitrate_change_ >= reduction_interval_ms) return true;
  // Before initialization the current rate may still be the 30 Mbps placeholder, and half of that
  // would let almost any incoming rate through.
  if (ValidEstimate()) {
    const uint32_t threshold = static_cast<uint32_t>(0.5 * current_bitrate_bps_);
    return incoming_bitrate_bps < threshold;
  }
  return false;
}

// At 30000 bps the report may use 1500 bps, which gives 427 ms; at 1 Mbps the result of 13 ms is
// raised to 200 ms.
int64_t AimdRateControl::GetFeedbackInterval() const {
  // An 80-byte report in 5 % of the bitrate.
  const int64_t interval = static_cast<int64_t>(640000.0 / (0.05 * current_bitrate_bps_) + 0.5);
  return std::min(std::max(interval, kMinFeedbackIntervalMs), kMaxFeedbackIntervalMs);
}

int AimdRateControl::GetExpectedBandwidthPeriodMs() const {
  if (!last_decrease_) return kDefaultPeriodMs;
  const int64_t increase_rate = GetNearMaxIncreaseRateBps(false);
  const int64_t period = int64_t{*last_decrease_} * 1000 / increase_rate;
  return static_cast<int>(std::min<int64_t>(std::max<int64_t>(period, kMinPeriodMs), kMaxPeriodMs));
}

// Without a start value, the first input that carries an incoming rate starts a clock, and the
// first such input more than 5 s later supplies the start rate. An over-use in the meantime ends
// the wait early, through ChangeBitrate.
uint32_t AimdRateControl::Update(const RateControlInput& input, int64_t now_ms) {
  exceed_sent_ratio_ = input.exceed_sent_ratio;
  if (!bitrate_is_initialized_) {
    if (time_first_incoming_estimate_ < 0) {
      if (input.incoming_bitrate) time_first_incoming_estimate_ = now_ms;
    } else if (now_ms - time_first_incoming_estimate_ > kInitializationTimeMs &&
               input.incoming_bitrate) {
      current_bitrate_bps_ = *input.incoming_bitrate;
      bitrate_is_initialized_ = true;
    }
  }
  current_bitrate_bps_ = ChangeBitrate(current_bitrate_bps_, input, now_ms);
  return current_bitrate_bps_;
}

uint32_t AimdRateControl::ChangeBitrate(uint32_t current_bitrate_bps, const RateControlInput& input,
                                        int64_t now_ms) {
  // A missing measurement is replaced by the current estimate, so the clamp does not hold the rate
  // down and a cut starts from the estimate itself.
  const uint32_t incoming_bitrate_bps = input.incoming_bitrate.value_or(current_bitrate_bps_);
  const uint32_t second_bitrate_bps = input.second_bitrate.value_or(current_bitrate_bps_);
  const uint32_t incoming_max_bps = std::max(incoming_bitrate_bps, second_bitrate_bps);

  // Only an over-use is acted on before the controller has a start value: it is the one verdict
  // that says something about the capacity.
  if (!bitrate_is_initialized_ && input.bw_state != kBwOverusing) return current_bitrate_bps_;

  ChangeState(input, now_ms);
  const float incoming_bitrate_kbps = incoming_bitrate_bps / 1000.0f;
  // Without an average this is the root of a negative number, NaN. The increase branch checks the
  // average first, and in the decrease branch the comparison with NaN is simply false.
  const float std_max_bit_rate = std::sqrt(var_max_bitrate_kbps_ * avg_max_bitrate_kbps_);
  // Starts the spacing at the first verdict acted on, so no over-use can be let pass in the first
  // 2001 ms.
  if (last_padding_opt_ms_ == -1) last_padding_opt_ms_ = now_ms;

  uint32_t new_bitrate_bps = current_bitrate_bps;
  switch (rate_control_state_) {
    case kRcHold:
      new_bitrate_bps = ClampBitrate(current_bitrate_bps, current_bitrate_bps, incoming_bitrate_bps,
                                     incoming_max_bps);
      is_need_update_force = false;
      break;

    case kRcIncrease: {
      UpdateBwUpCoeff();
      // An incoming rate well above the average disproves the known capacity, so growth becomes
      // multiplicative again. With an average of 1000 kbps and a variance of 0.4 the deviation is
      // 20, and the limit is 1060 kbps.
      if (avg_max_bitrate_kbps_ >= 0 &&
          incoming_bitrate_kbps > avg_max_bitrate_kbps_ + 3 * std_max_bit_rate) {
        rate_control_region_ = kRcMaxUnknown;
        avg_max_bitrate_kbps_ = -1.0f;
      }
      uint32_t c1;
      uint32_t c2;
      if (rate_control_region_ == kRcNearMax) {
        c1 = current_bitrate_bps + AdditiveRateIncrease(now_ms, time_last_bitrate_change_, false);
        c2 = current_bitrate_bps + AdditiveRateIncrease(now_ms, time_last_bitrate_change_, true);
      } else {
        c1 = current_bitrate_bps + MultiplicativeRateIncrease(now_ms, time_last_bitrate_change_,
                                                              current_bitrate_bps, false);
        // The step is sized from c1 but added to the current rate.
        c2 = current_bitrate_bps +
             MultiplicativeRateIncrease(now_ms, time_last_bitrate_change_, c1, true);
      }
      // Must follow both candidates, which measure their elapsed time from the old stamp.
      time_last_bitrate_change_ = now_ms;
      new_bitrate_bps = ClampBitrate(c1, c2, incoming_bitrate_bps, incoming_max_bps);
      if (capacity_ceiling_enabled_ && capacity_ceiling_bps_ > 0 &&
          new_bitrate_bps > capacity_ceiling_bps_) {
        // Past the capacity the increase would only fill the bottleneck's queue until the
        // detector notices, which at a few packets a second takes a second or more; a wider
        // link is found by probing instead.
        new_bitrate_bps = std::max(current_bitrate_bps, capacity_ceiling_bps_);
        if (held_at_ceiling_since_ms_ < 0) held_at_ceiling_since_ms_ = now_ms;
      } else {
        held_at_ceiling_since_ms_ = -1;
      }
      is_need_update_force = new_bitrate_bps > c1 && AudioBwAdaptEnabled();
      break;
    }

    case kRcDecrease: {
      // The flag outlives normal verdicts in between, so the over-use after a skipped one is cut
      // whenever it comes.
      if (padding_opt_skipped_decrease_) {
        padding_opt_skipped_decrease_ = false;
      } else if (exceed_sent_ratio_ < 0.5f && incoming_bitrate_bps <= current_bitrate_bps_ &&
                 now_ms - last_padding_opt_ms_ >= kPaddingOptIntervalMs &&
                 OxuGlobalConfig::qos_config.v_stg.enable_padding_opt) {
        // The sender is not filling its allocation: the delay may come from padding bursts
        // rather than from the media, so one over-use is let pass before cutting.
        last_padding_opt_ms_ = now_ms;
        rate_control_state_ = kRcHold;
        time_last_bitrate_change_ = now_ms;
        padding_opt_skipped_decrease_ = true;
        HOVT_LOG(LS_VERBOSE) << "#padding_opt: exceed_sent_ratio_ " << exceed_sent_ratio_
                             << " incoming_bitrate_bps " << incoming_bitrate_bps
                             << " current_bitrate_bps_ " << current_bitrate_bps_;
        new_bitrate_bps = ClampBitrate(current_bitrate_bps, current_bitrate_bps,
                                       incoming_bitrate_bps, incoming_max_bps);
        is_need_update_force = false;
        break;
      }
      float beta;
      if (q_delay_ <= 200) {
        beta = 0.9f;
      } else if (q_delay_ <= 500) {
        beta = 0.85f;
      } else {
        beta = 0.75f;
      }
      // The cut is taken from the incoming rate, not from the estimate: 1 Mbps arriving with a
      // delay of up to 200 ms gives about 900 kbps.
      const uint32_t reduction =
          static_cast<uint32_t>((1.0f - beta) * static_cast<float>(incoming_bitrate_bps));
      uint32_t decreased = incoming_bitrate_bps > reduction + kCongestionControllerMinBitrateBps
                               ? incoming_bitrate_bps - reduction
                               : kCongestionControllerMinBitrateBps;
      // Happens when more arrives than the estimate allows. With an estimate of 500 kbps and 800
      // arriving, 720 would be a raise: the result is 500 without a known capacity, or 432 with an
      // average of 480.
      if (decreased > current_bitrate_bps_) {
        // Never raise the rate on over-use; with a known capacity, go just below it.
        if (rate_control_region_ != kRcMaxUnknown) {
          decreased = static_cast<uint32_t>(beta * avg_max_bitrate_kbps_ * 1000.0f + 0.5f);
        }
        decreased = std::min(decreased, current_bitrate_bps_);
      }
      rate_control_region_ = kRcNearMax;
      if (capacity_ceiling_enabled_) {
        capacity_ceiling_bps_ =
            std::max(static_cast<uint32_t>(kOveruseCeilingFraction *
                                           static_cast<float>(incoming_bitrate_bps)),
                     min_configured_bitrate_bps_);
        held_at_ceiling_since_ms_ = -1;
      }
      // The member still holds the rate before the cut, because Update stores the result later.
      // The initialized flag must also still be the old one here, or a drop from the placeholder
      // would count as a decrease.
      if (incoming_bitrate_bps < current_bitrate_bps_ && bitrate_is_initialized_) {
        last_decrease_ = static_cast<int>(current_bitrate_bps_ - decreased);
      }
      // An incoming rate far below the average makes it obsolete. Resetting it before
      // UpdateMaxBitRateEstimate lets the new average start at the incoming rate instead of
      // drifting there.
      if (incoming_bitrate_kbps < avg_max_bitrate_kbps_ - 3 * std_max_bit_rate) {
        avg_max_bitrate_kbps_ = -1.0f;
      }
      bitrate_is_initialized_ = true;
      UpdateMaxBitRateEstimate(incoming_bitrate_kbps);
      // Each over-use cuts once. If the state stayed at kRcDecrease, a normal verdict would not
      // leave it, since ChangeState moves only from hold to increase, and the rate would be cut
      // again.
      rate_control_state_ = kRcHold;
      time_last_bitrate_change_ = now_ms;
      new_bitrate_bps = ClampBitrate(decreased, decreased, incoming_bitrate_bps, incoming_max_bps);
      is_need_update_force = false;
      HOVT_LOG(LS_INFO) << "#BWE AIMD, action:" << 3 << ", incom:" << incoming_bitrate_bps
                        << ", incom_max:" << incoming_max_bps << ", new:" << decreased
                        << ", delay:" << new_bitrate_bps
                        << ", std_max_bit_rate:" << std_max_bit_rate
                        << ", avg_max_bitrate_kbps_:" << avg_max_bitrate_kbps_
                        << ", overusing:" << input.bw_state << ", beta:" << beta
                        << ", now_ms:" << now_ms << ", exceed_sent_ratio: " << exceed_sent_ratio_
                        << "  is_need_update_force:" << is_need_update_force;
      break;
    }
  }
  return new_bitrate_bps;
}

// Limits only candidates above the current rate. With 100 kbps arriving and the factor 2.2 the
// first limit is 230 kbps: from 200, a candidate of 240 becomes 230, but from 235 it becomes 235.
// The second candidate has a tighter factor, applied to the larger of the two incoming rates.
uint32_t AimdRateControl::ClampBitrate(uint32_t new_bitrate_bps, uint32_t second_new_bitrate_bps,
                                       uint32_t incoming_bitrate_bps,
                                       uint32_t incoming_max_bps) const {
  // Far above what arrives the estimate means nothing; it may rise that far only from where it
  // already is.
  const float f = use_oxu_congestion_control_ ? 2.5f : 2.2f;
  const uint32_t max1 = static_cast<uint32_t>(f * static_cast<float>(incoming_bitrate_bps)) + 10000;
  uint32_t c1 = new_bitrate_bps;
  if (new_bitrate_bps > max1 && new_bitrate_bps > current_bitrate_bps_) {
    c1 = std::max(current_bitrate_bps_, max1);
  }
  const double g = current_bitrate_bps_ < 200000 ? 1.5 : 1.24;
  const uint32_t max2 = static_cast<uint32_t>(g * incoming_max_bps) + 10000;
  uint32_t c2 = second_new_bitrate_bps;
  if (second_new_bitrate_bps > max2 && second_new_bitrate_bps > current_bitrate_bps_) {
    c2 = std::max(current_bitrate_bps_, max2);
  }
  // The second candidate counts only with audio adaptation on, and then it can raise the result
  // but not lower it.
  const uint32_t v = AudioBwAdaptEnabled() ? std::max(c1, c2) : c1;
  return std::max(v, min_configured_bitrate_bps_);
}

void AimdRateControl::ChangeState(const RateControlInput& input, int64_t now_ms) {
  switch (input.bw_state) {
    case kBwNormal:
      if (rate_control_state_ == kRcHold) {
        // Time spent in hold must not count as growth time. The first increase after it therefore
        // sees zero elapsed time and adds nothing in the additive form, or the minimum of 1000 bps
        // in the multiplicative one.
        time_last_bitrate_change_ = now_ms;
        rate_control_state_ = kRcIncrease;
      }
      break;
    case kBwOverusing:
      rate_control_state_ = kRcDecrease;
      break;
    case kBwUnderusing:
      rate_control_state_ = kRcHold;
      break;
  }
}

void AimdRateControl::UpdateBwUpCoeff() {
  if (rtt_ < 250 && detector_threshold_ < 10.0 && AudioBwAdaptEnabled() &&
      !OxuGlobalConfig::qos_config.v_stg.disable_fast_bwe) {
    // Little queueing: the link has room, so the increase may run up to three times faster.
    const float coeff = static_cast<float>(150.0 / (q_delay_ + 50.0));
    // The factor is 3 with no queueing delay, 1.5 at 50 ms and 1 from 100 ms on.
    bw_up_coeff_ = std::min(std::max(static_cast<double>(coeff), 1.0), 3.0);
    HOVT_LOG(LS_VERBOSE) << "#BWE UpdateBwUpCoeff " << bw_up_coeff_ << "  q_delay_ " << q_delay_;
  } else {
    bw_up_coeff_ = 1.0;
    HOVT_LOG(LS_VERBOSE) << "#BWE UpdateBwUpCoeff " << bw_up_coeff_;
  }
}

// Grows by about one average packet per response time, assuming 30 frames a second and packets of
// up to 1200 bytes. At 300 kbps a frame has 10000 bits in two packets of 5000; with an RTT of 200
// ms the response time is 600 ms, giving 8333 bps per second. A cut of 100 kbps then takes about
// 12 s to win back.
int AimdRateControl::GetNearMaxIncreaseRateBps(bool use_coeff) const {
  const double bits_per_frame = current_bitrate_bps_ / 30.0;
  const double packets_per_frame = std::ceil(bits_per_frame / (8.0 * 1200.0));
  const double avg_packet_size_bits = bits_per_frame / packets_per_frame;
  const int64_t response_time_ms = 2 * rtt_ + 200;
  const double k = use_coeff ? bw_up_coeff_ : 1.0;
  const double increase_rate = avg_packet_size_bits * 1000.0 * k / response_time_ms;
  // At a bitrate of 0 the packet size is 0 / 0: the floor applies.
  if (!(increase_rate >= kMinIncreaseRateBps)) return kMinIncreaseRateBps;
  return static_cast<int>(increase_rate);
}

uint32_t AimdRateControl::AdditiveRateIncrease(int64_t now_ms, int64_t last_ms,
                                               bool use_coeff) const {
  const int64_t time_diff = now_ms - last_ms;
  const int64_t increase_rate = GetNearMaxIncreaseRateBps(use_coeff);
  const int64_t increase = time_diff * increase_rate / 1000;
  HOVT_LOG(LS_VERBOSE) << "#BWE AdditiveRateIncrease time_diff" << time_diff
                       << " increase_rate_bps " << increase << " rtt_ " << rtt_;
  return static_cast<uint32_t>(increase);
}

// Grows 8 % a second, or up to 24 % with the largest coefficient. Elapsed time counts for at most
// one second, so a long gap between updates cannot cause a jump. For 1 Mbps and 500 ms the plain
// factor is about 1.039, a step of some 39 kbps.
uint32_t AimdRateControl::MultiplicativeRateIncrease(int64_t now_ms, int64_t last_ms,
                                                     uint32_t bitrate_bps, bool use_coeff) const {
  double alpha = use_coeff ? 1.0 + 0.08 * static_cast<float>(bw_up_coeff_) : 1.08;
  if (last_ms > -1) {
    const int64_t time_since_last_update_ms = std::min<int64_t>(now_ms - last_ms, 1000);
    alpha = std::pow(alpha, time_since_last_update_ms / 1000.0);
  }
  const uint32_t rounded = static_cast<uint32_t>(static_cast<float>(bitrate_bps));
  const uint32_t increase =
      static_cast<uint32_t>(std::max((alpha - 1.0) * static_cast<double>(rounded), 1000.0));
  HOVT_LOG(LS_VERBOSE) << "#BWE MultiplicativeRateIncrease_bps " << increase;
  return increase;
}

// Gives each new sample a weight of 5 %. With an average of 1000 kbps and 900 arriving, the
// average becomes 995; the deviation of 95 is taken from that new average and moves the variance
// from 0.4 to about 0.83.
void AimdRateControl::UpdateMaxBitRateEstimate(float incoming_bitrate_kbps) {
  const float alpha = 0.05f;
  if (avg_max_bitrate_kbps_ == -1.0f) {
    avg_max_bitrate_kbps_ = incoming_bitrate_kbps;
  } else {
    avg_max_bitrate_kbps_ = (1 - alpha) * avg_max_bitrate_kbps_ + alpha * incoming_bitrate_kbps;
  }
  // The variance is normalised by the mean, so it stays comparable across rates.
  const float norm = std::max(avg_max_bitrate_kbps_, 1.0f);
  var_max_bitrate_kbps_ = (1 - alpha) * var_max_bitrate_kbps_ +
                          alpha * (avg_max_bitrate_kbps_ - incoming_bitrate_kbps) *
                              (avg_max_bitrate_kbps_ - incoming_bitrate_kbps) / norm;
  // The bounds limit how far the incoming rate may stray before the average is dropped: at 1000
  // kbps, three deviations span 60 to 150 kbps.
  var_max_bitrate_kbps_ = std::min(std::max(var_max_bitrate_kbps_, 0.4f), 2.5f);
}

}  // namespace mrtc_qos
