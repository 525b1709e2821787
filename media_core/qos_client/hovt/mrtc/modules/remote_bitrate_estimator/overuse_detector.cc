/*
 * Turns a delay-trend offset into a normal, under-use or over-use verdict. Detect scales the
 * offset, compares it with a threshold and reports over-use only once the excess has lasted long
 * enough; it then adapts the threshold to the sample just judged. UpdateMaxDS separately adjusts
 * how long that excess must last. The verdict is kept between calls, so over-use stands until a
 * sample falls below the threshold.
 */
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/overuse_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "media_core/common/mrtc/rtc_base/field_trial.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {

namespace {

constexpr char kAdaptiveThresholdExperiment[] = "MRTC-AdaptiveBweThreshold";
constexpr char kEnabledPrefix[] = "Enabled";
constexpr size_t kMinExperimentLength = 10;
constexpr double kMaxAdaptOffsetMs = 15.0;
constexpr int kMaxNumDeltas = 60;
constexpr int64_t kMaxTimeDeltaMs = 100;

bool AdaptiveThresholdExperimentIsDisabled() {
  const std::string group = mrtc::FindFieldTrialGroup(kAdaptiveThresholdExperiment);
  return group.rfind("Disabled", 0) == 0;
}

// "Enabled-<k_up>,<k_down>": both values or none.
void ReadExperimentConstants(double* k_up, double* k_down) {
  const std::string group = mrtc::FindFieldTrialGroup(kAdaptiveThresholdExperiment);
  if (group.rfind(kEnabledPrefix, 0) != 0 || group.size() < kMinExperimentLength) return;
  double up = 0;
  double down = 0;
  // The offset 8 skips "Enabled-", and the length check above keeps it inside the string. Parsing
  // into locals leaves the defaults intact when only one number is readable.
  if (std::sscanf(group.c_str() + 8, "%lf,%lf", &up, &down) == 2) {
    *k_up = up;
    *k_down = down;
  }
}

}  // namespace

OveruseDetector::OveruseDetector()
    : in_experiment_(!AdaptiveThresholdExperimentIsDisabled()),
      k_up_(0.0087),
      k_down_(0.039),
      overusing_time_threshold_(100.0),
      threshold_(12.5),
      last_update_ms_(-1),
      prev_offset_(0.0),
      time_over_using_(-1.0),
      overuse_counter_(0),
      hypothesis_(kBwNormal) {
  if (in_experiment_) {
    overusing_time_threshold_ = 100.0;
    ReadExperimentConstants(&k_up_, &k_down_);
  }
}

OveruseDetector::~OveruseDetector() = default;

BandwidthUsage OveruseDetector::Detect(double offset, double timestamp_delta_ms, int num_of_deltas,
                                       int64_t now_ms) {
  // Leaves the stored verdict, the timer and the threshold untouched.
  if (num_of_deltas < 2) return kBwNormal;
  const double clamped_offset = std::min(std::max(offset, -1.0), 1.0);
  // More deltas weigh the same trend more heavily: an offset of 0.3 gives 6 with 20 deltas but 18
  // with 60, which passes the initial threshold of 12.5.
  const double modified_offset = clamped_offset * std::min(num_of_deltas, kMaxNumDeltas);
  if (modified_offset < threshold_) {
    time_over_using_ = -1;
    overuse_counter_ = 0;
    hypothesis_ = modified_offset < -threshold_ ? kBwUnderusing : kBwNormal;
  } else {
    if (time_over_using_ == -1) {
      // Start in the middle of the spacing: the over-use began somewhere inside it.
      time_over_using_ = timestamp_delta_ms / 2;
    } else {
      time_over_using_ += timestamp_delta_ms;
    }
    ++overuse_counter_;
    // With samples 30 ms apart the timer reads 15, 45, 75, 105, so the fourth can trigger at a
    // limit of 100 ms. A shrinking offset withholds the trigger but keeps the accumulated time.
    if (overuse_counter_ > 1 && time_over_using_ > overusing_time_threshold_ &&
        clamped_offset >= prev_offset_) {
      time_over_using_ = 0;
      overuse_counter_ = 0;
      hypothesis_ = kBwOverusing;
    }
  }
  // Stored only after the comparison above, which needs the preceding sample's offset.
  prev_offset_ = clamped_offset;
  UpdateThreshold(modified_offset, now_ms);
  if (modified_offset > 10) {
    HOVT_LOG(LS_VERBOSE) << " #BWE OveruseDetector T " << modified_offset << ",threshold "
                         << threshold_ << ",BandwidthUsage " << hypothesis_ << " now_ms_"
                         << mrtc::Clock::GetRealTimeClock()->TimeInMilliseconds();
  }
  return hypothesis_;
}

void OveruseDetector::UpdateThreshold(double modified_offset, int64_t now_ms) {
  if (!in_experiment_) return;
  if (last_update_ms_ == -1) last_update_ms_ = now_ms;
  const double abs_offset = std::fabs(modified_offset);
  // A spike far above the threshold (a delay jump, a route change) would drag the threshold up
  // for a long time; it is left out.
  if (abs_offset > threshold_ + kMaxAdaptOffsetMs) return;
  const double k = abs_offset < threshold_ ? k_down_ : k_up_;
  // Skipped spikes do not advance last_update_ms_, so this can span several samples; the cap
  // bounds the step after a long gap.
  const int64_t time_delta_ms = std::min(now_ms - last_update_ms_, kMaxTimeDeltaMs);
  // At threshold 12.5, an offset of 20 after 20 ms adds 0.0087 * 7.5 * 20 = 1.305. An offset of
  // 2.5 subtracts 7.8, and the floor below lifts the resulting 4.7 to 6.
  threshold_ += k * (abs_offset - threshold_) * static_cast<double>(time_delta_ms);
  threshold_ = std::min(std::max(threshold_, 6.0), 600.0);
  last_update_ms_ = now_ms;
}

void OveruseDetector::UpdateMaxDS(double qdelay_ms, int64_t now_ms, int64_t delay_spread_ms,
                                  int queue_class) {
  (void)now_ms;
  const bool hard = queue_class == 2 || qdelay_ms > 5000;
  const float e = hard ? 0.6f : 0.95f;
  const int64_t m = std::min<int64_t>(delay_spread_ms, 110);
  // The target rises from 100 at a spread of 30 ms to 500 at 110 ms, although the smoothed limit
  // is capped at 400.
  const double target = (hard || m < 30) ? 100.0 : static_cast<double>(5 * m - 50);
  // Starting from 100 with target 500, one ordinary step gives about 120. A hard step from 400
  // falls to about 280, so the limit returns to 100 much faster.
  overusing_time_threshold_ = overusing_time_threshold_ * e + (1 - e) * target;
  overusing_time_threshold_ = std::min(overusing_time_threshold_, 400.0);
  if (qdelay_ms < 5000) overusing_time_threshold_ = std::max(overusing_time_threshold_, 100.0);
  HOVT_LOG(LS_VERBOSE) << "GCC UpdateMaxDS:" << delay_spread_ms << " k:" << e
                       << " qdelay:" << qdelay_ms << " new ot:" << overusing_time_threshold_
                       << " this " << this;
}

}  // namespace mrtc_qos
