// A byte budget refilled with elapsed time at a target rate and spent with sent bytes. Unspent
// budget accumulates over a window of 500 ms, or 100 ms while `enable_bbr` is on; overuse goes
// negative down to minus one window. Thread-compatible (the pacer's lock guards it).
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_INTERVAL_BUDGET_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_INTERVAL_BUDGET_H_

#include <cstddef>
#include <cstdint>

namespace mrtc_qos {

class IntervalBudget {
 public:
  explicit IntervalBudget(int initial_target_rate_kbps);

  // With `enable_bbr` on, lowering the rate also scales the remainder by new / previous.
  void set_target_rate_kbps(int target_rate_kbps);
  void IncreaseBudget(int64_t delta_time_ms);
  void UseBudget(size_t bytes);
  size_t BytesRemaining() const;
  // What has been spent beyond the budget (0 while some is left).
  int debt_bytes() const { return bytes_remaining_ < 0 ? -bytes_remaining_ : 0; }
  int target_rate_kbps() const { return target_rate_kbps_; }
  int max_bytes_in_budget() const { return max_bytes_in_budget_; }

 private:
  int target_rate_kbps_;
  int max_bytes_in_budget_;
  int bytes_remaining_;
  bool can_build_up_underuse_;
  int prev_target_rate_kbps_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_INTERVAL_BUDGET_H_
