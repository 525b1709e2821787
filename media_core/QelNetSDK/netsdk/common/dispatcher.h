// oxunet::Dispatcher: the process-wide router of net SDK messages. Plugins register with it and
// are addressed by their PluginAddr; a post finds the destination, applies its enable gates and
// hands the message to the plugin's PostMsg.
//
// Thread-safe. The list mutex is held only while a destination is looked up; the plugin is called
// after it is released, so a plugin must stay alive until it is unregistered and nobody posts to
// it any more.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_DISPATCHER_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_DISPATCHER_H_

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/msg.h"
#include "media_core/QelNetSDK/netsdk/common/plugin.h"
#include "media_core/QelNetSDK/netsdk/common/plugin_addr.h"

namespace oxunet {

class Dispatcher {
 public:
  // The process's dispatcher, created on first use and never destroyed.
  static Dispatcher& Instance();
  // A separate router (tests); plugins still post through Instance().
  Dispatcher() = default;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Gives the plugin an id (unless it holds a positive one), appends it and calls its Init.
  // -1 for a null plugin, else 0. Duplicates are not checked.
  int32_t RegPlugin(Plugin* plugin, const std::string& thread_name, int32_t thread_mode,
                    int64_t tick_period_ms);
  // Removes the first plugin with the same address and calls its Uninit.
  void UnregPlugin(Plugin* plugin);
  // Delivers `msg` to the plugin at `destination`. 0 handed over; otherwise -1 or the plugin's
  // refusal. A refused asynchronous message is deleted; a synchronous one stays with its poster.
  int32_t PostMsg(Msg* msg, const PluginAddr& source, const PluginAddr& destination);
  // Drops every entry of this very object without calling it: a plugin being destroyed while
  // still registered must not stay reachable by posts.
  void ForgetPlugin(const Plugin* plugin);

 private:
  std::mutex list_mutex_;
  std::vector<Plugin*> plugins_;  // guarded by list_mutex_, in registration order
  std::atomic<int32_t> next_id_{0};
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_DISPATCHER_H_
