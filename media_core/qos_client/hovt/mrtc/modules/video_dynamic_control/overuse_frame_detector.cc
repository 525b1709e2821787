/*
 * Estimates how much of each frame interval the encoder uses. OnFrameCaptured feeds capture
 * intervals into the usage estimator and queues a timing entry; OnFrameSent marks the matching
 * entry, then processes entries that are at least a second old, in capture order. The estimator
 * divides filtered encode time by filtered interval, and the result goes to the metrics observer
 * after the lock is released. A field trial can swap in an estimator that simulates load phases. A
 * new picture size or a long capture gap restarts the measurement.
 */
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/overuse_frame_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "media_core/common/mrtc/rtc_base/field_trial.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {
namespace {

constexpr float kWeightFactorFrameDiff = 0.998f;
constexpr float kWeightFactorProcessing = 0.995f;
constexpr float kInitialSampleDiffMs = 40.0f;
constexpr float kSampleDiffMs = 33.33f;
// Limits the weight of one sample to seven nominal intervals, reached at about 233 ms, so one long
// pause can't wipe out the filter's history.
constexpr float kMaxExp = 7.0f;
// Equals 1000 / 30 * 1.35, the bound that SetTargetFramerateLocked computes for the default target
// of 30 fps.
constexpr float kInitialMaxIntervalMs = 45.0f;
constexpr int kMaxFramerate = 30;
constexpr int kMinFramerate = 7;
constexpr float kMaxIntervalFactor = 1.35f;
constexpr int64_t kProcessingDelayUs = 1000000;

// Dividing by 2.0 keeps the half: the default thresholds 42 and 85 give 63.5, which rounds to 64.
int MidpointPercent(const CpuOveruseOptions& options) {
  return static_cast<int>(std::lround(
      (options.low_encode_usage_threshold_percent + options.high_encode_usage_threshold_percent) /
      2.0));
}

}  // namespace

OveruseFrameDetector::SendProcessingUsage::SendProcessingUsage(const CpuOveruseOptions& options)
    : options_(options),
      max_interval_ms_(kInitialMaxIntervalMs),
      filtered_frame_diff_ms_(kWeightFactorFrameDiff),
      filtered_processing_ms_(kWeightFactorProcessing) {
  Reset();
}

// Seeds both filters so that their ratio starts at the threshold midpoint: with the defaults, 40
// ms for the interval and 40 * 127 / 2 / 100 = 25.4 ms for processing. It also puts the interval
// bound back to 45 ms, so a caller with another target rate must set the bound again afterwards.
void OveruseFrameDetector::SendProcessingUsage::Reset() {
  count_ = 0;
  max_interval_ms_ = kInitialMaxIntervalMs;
  filtered_frame_diff_ms_.Reset(kWeightFactorFrameDiff);
  filtered_frame_diff_ms_.Apply(1.0f, kInitialSampleDiffMs);
  filtered_processing_ms_.Reset(kWeightFactorProcessing);
  const float initial_processing_ms =
      kInitialSampleDiffMs *
      static_cast<float>(options_.low_encode_usage_threshold_percent +
                         options_.high_encode_usage_threshold_percent) /
      2.0f / 100.0f;
  filtered_processing_ms_.Apply(1.0f, initial_processing_ms);
}

void OveruseFrameDetector::SendProcessingUsage::AddCaptureSample(float sample_ms) {
  // The exponent scales the filter step with elapsed time: a 66.66 ms interval weighs as much as
  // two nominal ones.
  const float exp = std::min(sample_ms / kSampleDiffMs, kMaxExp);
  filtered_frame_diff_ms_.Apply(exp, sample_ms);
}

void OveruseFrameDetector::SendProcessingUsage::AddSample(float processing_ms,
                                                          int64_t diff_last_sample_ms) {
  ++count_;
  // Here the weight comes from the distance between the captures of two processed frames, not from
  // the processing time.
  const float exp = std::min(static_cast<float>(diff_last_sample_ms) / kSampleDiffMs, kMaxExp);
  filtered_processing_ms_.Apply(exp, processing_ms);
}

int OveruseFrameDetector::SendProcessingUsage::RealUsagePercent() const {
  // The seeds still dominate early on, so a neutral midpoint is given out until min_frame_samples
  // calls to AddSample have been made.
  if (count_ < options_.min_frame_samples) return MidpointPercent(options_);
  // The floor of 1 ms keeps the divisor away from zero. The upper bound stops a slow input from
  // hiding load: 15 ms of work at 200 ms intervals reads as 15 / 45, or 33 %, under the 45 ms
  // bound, instead of 8 %.
  const float frame_diff_ms =
      std::min(std::max(filtered_frame_diff_ms_.filtered(), 1.0f), max_interval_ms_);
  return static_cast<int>(std::lround(filtered_processing_ms_.filtered() * 100.0f / frame_diff_ms));
}

