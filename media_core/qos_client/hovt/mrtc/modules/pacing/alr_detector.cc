/*
 * Compares the bytes sent with the estimated bitrate to tell when the application, not the
 * network, limits sending. The constructor fixes the start and end thresholds, taking them from
 * the field trial if it parses. OnBytesSent then feeds three sliding rates and updates the region
 * start and the usage ratio. Both change only in that call, so idle time shows up only if the
 * caller also reports zero bytes.
 */
#include "media_core/qos_client/hovt/mrtc/modules/pacing/alr_detector.h"

#include <cstdio>
#include <string>

#include "media_core/common/mrtc/rtc_base/field_trial.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {

constexpr char AlrDetector::kScreenshareProbingBweExperimentName[];

AlrDetector::AlrDetector()
    : alr_start_usage_percent_(kDefaultAlrStartUsagePercent),
      alr_end_usage_percent_(kDefaultAlrEndUsagePercent),
      rate_500ms_(500, 8000),
      sent_rate_2000ms_(2000, 8000),
      target_rate_2000ms_(2000, 8000),
      estimated_bitrate_bps_(0),
      last_feed_ms_(-1),
      send_usage_ratio_(0) {
  std::optional<AlrExperimentSettings> settings = ParseScreenshareAlrSettings();
  if (settings) {
    alr_start_usage_percent_ = settings->alr_start_usage_percent;
    alr_end_usage_percent_ = settings->alr_end_usage_percent;
  }
}

std::optional<AlrDetector::AlrExperimentSettings> AlrDetector::ParseScreenshareAlrSettings() {
  std::string group = mrtc::FindFieldTrialGroup(kScreenshareProbingBweExperimentName);
  const std::string kDogfoodSuffix = "_Dogfood";
  // Removed before parsing, so "1.0-2875-80-90_Dogfood" gives the same settings as
  // "1.0-2875-80-90".
  if (group.size() >= kDogfoodSuffix.size() &&
      group.compare(group.size() - kDogfoodSuffix.size(), kDogfoodSuffix.size(), kDogfoodSuffix) ==
          0) {
    group.resize(group.size() - kDogfoodSuffix.size());
  }
  if (group.empty()) return std::nullopt;
  AlrExperimentSettings settings;
  // "%ld" needs a long, which need not be the same type as int64_t, so the value goes through a
  // local.
  long queue_length = static_cast<long>(settings.max_paced_queue_time);
  // A group with fewer fields is rejected as a whole: "1.0-2875" converts two, and the caller
  // keeps its defaults.
  if (std::sscanf(group.c_str(), "%f-%ld-%d-%d", &settings.pacing_factor, &queue_length,
                  &settings.alr_start_usage_percent, &settings.alr_end_usage_percent) != 4) {
    return std::nullopt;
  }
  settings.max_paced_queue_time = queue_length;
  HOVT_LOG(LS_WARNING) << "Using screenshare ALR experiment settings: pacing factor: "
                       << settings.pacing_factor
                       << ", max pacer queue length: " << settings.max_paced_queue_time
                       << ", ALR start usage percent: " << settings.alr_start_usage_percent
                       << ", ALR end usage percent: " << settings.alr_end_usage_percent;
  return settings;
}

void AlrDetector::OnBytesSent(size_t bytes_sent, int64_t now_ms) {
  size_t target_bytes = bytes_sent;
  // The first call has no interval to measure, so its target equals what was sent. Later, 10 ms at
  // 1000000 bit/s gives a target of 1250 bytes.
  if (last_feed_ms_ >= 0) {
    target_bytes = static_cast<size_t>((now_ms - last_feed_ms_) *
                                       static_cast<int64_t>(estimated_bitrate_bps_) / 8000);
  }
  last_feed_ms_ = now_ms;
  rate_500ms_.Update(bytes_sent, now_ms);
  sent_rate_2000ms_.Update(bytes_sent, now_ms);
  target_rate_2000ms_.Update(target_bytes, now_ms);

  std::optional<uint32_t> rate = rate_500ms_.Rate(now_ms);
  std::optional<uint32_t> sent_rate = sent_rate_2000ms_.Rate(now_ms);
  std::optional<uint32_t> target_rate = target_rate_2000ms_.Rate(now_ms);
  if (!rate) return;
  // An estimate of 0 counts as 0 percent, which avoids the division. The result is truncated:
  // 599999 of 1000000 is 59 and so below a threshold of 60.
  const int64_t usage_percent =
      estimated_bitrate_bps_ == 0 ? 0 : static_cast<int64_t>(*rate) * 100 / estimated_bitrate_bps_;
  // Between the two thresholds the state stays as it is, so a rate near one limit does not toggle
  // it. The start time is kept until the region ends.
  if (usage_percent < alr_start_usage_percent_ && !alr_started_ms_) {
    alr_started_ms_ = now_ms;
  } else if (usage_percent > alr_end_usage_percent_ && alr_started_ms_) {
    alr_started_ms_.reset();
  }
  // Uses the 2 s rates, so it moves more slowly than the 500 ms rate that decides the region.
  send_usage_ratio_ = (sent_rate && target_rate && *target_rate > 0)
                          ? static_cast<float>(*sent_rate) / static_cast<float>(*target_rate)
                          : 0.0f;
}

}  // namespace mrtc_qos
