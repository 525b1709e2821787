/*
 * Drives plugins through the dispatcher and their threads and checks ids, gates, the queue bound,
 * discarding, synchronous results, draining, restart and tick timing. Several cases park the
 * worker in RecordingPlugin's Gate, queue messages behind it or move a clock, then open the gate
 * and compare what was handled and in which order. The dispatcher instance and the drop statistics
 * are process-wide, so the tests unregister what they put there and clear old counts before
 * relying on new ones.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/common/dispatcher.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_log_capture.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/plugin.h"
#include "media_core/QelNetSDK/netsdk/common/plugin_thread.h"
#include "media_core/QelNetSDK/netsdk/common/plugin_thread_manager.h"
#include "media_core/QelNetSDK/netsdk/common/plugin_thread_watcher.h"
#include "media_core/QelNetSDK/netsdk/common/tick_grid.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "tests/support/event_log.h"
#include "tests/support/process_threads.h"
#include "tests/support/test_kit.h"

namespace oxunet {
namespace {

// Thread names unique to this process run, so tests never share a thread by accident.
std::string UniqueThreadName(const std::string& stem) {
  // A first call with "bound" yields "bound0". The manager returns the same thread for an equal
  // name, even after its worker has ended, as the restart test shows.
  static std::atomic<int> counter{0};
  return stem + std::to_string(counter.fetch_add(1));
}

// Blocks the worker inside one handler until released.
class Gate {
 public:
  // Neither flag is ever reset, so a gate blocks once: after Open, a second Enter passes straight
  // through.
  void Enter() {
    std::unique_lock<std::mutex> hold(mutex_);
    entered_ = true;
    // One condition variable serves both sides, hence notify_all and a predicate in each wait. The
    // wait below gives up mutex_, which lets WaitEntered and Open get in.
    cond_.notify_all();
    cond_.wait(hold, [this] { return open_; });
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> hold(mutex_);
    cond_.wait(hold, [this] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    cond_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool entered_ = false;
  bool open_ = false;
};

// RecordingPlugin enters its gate on this id and records the message only once the gate opens.
constexpr int32_t kBlockId = 900;
// The same numbers as kMsgIdRtp and kMsgIdTransportConnect. The id sets no discard flag by itself;
// the tests pass that separately.
constexpr int32_t kMediaId = 10002;
constexpr int32_t kControlId = 101;

// Keeps handled ids, ticks and the merged order in three logs, written by whichever thread runs
// the handlers and read by the test.
class RecordingPlugin : public Plugin {
 public:
  explicit RecordingPlugin(const std::string& prefix = "RecordingPlugin") {
    // Seven is none of the NetSdkPluginType values; the queue bound test looks for it in the drop
    // line of the log.
    address_.type_ = 7;
    address_.SetUniqueName(prefix, this);
  }
  ~RecordingPlugin() override {
    // Detaches while the gate and the logs still exist. The base destructor would do so only after
    // they are gone, when a handler could still be using them.
    if (state_ == 1) Uninit();
  }

  // The order first: a test that saw a message or tick counted finds it in the order too.
  void OnProcessMsg(Msg* msg) override {
    if (msg->msg_id_ == kBlockId) gate.Enter();
    order_.Add("m" + std::to_string(msg->msg_id_));
    handled_.Add(kHandled, msg->msg_id_);
  }
  void OnTimer() override {
    order_.Add("tick");
    ticks_.Add(kTick);
    // Runs after the tick is recorded, so a message posted from here appears behind its "tick" in
    // the order.
    if (on_tick) on_tick();
  }

  std::vector<int32_t> handled() const { return handled_.Payloads(); }
  int ticks() const { return ticks_.Count(kTick); }
  // Each wait is bounded by the event log's hang guard.
  void WaitHandled(size_t n) { ASSERT_TRUE(handled_.WaitFor(kHandled, static_cast<int>(n))); }
  void WaitTicks(int n) { ASSERT_TRUE(ticks_.WaitFor(kTick, n)); }
  void AddEvent(const std::string& e) { order_.Add(e); }
  // Messages ("m<id>"), ticks ("tick") and added events in the order they came.
  std::vector<std::string> events() const { return order_.Codes(); }

  Gate gate;
  // Set before the plugin's thread starts.
  std::function<void()> on_tick;

 private:
  static constexpr int kHandled = 0;
  static constexpr int kTick = 1;
  qx::test::EventLog<int, int32_t> handled_;
  qx::test::EventLog<int> ticks_;
  qx::test::EventLog<std::string> order_;
};

// Every line of the net SDK logger, captured for the test's duration.
TEST(DispatcherTest, IdsCountFromZeroAndAZeroIdIsRenumbered) {
  // A dispatcher of its own, so the ids start at 0 whatever other tests have registered with the
  // shared instance.
  Dispatcher dispatcher;
  RecordingPlugin a, b;
  ASSERT_EQ(0, dispatcher.RegPlugin(&a, "", kPluginThreadInline, 0));
  ASSERT_EQ(0, dispatcher.RegPlugin(&b, "", kPluginThreadInline, 0));
  EXPECT_EQ(0, a.address().id_);
  EXPECT_EQ(1, b.address().id_);
  dispatcher.UnregPlugin(&a);
  // An id of 0 counts as not yet given, so a gets the next free number: 0 and 1 are used, hence 2.
  ASSERT_EQ(0, dispatcher.RegPlugin(&a, "", kPluginThreadInline, 0));
  EXPECT_EQ(2, a.address().id_);
  dispatcher.UnregPlugin(&b);
  ASSERT_EQ(0, dispatcher.RegPlugin(&b, "", kPluginThreadInline, 0));
  EXPECT_EQ(1, b.address().id_) << "a positive id is kept";
  EXPECT_EQ(-1, dispatcher.RegPlugin(nullptr, "", kPluginThreadInline, 0));
}

TEST(DispatcherTest, InlinePluginHandlesBeforePostReturns) {
  RecordingPlugin plugin;
  ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&plugin, "", kPluginThreadInline, 0));
  // A default address is enough for the sender, which need not be registered.
  PluginAddr nobody;
  EXPECT_EQ(0, Dispatcher::Instance().PostMsg(new Msg(kControlId), nobody, plugin.address()));
  EXPECT_EQ(std::vector<int32_t>{kControlId}, plugin.handled());
  Dispatcher::Instance().UnregPlugin(&plugin);
}

TEST(DispatcherTest, GatesPassOnlyStopAndReset) {
  NetSdkLogCapture log;
  RecordingPlugin plugin;
  ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&plugin, "", kPluginThreadInline, 0));
  const PluginAddr from;
  struct Case {
    bool enable;
    bool media_enable;
    int32_t id;
    bool allow_discard;
    int32_t want;
  };
  // With enable off, only the reset message gets through; with just the media gate off, only
  // discardable messages are refused. The last case shows that an open media gate does not make up
  // for a closed enable gate.
  const Case cases[] = {
      {false, false, kMsgIdReset, false, 0}, {false, false, kControlId, false, -1},
      {true, false, kMediaId, true, -1},     {true, false, kControlId, false, 0},
      {true, true, kMediaId, true, 0},       {false, true, kMediaId, true, -1},
  };
  for (const Case& c : cases) {
    plugin.SetEnable(c.enable);
    plugin.SetMediaMessagePostEnable(c.media_enable);
    EXPECT_EQ(c.want, Dispatcher::Instance().PostMsg(new Msg(c.id, c.allow_discard), from,
                                                     plugin.address()))
        << "id " << c.id << " enable " << c.enable << " media " << c.media_enable;
  }
  // The two log lines belong to the second and third cases.
  EXPECT_TRUE(log.Contains("post msg fail, enable=0, msg id=101"));
  EXPECT_TRUE(log.Contains("post media msg fail, media enable=0, msg id=10002"));
  // The first, fourth and fifth cases were accepted, so three of the six messages reached the
  // handler, in that order.
  EXPECT_EQ((std::vector<int32_t>{kMsgIdReset, kControlId, kMediaId}), plugin.handled());
  Dispatcher::Instance().UnregPlugin(&plugin);
  // The plugin object still exists and its address is unchanged; the post fails because the
  // dispatcher no longer has it registered.
  PluginAddr gone = plugin.address();
  EXPECT_EQ(-1, Dispatcher::Instance().PostMsg(new Msg(kControlId), from, gone));
}

// The bound applies to allow-discard messages only, and only past 1024 waiting.
TEST(PluginThreadTest, QueueBoundDropsOnlyDiscardableMessagesPastTheLimit) {
  NetSdkLogCapture log;
  const std::string name = UniqueThreadName("bound");
  RecordingPlugin plugin;
  ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&plugin, name, 0, 0));
  // Reading the statistics also empties them, which keeps drops from earlier tests out of the
  // count below.
  PluginThreadWatcher::Instance().GetDropStatistics();
  ASSERT_EQ(0, plugin.PostMsg(new Msg(kBlockId)));
  // From here the worker is parked and the block message has left the queue, so the queue length
  // depends on this test's posts alone.
  plugin.gate.WaitEntered();
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(0, plugin.PostMsg(new Msg(kMediaId, true)));
  struct Step {
    int32_t id;
    bool allow_discard;
    int32_t want;
    size_t queued_after;
  };
  const Step steps[] = {
      {kMediaId, true, 0, 1025},     // 1024 waiting: still accepted
      {kMediaId, true, -1, 1025},    // 1025 waiting: dropped
      {kControlId, false, 0, 1026},  // control: never bounded
      {kMediaId, true, -1, 1026},    // still dropped
      {kMsgIdReset, true, 0, 1027},  // reset passes the bound even when discardable
  };
  for (const Step& step : steps) {
    EXPECT_EQ(step.want, plugin.PostMsg(new Msg(step.id, step.allow_discard)));
    EXPECT_EQ(step.queued_after, plugin.thread()->QueueLength());
  }
  SyncMsg* sync = new SyncMsg(kMediaId);
  // Made discardable by hand so that the bound applies to it; the queue still holds 1027 messages.
  sync->allow_discard_ = true;
  EXPECT_EQ(-1, plugin.PostMsg(sync)) << "a refused synchronous message stays with its poster";
  // The one reference left is the poster's, so the Release below is what frees the message.
  EXPECT_EQ(1, sync->RefCountForTesting());
  sync->Release();

  auto drops = PluginThreadWatcher::Instance().GetDropStatistics();
  // Three drops: the second and fourth steps and the synchronous message. The outer key is the
  // thread's name, the inner one the plugin's.
  EXPECT_EQ(3, drops[name][plugin.address().name_]);
  EXPECT_TRUE(PluginThreadWatcher::Instance().GetDropStatistics().empty())
      << "reported drops are not reported again";
  EXPECT_TRUE(log.Contains("drop msgid=10002 dst plugin[type:7, id:" +
                           std::to_string(plugin.address().id_)));
  plugin.gate.Open();
  // The block message, the 1024 that filled the queue and the three accepted steps.
  plugin.WaitHandled(1 + 1024 + 3);
  std::vector<int32_t> handled = plugin.handled();
  // Index 0 is the block message, 1 to 1024 the first batch and 1025 the accepted media message,
  // which puts the control message at 1026 and the reset at 1027.
  EXPECT_EQ(kControlId, handled[1 + 1025]);
  EXPECT_EQ(kMsgIdReset, handled[1 + 1026]);
  Dispatcher::Instance().UnregPlugin(&plugin);
}

TEST(PluginThreadTest, ClearAllowedDiscardKeepsControlMessagesInOrder) {
  const std::string name = UniqueThreadName("clear");
  RecordingPlugin plugin;
  ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&plugin, name, 0, 0));
  ASSERT_EQ(0, plugin.PostMsg(new Msg(kBlockId)));
  plugin.gate.WaitEntered();
  for (int32_t id : {201, 10002, 202, 10003, 203}) {
    // Ids above 10000 are posted as discardable, here 10002 and 10003.
    ASSERT_EQ(0, plugin.PostMsg(new Msg(id, id > 10000)));
  }
  // Must come before the gate opens, or the worker could handle the media messages before they are
  // removed.
  plugin.ClearMsgAllowedDiscard();
  plugin.gate.Open();
  // Draining the queue, rather than waiting for a count of four, would also bring to light a media
  // message that had stayed behind.
  plugin.WaitMsgsProcessed();
  EXPECT_EQ((std::vector<int32_t>{kBlockId, 201, 202, 203}), plugin.handled());
  Dispatcher::Instance().UnregPlugin(&plugin);
}

// A synchronous message whose plugin left before it was handled used to leave its poster waiting
// forever; it now comes back with an error.
TEST(PluginThreadTest, SyncMessageToDepartedPluginReturnsAnError) {
  const std::string name = UniqueThreadName("sync");
  // Both share one thread, so the blocker can hold up the worker while a message for the other
  // plugin waits in the queue.
  RecordingPlugin blocker, departing;
  ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&blocker, name, 0, 0));
  ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&departing, name, 0, 0));
  ASSERT_EQ(0, blocker.PostMsg(new Msg(kBlockId)));
  blocker.gate.WaitEntered();

  SyncMsg* handled = new SyncMsg(301);
  ASSERT_EQ(0, blocker.PostMsg(handled));
  SyncMsg* orphan = new SyncMsg(302);
  ASSERT_EQ(0, departing.PostMsg(orphan));
  // Starts at 1, which is neither the success result 0 nor the error -1, so a result never written
  // would show.
  std::atomic<int32_t> orphan_result{1};
  // WaitDone blocks until the message is finished, so it needs a thread of its own while this one
  // goes on to unregister the plugin.
  std::thread poster([&] { orphan_result = orphan->WaitDone(); });
  // Returns although the worker is still parked, because the blocker stays on the thread. If it
  // waited for the queue here, the gate would never open.
  Dispatcher::Instance().UnregPlugin(&departing);
  blocker.gate.Open();
  poster.join();
  EXPECT_EQ(-1, orphan_result.load());
  // The poster's reference is its own to release, with an error result as well.
  orphan->Release();
  // The message queued for the remaining plugin is still handled normally, and its result can be
  // read after the fact.
  EXPECT_EQ(0, handled->WaitDone());
  handled->Release();
  EXPECT_EQ(std::vector<int32_t>{}, departing.handled());
  Dispatcher::Instance().UnregPlugin(&blocker);
}

TEST(PluginThreadTest, FlushWakesSyncPostersWithAnError) {
  // Built directly and never started, so a received message just stays in the queue; no plugin is
  // added for the address either.
  rtc::scoped_refptr<PluginThread> thread(
      new rtc::RefCountedObject<PluginThread>("flushthread", false, 0));
  PluginAddr address;
  address.id_ = 5;
  SyncMsg* sync = new SyncMsg(77);
  ASSERT_EQ(0, thread->ReceiveMsg(address, sync));
  // One reference belongs to the poster and one to the queue.
  EXPECT_EQ(2, sync->RefCountForTesting());
  thread->Flush();
  // The flush has already finished the message, so this returns at once on the same thread.
  EXPECT_EQ(-1, sync->WaitDone());
  EXPECT_EQ(1, sync->RefCountForTesting());
  sync->Release();
}

TEST(PluginThreadTest, WaitMsgsProcessedCoversOtherPluginsOfTheThread) {
  const std::string name = UniqueThreadName("wait");
  RecordingPlugin a, b;
  ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&a, name, 0, 0));
  ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&b, name, 0, 0));
  ASSERT_EQ(0, b.PostMsg(new Msg(kBlockId)));
  b.gate.WaitEntered();
  // Ids 500 to 549, all for b; nothing is queued for a, whose wait must cover them all the same.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(0, b.PostMsg(new Msg(500 + i)));
  // Opened from a second thread because this one is about to block in the wait. It does not matter
  // which of the two happens first.
  std::thread opener([&] { b.gate.Open(); });
  a.WaitMsgsProcessed();
  // The block message and the fifty behind it.
  EXPECT_EQ(51u, b.handled().size());
  opener.join();
  Dispatcher::Instance().UnregPlugin(&a);
  Dispatcher::Instance().UnregPlugin(&b);
}

TEST(PluginThreadTest, LastStopEndsTheWorkerAndTheNameRestartsIt) {
  const std::string name = UniqueThreadName("restart");
  RecordingPlugin plugin;
  ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&plugin, name, 0, 0));
  // A reference of the test's own, used to check the worker's state and to compare the thread
  // objects after registering again.
  rtc::scoped_refptr<PluginThread> thread = plugin.thread();
  ASSERT_TRUE(thread->IsRunning());
  Dispatcher::Instance().UnregPlugin(&plugin);
  EXPECT_FALSE(thread->IsRunning()) << "the worker has ended when Stop returns";
  ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&plugin, name, 0, 0));
  // The same thread object runs again, rather than a second one under the same name.
  EXPECT_EQ(thread.get(), plugin.thread().get());
  EXPECT_TRUE(thread->IsRunning());
  ASSERT_EQ(0, plugin.PostMsg(new Msg(kControlId)));
  plugin.WaitMsgsProcessed();
  EXPECT_EQ(std::vector<int32_t>{kControlId}, plugin.handled());
  Dispatcher::Instance().UnregPlugin(&plugin);
}

// /proc keeps 15 bytes of a thread's name; the logs keep it whole.
TEST(PluginThreadTest, OsNameIsCutAtFifteenBytesAndLogsKeepTheWholeName) {
  NetSdkLogCapture log;
  const std::string name = UniqueThreadName("0x55d3c0ffee10engine_sig");
  RecordingPlugin plugin;
  ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&plugin, name, 0, 0));
  ASSERT_EQ(0, plugin.PostMsg(new Msg(kControlId)));
  // Once a message has been handled, the worker has surely started, so its name and its start line
  // can be looked for.
  plugin.WaitMsgsProcessed();
  const std::vector<std::string> names = qx::test::ThreadNames();
  ASSERT_FALSE(names.empty());
  int found = 0;
  for (const std::string& n : names) {
    EXPECT_LE(n.size(), 15u);
    // Fifteen bytes end at "0x55d3c0ffee10e", so the counter added to the name is cut off as well.
    // Exactly one thread of the process may match.
    if (n == name.substr(0, 15)) ++found;
  }
  EXPECT_EQ(1, found);
  EXPECT_TRUE(log.Contains("PluginThread start, name=" + name));
  EXPECT_TRUE(log.Contains("GetPluginThread, Created new thread, name=" + name));
  Dispatcher::Instance().UnregPlugin(&plugin);
}

TEST(TickGridTest, KeepsItsPhaseWithOneOverdueTickPerPass) {
  struct Pass {
    int64_t now;
    int ticks;     // ticks this pass runs
    int64_t left;  // time until the next one
  };
  // Period 15 from a start at 1000: ticks at 1015, 1030, 1045, ...
  const Pass passes[] = {
      {1000, 0, 15},  {1014, 0, 1},   {1015, 1, 15},
      {1016, 0, 14},  {1075, 1, -30},  // stalled three periods: one overdue tick per pass
      {1075, 1, -15}, {1075, 1, 0},   {1075, 1, 15},  // caught up, still on the grid
      {1091, 1, 14},                                  // late by one: the next tick stays at 1105
      {1105, 1, 15},
  };
  TickGrid grid(1);
  int64_t ticks = 0;
  for (const Pass& pass : passes) {
    int ran = 0;
    // The time left is start + 15 * (ticks done + 1) - now. In the fifth pass two ticks are done,
    // so 1000 + 45 - 1075 gives -30: the next tick is already overdue.
    const int64_t left = grid.RunPass(pass.now, 15, [&] { ++ran; });
    ticks += ran;
    EXPECT_EQ(pass.ticks, ran) << "at " << pass.now;
    EXPECT_EQ(pass.left, left) << "at " << pass.now;
  }
  // The first pass sets the start and runs no tick; the passes after it run seven in all.
  EXPECT_EQ(1000, grid.start_ms());
  EXPECT_EQ(ticks, grid.ticks_done());
}

// With a clock the test moves, a stall of three periods is worked off one tick per pass: the
// message a tick posts runs before the next overdue tick.
TEST(PluginThreadTest, OverdueTicksAlternateWithQueuedWork) {
  // A simulated clock that counts its readings, so the test knows the grid has started. A reading
  // is counted once its value is taken: the test moves the clock only after the grid's start.
  class CountingClock : public mrtc::SimulatedClock {
   public:
    // The constructor takes microseconds, so the clock starts at 5000 ms.
    CountingClock() : mrtc::SimulatedClock(5000 * 1000) {}
    int64_t TimeInMilliseconds() const override {
      const int64_t ms = mrtc::SimulatedClock::TimeInMilliseconds();
      reads.fetch_add(1);
      return ms;
    }
    mutable std::atomic<int> reads{0};
  };
  // Declared before the thread, so it is destroyed after it.
  CountingClock clock;
  std::atomic<int>& clock_reads = clock.reads;
  rtc::scoped_refptr<PluginThread> thread(
      new rtc::RefCountedObject<PluginThread>(UniqueThreadName("tick"), true, 15, &clock));
  RecordingPlugin plugin;
  // No dispatcher takes part here, so the id is set by hand before the thread learns the address.
  plugin.mutable_address()->id_ = 1;
  std::atomic<int> tick_messages{0};
  plugin.on_tick = [&] {
    // The first tick sees n = 0 and posts nothing; the next three post 601, 602 and 603.
    const int n = tick_messages.fetch_add(1);
    if (n >= 1) thread->ReceiveMsg(plugin.address(), new Msg(600 + n));
  };
  thread->AddPlugin(plugin.address(), &plugin);
  thread->Start();
  thread->ReceiveMsg(plugin.address(), new Msg(kControlId));
  plugin.WaitHandled(1);
  // The grid starts at the first clock reading.
  ASSERT_TRUE(qx::test::WaitFor([&] { return clock_reads.load() > 0; }, std::chrono::seconds(10)));
  clock.AdvanceTimeMilliseconds(15);
  thread->ReceiveMsg(plugin.address(), new Msg(kControlId + 1));
  plugin.WaitTicks(1);
  thread->ReceiveMsg(plugin.address(), new Msg(kBlockId));
  plugin.gate.WaitEntered();
  // The grid began at 5000 and its first tick was due at 5015. Moving to 5060 with the worker
  // parked makes the ticks of 5030, 5045 and 5060 overdue together.
  clock.AdvanceTimeMilliseconds(3 * 15);
  plugin.gate.Open();
  plugin.WaitTicks(4);
  plugin.WaitHandled(6);
  std::vector<int32_t> handled = plugin.handled();
  // A tick message is handled before the next tick runs: ticks 2..4 each posted one.
  EXPECT_EQ((std::vector<int32_t>{kControlId, kControlId + 1, kBlockId, 601, 602, 603}), handled);
  EXPECT_EQ(4, plugin.ticks()) << "the clock did not move again, so no further tick is due";
  std::vector<std::string> events = plugin.events();
  ASSERT_GE(events.size(), 6u);
  // Only the last six of the ten events are compared; how the first tick falls relative to message
  // 102 is left open.
  EXPECT_EQ((std::vector<std::string>{"tick", "m601", "tick", "m602", "tick", "m603"}),
            std::vector<std::string>(events.end() - 6, events.end()));
  // The plugin was never put through Init, so its destructor would not stop the thread. This must
  // come before the locals that on_tick captures go out of scope.
  thread->Stop(plugin.address());
  EXPECT_FALSE(thread->IsRunning());
}

TEST(PluginThreadTest, TwoPluginsOnOneThreadTickAtTheSmallerPeriod) {
  const std::string name = UniqueThreadName("share");
  RecordingPlugin slow, fast;
  ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&slow, name, kPluginThreadWithTick, 50));
  ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&fast, name, kPluginThreadWithTick, 15));
  // The second registration lowers the shared period from 50 to 15, and both plugins then receive
  // each tick of the thread.
  EXPECT_EQ(15, slow.thread()->tick_period_ms());
  EXPECT_EQ(slow.thread().get(), fast.thread().get());
  slow.WaitTicks(3);
  fast.WaitTicks(3);
  Dispatcher::Instance().UnregPlugin(&slow);
  Dispatcher::Instance().UnregPlugin(&fast);
  // The worker ends when the second plugin leaves; thread() still returns the object after
  // unregistering.
  EXPECT_FALSE(fast.thread()->IsRunning());
}

}  // namespace
}  // namespace oxunet
