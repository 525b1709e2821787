/*
 * Runs registered modules and posted tasks in repeated passes on one thread. A pass first visits
 * the modules in registration order with lock_ held, then drains the task queue with the lock
 * released around each task, then sleeps until the earliest module time. Callers change the list,
 * the queue or a module's time under lock_ and then set wake_up_, which cuts the sleep short so
 * that the next pass sees the change.
 */
#include "media_core/qos_client/hovt/mrtc/modules/utility/process_thread_impl.h"

#include <utility>

#include "media_core/common/log/trace_event.h"

namespace mrtc_qos {

namespace {

constexpr int64_t kIdleWaitMs = 60000;

// A negative interval gives the current time, which already counts as due: at 5000, 10 gives 5010
// and -3 gives 5000.
int64_t GetNextCallbackTime(Module* module, int64_t time_now) {
  int64_t interval = module->TimeUntilNextRun();
  if (interval < 0) return time_now;
  return time_now + interval;
}

}  // namespace

std::unique_ptr<ProcessThread> ProcessThread::Create(const char* thread_name,
                                                     const mrtc::Clock* clock) {
  return std::make_unique<ProcessThreadImpl>(thread_name, clock);
}

ProcessThreadImpl::ProcessThreadImpl(const char* thread_name, const mrtc::Clock* clock)
    : clock_(clock != nullptr ? clock : mrtc::Clock::GetRealTimeClock()),
      wake_up_(false, false),
      stop_(false),
      thread_name_(thread_name),
      traced_first_pass_(false) {}

ProcessThreadImpl::~ProcessThreadImpl() {
  // A started thread would run on a destroyed object.
  Stop();
  while (!queue_.empty()) queue_.pop();
}

void ProcessThreadImpl::Start() {
  if (thread_) return;
  std::list<Module*> attached;
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (ModuleCallback& m : modules_) attached.push_back(m.module);
  }
  // Called without lock_, so a module may call back into this object, and before the thread
  // exists, so it knows its thread before its first Process().
  for (Module* module : attached) module->OnThreadAttached(this);
  thread_ = std::make_unique<rtc::PlatformThread>(&ProcessThreadImpl::Run, this, thread_name_);
  thread_->Start();
}

void ProcessThreadImpl::Stop() {
  if (!thread_) return;
  {
    std::lock_guard<std::mutex> lock(lock_);
    stop_ = true;
  }
  // Without this the thread could sleep on for up to kIdleWaitMs before it sees stop_.
  wake_up_.Set();
  thread_->Stop();
  // Cleared so that a later Start() gets a thread that runs.
  stop_ = false;
  thread_.reset();
  std::list<Module*> detached;
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (ModuleCallback& m : modules_) detached.push_back(m.module);
  }
  for (Module* module : detached) module->OnThreadAttached(nullptr);
}

// Takes lock_, which is not recursive, so a module must not call this from its own Process(). A
// module that is not registered only causes a pass.
void ProcessThreadImpl::WakeUp(Module* module) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (ModuleCallback& m : modules_) {
      if (m.module == module) m.next_callback = -1;
    }
  }
  wake_up_.Set();
}

void ProcessThreadImpl::PostTask(std::unique_ptr<ProcessTask> task) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    queue_.push(std::move(task));
  }
  wake_up_.Set();
}

void ProcessThreadImpl::RegisterModule(Module* module, const ModulePlace& place) {
  if (thread_) module->OnThreadAttached(this);
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Time 0 makes the first pass ask for the schedule; the module does not run at once unless it
    // is due.
    modules_.push_back(ModuleCallback{module, 0, place});
  }
  wake_up_.Set();
}

void ProcessThreadImpl::DeRegisterModule(Module* module) {
  {
    // Process() runs under this lock, so this waits for a running one to end, and none starts for
    // the module afterwards.
    std::lock_guard<std::mutex> lock(lock_);
    modules_.remove_if([module](const ModuleCallback& m) { return m.module == module; });
  }
  module->OnThreadAttached(nullptr);
}

bool ProcessThreadImpl::Run(void* obj) { return static_cast<ProcessThreadImpl*>(obj)->Process(); }

bool ProcessThreadImpl::Process() {
  if (!traced_first_pass_) {
    traced_first_pass_ = true;
    ScopedTraceEvent trace("mrtc", "ProcessThreadImpl");
  }
  int64_t next_checkpoint = 0;
  {
    std::unique_lock<std::mutex> lock(lock_);
    // Checked before the queue is drained, so tasks still waiting stay queued for a later Start()
    // or the destructor.
    if (stop_) return false;
    // Read under the lock: a wake-up after a clock change is seen with the changed time.
    const int64_t now = NowMs();
    next_checkpoint = now + kIdleWaitMs;
    for (ModuleCallback& m : modules_) {
      if (m.next_callback == 0) m.next_callback = GetNextCallbackTime(m.module, now);
      if (m.next_callback <= now || m.next_callback == -1) {
        {
          ScopedTraceEvent trace("mrtc", "ModuleProcess");
          m.module->Process();
        }
        // Counted from the end of the run: a 10 ms module that took 4 ms starts again 14 ms after
        // its last start.
        m.next_callback = GetNextCallbackTime(m.module, NowMs());
      }
      if (m.next_callback < next_checkpoint) next_checkpoint = m.next_callback;
    }
    while (!queue_.empty()) {
      std::unique_ptr<ProcessTask> task = std::move(queue_.front());
      queue_.pop();
      // A task runs and is destroyed unlocked, so it may post, wake or register; what it posts
      // runs in this same loop.
      lock.unlock();
      task->Run();
      task.reset();
      lock.lock();
    }
  }
  // The clock is read again to take off the time the pass used; when nothing is left, the next
  // pass follows without a wait.
  const int64_t time_to_wait = next_checkpoint - NowMs();
  if (time_to_wait > 0) wake_up_.Wait(static_cast<int>(time_to_wait));
  return true;
}

}  // namespace mrtc_qos
