// mrtc_qos::OveruseFrameDetector: measures, for one video stream, how long the encoder takes per
// frame relative to the frame interval (the encode usage in percent) and reports it with each
// frame's encode time to its metrics observer. It never asks for an adaptation itself.
//
// Thread-safe: every operation takes the detector's own lock; the metrics observer is called
// without it.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_OVERUSE_FRAME_DETECTOR_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_OVERUSE_FRAME_DETECTOR_H_

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "media_core/common/base/exp_filter.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/adaptation_observer_interface.h"

namespace mrtc_qos {

struct CpuOveruseOptions {
  int low_encode_usage_threshold_percent = 42;
  int high_encode_usage_threshold_percent = 85;
  int frame_timeout_interval_ms = 1500;
  int min_frame_samples = 120;
  int min_process_count = 3;
  int high_threshold_consecutive_count = 2;
};

struct CpuOveruseMetrics {
  int encode_usage_percent = -1;
};

class CpuOveruseMetricsObserver {
 public:
  virtual ~CpuOveruseMetricsObserver() = default;
  virtual void OnEncodeTimeMeasured(int encode_time_ms, const CpuOveruseMetrics& metrics) = 0;
};

class EncodedFrameObserver;

class OveruseFrameDetector {
 public:
  // The usage estimator: filtered processing time over filtered frame interval.
  class SendProcessingUsage {
   public:
    explicit SendProcessingUsage(const CpuOveruseOptions& options);
    virtual ~SendProcessingUsage() = default;

    void Reset();
    void SetMaxSampleDiffMs(float diff_ms) { max_interval_ms_ = diff_ms; }
    void AddCaptureSample(float sample_ms);
    void AddSample(float processing_ms, int64_t diff_last_sample_ms);
    // The options' threshold midpoint (64) until enough samples were processed.
    virtual int UsagePercent() const;

    float max_interval_ms() const { return max_interval_ms_; }

   protected:
    int RealUsagePercent() const;

   private:
    const CpuOveruseOptions options_;
    int64_t count_ = 0;
    float max_interval_ms_;
    rtc::ExpFilter filtered_frame_diff_ms_;
    rtc::ExpFilter filtered_processing_ms_;
  };

  // Test variant: replaces the real value by phases of simulated over-use (250 %) and under-use
  // (5 %) of the given lengths.
  class OverdoseInjector : public SendProcessingUsage {
   public:
    OverdoseInjector(const CpuOveruseOptions& options, mrtc::Clock* clock, int64_t normal_period_ms,
                     int64_t overuse_period_ms, int64_t underuse_period_ms);
    int UsagePercent() const override;

   private:
    enum State { kNormal = 0, kOveruse = 1, kUnderuse = 2 };
    mrtc::Clock* const clock_;
    const int64_t normal_period_ms_;
    const int64_t overuse_period_ms_;
    const int64_t underuse_period_ms_;
    mutable State state_ = kNormal;
    mutable int64_t last_toggling_ms_ = -1;
  };

  // `clock` and the observers must outlive the detector; `encoded_frame_observer` may be null.
  OveruseFrameDetector(const CpuOveruseOptions& options, mrtc::Clock* clock,
                       AdaptationObserverInterface* adaptation_observer,
                       EncodedFrameObserver* encoded_frame_observer,
                       CpuOveruseMetricsObserver* metrics_observer);
  virtual ~OveruseFrameDetector();
  OveruseFrameDetector(const OveruseFrameDetector&) = delete;
  OveruseFrameDetector& operator=(const OveruseFrameDetector&) = delete;

  // Caps `fps` at 30; the largest frame interval the usage accepts follows it.
  virtual void SetTargetFramerate(int fps);
  void OnFrameCaptured(int width, int height, uint32_t timestamp, int64_t time_us);
  // A negative `encode_duration_ms` means: measure it from capture to send.
  void OnFrameSent(uint32_t timestamp, int64_t time_sent_us, int encode_duration_ms);

  int target_framerate() const;
  // Made by the field trial "MRTC-ForceSimulatedOveruseIntervalMs" ("normal-overuse-underuse"
  // periods in ms), else the plain estimator.
  static std::unique_ptr<SendProcessingUsage> CreateSendProcessingUsage(
      const CpuOveruseOptions& options, mrtc::Clock* clock);

 private:
  struct FrameTiming {
    uint32_t timestamp;
    int64_t capture_us;
    int64_t last_send_us = -1;
  };

  void ResetLocked(int num_pixels);
  void SetTargetFramerateLocked(int fps);

  mutable std::recursive_mutex lock_;
  const CpuOveruseOptions options_;
  // Kept for the owner's wiring; the detector asks for no adaptation and reports no frames.
  [[maybe_unused]] AdaptationObserverInterface* const adaptation_observer_;
  [[maybe_unused]] EncodedFrameObserver* const encoded_frame_observer_;
  CpuOveruseMetricsObserver* const metrics_observer_;
  bool metrics_valid_ = false;
  CpuOveruseMetrics metrics_;
  int num_pixels_ = 0;
  int target_framerate_ = 30;
  int64_t last_capture_time_us_ = -1;
  int64_t last_processed_capture_time_us_ = -1;
  std::list<FrameTiming> frame_timing_;
  std::unique_ptr<SendProcessingUsage> usage_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_OVERUSE_FRAME_DETECTOR_H_
