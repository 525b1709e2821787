/*
 * Maps push-relative capture times onto engine time through one learned offset: ToEngineMs lowers
 * it while settling and replaces it when mapped times fall too far behind.
 */
#include "media_core/qos_client/hovt/api/capture_clock.h"

namespace hovt_qos {

int64_t CaptureClock::ToEngineMs(int64_t capture_ms, int64_t now_ms) {
  const int64_t delay_offset = now_ms - capture_ms;
  if (!offset_ms_ || now_ms - (capture_ms + *offset_ms_) > kRestartMs) {
    offset_ms_ = delay_offset;
    first_arrival_ms_ = now_ms;
  } else if (delay_offset < *offset_ms_ && now_ms - first_arrival_ms_ < kSettleMs) {
    offset_ms_ = delay_offset;
  }
  return capture_ms + *offset_ms_;
}

}  // namespace hovt_qos
