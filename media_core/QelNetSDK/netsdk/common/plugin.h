// oxunet::Plugin: the base of every net SDK plugin (engine, transport, signalling, DNS, QoS).
// Work reaches a plugin only as messages posted through the oxunet::Dispatcher to its address;
// they run on its PluginThread (shared by name with other plugins, optionally with a tick), or
// inline on the poster's thread in mode 2.
//
// Thread contract: Init, Uninit and the address setters belong to the registering thread (the
// engine's start and stop paths); PostMsg and the gates may be used from any thread; the
// handlers run on the plugin's thread. A plugin is unregistered (Uninit) before it is destroyed;
// the destructor does it otherwise.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PLUGIN_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PLUGIN_H_

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "media_core/QelNetSDK/netsdk/common/msg.h"
#include "media_core/QelNetSDK/netsdk/common/plugin_addr.h"
#include "media_core/QelNetSDK/netsdk/common/plugin_thread.h"
#include "media_core/common/base/ref_count.h"

namespace oxunet {

// Thread modes of Init.
constexpr int32_t kPluginThreadWithTick = 1;
constexpr int32_t kPluginThreadInline = 2;

class Plugin : public PluginThread::Callback {
 public:
  Plugin();
  ~Plugin() override;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // The plugin's message handler. The runtime deletes an asynchronous message after it returns.
  void OnProcessMsg(Msg* msg) override;
  // Called on every tick of the plugin's thread.
  void OnTimer() override;
  // Marks a synchronous message done, waking its poster.
  void OnSyncMsgDone(Msg* msg) override;
  void OnMsgsProcessed() override;

  // Hands `msg` to the plugin's thread, or handles it at once in mode 2. 0 when handed over (or
  // handled); -1 for a null message, no thread, or a refusal by the thread, which then has
  // disposed of an asynchronous message (a synchronous one stays with its poster).
  virtual int32_t PostMsg(Msg* msg);

  // Attaches the plugin to the named thread (mode 1 with a tick of `tick_period_ms`, mode 2 no
  // thread, any other mode a thread without tick). Result 0.
  int32_t Init(int32_t thread_mode, const std::string& thread_name, int64_t tick_period_ms);
  // Detaches it from its thread (its later messages are dropped unhandled).
  void Uninit();

  void SetSinkAddr(const PluginAddr& address);
  void SetEventAddr(const PluginAddr& address);
  // Dispatcher::PostMsg from this plugin's address.
  int32_t PostMsgTo(Msg* msg, const PluginAddr& destination);
  int32_t PostToSinkOrEvent(Msg* msg, bool to_event);

  void SetMediaMessagePostEnable(bool enable);
  void SetEnable(bool enable) { enable_.store(enable); }
  void ClearMsgAllowedDiscard();
  // Blocks until every message queued on the plugin's thread before the call has been handled.
  void WaitMsgsProcessed();

  const PluginAddr& address() const { return address_; }
  PluginAddr* mutable_address() { return &address_; }
  const PluginAddr& sink_addr() const { return sink_addr_; }
  const PluginAddr& event_addr() const { return event_addr_; }
  bool enable() const { return enable_.load(); }
  bool media_enable() const { return media_enable_.load(); }
  int32_t state() const { return state_; }
  int32_t thread_mode() const { return thread_mode_; }
  const rtc::scoped_refptr<PluginThread>& thread() const { return thread_; }

 protected:
  PluginAddr address_;
  PluginAddr event_addr_;
  PluginAddr sink_addr_;
  int32_t state_ = 0;
  int32_t interval_ = 1000;
  std::atomic<bool> enable_{true};
  std::atomic<bool> media_enable_{true};
  rtc::scoped_refptr<PluginThread> thread_;
  int32_t thread_mode_ = 0;

 private:
  std::mutex wait_lock_;
  std::condition_variable wait_cond_;
  bool processed_ = false;  // guarded by wait_lock_
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PLUGIN_H_
