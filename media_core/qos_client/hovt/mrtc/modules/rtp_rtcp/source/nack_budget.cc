/*
 * Counts taken numbers in a window that opens with a Take call, not on whole clock seconds.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/nack_budget.h"

#include <algorithm>

namespace mrtc_qos {

size_t NackBudget::Take(int64_t now_ms, size_t wanted) {
  // The INT64_MIN test comes first because subtracting that value could overflow.
  if (window_start_ms_ == INT64_MIN || now_ms - window_start_ms_ >= 1000 ||
      now_ms < window_start_ms_) {
    window_start_ms_ = now_ms;
    taken_ = 0;
  }
  // taken_ never exceeds the budget, so this cannot wrap.
  const size_t taken = std::min(wanted, numbers_per_second_ - taken_);
  taken_ += taken;
  dropped_ += wanted - taken;
  return taken;
}

bool NackBudget::Spent(int64_t now_ms) const {
  return window_start_ms_ != INT64_MIN && now_ms >= window_start_ms_ &&
         now_ms - window_start_ms_ < 1000 && taken_ >= numbers_per_second_;
}

size_t NackBudget::TakeDroppedCount() {
  const size_t dropped = dropped_;
  dropped_ = 0;
  return dropped;
}

}  // namespace mrtc_qos
