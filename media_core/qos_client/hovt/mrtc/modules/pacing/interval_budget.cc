/*
 * Keeps a signed byte balance between minus and plus one window. set_target_rate_kbps sizes the
 * window and refits the balance, IncreaseBudget credits elapsed time up to the top, and UseBudget
 * charges sent bytes down to the bottom. The mode switch is read when a rate is set, so a changed
 * switch takes effect at the next such call.
 */
#include "media_core/qos_client/hovt/mrtc/modules/pacing/interval_budget.h"

#include <algorithm>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"

namespace mrtc_qos {

namespace {

int WindowMs() { return OxuGlobalConfig::qos_config.enable_bbr ? 100 : 500; }

}  // namespace

IntervalBudget::IntervalBudget(int initial_target_rate_kbps)
    : target_rate_kbps_(0),
      max_bytes_in_budget_(0),
      bytes_remaining_(0),
      can_build_up_underuse_(false),
      prev_target_rate_kbps_(0) {
  set_target_rate_kbps(initial_target_rate_kbps);
}

void IntervalBudget::set_target_rate_kbps(int target_rate_kbps) {
  target_rate_kbps_ = target_rate_kbps;
  // kbit/s times ms gives bits: 1000 kbit/s over 100 ms are 100000 bits, or 12500 bytes. The
  // product is taken in 64 bits so that it can't overflow before the division.
  max_bytes_in_budget_ = static_cast<int>(static_cast<int64_t>(target_rate_kbps) * WindowMs() / 8);
  bytes_remaining_ =
      std::min(std::max(-max_bytes_in_budget_, bytes_remaining_), max_bytes_in_budget_);
  // The clamp comes first, then the scaling. A debt shrinks by the same ratio as a surplus, and a
  // previous rate of 0 is skipped because it is the divisor.
  if (OxuGlobalConfig::qos_config.enable_bbr && prev_target_rate_kbps_ != 0 &&
      target_rate_kbps < prev_target_rate_kbps_) {
    const float ratio = 1.0f - static_cast<float>(prev_target_rate_kbps_ - target_rate_kbps) /
                                   static_cast<float>(prev_target_rate_kbps_);
    bytes_remaining_ = static_cast<int>(bytes_remaining_ * ratio);
  }
  prev_target_rate_kbps_ = target_rate_kbps;
}

void IntervalBudget::IncreaseBudget(int64_t delta_time_ms) {
  const int64_t bytes = static_cast<int64_t>(target_rate_kbps_) * delta_time_ms / 8;
  const bool was_negative = bytes_remaining_ < 0 || can_build_up_underuse_;
  bytes_remaining_ = static_cast<int>(
      std::min<int64_t>(static_cast<int64_t>(bytes_remaining_) + bytes, max_bytes_in_budget_));
  HOVT_LOG(LS_VERBOSE) << (was_negative ? " send_rate IncreaseBudget "
                                        : " send_rate  IncreaseBudget ")
                       << " bytes " << bytes << " bytes_remaining_ " << bytes_remaining_
                       << " delta_time_ms " << delta_time_ms << " target_rate_kbps_ "
                       << target_rate_kbps_ << " handle " << this;
}

void IntervalBudget::UseBudget(size_t bytes) {
  bytes_remaining_ = static_cast<int>(std::max<int64_t>(
      static_cast<int64_t>(bytes_remaining_) - static_cast<int64_t>(bytes), -max_bytes_in_budget_));
  HOVT_LOG(LS_VERBOSE) << " send_rate UseBudget "
                       << " bytes " << bytes << " bytes_remaining_ " << bytes_remaining_
                       << " handle " << this;
}

size_t IntervalBudget::BytesRemaining() const {
  // A debt reads as 0; cast directly to size_t it would wrap to a huge count.
  return static_cast<size_t>(std::max(0, bytes_remaining_));
}

}  // namespace mrtc_qos
