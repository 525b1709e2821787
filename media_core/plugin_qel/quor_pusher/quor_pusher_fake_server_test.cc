// The real-time pusher plugin publishing real H.264 and AAC through its network proxy, the net
// SDK and the QoS engine to the fake media server on loopback, with GStreamer depayloading
// behind it: what arrives decodes, the statistics lines count what tshark sees, and a server
// that dies makes the plugin reconnect and give up within its limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media_core/common/base/time_utils.h"
#include "media_core/common/log/logging.h"
#include "media_core/plugin_qel/quor_pusher/quor_pusher_plugin.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_fakes.h"
#include "media_core/plugin_qel/rtmp_pusher/test_media.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tools.h"
#include "tests/support/pattern_pictures.h"
#include "tests/support/quor_receiver.h"

namespace avcore {
namespace {

using test::EventLog;
using test::MediaFrame;
using test::PacketSource;

constexpr char kVersion[] = "Android.PusherSDK.v4.4.1";
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFps = 25;
constexpr int kSampleRate = 44100;
constexpr uint32_t kSourceId = 5;

class Pipeline {
 public:
  Pipeline() : events_(&handler_) {
    pusher_ = std::make_shared<QuorPusherPlugin>(&handler_, kVersion);
    source_ = std::make_shared<PacketSource>(&handler_, kSourceId);
    EXPECT_EQ(0, pusher_->CommonInit());
    EXPECT_EQ(0, source_->CommonInit());
    EXPECT_EQ(0, handler_.LinkSourceDest(source_, pusher_, nullptr));
    source_->GetTaskQueue()->Flush(true, true);
    EXPECT_TRUE(source_->Linked());
    pusher_->SetVideoEncoderPluginId(kSourceId);
  }
  ~Pipeline() {
    pusher_->Interrupt();
    pusher_->Uninit();
    source_->CommonUnInit();
    pusher_->CommonUnInit();
  }
  QuorPusherPlugin& pusher() { return *pusher_; }
  PacketSource& source() { return *source_; }
  EventLog& events() { return events_; }

  bool WaitEvent(uint32_t code, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (events_.Count(code) == 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Sends `frames` paced in real time from now.
  void Feed(const std::vector<MediaFrame>& frames) {
    const auto start = std::chrono::steady_clock::now();
    const int64_t wall = rtc::TimeUTCMicros();
    for (const MediaFrame& f : frames) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(f.offset_us));
      source_->Send(test::MakePacket(f, wall + f.offset_us));
    }
  }

 private:
  MicroCoreHandler handler_;
  EventLog events_;
  std::shared_ptr<QuorPusherPlugin> pusher_;
  std::shared_ptr<PacketSource> source_;
};

PusherInitReq InitReq(const std::string& url) {
  PusherInitReq req;
  req.url = url;
  req.connect_retry_count = 10;
  req.connect_retry_interval_ms = 1000;
  req.audio_sample_rate = kSampleRate;
  req.audio_channels = 2;
  req.video_bitrate = 800000;
  return req;
}

int FrameCount(const std::string& file) {
  const auto r = qx::test::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                       "0", "-show_entries", "stream=nb_read_frames", "-of",
                                       "default=nw=1:nk=1", file});
  return r.exit_code == 0 ? std::atoi(r.out.c_str()) : -1;
}

// The (SSRC, payload type) pairs of the active tracks of `kind` the server read in the publish's
// stream description ("DESC" lines).
std::set<std::pair<uint32_t, int>> DescribedTracks(const std::string& output,
                                                   const std::string& kind) {
  std::set<std::pair<uint32_t, int>> out;
  const std::regex line("DESC " + kind + R"( ssrc=(\d+) pt=(\d+) .* active=1)");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
       it != std::sregex_iterator(); ++it)
    out.insert({static_cast<uint32_t>(std::stoul((*it)[1])), std::stoi((*it)[2])});
  return out;
}

// With the server's echo of our description, and with a description the server writes itself
// from what it read (so an error our writer and reader share cannot pass): the media decodes,
// the statistics count what tshark sees, and what the server read of the description names the
// SSRCs the RTP carries (and the video's payload type).
class QuorPusherDescriptionTest : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(EchoedAndOwn, QuorPusherDescriptionTest, ::testing::Bool());

