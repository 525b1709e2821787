// Tells whether the publisher is application-limited (sending clearly less than the estimate
// allows) and which share of its target it actually sends. Also reads the screenshare field
// trial that sets the pacer's factor and queue limit for screen content. Thread-compatible (the
// pacer's lock).
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_ALR_DETECTOR_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_ALR_DETECTOR_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "media_core/common/mrtc/rtc_base/rate_statistics.h"

namespace mrtc_qos {

class AlrDetector {
 public:
  struct AlrExperimentSettings {
    float pacing_factor = 2.5f;
    int64_t max_paced_queue_time = 2000;
    int alr_start_usage_percent = 60;
    int alr_end_usage_percent = 70;
  };
  static constexpr int kDefaultAlrStartUsagePercent = 60;
  static constexpr int kDefaultAlrEndUsagePercent = 70;
  static constexpr char kScreenshareProbingBweExperimentName[] = "MRTC-ProbingScreenshareBwe";

  AlrDetector();

  // The settings of the screenshare trial, when it is set and all four fields parse.
  static std::optional<AlrExperimentSettings> ParseScreenshareAlrSettings();

  void SetEstimatedBitrate(int bitrate_bps) { estimated_bitrate_bps_ = bitrate_bps; }
  void OnBytesSent(size_t bytes_sent, int64_t now_ms);
  std::optional<int64_t> GetApplicationLimitedRegionStartTime() const { return alr_started_ms_; }
  float SendUsageRatio() const { return send_usage_ratio_; }
  int alr_start_usage_percent() const { return alr_start_usage_percent_; }
  int alr_end_usage_percent() const { return alr_end_usage_percent_; }

 private:
  int alr_start_usage_percent_;
  int alr_end_usage_percent_;
  rtc::RateStatistics rate_500ms_;
  rtc::RateStatistics sent_rate_2000ms_;
  rtc::RateStatistics target_rate_2000ms_;
  int estimated_bitrate_bps_;
  int64_t last_feed_ms_;
  float send_usage_ratio_;
  std::optional<int64_t> alr_started_ms_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_ALR_DETECTOR_H_
