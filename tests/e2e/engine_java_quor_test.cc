// The real-time road as an app uses it: the Java demo session pushing the host camera and
// microphone with startLivePush("quor://...") through the real JVM to the fake media server on
// loopback, with GStreamer's rtpbin and depayloaders receiving behind it. What GStreamer
// depayloads is decoded by ffmpeg, and the publisher's "netsdk_stats:" lines are compared with
// what tshark counts in the server's capture.
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "media_core/common/log/logging.h"
#include "tests/e2e/java_push_fixture.h"
#include "tests/support/quor_receiver.h"

namespace {

using qx::test::InOrder;
using qx::test::kFps;
using qx::test::kHeight;
using qx::test::kWidth;

class LineSink : public rtc::LogSink {
 public:
  LineSink() { rtc::LogMessage::AddLogToStream(this, rtc::LS_INFO); }
  ~LineSink() override { rtc::LogMessage::RemoveLogToStream(this); }
  void OnLogMessage(const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += message;
    text_ += "\n";
  }
  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

int ReadFrames(const std::string& file) {
  const auto r = qx::test::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                       "0", "-show_entries", "stream=nb_read_frames", "-of",
                                       "default=nw=1:nk=1", file});
  return r.exit_code == 0 ? std::atoi(r.out.c_str()) : -1;
}

class EngineJavaQuorTest : public qx::test::JavaPushFixture {};

TEST_F(EngineJavaQuorTest, CameraAndMicrophoneArriveOverRtpAndTheCountsMatchTheWire) {
  constexpr int kPushSeconds = 8;
  // The demo configuration records mono sound.
  auto receiver = qx::test::QuorReceiver::Start({"--audio-channels", "1"});
  ASSERT_NE(receiver, nullptr);
  qx::test::TempDir cache("qx-e2e-quor-cache");
  LineSink log;
  jobject pusher = Configure(cache.path());
  ASSERT_NE(pusher, nullptr);
  jobject surface = NewSurface(kWidth, kHeight);

  jobject result = Begin(pusher, surface, receiver->Url("demo"));
  EXPECT_EQ(IntField(result, "initResult"), 0);
  EXPECT_EQ(IntField(result, "previewResult"), 0);
  EXPECT_EQ(IntField(result, "pushResult"), 0);
  EXPECT_GE(LongField(result, "connectMs"), 0) << receiver->Output();
  result = End(pusher, result, kPushSeconds);
  EXPECT_EQ(IntField(result, "stopResult"), 0);
  const std::vector<uint32_t> codes = EventCodes(result);
  // Published, then stopped, without a loss in between.
  EXPECT_TRUE(InOrder(codes, {0xf0030901, 0xf0030902})) << ::testing::PrintToString(codes);
  for (uint32_t code : codes) EXPECT_NE(code, 0xf003090au);
  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);
  receiver->Stop();
  const std::string output = receiver->Output();
  EXPECT_NE(output.find("RECV PUB"), std::string::npos) << output;
  EXPECT_NE(output.find("RECV STOP"), std::string::npos) << output;

  // The camera's pictures: H.264 at the pushed size, about the frame rate over the push, and
  // every picture decodes without a message.
  const int frames = ReadFrames(receiver->video_path());
  EXPECT_GE(frames, kFps * (kPushSeconds - 3)) << receiver->gst_log();
  const auto probe = qx::test::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                           "-show_entries", "stream=codec_name,width,height", "-of",
                                           "default=nw=1:nk=1", receiver->video_path()});
  EXPECT_EQ(probe.out, "h264\n" + std::to_string(kWidth) + "\n" + std::to_string(kHeight) + "\n");
  auto decode = qx::test::RunCommand(
      {"ffmpeg", "-v", "error", "-i", receiver->video_path(), "-f", "null", "-"});
  EXPECT_TRUE(qx::test::Succeeded(decode));
  EXPECT_EQ(decode.err, "");
  // The microphone's sound: AAC frames of 1024 samples covering most of the push.
  const int audio_frames = ReadFrames(receiver->audio_path());
  EXPECT_GE(audio_frames, qx::test::kSampleRate * (kPushSeconds - 3) / 1024) << receiver->gst_log();
  auto decode_audio = qx::test::RunCommand(
      {"ffmpeg", "-v", "error", "-i", receiver->audio_path(), "-f", "null", "-"});
  EXPECT_TRUE(qx::test::Succeeded(decode_audio));
  EXPECT_EQ(decode_audio.err, "");

  // Packets and bytes per SSRC: the statistics lines against tshark's count of the capture.
  const auto wire = receiver->RtpPerSsrc();
  const auto stats = qx::test::NetsdkStatsPerSsrc(log.Text());
  ASSERT_EQ(wire.size(), 2u);
  EXPECT_EQ(stats, wire);
}

}  // namespace
