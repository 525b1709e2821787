#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/loss_key_frame_request.h"

#include "gtest/gtest.h"

namespace mrtc_qos {
namespace {

constexpr int64_t kRttMs = 100;

// A key frame of three packets from `first`, sent at `now_ms`, then a delta frame of one.
void SendKeyFrame(LossKeyFrameRequest* request, uint16_t first, int64_t now_ms) {
  request->OnMediaPacket(first, true, false, now_ms);
  request->OnMediaPacket(static_cast<uint16_t>(first + 1), true, false, now_ms);
  request->OnMediaPacket(static_cast<uint16_t>(first + 2), true, true, now_ms);
  request->OnMediaPacket(static_cast<uint16_t>(first + 3), false, true, now_ms + 40);
}

// The receiver's key-frame request becomes the sender's own once no key frame can still be on its
// way to answer it: the last one started more than a round trip plus the receiver's playout delay
// before (a loss after it broke the picture again). Inside that span, or while an asked-for key
// frame is still to come, it is the receiver asking again and is left to the encoders' spacing.
TEST(LossKeyFrameRequestTest, AReceiversRequestIsTheSendersOwnOnceNoKeyFrameCanBeOnItsWay) {
  struct Case {
    const char* name;
    int64_t asked_after_key_ms;  // after the key frame started
    bool own;
  };
  const int64_t span = kRttMs + LossKeyFrameRequest::kReceiverPlayoutMs;
  const Case cases[] = {
      {"while the key frame may still be on its way", 150, false},
      {"at the end of the span", span, false},
      {"just after the span", span + 1, true},
      {"long after", 5000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LossKeyFrameRequest request;
    SendKeyFrame(&request, 10, 1000);
    EXPECT_EQ(c.own, request.OnReceiverRequest(1000 + c.asked_after_key_ms, kRttMs));
    EXPECT_EQ(c.own, request.TakeRequest());
    EXPECT_FALSE(request.TakeRequest());
  }
}

TEST(LossKeyFrameRequestTest, AReceiverRepeatingItsRequestAsksOnceUntilTheKeyFrameStarts) {
  LossKeyFrameRequest request;
  SendKeyFrame(&request, 10, 1000);
  ASSERT_TRUE(request.OnReceiverRequest(2000, kRttMs));
  ASSERT_TRUE(request.TakeRequest());
  // The receiver asks again before the key frame it asked for came: nothing more of the sender.
  EXPECT_FALSE(request.OnReceiverRequest(2050, kRttMs));
  EXPECT_FALSE(request.OnReceiverRequest(2400, kRttMs));
  EXPECT_FALSE(request.TakeRequest());
  // The key frame starts at 2060; asked again soon after it, the receiver has not seen it yet.
  SendKeyFrame(&request, 14, 2060);
  EXPECT_FALSE(request.OnReceiverRequest(2200, kRttMs));
  // A longer round trip widens the span.
  EXPECT_FALSE(request.OnReceiverRequest(2450, 300));
  EXPECT_TRUE(request.OnReceiverRequest(2450, kRttMs));
  EXPECT_TRUE(request.TakeRequest());
  // A sender's own request for a loss meets the same bound: one key frame asked at a time.
  request.OnUnrepairableLoss(17, 2460);
  EXPECT_FALSE(request.TakeRequest());
}

TEST(LossKeyFrameRequestTest, NoRequestIsTheSendersOwnBeforeTheFirstKeyFrame) {
  LossKeyFrameRequest request;
  EXPECT_FALSE(request.OnReceiverRequest(1000, kRttMs));
  request.OnMediaPacket(1, false, true, 1000);
  EXPECT_FALSE(request.OnReceiverRequest(5000, kRttMs));
  EXPECT_FALSE(request.TakeRequest());
}

}  // namespace
}  // namespace mrtc_qos
