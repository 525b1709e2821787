/*
 * Checks the encoder plugin at three levels: the callback's packet-rate window on a simulated
 * clock, the pure request adjustment from a table, and the whole plugin with a real encoder linked
 * to a sink plugin. The fixture collects state codes from the handler and packets from the sink,
 * both under one lock. Frames enter through Feed, which runs DataProcess on the plugin's queue and
 * waits for its result.
 */
#include "media_core/plugin_qel/audio_encoder/audio_encoder_plugin.h"

#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/test_plugin.h"

namespace avcore {
namespace {

// Profile and framing stay at the request's defaults; tests that care set them afterwards.
AudioEncoderInitReq FdkReq(int rate, int channels, int bitrate) {
  AudioEncoderInitReq req;
  req.codec_type = 1006;
  req.sample_rate = rate;
  req.channels = channels;
  req.bitrate = bitrate;
  req.software_encoder = 1;
  return req;
}

std::shared_ptr<qel::QELAudioFrame> Pcm(int rate, int channels, int64_t ts) {
  // One frame is 10 ms: at 48000 Hz stereo that is 480 samples per channel and 480 * 2 * 2 = 1920
  // bytes. Timestamps are in microseconds, so consecutive frames lie 10000 apart.
  const int samples = rate / 100;
  auto f = std::make_shared<avbase::AudioFrame>(samples * channels * 2, 1, channels, rate, samples,
                                                -1, ts, ts, ts);
  return std::make_shared<qel::QELAudioFrame>(f);
}

// The packet rate counts the frames of each whole second of the clock, the frame that closes a
// second included; a frame past the second starts the next count.
TEST(AudioEncoderCallbackTest, PacketRateCountsEachSecondOfTheClock) {
  mrtc::SimulatedClock clock(int64_t{5} * 1000 * 1000, 1000);
  // A null handler is enough here, because delivering a frame does not use it.
  AudioEncoderCallback callback(nullptr);
  callback.SetClockForTesting(&clock);
  // Has to follow the clock change, so that the window starts at the simulated time instead of
  // real time.
  callback.ResetRateWindow();
  const uint8_t payload[4] = {1, 2, 3, 4};
  auto deliver = [&] {
    // There is no link, so each call returns -1, but the frame has been counted by then.
    callback.OnEncodedFrame(std::make_shared<avbase::EncodedAudioFrame>(payload, 4));
  };
  // Frames fall at 0, 23, up to 966 ms, and the last advance leaves the clock at 43 * 23 = 989 ms.
  for (int i = 0; i < 43; ++i) {
    deliver();
    clock.AdvanceTimeMilliseconds(23);
  }
  EXPECT_EQ(0, callback.last_second_packets());  // 43 frames over 989 ms: still the first second
  clock.AdvanceTimeMilliseconds(11);
  // At exactly 1000 ms this frame closes the window and is included: 43 + 1 = 44.
  deliver();
  EXPECT_EQ(44, callback.last_second_packets());
  // The new window opened at the closing frame with a count of 0; 20 steps of 50 ms reach 1000 ms
  // again, and the twentieth frame closes it.
  for (int i = 0; i < 20; ++i) {
    clock.AdvanceTimeMilliseconds(50);
    deliver();
  }
  EXPECT_EQ(20, callback.last_second_packets());
  callback.ResetRateWindow();
  EXPECT_EQ(0, callback.last_second_packets());
}

TEST(AudioEncoderPluginRequestTest, HeBitrateRangesAndFraming) {
  // The rows cover a value raised to its minimum (20000 to 28000), one cut to its maximum (64000
  // to 11999), mono profile 29 turned into 5, the 39999 special case with both framings, and two
  // that must pass unchanged: a rate above 44100 and a profile without ranges.
  const struct {
    int profile, channels, rate, bitrate, bitstream;
    int want_profile, want_bitrate, want_bitstream;
  } cases[] = {
      {5, 2, 44100, 20000, 0, 5, 28000, 0},   {5, 1, 24000, 64000, 0, 5, 11999, 0},
      {29, 1, 32000, 5000, 0, 5, 12000, 0},   {29, 2, 44100, 39999, 0, 29, 40000, 0},
      {29, 2, 44100, 39999, 1, 29, 40000, 1}, {5, 2, 48000, 20000, 0, 5, 20000, 0},
      {2, 2, 44100, 20000, 0, 2, 20000, 0},
  };
  for (const auto& c : cases) {
    AudioEncoderInitReq req = FdkReq(c.rate, c.channels, c.bitrate);
    req.profile = c.profile;
    req.bitstream_type = c.bitstream;
    const AudioEncoderInitReq out = AudioEncoderPlugin::AdjustRequest(req);
    EXPECT_EQ(c.want_profile, out.profile) << c.profile << "/" << c.channels << "/" << c.rate;
    EXPECT_EQ(c.want_bitrate, out.bitrate) << c.profile << "/" << c.channels << "/" << c.rate;
    // HE-AACv2 stereo keeps the framing its destination asked for (raw for RTMP).
    EXPECT_EQ(c.want_bitstream, out.bitstream_type) << c.profile << "/" << c.channels;
  }
}

class AudioEncoderPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_.RegisterExternMsgHandler([this](std::shared_ptr<const PluginMsg> msg) {
      if (msg->type == kPluginMsgAudioEncoderState) {
        std::lock_guard<std::mutex> lock(mutex_);
        states_.push_back(static_cast<const AudioEncoderStateRsp*>(msg.get())->code);
      }
      return 0;
    });
    plugin_ = std::make_shared<AudioEncoderPlugin>(&handler_, nullptr);
    ASSERT_EQ(0, plugin_->CommonInit());
    sink_ = std::make_shared<test::TestPlugin>(&handler_, 12, "sink");
    ASSERT_EQ(0, sink_->CommonInit());
    sink_->on_data = [this](const std::shared_ptr<PluginData>& d,
                            const std::shared_ptr<PluginLinkInfo>&) {
      std::lock_guard<std::mutex> lock(mutex_);
      packets_.push_back(std::static_pointer_cast<AudioPacket>(d));
    };
  }
  void TearDown() override {
    // Runs first because it flushes the encoder on the plugin's queue, with the sink still
    // running. Tests that never initialised get an error code here, which is ignored.
    plugin_->UnInitEnc();
    sink_->CommonUnInit();
    plugin_->CommonUnInit();
  }
  // The plugin is confined to its queue, so calling DataProcess directly from the test thread
  // would break its threading contract.
  int32_t Feed(const std::shared_ptr<PluginData>& data) {
    return plugin_->GetTaskQueue()->InvokeAndWait(
        RTC_FROM_HERE, [&] { return plugin_->DataProcess(data, nullptr); });
  }
  std::vector<int64_t> States() {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }

