#include "sources/native/src/live_pusher_new/bitrate_monitor.h"

#include <initializer_list>
#include <memory>
#include <vector>

#include "gtest/gtest.h"

namespace engine {
namespace {

struct ScriptedEncoder : EncoderRateSource {
  int32_t dst_kbps = 0;
  int64_t real_bps = 0;
  int32_t DstBitrateKbps() override { return dst_kbps; }
  int64_t RealBitrateBps() override { return real_bps; }
};

struct ScriptedRtmp : RtmpRateSource {
  int32_t cache = 1;
  int32_t bandwidth = 0;
  int32_t usage = 0;
  int32_t size = 49152;
  int32_t send_delay = 0;
  int resets = 0;
  int32_t SendCacheSize() override { return cache; }
  int32_t LatestVideoBitRate(int64_t) override { return bandwidth; }
  void ResetStatisticsInfo() override { ++resets; }
  int32_t SocketBufferUsage() override { return usage; }
  int32_t SocketBufferSize() override { return size; }
  int32_t SendTimeDelay() override { return send_delay; }
};

struct ScriptedQuor : QuorRateSource {
  int32_t bandwidth = 0;
  int32_t Bandwidth() override { return bandwidth; }
};

std::shared_ptr<avcore::LivePusherConfig> Config(int32_t min, int32_t init, int32_t max,
                                                 int32_t width = 720, int32_t height = 1280) {
  auto config = std::make_shared<avcore::LivePusherConfig>();
  config->minBitrate = min;
  config->initialBitrate = init;
  config->targetBitrate = max;
  config->fps = 20;
  config->videoEncodingWidht = width;
  config->videoEncodingHeight = height;
  return config;
}

TEST(BitrateMonitorTest, LevelsAndQualityTables) {
  struct Case {
    int32_t width, height, level;
  } cases[] = {{1280, 720, 5}, {720, 1280, 5}, {1000, 1000, -1}, {544, 960, 4},
               {192, 320, 0},  {368, 640, 2},  {1920, 1088, 6}};
  for (const auto& c : cases) {
    EXPECT_EQ(BitrateMonitor::ResolutionLevel(c.width, c.height), c.level)
        << c.width << "x" << c.height;
  }
  auto row = BitrateMonitor::GetQualityEntry(0, 720, 1280);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->min_kbps, 600);
  EXPECT_EQ(row->max_kbps, 2000);
  EXPECT_EQ(row->init_kbps, 1500);
  EXPECT_EQ(row->fps, 20);
  row = BitrateMonitor::GetQualityEntry(1, 368, 640);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->init_kbps, 400);
  EXPECT_EQ(row->fps, 25);
  EXPECT_FALSE(BitrateMonitor::GetQualityEntry(2, 720, 1280).has_value());
  EXPECT_FALSE(BitrateMonitor::GetQualityEntry(0, 1000, 1000).has_value());
  EXPECT_EQ(BitrateMonitor::LevelSizeOf(4).short_side, 544);
  EXPECT_EQ(BitrateMonitor::LevelSizeOf(4).long_side, 960);
}

