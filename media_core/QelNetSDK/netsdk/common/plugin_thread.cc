/*
 * Runs the messages and ticks of several plugins on one worker thread. Posters append to queue_
 * through ReceiveMsg and wake the worker; OnRun drains the queue with ProcessMsg, then runs a tick
 * pass or sleeps until a message arrives. Stopping is itself a queued message: Stop marks the
 * plugin in detached_ at once, and the worker erases it from plugins_ when the message comes up.
 * The worker ends when a stop message leaves plugins_ empty, and Start can then run the same
 * object again.
 */
#include "media_core/QelNetSDK/netsdk/common/plugin_thread.h"

#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/plugin_thread_watcher.h"
#include "media_core/common/mrtc/thread/platform_thread.h"

namespace oxunet {

namespace {

// Error given to the poster of a synchronous message that was dropped unhandled.
constexpr int32_t kMsgDroppedUnhandled = -1;

}  // namespace

PluginThread::PluginThread(const std::string& name, bool with_tick, int64_t tick_period_ms,
                           const mrtc::Clock* clock)
    : tick_period_ms_(tick_period_ms),
      with_tick_(with_tick),
      name_(name),
      clock_(clock ? clock : mrtc::Clock::GetRealTimeClock()),
      tick_grid_(1) {}

PluginThread::~PluginThread() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> hold(user_mutex_);
    worker = std::move(worker_);
  }
  if (worker.joinable()) {
    // The worker holds a reference until its loop ends, so the last release can happen on the
    // worker itself; joining from there would deadlock, hence the detach.
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      worker.join();
    }
  }
  Flush();
}

void PluginThread::Merge(bool with_tick, int64_t tick_period_ms) {
  if (with_tick) with_tick_.store(true);
  // The period only shrinks, even for an asker that wants no tick: on a thread ticking every 50
  // ms, Merge(false, 20) gives 20 and a later Merge(true, 80) leaves it at 20.
  if (with_tick_.load() && tick_period_ms < tick_period_ms_.load()) {
    tick_period_ms_.store(tick_period_ms);
  }
}

bool PluginThread::IsCurrent() const { return worker_id_.load() == std::this_thread::get_id(); }

void PluginThread::ChangeRunningState(int32_t delta) {
  const int32_t before = running_state_.fetch_add(delta);
  NETSDK_INFO("PluginThread state changed, name=%s, state_before=%d, state=%d", name_.c_str(),
              before, before + delta);
}

void PluginThread::AddPlugin(const PluginAddr& address, Callback* plugin) {
  if (plugin == nullptr || address.id_ < 0) return;
  {
    std::lock_guard<std::mutex> hold(user_mutex_);
    // Counted even when the id is already attached, so each accepted AddPlugin needs its own Stop
    // before the worker is joined.
    ++user_count_;
  }
  std::lock_guard<std::mutex> hold(map_mutex_);
  auto detached = detached_.find(address.id_);
  if (detached != detached_.end()) {
    // Its stop message is still queued: that message now belongs to the old attachment.
    if (--detached->second == 0) detached_.erase(detached);
    // For example, stopping id 7 and adding it again before the worker reaches the stop message
    // moves one count from detached_ to stale_stops_; ProcessMsg spends that count on the message
    // and leaves the new plugin attached.
    ++stale_stops_[address.id_];
    plugins_[address.id_] = plugin;
    return;
  }
  plugins_.emplace(address.id_, plugin);
}

void PluginThread::Start() {
  NETSDK_INFO("PluginThread start, name=%s", name_.c_str());
  std::thread previous;
  {
    std::lock_guard<std::mutex> hold(user_mutex_);
    previous = std::move(worker_);
  }
  // A worker that ended on its own (its plugins all stopped) is reaped before the new one.
  if (previous.joinable()) previous.join();
  ChangeRunningState(1);
  std::lock_guard<std::mutex> hold(user_mutex_);
  // The worker keeps the thread object alive until its loop has ended.
  AddRef();
  try {
    worker_ = std::thread([this] {
      worker_id_.store(std::this_thread::get_id());
      rtc::SetCurrentThreadName(name_.c_str());
      OnRun();
      ChangeRunningState(-1);
      worker_id_.store(std::thread::id());
      // Must stay last: it may destroy this object, so nothing after it may touch a member.
      Release();
    });
  } catch (const std::system_error&) {
    Release();
    ChangeRunningState(-1);
    NETSDK_ERROR("thread constructor failed, name=%s", name_.c_str());
  }
}

