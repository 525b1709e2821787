// Where the device buffer's statistics tasks run and what time it is there. The default runs
// them on the task queue "AudioDeviceBufferTimer" against the real-time clock; tests hand in one
// that runs them when the test advances a simulated clock. Implementations are thread-safe.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_TASK_RUNNER_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_TASK_RUNNER_H_

#include <stdint.h>

#include <functional>
#include <memory>

#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace mrtc {

class AudioDeviceTaskRunner {
 public:
  // Reads time from `clock`, which must outlive the runner.
  explicit AudioDeviceTaskRunner(const Clock* clock) : clock_(clock) {}
  virtual ~AudioDeviceTaskRunner() = default;
  AudioDeviceTaskRunner(const AudioDeviceTaskRunner&) = delete;
  AudioDeviceTaskRunner& operator=(const AudioDeviceTaskRunner&) = delete;

  // Milliseconds of the clock (monotonic).
  int64_t TimeMillis() const { return clock_->TimeInMilliseconds(); }
  const Clock* clock() const { return clock_; }
  // Tasks run one at a time, in order of due time (posting order for equal times).
  virtual void PostTask(std::function<void()> task) = 0;
  virtual void PostDelayedTask(std::function<void()> task, uint32_t delay_ms) = 0;
  // Waits for a running task, then drops every queued one; later posts are dropped too.
  // Not to be called from a task.
  virtual void Stop() = 0;

 private:
  const Clock* const clock_;
};

// The task queue "AudioDeviceBufferTimer" at normal priority.
std::unique_ptr<AudioDeviceTaskRunner> CreateAudioDeviceTaskRunner();

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_TASK_RUNNER_H_
