/*
 * Runs test plugins against a real MicroCoreHandler and checks naming, link bookkeeping, delivery
 * results, backlog counts, message routing and teardown. Control starts on the test thread, while
 * link hooks, messages and items for a plugin of thread type 1 run on that plugin's worker, so the
 * tests settle a queue before reading the counters its tasks change. Gates hold a worker inside a
 * task where a test needs work to stay queued. The handler object has to outlive CommonUnInit of
 * its plugins, which still uses it to unlink and unregister.
 */
#include <gtest/gtest.h>

#include <thread>

#include "media_core/common/base/platform_thread_types.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/micro_core/test_plugin.h"
#include "media_core/micro_core/test_support.h"
#include "tests/support/log_capture.h"

namespace avcore {
namespace {

using test::SeqData;
using test::SeqMsg;
using test::TestPlugin;

// The plugin is put in a shared pointer before CommonInit because registration needs one to exist
// already. A failed init is reported with EXPECT, since the fatal ASSERT macros cannot be used in
// a function that returns a value. The caller ends the plugin itself.
std::shared_ptr<TestPlugin> MakePlugin(MicroCoreHandler* handler, uint32_t id,
                                       const std::string& name, int32_t thread_type = 1,
                                       bool forward = false) {
  auto plugin = std::make_shared<TestPlugin>(handler, id, name, thread_type, forward);
  EXPECT_EQ(0, plugin->CommonInit());
  return plugin;
}

TEST(PluginTest, NameQueueAndThreadFollowNameAndIdentity) {
  MicroCoreHandler handler;
  auto render = MakePlugin(&handler, 6, "VideoRender");
  EXPECT_EQ("VideoRender6", render->GetName());
  EXPECT_EQ("VideoRender6_tid", render->GetTaskQueue()->name());
  // The lambda runs on the plugin's worker, so the id returned is the worker's and not the test
  // thread's.
  const int tid =
      render->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [] { return rtc::CurrentThreadId(); });
  // Linux keeps at most 15 characters of a thread name: the queue name VideoRender6_tid has 16, so
  // its last letter is cut.
  EXPECT_EQ("VideoRender6_ti", test::ThreadComm(tid));
  render->CommonUnInit();
}

TEST(PluginTest, LinkTable) {
  qx::test::LogCapture log;
  MicroCoreHandler handler;
  auto a = MakePlugin(&handler, 1, "a");
  auto b = MakePlugin(&handler, 2, "b");
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t expected;
  };
  // The rows share one handler and run from top to bottom, so each result depends on the rows
  // before it. The duplicate gives -1 only because a->b was linked first, and the second unlink of
  // b->a fails only because the first one succeeded.
  const Case cases[] = {
      {"link a->b", [&] { return handler.LinkSourceDest(a, b, nullptr); }, 0},
      {"second identical link", [&] { return handler.LinkSourceDest(a, b, nullptr); }, -1},
      {"reverse direction is another link", [&] { return handler.LinkSourceDest(b, a, nullptr); },
       0},
      {"unlink b->a", [&] { return handler.UnLinkSourceDest(b, a, nullptr); }, 0},
      {"unlink b->a again", [&] { return handler.UnLinkSourceDest(b, a, nullptr); }, kMcNotFound},
      {"unlink never linked pair", [&] { return handler.UnLinkSourceDest(a, a, nullptr); },
       kMcNotFound},
      {"empty source", [&] { return handler.LinkSourceDest(nullptr, b, nullptr); },
       kMcInvalidArgument},
      {"empty dest", [&] { return handler.UnLinkSourceDest(a, nullptr, nullptr); },
       kMcInvalidArgument},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.call()) << c.what;
  EXPECT_EQ(1, log.Count("link is already exist, srcid=1, dstid=2"));
  // Hooks are posted and may still be queued when the link calls return, so both queues must
  // settle before the counters are read.
  a->Settle();
  b->Settle();
  // The refused duplicate posted nothing: a got one source hook (a->b), b one (b->a) and its
  // unlink.
  EXPECT_EQ(1, a->link_as_source);
  EXPECT_EQ(1, b->link_as_source);
  EXPECT_EQ(1, b->unlink_as_source);
  EXPECT_EQ(1, a->link_as_dest);
  // Two links were made and b->a was removed, which leaves a->b.
  EXPECT_EQ(1u, handler.Links().size());
  // Ending a removes a->b and posts the unlink hook to b. b has to be still running here, because
  // stopping its queue first could drop that hook.
  a->CommonUnInit();
  b->Settle();
  EXPECT_EQ(1, b->unlink_as_dest);  // the other end hears of the removed link
  EXPECT_TRUE(handler.Links().empty());
  b->CommonUnInit();
}