TEST_P(QuorPusherDescriptionTest, PublishedMediaDecodesAndTheStatisticsCountWhatTsharkSees) {
  qx::test::TempDir dir("qx-quor-media");
  const std::vector<MediaFrame> video = test::MakeH264(dir.path(), kWidth, kHeight, kFps, 4, kFps);
  const std::vector<MediaFrame> audio = test::MakeAac(dir.path(), kSampleRate, 2, 4);
  ASSERT_FALSE(video.empty());
  ASSERT_FALSE(audio.empty());
  auto receiver = qx::test::QuorReceiver::Start(
      GetParam() ? std::vector<std::string>{"--own-description"} : std::vector<std::string>{});
  ASSERT_NE(receiver, nullptr);
  qx::test::LogCapture log{rtc::LS_INFO};
  {
    Pipeline pipeline;
    ASSERT_EQ(pipeline.pusher().Init(InitReq(receiver->Url("demo"))), 0);
    ASSERT_EQ(pipeline.pusher().Start(""), 0);
    ASSERT_TRUE(pipeline.WaitEvent(kQuorEventPublished, 15000)) << receiver->Output() << log.Tail();
    EXPECT_EQ(pipeline.pusher().substate(), QuorPusherPlugin::kPublished);
    // The publish asked the encoder for a key frame.
    EXPECT_GE(pipeline.source().key_frame_requests.load(), 1);
    pipeline.Feed(test::Merge(video, audio));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GT(pipeline.pusher().video_packets_sent(), static_cast<int64_t>(video.size()) / 2);
    EXPECT_EQ(pipeline.pusher().Stop(), 0);
    EXPECT_TRUE(pipeline.WaitEvent(kQuorEventStopped, 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(pipeline.pusher().Uninit(), 0);
  }
  receiver->Stop();
  EXPECT_NE(receiver->Output().find("RECV STOP"), std::string::npos) << receiver->Output();

  // Video: the pictures from the first key frame the QoS engine took on reached GStreamer and
  // decode. (Until the engine has a bitrate for the track it refuses frames; the test's source
  // cannot make the key frame the adapter then asks for, so a loaded machine may lose the first
  // group of pictures, but never a picture the decoder could not read.)
  const int frames = FrameCount(receiver->video_path());
  EXPECT_GE(frames, static_cast<int>(video.size()) - kFps - 5) << receiver->gst_log();
  auto decode = qx::test::RunCommand(
      {"ffmpeg", "-v", "error", "-i", receiver->video_path(), "-f", "null", "-"});
  EXPECT_TRUE(qx::test::Succeeded(decode));
  EXPECT_EQ(decode.err, "");
  const auto probe = qx::test::RunCommand({"ffprobe", "-v", "error", "-show_entries",
                                           "stream=codec_name,width,height", "-of",
                                           "default=nw=1:nk=1", receiver->video_path()});
  EXPECT_EQ(probe.out, "h264\n640\n360\n");
  // Audio: the AAC frames sent after the key frame, depayloaded by rtpmp4gdepay.
  const int audio_frames = FrameCount(receiver->audio_path());
  EXPECT_GE(audio_frames, static_cast<int>(audio.size()) * 3 / 4) << receiver->gst_log();
  auto decode_audio = qx::test::RunCommand(
      {"ffmpeg", "-v", "error", "-i", receiver->audio_path(), "-f", "null", "-"});
  EXPECT_TRUE(qx::test::Succeeded(decode_audio));
  EXPECT_EQ(decode_audio.err, "");

  // The statistics lines count exactly the RTP that tshark finds on the wire, per SSRC.
  const auto wire = receiver->RtpPerSsrc();
  const auto stats = qx::test::NetsdkStatsPerSsrc(log.Text());
  ASSERT_EQ(wire.size(), 2u);
  EXPECT_EQ(stats, wire);

  // The description names what the RTP carries: the same SSRCs, each with its payload type.
  std::set<std::pair<uint32_t, int>> sent;
  for (const auto& d : receiver->ClientDatagrams()) {
    const std::string& b = d.bytes;
    const int type = b.size() >= 12 ? static_cast<uint8_t>(b[1]) : 0;
    if (b.size() < 12 || (type >= 192 && type <= 223)) continue;
    uint32_t ssrc = 0;
    for (int i = 8; i < 12; ++i) ssrc = (ssrc << 8) | static_cast<uint8_t>(b[i]);
    sent.insert({ssrc, type & 0x7f});
  }
  // (The audio record's payload type is the description's own number, 0 for AAC, not the RTP's.)
  const auto described_audio = DescribedTracks(receiver->Output(), "audio");
  const auto described_video = DescribedTracks(receiver->Output(), "video");
  ASSERT_EQ(described_audio.size(), 1u) << receiver->Output();
  ASSERT_EQ(described_video.size(), 1u) << receiver->Output();
  EXPECT_TRUE(wire.count(described_audio.begin()->first)) << receiver->Output();
  EXPECT_TRUE(wire.count(described_video.begin()->first)) << receiver->Output();
  EXPECT_TRUE(sent.count(*described_video.begin())) << receiver->Output();
}

// Audio-only: no key frame ever comes, and the sound goes out at once (it used to wait for one
// for good); video packets are taken and dropped.
TEST(QuorPusherFakeServerTest, AudioOnlyPublishSendsTheSoundWithoutAKeyFrame) {
  qx::test::TempDir dir("qx-quor-media");
  const std::vector<MediaFrame> video = test::MakeH264(dir.path(), kWidth, kHeight, kFps, 3, kFps);
  const std::vector<MediaFrame> audio = test::MakeAac(dir.path(), kSampleRate, 2, 3);
  ASSERT_FALSE(audio.empty());
  auto receiver = qx::test::QuorReceiver::Start();
  ASSERT_NE(receiver, nullptr);
  {
    Pipeline pipeline;
    PusherInitReq req = InitReq(receiver->Url("sound"));
    req.audio_only = 1;
    ASSERT_EQ(pipeline.pusher().Init(req), 0);
    ASSERT_EQ(pipeline.pusher().Start(""), 0);
    ASSERT_TRUE(pipeline.WaitEvent(kQuorEventPublished, 15000)) << receiver->Output();
    EXPECT_EQ(pipeline.source().key_frame_requests.load(), 0);
    pipeline.Feed(test::Merge(video, audio));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GE(pipeline.pusher().audio_packets_sent(), static_cast<int64_t>(audio.size()) - 3);
    EXPECT_EQ(pipeline.pusher().video_packets_sent(), 0);
    EXPECT_EQ(pipeline.pusher().audio_packets_dropped(), 0);
    EXPECT_EQ(pipeline.pusher().Stop(), 0);
    EXPECT_EQ(pipeline.pusher().Uninit(), 0);
  }
  receiver->Stop();
  EXPECT_GE(FrameCount(receiver->audio_path()), static_cast<int>(audio.size()) * 3 / 4)
      << receiver->gst_log();
  auto decode_audio = qx::test::RunCommand(
      {"ffmpeg", "-v", "error", "-i", receiver->audio_path(), "-f", "null", "-"});
  EXPECT_TRUE(qx::test::Succeeded(decode_audio));
  EXPECT_EQ(decode_audio.err, "");
}

class QuorPusherFeedbackTest : public ::testing::TestWithParam<int> {};

// A server that grants the offered header extensions and answers the transport-wide sequence
// numbers with feedback every 50 ms, as a media server's receiver does, or only every half second
// or second, as a receiver that reports with its RTCP (the first report, which cannot carry a
// delivery rate, must not hold the pacer back until the next): the congestion controller's
// estimate climbs from its start rate towards the configured bitrate, no further than its
// ceiling, and the source's 1.5 Mbit/s all go out. The publisher's own track figures stay: the
// answer's description carries no picture size and no bitrate, and they are not replaced by
// defaults. The encoder's time over each picture (15 ms in the test media) comes back as the
// pusher's encoder delay.
TEST_P(QuorPusherFeedbackTest, AGrantingServersFeedbackTakesTheEstimateAboveTheStartRate) {
  constexpr int kSeconds = 8;
  constexpr int kVideoBps = 2000000;
  qx::test::TempDir dir("qx-quor-media");
  const std::vector<MediaFrame> video =
      test::MakeH264(dir.path(), kWidth, kHeight, kFps, kSeconds, kFps, 1500);
  const std::vector<MediaFrame> audio = test::MakeAac(dir.path(), kSampleRate, 2, kSeconds);
  ASSERT_FALSE(video.empty());
  auto receiver = qx::test::QuorReceiver::Start(
      {"--twcc-ext-id", "5", "--twcc-feedback-ms", std::to_string(GetParam())});
  ASSERT_NE(receiver, nullptr);
  qx::test::LogCapture log{rtc::LS_INFO};
  {
    Pipeline pipeline;
    PusherInitReq req = InitReq(receiver->Url("estimate"));
    req.video_bitrate = kVideoBps;
    ASSERT_EQ(pipeline.pusher().Init(req), 0);
    ASSERT_EQ(pipeline.pusher().Start(""), 0);
    ASSERT_TRUE(pipeline.WaitEvent(kQuorEventPublished, 15000)) << receiver->Output() << log.Tail();
    pipeline.Feed(test::Merge(video, audio));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(pipeline.pusher().Stop(), 0);
    EXPECT_EQ(pipeline.pusher().Uninit(), 0);
  }
  receiver->Stop();
  const std::string text = log.Text();
  // The engine's stream keeps the configured bitrate and has the granted extension.
  EXPECT_NE(text.find("max_bw=" + std::to_string(kVideoBps)), std::string::npos) << log.Tail();
  EXPECT_NE(text.find("draft-holmer-rmcat-transport-wide-cc-extensions-01"), std::string::npos);
  // The largest estimate the engine took: without feedback it stays at the 800 kbit/s start.
  int64_t largest = 0;
  const std::string mark = "Final BWE: bitrate: ";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    largest = std::max<int64_t>(largest, std::atoll(text.c_str() + at + mark.size()));
  }
  EXPECT_GT(largest, 1200000) << log.Tail();
  // The ceiling: 1.2 times the tracks' bitrates, and the estimate's floor above it.
  EXPECT_LE(largest, 2600000) << log.Tail();
  EXPECT_GE(FrameCount(receiver->video_path()), static_cast<int>(video.size()) - kFps - 5)
      << receiver->gst_log();
  // Statistics after the first second of pictures carry their encode time.
  EXPECT_NE(text.find("encoderDelay:15,"), std::string::npos) << log.Tail();
  // The feedback on the wire, as tshark dissects the server's datagrams: transport-wide
  // feedback packets, none malformed, that report the packets that arrived.
  const std::string port = std::to_string(receiver->port());
  const auto feedback = qx::test::RunCommand(
      {"tshark", "-n", "-r", receiver->capture_path(), "-d", "udp.port==" + port + ",rtcp", "-Y",
       "udp.srcport==" + port +
           " && (rtcp.rtpfb.fmt == 15 || _ws.malformed || rtcp.rtpfb.transportcc_bad)",
       "-T", "fields", "-E", "occurrence=l", "-e", "rtcp.rtpfb.transportcc.statuscount", "-e",
       "_ws.malformed", "-e", "rtcp.rtpfb.transportcc_bad"});
  ASSERT_TRUE(qx::test::Succeeded(feedback)) << feedback.err;
  int packets = 0;
  int64_t statuses = 0;
  std::istringstream lines(feedback.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find_first_not_of("0123456789"), line.size() - 2) << line;  // "N\t\t"
    ++packets;
    statuses += std::atoll(line.c_str());
  }
  // About one per interval over the push (a loaded machine spaces them further).
  EXPECT_GE(packets, kSeconds * 1000 / GetParam() / 2);
  EXPECT_GT(statuses, static_cast<int64_t>(video.size()));
}

