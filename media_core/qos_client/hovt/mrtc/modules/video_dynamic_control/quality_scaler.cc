/*
 * Decides when a video stream should step its quality up or down. Reports of QP, dropped frames
 * and encoded bits feed running averages, and two self-reposting tasks evaluate them: CheckQP
 * against drop-rate and QP limits, CheckBandwidth against the target bitrate. Each decision clears
 * the QP and drop averages before it reaches the observer, so the next one rests on new frames.
 * The code takes no lock of its own: the checks run on the task queue that was current at
 * construction, and reports and destruction belong on that queue too.
 */
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/quality_scaler.h"

#include <memory>

#include "media_core/common/mrtc/thread/task_queue.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"

namespace mrtc_qos {
namespace {

constexpr int64_t kDefaultSamplingPeriodMs = 2000;
constexpr size_t kMinFramesNeededToScale = 30;
constexpr int kFramedropPercentThreshold = 20;
// A dropped frame has no QP, so these values stand in for it. The short-term one is higher, so
// drops push the short average above the long one, which is one of the conditions for a bandwidth
// step down.
constexpr int kDroppedFrameShortQp = 60;
constexpr int kDroppedFrameLongQp = 35;
constexpr int kMaxLongQpForUpStep = 26;
constexpr int kHighAverageQp = 32;

// Read anew on each call, so switching the setting affects a running scaler at its next check.
bool AdaptOnBandwidthEnabled() {
  return OxuGlobalConfig::qos_config.v_stg.enable_adapt_bitrate_framerate_resolution.load();
}

}  // namespace

// A periodic task that reposts itself on the queue it runs on until stopped. The scaler never
// owns it: the queue does. Whichever of the two goes first tells the other.
class QualityScalerTask : public rtc::QueuedTask {
 public:
  // slot is the address of the scaler's own pointer to this task, which lets the task clear that
  // pointer when the queue destroys it.
  QualityScalerTask(QualityScaler* scaler, QualityScalerTask** slot)
      : scaler_(scaler), slot_(slot) {}
  // stop_ must be tested first: once it is set the scaler may be gone, and reading *slot_ would
  // touch freed memory.
  ~QualityScalerTask() override {
    // Destroyed by the queue while the scaler still points here (queue gone first, or a repost
    // refused): the scaler must not touch the task again.
    if (!stop_ && *slot_ == this) *slot_ = nullptr;
  }
  // Sets the stop mark; the queue frees the task at its next run.
  void Start() { Schedule(); }
  void StopTask() {
    HOVT_LOG(LS_INFO) << "[CC][VDC] " << StopText();
    stop_ = true;
  }

 protected:
  virtual void Check() = 0;
  virtual int64_t PeriodMs() const = 0;
  virtual const char* StopText() const = 0;
  QualityScaler* scaler() const { return scaler_; }

  // Posts the task with its period to the calling queue, which owns it from then on.
  void Schedule() {
    rtc::TaskQueue* queue = rtc::TaskQueue::Current();
    if (queue == nullptr) return;
    // The period is asked for at each post, so a changed period takes effect from the next one. A
    // refused post destroys this object, so nothing may use a member after the call.
    queue->PostDelayedTask(std::unique_ptr<rtc::QueuedTask>(this),
                           static_cast<uint32_t>(PeriodMs()));
  }

 private:
  // Returning true lets the queue delete the task. After Schedule the object already belongs to a
  // new unique_ptr in the queue, so false is needed to prevent a second delete. A stopped task
  // returns before it touches the scaler, which may no longer exist.
  bool Run() override {
    if (stop_) return true;
    Check();
    Schedule();
    return false;
  }

  QualityScaler* const scaler_;
  QualityScalerTask** const slot_;
  bool stop_ = false;
};

class QualityScaler::CheckQPTask : public QualityScalerTask {
 public:
  CheckQPTask(QualityScaler* scaler, QualityScalerTask** slot) : QualityScalerTask(scaler, slot) {
    HOVT_LOG(LS_INFO) << "[CC][VDC] Created CheckQPTask. Scheduling on queue...";
  }

