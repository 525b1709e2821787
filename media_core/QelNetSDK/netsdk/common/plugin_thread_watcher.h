// oxunet::PluginThreadWatcher: counts the messages each plugin thread refused, per destination
// plugin, and reports what grew since the last report. One per process; thread-safe.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PLUGIN_THREAD_WATCHER_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PLUGIN_THREAD_WATCHER_H_

#include <stdint.h>

#include <map>
#include <mutex>
#include <string>

namespace oxunet {

class PluginThreadWatcher {
 public:
  // thread name -> plugin name -> messages dropped.
  typedef std::map<std::string, std::map<std::string, int64_t>> DropStatistics;

  static PluginThreadWatcher& Instance();

  void AddDropCount(const std::string& thread_name, const std::string& plugin_name, int64_t n);
  // Forgets the plugin; a thread left without plugins is forgotten too.
  void RemovePlugin(const std::string& thread_name, const std::string& plugin_name);
  // The drops since the previous call, holding only entries that grew.
  DropStatistics GetDropStatistics();
  // As GetDropStatistics, for the threads whose name contains `part` only: the drops of other
  // threads stay unreported for their own reader (each engine reads its own threads).
  DropStatistics GetDropStatistics(const std::string& part);

 private:
  struct Counts {
    int64_t dropped = 0;
    int64_t reported = 0;
  };
  PluginThreadWatcher() = default;

  std::mutex mutex_;
  std::map<std::string, std::map<std::string, Counts>> counts_;  // guarded by mutex_
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PLUGIN_THREAD_WATCHER_H_
