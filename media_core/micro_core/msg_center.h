// Routes plugin messages to plugins by identity and hands external messages (the plugins' events
// for the engine) to the one external handler.
//
// Thread-safe: registration, SendMsg and SendExternMsg may come from any plugin's queue thread and
// from the engine's thread. The map is guarded by mutex_, which is released before a task is
// posted or the external handler is called. Registered plugins are held strongly until they are
// unregistered; a message task holds its plugin only weakly.
#ifndef MEDIA_CORE_MICRO_CORE_MSG_CENTER_H_
#define MEDIA_CORE_MICRO_CORE_MSG_CENTER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "media_core/micro_core/plugin_interface.h"

namespace avcore {

using ExternMsgHandler = std::function<int32_t(std::shared_ptr<const PluginMsg>)>;

class MsgCenter {
 public:
  MsgCenter();
  ~MsgCenter();
  MsgCenter(const MsgCenter&) = delete;
  MsgCenter& operator=(const MsgCenter&) = delete;

  // 0, or kMcNullArgument for an empty plugin. A second plugin of the same identity replaces the
  // first.
  int32_t RegisterPlugin(std::shared_ptr<PluginInterface> plugin);
  int32_t UnRegisterPlugin(const std::shared_ptr<PluginInterface>& plugin);
  // Posts the message to the plugin registered under `id`: 0 (also when none is: dropped),
  // kMcNullArgument for an empty message, or the post result.
  int32_t SendMsg(int32_t id, std::shared_ptr<PluginMsg> msg);
  // The external handler's result on the calling thread; 0 when none is registered.
  int32_t SendExternMsg(std::shared_ptr<const PluginMsg> msg);
  void RegisterExternMsgHandler(ExternMsgHandler handler);

 private:
  std::mutex mutex_;
  ExternMsgHandler extern_handler_;  // guarded by mutex_ (copied out before a call)
  std::map<int64_t, std::shared_ptr<PluginInterface>> plugins_;  // guarded by mutex_
};

}  // namespace avcore

#endif  // MEDIA_CORE_MICRO_CORE_MSG_CENTER_H_
