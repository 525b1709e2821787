// The process thread behind ProcessThread::Create. See process_thread.h for the contract.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_UTILITY_PROCESS_THREAD_IMPL_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_UTILITY_PROCESS_THREAD_IMPL_H_

#include <list>
#include <memory>
#include <mutex>
#include <queue>

#include "media_core/common/base/event.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/common/mrtc/thread/platform_thread.h"
#include "media_core/qos_client/hovt/mrtc/modules/utility/process_thread.h"

namespace mrtc_qos {

class ProcessThreadImpl : public ProcessThread {
 public:
  // `clock` may be null (the real-time clock).
  ProcessThreadImpl(const char* thread_name, const mrtc::Clock* clock);
  // Deletes queued tasks without running them. The owner stops a started thread first.
  ~ProcessThreadImpl() override;

  void Start() override;
  void Stop() override;
  void WakeUp(Module* module) override;
  void PostTask(std::unique_ptr<ProcessTask> task) override;
  void RegisterModule(Module* module, const ModulePlace& place) override;
  void DeRegisterModule(Module* module) override;

 private:
  struct ModuleCallback {
    Module* module;
    // 0: not computed yet; -1: run at once.
    int64_t next_callback;
    ModulePlace place;
  };

  static bool Run(void* obj);
  bool Process();

  int64_t NowMs() const { return clock_->TimeInMilliseconds(); }

  const mrtc::Clock* const clock_;
  std::mutex lock_;
  rtc::Event wake_up_;
  std::unique_ptr<rtc::PlatformThread> thread_;
  std::list<ModuleCallback> modules_;
  std::queue<std::unique_ptr<ProcessTask>> queue_;
  bool stop_;
  const char* const thread_name_;
  bool traced_first_pass_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_UTILITY_PROCESS_THREAD_IMPL_H_