 private:
  void Check() override { scaler()->CheckQP(); }
  int64_t PeriodMs() const override { return scaler()->QpCheckPeriodMs(); }
  const char* StopText() const override { return "Stopping QP Check task."; }
};

class QualityScaler::CheckBandwidthTask : public QualityScalerTask {
 public:
  CheckBandwidthTask(QualityScaler* scaler, QualityScalerTask** slot)
      : QualityScalerTask(scaler, slot) {
    HOVT_LOG(LS_INFO) << "[CC][VDC] Created CheckBandwidthTask. Scheduling on queue...";
  }

 private:
  void Check() override { scaler()->CheckBandwidth(); }
  int64_t PeriodMs() const override { return scaler()->BandwidthCheckPeriodMs(); }
  const char* StopText() const override { return "Stopping Bandwidth Check task."; }
};

// An unknown codec type yields no thresholds, which turns off the average-QP decisions in CheckQP
// but leaves its drop-rate step working.
std::optional<QualityScaler::QpThresholds> QualityScaler::ThresholdsForCodecType(int codec_type) {
  switch (codec_type) {
    case 0:
      return QpThresholds{29, 95};
    case 1:
      return QpThresholds{96, 185};
    case 2:
      return QpThresholds{24, 37};
    default:
      return std::nullopt;
  }
}

QualityScaler::QualityScaler(AdaptationObserverInterface* observer, int codec_type,
                             mrtc::Clock* clock)
    : QualityScaler(observer, ThresholdsForCodecType(codec_type), kDefaultSamplingPeriodMs, clock) {
}

QualityScaler::QualityScaler(AdaptationObserverInterface* observer,
                             std::optional<QpThresholds> thresholds, int64_t sampling_period_ms,
                             mrtc::Clock* clock)
    : observer_(observer),
      sampling_period_ms_(sampling_period_ms),
      qp_thresholds_(thresholds),
      clock_(clock != nullptr ? clock : mrtc::Clock::GetRealTimeClock()) {
  if (rtc::TaskQueue::Current() == nullptr) {
    HOVT_LOG(LS_ERROR) << "[CC][VDC] QualityScaler needs a task queue; no checks run, object "
                       << this;
  } else {
    // The slot is set before the post, so a refused post (which frees the task) clears it.
    check_qp_task_ = new CheckQPTask(this, &check_qp_task_);
    check_qp_task_->Start();
    // Decided once, at construction: enabling the setting later doesn't start this task, while
    // disabling it later makes the running checks return early.
    if (AdaptOnBandwidthEnabled()) {
      check_bandwidth_task_ = new CheckBandwidthTask(this, &check_bandwidth_task_);
      check_bandwidth_task_->Start();
    }
  }
  if (qp_thresholds_) {
    HOVT_LOG(LS_INFO) << "[CC][VDC] QP thresholds: low: " << qp_thresholds_->low
                      << ", high: " << qp_thresholds_->high << " object " << this;
  } else {
    HOVT_LOG(LS_INFO) << "[CC][VDC] QP thresholds: low: -1, high: -1 object " << this
                      << " (no QP adaptation)";
  }
}

QualityScaler::~QualityScaler() {
  // The queue owns the tasks, so they are marked and not deleted here. A null pointer means the
  // task was not created or the queue has already freed it.
  if (check_qp_task_ != nullptr) check_qp_task_->StopTask();
  if (check_bandwidth_task_ != nullptr) check_bandwidth_task_->StopTask();
  HOVT_LOG(LS_INFO) << "[CC][VDC] ~QualityScaler object " << this;
}

// With the default 2000 ms period, checks run every 2 s while fast_rampup_ holds and every 5 s
// once a step down has cleared it.
int64_t QualityScaler::QpCheckPeriodMs() const {
  if (fast_rampup_) return sampling_period_ms_;
  return static_cast<int64_t>(static_cast<float>(sampling_period_ms_) * 2.5f);
}

void QualityScaler::ReportQP(int qp) {
  // Samples are 0 for an encoded frame and 100 for a dropped one, so their average is the drop
  // percentage: 8 drops in 40 frames give 800 / 40 = 20, which already meets the threshold.
  drop_percent_average_.AddSample(0);
  qp_average_.AddSample(qp);
  qp_short_average_.AddSample(qp);
  qp_long_average_.AddSample(qp);
  HOVT_LOG(LS_VERBOSE) << "[CC][VDC]   ReportQP:: qp= " << qp;
}

void QualityScaler::ReportFrameDrop() {
  drop_percent_average_.AddSample(100);
  qp_short_average_.AddSample(kDroppedFrameShortQp);
  qp_long_average_.AddSample(kDroppedFrameLongQp);
}

void QualityScaler::SetCurrentBitrate(uint32_t bitrate_bps) {
  current_bitrate_bps_ = bitrate_bps;
  HOVT_LOG(LS_VERBOSE) << "[CC][VDC]   current_bitrate_bps_ =" << bitrate_bps;
}

void QualityScaler::ReportEncodedBitrate(uint32_t bits, int64_t now_ms) {
  encoded_rate_.Update(bits, now_ms);
  HOVT_LOG(LS_VERBOSE) << "[CC][VDC]   ReportEncodedBitrate:: count= " << bits;
}

void QualityScaler::CheckQP() {
  // Both checks wait for 30 encoded or dropped frames, so a few odd frames can't trigger a step.
  if (drop_percent_average_.Size() < kMinFramesNeededToScale) return;
  const std::optional<int> drop_rate = drop_percent_average_.GetAverage();
  // Drops are judged before QP because the frames that did get through may have a fine QP while
  // many others are lost.
  if (drop_rate && *drop_rate >= kFramedropPercentThreshold) {
    HOVT_LOG(LS_VERBOSE) << "[CC][VDC] Frame drop rate is too high " << *drop_rate;
    ReportQPHigh();
    return;
  }
  // Without known thresholds every QP would look high: no QP adaptation then.
  if (!qp_thresholds_) return;
  const std::optional<int> avg_qp = qp_average_.GetAverage();
  if (!avg_qp) return;
  HOVT_LOG(LS_VERBOSE) << "[CC][VDC] CheckQP::  avg_qp=" << *avg_qp
                       << " ,high=" << qp_thresholds_->high << " ,low=" << qp_thresholds_->low;
  // The two tests leave a band without action. With low 24 and high 37, an average of 38 steps
  // down, 24 steps up and 30 changes nothing, while samples keep accumulating.
  if (*avg_qp > qp_thresholds_->high) {
    HOVT_LOG(LS_VERBOSE) << "[CC][VDC] Checking average QP ReportQPHigh \t" << *avg_qp
                         << "\t threshold high qp \t " << qp_thresholds_->high;
    ReportQPHigh();
  } else if (*avg_qp <= qp_thresholds_->low) {
    HOVT_LOG(LS_VERBOSE) << "[CC][VDC] Checking average QP ReportQPLow \t" << *avg_qp
                         << "\t threshold low qp \t " << qp_thresholds_->low;
    ReportQPLow();
  }
}

void QualityScaler::CheckBandwidth() {
  if (!AdaptOnBandwidthEnabled()) return;
  if (drop_percent_average_.Size() < kMinFramesNeededToScale) return;
  std::optional<uint32_t> encoded;
  if (const std::optional<uint32_t> rate = encoded_rate_.Rate(clock_->TimeInMilliseconds())) {
    // Brings the measured rate to bits per second, the unit of current_bitrate_bps_.
    encoded = *rate * 1000u;
  }
  const std::optional<int> short_qp = qp_short_average_.GetAverage();
  const std::optional<int> long_qp = qp_long_average_.GetAverage();

  // A zero last_bitrate_bps_ means there is no baseline yet, so the first check can't step up on
  // this condition.
  const bool target_held = last_bitrate_bps_ != 0 && current_bitrate_bps_ >= last_bitrate_bps_;
  // The other way up: the encoder stays within the target and the long-term QP is low, so there is
  // room for more quality. Without a measured rate or a long-term average this is false, but
  // target_held can still hold.
  const bool encoder_quiet =
      encoded && *encoded <= current_bitrate_bps_ && long_qp && *long_qp <= kMaxLongQpForUpStep;
  if (target_held || encoder_quiet) {
    if (encoded && long_qp) {
      HOVT_LOG(LS_VERBOSE) << "[CC][VDC]  adaptup current encoded bw " << *encoded
                           << "  current bw  " << current_bitrate_bps_ << "  current_qp_long  "
                           << *long_qp << " current_bitrate_bps_ " << current_bitrate_bps_
                           << " last_bitrate_bps_ " << last_bitrate_bps_;
    }
    AdaptUpOnBandwidth();
    adapted_on_bandwidth_ = true;
    last_bitrate_bps_ = current_bitrate_bps_;
    return;
  }

  const std::optional<int> avg_qp = qp_average_.GetAverage();
  // A step down needs the encoder at 1.2 times the target or more, a short-term QP above the
  // long-term one, and either a rate over four times the target or a high average QP. With a
  // target of 500000, an encoded rate of 650000, QPs of 40 short and 33 long and an average of 34
  // pass.
  if (encoded && short_qp && long_qp && avg_qp &&
      static_cast<double>(current_bitrate_bps_) * 1.2 <= static_cast<double>(*encoded) &&
      *short_qp > *long_qp &&
      (static_cast<float>(*encoded) / static_cast<float>(current_bitrate_bps_) > 4.0f ||
       *avg_qp >= kHighAverageQp)) {
    HOVT_LOG(LS_VERBOSE) << "[CC][VDC]  adaptdown current encoded bw " << *encoded
                         << "  current bw  " << current_bitrate_bps_ << "   current_qp_short "
                         << *short_qp << "current_qp_long  " << *long_qp << " current_bitrate_bps_ "
                         << current_bitrate_bps_ << " last_bitrate_bps_ " << last_bitrate_bps_
                         << " avg_qp " << *avg_qp;
    AdaptDownOnBandwidth();
    adapted_on_bandwidth_ = true;
    last_bitrate_bps_ = current_bitrate_bps_;
    return;
  }
  // Until the first bandwidth step the baseline follows the target at each check. After that it
  // stays at the bitrate of the last step: after a step at 500000, a fall to 400000 leaves it
  // there, and target_held needs 500000 again.
  if (!adapted_on_bandwidth_) last_bitrate_bps_ = current_bitrate_bps_;
}

void QualityScaler::ReportQPLow() {
  ResetSamples();
  observer_->AdaptUp(AdaptationObserverInterface::kQuality);
}

void QualityScaler::ReportQPHigh() {
  // Cleared before the observer is called, so samples taken under the old settings don't count
  // towards the next decision.
  ResetSamples();
  observer_->AdaptDown(AdaptationObserverInterface::kQuality);
  fast_rampup_ = false;
}

void QualityScaler::AdaptUpOnBandwidth() {
  if (!AdaptOnBandwidthEnabled()) return;
  ResetSamples();
  observer_->AdaptUp(AdaptationObserverInterface::kBandwidth);
}

void QualityScaler::AdaptDownOnBandwidth() {
  if (!AdaptOnBandwidthEnabled()) return;
  ResetSamples();
  observer_->AdaptDown(AdaptationObserverInterface::kBandwidth);
  // As with a QP step down, later QP checks use the longer period.
  fast_rampup_ = false;
}

// The short and long QP averages and the encoded rate carry over from one step to the next.
// Clearing the drop average also restarts the 30-frame wait of both checks, so a step by one
// delays the other.
void QualityScaler::ResetSamples() {
  drop_percent_average_.Reset();
  qp_average_.Reset();
}

}  // namespace mrtc_qos
