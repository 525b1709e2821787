// oxunet::PluginThread: a named worker shared by several net SDK plugins. It runs their messages
// one at a time in arrival order and, with a tick, calls every attached plugin's OnTimer on a
// fixed grid of `tick period` milliseconds. The queue is bounded for allow-discard (media)
// messages only: while more than 1024 messages wait, such a message is refused and counted in
// the PluginThreadWatcher; control messages are never bounded.
//
// Thread-safe: any thread may post (ReceiveMsg), stop or flush. Lock order: the queue mutex and
// the plugin-map mutex are never held together. Handlers run with neither held, except OnTimer,
// which runs with the plugin-map mutex held (a tick handler must not attach or stop plugins of
// its own thread).
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PLUGIN_THREAD_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PLUGIN_THREAD_H_

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "media_core/QelNetSDK/netsdk/common/msg.h"
#include "media_core/QelNetSDK/netsdk/common/plugin_addr.h"
#include "media_core/QelNetSDK/netsdk/common/tick_grid.h"
#include "media_core/common/base/ref_count.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace oxunet {

class PluginThread : public rtc::RefCountInterface {
 public:
  // What a thread calls on its plugins, all on its worker.
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual void OnProcessMsg(Msg* msg) = 0;
    virtual void OnTimer() = 0;
    virtual void OnSyncMsgDone(Msg* msg) = 0;
    virtual void OnMsgsProcessed() = 0;
  };

  static constexpr size_t kMaxQueuedDiscardable = 1024;

  // Made through rtc::RefCountedObject; the tick follows `clock` (the real-time clock when null),
  // which must outlive the thread.
  PluginThread(const std::string& name, bool with_tick, int64_t tick_period_ms,
               const mrtc::Clock* clock = nullptr);
  PluginThread(const PluginThread&) = delete;
  PluginThread& operator=(const PluginThread&) = delete;

  // Attaches `plugin` under address.id_ (a negative id or null plugin is ignored; an id already
  // attached keeps its first plugin) and counts one more user.
  void AddPlugin(const PluginAddr& address, Callback* plugin);
  // Starts the worker, which names its OS thread after the thread (the kernel keeps 15 bytes).
  void Start();
  // Queues the stop message for the plugin and detaches it: when Stop returns, the worker no
  // longer calls that plugin (from another thread, Stop waits for a handler of it that is
  // running). The last user's Stop joins the worker.
  void Stop(const PluginAddr& address);
  // Queues `msg` for the plugin with address.id_. 0 queued; -1 refused (null message, negative
  // id, or an allow-discard message while more than 1024 wait). A refused asynchronous message is
  // deleted; a refused synchronous one stays with its poster.
  int32_t ReceiveMsg(const PluginAddr& address, Msg* msg);
  // Queues the wait-processed message for the plugin; ReceiveMsg's result.
  int32_t ProcessRemainMsgs(const PluginAddr& address);
  // Drops every queued allow-discard message of that plugin; other messages keep their order.
  void ClearMsgAllowedDiscard(const PluginAddr& address);
  // Drops every queued message (a waiting poster of a synchronous one is woken with an error).
  void Flush();

  const std::string& name() const { return name_; }
  bool IsRunning() const { return running_state_.load() == 1; }
  bool with_tick() const { return with_tick_; }
  int64_t tick_period_ms() const { return tick_period_ms_; }
  size_t QueueLength();
  // True on the thread's own worker.
  bool IsCurrent() const;

  // Another user asks for the thread: with a tick when either asks for one, at the smaller
  // period. May be called while the thread runs.
  void Merge(bool with_tick, int64_t tick_period_ms);

 protected:
  ~PluginThread() override;

 private:
  struct Node {
    int32_t plugin_id;
    Msg* msg;
  };

  void OnRun();
  // One pass over the queue: 0 when it is empty, -1 when the last plugin stopped.
  int32_t ProcessMsg();
  Callback* FindAndEnter(int32_t plugin_id);
  void Leave();
  void ChangeRunningState(int32_t delta);

  // Read by the worker, raised by later users of the thread while it runs.
  std::atomic<int64_t> tick_period_ms_;
  std::atomic<bool> with_tick_;
  const std::string name_;
  std::atomic<int32_t> running_state_{0};
  const mrtc::Clock* const clock_;

  std::mutex map_mutex_;
  std::condition_variable map_cond_;
  std::map<int32_t, Callback*> plugins_;  // guarded by map_mutex_
  // Plugins stopped whose stop message is still queued: no longer called. Guarded by map_mutex_.
  std::map<int32_t, int32_t> detached_;
  // Stop messages of plugins attached again before the message came: they must not detach the
  // new attachment. Guarded by map_mutex_.
  std::map<int32_t, int32_t> stale_stops_;
  int32_t in_call_ = -1;  // plugin id whose handler runs; guarded by map_mutex_

  std::mutex user_mutex_;
  int32_t user_count_ = 0;  // guarded by user_mutex_
  std::thread worker_;      // guarded by user_mutex_ (joined outside it)

  std::mutex queue_mutex_;
  std::condition_variable queue_cond_;
  std::list<Node> queue_;  // guarded by queue_mutex_

  TickGrid tick_grid_;  // worker only
  std::atomic<std::thread::id> worker_id_{};
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PLUGIN_THREAD_H_
