#include "media_core/micro_core/task_base_thread.h"

#include <pthread.h>

#include <sstream>
#include <utility>

#include "media_core/common/base/platform_thread_types.h"
#include "media_core/common/crash/crash_signal_handler.h"
#include "media_core/common/log/logging.h"

namespace avbase {

namespace {
constexpr auto kIdleWait = std::chrono::milliseconds(1000);
// Linux keeps 15 characters of a thread name (and refuses longer ones).
constexpr size_t kMaxOsThreadName = 15;
}  // namespace

TaskBaseFixedThread::TaskBaseFixedThread(const std::string& name)
    : state_(std::make_shared<State>()), name_(name) {
  // The loop gets its own reference to the state and a copy of the name, never `this`.
  thread_ = std::thread(&TaskBaseFixedThread::Loop, state_, name_, static_cast<const void*>(this));
  started_ = true;
  std::ostringstream id;
  id << thread_.get_id();
  thread_id_text_ = id.str();
}

TaskBaseFixedThread::~TaskBaseFixedThread() {
  // The owner normally stops first; an owner that did not must not leave a joinable thread
  // behind (std::thread would terminate the process).
  std::lock_guard<std::mutex> lock(thread_mutex_);
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> state_lock(state_->mutex);
      state_->running = false;
      state_->pending.clear();
    }
    state_->cond.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

bool TaskBaseFixedThread::IsCurrent() const {
  return state_->thread_id.load(std::memory_order_relaxed) == rtc::CurrentThreadId();
}

int32_t TaskBaseFixedThread::PostTask(std::shared_ptr<ThreadTaskInterface> task) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->running) return -1;
    state_->pending.push_back(std::move(task));
  }
  state_->cond.notify_all();
  return 0;
}

int32_t TaskBaseFixedThread::RemoveTask(const ThreadTaskInterface* task) {
  PendingList removed;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto& pending = state_->pending;
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->get() == task) {
        removed.push_back(std::move(*it));
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
  }
  // `removed` is released here, outside the lock: it may hold the last reference to a queue.
  return 0;
}

void TaskBaseFixedThread::Stop() {
  PendingList dropped;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->running = false;
    dropped.swap(state_->pending);
  }
  state_->cond.notify_all();
  dropped.clear();

  std::lock_guard<std::mutex> lock(thread_mutex_);
  const bool on_worker = thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
  if (thread_.joinable() && !on_worker && started_) {
    RTC_LOG(LS_INFO) << "TaskBaseFixedThread::Stop(). this=" << static_cast<const void*>(this)
                     << ", name=" << name_;
    thread_.join();
    thread_ = std::thread();
    return;
  }
  RTC_LOG(LS_ERROR) << "TaskBasePoolThread::PoolThread::Stop() fail. this="
                    << static_cast<const void*>(this) << ", name=" << name_
                    << ", thread handler=" << static_cast<const void*>(&thread_)
                    << ", thread_id_=" << state_->thread_id.load(std::memory_order_relaxed)
                    << ", now thread id=" << rtc::CurrentThreadId();
  if (on_worker) {
    // Stopped from one of its own runs (a plugin released on its own queue): the loop ends when
    // that run returns. Detaching keeps a joinable thread from being destroyed later.
    thread_.detach();
  }
}

void TaskBaseFixedThread::ThreadLoop() { Loop(state_, name_, this); }

void TaskBaseFixedThread::Loop(std::shared_ptr<State> state, std::string name, const void* owner) {
  state->thread_id.store(rtc::CurrentThreadId(), std::memory_order_relaxed);
  pthread_setname_np(pthread_self(), name.substr(0, kMaxOsThreadName).c_str());
  // Plugin code runs here: a stack overflow must still find a stack for the crash handler.
  crash::EnsureAlternateSignalStack();
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    if (!state->running) {
      lock.unlock();
      RTC_LOG(LS_INFO) << "thread this=" << owner << ", name=" << name << " is stop compleate.";
      return;
    }
    if (state->pending.empty()) {
      // One bounded wait per pass, so an idle worker still comes round once a second.
      state->cond.wait_for(lock, kIdleWait);
    }
    while (state->running && !state->pending.empty()) {
      std::shared_ptr<ThreadTaskInterface> task = std::move(state->pending.front());
      state->pending.pop_front();
      lock.unlock();
      task->Run();
      // May be the last reference: the queue's destruction then runs here, unlocked, and may
      // stop (and so detach) this very thread; only `state` is used afterwards.
      task.reset();
      lock.lock();
    }
  }
}

int32_t TaskBaseNoThread::PostTask(std::shared_ptr<ThreadTaskInterface> task) {
  if (task) task->Run();
  return 0;
}

}  // namespace avbase
