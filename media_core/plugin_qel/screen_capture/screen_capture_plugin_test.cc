// The screen plugin's frame pump under an injected clock, and its failure paths without a JVM.
#include "media_core/plugin_qel/screen_capture/screen_capture_plugin.h"

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/video_capture/testing/frame_sink.h"

namespace avcore {
namespace {

class ScreenPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = std::make_shared<ScreenCapturePlugin>(&handler_, ScreenCapturePlugin::kDefaultId,
                                                    nullptr, &clock_);
    ASSERT_EQ(0, plugin_->CommonInit());
    sink_ = std::make_shared<test::FrameSink>(&handler_, 5);
    ASSERT_EQ(0, sink_->CommonInit());
    test::LinkAndWait(&handler_, plugin_, sink_);
  }
  void TearDown() override {
    sink_->CommonUnInit();
    plugin_->CommonUnInit();
    handler_.UnInit();
  }
  // One pump tick at `ms` (on the plugin's queue, as the looper runs it); whether it sent a frame.
  bool TickAt(int64_t ms) {
    // Microseconds past the millisecond are not lost.
    clock_.AdvanceTimeMicroseconds(ms * 1000 + 123 - clock_.WallTimeInMicroseconds());
    const size_t before = sink_->count();
    plugin_->GetTaskQueue()->InvokeInternal(RTC_FROM_HERE, [this] { plugin_->PumpTick(); });
    return sink_->count() > before;
  }
  std::vector<bool> TicksEvery(int64_t start_ms, int64_t step_ms, int count) {
    std::vector<bool> sent;
    for (int i = 0; i < count; ++i) sent.push_back(TickAt(start_ms + i * step_ms));
    return sent;
  }

  mrtc::SimulatedClock clock_{0};
  MicroCoreHandler handler_;
  std::shared_ptr<ScreenCapturePlugin> plugin_;
  std::shared_ptr<test::FrameSink> sink_;
};

TEST_F(ScreenPumpTest, DefaultBudgetGivesFourFramesInFiveTicks) {
  const std::vector<bool> expected = {true, false, true, true, true, false,
                                      true, true,  true, true, false};
  EXPECT_EQ(expected, TicksEvery(1000000, 40, 11));
  // 20 frames per second: 40 frames over 50 ticks (2 s).
  sink_->Clear();
  TicksEvery(1000440, 40, 50);
  EXPECT_EQ(40u, sink_->count());
}

TEST_F(ScreenPumpTest, FrameRateZeroSendsEveryTick) {
  plugin_->SetFrameRate(0);
  const std::vector<bool> expected(6, true);
  EXPECT_EQ(expected, TicksEvery(1000000, 40, 6));
}

TEST_F(ScreenPumpTest, TicksCloserThanFortyMillisecondsAreIgnored) {
  plugin_->SetFrameRate(0);
  EXPECT_TRUE(TickAt(1000000));
  EXPECT_FALSE(TickAt(1000010));
  EXPECT_FALSE(TickAt(1000039));
  EXPECT_TRUE(TickAt(1000040));
}

TEST_F(ScreenPumpTest, HigherRateIsBoundedByTheTick) {
  plugin_->SetFrameRate(60);  // interval 16 ms, below the 40 ms tick
  const std::vector<bool> expected(5, true);
  EXPECT_EQ(expected, TicksEvery(1000000, 40, 5));
  plugin_->SetFrameRate(10);  // interval 100 ms
  sink_->Clear();
  TicksEvery(1000200, 40, 250);  // 10 s
  EXPECT_NEAR(100.0, static_cast<double>(sink_->count()), 1.0);
}

TEST_F(ScreenPumpTest, PumpedFrameDescribesTheTexture) {
  CaptureConfig config;
  config.width = 720;
  config.height = 1280;
  EXPECT_EQ(kCaptureScreenStartFailed, plugin_->InitCap(&config));  // no JVM: no Java object
  ASSERT_TRUE(TickAt(5000));
  const auto frame = sink_->frames().back();
  EXPECT_EQ(TEXTURE_OES, frame->format_);
  EXPECT_EQ(720, frame->width_);
  EXPECT_EQ(1280, frame->height_);
  EXPECT_EQ(5000 * 1000, frame->pts_);
  EXPECT_EQ(static_cast<int32_t>(ScreenCapturePlugin::kDefaultId), frame->source_plugin_id_);
  EXPECT_EQ(-1, frame->view_id_);
}

TEST_F(ScreenPumpTest, UnlinkStopsThePumpAtOnce) {
  EXPECT_TRUE(TickAt(1000000));
  test::UnlinkAndWait(&handler_, plugin_, sink_);
  plugin_->SetFrameRate(0);
  EXPECT_FALSE(TickAt(1000040));
}

TEST(ScreenCaptureNoJvmTest, FailuresAndStates) {
  MicroCoreHandler handler;
  std::vector<int64_t> codes;
  handler.RegisterExternMsgHandler([&codes](std::shared_ptr<const PluginMsg> msg) {
    if (auto* event = dynamic_cast<const CaptureEventNotifyReq*>(msg.get())) {
      codes.push_back(event->code);
    }
    return 0;
  });
  auto plugin = std::make_shared<ScreenCapturePlugin>(&handler);
  ASSERT_EQ(0, plugin->CommonInit());
  EXPECT_EQ(kCaptureInvalidState, plugin->Start(1, 2));
  EXPECT_EQ(kCaptureInvalidState, plugin->Stop());
  EXPECT_EQ(kCaptureInvalidState, plugin->UnInitCap());
  EXPECT_EQ(-2, plugin->InitCap(nullptr));
  CaptureConfig config;
  EXPECT_EQ(kCaptureScreenStartFailed, plugin->InitCap(&config));
  EXPECT_EQ(kCaptureUninit, plugin->status());
  EXPECT_EQ(std::vector<int64_t>{kCaptureScreenStartFailed}, codes);
  EXPECT_FALSE(plugin->GetUpdateTexImage());
  CaptureScreen screen(nullptr, nullptr);
  EXPECT_EQ(-1, screen.Pause());
  EXPECT_EQ(-1, screen.Resume());
  EXPECT_EQ(-1, screen.Start());
  EXPECT_EQ(-1, screen.texture_id());
  plugin->CommonUnInit();
  handler.UnInit();
}

}  // namespace
}  // namespace avcore