TEST(PluginTest, SendDataResults) {
  MicroCoreHandler handler;
  auto source = MakePlugin(&handler, 1, "src");
  auto inline_dest = MakePlugin(&handler, 2, "inline", kQueueThreadNone);
  ASSERT_EQ(0, handler.LinkSourceDest(source, inline_dest, nullptr));
  source->Settle();
  // The link is kept in a local so that it can still be called after the destination is gone. It
  // refers to both ends weakly and does not keep them alive.
  auto links = handler.Links();
  ASSERT_EQ(1u, links.size());
  auto link = links[0];
  EXPECT_EQ(kMcInvalidArgument, link->SendData(nullptr));
  // An inline destination processes the item before SendData returns, with the link.
  EXPECT_EQ(0, link->SendData(std::make_shared<SeqData>(11, 0, 1)));
  // No settling is needed, because the inline destination has already counted the item on this
  // thread.
  EXPECT_EQ(1, inline_dest->data_count);
  EXPECT_TRUE(inline_dest->last_link_had_value);
  const auto& monitor = inline_dest->GetTaskQueue()->monitor();
  // Type 11 falls in the video class. The count is 1 and not 2 because the refused empty item was
  // never posted.
  EXPECT_EQ(1, monitor->posted(kMonitorClassVideo));
  EXPECT_EQ(1, monitor->processed(kMonitorClassVideo));
  EXPECT_EQ(1, source->GetTaskQueue()->monitor()->sent(kMonitorClassVideo));
  // Direct delivery comes without a link.
  EXPECT_EQ(0, handler.SendData(inline_dest, std::make_shared<SeqData>(1, 0, 2)));
  EXPECT_FALSE(inline_dest->last_link_had_value);
  EXPECT_EQ(kMcInvalidArgument, handler.SendData(inline_dest, nullptr));
  // A destroyed end: the item is dropped and nothing is counted.
  inline_dest->CommonUnInit();
  // This drops the test's strong reference, so the link can no longer lock its destination and the
  // next send fails before it reaches a queue.
  inline_dest.reset();
  EXPECT_EQ(kMcWrongState, link->SendData(std::make_shared<SeqData>(11, 0, 3)));
  EXPECT_EQ(1, source->GetTaskQueue()->monitor()->sent(kMonitorClassVideo));
  source->CommonUnInit();
}

// Posted items that never reach DataProcess count as finished unconsumed, so the backlog a
// plugin reads (posted minus consumed) returns to 0 instead of growing with every drop.
TEST(PluginTest, DroppedItemsLeaveNoBacklog) {
  MicroCoreHandler handler;
  auto dest = MakePlugin(&handler, 2, "backlog");
  const auto monitor = dest->GetTaskQueue()->monitor();
  // The worker opens entered from inside the blocking task and then waits on gate. From then on
  // nothing else can run on this queue, so the number of waiting items is exact. Both gates are
  // captured by reference and must outlive the blocker.
  test::Gate gate, entered;
  ASSERT_EQ(0, dest->GetTaskQueue()->PostTask(CoreTask::Create(RTC_FROM_HERE, "block", [&] {
    entered.Open();
    gate.Wait();
  })));
  entered.Wait();
  // PostTask refuses a data task once the number waiting has reached kMaxDataTasks, so the loop
  // fills the last free place and the next item gets -1.
  for (int i = 0; i < SerialTaskQueue::kMaxDataTasks; ++i) {
    ASSERT_EQ(0, handler.SendData(dest, std::make_shared<SeqData>(11, 0, i + 1)));
  }
  EXPECT_EQ(-1, handler.SendData(dest, std::make_shared<SeqData>(11, 0, 999)));  // full
  // The refused item was counted as finished at once, so the backlog equals the items really
  // queued, not one more.
  EXPECT_EQ(SerialTaskQueue::kMaxDataTasks, monitor->Backlog(kMonitorClassVideo));
  dest->GetTaskQueue()->ClearDataTasks();
  EXPECT_EQ(0, monitor->Backlog(kMonitorClassVideo));
  ASSERT_EQ(0, handler.SendData(dest, std::make_shared<SeqData>(11, 0, 1000)));
  // Stopping waits for the running task, which itself waits for gate. On the test thread this
  // would dead-lock, since that thread is the one that opens the gate.
  std::thread stopper([&] { dest->CommonUnInit(); });  // drops the queued item
  while (monitor->Backlog(kMonitorClassVideo) != 0) std::this_thread::yield();
  // The gate opens only after the backlog has reached 0, which shows that Stop has already taken
  // the item off the queue. Opened earlier, the worker could process the item, and data_count
  // would not stay 0.
  gate.Open();
  stopper.join();
  EXPECT_EQ(kMcWrongState, handler.SendData(dest, std::make_shared<SeqData>(11, 0, 1001)));
  EXPECT_EQ(0, monitor->Backlog(kMonitorClassVideo));
  EXPECT_EQ(0, dest->data_count);
}

