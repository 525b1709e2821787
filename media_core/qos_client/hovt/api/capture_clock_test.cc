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

}  // namespace
}  // namespace hovt_qos
