/*
 * Drives PavlSubscriptionList through publish updates, subscription notifications and key-frame
 * requests on a simulated clock, so the linger limit can be checked to the millisecond. The
 * fixture gives each test its own clock and an empty list, and each test publishes tracks first
 * because other calls need an entry to act on.
 */
#include "media_core/qos_client/hovt/components/pavl_notify_app/pavl_subscription_list.h"

#include <gtest/gtest.h>

namespace hovt_qos {
namespace {

class PavlSubscriptionListTest : public ::testing::Test {
 protected:
  // The value is in microseconds, so tests start at 10000 ms. A start below 500 ms would make new
  // entries, whose change time is 0, look as if they were lingering.
  mrtc::SimulatedClock clock_{10000000};
  PavlSubscriptionList list_{&clock_};
};

TEST_F(PavlSubscriptionListTest, TrackLingersHalfASecondAfterItsLastViewerLeft) {
  list_.OnPublishUpdate({"qel audio", "qel video"});
  EXPECT_FALSE(list_.ShouldPush("qel video"));
  EXPECT_TRUE(list_.OnNotifySubInfo({"qel video"}));
  EXPECT_TRUE(list_.ShouldPush("qel video"));
  // The same set again is not a change, so the change time stays as it was.
  EXPECT_FALSE(list_.OnNotifySubInfo({"qel video"}));
  clock_.AdvanceTimeMilliseconds(3000);
  EXPECT_TRUE(list_.OnNotifySubInfo({}));
  // 499 ms after the loss is the last moment inside the linger; one more millisecond ends it.
  clock_.AdvanceTimeMilliseconds(499);
  EXPECT_TRUE(list_.ShouldPush("qel video"));
  clock_.AdvanceTimeMilliseconds(1);
  EXPECT_FALSE(list_.ShouldPush("qel video"));
  // Audio is never entered.
  EXPECT_FALSE(list_.ShouldPush("qel audio"));
  EXPECT_FALSE(list_.BeginPushOnFir("qel audio"));
}

TEST_F(PavlSubscriptionListTest, UnknownTracksAreIgnored) {
  list_.OnPublishUpdate({"qel video"});
  EXPECT_FALSE(list_.OnNotifySubInfo({"dravik_video_camera_small"}));
  EXPECT_FALSE(list_.ShouldPush("dravik_video_camera_small"));
}

TEST_F(PavlSubscriptionListTest, FirStartsAnUnsubscribedTrackOnce) {
  list_.OnPublishUpdate({"qel video"});
  EXPECT_TRUE(list_.BeginPushOnFir("qel video"));
  // The first request already set the flag, so the second starts nothing.
  EXPECT_FALSE(list_.BeginPushOnFir("qel video"));
  EXPECT_TRUE(list_.ShouldPush("qel video"));
  EXPECT_FALSE(list_.BeginPushOnFir("never published"));
}

TEST_F(PavlSubscriptionListTest, RepublishingWithoutATrackForgetsIt) {
  list_.OnPublishUpdate({"qel video", "dravik_video_screen_share"});
  EXPECT_TRUE(list_.OnNotifySubInfo({"qel video", "dravik_video_screen_share"}));
  list_.OnPublishUpdate({"qel video"});
  EXPECT_FALSE(list_.ShouldPush("dravik_video_screen_share"));
  // The withdrawn track has no entry and the other is already subscribed, so nothing changes.
  EXPECT_FALSE(list_.OnNotifySubInfo({"qel video", "dravik_video_screen_share"}));
  list_.OnPublishUpdate({"qel video", "dravik_video_screen_share"});
  // Published again: a new entry, not subscribed until the next notification.
  EXPECT_TRUE(list_.ShouldPush("qel video"));
  EXPECT_FALSE(list_.ShouldPush("dravik_video_screen_share"));
  EXPECT_TRUE(list_.OnNotifySubInfo({"dravik_video_screen_share"}));
  EXPECT_TRUE(list_.ShouldPush("dravik_video_screen_share"));
}

}  // namespace
}  // namespace hovt_qos
