/*
 * Takes a plugin from attachment to teardown: Init binds it to a named thread or to none, PostMsg
 * hands work to that thread or runs the handler on the spot, and Uninit stops delivery.
 * WaitMsgsProcessed pairs with OnMsgsProcessed through processed_ under wait_lock_. The base
 * handlers for messages and ticks do nothing, so derived classes supply the behaviour.
 */
#include "media_core/QelNetSDK/netsdk/common/plugin.h"

#include "media_core/QelNetSDK/netsdk/common/dispatcher.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/plugin_thread_manager.h"

namespace oxunet {

Plugin::Plugin() = default;

Plugin::~Plugin() {
  NETSDK_INFO("destroy base plugin=%p, name=%s", static_cast<void*>(this), address_.name_.c_str());
  Dispatcher::Instance().ForgetPlugin(this);
  if (state_ == 1) Uninit();
  if (thread_) PluginThreadManager::Instance().ReleasePluginThread(thread_);
  thread_ = nullptr;
}

void Plugin::OnProcessMsg(Msg*) {}

void Plugin::OnTimer() {}

void Plugin::OnSyncMsgDone(Msg* msg) {
  // The cast rests on the kMsgSync mark alone, so only SyncMsg objects may carry it; other
  // messages are left untouched.
  if (msg != nullptr && msg->sync_ == kMsgSync) static_cast<SyncMsg*>(msg)->SignalDone(0);
}

void Plugin::OnMsgsProcessed() {
  {
    std::lock_guard<std::mutex> hold(wait_lock_);
    processed_ = true;
  }
  wait_cond_.notify_all();
}

int32_t Plugin::PostMsg(Msg* msg) {
  if (msg == nullptr) return -1;
  if (thread_mode_ == kPluginThreadInline) {
    OnProcessMsg(msg);
    // A synchronous message is only marked done, as its poster still holds it and reads the
    // result; an asynchronous one has no other owner left and is deleted.
    if (msg->sync_ == kMsgSync) {
      OnSyncMsgDone(msg);
    } else {
      delete msg;
    }
    return 0;
  }
  if (!thread_) {
    DisposeRefusedMsg(msg);
    return -1;
  }
  return thread_->ReceiveMsg(address_, msg);
}

int32_t Plugin::Init(int32_t thread_mode, const std::string& thread_name, int64_t tick_period_ms) {
  NETSDK_INFO("plugin[%s] init, type=%d, prev state=%d, thread name=%s", address_.name_.c_str(),
              thread_mode, state_, thread_name.c_str());
  thread_mode_ = thread_mode;
  if (thread_mode != kPluginThreadInline) {
    thread_ = PluginThreadManager::Instance().GetPluginThread(
        thread_name, thread_mode == kPluginThreadWithTick, tick_period_ms);
    // Later calls hand the thread this same address_, so its id and name must be set before Init.
    thread_->AddPlugin(address_, this);
  }
  state_ = 1;
  return 0;
}

void Plugin::Uninit() {
  NETSDK_INFO("plugin[%s] uninit, type=%d, state=%d", address_.name_.c_str(), thread_mode_, state_);
  // A repeated call finds state 0 and skips Stop. thread_ is kept, so thread() stays usable after
  // detaching.
  if (state_ != 0 && thread_mode_ != kPluginThreadInline && thread_) thread_->Stop(address_);
  state_ = 0;
}

void Plugin::SetSinkAddr(const PluginAddr& address) {
  sink_addr_ = address;
  NETSDK_DEBUG("this plug=%s, sink plug=%s", address_.name_.c_str(), address.name_.c_str());
}

void Plugin::SetEventAddr(const PluginAddr& address) {
  event_addr_ = address;
  NETSDK_DEBUG("this plug=%s, event plug=%s", address_.name_.c_str(), address.name_.c_str());
}

int32_t Plugin::PostMsgTo(Msg* msg, const PluginAddr& destination) {
  return Dispatcher::Instance().PostMsg(msg, address_, destination);
}

int32_t Plugin::PostToSinkOrEvent(Msg* msg, bool to_event) {
  return PostMsgTo(msg, to_event ? event_addr_ : sink_addr_);
}

void Plugin::SetMediaMessagePostEnable(bool enable) {
  NETSDK_INFO("plugin [%s] set media message post enable %d", address_.name_.c_str(),
              enable ? 1 : 0);
  media_enable_.store(enable);
}

void Plugin::ClearMsgAllowedDiscard() {
  if (thread_) thread_->ClearMsgAllowedDiscard(address_);
}

void Plugin::WaitMsgsProcessed() {
  NETSDK_INFO("plugin[%s] process remained msgs, type=%d, state=%d", address_.name_.c_str(),
              thread_mode_, state_);
  {
    std::lock_guard<std::mutex> hold(wait_lock_);
    // Cleared before the request below: done afterwards, it could wipe out a completion already
    // signalled and leave the wait hanging.
    processed_ = false;
  }
  if (state_ == 0 || thread_mode_ == kPluginThreadInline || !thread_) return;
  if (thread_->IsCurrent()) {
    // Nothing queued behind this handler can run while it blocks.
    NETSDK_WARN("plugin[%s] waits for its own thread, thread=%s", address_.name_.c_str(),
                thread_->name().c_str());
    return;
  }
  if (thread_->ProcessRemainMsgs(address_) != 0) return;
  std::unique_lock<std::mutex> hold(wait_lock_);
  // The predicate also covers a completion that arrives before this wait starts.
  wait_cond_.wait(hold, [this] { return processed_; });
}

}  // namespace oxunet