int OveruseFrameDetector::SendProcessingUsage::UsagePercent() const { return RealUsagePercent(); }

OveruseFrameDetector::OverdoseInjector::OverdoseInjector(const CpuOveruseOptions& options,
                                                         mrtc::Clock* clock,
                                                         int64_t normal_period_ms,
                                                         int64_t overuse_period_ms,
                                                         int64_t underuse_period_ms)
    : SendProcessingUsage(options),
      clock_(clock),
      normal_period_ms_(normal_period_ms),
      overuse_period_ms_(overuse_period_ms),
      underuse_period_ms_(underuse_period_ms) {}

// Phases advance only when this is called, by at most one step per call, which is why the state is
// mutable in a const method. Each phase is timed from the call that entered it, so sparse calls
// lengthen the phases.
int OveruseFrameDetector::OverdoseInjector::UsagePercent() const {
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // The first call only starts the timer, so the normal phase is counted from first use and not
  // from construction.
  if (last_toggling_ms_ == -1) {
    last_toggling_ms_ = now_ms;
  } else {
    switch (state_) {
      case kNormal:
        if (now_ms > last_toggling_ms_ + normal_period_ms_) {
          state_ = kOveruse;
          last_toggling_ms_ = now_ms;
          HOVT_LOG(LS_INFO) << "Simulating CPU overuse.";
        }
        break;
      case kOveruse:
        if (now_ms > last_toggling_ms_ + overuse_period_ms_) {
          state_ = kUnderuse;
          last_toggling_ms_ = now_ms;
          HOVT_LOG(LS_INFO) << "Simulating CPU underuse.";
        }
        break;
      case kUnderuse:
        if (now_ms > last_toggling_ms_ + underuse_period_ms_) {
          state_ = kNormal;
          last_toggling_ms_ = now_ms;
          HOVT_LOG(LS_INFO) << "Actual CPU overuse measurements in effect.";
        }
        break;
    }
  }
  // Simulated values leave the filters alone. Samples keep arriving through the inherited methods,
  // so the next normal phase reports an up-to-date measurement.
  if (state_ == kOveruse) return 250;
  if (state_ == kUnderuse) return 5;
  return RealUsagePercent();
}

std::unique_ptr<OveruseFrameDetector::SendProcessingUsage>
OveruseFrameDetector::CreateSendProcessingUsage(const CpuOveruseOptions& options,
                                                mrtc::Clock* clock) {
  const std::string toggling_interval =
      mrtc::field_trial::FindFullName("MRTC-ForceSimulatedOveruseIntervalMs");
  if (!toggling_interval.empty()) {
    int normal_period_ms = 0;
    int overuse_period_ms = 0;
    int underuse_period_ms = 0;
    // All three numbers must parse: "1000-500-300" yields 1000, 500 and 300, while "1000-500"
    // yields two and is rejected.
    if (std::sscanf(toggling_interval.c_str(), "%d-%d-%d", &normal_period_ms, &overuse_period_ms,
                    &underuse_period_ms) == 3) {
      // %d accepts a sign, so "1000--500-300" parses with -500 and has to be caught here.
      if (normal_period_ms > 0 && overuse_period_ms > 0 && underuse_period_ms > 0) {
        HOVT_LOG(LS_INFO) << "Simulating overuse with intervals " << normal_period_ms
                          << "ms normal mode, " << overuse_period_ms << "ms overuse mode.";
        return std::make_unique<OverdoseInjector>(options, clock, normal_period_ms,
                                                  overuse_period_ms, underuse_period_ms);
      }
      HOVT_LOG(LS_WARNING) << "Invalid (non-positive) normal/overuse/underuse periods: "
                           << normal_period_ms << " / " << overuse_period_ms << " / "
                           << underuse_period_ms;
    } else {
      HOVT_LOG(LS_WARNING) << "Malformed toggling interval: " << toggling_interval;
    }
  }
  // An unset, malformed or non-positive setting ends up here with the real estimator.
  return std::make_unique<SendProcessingUsage>(options);
}

OveruseFrameDetector::OveruseFrameDetector(const CpuOveruseOptions& options, mrtc::Clock* clock,
                                           AdaptationObserverInterface* adaptation_observer,
                                           EncodedFrameObserver* encoded_frame_observer,
                                           CpuOveruseMetricsObserver* metrics_observer)
    : options_(options),
      adaptation_observer_(adaptation_observer),
      encoded_frame_observer_(encoded_frame_observer),
      metrics_observer_(metrics_observer),
      usage_(CreateSendProcessingUsage(options, clock)) {}

