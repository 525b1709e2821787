/*
 * Keeps a map from identity to plugin and turns a message for an identity into a task on that
 * plugin's queue, while an external message goes straight to a callback on the caller's thread.
 * The methods share one pattern: take the pointer or handler out under mutex_, then release the
 * lock before a handler, a post or a plugin destructor can run. Such code may therefore call back
 * into the centre without deadlocking on the non-recursive mutex.
 */
#include "media_core/micro_core/msg_center.h"

#include <utility>

#include "media_core/common/log/logging.h"

namespace avcore {

MsgCenter::MsgCenter() = default;

MsgCenter::~MsgCenter() {
  // Swapped out first so that plugin destructors triggered by the clear run with mutex_ free.
  std::map<int64_t, std::shared_ptr<PluginInterface>> plugins;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    plugins.swap(plugins_);
  }
  plugins.clear();
  extern_handler_ = nullptr;
}

int32_t MsgCenter::RegisterPlugin(std::shared_ptr<PluginInterface> plugin) {
  if (!plugin) return kMcNullArgument;
  std::shared_ptr<PluginInterface> replaced;  // released after the lock
  // The signed cast makes the key match the int32_t that SendMsg looks up. Identity 0x80000001 is
  // stored as -2147483647; widened unsigned it would be 2147483649 and no lookup would find it.
  const int64_t key = static_cast<int32_t>(plugin->GetId());
  const void* address = plugin.get();
  const std::string name = plugin->GetName();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = plugins_.find(key);
    if (it == plugins_.end()) {
      plugins_.emplace(key, std::move(plugin));
    } else {
      replaced = std::move(it->second);
      it->second = std::move(plugin);
    }
  }
  RTC_LOG(LS_INFO) << "msg center register plugin=" << address << ", name=" << name
                   << ", id =" << key << (replaced ? ", Replace" : ", New");
  return 0;
}

int32_t MsgCenter::UnRegisterPlugin(const std::shared_ptr<PluginInterface>& plugin) {
  if (!plugin) return kMcNullArgument;
  std::shared_ptr<PluginInterface> removed;  // released after the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = plugins_.find(static_cast<int32_t>(plugin->GetId()));
    if (it != plugins_.end()) {
      removed = std::move(it->second);
      plugins_.erase(it);
    }
  }
  return 0;
}

int32_t MsgCenter::SendMsg(int32_t id, std::shared_ptr<PluginMsg> msg) {
  if (!msg) return kMcNullArgument;
  std::shared_ptr<PluginInterface> plugin;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = plugins_.find(id);
    if (it == plugins_.end()) return 0;
    plugin = it->second;
  }
  std::shared_ptr<SerialTaskQueue> queue = plugin->GetTaskQueue();
  std::weak_ptr<PluginInterface> weak = plugin;
  std::shared_ptr<CoreTask> task =
      CoreTask::Create(rtc::Location("SendMsg", "msg_center:65"), "PluginMsgProcess",
                       kCoreTaskPluginMsg, [weak, msg = std::move(msg)] {
                         if (std::shared_ptr<PluginInterface> target = weak.lock()) {
                           target->PluginMsgProcess(msg);
                         }
                       });
  // Gives up the strong reference before posting, so the lookup does not prolong the plugin's
  // life. The local queue pointer keeps the task queue itself valid for the post.
  plugin.reset();
  return queue->PostTask(std::move(task));
}

int32_t MsgCenter::SendExternMsg(std::shared_ptr<const PluginMsg> msg) {
  ExternMsgHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The call uses a copy, so a handler replaced meanwhile may still be running; what it captures
    // has to outlive that call.
    handler = extern_handler_;
  }
  if (!handler) return 0;
  return handler(std::move(msg));
}

void MsgCenter::RegisterExternMsgHandler(ExternMsgHandler handler) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    extern_handler_ = std::move(handler);
  }
  RTC_LOG(LS_INFO) << "msg center register extern msg.handler";
}

}  // namespace avcore
