/*
 * Keeps two running totals per thread and plugin, drops counted and drops already reported.
 * AddDropCount raises the first, and GetDropStatistics returns the difference and levels the two.
 */
#include "media_core/QelNetSDK/netsdk/common/plugin_thread_watcher.h"

namespace oxunet {

PluginThreadWatcher& PluginThreadWatcher::Instance() {
  static PluginThreadWatcher* const watcher = new PluginThreadWatcher();
  return *watcher;
}

void PluginThreadWatcher::AddDropCount(const std::string& thread_name,
                                       const std::string& plugin_name, int64_t n) {
  std::lock_guard<std::mutex> hold(mutex_);
  counts_[thread_name][plugin_name].dropped += n;
}

void PluginThreadWatcher::RemovePlugin(const std::string& thread_name,
                                       const std::string& plugin_name) {
  // Drops not yet reported are lost here; a plugin counted again under the same name starts from
  // zero.
  std::lock_guard<std::mutex> hold(mutex_);
  auto thread = counts_.find(thread_name);
  if (thread == counts_.end()) return;
  thread->second.erase(plugin_name);
  if (thread->second.empty()) counts_.erase(thread);
}

PluginThreadWatcher::DropStatistics PluginThreadWatcher::GetDropStatistics() {
  return GetDropStatistics(std::string());
}

PluginThreadWatcher::DropStatistics PluginThreadWatcher::GetDropStatistics(
    const std::string& part) {
  DropStatistics grown;
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto& thread : counts_) {
    if (thread.first.find(part) == std::string::npos) continue;
    for (auto& plugin : thread.second) {
      Counts& counts = plugin.second;
      // With 5 dropped and 3 reported, the entry is 2 and reported becomes 5, so the next call
      // omits the plugin until it drops more. Reading and marking under one lock gives each drop
      // to a single reader.
      if (counts.dropped > counts.reported) {
        grown[thread.first][plugin.first] = counts.dropped - counts.reported;
        counts.reported = counts.dropped;
      }
    }
  }
  return grown;
}

}  // namespace oxunet