// An encoding size that is no level size used to index the quality table at -1.
TEST(BitrateMonitorTest, AutoResolutionWithoutLevelAnswersZero) {
  BitrateMonitor monitor;
  auto config = Config(300, 800, 1500);
  config->enableAutoResolution = true;
  monitor.SetConfig(config);  // initial level 5
  config->videoEncodingWidht = 1000;
  config->videoEncodingHeight = 1000;
  monitor.SetConfig(config);
  ASSERT_EQ(monitor.GetLevel(), -1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(monitor.autoResolutionCheck(100000), 0);
}

TEST(BitrateMonitorTest, AutoResolutionStepsAfterTwoVotes) {
  BitrateMonitor monitor;
  auto config = Config(300, 800, 1500);
  config->enableAutoResolution = true;
  monitor.SetConfig(config);
  // Level 5 in mode 0: below level 4's initial 1000 kbps votes down.
  EXPECT_EQ(monitor.autoResolutionCheck(900), 0);
  EXPECT_EQ(monitor.autoResolutionCheck(900), 1);
  EXPECT_EQ(monitor.autoResolutionCheck(900), 0);
  config->enableAutoResolution = false;
  monitor.SetConfig(config);
  EXPECT_EQ(monitor.autoResolutionCheck(900), 0);
  EXPECT_EQ(monitor.autoResolutionCheck(900), 0);
}

// With maxControlFailedTime 3 a persistent poor network is reported once, on the fourth
// qualifying decision, and then not again.
TEST(BitrateMonitorTest, RtmpPoorNetworkDeliveredOnce) {
  BitrateMonitor monitor;
  auto config = Config(300, 800, 1500);
  monitor.SetConfig(config);
  auto encoder = std::make_shared<ScriptedEncoder>();
  auto rtmp = std::make_shared<ScriptedRtmp>();
  encoder->dst_kbps = 300;  // already at the minimum
  encoder->real_bps = 290000;
  rtmp->bandwidth = 100000;
  rtmp->cache = 50;
  rtmp->usage = 40000;  // more than half the buffer: congestion on every tick
  monitor.AttachRtmpPusher(encoder, rtmp);
  std::vector<int> delivered;
  for (int tick = 1; tick <= 40; ++tick) {
    const int64_t r = monitor.Check();
    if (r != 0) {
      EXPECT_EQ(r, kNetworkTooPoor);
      delivered.push_back(tick);
    }
  }
  // Congestion counts from tick 3 (three ticks in a row); decisions every fourth tick.
  EXPECT_EQ(delivered, std::vector<int>({15}));
  EXPECT_TRUE(monitor.network_poor());
  // Recovery: a clear network and bandwidth above the initial bitrate.
  rtmp->usage = 0;
  rtmp->cache = 2;
  rtmp->bandwidth = 900000;
  EXPECT_EQ(monitor.Check(), kNetworkRestored);
  EXPECT_FALSE(monitor.network_poor());
}

TEST(BitrateMonitorTest, RtmpStepsUpEveryFourthTick) {
  BitrateMonitor monitor;
  monitor.SetConfig(Config(300, 800, 1500));
  auto encoder = std::make_shared<ScriptedEncoder>();
  auto rtmp = std::make_shared<ScriptedRtmp>();
  encoder->dst_kbps = 500;
  encoder->real_bps = 500000;
  rtmp->bandwidth = 600000;
  monitor.AttachRtmpPusher(encoder, rtmp);
  const int resets_at_attach = rtmp->resets;
  std::vector<int64_t> results;
  for (int i = 0; i < 5; ++i) results.push_back(monitor.Check());
  // min(init 800, 1.1 x 500, max 1500) = 550; three quiet ticks in between.
  EXPECT_EQ(results, std::vector<int64_t>({550, 0, 0, 0, 550}));
  EXPECT_EQ(rtmp->resets - resets_at_attach, 2);
  encoder->dst_kbps = 1000;  // at or above the initial bitrate: +20 kbps, capped by max
  for (int i = 0; i < 3; ++i) monitor.Check();
  EXPECT_EQ(monitor.Check(), 1020);
}

TEST(BitrateMonitorTest, RtmpCongestedDownStep) {
  BitrateMonitor monitor;
  monitor.SetConfig(Config(300, 800, 1500));
  auto encoder = std::make_shared<ScriptedEncoder>();
  auto rtmp = std::make_shared<ScriptedRtmp>();
  encoder->dst_kbps = 1000;
  encoder->real_bps = 900000;
  rtmp->bandwidth = 600000;
  rtmp->cache = 30;
  rtmp->send_delay = 150;
  monitor.AttachRtmpPusher(encoder, rtmp);
  EXPECT_EQ(monitor.Check(), 0);
  EXPECT_EQ(monitor.Check(), 0);
  EXPECT_EQ(monitor.Check(), 570);  // 0.95 x 600 kbps
}

// A start above the link rate fills the socket's send buffer: the bytes sent into it over the
// window (420 kbit/s) are more than the link carried. What the buffer gained (30000 bytes a
// tick) is taken off before the step: 0.95 x (420 - 240) kbit/s, not 0.95 x 420, which left the
// queue growing.
TEST(BitrateMonitorTest, RtmpStepCountsOnlyWhatLeftTheSocket) {
  BitrateMonitor monitor;
  monitor.SetConfig(Config(100, 800, 1500));
  auto encoder = std::make_shared<ScriptedEncoder>();
  auto rtmp = std::make_shared<ScriptedRtmp>();
  encoder->dst_kbps = 800;
  encoder->real_bps = 500000;
  rtmp->bandwidth = 420000;
  rtmp->cache = 30;
  rtmp->send_delay = 150;
  monitor.AttachRtmpPusher(encoder, rtmp);
  rtmp->usage = 0;
  EXPECT_EQ(monitor.Check(), 0);
  rtmp->usage = 30000;
  EXPECT_EQ(monitor.Check(), 0);
  rtmp->usage = 60000;
  EXPECT_EQ(monitor.Check(), 171);
}

// A destination bitrate of 0 used to be divided by in the control test.
TEST(BitrateMonitorTest, RtmpRefusesZeroDestination) {
  BitrateMonitor monitor;
  monitor.SetConfig(Config(300, 800, 1500));
  auto encoder = std::make_shared<ScriptedEncoder>();
  auto rtmp = std::make_shared<ScriptedRtmp>();
  encoder->dst_kbps = 0;
  encoder->real_bps = 2000000;
  rtmp->bandwidth = 500000;
  rtmp->cache = 50;
  rtmp->usage = 40000;
  monitor.AttachRtmpPusher(encoder, rtmp);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(monitor.Check(), 0) << "tick " << i;
}

// A monitor on the real-time road, minimum 300 and start 800 kbit/s, the encoder running.
struct QuorMonitor {
  explicit QuorMonitor(int32_t max_kbps) {
    monitor.SetConfig(Config(300, 800, max_kbps));
    encoder->dst_kbps = 800;
    encoder->real_bps = 700000;
    monitor.AttachQuorPusher(encoder, quor);
  }
  // The road's reports between ticks, one by one, and the rate each sets at once (0: none).
  struct Report {
    int32_t bandwidth;
    int64_t set;
  };
  void ExpectBetweenTicks(std::initializer_list<Report> reports) {
    for (const Report& r : reports) {
      quor->bandwidth = r.bandwidth;
      EXPECT_EQ(monitor.QuorBetweenTicks(), r.set) << "bandwidth " << r.bandwidth;
    }
  }
  BitrateMonitor monitor;
  std::shared_ptr<ScriptedEncoder> encoder = std::make_shared<ScriptedEncoder>();
  std::shared_ptr<ScriptedQuor> quor = std::make_shared<ScriptedQuor>();
};

TEST(BitrateMonitorTest, QuorDecisions) {
  QuorMonitor rig(1500);
  BitrateMonitor& monitor = rig.monitor;
  const std::shared_ptr<ScriptedEncoder>& encoder = rig.encoder;
  const std::shared_ptr<ScriptedQuor>& quor = rig.quor;
  struct Step {
    int32_t bandwidth;
    int64_t result;
  } steps[] = {
      {0, kQuorBandwidthZero},
      {200000, 200},  // first below the minimum: its value
      {200000, kNetworkTooPoor},
      {200000, kQuorStillPoor},
      {1000000, kNetworkRestored},
      {1000000, 1000},
      {1000000, 0},     // same bitrate again
      {2000000, 1500},  // capped by the maximum
  };
  for (const auto& step : steps) {
    quor->bandwidth = step.bandwidth;
    EXPECT_EQ(monitor.Check(), step.result) << "bandwidth " << step.bandwidth;
  }
  encoder->real_bps = -1;
  EXPECT_EQ(monitor.Check(), 0);
}

// Between ticks a fall to under half is taken, once, and only once a tick set a rate: the
// tick's own decisions (smaller moves, the poor-network count under the minimum) keep their
// one-second pace.
TEST(BitrateMonitorTest, QuorDropBetweenTicks) {
  QuorMonitor rig(3000);
  BitrateMonitor& monitor = rig.monitor;
  const std::shared_ptr<ScriptedQuor>& quor = rig.quor;
  quor->bandwidth = 2500000;
  EXPECT_EQ(monitor.QuorBetweenTicks(), 0) << "no rate set by a tick yet";
  EXPECT_EQ(monitor.Check(), 2500);
  rig.ExpectBetweenTicks({
      // A rise within a quarter waits for the tick, and so does a fall to half or more.
      {2800000, 0},
      {1300000, 0},
      {1200000, 1200},
      // Taken once.
      {1200000, 0},
      {590000, 590},
      // Under the minimum: the tick counts it.
      {200000, 0},
  });
  // The tick sees the fall already set.
  quor->bandwidth = 590000;
  EXPECT_EQ(monitor.Check(), 0);
}

// After the link widened the road finds more of it only with what the encoder sends: a rise to
// more than 5/4 of the rate set reaches the encoder when the road tells of it, and the next
// one is measured from there; smaller rises, and rises past the maximum, wait or stop there.
TEST(BitrateMonitorTest, QuorRiseBetweenTicks) {
  QuorMonitor rig(3000);
  rig.quor->bandwidth = 640000;
  EXPECT_EQ(rig.monitor.Check(), 640);
  rig.ExpectBetweenTicks({
      {800000, 0},  // exactly 5/4: the tick's
      {801000, 801},
      {900000, 0},
      {1100000, 1100},
      {1500000, 1500},
      {1700000, 0},
      {3500000, 3000},  // no further than the maximum
      {3900000, 0},
  });
  // The tick sees the rise already set.
  EXPECT_EQ(rig.monitor.Check(), 0);
}

// After a step down the road's target dips under the minimum for a moment (its pacer still
// holds pictures of the old rate) and a tick may catch it there. Its first report back at or
// over the minimum reaches the encoder then, not a tick later, nor after the poor-network count
// of a second tick under it; a rise within a quarter that follows no such tick still waits.
TEST(BitrateMonitorTest, QuorBackOverMinimumBetweenTicks) {
  QuorMonitor rig(3000);
  BitrateMonitor& monitor = rig.monitor;
  const std::shared_ptr<ScriptedQuor>& quor = rig.quor;
  quor->bandwidth = 2500000;
  EXPECT_EQ(monitor.Check(), 2500);
  quor->bandwidth = 700000;
  EXPECT_EQ(monitor.QuorBetweenTicks(), 700);
  quor->bandwidth = 130000;
  EXPECT_EQ(monitor.QuorBetweenTicks(), 0) << "under the minimum is the tick's";
  EXPECT_EQ(monitor.Check(), 130);
  rig.ExpectBetweenTicks({
      {250000, 0},  // still under
      {720000, 720},
      {900000, 0},  // taken once: a further rise within a quarter waits for the tick
  });
  // The row under the minimum ended: a new dip is again a first one, set as it is, and not a
  // poor network.
  EXPECT_EQ(monitor.Check(), 900);
  quor->bandwidth = 140000;
  EXPECT_EQ(monitor.Check(), 140);
  EXPECT_FALSE(monitor.network_poor());
  quor->bandwidth = 300000;
  EXPECT_EQ(monitor.QuorBetweenTicks(), 300);
  EXPECT_EQ(monitor.Check(), 0) << "the tick sees the rate already set";
}

// A real-time bandwidth of 0 must not switch the encoder off.
TEST(BitrateMonitorTest, QuorBitrateKeepsMinimum) {
  EXPECT_EQ(BitrateMonitor::QuorBitrateKbps(0, 300), 300);
  EXPECT_EQ(BitrateMonitor::QuorBitrateKbps(250000, 300), 300);
  EXPECT_EQ(BitrateMonitor::QuorBitrateKbps(900000, 300), 900);
}

TEST(BitrateMonitorTest, DetachedMonitorDecidesNothing) {
  BitrateMonitor monitor;
  monitor.SetConfig(Config(300, 800, 1500));
  EXPECT_EQ(monitor.Check(), 0);
  monitor.SetConfig(nullptr);  // ignored
  EXPECT_EQ(monitor.GetInitialLevel(), 5);
}

}  // namespace
}  // namespace engine
