#include "media_core/common/audio/audio_device/audio_device_task_runner.h"

#include <mutex>

#include "media_core/common/mrtc/thread/task_queue.h"

namespace mrtc {
namespace {

class TaskQueueRunner : public AudioDeviceTaskRunner {
 public:
  TaskQueueRunner()
      : AudioDeviceTaskRunner(Clock::GetRealTimeClock()),
        queue_(new rtc::TaskQueue("AudioDeviceBufferTimer")) {}
  ~TaskQueueRunner() override { Stop(); }

  void PostTask(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_) queue_->PostTask(std::move(task));
  }

  void PostDelayedTask(std::function<void()> task, uint32_t delay_ms) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_) queue_->PostDelayedTask(std::move(task), delay_ms);
  }

  void Stop() override {
    std::unique_ptr<rtc::TaskQueue> queue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue.swap(queue_);
    }
    // Joined outside the lock: a running task may still post (and have it dropped).
    queue.reset();
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<rtc::TaskQueue> queue_;
};

}  // namespace

std::unique_ptr<AudioDeviceTaskRunner> CreateAudioDeviceTaskRunner() {
  return std::make_unique<TaskQueueRunner>();
}

}  // namespace mrtc
