// TimeCost: a scope timer around a call into the application. At its end it logs
// "<name>=<elapsed ms>" when the threshold is 0 or the call took longer than the threshold.
//
// Thread-compatible; lives on the stack of one call.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_STATISTIC_HELPER_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_STATISTIC_HELPER_H_

#include <stdint.h>

#include <string>

namespace oxunet {

class TimeCost {
 public:
  TimeCost(const char* name, int64_t threshold_ms);
  ~TimeCost();
  TimeCost(const TimeCost&) = delete;
  TimeCost& operator=(const TimeCost&) = delete;

 private:
  const int64_t start_ms_;
  const int64_t threshold_ms_;
  const std::string name_;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_STATISTIC_HELPER_H_
