#include "media_core/qos_client/hovt/api/capture_clock.h"

#include "gtest/gtest.h"

namespace hovt_qos {
namespace {

TEST(CaptureClockTest, StreamsShareTheSmallestDelayAndARestartReanchors) {
  CaptureClock clock;
  const int64_t now = 7000000;  // the engine clock's age: far from the push's
  // Video captured at 0 arrives 80 ms later, audio captured at 20 arrives 30 ms later.
  EXPECT_EQ(clock.ToEngineMs(0, now + 80), now + 80);
  EXPECT_EQ(clock.ToEngineMs(20, now + 50), now + 50);
  // From then on both map with the audio's smaller delay: captured together, mapped together.
  EXPECT_EQ(clock.ToEngineMs(100, now + 210), now + 130);
  EXPECT_EQ(clock.ToEngineMs(100, now + 140), now + 130);
  // Never in the engine's future.
  for (int64_t capture = 200; capture < 2000; capture += 33) {
    const int64_t arrival = now + capture + 30 + capture % 50;
    EXPECT_LE(clock.ToEngineMs(capture, arrival), arrival);
  }
  // The publisher starts counting from 0 again a minute later.
  EXPECT_EQ(clock.ToEngineMs(0, now + 60000), now + 60000);
  EXPECT_EQ(clock.ToEngineMs(40, now + 60070), now + 60040);
}

// A receiver keeps the latest report of each stream, and the sound's come seconds apart: the
// offset settles in the first 2 s and then holds, so a quicker arrival later moves neither
// stream's times (the next video report would otherwise disagree with the last audio one).
TEST(CaptureClockTest, TheOffsetHoldsOnceSettled) {
  CaptureClock clock;
  const int64_t now = 7000000;
  EXPECT_EQ(clock.ToEngineMs(0, now + 40), now + 40);
  EXPECT_EQ(clock.ToEngineMs(1000, now + 1030), now + 1030);  // 30 ms: still settling
  // 10 s in, a capture arrives after 12 ms: it keeps the 30 ms offset, a little in the future.
  EXPECT_EQ(clock.ToEngineMs(10000, now + 10012), now + 10030);
  EXPECT_EQ(clock.ToEngineMs(10020, now + 10100), now + 10050);
  // A restart learns afresh, with a new 2 s to settle.
  EXPECT_EQ(clock.ToEngineMs(0, now + 70000), now + 70000);
  EXPECT_EQ(clock.ToEngineMs(500, now + 70450), now + 70450);
  EXPECT_EQ(clock.ToEngineMs(5000, now + 74990), now + 74950);
}

}  // namespace
}  // namespace hovt_qos
