/*
 * Reads the clock at construction and again at destruction, so the logged figure spans the
 * object's scope.
 */
#include "media_core/QelNetSDK/netsdk/engine/statistic_helper.h"

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {

// clock_ must stay declared before start_ms_, whose initializer already reads through it.
TimeCost::TimeCost(const char* name, int64_t threshold_ms, const mrtc::Clock* clock)
    : clock_(clock ? clock : mrtc::Clock::GetRealTimeClock()),
      start_ms_(clock_->TimeInMilliseconds()),
      threshold_ms_(threshold_ms),
      name_(name) {}

TimeCost::~TimeCost() {
  const int64_t elapsed = clock_->TimeInMilliseconds() - start_ms_;
  if (threshold_ms_ == 0 || elapsed > threshold_ms_)
    NETSDK_INFO("%s=%lld", name_.c_str(), static_cast<long long>(elapsed));
}

}  // namespace oxunet
