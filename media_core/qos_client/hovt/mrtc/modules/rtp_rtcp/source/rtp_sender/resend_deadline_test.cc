#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/resend_deadline.h"

#include <gtest/gtest.h>

namespace mrtc_qos {
namespace {

constexpr int64_t kDelay = ResendDeadline::kPlayoutDelayMs;

TEST(ResendDeadlineTest, KnowsNothingBeforeTheFirstSendOrWithoutACaptureTime) {
  ResendDeadline deadline;
  EXPECT_FALSE(deadline.TooLate(1000, 100000));
  deadline.OnFirstSend(1000, 1030);
  EXPECT_FALSE(deadline.TooLate(0, 100000));
  EXPECT_FALSE(deadline.TooLate(-5, 100000));
}

// Frames leave 30 to 70 ms after their capture: the receiver plays a frame 200 ms after the
// quickest of them would have arrived, so a copy is of use until 230 ms after its capture,
// however late its own frame first left.
TEST(ResendDeadlineTest, ACopyIsLateOnceThePlayoutDelayPastTheQuickestSendHasGone) {
  ResendDeadline deadline;
  const int64_t delays[] = {70, 45, 30, 60, 55};
  int64_t capture = 10000;
  for (int64_t d : delays) {
    deadline.OnFirstSend(capture, capture + d);
    capture += 40;
  }
  const struct {
    int64_t age_ms;
    bool late;
  } cases[] = {{100, false},
               {30 + kDelay - 1, false},
               {30 + kDelay, false},
               {30 + kDelay + 1, true},
               {600, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(deadline.TooLate(capture, capture + c.age_ms), c.late) << c.age_ms;
  }
  // Sends out of order with the clock (a capture time ahead of now) change nothing.
  deadline.OnFirstSend(capture + 500, capture);
  EXPECT_TRUE(deadline.TooLate(capture, capture + 30 + kDelay + 1));
}

// A copy sent now waits behind what queues at the bottleneck: the newest reported packet took 60
// ms longer than the quickest, so a copy is late 60 ms sooner, until the queue drains. The
// receiver's clock runs at an offset of its own.
TEST(ResendDeadlineTest, ACopyBehindAQueueIsLateSooner) {
  ResendDeadline deadline;
  constexpr int64_t kOffset = 987654;
  int64_t capture = 10000;
  for (int i = 0; i < 5; ++i, capture += 40) {
    deadline.OnFirstSend(capture, capture + 30);
    deadline.OnArrival(capture + 30, capture + 30 + 50 + kOffset);
  }
  const int64_t frame = capture - 40;  // the last one, sent at frame + 30
  EXPECT_FALSE(deadline.TooLate(frame, frame + 30 + kDelay));
  deadline.OnArrival(frame + 35, frame + 35 + 110 + kOffset);
  EXPECT_FALSE(deadline.TooLate(frame, frame + 30 + kDelay - 60));
  EXPECT_TRUE(deadline.TooLate(frame, frame + 30 + kDelay - 59));
  // A report of an older packet (its arrival late in the list) does not stand for the queue now.
  deadline.OnArrival(frame + 20, frame + 20 + 50 + kOffset);
  EXPECT_TRUE(deadline.TooLate(frame, frame + 30 + kDelay - 59));
  // The queue drains.
  deadline.OnArrival(frame + 40, frame + 40 + 52 + kOffset);
  EXPECT_FALSE(deadline.TooLate(frame, frame + 30 + kDelay - 2));
  EXPECT_TRUE(deadline.TooLate(frame, frame + 30 + kDelay - 1));
}

// The quickest send is kept for one to two windows: an encoder that slows down for good moves
// the deadline after at most two windows, one that speeds up at once.
TEST(ResendDeadlineTest, TheQuickestSendFollowsTheEncoderOverTwoWindows) {
  ResendDeadline deadline;
  constexpr int64_t kWindow = ResendDeadline::kWindowMs;
  int64_t now = 1000;
  deadline.OnFirstSend(now - 20, now);  // 20 ms at first
  for (int64_t t = 40; t <= 2 * kWindow + 40; t += 40) {
    deadline.OnFirstSend(now + t - 120, now + t);  // then 120 ms
  }
  now += 2 * kWindow + 40;
  EXPECT_FALSE(deadline.TooLate(now - 120 - kDelay, now));
  EXPECT_TRUE(deadline.TooLate(now - 121 - kDelay, now));
  deadline.OnFirstSend(now - 10, now);
  EXPECT_TRUE(deadline.TooLate(now - 11 - kDelay, now));
  // After a pause of two windows only the sends since count.
  now += 2 * kWindow;
  deadline.OnFirstSend(now - 90, now);
  EXPECT_FALSE(deadline.TooLate(now - 90 - kDelay, now));
}

}  // namespace
}  // namespace mrtc_qos
