// Frame pacing and the render-time average of the render plugin. The pacer's interval is set
// from any thread and read on the render thread, so both are atomic (relaxed order: each value
// stands alone). Check runs on the render thread only.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PLUGIN_FRAME_PACER_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PLUGIN_FRAME_PACER_H_

#include <stdint.h>

#include <algorithm>
#include <atomic>

namespace avcore {

class FramePacer {
 public:
  // Interval and credit = 1000000 / fps microseconds, 0 for fps 0.
  void SetFrameRate(int32_t fps) {
    const int64_t interval = fps > 0 ? 1000000 / fps : 0;
    frame_interval_.store(interval, std::memory_order_relaxed);
    credit_.store(interval, std::memory_order_relaxed);
  }
  int64_t frame_interval() const { return frame_interval_.load(std::memory_order_relaxed); }

  // 1 to drop the frame at ts (microseconds), 0 to let it pass. Lateness carries over in the
  // credit; a frame not after the last passed one passes and moves the mark back to it.
  int32_t Check(int64_t interval, int64_t ts) {
    const int64_t credit = credit_.load(std::memory_order_relaxed);
    if (interval >= 1 && last_paced_time_ >= 1 && last_paced_time_ < ts) {
      const int64_t elapsed = ts - last_paced_time_;
      if (credit >= elapsed) return 1;
      int64_t next = credit + interval - elapsed;
      if (next < 0) next = frame_interval();
      credit_.store(next, std::memory_order_relaxed);
    }
    last_paced_time_ = ts;
    return 0;
  }

  int64_t credit() const { return credit_.load(std::memory_order_relaxed); }
  int64_t last_paced_time() const { return last_paced_time_; }

 private:
  std::atomic<int64_t> frame_interval_{0};
  std::atomic<int64_t> credit_{0};
  int64_t last_paced_time_ = 0;  // render thread only
};

// Moving average of integer samples over a window, in integer arithmetic (mean, remainder,
// count): the first sample becomes the mean, from the window-th on each weighs 1/window.
class RenderTimeAverager {
 public:
  explicit RenderTimeAverager(int32_t window) : window_(std::max(1, window)) {}
  void SetWindow(int32_t window) { window_ = std::max(1, window); }
  void AddSample(int64_t sample) {
    const int64_t d = std::min<int64_t>(count_, window_ - 1);
    const int64_t mean = mean_.load(std::memory_order_relaxed);
    const int64_t total = mean * d + remainder_ + sample * (window_ - d);
    const int64_t next = total / window_;
    remainder_ = total - next * window_;
    mean_.store(next, std::memory_order_relaxed);
    ++count_;
  }
  // Any thread.
  int64_t mean() const { return mean_.load(std::memory_order_relaxed); }
  int32_t count() const { return count_; }

 private:
  int32_t window_;
  std::atomic<int64_t> mean_{0};
  int64_t remainder_ = 0;  // render thread only
  int32_t count_ = 0;      // render thread only
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PLUGIN_FRAME_PACER_H_
