/*
 * Routes messages between plugins by looking up the destination address in a mutex-guarded list.
 * RegPlugin adds an entry and UnregPlugin or ForgetPlugin removes it, while PostMsg searches the
 * list and then checks the plugin's gates. Plugin Init, Uninit and PostMsg run after the mutex is
 * released, so they can call back into the dispatcher without deadlocking on it.
 */
#include "media_core/QelNetSDK/netsdk/common/dispatcher.h"

#include <algorithm>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {

Dispatcher& Dispatcher::Instance() {
  static Dispatcher* const dispatcher = new Dispatcher();
  return *dispatcher;
}

int32_t Dispatcher::RegPlugin(Plugin* plugin, const std::string& thread_name, int32_t thread_mode,
                              int64_t tick_period_ms) {
  if (plugin == nullptr) {
    NETSDK_ERROR("register service is null");
    return -1;
  }
  // fetch_add returns the value before the increment, so assigned ids count up from 0 and stay
  // distinct across threads.
  if (plugin->address().id_ < 1) plugin->mutable_address()->id_ = next_id_.fetch_add(1);
  {
    std::lock_guard<std::mutex> hold(list_mutex_);
    plugins_.push_back(plugin);
  }
  // The plugin is already listed here, so a post from another thread can find it before Init
  // returns.
  plugin->Init(thread_mode, thread_name, tick_period_ms);
  NETSDK_DEBUG("register plugin=%s", plugin->address().name_.c_str());
  return 0;
}

void Dispatcher::UnregPlugin(Plugin* plugin) {
  if (plugin == nullptr) {
    NETSDK_ERROR("unregister plugin failed, plugin is null.");
    return;
  }
  Plugin* removed = nullptr;
  {
    std::lock_guard<std::mutex> hold(list_mutex_);
    if (plugins_.empty()) {
      NETSDK_ERROR("unregister plugin by addr[type:%u id:%u] failed, list is empty.",
                   plugin->address().type_, static_cast<uint32_t>(plugin->address().id_));
      return;
    }
    for (auto it = plugins_.begin(); it != plugins_.end(); ++it) {
      // Matching is by address, not by pointer: the plugin removed and uninitialised may be
      // another object than the argument. When nothing matches, the call ends silently.
      if ((*it)->address() == plugin->address()) {
        removed = *it;
        plugins_.erase(it);
        break;
      }
    }
  }
  if (removed != nullptr) removed->Uninit();
}

void Dispatcher::ForgetPlugin(const Plugin* plugin) {
  std::lock_guard<std::mutex> hold(list_mutex_);
  // Compares pointers only and never reads the plugin, so it works during destruction. Repeated
  // registrations of the object all go at once.
  plugins_.erase(std::remove(plugins_.begin(), plugins_.end(), plugin), plugins_.end());
}

int32_t Dispatcher::PostMsg(Msg* msg, const PluginAddr& /*source*/, const PluginAddr& destination) {
  if (msg == nullptr) return -1;
  Plugin* plugin = nullptr;
  {
    std::lock_guard<std::mutex> hold(list_mutex_);
    if (plugins_.empty()) {
      NETSDK_WARN("post msg fail, plug num=%zu, msg id=%d", plugins_.size(), msg->msg_id_);
      // Disposal comes after the log line because it may delete the message, whose id the log
      // reads.
      DisposeRefusedMsg(msg);
      return -1;
    }
    for (Plugin* candidate : plugins_) {
      if (candidate->address() == destination) {
        plugin = candidate;
        break;
      }
    }
  }
  if (plugin == nullptr) {
    NETSDK_ERROR("dispatcher postmsg failed, cannot found service[type:%u, id:%u, name:%s]",
                 destination.type_, static_cast<uint32_t>(destination.id_),
                 destination.name_.c_str());
    DisposeRefusedMsg(msg);
    return -1;
  }
  // Stop and reset messages skip both gates, so a disabled plugin can still be stopped or reset.
  if (msg->msg_id_ != kMsgIdStop && msg->msg_id_ != kMsgIdReset) {
    if (!plugin->enable()) {
      NETSDK_WARN("post msg fail, enable=%d, msg id=%d", 0, msg->msg_id_);
      DisposeRefusedMsg(msg);
      return -1;
    }
    // With media disabled, only messages marked as discardable are refused; the rest still go
    // through.
    if (!plugin->media_enable() && msg->allow_discard_) {
      NETSDK_WARN("post media msg fail, media enable=%d, msg id=%d", 0, msg->msg_id_);
      DisposeRefusedMsg(msg);
      return -1;
    }
  }
  // Ownership passes to the plugin here. The message is not touched afterwards, even on refusal,
  // so the error log names only the destination.
  const int32_t result = plugin->PostMsg(msg);
  if (result != 0) {
    NETSDK_ERROR("dispatcher postmsg failed, destination service[type:%u, id:%u, name:%s]",
                 destination.type_, static_cast<uint32_t>(destination.id_),
                 destination.name_.c_str());
  }
  return result;
}

}  // namespace oxunet
