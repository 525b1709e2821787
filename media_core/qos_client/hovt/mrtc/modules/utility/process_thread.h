// The engine's periodic scheduler: one named thread that runs each registered module's Process()
// when the module asks for it, and posted one-shot tasks. Thread-safe: registration, wake-ups
// and posts may come from any thread; modules run on the thread with its lock held, so a
// module's Process() must not register or remove modules.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_UTILITY_PROCESS_THREAD_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_UTILITY_PROCESS_THREAD_H_

#include <memory>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/utility/module.h"

namespace mrtc_qos {

class ProcessTask {
 public:
  virtual ~ProcessTask() = default;
  virtual void Run() = 0;
};

// Where a module was registered, for tracing.
struct ModulePlace {
  const char* file = "";
  const char* function = "";
};
#define HOVT_MODULE_PLACE (::mrtc_qos::ModulePlace{__FILE__, __FUNCTION__})

class ProcessThread {
 public:
  virtual ~ProcessThread() = default;

  // `thread_name` must outlive the thread (the engine passes fixed texts). Module schedules are
  // kept on `clock`'s monotonic milliseconds (the real-time clock when null; it outlives the
  // thread); the thread waits in real time, so a simulated clock's module runs at the first
  // pass after the clock reached its time (a wake-up or a post starts a pass).
  static std::unique_ptr<ProcessThread> Create(const char* thread_name,
                                               const mrtc::Clock* clock = nullptr);

  // Both do nothing when already done.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Runs the module in the next pass whatever its schedule.
  virtual void WakeUp(Module* module) = 0;
  virtual void PostTask(std::unique_ptr<ProcessTask> task) = 0;
  virtual void RegisterModule(Module* module, const ModulePlace& place) = 0;
  virtual void DeRegisterModule(Module* module) = 0;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_UTILITY_PROCESS_THREAD_H_
