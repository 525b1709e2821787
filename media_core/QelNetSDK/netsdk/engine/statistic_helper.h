// TimeCost: a scope timer around a call into the application. At its end it logs
// "<name>=<elapsed ms>" when the threshold is 0 or the call took longer than the threshold,
// timed on the clock it is given (the real-time clock when null).
//
// Thread-compatible; lives on the stack of one call.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_STATISTIC_HELPER_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_STATISTIC_HELPER_H_

#include <stdint.h>

#include <string>

#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace oxunet {

class TimeCost {
 public:
  TimeCost(const char* name, int64_t threshold_ms, const mrtc::Clock* clock = nullptr);
  ~TimeCost();
  TimeCost(const TimeCost&) = delete;
  TimeCost& operator=(const TimeCost&) = delete;

 private:
  const mrtc::Clock* const clock_;
  const int64_t start_ms_;
  const int64_t threshold_ms_;
  const std::string name_;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_STATISTIC_HELPER_H_
