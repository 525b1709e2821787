/*
 * Checks the rate window, the consumption guard, the JSON text, the report target and the
 * raw-frame items. Most cases run on one thread and compare exact values, several of them from
 * tables whose text names the failing row. The report tests send through a real MicroCoreHandler
 * and read what its external handler recorded. One test instead runs four reporter threads against
 * repeated creation and destruction of the handler.
 */
#include "media_core/micro_core/plugin_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_msgs.h"

namespace avcore {
namespace {

// The cases sit on both sides of the 5000 us minimum span: 4999 gives 0, while 5000 gives one
// interval of 5000 us and so 1000000 / 5000 = 200.
TEST(RateWindowTest, Rates) {
  struct Case {
    const char* what;
    std::vector<int64_t> samples;
    float rate;
  };
  std::vector<int64_t> ten_per_second;
  // Eleven samples from 0 to 1000000 make ten intervals of 100000 us, hence 10 per second. The
  // first is exactly one window old when the last arrives, so it must stay for the span to be
  // right.
  for (int i = 0; i <= 10; ++i) ten_per_second.push_back(i * 100000);
  const Case cases[] = {
      {"11 samples 100 ms apart", ten_per_second, 10.0f},
      {"empty", {}, 0.0f},
      {"one sample", {5}, 0.0f},
      {"two samples 4 ms apart", {0, 4000}, 0.0f},
      {"two samples 4999 us apart", {0, 4999}, 0.0f},
      {"two samples 5000 us apart", {0, 5000}, 200.0f},
      {"mean truncates to whole microseconds", {0, 3000, 7000}, 1000000.0f / 3500},
  };
  for (const Case& c : cases) {
    RateWindow window(1000000);
    for (int64_t t : c.samples) window.AddSample(t);
    EXPECT_FLOAT_EQ(c.rate, window.Rate()) << c.what;
  }
}

TEST(RateWindowTest, EvictionKeepsASampleExactlyOneWindowOld) {
  RateWindow window(1000000);
  window.AddSample(0);
  window.AddSample(500000);
  window.AddSample(1000000);
  EXPECT_EQ(3u, window.size());
  // The size stays 3 because one sample goes and one comes: 0 + 1000000 < 1000001 drops the first,
  // leaving 500000, 1000000 and 1000001.
  window.AddSample(1000001);
  EXPECT_EQ(3u, window.size());  // 0 dropped
  window.Evict(5000000);
  EXPECT_EQ(0u, window.size());
}

TEST(ConsumeStateGuardTest, ReportsExactlyOnce) {
  struct Case {
    const char* what;
    std::function<void(ConsumeStateGuard&)> use;
    std::vector<ConsumeState> reports;
  };
  const Case cases[] = {
      {"untouched", [](ConsumeStateGuard&) {}, {kConsumeStateNotConsumed}},
      {"consumed, left to the destructor",
       [](ConsumeStateGuard& g) { g.SetState(kConsumeStateConsumed); },
       {kConsumeStateConsumed}},
      {"reported then destroyed",
       [](ConsumeStateGuard& g) {
         g.SetState(kConsumeStateConsumed);
         g.Report();
         // A state set after the report must change nothing, and neither the second Report nor the
         // destructor may add an entry.
         g.SetState(kConsumeStateNotConsumed);
         g.Report();
       },
       {kConsumeStateConsumed}},
      {"cancelled", [](ConsumeStateGuard& g) { g.Cancel(); }, {}},
  };
  for (const Case& c : cases) {
    std::vector<ConsumeState> reports;
    {
      // The inner scope ends the guard before the comparison, so a report made by the destructor
      // is included.
      ConsumeStateGuard guard([&reports](ConsumeState s) { reports.push_back(s); });
      c.use(guard);
    }
    EXPECT_EQ(c.reports, reports) << c.what;
  }
  auto queue = SerialTaskQueue::Create(kQueueThreadNone, "guard_tid");
  { ConsumeStateGuard guard(MonitorConsumeCallback(queue, 11)); }
  // The untouched guard reports state 1 for data type 11, which is counted in the video class. It
  // ended while queue was alive, as the callback's bare monitor pointer requires.
  EXPECT_EQ(1, queue->monitor()->consumed(kMonitorClassVideo, 1));
  queue->Stop();
}

TEST(EventReportTest, JsonIsCompactWithSortedKeys) {
  EXPECT_EQ("{}", EventReportJson({}));
  // The entries are given in the opposite order, so this fails if output follows insertion order
  // rather than key order.
  EXPECT_EQ(R"({"bizId":"1000","bizInfo":""})",
            EventReportJson({{"bizInfo", ""}, {"bizId", "1000"}}));
  // Byte-wise key order ("B" < "a" < UTF-8 bytes), escapes only where JSON needs them.
  EXPECT_EQ("{\"B\":\"1\",\"a\":\"q\\\"uote\\\\\\n\",\"\xc3\xa9\":\"x/y\"}",
            EventReportJson({{"a", "q\"uote\\\n"}, {"B", "1"}, {"\xc3\xa9", "x/y"}}));
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_.RegisterExternMsgHandler([this](std::shared_ptr<const PluginMsg> msg) {
      // The type is checked before the cast, since the handler receives whatever external message
      // is sent.
      if (msg->type == kPluginMsgExEvent) {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(*static_cast<const ExEventMsg*>(msg.get()));
      }
      return 0;
    });
  }
  // The target is process-wide, so it is cleared here before handler_ is destroyed; otherwise the
  // next test would start with a dangling target.
  void TearDown() override { SetEventReportHandler(nullptr); }
  MicroCoreHandler handler_;
  std::mutex mutex_;
  std::vector<ExEventMsg> received_;
};

TEST_F(ReportTest, ReportsGoThroughTheTargetOrNowhere) {
  TryReportEvent(2, "videoEncoderError", {{"errCode", "1"}});  // no target yet: dropped
  EXPECT_TRUE(received_.empty());
  SetEventReportHandler(&handler_);
  TryReportEvent(2, "videoEncoderError", {{"errCode", "1"}, {"encoderErrorRet", "-3"}});
  ReportBizUsed(&handler_, 1000, "");
  // Delivery happens on the calling thread, so both messages are already recorded and can be read
  // without the lock.
  ASSERT_EQ(2u, received_.size());
  EXPECT_EQ(kEventReportCode, received_[0].code);
  EXPECT_EQ(2, received_[0].value64);
  EXPECT_EQ("videoEncoderError", received_[0].text1);
  EXPECT_EQ(R"({"encoderErrorRet":"-3","errCode":"1"})", received_[0].text2);
  // The OR of the five fields is 0 only if each of them is 0.
  EXPECT_EQ(0, received_[0].value1 | received_[0].value2 | received_[0].value3 |
                   received_[0].value4 | received_[0].value5);
  EXPECT_EQ(1, received_[1].value64);
  EXPECT_EQ("bizUsed", received_[1].text1);
  EXPECT_EQ(R"({"bizId":"1000","bizInfo":""})", received_[1].text2);
}

// Reports from other threads race the engine's destruction, which clears the target and then
// destroys its handler: each report is delivered whole or dropped, never sent through a dead
// handler (AddressSanitizer and ThreadSanitizer watch this one).
TEST(ReportRaceTest, ClearingTheTargetWaitsForReportsUnderWay) {
  std::atomic<bool> stop{false};
  std::atomic<int64_t> delivered{0};
  std::vector<std::thread> reporters;
  for (int i = 0; i < 4; ++i) {
    reporters.emplace_back([&stop] {
      while (!stop) TryReportEvent(1, "race", {{"k", "v"}});
    });
  }
  int64_t late = 0;
  for (int round = 0; round < 200; ++round) {
    auto handler = std::make_unique<MicroCoreHandler>();
    // Counts deliveries through this round's handler only. The lambda refers to it, so it must
    // outlive the last call, which the clearing below ensures.
    std::atomic<int64_t> through_this{0};
    handler->RegisterExternMsgHandler(
        [&delivered, &through_this](std::shared_ptr<const PluginMsg>) {
          ++delivered;
          ++through_this;
          return 0;
        });
    SetEventReportHandler(handler.get());
    while (through_this.load() == 0) std::this_thread::yield();
    SetEventReportHandler(nullptr);
    // Once clearing has returned, no report is still on its way through the old target.
    const int64_t at_clear = through_this.load();
    // Gives a report that had slipped past the clearing time to arrive; it would raise
    // through_this above at_clear and show up in late.
    for (int i = 0; i < 100; ++i) std::this_thread::yield();
    late += through_this.load() - at_clear;
    handler.reset();
  }
  stop = true;
  for (auto& t : reporters) t.join();
  EXPECT_EQ(late, 0);
  // Each of the 200 rounds waits for at least one delivery before clearing, so the total cannot be
  // lower.
  EXPECT_GE(delivered.load(), 200);
}

TEST_F(ReportTest, ClearingAnotherTargetKeepsTheCurrentOne) {
  MicroCoreHandler other;
  SetEventReportHandler(&handler_);
  // Clearing with a handler that is not the target must leave handler_ in place, as when one of
  // two engines is destroyed.
  ClearEventReportHandler(&other);
  TryReportEvent(1, "kept", {});
  ClearEventReportHandler(&handler_);
  TryReportEvent(1, "dropped", {});
  ASSERT_EQ(1u, received_.size());
  EXPECT_EQ("kept", received_[0].text1);
}

TEST(QelFramesTest, DataTypesAndDefaults) {
  auto audio = std::make_shared<avbase::AudioFrame>(1920, 1, 2, 48000, 480, 0, 0, 0, 0);
  std::weak_ptr<avbase::AudioFrame> weak_audio = audio;
  {
    qel::QELAudioFrame item(audio);
    // From here the item holds the only strong reference, so the weak pointer shows that it owns
    // the frame and releases it on destruction.
    audio.reset();
    EXPECT_EQ(kPluginDataRawAudio, item.type);
    EXPECT_EQ(0, item.plugin_id);
    EXPECT_FALSE(weak_audio.expired());
  }
  EXPECT_TRUE(weak_audio.expired());
  auto video = qel::QELVideoFrame::Create();
  EXPECT_EQ(kPluginDataRawVideo, video->type);
  EXPECT_EQ(nullptr, video->frame);
  EXPECT_EQ(1, video->value);
  EXPECT_FALSE(video->flag);
  // Microseconds are read first, so with a steady clock the later millisecond value cannot be
  // smaller. The upper bound leaves a second for a slow machine.
  const int64_t us = GetTimestampUs();
  const int64_t ms = GetTimestampMs();
  EXPECT_LE(us / 1000, ms);
  EXPECT_LE(ms - us / 1000, 1000);
}

}  // namespace
}  // namespace avcore
