// What a process thread runs: a module says when it next wants to run and does its work in
// Process(); it is told when it is attached to a thread and detached (null).
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_UTILITY_MODULE_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_UTILITY_MODULE_H_

#include <cstdint>

namespace mrtc_qos {

class ProcessThread;

class Module {
 public:
  // Milliseconds until the next Process(); negative means now.
  virtual int64_t TimeUntilNextRun() = 0;
  virtual void Process() = 0;
  virtual void OnThreadAttached(ProcessThread* /*process_thread*/) {}

 protected:
  virtual ~Module() = default;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_UTILITY_MODULE_H_