void PluginThread::Stop(const PluginAddr& address) {
  if (address.id_ < 0) return;
  NETSDK_INFO("PluginThread stop, thread_name=%s plug_name=%s", name_.c_str(),
              address.name_.c_str());
  {
    // The last check of in_call_ and the detached mark share one hold of map_mutex_, so no handler
    // of this plugin can begin between them. A tick pass holds the same mutex, so a running
    // OnTimer is waited for too.
    std::unique_lock<std::mutex> hold(map_mutex_);
    // The caller may destroy the plugin once Stop returns, so the worker must be done with it.
    if (!IsCurrent()) map_cond_.wait(hold, [&] { return in_call_ != address.id_; });
    if (plugins_.count(address.id_) != 0) ++detached_[address.id_];
  }
  ReceiveMsg(address, new Msg(kMsgIdStop));
  std::thread worker;
  {
    std::lock_guard<std::mutex> hold(user_mutex_);
    const int32_t before = user_count_;
    if (user_count_ > 0) --user_count_;
    if (before == 1 && worker_.joinable()) {
      if (IsCurrent()) {
        // The last plugin stops from its own handler: the loop ends after this pass.
        worker_.detach();
      } else {
        // Joined only after user_mutex_ is released: a handler still running on the worker may
        // itself call Stop, which needs that mutex.
        worker = std::move(worker_);
      }
    }
  }
  if (worker.joinable()) {
    NETSDK_INFO("PluginThread wait for task finished, thread=%s", name_.c_str());
    worker.join();
  }
  PluginThreadWatcher::Instance().RemovePlugin(name_, address.name_);
}

int32_t PluginThread::ReceiveMsg(const PluginAddr& address, Msg* msg) {
  if (msg == nullptr) return -1;
  if (address.id_ < 0) {
    DisposeRefusedMsg(msg);
    return -1;
  }
  {
    std::unique_lock<std::mutex> hold(queue_mutex_);
    // The size is tested before the push, so a discardable message is still taken with 1024
    // waiting, making 1025, and refused from then on. Stop and reset messages get in whatever
    // their allow_discard_ flag.
    const bool accepted = msg->msg_id_ == kMsgIdStop || msg->msg_id_ == kMsgIdReset ||
                          queue_.size() <= kMaxQueuedDiscardable || !msg->allow_discard_;
    if (accepted) {
      if (msg->sync_ == kMsgSync) static_cast<SyncMsg*>(msg)->AddRef();
      queue_.push_back(Node{address.id_, msg});
      // Once the lock is released the worker may handle and delete msg, so it must not be touched
      // again.
      hold.unlock();
      queue_cond_.notify_all();
      return 0;
    }
  }
  NETSDK_ERROR("drop msgid=%d dst plugin[type:%d, id:%d, name:%s], thread name=%s", msg->msg_id_,
               static_cast<int32_t>(address.type_), address.id_, address.name_.c_str(),
               name_.c_str());
  DisposeRefusedMsg(msg);
  PluginThreadWatcher::Instance().AddDropCount(name_, address.name_, 1);
  return -1;
}

int32_t PluginThread::ProcessRemainMsgs(const PluginAddr& address) {
  if (address.id_ < 0) return -1;
  NETSDK_INFO("PluginThread wait until msgs processed, thread_name=%s plug_name=%s", name_.c_str(),
              address.name_.c_str());
  // Returns without waiting. The queue is first in, first out, so OnMsgsProcessed comes after the
  // messages queued before this one have been dealt with.
  return ReceiveMsg(address, new Msg(kMsgIdWaitProcessed));
}

