// The windowed maximum of 32-bit samples over a window in milliseconds that the controller shell
// keeps for bandwidth, round-trip time and loss, and that media adaptation reads as well.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_WINDOWED_MAX_FILTER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_WINDOWED_MAX_FILTER_H_

#include <cstdint>
#include <functional>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/windowed_filter.h"

namespace mrtc_qos {

class WindowedMaxFilter {
 public:
  using Estimate = WindowedFilter<int32_t, std::greater_equal<int32_t>, int64_t, int64_t>::Estimate;

  WindowedMaxFilter(int64_t window_length_ms, int32_t zero_value, int64_t now_ms);

  void Update(int32_t sample, int64_t now_ms);
  // All three estimates become 0 at now_ms.
  void Reset(int64_t now_ms);

  const Estimate& best() const { return filter_.best(); }
  const Estimate& second() const { return filter_.second(); }
  const Estimate& third() const { return filter_.third(); }

 private:
  WindowedFilter<int32_t, std::greater_equal<int32_t>, int64_t, int64_t> filter_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_WINDOWED_MAX_FILTER_H_