// These plugins are never registered or linked through the handler, as IsSame needs only their
// identities. The test therefore stops their queues directly instead of calling CommonUnInit.
TEST(PluginTest, IsSameCases) {
  MicroCoreHandler handler;
  auto a = std::make_shared<TestPlugin>(&handler, 1, "a");
  auto b = std::make_shared<TestPlugin>(&handler, 2, "b");
  auto b_twin = std::make_shared<TestPlugin>(&handler, 2, "b_twin");
  auto gone = std::make_shared<TestPlugin>(&handler, 3, "gone");
  struct Config : PluginLinkConfig {
    explicit Config(int v) : v(v) {}
    bool Equals(const PluginLinkConfig& o) const override {
      // The cast holds because Config is the only configuration type compared in this test.
      return v == static_cast<const Config&>(o).v;
    }
    std::string ToString() const override { return std::to_string(v); }
    int v;
  };
  auto c1 = std::make_shared<Config>(1);
  PluginLinkInfo plain(a, b, nullptr);
  PluginLinkInfo configured(a, b, c1);
  PluginLinkInfo to_gone(a, gone, nullptr);
  // The queue is stopped first, then the last strong reference goes, so to_gone is left with an
  // expired destination and can match nothing.
  gone->GetTaskQueue()->Stop();
  gone.reset();
  EXPECT_TRUE(plain.IsSame(a, b, nullptr));
  EXPECT_TRUE(plain.IsSame(a, b_twin, nullptr));  // identities decide
  EXPECT_FALSE(plain.IsSame(b, a, nullptr));
  EXPECT_FALSE(plain.IsSame(a, b, c1));
  EXPECT_FALSE(configured.IsSame(a, b, nullptr));
  // A different object with the same value 1 matches, through Equals and not through the pointer.
  EXPECT_TRUE(configured.IsSame(a, b, std::make_shared<Config>(1)));
  EXPECT_FALSE(configured.IsSame(a, b, std::make_shared<Config>(2)));
  EXPECT_FALSE(to_gone.IsSame(a, b, nullptr));
  EXPECT_FALSE(plain.IsSame(nullptr, b, nullptr));
  for (auto* p : {a.get(), b.get(), b_twin.get()}) p->GetTaskQueue()->Stop();
}

TEST(PluginTest, MessagesRouteByIdentity) {
  qx::test::LogCapture log;
  MicroCoreHandler handler;
  auto first = MakePlugin(&handler, 5, "first");
  // first stays alive and usable after being replaced, but identity 5 now leads to second, so the
  // message below must raise only second's counter.
  auto second = MakePlugin(&handler, 5, "second");  // same identity: replaces
  EXPECT_EQ(1, log.Count(", id =5, Replace"));
  EXPECT_EQ(0, handler.SendMsg(5, std::make_shared<SeqMsg>(1)));
  second->Settle();
  EXPECT_EQ(0, first->msg_count);
  EXPECT_EQ(1, second->msg_count);
  EXPECT_EQ(0, handler.SendMsg(42, std::make_shared<SeqMsg>(2)));  // nobody: dropped
  EXPECT_EQ(kMcInvalidArgument, handler.SendMsg(0, std::make_shared<SeqMsg>(3)));
  EXPECT_EQ(kMcInvalidArgument, handler.SendMsg(5, nullptr));

  // External messages: 0 without a handler, then the handler's answer on the caller's thread.
  EXPECT_EQ(0, handler.SendExternMsg(std::make_shared<EventNotifyReq>(7, 0, 0, 0, 0, 0, 0)));
  // The start value is no message type, so a handler that never ran would show. A plain local is
  // enough because the handler is called on this thread.
  int seen_type = -1;
  handler.RegisterExternMsgHandler([&](std::shared_ptr<const PluginMsg> msg) {
    seen_type = msg->type;
    return 17;
  });
  EXPECT_EQ(17, handler.SendExternMsg(std::make_shared<EventNotifyReq>(7, 0, 0, 0, 0, 0, 0)));
  EXPECT_EQ(kPluginMsgEventNotify, seen_type);
  EXPECT_EQ(kPluginMsgExEvent,
            ExEventMsg(1, 0, 0, 0, 0, 0, 0, "", "").type);  // the base's 9 replaced

  // A plugin destroyed before its message runs gets nothing.
  auto doomed = MakePlugin(&handler, 8, "doomed");
  // The blocker shares the gate: its thread may still be leaving the wait when the test ends.
  auto gate = std::make_shared<test::Gate>();
  ASSERT_EQ(0, doomed->GetTaskQueue()->PostTask(
                   CoreTask::Create(RTC_FROM_HERE, "block", [gate] { gate->Wait(); })));
  // Observes the plugin's lifetime without extending it.
  std::weak_ptr<TestPlugin> weak = doomed;
  ASSERT_EQ(0, handler.SendMsg(8, std::make_shared<SeqMsg>(4)));
  // Only the registration is removed here. CommonUnInit would also stop the queue and wait for the
  // blocker, whose gate is still closed.
  handler.UnRegisterPlugin(doomed);
  doomed.reset();  // the queue keeps running the blocker; the message task holds it weakly
  EXPECT_TRUE(weak.expired());
  gate->Open();

  // After UnInit: no message centre, and linked plugins still alive hear of their links.
  ASSERT_EQ(0, handler.LinkSourceDest(first, second, nullptr));
  handler.UnInit();
  EXPECT_EQ(kMcWrongState, handler.SendMsg(5, std::make_shared<SeqMsg>(5)));
  EXPECT_EQ(1, log.Count("msg center must registe first"));
  // UnInit has dropped the registered handler too: the answer is 0 again and not 17.
  EXPECT_EQ(0, handler.SendExternMsg(std::make_shared<EventNotifyReq>(7, 0, 0, 0, 0, 0, 0)));
  first->Settle();
  second->Settle();
  EXPECT_EQ(1, first->unlink_as_source);
  EXPECT_EQ(1, second->unlink_as_dest);
  first->CommonUnInit();
  second->CommonUnInit();
}

