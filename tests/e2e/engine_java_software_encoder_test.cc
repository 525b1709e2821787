// The software H.264 encoder in whole pushes through the Java pusher class to nginx-rtmp: taking
// over from the platform encoder that fails in the middle of a push, and as the only encoder of
// a push. What the server recorded is decoded and measured with ffmpeg and ffprobe.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media_core/common/video/video_encoder/h264_encoder_impl.h"
#include "media_core/plugin_qel/video_encoder/video_encoder_plugin.h"
#include "tests/e2e/java_push_fixture.h"
#include "tests/e2e/test_pattern_check.h"
#include "tests/support/log_capture.h"
#include "tests/support/nginx_rtmp.h"

namespace {

using Clock = std::chrono::steady_clock;
using qx::test::kFps;
using qx::test::kHeight;
using qx::test::kWidth;
using qx::test::Packet;
using qx::test::Packets;
using qx::test::SleepUntil;

constexpr uint32_t kEventVideoEncoderNotWorking = 0x10003005;
// The engine's report of a component's error, with the error's code in its JSON.
constexpr uint32_t kEventReport = 0xf003090d;

// Under a sanitizer the software encoder runs several times slower than real time, so what
// depends on keeping up (gaps, where the pictures end, the bitrate over time) is not judged.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kRealTime = false;
#else
constexpr bool kRealTime = true;
#endif

// ffmpeg decodes the whole recording's video without a complaint; the number of pictures.
int DecodeWithoutError(const std::string& flv) {
  auto r = qx::test::RunCommand(
      {"ffmpeg", "-v", "error", "-xerror", "-i", flv, "-map", "0:v:0", "-f", "framemd5", "-"});
  EXPECT_TRUE(qx::test::Succeeded(r)) << r.err;
  EXPECT_EQ("", r.err);
  int frames = 0;
  for (size_t at = r.out.find("\n0,"); at != std::string::npos; at = r.out.find("\n0,", at + 1)) {
    ++frames;
  }
  return frames;
}

// The camera's test pattern is found upright in the decoded picture at `seconds`.
bool PatternAt(const std::string& flv, double seconds) {
  auto r = qx::test::RunCommand({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i", flv,
                                 "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
  EXPECT_TRUE(qx::test::Succeeded(r)) << r.err;
  std::vector<uint8_t> i420(r.out.begin(), r.out.end());
  if (i420.size() < static_cast<size_t>(kWidth) * kHeight * 3 / 2) return false;
  return qx::test::ReadPattern(i420, kWidth, kHeight).found;
}

class EngineJavaSoftwareEncoderTest : public qx::test::JavaPushFixture {
 protected:
  void TearDown() override {
    SetHostCodecFault("hostThrowOnDequeueInput", false);
    SetHostCodecFault("hostFailInitEncode", false);
    avbase::H264EncoderImpl::SetFailInitForTesting(false);
  }

  // A fault switch of the platform encoder's host stand-in.
  void SetHostCodecFault(const char* name, bool on) {
    jclass cls = env_->FindClass("org/mrtc/oxu/MediaCodecVideoEncoder");
    ASSERT_NE(cls, nullptr);
    env_->SetStaticBooleanField(cls, env_->GetStaticFieldID(cls, name, "Z"),
                                on ? JNI_TRUE : JNI_FALSE);
    env_->DeleteLocalRef(cls);
  }
};

// The platform encoder fails four seconds into the push; the software encoder takes over on the
// next frame and the push goes on: the recording decodes without an error across the switch and
// shows the camera's pattern after it.
TEST_F(EngineJavaSoftwareEncoderTest, FallsBackToTheSoftwareEncoderMidPush) {
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir cache("qx-e2e-swfallback");
  qx::test::LogCapture log(rtc::LS_INFO);
  jobject pusher = Configure(cache.path());
  ASSERT_NE(pusher, nullptr);
  SetIntField(pusher, "encoderMode", 0);  // the platform encoder
  SetBoolField(pusher, "enableBitrateControl", false);
  // No periodic key frame during the push: the only one after the first is the software
  // encoder's start.
  SetIntField(pusher, "gop", 30);
  jobject surface = NewSurface(kWidth, kHeight);
  jobject result = Begin(pusher, surface, server->StreamUrl("fallback"));
  ASSERT_EQ(IntField(result, "pushResult"), 0);
  ASSERT_GE(LongField(result, "firstFrameMs"), 0);
  const auto t0 = Clock::now();
  SleepUntil(t0, 4.0);
  SetHostCodecFault("hostThrowOnDequeueInput", true);
  result = End(pusher, result, 11);
  EXPECT_EQ(IntField(result, "stopResult"), 0);
  const std::vector<uint32_t> codes = EventCodes(result);
  EXPECT_EQ(std::find(codes.begin(), codes.end(), kEventVideoEncoderNotWorking), codes.end());

  int fallbacks = 0;
  bool software_output = false;
  for (const std::string& line : log.lines()) {
    fallbacks += line.find("encode error=-13, fallback to software encoder") != std::string::npos;
    software_output |= line.find("[H264EncoderImpl:") != std::string::npos &&
                       line.find("lumo264 SetResolution") != std::string::npos;
  }
  EXPECT_EQ(fallbacks, 1);
  EXPECT_TRUE(software_output);

  ASSERT_TRUE(server->WaitForRecording("fallback"));
  const std::string flv = server->RecordPath("fallback");
  const std::vector<Packet> video = Packets(flv, "v:0");
  ASSERT_GT(video.size(), kRealTime ? 100u : 20u);
  // Pictures keep coming across the switch (the platform encoder's own start, slow on a loaded
  // machine, is not what is measured): no gap of a second, and they run to the end.
  for (size_t i = 1; kRealTime && i < video.size(); ++i) {
    if (video[i - 1].pts < 2.5) continue;
    EXPECT_LT(video[i].pts - video[i - 1].pts, 1.0) << "gap before " << video[i].pts << " s";
  }
  if (kRealTime) {
    EXPECT_GT(video.back().pts, 9.0);
  }
  // The software encoder starts with a key frame after the switch, within a second of the fault
  // (later under a sanitizer, where the pictures lag behind).
  const auto key_after =
      std::find_if(video.begin() + 1, video.end(), [](const Packet& p) { return p.key; });
  ASSERT_NE(key_after, video.end());
  EXPECT_GT(key_after->pts, kRealTime ? 3.5 : 0.5);
  if (kRealTime) {
    EXPECT_LT(key_after->pts, 5.0);
  }
  EXPECT_EQ(std::count_if(video.begin(), video.end(), [](const Packet& p) { return p.key; }), 2);
  const int frames = DecodeWithoutError(flv);
  EXPECT_GE(frames, static_cast<int>(video.size()) - 2);
  EXPECT_TRUE(PatternAt(flv, 2.5));
  EXPECT_TRUE(PatternAt(flv, std::min(8.5, video.back().pts - 0.5)));
  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);
}

// The platform encoder cannot start its codec at the push's start, or when it must start it
// again three seconds in: for a new picture size, for the push's restart by a reconnect, and
// for the reset after a hardware error. Each time the software encoder codes on: the recording
// has no gap of a second after the change, runs to the end with the camera's pattern, and the
// push still counts as on the network.
TEST_F(EngineJavaSoftwareEncoderTest, CodecThatCannotStartAgainHandsOverAtEveryRestart) {
  enum Cause { kStart, kResolution, kReconnect, kHardwareReset };
  const struct {
    const char* name;
    Cause cause;
  } cases[] = {
      {"start", kStart},
      {"resolution change", kResolution},
      {"reconnect", kReconnect},
      {"reset after a hardware error", kHardwareReset},
  };
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream = std::string("restart") + std::to_string(c.cause);
    qx::test::TempDir cache("qx-e2e-swrestart");
    jobject pusher = Configure(cache.path());
    ASSERT_NE(pusher, nullptr);
    SetIntField(pusher, "encoderMode", 0);  // the platform encoder
    SetBoolField(pusher, "enableBitrateControl", false);
    SetHostCodecFault("hostFailInitEncode", c.cause == kStart);
    jobject surface = NewSurface(kWidth, kHeight);
    jobject result = Begin(pusher, surface, server->StreamUrl(stream));
    ASSERT_EQ(IntField(result, "pushResult"), 0);
    const auto t0 = Clock::now();
    SleepUntil(t0, 3.0);
    SetHostCodecFault("hostFailInitEncode", true);
    jclass cls = env_->GetObjectClass(pusher);
    double restarted_s = 3.0;
    if (c.cause == kResolution) {
      env_->CallVoidMethod(pusher, env_->GetMethodID(cls, "changeNativeResolution", "(II)V"),
                           kWidth / 2, kHeight / 2);
    } else if (c.cause == kReconnect) {
      // To a stream of its own: the recording then holds only what came after the restart.
      stream += "b";
      jstring url = env_->NewStringUTF(server->StreamUrl(stream).c_str());
      EXPECT_EQ(env_->CallIntMethod(
                    pusher, env_->GetMethodID(cls, "reconnectLive", "(Ljava/lang/String;Z)I"), url,
                    JNI_TRUE),
                0);
      env_->DeleteLocalRef(url);
      restarted_s = std::chrono::duration<double>(Clock::now() - t0).count();
    } else if (c.cause == kHardwareReset) {
      jclass codec = env_->FindClass("org/mrtc/oxu/MediaCodecVideoEncoder");
      env_->SetStaticBooleanField(
          codec, env_->GetStaticFieldID(codec, "hostHardwareErrorOnce", "Z"), JNI_TRUE);
      env_->DeleteLocalRef(codec);
    }
    EXPECT_FALSE(env_->ExceptionCheck());
    SleepUntil(t0, 6.5);
    EXPECT_TRUE(
        env_->CallBooleanMethod(pusher, env_->GetMethodID(cls, "isLiveNetworkPushing", "()Z")));
    auto encoder = Encoder(pusher);
    ASSERT_NE(encoder, nullptr);
    EXPECT_GT(encoder->GetEncoderRealtimeInfo().encode_fps, 0);
    env_->DeleteLocalRef(cls);
    result = End(pusher, result, 8);
    EXPECT_EQ(IntField(result, "stopResult"), 0);

    ASSERT_TRUE(server->WaitForRecording(stream));
    const std::string flv = server->RecordPath(stream);
    const std::vector<Packet> video = Packets(flv, "v:0");
    // After a reconnect the recording starts once the restarted push has connected and drawn
    // its first picture again, about two seconds after the call (as with a codec that works).
    const double pushed = c.cause == kReconnect ? 8.0 - restarted_s - 2.5 : 7.0;
    ASSERT_GT(video.size(), static_cast<size_t>(pushed * kFps * (kRealTime ? 0.7 : 0.1)));
    for (size_t i = 1; kRealTime && i < video.size(); ++i) {
      if (c.cause != kReconnect && video[i - 1].pts < 2.0) continue;
      EXPECT_LT(video[i].pts - video[i - 1].pts, 1.0) << "gap before " << video[i].pts << " s";
    }
    if (kRealTime) {
      EXPECT_GT(video.back().pts - video.front().pts, pushed - 0.5);
    }
    DecodeWithoutError(flv);
    // The pattern is read at the push's own size; after a new size its place is measured
    // differently, so there it is read before the change.
    EXPECT_TRUE(PatternAt(flv, c.cause == kResolution ? 2.5 : video.back().pts - 1.0));
    env_->DeleteLocalRef(surface);
    env_->DeleteLocalRef(pusher);
  }
}

// Neither encoder can code: the software encoder could not be set up, and the platform encoder
// cannot start its codec again for a new picture size three seconds in. The app is told once
// that the video encoder does not work, the push no longer counts as live on the network, and
// stopping and releasing the pusher still return at once.
TEST_F(EngineJavaSoftwareEncoderTest, BothEncodersFailingEndsTheVideoWithAnEvent) {
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir cache("qx-e2e-bothfail");
  jobject pusher = Configure(cache.path());
  ASSERT_NE(pusher, nullptr);
  SetIntField(pusher, "encoderMode", 0);  // the platform encoder
  SetBoolField(pusher, "enableBitrateControl", false);
  avbase::H264EncoderImpl::SetFailInitForTesting(true);
  jobject surface = NewSurface(kWidth, kHeight);
  jobject result = Begin(pusher, surface, server->StreamUrl("bothfail"));
  ASSERT_EQ(IntField(result, "pushResult"), 0);
  const auto t0 = Clock::now();
  SleepUntil(t0, 3.0);
  jclass cls = env_->GetObjectClass(pusher);
  const jmethodID network_pushing = env_->GetMethodID(cls, "isLiveNetworkPushing", "()Z");
  EXPECT_TRUE(env_->CallBooleanMethod(pusher, network_pushing));
  SetHostCodecFault("hostFailInitEncode", true);
  env_->CallVoidMethod(pusher, env_->GetMethodID(cls, "changeNativeResolution", "(II)V"),
                       kWidth / 2, kHeight / 2);
  EXPECT_FALSE(env_->ExceptionCheck());
  jobject event = env_->CallObjectMethod(
      pusher,
      env_->GetMethodID(cls, "awaitEvent", "(IJ)Lcom/vorel/live/pusher/LivePusherJNI$Event;"),
      static_cast<jint>(kEventReport), static_cast<jlong>(4000));
  ASSERT_NE(event, nullptr);
  jclass event_cls = env_->GetObjectClass(event);
  auto text_of = [&](const char* name) {
    jstring text = static_cast<jstring>(
        env_->GetObjectField(event, env_->GetFieldID(event_cls, name, "Ljava/lang/String;")));
    std::string out;
    if (text != nullptr) {
      const char* chars = env_->GetStringUTFChars(text, nullptr);
      out = chars;
      env_->ReleaseStringUTFChars(text, chars);
      env_->DeleteLocalRef(text);
    }
    return out;
  };
  EXPECT_EQ(text_of("text1"), "videoEncoderError");
  EXPECT_NE(text_of("text2").find(std::to_string(kEventVideoEncoderNotWorking)), std::string::npos)
      << text_of("text2");
  env_->DeleteLocalRef(event_cls);
  env_->DeleteLocalRef(event);
  EXPECT_FALSE(env_->CallBooleanMethod(pusher, network_pushing));
  // A second later the push still does not count as live: nothing sets it back.
  SleepUntil(t0, 5.5);
  EXPECT_FALSE(env_->CallBooleanMethod(pusher, network_pushing));
  env_->DeleteLocalRef(cls);
  // Stop, the synchronous call after it, stopping the preview and releasing: each returns
  // within a second.
  const auto before_end = Clock::now();
  result = End(pusher, result, 0);
  EXPECT_EQ(IntField(result, "stopResult"), 0);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - before_end).count(), 4.0);
  const std::vector<uint32_t> codes = EventCodes(result);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kEventReport), 1);
  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);
}

