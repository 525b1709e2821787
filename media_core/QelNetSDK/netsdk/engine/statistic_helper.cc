#include "media_core/QelNetSDK/netsdk/engine/statistic_helper.h"

#include "media_core/QelNetSDK/netsdk/common/clock.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {

TimeCost::TimeCost(const char* name, int64_t threshold_ms)
    : start_ms_(MonotonicNowMs()), threshold_ms_(threshold_ms), name_(name) {}

TimeCost::~TimeCost() {
  const int64_t elapsed = MonotonicNowMs() - start_ms_;
  if (threshold_ms_ == 0 || elapsed > threshold_ms_)
    NETSDK_INFO("%s=%lld", name_.c_str(), static_cast<long long>(elapsed));
}

}  // namespace oxunet