INSTANTIATE_TEST_SUITE_P(Intervals, QuorPusherFeedbackTest, ::testing::Values(50, 500, 1000),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Every" + std::to_string(info.param) + "ms";
                         });

// The emulated link of the congestion-control set (1 Mbit/s, 100 ms round trip, 2 % loss) in
// front of the server for a minute: every frame carries its capture time in an SEI payload, read
// back from the RTP that arrived to measure the delay from capture to arrival of the whole frame.
TEST(QuorPusherFakeServerTest, OnTheEmulatedLinkVideoStaysDecodableUnderTheRateAndOnTime) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "real-time delays are not measured under a sanitizer";
#endif
  constexpr int kSeconds = 60;
  qx::test::TempDir dir("qx-quor-media");
  const std::vector<MediaFrame> video =
      test::MakeH264(dir.path(), kWidth, kHeight, kFps, kSeconds, 2 * kFps, 500);
  const std::vector<MediaFrame> audio = test::MakeAac(dir.path(), kSampleRate, 2, kSeconds);
  ASSERT_FALSE(video.empty());
  auto receiver = qx::test::QuorReceiver::Start(
      {"--link-kbps", "1000", "--link-delay-ms", "50", "--link-loss", "0.02"});
  ASSERT_NE(receiver, nullptr);
  qx::test::LogCapture log{rtc::LS_INFO};
  {
    Pipeline pipeline;
    ASSERT_EQ(pipeline.pusher().Init(InitReq(receiver->Url("link"))), 0);
    ASSERT_EQ(pipeline.pusher().Start(""), 0);
    ASSERT_TRUE(pipeline.WaitEvent(kQuorEventPublished, 15000)) << receiver->Output();
    const auto start = std::chrono::steady_clock::now();
    const int64_t wall = rtc::TimeUTCMicros();
    for (const MediaFrame& f : test::Merge(video, audio)) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(f.offset_us));
      if (f.video && (f.flags & kPacketFlagConfig) == 0) {
        // The next frame's capture time, in digits that need no emulation prevention.
        char stamp[32];
        std::snprintf(stamp, sizeof(stamp), "QXT%016lld",
                      static_cast<long long>(wall + f.offset_us));
        auto* copy = static_cast<uint8_t*>(std::malloc(19));
        std::memcpy(copy, stamp, 19);
        pipeline.pusher().AddSeiInfo(copy, 19, 1, 0, false);
      }
      pipeline.source().Send(test::MakePacket(f, wall + f.offset_us));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(pipeline.pusher().Stop(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(pipeline.pusher().Uninit(), 0);
  }
  receiver->Stop();

  // Decodable: GStreamer's depayloaded stream holds nearly every picture and ffmpeg decodes it.
  const int frames = FrameCount(receiver->video_path());
  EXPECT_GE(frames, static_cast<int>(video.size()) * 9 / 10) << receiver->gst_log();
  auto decode = qx::test::RunCommand(
      {"ffmpeg", "-v", "error", "-i", receiver->video_path(), "-f", "null", "-"});
  EXPECT_TRUE(qx::test::Succeeded(decode));
  std::printf("decode messages: %zu bytes\n", decode.err.size());

  // Sent bitrate: every statistics period of the publisher (not the first, which starts before
  // the media, nor the partial last one) stays under the link's rate.
  size_t reports = 0;
  const double max_rate = qx::test::PeakNetsdkStatsRate(log.Text(), 4.0, &reports);
  ASSERT_GE(reports, 10u);
  std::printf("sent bitrate per 4 s: max %.0f bit/s\n", max_rate);
  EXPECT_LT(max_rate, 1000000.0);

  // Delay from capture to the arrival of the frame's last packet.
  std::vector<int64_t> delays;
  for (const auto& f : qx::test::FrameArrivals(receiver->ClientDatagrams(), 96, "QXT")) {
    if (f.second.capture_us >= 0) delays.push_back(f.second.complete_us - f.second.capture_us);
  }
  ASSERT_GE(delays.size(), video.size() * 8 / 10);
  std::sort(delays.begin(), delays.end());
  const int64_t p50 = delays[delays.size() / 2];
  const int64_t p95 = delays[delays.size() * 95 / 100];
  std::printf("capture to arrival: p50 %lld ms, p95 %lld ms over %zu frames\n",
              static_cast<long long>(p50 / 1000), static_cast<long long>(p95 / 1000),
              delays.size());
  EXPECT_LT(p95, 500000);
}

