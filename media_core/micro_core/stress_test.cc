// Many producers push data and commands through linked plugins while links change and queues
// stop. Invariants: no item runs twice or out of its producer's order at any plugin, every item a
// queue accepted is processed, and (under ThreadSanitizer) no race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/test_plugin.h"

namespace avcore {
namespace {

using test::SeqData;
using test::SeqMsg;
using test::TestPlugin;

TEST(FrameworkStressTest, ProducersLinksAndStoppingQueues) {
  MicroCoreHandler handler;
  auto make = [&handler](uint32_t id, const char* name, bool forward) {
    auto p = std::make_shared<TestPlugin>(&handler, id, name, 1, forward);
    EXPECT_EQ(0, p->CommonInit());
    return p;
  };
  auto a = make(1, "stress_a", true);
  auto b = make(2, "stress_b", true);
  auto c = make(3, "stress_c", false);
  auto d = make(4, "stress_d", false);
  ASSERT_EQ(0, handler.LinkSourceDest(a, b, nullptr));
  ASSERT_EQ(0, handler.LinkSourceDest(b, c, nullptr));
  std::atomic<int> ticks{0};
  ASSERT_EQ(0, c->GetTaskQueue()->RegisterLooper(5, [&ticks] { ++ticks; }));

  constexpr int kProducers = 4;
  constexpr int kItems = 2000;
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int64_t seq = 1; seq <= kItems; ++seq) {
        const int32_t type = (seq % 2) ? 2 : 11;
        // A full queue refuses the item; offer it again so the producer's order stays whole.
        while (handler.SendData(a, std::make_shared<SeqData>(type, p, seq)) == -1) {
          std::this_thread::yield();
        }
        if (seq % 16 == 0) handler.SendMsg(2 + (seq / 16) % 2, std::make_shared<SeqMsg>(seq, p));
      }
    });
  }
  // Links come and go while data flows.
  threads.emplace_back([&] {
    while (!done) {
      EXPECT_EQ(0, handler.LinkSourceDest(a, d, nullptr));
      std::this_thread::yield();
      EXPECT_EQ(0, handler.UnLinkSourceDest(a, d, nullptr));
    }
  });
  // A downstream plugin is created, linked, and uninitialised (its queue stopped) over and over.
  threads.emplace_back([&] {
    while (!done) {
      auto e = std::make_shared<TestPlugin>(&handler, 5, "stress_e");
      EXPECT_EQ(0, e->CommonInit());
      EXPECT_EQ(0, handler.LinkSourceDest(b, e, nullptr));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      e->CommonUnInit();
    }
  });
  // Flushes and synchronous calls from outside.
  threads.emplace_back([&] {
    while (!done) {
      b->GetTaskQueue()->Flush(true, false);
      c->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [] { return 0; });
    }
  });
  for (int p = 0; p < kProducers; ++p) threads[p].join();
  done = true;
  for (size_t i = kProducers; i < threads.size(); ++i) threads[i].join();

  for (auto* p : {a.get(), b.get(), c.get(), d.get()}) p->Settle();
  EXPECT_EQ(kProducers * kItems, a->data_count);
  EXPECT_LE(b->data_count.load(), a->data_count.load());
  EXPECT_LE(c->data_count.load(), b->data_count.load());
  for (auto* p : {a.get(), b.get(), c.get(), d.get()}) {
    EXPECT_FALSE(p->order_broken) << p->GetName();
  }
  EXPECT_EQ(kProducers * kItems / 16, b->msg_count + c->msg_count);
  for (auto* p : {a.get(), b.get(), c.get(), d.get()}) p->CommonUnInit();
  handler.UnInit();
}

}  // namespace
}  // namespace avcore
