// The engine's push life cycle against a real nginx-rtmp on loopback: start, stop, restart and
// reconnect drive the RTMP pusher plugin and the engine's state follows the server's answers.
#include <chrono>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "sources/native/src/live_pusher_new/native_live_pusher.h"
#include "sources/native/src/live_pusher_new/testing/virtual_audio_for_engines.h"
#include "tests/support/event_log.h"
#include "tests/support/nginx_rtmp.h"

namespace {

using engine::NativeLivePusher;

// No JVM here, so no Java microphone: the engines record from the virtual devices.
engine::test::VirtualAudioForEngines g_virtual_audio;

using EventLog = qx::test::EventLog<uint32_t>;

void OnEvent(int code, avcore::LivePusherCallbackData&, void* user) {
  static_cast<EventLog*>(user)->Add(static_cast<uint32_t>(code));
}

class EngineRtmpPushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = qx::test::NginxRtmp::Start();
    ASSERT_NE(server_, nullptr);
    avcore::LivePusherConfig config;
    config.enableCrashHandler = false;
    config.audioOnly = true;  // no capture without a JVM; the push itself is the subject
    config.connectRetryCount = 2;
    config.connectRetryInterval = 100;
    ASSERT_EQ(engine_.InitWithConfig(config, &OnEvent, nullptr, &events_), engine::kOk);
    ASSERT_EQ(engine_.StartPreview(nullptr, 0, 0, true), engine::kOk);
  }
  // Posted operations have run once a later synchronous one returns.
  void Drain() { engine_.Resume(true); }

  std::unique_ptr<qx::test::NginxRtmp> server_;
  EventLog events_;
  NativeLivePusher engine_;
};

constexpr uint32_t kConnected = 0xf0030901;

TEST_F(EngineRtmpPushTest, StartAndStopPush) {
  ASSERT_EQ(engine_.StartPush(server_->StreamUrl("s1").c_str(), true), engine::kOk);
  EXPECT_TRUE(engine_.IsPushing());
  EXPECT_TRUE(events_.WaitFor(kConnected, 1, std::chrono::seconds(20)));
  EXPECT_TRUE(engine_.IsNetworkPushing());
  EXPECT_EQ(engine_.StartPush(server_->StreamUrl("s1").c_str(), true), engine::kAlreadyPushing);
  EXPECT_EQ(engine_.ReconnectPush(server_->StreamUrl("s1").c_str(), true), 0);
  EXPECT_EQ(engine_.StopPush(), 0);
  Drain();
  EXPECT_FALSE(engine_.IsPushing());
  // An empty URL pushes again to the previous one.
  ASSERT_EQ(engine_.StartPush("", true), engine::kOk);
  EXPECT_TRUE(engine_.IsPushing());
  EXPECT_EQ(engine_.UnInit(), engine::kOk);
  EXPECT_FALSE(engine_.IsPushing());
}

// A restart after the user stopped pushing restarts the preview only.
TEST_F(EngineRtmpPushTest, RestartAfterStopDoesNotPushAgain) {
  ASSERT_EQ(engine_.StartPush(server_->StreamUrl("s2").c_str(), true), engine::kOk);
  EXPECT_TRUE(events_.WaitFor(kConnected, 1, std::chrono::seconds(20)));
  EXPECT_EQ(engine_.StopPush(), 0);
  Drain();
  ASSERT_EQ(engine_.Restart(nullptr, 0, 0, true, 0), engine::kOk);
  EXPECT_FALSE(engine_.IsPushing());
  EXPECT_EQ(engine_.state(), engine::kStatePreviewing);
}

// A restart while pushing pushes again, and the reconnection reaches Java as 0xf0030206.
TEST_F(EngineRtmpPushTest, RestartWhilePushingReportsTheRestartConnection) {
  ASSERT_EQ(engine_.StartPush(server_->StreamUrl("s3").c_str(), true), engine::kOk);
  EXPECT_TRUE(events_.WaitFor(kConnected, 1, std::chrono::seconds(20)));
  ASSERT_EQ(engine_.Restart(nullptr, 0, 0, true, 10), engine::kOk);
  EXPECT_TRUE(engine_.IsPushing());
  EXPECT_TRUE(events_.WaitFor(engine::kEventRestartConnected, 1, std::chrono::seconds(20)));
}

// A push whose connection fails is undone: not pushing, and the next start works.
TEST_F(EngineRtmpPushTest, FailedStartIsUndone) {
  EXPECT_EQ(engine_.StartPush("rtmp://127.0.0.1:1/live/none", true), engine::kFailed);
  EXPECT_FALSE(engine_.IsPushing());
  ASSERT_EQ(engine_.StartPush(server_->StreamUrl("s4").c_str(), true), engine::kOk);
  EXPECT_TRUE(engine_.IsPushing());
  EXPECT_TRUE(events_.WaitFor(kConnected, 1, std::chrono::seconds(20)));
}

}  // namespace