// The server's video receiver waits as long as it is told to for a missing packet: its jitter
// buffer (rtpbin's latency, 200 ms by default) also holds the stream's first packet that long
// before it plays, so the first decoded picture shows the latency the server set.
TEST(QuorPusherFakeServerTest, TheReceiversJitterBufferLatencyHoldsTheFirstPicture) {
  constexpr int kLatencyMs = 1000;
  qx::test::TempDir dir("qx-quor-media");
  const std::vector<MediaFrame> video = test::MakeH264(dir.path(), kWidth, kHeight, kFps, 3, kFps);
  ASSERT_FALSE(video.empty());
  qx::test::DecodedPictures pictures(dir.File("pictures"), kWidth, kHeight);
  ASSERT_TRUE(pictures.ok());
  auto receiver = qx::test::QuorReceiver::Start({"--gst-latency-ms", std::to_string(kLatencyMs)},
                                                pictures.path());
  ASSERT_NE(receiver, nullptr);
  {
    Pipeline pipeline;
    ASSERT_EQ(pipeline.pusher().Init(InitReq(receiver->Url("latency"))), 0);
    ASSERT_EQ(pipeline.pusher().Start(""), 0);
    ASSERT_TRUE(pipeline.WaitEvent(kQuorEventPublished, 15000)) << receiver->Output();
    pipeline.Feed(video);
    std::this_thread::sleep_for(std::chrono::milliseconds(kLatencyMs + 500));
    EXPECT_EQ(pipeline.pusher().Stop(), 0);
    EXPECT_EQ(pipeline.pusher().Uninit(), 0);
  }
  receiver->Stop();
  pictures.Stop();

  int64_t first_video_us = -1;
  for (const auto& d : receiver->ClientDatagrams()) {
    if (d.bytes.size() > 12 && (static_cast<uint8_t>(d.bytes[1]) & 0x7f) == 96) {
      first_video_us = d.time_us;
      break;
    }
  }
  const std::vector<qx::test::DecodedPictures::Picture> decoded = pictures.Pictures();
  ASSERT_GE(first_video_us, 0);
  // The pictures of the first key frame on decode (those the engine refused before it had a
  // bitrate excepted).
  ASSERT_GE(decoded.size(), video.size() / 2) << receiver->gst_log();
  const int64_t held_ms = (decoded.front().decoded_us - first_video_us) / 1000;
  std::printf("first video packet to first decoded picture: %lld ms\n",
              static_cast<long long>(held_ms));
  EXPECT_GE(held_ms, kLatencyMs * 9 / 10);
}

