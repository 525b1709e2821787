// The client against nginx-rtmp on loopback: 5 s of real H.264 published as FLV video tags,
// the loopback capture dissected by tshark and the recording probed by ffprobe.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/rtmp_client/rtmp_client.h"
#include "media_core/rtmp_client/rtmp_internal.h"
#include "media_core/rtmp_client/rtmp_test_server.h"
#include "media_core/rtmp_client/rtmp_test_util.h"
#include "media_core/rtmp_client/rtmp_test_wire.h"
#include "tests/support/media_tools.h"
#include "tests/support/nginx_rtmp.h"

namespace {

using qx::test::NginxRtmp;

constexpr char kFlashVer[] = "Android.PusherSDK.v4.4.1";
constexpr int kFps = 25;
constexpr int kSeconds = 5;

struct ClientDeleter {
  void operator()(RtmpClient* r) const { RTMP_Free(r); }
};
using ClientPtr = std::unique_ptr<RtmpClient, ClientDeleter>;

std::string Be(uint32_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

bool SendTag(RtmpClient* r, uint8_t type, uint32_t timestamp, const std::string& body) {
  RtmpMessage msg;
  RTMP_ResetMessage(&msg);
  if (!RTMP_AllocMessageBody(&msg, static_cast<uint32_t>(body.size()))) return false;
  memcpy(msg.body, body.data(), body.size());
  msg.chunk_stream_id = 4;
  msg.header_type = kRtmpHeaderLarge;
  msg.message_type = type;
  msg.timestamp = timestamp;
  msg.message_stream_id = r->stream_id;
  msg.body_size = static_cast<uint32_t>(body.size());
  const bool ok = RTMP_SendPacket(r, &msg, false);
  RTMP_FreeMessageBody(&msg);
  return ok;
}

// One FLV video tag body per frame: the AVC sequence header first, then each frame's NAL units
// with 4-byte lengths.
std::vector<std::string> VideoTags(const std::vector<std::string>& nals) {
  std::vector<std::string> tags;
  std::string sps, pps, pending;
  bool key = false;
  for (const std::string& nal : nals) {
    const int type = nal[0] & 0x1f;
    if (type == 7) sps = nal;
    if (type == 8) pps = nal;
    if (type == 7 || type == 8 || type == 6) {
      pending += Be(static_cast<uint32_t>(nal.size()), 4) + nal;
      continue;
    }
    if (type != 1 && type != 5) continue;
    if (tags.empty()) {
      std::string config = std::string("\x17\x00\x00\x00\x00\x01", 6) + sps.substr(1, 3) +
                           std::string("\xff\xe1", 2) + Be(sps.size(), 2) + sps +
                           std::string(1, '\x01') + Be(pps.size(), 2) + pps;
      tags.push_back(config);
    }
    key = type == 5;
    pending += Be(static_cast<uint32_t>(nal.size()), 4) + nal;
    tags.push_back(std::string(1, key ? '\x17' : '\x27') + std::string("\x01\x00\x00\x00", 4) +
                   pending);
    pending.clear();
  }
  return tags;
}

// Connects `r` to the server and publishes `stream`.
::testing::AssertionResult Publish(RtmpClient* r, const NginxRtmp& nginx,
                                   const std::string& stream) {
  const std::string url = nginx.StreamUrl(stream);
  if (!RTMP_SetClientUrl(r, url.c_str())) return ::testing::AssertionFailure() << "url " << url;
  RTMP_SetPublishMode(r);
  r->link.timeout = 2;
  r->link.flash_ver = kFlashVer;
  if (!RTMP_OpenConnection(r)) return ::testing::AssertionFailure() << nginx.ErrorLog();
  if (!RTMP_AwaitPublish(r, 10)) return ::testing::AssertionFailure() << nginx.ErrorLog();
  return ::testing::AssertionSuccess();
}

// The video tags of `seconds` of a 320x240 test pattern at `fps`, made by ffmpeg's libx264.
std::vector<std::string> MakeVideoTags(const qx::test::TempDir& dir, int fps, int seconds) {
  const std::string h264 = dir.File("in.h264");
  const std::string source =
      "testsrc=size=320x240:rate=" + std::to_string(fps) + ":duration=" + std::to_string(seconds);
  EXPECT_TRUE(qx::test::Succeeded(qx::test::RunCommand({"ffmpeg",
                                                        "-hide_banner",
                                                        "-nostdin",
                                                        "-loglevel",
                                                        "error",
                                                        "-f",
                                                        "lavfi",
                                                        "-i",
                                                        source,
                                                        "-c:v",
                                                        "libx264",
                                                        "-preset",
                                                        "ultrafast",
                                                        "-pix_fmt",
                                                        "yuv420p",
                                                        "-g",
                                                        std::to_string(fps),
                                                        "-bf",
                                                        "0",
                                                        "-x264-params",
                                                        "slices=1",
                                                        "-f",
                                                        "h264",
                                                        h264})));
  const auto stream = qx::test::ReadFile(h264);
  if (!stream.has_value()) return {};
  return VideoTags(qx::test::SplitAnnexB(*stream));
}

TEST(RtmpClientNginxTest, PublishesFiveSecondsOfH264) {
  qx::test::TempDir dir("rtmp-client");
  const std::vector<std::string> tags = MakeVideoTags(dir, kFps, kSeconds);
  ASSERT_EQ(tags.size(), 1u + kFps * kSeconds);

  std::unique_ptr<NginxRtmp> nginx = NginxRtmp::Start();
  ASSERT_NE(nginx, nullptr);
  const std::string pcap = dir.File("rtmp.pcap");
  auto capture =
      qx::test::TsharkCapture::Start("lo", "tcp port " + std::to_string(nginx->port()), pcap);
  ASSERT_NE(capture, nullptr);
  ASSERT_TRUE(rtmp_test::WaitUntilCapturing(pcap, nginx->port()));

  rtmp_test::LogCapture log;
  ClientPtr r(RTMP_NewClient());
  RTMP_ResetClient(r.get());
  RTMP_SetSendTimeout(r.get(), 3000);
  int polls_left = 100;
  RtmpInterrupt interrupt;
  interrupt.function = [](void* context) -> int32_t {
    return (*static_cast<int*>(context))-- <= 0 ? 1 : 0;
  };
  interrupt.context = &polls_left;
  RTMP_SetInterruptCallback(r.get(), &interrupt);
  ASSERT_TRUE(Publish(r.get(), *nginx, "cam"));
  EXPECT_GT(r->stream_id, 0);

  // Paced in real time: one frame every 40 ms.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(SendTag(r.get(), kRtmpVideo, 0, tags[0]));
  for (size_t i = 1; i < tags.size(); ++i) {
    const uint32_t pts = static_cast<uint32_t>((i - 1) * 1000 / kFps);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(pts));
    ASSERT_TRUE(SendTag(r.get(), kRtmpVideo, pts, tags[i])) << "frame " << i;
  }
  RTMP_Close(r.get());
  EXPECT_FALSE(RTMP_IsOpen(r.get()));
  EXPECT_TRUE(nginx->WaitForRecording("cam")) << nginx->ErrorLog();
  std::string error;
  ASSERT_TRUE(capture->Stop(&error)) << error;
  EXPECT_FALSE(log.Contains("/cam"));

  // The commands as nginx saw them, in order.
  qx::test::TsharkQuery commands;
  commands.display_filter =
      "rtmpt.header.typeid == 20 && tcp.dstport == " + std::to_string(nginx->port());
  commands.fields = {"amf.string"};
  commands.two_pass = true;
  commands.decode_as = {"tcp.port==" + std::to_string(nginx->port()) + ",rtmpt"};
  const qx::test::TsharkResult sent = qx::test::TsharkFields(pcap, commands);
  ASSERT_TRUE(sent.ok) << sent.error;
  std::vector<std::string> strings;
  for (const auto& row : sent.rows) {
    std::string field = row[0];
    size_t pos = 0;
    while (pos <= field.size()) {
      const size_t comma = field.find(',', pos);
      strings.push_back(
          field.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
  }
  const std::string tc_url = nginx->AppUrl();
  const std::vector<std::string> connect = {"connect",  "app",     "live",  "type", "nonprivate",
                                            "flashVer", kFlashVer, "tcUrl", tc_url};
  ASSERT_GE(strings.size(), connect.size());
  EXPECT_EQ(std::vector<std::string>(strings.begin(),
                                     strings.begin() + static_cast<long>(connect.size())),
            connect);
  std::vector<std::string> methods;
  for (const std::string& s : strings) {
    if (s == "connect" || s == "releaseStream" || s == "FCPublish" || s == "createStream" ||
        s == "publish" || s == "FCUnpublish" || s == "deleteStream") {
      methods.push_back(s);
    }
  }
  EXPECT_EQ(methods,
            (std::vector<std::string>{"connect", "releaseStream", "FCPublish", "createStream",
                                      "publish", "FCUnpublish", "deleteStream"}));
  EXPECT_NE(std::find(strings.begin(), strings.end(), "cam"), strings.end());
  EXPECT_NE(std::find(strings.begin(), strings.end(), "live"), strings.end());

  // Our side of the connection, cut into messages with 128-byte chunks: every message comes out
  // whole and every chunk holds at most 128 bytes, although nginx announced 4096.
  std::string wire_error;
  const std::string client_bytes =
      rtmp_test::ClientBytesOfCapture(pcap, nginx->port(), &wire_error);
  ASSERT_GT(client_bytes.size(), rtmp_test::kClientHandshakeBytes) << wire_error;
  std::vector<rtmp_test::ServerMessage> messages = rtmp_test::SplitClientMessages(client_bytes);
  size_t video_messages = 0;
  size_t chunk_count = 0;
  for (const auto& m : messages) {
    for (const auto& c : m.chunks) {
      EXPECT_LE(c.data_size, 128);
      ++chunk_count;
    }
    EXPECT_NE(m.type, 1) << "the client never changes its chunk size";
    if (m.type == 9) ++video_messages;
  }
  EXPECT_EQ(video_messages, tags.size());
  EXPECT_GT(chunk_count, 2 * video_messages);

  // nginx recorded the stream: 320x240 H.264 of about 5 s.
  const qx::test::ProbeResult probe = qx::test::Probe(nginx->RecordPath("cam"));
  ASSERT_TRUE(probe.ok) << probe.error;
  ASSERT_NE(probe.video(), nullptr);
  EXPECT_EQ(probe.video()->codec_name, "h264");
  EXPECT_EQ(probe.video()->width, 320);
  EXPECT_EQ(probe.video()->height, 240);
  EXPECT_GT(probe.duration, 4.5);
}

// The audio tags of `seconds` of a 44.1 kHz stereo tone in AAC-LC made by ffmpeg: the sequence
// header, then one tag per ADTS frame.
std::vector<std::string> MakeAudioTags(const qx::test::TempDir& dir, int seconds) {
  const std::string adts = dir.File("in.aac");
  EXPECT_TRUE(qx::test::Succeeded(qx::test::RunCommand(
      {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds), "-ac", "2",
       "-c:a", "aac", "-f", "adts", adts})));
  const auto stream = qx::test::ReadFile(adts);
  if (!stream.has_value()) return {};
  // AudioSpecificConfig: AAC-LC, 44100 Hz (index 4), two channels.
  std::vector<std::string> tags = {std::string("\xaf\x00\x12\x10", 4)};
  size_t at = 0;
  while (at + 7 <= stream->size()) {
    const auto* h = reinterpret_cast<const uint8_t*>(stream->data() + at);
    const size_t length = (size_t{h[3] & 3u} << 11) | (size_t{h[4]} << 3) | (h[5] >> 5);
    const size_t header = (h[1] & 1) ? 7 : 9;  // protection absent: no CRC
    if (length <= header || at + length > stream->size()) break;
    tags.push_back(std::string("\xaf\x01", 2) + stream->substr(at + header, length - header));
    at += length;
  }
  return tags;
}

// A push at the live rate of an app's camera and microphone: 30 pictures and about 43 AAC frames
// a second, about 14 ms between messages. The socket's queue is sampled on a timer of its own,
// not with every send: at most one query in every ten sends (each message is one socket write
// here, loopback taking everything at once), and no query in the steady push is the ioctl,
// which only stands in where the system gives no TCP_INFO.
TEST(RtmpClientNginxTest, LiveRatePushQueriesTheSocketQueueAtMostOnceInTenSends) {
  constexpr int kLiveFps = 30;
  constexpr int kLiveSeconds = 3;
  qx::test::TempDir dir("rtmp-client-live");
  const std::vector<std::string> video = MakeVideoTags(dir, kLiveFps, kLiveSeconds);
  const std::vector<std::string> audio = MakeAudioTags(dir, kLiveSeconds);
  ASSERT_EQ(video.size(), 1u + kLiveFps * kLiveSeconds);
  ASSERT_GT(audio.size(), 120u);
  // Every tag with its time: video tag i (after its header) at (i - 1) / 30 s, AAC frame j at
  // j * 1024 / 44100 s.
  struct Timed {
    uint32_t ms;
    uint8_t type;
    const std::string* body;
  };
  std::vector<Timed> timeline = {{0, kRtmpVideo, &video[0]}, {0, kRtmpAudio, &audio[0]}};
  for (size_t i = 1; i < video.size(); ++i) {
    timeline.push_back({static_cast<uint32_t>((i - 1) * 1000 / kLiveFps), kRtmpVideo, &video[i]});
  }
  for (size_t j = 1; j < audio.size(); ++j) {
    timeline.push_back(
        {static_cast<uint32_t>((j - 1) * 1024 * 1000 / 44100), kRtmpAudio, &audio[j]});
  }
  std::stable_sort(timeline.begin(), timeline.end(),
                   [](const Timed& a, const Timed& b) { return a.ms < b.ms; });

  std::unique_ptr<NginxRtmp> nginx = NginxRtmp::Start();
  ASSERT_NE(nginx, nullptr);
  ClientPtr r(RTMP_NewClient());
  RTMP_ResetClient(r.get());
  RTMP_SetSendTimeout(r.get(), 3000);
  ASSERT_TRUE(Publish(r.get(), *nginx, "live"));

  const int64_t writes_before = RtmpSocketWritesForTesting();
  const int64_t queries_before = RtmpUsageQueriesForTesting();
  const auto start = std::chrono::steady_clock::now();
  for (const Timed& t : timeline) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(t.ms));
    ASSERT_TRUE(SendTag(r.get(), t.type, t.ms, *t.body));
  }
  const int64_t writes = RtmpSocketWritesForTesting() - writes_before;
  const int64_t queries = RtmpUsageQueriesForTesting() - queries_before;
  RTMP_Close(r.get());
  ASSERT_TRUE(nginx->WaitForRecording("live")) << nginx->ErrorLog();

  EXPECT_GE(writes, static_cast<int64_t>(timeline.size()));
  EXPECT_LE(queries * 10, writes) << queries << " queue queries over " << writes << " sends";
  // One every 200 ms over the 3 s (and the first).
  EXPECT_LE(queries, kLiveSeconds * 5 + 2);
  RecordProperty("queue_queries", static_cast<int>(queries));
  RecordProperty("socket_sends", static_cast<int>(writes));

  // What was sent is what nginx recorded: both streams, about 3 s.
  const qx::test::ProbeResult probe = qx::test::Probe(nginx->RecordPath("live"));
  ASSERT_TRUE(probe.ok) << probe.error;
  ASSERT_NE(probe.video(), nullptr);
  ASSERT_NE(probe.audio(), nullptr);
  EXPECT_EQ(probe.audio()->codec_name, "aac");
  EXPECT_EQ(probe.audio()->sample_rate, 44100);
  EXPECT_NEAR(probe.duration, kLiveSeconds, 0.5);
}

}  // namespace
