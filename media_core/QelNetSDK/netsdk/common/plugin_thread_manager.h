// PluginThreadManager: the process's named plugin threads. A name asked for again gets the same
// thread (with the smaller tick period of the two asks); a thread whose plugins all stopped is
// started again on the next ask, or forgotten by ReleasePluginThread.
//
// Thread-compatible: used only from the engine's start and stop paths.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PLUGIN_THREAD_MANAGER_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PLUGIN_THREAD_MANAGER_H_

#include <stdint.h>

#include <map>
#include <string>

#include "media_core/QelNetSDK/netsdk/common/plugin_thread.h"
#include "media_core/common/base/ref_count.h"

class PluginThreadManager {
 public:
  static PluginThreadManager& Instance();

  // The running thread of that name, made and started when new or stopped.
  rtc::scoped_refptr<oxunet::PluginThread> GetPluginThread(const std::string& name, bool with_tick,
                                                           int64_t tick_period_ms);
  // Forgets the thread when it is registered under its name and no longer runs.
  void ReleasePluginThread(const rtc::scoped_refptr<oxunet::PluginThread>& thread);

  bool HasThreadForTesting(const std::string& name) const { return threads_.count(name) != 0; }

 private:
  PluginThreadManager() = default;

  std::map<std::string, rtc::scoped_refptr<oxunet::PluginThread>> threads_;
};

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PLUGIN_THREAD_MANAGER_H_
