// oxunet::TickGrid: the schedule of a plugin thread's periodic tick. Ticks lie on a fixed grid
// from the first one (start + n x period), never drift and are never skipped; a caller that falls
// behind runs at most `ticks_per_pass` overdue ticks per pass and catches up over later passes.
//
// Thread-compatible: owned by one worker.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_TICK_GRID_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_TICK_GRID_H_

#include <stdint.h>

namespace oxunet {

class TickGrid {
 public:
  explicit TickGrid(int32_t ticks_per_pass = 1) : ticks_per_pass_(ticks_per_pass) {}

  // One pass at time `now_ms` with the current `period_ms`: runs `tick()` for each due tick, at
  // most ticks_per_pass times, and returns the milliseconds until the next one is due (0 or less
  // while ticks are still overdue). The first pass fixes the grid's start at `now_ms`.
  template <typename F>
  int64_t RunPass(int64_t now_ms, int64_t period_ms, F&& tick) {
    if (start_ms_ == 0) start_ms_ = now_ms;
    int64_t left = TimeLeft(now_ms, period_ms);
    int32_t ran = 0;
    while (left <= 0 && ran < ticks_per_pass_) {
      tick();
      ++ticks_done_;
      ++ran;
      left = TimeLeft(now_ms, period_ms);
    }
    return left;
  }

  int64_t start_ms() const { return start_ms_; }
  int64_t ticks_done() const { return ticks_done_; }

 private:
  int64_t TimeLeft(int64_t now_ms, int64_t period_ms) const {
    return start_ms_ + (ticks_done_ + 1) * period_ms - now_ms;
  }

  int64_t start_ms_ = 0;
  int64_t ticks_done_ = 0;
  const int32_t ticks_per_pass_;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_TICK_GRID_H_