void PluginThread::ClearMsgAllowedDiscard(const PluginAddr& address) {
  NETSDK_INFO("PluginThread clear plugin msg allowed discard, thread=%s, plugin=%s", name_.c_str(),
              address.name_.c_str());
  std::vector<Msg*> dropped;
  {
    std::lock_guard<std::mutex> hold(queue_mutex_);
    for (auto it = queue_.begin(); it != queue_.end();) {
      if (it->plugin_id == address.id_ && it->msg->allow_discard_) {
        dropped.push_back(it->msg);
        it = queue_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Msg* msg : dropped) AbandonMsg(msg, kMsgDroppedUnhandled);
}

void PluginThread::Flush() {
  NETSDK_INFO("PluginThread flush all msg, thread=%s", name_.c_str());
  std::list<Node> dropped;
  {
    std::lock_guard<std::mutex> hold(queue_mutex_);
    dropped.swap(queue_);
  }
  for (Node& node : dropped) AbandonMsg(node.msg, kMsgDroppedUnhandled);
}

size_t PluginThread::QueueLength() {
  std::lock_guard<std::mutex> hold(queue_mutex_);
  return queue_.size();
}

// Looks up the plugin and marks it busy in one locked step, so Stop cannot slip in between. A
// non-null result must be matched by Leave, or a Stop of that id from another thread would keep
// waiting.
PluginThread::Callback* PluginThread::FindAndEnter(int32_t plugin_id) {
  std::lock_guard<std::mutex> hold(map_mutex_);
  if (detached_.count(plugin_id) != 0) return nullptr;
  auto it = plugins_.find(plugin_id);
  if (it == plugins_.end()) return nullptr;
  in_call_ = plugin_id;
  return it->second;
}

void PluginThread::Leave() {
  {
    std::lock_guard<std::mutex> hold(map_mutex_);
    in_call_ = -1;
  }
  map_cond_.notify_all();
}

int32_t PluginThread::ProcessMsg() {
  std::unique_lock<std::mutex> hold(queue_mutex_);
  while (!queue_.empty()) {
    Node node = queue_.front();
    queue_.pop_front();
    hold.unlock();
    Msg* msg = node.msg;
    if (msg->msg_id_ == kMsgIdWaitProcessed) {
      NETSDK_INFO("plugin[%d] wait msg processed, thread=%s", node.plugin_id, name_.c_str());
      delete msg;
      if (Callback* plugin = FindAndEnter(node.plugin_id)) {
        plugin->OnMsgsProcessed();
        Leave();
      }
    } else if (msg->msg_id_ == kMsgIdStop) {
      NETSDK_INFO("plugin[%d] stop msg thread, thread=%s", node.plugin_id, name_.c_str());
      size_t remaining;
      {
        std::lock_guard<std::mutex> map_hold(map_mutex_);
        auto stale = stale_stops_.find(node.plugin_id);
        if (stale != stale_stops_.end()) {
          if (--stale->second == 0) stale_stops_.erase(stale);
        } else {
          auto detached = detached_.find(node.plugin_id);
          if (detached != detached_.end() && --detached->second == 0) detached_.erase(detached);
          plugins_.erase(node.plugin_id);
        }
        remaining = plugins_.size();
      }
      delete msg;
      // Messages behind the last stop stay in queue_, for a restarted worker or for Flush.
      if (remaining == 0) return -1;
    } else if (Callback* plugin = FindAndEnter(node.plugin_id)) {
      plugin->OnProcessMsg(msg);
      // The handler must leave msg alive, as it is read again here and disposed of below. Leave
      // comes after OnSyncMsgDone, so a Stop from another thread waits for both calls.
      if (msg->sync_ == kMsgSync) plugin->OnSyncMsgDone(msg);
      Leave();
      DisposeMsg(msg);
    } else {
      // Its plugin has left: a waiting poster must still be woken, with an error.
      AbandonMsg(msg, kMsgDroppedUnhandled);
    }
    hold.lock();
  }
  return 0;
}

void PluginThread::OnRun() {
  for (;;) {
    // A tick pass starts only after the queue has been found empty, so a long backlog delays
    // OnTimer.
    if (ProcessMsg() != 0) {
      NETSDK_INFO("PluginThread task finished, thread=%s", name_.c_str());
      return;
    }
    std::unique_lock<std::mutex> hold(queue_mutex_);
    if (!with_tick_) {
      queue_cond_.wait(hold, [this] { return !queue_.empty(); });
      continue;
    }
    hold.unlock();
    int64_t left;
    {
      std::lock_guard<std::mutex> map_hold(map_mutex_);
      left = tick_grid_.RunPass(clock_->TimeInMilliseconds(), tick_period_ms_.load(), [this] {
        for (auto& entry : plugins_) {
          if (detached_.count(entry.first) == 0) entry.second->OnTimer();
        }
      });
    }
    hold.lock();
    // With no time left the loop goes round at once. Otherwise the predicate, checked under
    // queue_mutex_, catches a message posted while the timers ran, and a new message ends the wait
    // early.
    if (left > 0) {
      queue_cond_.wait_until(hold,
                             std::chrono::steady_clock::now() + std::chrono::milliseconds(left),
                             [this] { return !queue_.empty(); });
    }
  }
}

}  // namespace oxunet
