// Whether the network is good: the best bandwidth over 3 s must reach 90 % of the padding the
// streams asked for (at most 1 Mbit/s), the worst RTT over 10 s must stay under 600 ms and the
// third-highest loss over 10 s under 50. Writes the process-wide flag and feedback figures and
// mirrors the flag into the engine's context record. Not thread-safe: the controller shell calls
// it under its own lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_NETWORK_QUALITY_FILTERS_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_NETWORK_QUALITY_FILTERS_H_

#include <cstdint>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/windowed_max_filter.h"

namespace mrtc_qos {

struct ServerNotifyContext;

class NetworkQualityFilters {
 public:
  static constexpr uint32_t kMaxPaddingBps = 1000000;

  // clock: the real-time clock in the engine, a simulated one in tests. context may be null.
  NetworkQualityFilters(mrtc::Clock* clock, ServerNotifyContext* context);

  // loss in percent-like units (fraction of 256 / 2.5), rtt in ms.
  void CalculateNetworkIsOK(uint32_t bandwidth_bps, int loss, int64_t rtt_ms);
  // Zero samples at now, and the network marked good.
  void Reset();

  void set_total_requested_padding_bitrate(uint32_t bps) { total_requested_padding_bitrate_ = bps; }
  uint32_t total_requested_padding_bitrate() const { return total_requested_padding_bitrate_; }
  const WindowedMaxFilter& bandwidth_filter() const { return bandwidth_filter_; }
  const WindowedMaxFilter& rtt_filter() const { return rtt_filter_; }
  const WindowedMaxFilter& loss_filter() const { return loss_filter_; }

 private:
  void ResetFilters(int64_t now_ms);

  mrtc::Clock* const clock_;
  ServerNotifyContext* const context_;
  WindowedMaxFilter bandwidth_filter_;
  WindowedMaxFilter rtt_filter_;
  WindowedMaxFilter loss_filter_;
  uint32_t total_requested_padding_bitrate_ = 0;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_NETWORK_QUALITY_FILTERS_H_