  MicroCoreHandler handler_;
  std::shared_ptr<AudioEncoderPlugin> plugin_;
  std::shared_ptr<test::TestPlugin> sink_;
  std::mutex mutex_;
  std::vector<int64_t> states_;
  std::vector<std::shared_ptr<AudioPacket>> packets_;
};

TEST_F(AudioEncoderPluginTest, RefusesBeforeInitAndForeignData) {
  EXPECT_EQ(0x10003204, Feed(Pcm(48000, 1, 0)));
  // The data type is checked before the state, so foreign data gets its own code even though the
  // encoder is not initialised either.
  EXPECT_EQ(0x10003205, Feed(std::make_shared<PluginData>(11)));
  EXPECT_EQ(0x10003204, plugin_->UnInitEnc());
  auto req = FdkReq(48000, 1, 64000);
  req.codec_type = 1000;
  EXPECT_EQ(0x10003208, plugin_->InitEnc(req));
  // The failed InitEnc is missing from the list: a creation failure is only returned, not posted.
  EXPECT_EQ((std::vector<int64_t>{0x10003204, 0x10003205, 0x10003204}), States());
}

TEST_F(AudioEncoderPluginTest, PacketsFlowOnceLinkedAndReinitReplacesTheEncoder) {
  ASSERT_EQ(0, plugin_->InitEnc(FdkReq(48000, 2, 128000)));
  // Not linked yet: the configuration frame is refused and offered again later.
  EXPECT_EQ(0x10003204, Feed(Pcm(48000, 2, 5000000)));
  ASSERT_EQ(0, handler_.LinkSourceDest(plugin_, sink_, nullptr));
  plugin_->GetTaskQueue()->Flush(true, true);
  // 300 ms of audio, starting at the same timestamp as the refused frame.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(0, Feed(Pcm(48000, 2, 5000000 + i * 10000)));
  // Initialising again releases the old encoder and starts a new stream (new config first).
  ASSERT_EQ(0, plugin_->InitEnc(FdkReq(48000, 2, 128000)));
  // The jump to 9000000 marks the second stream apart from the first.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(0, Feed(Pcm(48000, 2, 9000000 + i * 10000)));
  // The sink receives packets on its own side, so it has to catch up before they are counted.
  sink_->Settle();
  std::lock_guard<std::mutex> lock(mutex_);
  ASSERT_GT(packets_.size(), 4u);
  EXPECT_EQ(kPacketAudioConfig, packets_[0]->flags);
  EXPECT_EQ(0, packets_[0]->pts);
  int configs = 0;
  for (const auto& p : packets_) {
    configs += p->flags == kPacketAudioConfig ? 1 : 0;
    EXPECT_EQ(2, p->channels);
    EXPECT_EQ(48000, p->sample_rate);
    EXPECT_EQ(AudioPacket::kCodecAac, p->codec);
  }
  // One configuration packet per InitEnc; the attempt refused before linking does not add a third.
  EXPECT_EQ(2, configs);
  // The first audio packet after the configuration carries the timestamp of the first frame fed.
  EXPECT_EQ(5000000, packets_[1]->pts);
  // The configured 128000 times 1000.
  EXPECT_EQ(128000000, plugin_->getAudioEncoderInfo(0));
}

}  // namespace
}  // namespace avcore
