#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_stats.h"

#include <gtest/gtest.h>

namespace avcore {
namespace {

TEST(RtmpPusherStatsTest, UploadBitrateOfAClosedWindow) {
  RtmpPusherContext ctx;
  const int64_t t = 5000000000;
  VideoPacket p(10000, 1);
  p.flags = kPacketVideoDelta;
  for (int i = 0; i < 10; ++i) rtmp_stats::RecordSend(ctx, p, true, t + i * 100000);
  VideoPacket closing(1, 1);
  closing.flags = kPacketVideoDelta;
  rtmp_stats::RecordSend(ctx, closing, true, t + 1250000);
  EXPECT_EQ((100000 + 1) * 8000 / 1250, ctx.video_upload_bitrate.load());
  struct Case {
    int64_t now;
    int32_t expected;
  };
  const Case cases[] = {
      {t + 1250000 + 100000, 640006},  // the new window is empty: the completed one
      {t + 1250000 + 1000000, 640006},
      {t + 1250000 + 1200000, 0},  // nothing sent for 1.2 s
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected,
              rtmp_stats::UploadBitrate(ctx.video_window, ctx.video_upload_bitrate.load(), c.now))
        << c.now - t;
  }
  // An open window with bytes still answers the completed one.
  rtmp_stats::RecordSend(ctx, p, true, t + 1500000);
  EXPECT_EQ(640006, rtmp_stats::UploadBitrate(ctx.video_window, ctx.video_upload_bitrate.load(),
                                              t + 1750000));
}

// One key frame a second, sent just after each window's end (so it is the packet that closes
// the window), and 24 small frames between: every byte belongs to some window.
TEST(RtmpPusherStatsTest, UploadBitrateCountsThePacketThatClosesAWindow) {
  RtmpPusherContext ctx;
  const int64_t t = 5000000000;
  VideoPacket key(50000, 1);
  key.flags = kPacketVideoKey;
  VideoPacket delta(1000, 1);
  delta.flags = kPacketVideoDelta;
  int64_t now = t;
  for (int second = 0; second < 6; ++second) {
    rtmp_stats::RecordSend(ctx, key, true, now);
    for (int i = 1; i <= 24; ++i) rtmp_stats::RecordSend(ctx, delta, true, now + i * 40000);
    now += 1000001;
  }
  const double sent_per_second = (50000.0 + 24 * 1000.0) * 8;
  EXPECT_NEAR(ctx.video_upload_bitrate.load(), sent_per_second, sent_per_second * 0.05);
}

TEST(RtmpPusherStatsTest, HistoryBitrateTable) {
  std::mutex mutex;
  SendHistory history;
  const int64_t window = 20000000;
  EXPECT_EQ(-1, rtmp_stats::LatestBitRate(mutex, history, 2000000));
  rtmp_stats::AddToHistory(mutex, history, window, 10000000, 1000);
  EXPECT_EQ(-1, rtmp_stats::LatestBitRate(mutex, history, 0));  // one entry
  for (int i = 1; i <= 6; ++i) {
    rtmp_stats::AddToHistory(mutex, history, window, 10000000 + i * 500000, 1000);
  }
  struct Case {
    int64_t window_us;
    int32_t expected;
  };
  const Case cases[] = {
      {2000000, 4000 * 8 / 2},  // from the entry at 11 s (3000) to the newest (7000)
      {3000000, 6000 * 8 / 3},
      {500000, 0},    // covered, but shorter than a second
      {3000001, -1},  // longer than the history
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, rtmp_stats::LatestBitRate(mutex, history, c.window_us)) << c.window_us;
  }
  // Entries older than the window go; the cumulative count goes on.
  rtmp_stats::AddToHistory(mutex, history, window, 10000000 + 20600000, 1000);
  EXPECT_EQ(6u, history.size());
  EXPECT_EQ(8000u, history.rbegin()->second);
}

TEST(RtmpPusherStatsTest, HistoryBitrateWrapsIn32Bits) {
  std::mutex mutex;
  SendHistory history;
  history[1000000] = 0xFFFFF000u;
  history[2000000] = 0x00000800u;  // wrapped: 0x1800 bytes later
  EXPECT_EQ(0x1800 * 8, rtmp_stats::LatestBitRate(mutex, history, 1000000));
}

}  // namespace
}  // namespace avcore
