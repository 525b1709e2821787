/*
 * Checks the nginx-rtmp helper end to end with real programs: ffmpeg publishes a short clip, and
 * the result is examined as a recorded file or as captured traffic. The tests share one publishing
 * function and otherwise start their own servers. The order matters in each: publish, wait for the
 * recording to be closed, and only then inspect what was left behind.
 */
#include "tests/support/nginx_rtmp.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/media_tools.h"

namespace qx {
namespace test {
namespace {

// 2 s of 320x240 test pattern at 25 fps with a 440 Hz tone, published to url.
CommandResult Publish(const std::string& url) {
  // There is no -re, so ffmpeg sends as fast as it encodes instead of taking 2 s. A keyframe
  // interval of 25 at 25 fps gives one keyframe per second of the 50 frames.
  return RunCommand({"ffmpeg",
                     "-hide_banner",
                     "-nostdin",
                     "-loglevel",
                     "error",
                     "-f",
                     "lavfi",
                     "-i",
                     "testsrc=size=320x240:rate=25:duration=2",
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=440:sample_rate=44100:duration=2",
                     "-c:v",
                     "libx264",
                     "-preset",
                     "ultrafast",
                     "-pix_fmt",
                     "yuv420p",
                     "-g",
                     "25",
                     "-c:a",
                     "aac",
                     "-b:a",
                     "64k",
                     "-f",
                     "flv",
                     url});
}

TEST(NginxRtmpTest, RecordsWhatIsPublished) {
  std::unique_ptr<NginxRtmp> server = NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  EXPECT_GT(server->port(), 0);
  EXPECT_EQ(server->StreamUrl("t"),
            "rtmp://127.0.0.1:" + std::to_string(server->port()) + "/live/t");

  ASSERT_TRUE(Succeeded(Publish(server->StreamUrl("t")))) << server->ErrorLog();
  ASSERT_TRUE(server->WaitForRecording("t")) << server->ErrorLog();

  // Probed only after the wait above, when nginx has closed the file.
  ProbeResult probe = Probe(server->RecordPath("t"));
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ(probe.format_name, "flv");
  ASSERT_NE(probe.video(), nullptr);
  EXPECT_EQ(probe.video()->codec_name, "h264");
  EXPECT_EQ(probe.video()->width, 320);
  EXPECT_EQ(probe.video()->height, 240);
  EXPECT_NEAR(probe.video()->frame_rate, 25.0, 0.5);
  ASSERT_NE(probe.audio(), nullptr);
  EXPECT_EQ(probe.audio()->codec_name, "aac");
  EXPECT_EQ(probe.audio()->sample_rate, 44100);
  EXPECT_EQ(probe.audio()->channels, 1);
  // AAC frames hold 1024 samples, about 23 ms at 44100 Hz, so the length need not be exactly 2 s.
  EXPECT_NEAR(probe.duration, 2.0, 0.2);

  pid_t pid = 0;
  {
    // Read before Stop(), because nginx removes its pid file on exit. A missing file gives 0,
    // which the assertion below rejects; kill with pid 0 would address the test's own process
    // group.
    std::string pid_text = ReadFile(server->dir() + "/nginx.pid").value_or("0");
    pid = static_cast<pid_t>(std::stoi(pid_text));
  }
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(server->Stop()) << server->ErrorLog();
  EXPECT_FALSE(server->running());
  // Signal 0 delivers nothing and only tests that the pid exists. Failure here means the child has
  // exited and has been reaped, as a zombie would still be found.
  EXPECT_NE(kill(pid, 0), 0);
}

// Both servers are alive at the same time, so sharing a port or a dir would show.
TEST(NginxRtmpTest, ServersRunSideBySide) {
  std::unique_ptr<NginxRtmp> first = NginxRtmp::Start();
  std::unique_ptr<NginxRtmp> second = NginxRtmp::Start();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->port(), second->port());
  EXPECT_NE(first->dir(), second->dir());
}

TEST(NginxRtmpTest, TsharkDissectsThePublish) {
  std::unique_ptr<NginxRtmp> server = NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  TempDir dir;
  const std::string port = std::to_string(server->port());
  // Capturing starts before the publish, because the connect and publish commands looked for below
  // are sent at its beginning.
  std::unique_ptr<TsharkCapture> capture =
      TsharkCapture::Start("lo", "tcp port " + port, dir.File("publish.pcapng"));
  ASSERT_NE(capture, nullptr);
  ASSERT_TRUE(Succeeded(Publish(server->StreamUrl("t")))) << server->ErrorLog();
  ASSERT_TRUE(server->WaitForRecording("t"));
  std::string error;
  ASSERT_TRUE(capture->Stop(&error)) << error;

  TsharkQuery query;
  // nginx listens on a port the RTMP dissector does not claim by itself.
  query.decode_as = {"tcp.port==" + port + ",rtmpt"};
  query.display_filter = "rtmpt";
  query.fields = {"rtmpt.header.typeid", "amf.string"};
  TsharkResult result = TsharkFields(capture->pcap_path(), query);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_FALSE(result.rows.empty());
  std::vector<std::string> strings;
  bool saw_video = false;
  bool saw_audio = false;
  for (const std::vector<std::string>& row : result.rows) {
    ASSERT_EQ(row.size(), 2u);
    // Several messages in one packet give "0x09,0x08,0x08".
    std::stringstream types(row[0]);
    std::string type;
    while (std::getline(types, type, ',')) {
      // Base 0 makes strtol accept the 0x prefix, so "0x09" gives 9. In RTMP message type 9 is
      // video and 8 is audio; the row "0x09,0x08,0x08" sets both flags.
      long id = std::strtol(type.c_str(), nullptr, 0);
      if (id == 9) saw_video = true;
      if (id == 8) saw_audio = true;
    }
    if (!row[1].empty()) strings.push_back(row[1]);
  }
  EXPECT_TRUE(saw_video);
  EXPECT_TRUE(saw_audio);
  // Looks for a substring, since one row can hold several strings of a packet joined together.
  auto has = [&](const std::string& text) {
    return std::any_of(strings.begin(), strings.end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has("connect"));
  EXPECT_TRUE(has("publish"));
  EXPECT_TRUE(has("live"));
}

}  // namespace
}  // namespace test
}  // namespace qx