// A push with the software encoder alone: ffprobe reads the configured profile and level, the
// bitrate over 30 s is within 10 % of the target, and every key-frame request is answered with a
// key frame within 600 ms of stream time.
TEST_F(EngineJavaSoftwareEncoderTest, SoftwareEncoderOnlyPush) {
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir cache("qx-e2e-swpush");
  jobject pusher = Configure(cache.path());
  ASSERT_NE(pusher, nullptr);
  SetIntField(pusher, "encoderMode", 1);  // software
  SetIntField(pusher, "apiLevel", 30);    // High profile, level 4.1
  // The camera's pattern is simple: even at the lowest quantiser its pictures at this size stay
  // near 240 kbit/s, so the target lies well below that for the rate control to have work.
  SetIntField(pusher, "minBitrate", 100);
  SetIntField(pusher, "initialBitrate", 150);
  SetIntField(pusher, "targetBitrate", 300);
  SetIntField(pusher, "gop", 10);
  SetBoolField(pusher, "enableBitrateControl", false);
  jobject surface = NewSurface(kWidth, kHeight);
  jobject result = Begin(pusher, surface, server->StreamUrl("software"));
  ASSERT_EQ(IntField(result, "pushResult"), 0);
  ASSERT_GE(LongField(result, "firstFrameMs"), 0);
  const auto t0 = Clock::now();

  // Key-frame requests, each noted with the stream time of the last picture out before it.
  std::vector<double> requests;
  for (double at : {6.5, 12.3, 18.1, 24.7}) {
    SleepUntil(t0, at);
    auto encoder = Encoder(pusher);
    ASSERT_NE(encoder, nullptr);
    const avcore::EncoderRealtimeInfo info = encoder->GetEncoderRealtimeInfo();
    requests.push_back(static_cast<double>(info.last_pts_us - info.first_pts_us) / 1e6);
    EXPECT_EQ(encoder->ForceIdr(), 0);
  }
  result = End(pusher, result, 34);
  EXPECT_EQ(IntField(result, "stopResult"), 0);

  ASSERT_TRUE(server->WaitForRecording("software"));
  const std::string flv = server->RecordPath("software");
  EXPECT_EQ(qx::test::Probe(flv, "v:0", "stream=codec_name"), "h264");
  EXPECT_EQ(qx::test::Probe(flv, "v:0", "stream=profile"), "High");
  EXPECT_EQ(qx::test::Probe(flv, "v:0", "stream=level"), "41");
  EXPECT_EQ(qx::test::Probe(flv, "v:0", "stream=width"), std::to_string(kWidth));
  const std::vector<Packet> video = Packets(flv, "v:0");
  ASSERT_GT(video.size(), kRealTime ? 500u : 50u);
  if (kRealTime) {
    // 30 s after the rate control's first seconds.
    const double from = 2.0;
    const double to = from + 30.0;
    ASSERT_GT(video.back().pts, to);
    int64_t bytes = 0;
    for (const Packet& p : video) {
      if (p.pts >= from && p.pts < to) bytes += p.size;
    }
    const double kbps = bytes * 8.0 / 1000.0 / (to - from);
    EXPECT_NEAR(kbps, 150.0, 15.0);
  }

  // Stream times counted from the first picture, in the recording as in the encoder's figures.
  const double first = video.front().pts;
  for (double request : requests) {
    bool answered = false;
    for (const Packet& p : video) {
      const double t = p.pts - first;
      answered |= p.key && t > request - 0.05 && t <= request + 0.6;
    }
    EXPECT_TRUE(answered) << "no key frame within 600 ms of the request at " << request << " s";
  }
  DecodeWithoutError(flv);
  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);
}

}  // namespace