TEST(QuorPusherFakeServerTest, ADeadServerIsReconnectedAndGivenUpWithinItsTimeLimit) {
  auto receiver = qx::test::QuorReceiver::Start();
  ASSERT_NE(receiver, nullptr);
  qx::test::LogCapture log{rtc::LS_INFO};
  Pipeline pipeline;
  ASSERT_EQ(pipeline.pusher().Init(InitReq(receiver->Url("dead"))), 0);
  ASSERT_EQ(pipeline.pusher().Start(""), 0);
  ASSERT_TRUE(pipeline.WaitEvent(kQuorEventPublished, 15000)) << receiver->Output();
  receiver->Kill();
  // The heartbeat's time-out reports the loss; the reconnect's publish gets no answer either,
  // and its failure comes after the 10 s limit of the cycle.
  ASSERT_TRUE(pipeline.WaitEvent(kQuorEventConnectionLost, 30000)) << log.Tail();
  EXPECT_TRUE(pipeline.WaitEvent(kQuorEventReconnectStart, 2000));
  EXPECT_EQ(pipeline.pusher().substate(), QuorPusherPlugin::kReconnecting);
  ASSERT_TRUE(pipeline.WaitEvent(static_cast<uint32_t>(kQuorErrReconnectFail), 30000))
      << log.Tail();
  EXPECT_EQ(pipeline.pusher().substate(), QuorPusherPlugin::kConnectFailed);
  for (const EventNotifyReq& e : pipeline.events().Payloads()) {
    if (e.code != kQuorErrReconnectFail) continue;
    EXPECT_EQ(e.value1, 1);  // the time limit ran out
    EXPECT_NE(e.value2, 0);  // with the reason of the last loss
  }
  const auto before = std::chrono::steady_clock::now();
  pipeline.pusher().Interrupt();
  EXPECT_EQ(pipeline.pusher().Stop(), 0);
  EXPECT_EQ(pipeline.pusher().Uninit(), 0);
  EXPECT_LE(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
}

// A server that refuses every publish: each refusal is a new loss, the tries stay a second
// apart, and the cycle ends by the count or by the 10 s limit.
TEST(QuorPusherFakeServerTest, RefusedPublishesAreRetriedASecondApartUntilTheCountOrTheLimit) {
  struct Case {
    int32_t retry_count;
    int32_t interval_ms;
    int32_t expected_value1;
  } cases[] = {{3, 500, 0}, {100, 1000, 1}};
  for (const Case& c : cases) {
    auto receiver = qx::test::QuorReceiver::Start({"--stream-code", "500"});
    ASSERT_NE(receiver, nullptr);
    qx::test::LogCapture log{rtc::LS_INFO};
    Pipeline pipeline;
    PusherInitReq req = InitReq(receiver->Url("refused"));
    req.connect_retry_count = c.retry_count;
    req.connect_retry_interval_ms = c.interval_ms;
    ASSERT_EQ(pipeline.pusher().Init(req), 0);
    ASSERT_EQ(pipeline.pusher().Start(""), 0);
    ASSERT_TRUE(pipeline.WaitEvent(kQuorEventConnectionLost, 15000)) << log.Tail();
    ASSERT_TRUE(pipeline.WaitEvent(static_cast<uint32_t>(kQuorErrReconnectFail), 30000))
        << log.Tail();
    EXPECT_EQ(pipeline.events().Count(kQuorEventConnectionLost), 1);
    EXPECT_EQ(pipeline.events().Count(kQuorEventReconnectStart), 1);
    EXPECT_EQ(pipeline.events().Count(kQuorEventPublished), 0);
    const auto tries = log.TimesOf("rtc reconnect time");
    ASSERT_GE(tries.size(), 3u) << c.retry_count << log.Tail(20000);
    if (c.retry_count == 3) {
      EXPECT_EQ(tries.size(), 3u);
    }
    // The first try goes at once; every later one waits at least a second (the interval, or a
    // second when the interval is shorter).
    for (size_t i = 2; i < tries.size(); ++i)
      EXPECT_GE(tries[i] - tries[i - 1], std::chrono::milliseconds(990)) << i;
    for (const EventNotifyReq& e : pipeline.events().Payloads()) {
      if (e.code == kQuorErrReconnectFail) {
        EXPECT_EQ(e.value1, c.expected_value1);
      }
    }
    const auto lost = log.TimesOf("LostConnection");
    ASSERT_FALSE(lost.empty());
    EXPECT_LE(log.TimesOf("lost connection, over max").back() - lost.front(),
              std::chrono::seconds(13));
  }
}

TEST(QuorPusherFakeServerTest, StopDuringAReconnectPauseReturnsWithinASecond) {
  auto receiver = qx::test::QuorReceiver::Start();
  ASSERT_NE(receiver, nullptr);
  qx::test::LogCapture log{rtc::LS_INFO};
  Pipeline pipeline;
  PusherInitReq req = InitReq(receiver->Url("pause"));
  req.connect_retry_interval_ms = 5000;
  ASSERT_EQ(pipeline.pusher().Init(req), 0);
  ASSERT_EQ(pipeline.pusher().Start(""), 0);
  ASSERT_TRUE(pipeline.WaitEvent(kQuorEventPublished, 15000)) << receiver->Output() << log.Tail();
  receiver->Kill();
  ASSERT_TRUE(pipeline.WaitEvent(kQuorEventReconnectStart, 30000));
  // The first try connects at once; the next waits 5 s on the plugin's queue. A stop in that
  // pause ends it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (log.TimesOf("rtc reconnect time").size() < 2 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto before = std::chrono::steady_clock::now();
  pipeline.pusher().Interrupt();
  EXPECT_EQ(pipeline.pusher().Stop(), 0);
  EXPECT_LE(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  const auto before_uninit = std::chrono::steady_clock::now();
  EXPECT_EQ(pipeline.pusher().Uninit(), 0);
  EXPECT_LE(std::chrono::steady_clock::now() - before_uninit, std::chrono::seconds(1));
}

// The stop's unpublish is one datagram; when the wire loses it, the reliable layer's repeat
// still reaches the server before the pusher lets the signalling go, and the stop stays short.
TEST(QuorPusherFakeServerTest, ALostStopIsSentAgainBeforeThePusherLetsGo) {
  auto receiver = qx::test::QuorReceiver::Start({"--drop-first-stops", "1"});
  ASSERT_NE(receiver, nullptr);
  {
    Pipeline pipeline;
    ASSERT_EQ(pipeline.pusher().Init(InitReq(receiver->Url("lost-stop"))), 0);
    ASSERT_EQ(pipeline.pusher().Start(""), 0);
    ASSERT_TRUE(pipeline.WaitEvent(kQuorEventPublished, 15000)) << receiver->Output();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(pipeline.pusher().Stop(), 0);
    EXPECT_EQ(pipeline.pusher().Uninit(), 0);
    EXPECT_LE(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  }
  receiver->Stop();
  const std::string output = receiver->Output();
  const size_t dropped = output.find("DROPPED STOP");
  ASSERT_NE(dropped, std::string::npos) << output;
  EXPECT_NE(output.find("RECV STOP", dropped), std::string::npos) << output;
}

}  // namespace
}  // namespace avcore