OveruseFrameDetector::~OveruseFrameDetector() = default;

void OveruseFrameDetector::SetTargetFramerate(int fps) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  SetTargetFramerateLocked(fps);
}

void OveruseFrameDetector::SetTargetFramerateLocked(int fps) {
  // Only the interval bound is floored at 7 fps, while the stored target keeps the lower value. A
  // request for 60 is stored as 30 and gives 45 ms; 15 gives 90 ms; 0 is stored as 0 but gives
  // about 192.9 ms.
  target_framerate_ = std::min(fps, kMaxFramerate);
  usage_->SetMaxSampleDiffMs(1000.0f /
                             static_cast<float>(std::max(target_framerate_, kMinFramerate)) *
                             kMaxIntervalFactor);
}

int OveruseFrameDetector::target_framerate() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return target_framerate_;
}

void OveruseFrameDetector::ResetLocked(int num_pixels) {
  num_pixels_ = num_pixels;
  usage_->Reset();
  frame_timing_.clear();
  last_capture_time_us_ = -1;
  last_processed_capture_time_us_ = -1;
  metrics_valid_ = false;
  // Must follow usage_->Reset(), which put the bound back to 45 ms; without this a 15 fps target
  // would lose its 90 ms bound.
  SetTargetFramerateLocked(target_framerate_);
}

void OveruseFrameDetector::OnFrameCaptured(int width, int height, uint32_t timestamp,
                                           int64_t time_us) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int num_pixels = width * height;
  // Compares the pixel count, so swapping width and height doesn't restart the measurement. The LL
  // suffix makes the timeout product 64-bit.
  if (num_pixels != num_pixels_ ||
      (last_capture_time_us_ != -1 &&
       time_us - last_capture_time_us_ > options_.frame_timeout_interval_ms * 1000LL)) {
    ResetLocked(num_pixels);
  }
  // After a reset there is no previous capture, so the gap that caused it doesn't enter the filter
  // as an interval.
  if (last_capture_time_us_ != -1) {
    usage_->AddCaptureSample(static_cast<float>(time_us - last_capture_time_us_) / 1000.0f);
  }
  last_capture_time_us_ = time_us;
  frame_timing_.push_back(FrameTiming{timestamp, time_us});
}

void OveruseFrameDetector::OnFrameSent(uint32_t timestamp, int64_t time_sent_us,
                                       int encode_duration_ms) {
  int reports = 0;
  int reported_encode_ms = 0;
  CpuOveruseMetrics reported_metrics;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A timestamp sent more than once overwrites its send time, so the latest send counts. An
    // unknown timestamp marks nothing, but the ageing below still runs.
    for (FrameTiming& timing : frame_timing_) {
      if (timing.timestamp == timestamp) {
        timing.last_send_us = time_sent_us;
        break;
      }
    }
    while (!frame_timing_.empty()) {
      const FrameTiming timing = frame_timing_.front();
      // Entries are in capture order, so the first one younger than a second ends the pass. The
      // wait leaves time for further sends of the same frame.
      if (time_sent_us - timing.capture_us < kProcessingDelayUs) break;
      // Frames that were not sent within the delay are removed without a sample.
      if (timing.last_send_us != -1) {
        const int encode_ms =
            encode_duration_ms >= 0
                ? encode_duration_ms
                : static_cast<int>((timing.last_send_us - timing.capture_us) / 1000);
        // The first frame after a reset has no predecessor to measure a distance from; it sets the
        // reference and is still reported.
        if (last_processed_capture_time_us_ != -1) {
          const int64_t diff_ms = (timing.capture_us - last_processed_capture_time_us_) / 1000;
          usage_->AddSample(static_cast<float>(encode_ms), diff_ms);
        }
        last_processed_capture_time_us_ = timing.capture_us;
        metrics_.encode_usage_percent = usage_->UsagePercent();
        metrics_valid_ = true;
        reported_encode_ms = encode_ms;
        // Copied under the lock, so the observer can run after its release and take its own lock
        // without forming a lock cycle.
        reported_metrics = metrics_;
        ++reports;
      }
      frame_timing_.pop_front();
    }
  }
  // Only the newest measurement is handed on: the observer keeps the last values only.
  if (reports > 0 && metrics_observer_ != nullptr) {
    metrics_observer_->OnEncodeTimeMeasured(reported_encode_ms, reported_metrics);
  }
}

}  // namespace mrtc_qos
