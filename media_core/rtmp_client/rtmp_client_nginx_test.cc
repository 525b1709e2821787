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
#include "media_core/rtmp_client/rtmp_test_server.h"
#include "media_core/rtmp_client/rtmp_test_util.h"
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

// tshark says it is capturing a little before packets reach the file: connect to the port
// until the capture shows the probes, so that it holds the publisher's handshake too.
bool WaitUntilCapturing(const std::string& pcap, int port) {
  const int64_t empty = qx::test::FileSize(pcap);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (qx::test::FileSize(pcap) > empty) return true;
  }
  return false;
}

// The bytes that node 0 (the client) sent, from `tshark -z follow,tcp,raw` output.
std::string ClientBytes(const std::string& follow) {
  std::string bytes;
  size_t pos = 0;
  while (pos < follow.size()) {
    size_t end = follow.find('\n', pos);
    if (end == std::string::npos) end = follow.size();
    const std::string line = follow.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty() || line[0] == '\t' ||
        line.find_first_not_of("0123456789abcdef") != std::string::npos) {
      continue;
    }
    for (size_t i = 0; i + 1 < line.size(); i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
    }
  }
  return bytes;
}

// Cuts a client byte stream into messages, reading it as a server does.
std::vector<rtmp_test::ServerMessage> SplitMessages(const std::string& bytes) {
  int sv[2];
  std::vector<rtmp_test::ServerMessage> messages;
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return messages;
  std::thread writer([&] {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(sv[1], bytes.data() + sent, bytes.size() - sent, 0);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    shutdown(sv[1], SHUT_WR);
  });
  {
    rtmp_test::Peer reader(sv[0]);
    rtmp_test::ServerMessage m;
    while (reader.ReadMessage(&m)) messages.push_back(std::move(m));
  }
  writer.join();
  close(sv[1]);
  return messages;
}

TEST(RtmpClientNginxTest, PublishesFiveSecondsOfH264) {
  qx::test::TempDir dir("rtmp-client");
  const std::string h264 = dir.File("in.h264");
  ASSERT_TRUE(qx::test::Succeeded(
      qx::test::RunCommand({"ffmpeg",    "-hide_banner", "-nostdin",
                            "-loglevel", "error",        "-f",
                            "lavfi",     "-i",           "testsrc=size=320x240:rate=25:duration=5",
                            "-c:v",      "libx264",      "-preset",
                            "ultrafast", "-pix_fmt",     "yuv420p",
                            "-g",        "25",           "-bf",
                            "0",         "-x264-params", "slices=1",
                            "-f",        "h264",         h264})));
  const auto stream = qx::test::ReadFile(h264);
  ASSERT_TRUE(stream.has_value());
  const std::vector<std::string> tags = VideoTags(qx::test::SplitAnnexB(*stream));
  ASSERT_EQ(tags.size(), 1u + kFps * kSeconds);

  std::unique_ptr<NginxRtmp> nginx = NginxRtmp::Start();
  ASSERT_NE(nginx, nullptr);
  const std::string pcap = dir.File("rtmp.pcap");
  auto capture =
      qx::test::TsharkCapture::Start("lo", "tcp port " + std::to_string(nginx->port()), pcap);
  ASSERT_NE(capture, nullptr);
  ASSERT_TRUE(WaitUntilCapturing(pcap, nginx->port()));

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
  const std::string url = nginx->StreamUrl("cam");
  ASSERT_TRUE(RTMP_SetClientUrl(r.get(), url.c_str()));
  RTMP_SetPublishMode(r.get());
  r->link.timeout = 2;
  r->link.flash_ver = kFlashVer;
  ASSERT_TRUE(RTMP_OpenConnection(r.get())) << nginx->ErrorLog();
  ASSERT_TRUE(RTMP_AwaitPublish(r.get(), 10)) << nginx->ErrorLog();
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
  EXPECT_FALSE(log.AnyLineHas("/cam"));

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
  qx::test::TsharkQuery stream_query;
  stream_query.display_filter = "rtmpt.header.typeid == 20";
  stream_query.fields = {"tcp.stream"};
  stream_query.decode_as = commands.decode_as;
  const qx::test::TsharkResult stream_rows = qx::test::TsharkFields(pcap, stream_query);
  ASSERT_TRUE(stream_rows.ok && !stream_rows.rows.empty()) << stream_rows.error;
  const qx::test::CommandResult follow = qx::test::RunCommand(
      {"tshark", "-r", pcap, "-q", "-z", "follow,tcp,raw," + stream_rows.rows[0][0]});
  ASSERT_TRUE(qx::test::Succeeded(follow));
  const std::string client_bytes = ClientBytes(follow.out);
  ASSERT_GT(client_bytes.size(), 3073u);
  std::vector<rtmp_test::ServerMessage> messages = SplitMessages(client_bytes.substr(3073));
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

}  // namespace
