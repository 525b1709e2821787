// mrtc_qos::QualityScaler: watches the QP of encoded frames, the share of frames dropped before
// encoding and the bitrate the encoder really produces, and asks its observer to lower or raise
// resolution or frame rate (reason 0 for QP, 2 for encoded bandwidth). Two periodic tasks, the
// QP check and (when `adapt_resolution_framerate` is on at construction) the bandwidth check,
// run on the task queue current at construction.
//
// Confined to the owning video dynamic control's queue: create, feed and destroy the scaler on
// the queue its tasks run on (rtc::TaskQueue::Current() at construction must not be null).
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_QUALITY_SCALER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_QUALITY_SCALER_H_

#include <cstdint>
#include <optional>

#include "media_core/common/mrtc/rtc_base/rate_statistics.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/adaptation_observer_interface.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/windowed_average.h"

namespace mrtc_qos {

class QualityScalerTask;

class QualityScaler {
 public:
  struct QpThresholds {
    int low;
    int high;
  };

  // The thresholds of codec types 0 to 2; none for any other type, which then gets no QP
  // adaptation (frame drops and encoded bandwidth still adapt).
  static std::optional<QpThresholds> ThresholdsForCodecType(int codec_type);

  // `observer` and `clock` must outlive the scaler; a null clock is the real-time clock.
  QualityScaler(AdaptationObserverInterface* observer, int codec_type,
                mrtc::Clock* clock = nullptr);
  QualityScaler(AdaptationObserverInterface* observer, std::optional<QpThresholds> thresholds,
                int64_t sampling_period_ms, mrtc::Clock* clock = nullptr);
  ~QualityScaler();
  QualityScaler(const QualityScaler&) = delete;
  QualityScaler& operator=(const QualityScaler&) = delete;

  void ReportQP(int qp);
  void ReportFrameDrop();
  void SetCurrentBitrate(uint32_t bitrate_bps);
  // `bits` of one encoded frame produced at `now_ms`.
  void ReportEncodedBitrate(uint32_t bits, int64_t now_ms);

  // 2000 ms while ramping up fast, 2.5 times that after the first down-step.
  int64_t QpCheckPeriodMs() const;
  int64_t BandwidthCheckPeriodMs() const { return sampling_period_ms_; }

  // The periodic checks; the tasks call them, and so may the owner's queue directly.
  void CheckQP();
  void CheckBandwidth();

  const std::optional<QpThresholds>& qp_thresholds() const { return qp_thresholds_; }

 private:
  class CheckQPTask;
  class CheckBandwidthTask;
  friend class QualityScalerTask;

  void ReportQPLow();
  void ReportQPHigh();
  void AdaptUpOnBandwidth();
  void AdaptDownOnBandwidth();
  void ResetSamples();

  // Owned by the queue; cleared when the queue destroys a task first.
  QualityScalerTask* check_qp_task_ = nullptr;
  QualityScalerTask* check_bandwidth_task_ = nullptr;
  AdaptationObserverInterface* const observer_;
  const int64_t sampling_period_ms_;
  bool fast_rampup_ = true;
  WindowedAverage qp_average_{60};
  WindowedAverage qp_short_average_{5};
  WindowedAverage qp_long_average_{15};
  WindowedAverage drop_percent_average_{60};
  const std::optional<QpThresholds> qp_thresholds_;
  rtc::RateStatistics encoded_rate_{1000, 1.0f};
  mrtc::Clock* const clock_;
  uint32_t current_bitrate_bps_ = 0;
  uint32_t last_bitrate_bps_ = 0;
  bool adapted_on_bandwidth_ = false;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_QUALITY_SCALER_H_
