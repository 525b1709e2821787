/*
 * Keeps one plugin thread per name and hands out shared references to it. GetPluginThread reuses,
 * restarts or creates the thread, and ReleasePluginThread drops the map's reference once the
 * worker has ended. threads_ has no lock, so calls must not overlap.
 */
#include "media_core/QelNetSDK/netsdk/common/plugin_thread_manager.h"

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

PluginThreadManager& PluginThreadManager::Instance() {
  static PluginThreadManager* const manager = new PluginThreadManager();
  return *manager;
}

rtc::scoped_refptr<oxunet::PluginThread> PluginThreadManager::GetPluginThread(
    const std::string& name, bool with_tick, int64_t tick_period_ms) {
  auto it = threads_.find(name);
  if (it != threads_.end()) {
    NETSDK_INFO("GetPluginThread, thread has Created, name=%s", name.c_str());
    rtc::scoped_refptr<oxunet::PluginThread> thread = it->second;
    // Merged before Start, so a restarted worker begins with the combined tick settings.
    thread->Merge(with_tick, tick_period_ms);
    if (!thread->IsRunning()) thread->Start();
    return thread;
  }
  NETSDK_INFO("GetPluginThread, Created new thread, name=%s", name.c_str());
  rtc::scoped_refptr<oxunet::PluginThread> thread(
      new rtc::RefCountedObject<oxunet::PluginThread>(name, with_tick, tick_period_ms));
  thread->Start();
  threads_[name] = thread;
  return thread;
}

void PluginThreadManager::ReleasePluginThread(
    const rtc::scoped_refptr<oxunet::PluginThread>& thread) {
  if (!thread) return;
  auto it = threads_.find(thread->name());
  // Comparing pointers keeps a newer thread registered under the same name from being forgotten.
  if (it == threads_.end() || it->second.get() != thread.get() || thread->IsRunning()) return;
  NETSDK_INFO("ReleasePluginThread, release thread, name=%s", thread->name().c_str());
  threads_.erase(it);
}