TEST(PluginTest, ChainOfThreeKeepsOrderAndCounts) {
  MicroCoreHandler handler;
  auto head = MakePlugin(&handler, 1, "head", 1, true);
  auto middle = MakePlugin(&handler, 2, "middle", 1, true);
  auto tail = MakePlugin(&handler, 3, "tail");
  ASSERT_EQ(0, handler.LinkSourceDest(head, middle, nullptr));
  ASSERT_EQ(0, handler.LinkSourceDest(middle, tail, nullptr));
  // Both links must have reached their sources before items flow, since a source sends its output
  // through the link its hook was given.
  head->Settle();
  middle->Settle();
  const int kItems = 200;
  for (int i = 1; i <= kItems; ++i) {
    ASSERT_EQ(0, handler.SendData(head, std::make_shared<SeqData>(2, 0, i)));
  }
  // The queues settle in the direction of flow. head must finish before middle has all its input,
  // and middle before tail; settling tail first could return while items are still on their way.
  head->Settle();
  middle->Settle();
  tail->Settle();
  EXPECT_EQ(kItems, tail->data_count);
  EXPECT_FALSE(tail->order_broken);
  // A link counts sent items on the source's monitor and processed ones on the destination's, so
  // each is read from its own plugin.
  EXPECT_EQ(kItems, middle->GetTaskQueue()->monitor()->sent(kMonitorClassAudio));
  EXPECT_EQ(kItems, tail->GetTaskQueue()->monitor()->processed(kMonitorClassAudio));
  for (auto* p : {head.get(), middle.get(), tail.get()}) p->CommonUnInit();
}

// Every cycle builds and tears down a small graph; under AddressSanitizer the leak check at exit
// shows anything a cycle keeps (plugins held by links, tasks or the message centre).
TEST(PluginTest, ThousandLifeCyclesLeaveNothingBehind) {
  std::weak_ptr<TestPlugin> last_source, last_dest;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    auto handler = std::make_unique<MicroCoreHandler>();
    auto source = MakePlugin(handler.get(), 1, "cycle_src", 1, true);
    auto dest = MakePlugin(handler.get(), 2, "cycle_dst");
    ASSERT_EQ(0, handler->LinkSourceDest(source, dest, nullptr));
    // The looper is never unregistered by hand. Stopping the queue removes it from the dispatcher,
    // which would otherwise go on holding the queue.
    ASSERT_EQ(0, source->GetTaskQueue()->RegisterLooper(10, [] {}));
    ASSERT_EQ(0, handler->SendData(source, std::make_shared<SeqData>(11, 0, 1)));
    ASSERT_EQ(0, handler->SendMsg(2, std::make_shared<SeqMsg>(1)));
    // Nothing is settled between these calls, so teardown may meet hooks, the item and the message
    // still queued, and none of them may keep a plugin alive.
    ASSERT_EQ(0, handler->UnLinkSourceDest(source, dest, nullptr));
    source->CommonUnInit();
    dest->CommonUnInit();
    handler->UnInit();
    last_source = source;
    last_dest = dest;
    source.reset();
    dest.reset();
    handler.reset();
    // With the test's own references gone, expiry proves that nobody else holds the plugin. ASSERT
    // ends the test at the first cycle that leaks and prints its number.
    ASSERT_TRUE(last_source.expired()) << cycle;
    ASSERT_TRUE(last_dest.expired()) << cycle;
  }
}

}  // namespace
}  // namespace avcore
