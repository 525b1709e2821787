// The real-time pusher's own rules without a server: the start-code conversion of the network
// proxy, its capture-delay pair across threads, and the plugin's state checks and events.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "media_core/plugin_qel/quor_pusher/network_proxy.h"
#include "media_core/plugin_qel/quor_pusher/quor_pusher_plugin.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_fakes.h"

namespace avcore {
namespace {

std::vector<uint8_t> Prefixed(const std::vector<std::vector<uint8_t>>& units) {
  std::vector<uint8_t> out;
  for (const auto& u : units) {
    const uint32_t n = static_cast<uint32_t>(u.size());
    out.insert(out.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                           static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

TEST(NetworkProxyTest, LengthPrefixesBecomeStartCodesUntilALengthDoesNotFit) {
  const std::vector<uint8_t> ten(10, 0x65), twenty(20, 0x41);
  struct Case {
    const char* name;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
  };
  std::vector<uint8_t> two = Prefixed({ten, twenty});
  std::vector<uint8_t> two_out = two;
  two_out[0] = two_out[1] = two_out[2] = 0;
  two_out[3] = 1;
  two_out[14] = two_out[15] = two_out[16] = 0;
  two_out[17] = 1;
  std::vector<uint8_t> zero = Prefixed({ten});
  zero[3] = 0;  // a first length of 0
  // The second length claims more than is left: the walk stops there, leaving it as it was
  // (as written, its prefix was replaced and the walk went on beyond the frame's end).
  std::vector<uint8_t> too_long = Prefixed({ten, twenty});
  too_long[17] = 40;
  std::vector<uint8_t> too_long_out = too_long;
  too_long_out[0] = too_long_out[1] = too_long_out[2] = 0;
  too_long_out[3] = 1;
  // A length exactly as long as the rest fits.
  std::vector<uint8_t> exact = Prefixed({twenty});
  std::vector<uint8_t> exact_out = exact;
  exact_out[3] = 1;
  const Case cases[] = {{"two units", two, two_out},
                        {"first length 0", zero, zero},
                        {"length past the end", too_long, too_long_out},
                        {"exact fit", exact, exact_out}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.in;
    LengthPrefixesToStartCodes(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(bytes, c.out) << c.name;
  }
}

TEST(NetworkProxyTest, CaptureDelaySamplesAreTakenWholeAcrossThreads) {
  NetworkProxy proxy(nullptr);
  std::atomic<bool> done{false};
  int64_t taken_sum = 0, taken_count = 0;
  std::thread reader([&] {
    while (!done.load()) {
      int32_t sum = 0, count = 0;
      proxy.TakeCaptureDelay(&sum, &count);
      // Every sample is 7 ms: a sum and count taken apart from each other would not divide.
      EXPECT_EQ(sum, count * 7);
      taken_sum += sum;
      taken_count += count;
    }
  });
  // More than 255 samples between two reads (the count used to be 8 bits).
  for (int i = 0; i < 100000; ++i) proxy.AddCaptureDelaySample(7);
  done.store(true);
  reader.join();
  int32_t sum = 0, count = 0;
  proxy.TakeCaptureDelay(&sum, &count);
  taken_sum += sum;
  taken_count += count;
  EXPECT_EQ(taken_count, 100000);
  EXPECT_EQ(taken_sum, 700000);
}

TEST(NetworkProxyTest, FramesAndUnpublishBeforeAPublishAreRefused) {
  NetworkProxy proxy(nullptr);
  VideoPacket video(16, VideoPacket::kCodecH264);
  AudioPacket audio(8);
  EXPECT_EQ(proxy.UnPublish(), -1);
  EXPECT_EQ(proxy.SendVideoFrame(video, nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(proxy.SendAudioFrame(audio), -1);
}

class PluginFixture : public ::testing::Test {
 protected:
  PluginFixture() : events_(&handler_) {
    plugin_ = std::make_shared<QuorPusherPlugin>(&handler_, "Android.PusherSDK.v4.4.1");
    EXPECT_EQ(plugin_->CommonInit(), 0);
  }
  ~PluginFixture() override {
    plugin_->Uninit();
    plugin_->CommonUnInit();
  }
  MicroCoreHandler handler_;
  test::EventLog events_;
  std::shared_ptr<QuorPusherPlugin> plugin_;
};

TEST_F(PluginFixture, RequestsOutsideTheirStatesAreRefused) {
  EXPECT_EQ(plugin_->Start("quor://h/live/s"), kQuorErrInvalidState);
  EXPECT_EQ(plugin_->Uninit(), kQuorErrInvalidState);
  PusherInitReq req;
  req.url = "rtmp://h/live/s";
  EXPECT_EQ(plugin_->Init(req), 0);
  EXPECT_EQ(plugin_->state(), QuorPusherPlugin::kInitialised);
  EXPECT_EQ(plugin_->substate(), QuorPusherPlugin::kIdle);
  EXPECT_EQ(plugin_->Init(req), 0);  // a second init changes nothing
  auto* sei = static_cast<uint8_t*>(std::malloc(4));
  EXPECT_EQ(plugin_->AddSeiInfo(sei, 4, 1, 0, false), kQuorErrInvalidState);
  // Packets before a publish result are refused.
  auto video = std::make_shared<VideoPacket>(8, VideoPacket::kCodecH264);
  video->flags = kPacketVideoKey;
  EXPECT_EQ(plugin_->DataProcess(video, nullptr), kQuorErrInvalidState);
  EXPECT_EQ(plugin_->DataProcess(nullptr, nullptr), static_cast<int32_t>(0x80000102));
  // A reconnect to another scheme is refused with its event.
  EXPECT_EQ(plugin_->Reconnect("rtmp://other/live/s"), -3);
  EXPECT_EQ(events_.Count(static_cast<uint32_t>(kQuorErrReconnectFail)), 1);
  EXPECT_EQ(plugin_->GetBandwidth(), 0u);
  EXPECT_EQ(plugin_->GetVideoSendDelay(), 0);
  EXPECT_EQ(plugin_->Stop(), 0);  // not publishing: nothing to stop
  EXPECT_EQ(events_.Count(kQuorEventStopped), 0);
}

TEST_F(PluginFixture, ABitrateUpdateIsKeptAndReported) {
  PusherInitReq req;
  req.url = "quor://h/live/s";
  ASSERT_EQ(plugin_->Init(req), 0);
  std::atomic<int> updates{0};
  handler_.RegisterExternMsgHandler([&updates](std::shared_ptr<const PluginMsg> msg) {
    if (msg->type == kPluginMsgQuorQosBitrateUpdate) ++updates;
    return 0;
  });
  plugin_->OnUpdateBitrate(640000);
  EXPECT_EQ(plugin_->GetBandwidth(), 640000u);
  EXPECT_EQ(updates.load(), 1);
}

TEST_F(PluginFixture, NetworkStatisticsGiveTheDelaysAndLossesOfTheFirstStreams) {
  oxunet::NetStats stats;
  stats.sender_delay_ms_ = 30;
  stats.video_streams_.push_back({});
  stats.video_streams_.back().total = 400;
  stats.video_streams_.back().lost = 10;
  stats.video_streams_.back().encode_ms = 7;
  stats.video_streams_.back().fps = 25;
  stats.video_streams_.push_back({});  // a second video stream is not read
  stats.video_streams_.back().encode_ms = 99;
  stats.audio_streams_.push_back({});
  stats.audio_streams_.back().total = 300;
  stats.audio_streams_.back().lost = 9;
  plugin_->OnGetNetworkStats(stats, 12);
  int32_t delays[4];
  plugin_->GetDelayInfo(delays);
  EXPECT_EQ(std::vector<int32_t>(delays, delays + 4), (std::vector<int32_t>{12, 7, 30, 49}));
  EXPECT_EQ(plugin_->video_loss_percent(), 2);
  EXPECT_EQ(plugin_->audio_loss_percent(), 3);
  // A report without streams keeps the streams' last figures; no packets count as no loss.
  oxunet::NetStats empty;
  empty.sender_delay_ms_ = 5;
  plugin_->OnGetNetworkStats(empty, 4);
  plugin_->GetDelayInfo(delays);
  EXPECT_EQ(std::vector<int32_t>(delays, delays + 4), (std::vector<int32_t>{4, 7, 5, 16}));
  EXPECT_EQ(plugin_->video_loss_percent(), 2);
  oxunet::NetStats idle;
  idle.video_streams_.push_back({});
  plugin_->OnGetNetworkStats(idle, 0);
  EXPECT_EQ(plugin_->video_loss_percent(), 0);
}

}  // namespace
}  // namespace avcore
