// The engine's live controls as an app uses them through the Java pusher class during a real
// push to nginx-rtmp: bitrate, mirror, surface changes, snapshots, pause with its push image,
// the live information, the custom input mode and the monitoring tick's capture-rate and
// resolution control. What reached the server is decoded with ffmpeg and measured.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media_core/common/log/logging.h"
#include "media_core/common/log/rotating_log_file.h"
#include "media_core/common/log/vorel_log_jni.h"
#include "media_core/plugin_qel/video_capture/capture_video_plugin.h"
#include "media_core/plugin_qel/video_encoder/video_encoder_plugin.h"
#include "tests/e2e/java_push_fixture.h"
#include "tests/e2e/test_pattern_check.h"
#include "tests/support/log_capture.h"
#include "tests/support/nginx_rtmp.h"
#include "tests/support/process_threads.h"

namespace {

using Clock = std::chrono::steady_clock;
using qx::test::kFps;
using qx::test::kHeight;
using qx::test::kWidth;
using qx::test::Packet;
using qx::test::Packets;
using qx::test::Probe;
using qx::test::SleepUntil;
using qx::test::WaitUntil;

// One decoded picture of the recording at `seconds`, in `pix_fmt` ("gray", "rgb24", "yuv444p").
std::string DecodeAt(const std::string& flv, double seconds, const std::string& pix_fmt) {
  auto r = qx::test::RunCommand({"ffmpeg", "-v", "error", "-i", flv, "-ss", std::to_string(seconds),
                                 "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"});
  EXPECT_TRUE(qx::test::Succeeded(r)) << r.err;
  return r.out;
}

// +1 when the camera's test pattern reads the right way round in a grey picture of width x
// height, -1 when it is mirrored, 0 when its marker is not found.
int PatternDirection(const std::string& gray, int width, int height) {
  if (gray.size() < static_cast<size_t>(width) * height) return 0;
  std::vector<uint8_t> i420(static_cast<size_t>(width) * height * 3 / 2, 128);
  std::copy(gray.begin(), gray.begin() + static_cast<size_t>(width) * height, i420.begin());
  const qx::test::PatternReading reading = qx::test::ReadPattern(i420, width, height);
  if (!reading.found) return 0;
  return reading.mirrored ? -1 : 1;
}

// Kilobits per second and packets per second of the packets whose time lies in [from, to).
struct Rates {
  double kbps = 0;
  double per_second = 0;
};
Rates RatesIn(const std::vector<Packet>& packets, double from, double to) {
  int64_t bytes = 0;
  int count = 0;
  for (const Packet& p : packets) {
    if (p.pts >= from && p.pts < to) {
      bytes += p.size;
      ++count;
    }
  }
  return {bytes * 8.0 / 1000.0 / (to - from), count / (to - from)};
}

class EngineJavaControlsTest : public qx::test::JavaPushFixture {
 protected:
  template <typename... Args>
  void CallVoid(jobject object, const char* name, const char* signature, Args... args) {
    jclass cls = env_->GetObjectClass(object);
    env_->CallVoidMethod(object, env_->GetMethodID(cls, name, signature), args...);
    env_->DeleteLocalRef(cls);
    ASSERT_FALSE(env_->ExceptionCheck());
  }
  template <typename... Args>
  int CallInt(jobject object, const char* name, const char* signature, Args... args) {
    jclass cls = env_->GetObjectClass(object);
    const int value = env_->CallIntMethod(object, env_->GetMethodID(cls, name, signature), args...);
    env_->DeleteLocalRef(cls);
    EXPECT_FALSE(env_->ExceptionCheck());
    return value;
  }
  jobject CallObject(jobject object, const char* name, const char* signature) {
    jclass cls = env_->GetObjectClass(object);
    jobject value = env_->CallObjectMethod(object, env_->GetMethodID(cls, name, signature));
    env_->DeleteLocalRef(cls);
    EXPECT_FALSE(env_->ExceptionCheck());
    return value;
  }

  // The keys and values of the performance text ("key:value|key:value...").
  std::map<std::string, int64_t> PerformanceInfo(jobject pusher) {
    auto text =
        static_cast<jstring>(CallObject(pusher, "getLivePerformanceInfo", "()Ljava/lang/String;"));
    const char* chars = env_->GetStringUTFChars(text, nullptr);
    std::map<std::string, int64_t> values;
    std::istringstream items{std::string(chars)};
    std::string item;
    while (std::getline(items, item, '|')) {
      const size_t colon = item.find(':');
      if (colon != std::string::npos) {
        values.emplace(item.substr(0, colon), std::atoll(item.c_str() + colon + 1));
      }
    }
    env_->ReleaseStringUTFChars(text, chars);
    env_->DeleteLocalRef(text);
    return values;
  }

  // Calls take(event, its class) for each event the pusher object received with `code`, in the
  // order they came.
  template <typename F>
  void ForEachEvent(jobject pusher, uint32_t code, F take) {
    jobject all = CallObject(pusher, "events", "()Ljava/util/List;");
    jclass list = env_->FindClass("java/util/List");
    const int n = env_->CallIntMethod(all, env_->GetMethodID(list, "size", "()I"));
    jmethodID get = env_->GetMethodID(list, "get", "(I)Ljava/lang/Object;");
    for (int i = 0; i < n; ++i) {
      jobject e = env_->CallObjectMethod(all, get, i);
      jclass ec = env_->GetObjectClass(e);
      if (env_->GetIntField(e, env_->GetFieldID(ec, "code", "I")) == static_cast<jint>(code)) {
        take(e, ec);
      }
      env_->DeleteLocalRef(ec);
      env_->DeleteLocalRef(e);
    }
    env_->DeleteLocalRef(list);
    env_->DeleteLocalRef(all);
  }
  std::string StringField(jobject object, jclass cls, const char* name) {
    auto text = static_cast<jstring>(
        env_->GetObjectField(object, env_->GetFieldID(cls, name, "Ljava/lang/String;")));
    std::string value;
    if (text != nullptr) {
      const char* chars = env_->GetStringUTFChars(text, nullptr);
      value = chars;
      env_->ReleaseStringUTFChars(text, chars);
      env_->DeleteLocalRef(text);
    }
    return value;
  }

  // Events the pusher object received with `code`, each as (text1, value1).
  std::vector<std::pair<std::string, int>> EventsWith(jobject pusher, uint32_t code) {
    std::vector<std::pair<std::string, int>> found;
    ForEachEvent(pusher, code, [&](jobject e, jclass ec) {
      auto values =
          static_cast<jintArray>(env_->GetObjectField(e, env_->GetFieldID(ec, "values", "[I")));
      jint first = 0;
      env_->GetIntArrayRegion(values, 0, 1, &first);
      env_->DeleteLocalRef(values);
      found.emplace_back(StringField(e, ec, "text1"), first);
    });
    return found;
  }

  // The details (text2) of the "requestRefused" reports the pusher object received.
  std::vector<std::string> Refusals(jobject pusher) {
    constexpr uint32_t kReport = 0xf003090d;
    std::vector<std::string> found;
    ForEachEvent(pusher, kReport, [&](jobject e, jclass ec) {
      if (StringField(e, ec, "text1") == "requestRefused") {
        found.push_back(StringField(e, ec, "text2"));
      }
    });
    return found;
  }
};

// During one push: the bitrate range, the push mirror (twice the same value), five surface
// re-creations and a snapshot. Each acts within its bound, the recording follows, and after
// unInitLive each window's references are back at the Surface's own.
TEST_F(EngineJavaControlsTest, BitrateMirrorSurfaceAndSnapshotActDuringAPush) {
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir cache("qx-e2e-controls");
  qx::test::LogCapture log(rtc::LS_WARNING);
  jobject pusher = Configure(cache.path());
  ASSERT_NE(pusher, nullptr);
  // The tick's own bitrate decisions would move the encoder away from what is set here.
  SetBoolField(pusher, "enableBitrateControl", false);
  jobject s1 = NewSurface(kWidth, kHeight);
  jobject s2 = NewSurface(kWidth, kHeight);
  ASSERT_EQ(WindowRefs(s1), 1);
  ASSERT_EQ(WindowRefs(s2), 1);
  jobject result = Begin(pusher, s1, server->StreamUrl("controls"));
  ASSERT_EQ(IntField(result, "pushResult"), 0);
  ASSERT_GE(LongField(result, "firstFrameMs"), 0);
  const auto t0 = Clock::now();

  SleepUntil(t0, 2.5);
  const bool mirror = BoolField(pusher, "pushMirror");
  CallVoid(pusher, "setLivePusherMirror", "(Z)V", static_cast<jboolean>(!mirror));

  SleepUntil(t0, 3.0);
  CallVoid(pusher, "setLiveVideoBitrateRange", "(III)V", 0, 333, 0);
  auto encoder = Encoder(pusher);
  ASSERT_NE(encoder, nullptr);
  EXPECT_TRUE(WaitUntil(1000, [&] {
    return encoder->GetEncoderRealtimeInfo().bitrate_kbps == 333;
  })) << encoder->GetEncoderRealtimeInfo().bitrate_kbps;
  encoder.reset();

  SleepUntil(t0, 4.0);
  CallVoid(pusher, "setLivePusherMirror", "(Z)V", static_cast<jboolean>(!mirror));

  // The preview moves to the new surface (five times the same one: nothing piles up).
  for (int i = 0; i < 5; ++i) {
    CallVoid(pusher, "notifyLiveSurfaceRecreate", "(Landroid/view/Surface;)V", s2);
  }
  std::vector<uint8_t> preview;
  int32_t w = 0, h = 0;
  EXPECT_TRUE(WaitUntil(1000, [&] { return TryReadPreview(pusher, s2, &preview, &w, &h) == 0; }));
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);

  CallVoid(pusher, "snapshotNative", "(II)V", 1, 0);
  jobject shots = nullptr;
  int count = 0;
  jclass list = env_->FindClass("java/util/List");
  EXPECT_TRUE(WaitUntil(2000, [&] {
    if (shots != nullptr) env_->DeleteLocalRef(shots);
    shots = CallObject(pusher, "snapshots", "()Ljava/util/List;");
    count = env_->CallIntMethod(shots, env_->GetMethodID(list, "size", "()I"));
    return count >= 1;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  shots = CallObject(pusher, "snapshots", "()Ljava/util/List;");
  ASSERT_EQ(env_->CallIntMethod(shots, env_->GetMethodID(list, "size", "()I")), 1);
  jobject bitmap =
      env_->CallObjectMethod(shots, env_->GetMethodID(list, "get", "(I)Ljava/lang/Object;"), 0);
  EXPECT_EQ(CallInt(bitmap, "getWidth", "()I"), kWidth);
  EXPECT_EQ(CallInt(bitmap, "getHeight", "()I"), kHeight);
  // The snapshot's pixels (rows top first), read for the camera's pattern below.
  std::string snapshot_gray;
  {
    auto bytes = static_cast<jbyteArray>(CallObject(bitmap, "getPixelBytes", "()[B"));
    ASSERT_NE(bytes, nullptr);
    std::vector<jbyte> rgba(static_cast<size_t>(env_->GetArrayLength(bytes)));
    env_->GetByteArrayRegion(bytes, 0, static_cast<jsize>(rgba.size()), rgba.data());
    env_->DeleteLocalRef(bytes);
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
      const int r = static_cast<uint8_t>(rgba[i]);
      const int g = static_cast<uint8_t>(rgba[i + 1]);
      const int b = static_cast<uint8_t>(rgba[i + 2]);
      snapshot_gray.push_back(static_cast<char>((66 * r + 129 * g + 25 * b + 128) / 256 + 16));
    }
  }

  // And back up: the other direction of the change.
  SleepUntil(t0, 8.0);
  CallVoid(pusher, "setLiveVideoBitrateRange", "(III)V", 0, 1500, 0);
  encoder = Encoder(pusher);
  ASSERT_NE(encoder, nullptr);
  EXPECT_TRUE(WaitUntil(1000, [&] {
    return encoder->GetEncoderRealtimeInfo().bitrate_kbps == 1500;
  })) << encoder->GetEncoderRealtimeInfo().bitrate_kbps;
  encoder.reset();

  result = End(pusher, result, 12);
  EXPECT_EQ(IntField(result, "stopResult"), 0);
  EXPECT_EQ(WindowRefs(s1), 1);
  EXPECT_EQ(WindowRefs(s2), 1);
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("msg type is unknow!"), std::string::npos) << line;
  }

  ASSERT_TRUE(server->WaitForRecording("controls"));
  const std::string flv = server->RecordPath("controls");
  // Mirrored from the first change on; the same value again changes nothing.
  const int before = PatternDirection(DecodeAt(flv, 1.5, "gray"), kWidth, kHeight);
  EXPECT_NE(before, 0);
  // The change shows within about a second of the call; a sanitized build on a loaded machine
  // runs its pictures later through the pipeline, so it is looked for later there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr double kMirroredAt = 5.0;
#else
  constexpr double kMirroredAt = 3.6;
#endif
  EXPECT_EQ(PatternDirection(DecodeAt(flv, kMirroredAt, "gray"), kWidth, kHeight), -before);
  EXPECT_EQ(PatternDirection(DecodeAt(flv, 6.5, "gray"), kWidth, kHeight), -before);
  // The marker is found, so the picture is upright; whether it is mirrored follows the
  // snapshot's own rules, not the push mirror's.
  EXPECT_NE(PatternDirection(snapshot_gray, kWidth, kHeight), 0);
  // The recording's bitrate follows the new setting.
  const std::vector<Packet> video = Packets(flv, "v:0");
  const Rates early = RatesIn(video, 0.5, 2.8);
  // The encoder's rate control settles within a key-frame interval or two.
  const Rates late = RatesIn(video, 5.5, 8.0);
  EXPECT_LE(late.kbps, 333 * 1.4) << "before " << early.kbps << " after " << late.kbps;
  // The floor counts per frame: a loaded machine delivers fewer camera frames, each coded with
  // the bits the set rate gives it at the configured frame rate, so the stream's rate falls with
  // the frame rate while the encoder still follows the setting.
  const double late_kbps_at_fps = late.kbps * kFps / std::max(late.per_second, 1.0);
  EXPECT_GE(late_kbps_at_fps, 333 * 0.5) << "before " << early.kbps << " after " << late.kbps
                                         << " at " << late.per_second << " frames per second";
  if (early.kbps > 333 * 1.3) {
    EXPECT_LT(late.kbps, early.kbps * 0.8);
  }
  // Raised again, the stream takes more than the lowered rate gave it.
  const Rates raised = RatesIn(video, 9.5, 11.5);
  EXPECT_GT(raised.kbps, late.kbps * 1.2) << "lowered " << late.kbps << " raised " << raised.kbps;

  env_->DeleteLocalRef(bitmap);
  env_->DeleteLocalRef(shots);
  env_->DeleteLocalRef(list);
  env_->DeleteLocalRef(s2);
  env_->DeleteLocalRef(s1);
  env_->DeleteLocalRef(pusher);
}

// The live information during a push agrees with what the server recorded.
TEST_F(EngineJavaControlsTest, LiveInformationAgreesWithTheRecording) {
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir cache("qx-e2e-info");
  jobject pusher = Configure(cache.path());
  SetBoolField(pusher, "enableBitrateControl", false);
  // A key frame every second: each one-second figure then holds one, as each second of the
  // recording does.
  SetIntField(pusher, "gop", 1);
  jobject surface = NewSurface(kWidth, kHeight);
  jobject result = Begin(pusher, surface, server->StreamUrl("info"));
  ASSERT_EQ(IntField(result, "pushResult"), 0);
  ASSERT_GE(LongField(result, "firstFrameMs"), 0);
  const auto t0 = Clock::now();
  double video_kbps = 0, video_fps = 0, audio_kbps = 0, audio_fps = 0;
  double video_upload = 0, audio_upload = 0;
  int samples = 0;
  // Each figure covers the encoder's last window of about a second; read ten times a second
  // over eight seconds, every window counts about as long as it lasted.
  for (int tenth = 25; tenth < 105; ++tenth) {
    SleepUntil(t0, tenth / 10.0);
    std::map<std::string, int64_t> info = PerformanceInfo(pusher);
    video_kbps += static_cast<double>(info["mVideoEncodeBitrate"]);
    video_fps += static_cast<double>(info["mVideoEncodedFps"]);
    audio_kbps += static_cast<double>(info["mAudioEncodeBitrate"]);
    audio_fps += static_cast<double>(info["mAudioEncodeFps"]);
    video_upload += static_cast<double>(info["mVideoUploadBitrate"]);
    audio_upload += static_cast<double>(info["mAudioUploadBitrate"]);
    ++samples;
  }
  video_kbps /= samples;
  video_fps /= samples;
  audio_kbps /= samples;
  audio_fps /= samples;
  video_upload /= samples;
  audio_upload /= samples;
  result = End(pusher, result, 12);
  EXPECT_EQ(IntField(result, "stopResult"), 0);

  ASSERT_TRUE(server->WaitForRecording("info"));
  const std::string flv = server->RecordPath("info");
  const Rates video = RatesIn(Packets(flv, "v:0"), 2.0, 10.0);
  const Rates audio = RatesIn(Packets(flv, "a:0"), 2.0, 10.0);
  EXPECT_GT(video_kbps, 0);
  EXPECT_GT(audio_kbps, 0);
  EXPECT_NEAR(video_kbps, video.kbps, video.kbps * 0.15) << "video kbit/s";
  EXPECT_NEAR(video_fps, video.per_second, video.per_second * 0.15) << "video fps";
  EXPECT_NEAR(audio_kbps, audio.kbps, audio.kbps * 0.15) << "audio kbit/s";
  EXPECT_NEAR(audio_fps, audio.per_second, audio.per_second * 0.15) << "audio packets/s";
  // What the pusher reports as uploaded counts every packet that went out.
  EXPECT_NEAR(video_upload, video.kbps, video.kbps * 0.10) << "video upload kbit/s";
  EXPECT_NEAR(audio_upload, audio.kbps, audio.kbps * 0.10) << "audio upload kbit/s";
  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);
}

// A pause of three seconds shows the push image on the recording; after the resume the camera
// is back. The image is square with four coloured quadrants, so that a flip, a mirror or a
// cut from one end of it shows: in the 16:9 push its quadrants meet at the picture's centre.
TEST_F(EngineJavaControlsTest, PauseShowsThePushImage) {
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir cache("qx-e2e-pause");
  const std::string quadrants = cache.File("quadrants.png");
  ASSERT_TRUE(qx::test::Succeeded(qx::test::RunCommand(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
       "color=c=red:s=64x64,drawbox=x=32:y=0:w=32:h=32:c=lime:t=fill,"
       "drawbox=x=0:y=32:w=32:h=32:c=blue:t=fill,drawbox=x=32:y=32:w=32:h=32:c=white:t=fill",
       "-frames:v", "1", "-pix_fmt", "rgba", quadrants})));
  jobject pusher = Configure(cache.path());
  jobject surface = NewSurface(kWidth, kHeight);
  jobject result = Begin(pusher, surface, server->StreamUrl("pause"));
  ASSERT_EQ(IntField(result, "pushResult"), 0);
  ASSERT_GE(LongField(result, "firstFrameMs"), 0);
  const auto t0 = Clock::now();
  jstring path = env_->NewStringUTF(quadrants.c_str());
  jstring none = env_->NewStringUTF("");
  CallVoid(pusher, "addNativePushImage", "(Ljava/lang/String;Ljava/lang/String;)V", path, none);
  SleepUntil(t0, 2.0);
  CallVoid(pusher, "pauseLive", "()V");
  SleepUntil(t0, 5.0);
  CallVoid(pusher, "resumeLive", "(Z)V", static_cast<jboolean>(true));
  result = End(pusher, result, 9);
  EXPECT_EQ(IntField(result, "stopResult"), 0);

  ASSERT_TRUE(server->WaitForRecording("pause"));
  const std::string flv = server->RecordPath("pause");
  // The mean colour of the rectangle of 2rx + 1 by 2ry + 1 pixels around (cx, cy), every third
  // pixel.
  auto mean_rgb = [](const std::string& rgb, int cx, int cy, int rx, int ry) {
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (int y = cy - ry; y <= cy + ry; y += 3) {
      for (int x = cx - rx; x <= cx + rx; x += 3) {
        const size_t at3 = (static_cast<size_t>(y) * kWidth + x) * 3;
        if (at3 + 2 >= rgb.size()) continue;
        for (int c = 0; c < 3; ++c) sum[c] += static_cast<uint8_t>(rgb[at3 + c]);
        ++n;
      }
    }
    std::vector<double> mean(3, 0.0);
    for (int c = 0; c < 3 && n > 0; ++c) mean[c] = sum[c] / n;
    return mean;
  };
  struct Quadrant {
    const char* name;
    int x, y;  // a point 24 pixels from both centre lines, and one near the corner
    int corner_x, corner_y;
    double r, g, b;
  };
  const Quadrant quadrants_seen[] = {
      {"red, top left", kWidth / 2 - 24, kHeight / 2 - 24, 16, 16, 255, 0, 0},
      {"green, top right", kWidth / 2 + 24, kHeight / 2 - 24, kWidth - 17, 16, 0, 255, 0},
      {"blue, bottom left", kWidth / 2 - 24, kHeight / 2 + 24, 16, kHeight - 17, 0, 0, 255},
      {"white, bottom right", kWidth / 2 + 24, kHeight / 2 + 24, kWidth - 17, kHeight - 17, 255,
       255, 255},
  };
  for (double at : {3.3, 4.5}) {
    const std::string rgb = DecodeAt(flv, at, "rgb24");
    for (const Quadrant& q : quadrants_seen) {
      for (const auto& point : {std::make_pair(q.x, q.y), std::make_pair(q.corner_x, q.corner_y)}) {
        const std::vector<double> m = mean_rgb(rgb, point.first, point.second, 8, 8);
        EXPECT_NEAR(m[0], q.r, 45)
            << q.name << " at " << at << " s, (" << point.first << ", " << point.second << ")";
        EXPECT_NEAR(m[1], q.g, 45)
            << q.name << " at " << at << " s, (" << point.first << ", " << point.second << ")";
        EXPECT_NEAR(m[2], q.b, 45)
            << q.name << " at " << at << " s, (" << point.first << ", " << point.second << ")";
      }
    }
  }
  EXPECT_NE(PatternDirection(DecodeAt(flv, 7.0, "gray"), kWidth, kHeight), 0);
  // The camera's bars and ramp again, not the push image: its quadrants are gone.
  const std::string camera = DecodeAt(flv, 7.0, "rgb24");
  int quadrants_left = 0;
  for (const Quadrant& q : quadrants_seen) {
    const std::vector<double> m = mean_rgb(camera, q.x, q.y, 8, 8);
    if (std::abs(m[0] - q.r) < 45 && std::abs(m[1] - q.g) < 45 && std::abs(m[2] - q.b) < 45) {
      ++quadrants_left;
    }
  }
  EXPECT_LT(quadrants_left, 4);
  env_->DeleteLocalRef(none);
  env_->DeleteLocalRef(path);
  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);
}

// Out-of-range values given to the setters during a push: each call is refused whole with one
// "requestRefused" report naming it, what it would have set stays as it was, and the push goes
// on: in-range calls after them still act and the recording's video runs to its end.
TEST_F(EngineJavaControlsTest, OutOfRangeSettingsAreRefusedAndThePushGoesOn) {
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir cache("qx-e2e-refused");
  jobject pusher = Configure(cache.path());
  // The tick's own bitrate decisions would move the encoder away from what is set here.
  SetBoolField(pusher, "enableBitrateControl", false);
  jobject surface = NewSurface(kWidth, kHeight);
  jobject result = Begin(pusher, surface, server->StreamUrl("refused"));
  ASSERT_EQ(IntField(result, "pushResult"), 0);
  ASSERT_GE(LongField(result, "firstFrameMs"), 0);
  const auto t0 = Clock::now();
  auto encoder = Encoder(pusher);
  ASSERT_NE(encoder, nullptr);
  // A log directory below a plain file cannot be made.
  const std::string not_a_dir = cache.File("plain") + "/logs";
  ASSERT_TRUE(qx::test::WriteFile(cache.File("plain"), "x"));
  auto set_int = [&](const char* name, int value) { CallVoid(pusher, name, "(I)V", value); };
  auto set_range = [&](int min, int target, int max) {
    CallVoid(pusher, "setLiveVideoBitrateRange", "(III)V", min, target, max);
  };
  // A range to refuse against: the maximum sets the encoder to the middle of it.
  SleepUntil(t0, 1.0);
  set_range(300, 0, 900);
  ASSERT_TRUE(
      WaitUntil(1000, [&] { return encoder->GetEncoderRealtimeInfo().bitrate_kbps == 600; }));
  const int rate_before = 600;
  const struct {
    const char* request;
    const char* reason;  // a piece of the reason the report gives
    std::function<void()> call;
  } cases[] = {
      {"setNativeCaptureAudioVolume", "volume -1 outside 0..10",
       [&] { set_int("setNativeCaptureAudioVolume", -1); }},
      {"setNativeCaptureAudioVolume", "volume 11 outside 0..10",
       [&] { set_int("setNativeCaptureAudioVolume", 11); }},
      {"setNativeBackgroundMusicVolume", "volume 100 outside 0..10",
       [&] { set_int("setNativeBackgroundMusicVolume", 100); }},
      {"setNativeQualityMode", "mode 2 outside 0..1", [&] { set_int("setNativeQualityMode", 2); }},
      {"setNativeLogLevel", "level 0 outside 1..7", [&] { set_int("setNativeLogLevel", 0); }},
      {"setNativeLogLevel", "level 8 outside 1..7", [&] { set_int("setNativeLogLevel", 8); }},
      {"setLiveVideoBitrateRange", "minimum 2000 kbit/s above maximum 1000 kbit/s",
       [&] { set_range(2000, 1500, 1000); }},
      // Against the maximum set before.
      {"setLiveVideoBitrateRange", "minimum 1200 kbit/s above maximum 900 kbit/s",
       [&] { set_range(1200, 0, 0); }},
      {"setNativeLogDirPath", "no log files can be written in",
       [&] {
         jstring dir = env_->NewStringUTF(not_a_dir.c_str());
         CallVoid(pusher, "setNativeLogDirPath", "(Ljava/lang/String;I)V", dir, 64);
         env_->DeleteLocalRef(dir);
       }},
      // kbit/s x 1000 would not fit the encoder's 32-bit rate.
      {"setLiveVideoBitrateRange", "bitrate kbit/s 5000000 outside",
       [&] { set_range(0, 5000000, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request) + ": " + c.reason);
    const size_t before = Refusals(pusher).size();
    const auto called = Clock::now();
    c.call();
    EXPECT_LT(Clock::now() - called, std::chrono::seconds(1));
    ASSERT_TRUE(WaitUntil(1000, [&] { return Refusals(pusher).size() > before; }));
    const std::string details = Refusals(pusher)[before];
    EXPECT_NE(details.find(std::string("\"request\":\"") + c.request + "\""), std::string::npos)
        << details;
    EXPECT_NE(details.find(c.reason), std::string::npos) << details;
  }
  // Nothing of a refused range reached the encoder.
  EXPECT_EQ(encoder->GetEncoderRealtimeInfo().bitrate_kbps, rate_before);

  // In range, after the refusals: taken, with no report.
  const size_t refusals = Refusals(pusher).size();
  set_int("setNativeCaptureAudioVolume", 10);
  set_int("setNativeBackgroundMusicVolume", 0);
  set_range(400, 700, 900);
  EXPECT_TRUE(
      WaitUntil(1000, [&] { return encoder->GetEncoderRealtimeInfo().bitrate_kbps == 700; }));
  SleepUntil(t0, 4.0);
  EXPECT_EQ(Refusals(pusher).size(), refusals);
  result = End(pusher, result, 6);
  EXPECT_EQ(IntField(result, "stopResult"), 0);

  ASSERT_TRUE(server->WaitForRecording("refused"));
  const std::vector<Packet> video = Packets(server->RecordPath("refused"), "v:0");
  ASSERT_FALSE(video.empty());
  double largest_gap = 0;
  for (size_t i = 1; i < video.size(); ++i) {
    largest_gap = std::max(largest_gap, video[i].pts - video[i - 1].pts);
  }
  EXPECT_LT(largest_gap, 0.5);
  EXPECT_GT(video.back().pts - video.front().pts, 4.5);
  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);
}

// File logging switched on right after initLive, at the most talkative level an app may set:
// the push's lines from its connect to the engine's release, the Java layer's own lines and
// every line's process and thread ids are in the files under the directory, and the stream key
// is in none of them. Once unInitLive has returned the writer is gone and everything logged
// until then is in the files.
TEST_F(EngineJavaControlsTest, FileLoggingKeepsThePushInFilesWithoutItsStreamKey) {
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir cache("qx-e2e-filelog-cache");
  qx::test::TempDir logs("qx-e2e-filelog");
  const std::string key = "k3yOfTheFileLogPush";
  constexpr int kFileKb = 2048;
  constexpr int kSdkVerbose = 2;
  jobject pusher = Configure(cache.path());
  ASSERT_NE(pusher, nullptr);
  jobject surface = NewSurface(kWidth, kHeight);
  EXPECT_EQ(qx::test::ThreadsNamed("qx_file_log"), 0);
  jclass probe = env_->FindClass("qx/test/engine/FileLogProbe");
  ASSERT_NE(probe, nullptr);
  jmethodID begin = env_->GetStaticMethodID(
      probe, "begin",
      "(Lcom/vorel/live/pusher/LivePusherJNI;Landroid/view/Surface;Ljava/lang/String;"
      "Ljava/lang/String;II)Lcom/vorel/demo/LivePushDemo$Result;");
  jstring url = env_->NewStringUTF(server->StreamUrl(key).c_str());
  jstring dir = env_->NewStringUTF(logs.path().c_str());
  jobject result =
      env_->CallStaticObjectMethod(probe, begin, pusher, surface, url, dir, kFileKb, kSdkVerbose);
  ASSERT_FALSE(env_->ExceptionCheck());
  env_->DeleteLocalRef(dir);
  env_->DeleteLocalRef(url);
  env_->DeleteLocalRef(probe);
  ASSERT_EQ(IntField(result, "pushResult"), 0);
  EXPECT_GE(LongField(result, "firstFrameMs"), 0);
  EXPECT_EQ(qx::test::ThreadsNamed("qx_file_log"), 1);
  // A line of the Java layer during the push. The library exports its Java entry by name; in
  // this binary it is registered.
  jclass log = env_->FindClass("org/mrtc/utils/VorelLog");
  const JNINativeMethod native_log = {
      const_cast<char*>("nativeLog"),
      const_cast<char*>("(Ljava/lang/String;IILjava/lang/String;Ljava/lang/String;)V"),
      reinterpret_cast<void*>(&Java_org_mrtc_utils_VorelLog_nativeLog)};
  ASSERT_EQ(env_->RegisterNatives(log, &native_log, 1), JNI_OK);
  jstring tag = env_->NewStringUTF("FileLogTest");
  jstring message = env_->NewStringUTF("the Java layer logs during the push");
  env_->CallStaticVoidMethod(
      log, env_->GetStaticMethodID(log, "i", "(Ljava/lang/String;Ljava/lang/String;)V"), tag,
      message);
  ASSERT_FALSE(env_->ExceptionCheck());
  env_->DeleteLocalRef(message);
  env_->DeleteLocalRef(tag);
  env_->DeleteLocalRef(log);
  result = End(pusher, result, 5);
  EXPECT_EQ(IntField(result, "stopResult"), 0);
  EXPECT_EQ(qx::test::ThreadsNamedSettlingAt("qx_file_log", 0), 0);

  const std::string files_dir = logs.path() + "/Oxu_QEL_Log/";
  const std::vector<std::string> files = rtc::RotatingLogFile::List(files_dir);
  ASSERT_FALSE(files.empty());
  EXPECT_LE(files.size(), 5u);
  std::string text;
  for (const std::string& name : files) {
    const std::string part = qx::test::ReadFile(files_dir + name).value_or("");
    EXPECT_LE(part.size(), static_cast<size_t>(kFileKb) * 1024) << name;
    text += part;
  }
  // From the connect (its URL masked) to the release, the last line before file logging ends.
  const std::string app = server->AppUrl();
  EXPECT_NE(text.find("connect " + app + "/**** start"), std::string::npos);
  EXPECT_NE(text.find("FileLogTest: the Java layer logs during the push"), std::string::npos);
  EXPECT_NE(text.find("release native pusher="), std::string::npos);
  EXPECT_NE(text.find("[DEBUG]"), std::string::npos);
  EXPECT_EQ(text.find("[SENSITIVE]"), std::string::npos);
  EXPECT_EQ(text.find(key), std::string::npos);
  // Each line: the wall-clock time, the process and thread ids, then the funnel's own line (a
  // line the funnel ends with two newlines leaves an empty one).
  const std::regex line_start(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+:\d+\] \[[A-Z]+\] .*)");
  std::istringstream lines(text);
  int stamped = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    EXPECT_TRUE(std::regex_match(line, line_start)) << line;
    ++stamped;
  }
  std::printf("file log: %zu files, %zu bytes, %d lines\n", files.size(), text.size(), stamped);
  EXPECT_GT(stamped, 100);
  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);
  // File logging turned the thread ids on for the whole process; the other tests start without.
  rtc::LogMessage::LogThreads(false);
}

// Colour bars and a tone handed in through the custom-input natives reach the server: the
// decoded bars keep their YUV values, the tone its frequency.
TEST_F(EngineJavaControlsTest, CustomInputFramesAndPcmArePushed) {
  constexpr int kW = 320;
  constexpr int kH = 240;
  constexpr int kRate = 44100;
  constexpr double kTone = 1000.0;
  // Eight bars, each its Y, U and V.
  constexpr uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                   {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir cache("qx-e2e-custom");
  jobject pusher = Configure(cache.path());
  SetIntField(pusher, "resolutionWidth", kW);
  SetIntField(pusher, "resolutionHeight", kH);
  // NV21: the render reads it as video range, as the bars' values are given.
  SetIntField(pusher, "videoFormat", 7);
  SetIntField(pusher, "audioFormat", 0);  // 16-bit PCM
  jobject surface = NewSurface(kW, kH);
  jclass cls = env_->GetObjectClass(pusher);
  ASSERT_NE(env_->CallLongMethod(pusher, env_->GetMethodID(cls, "initLive", "(Z)J"), JNI_TRUE), 0);
  EXPECT_EQ(CallInt(pusher, "startLivePreview", "(Landroid/view/Surface;ZZ)I", surface, JNI_TRUE,
                    JNI_TRUE),
            0);
  jstring url = env_->NewStringUTF(server->StreamUrl("custom").c_str());
  EXPECT_EQ(CallInt(pusher, "startLivePush", "(Ljava/lang/String;ZZ)I", url, JNI_TRUE, JNI_TRUE),
            0);

  std::vector<uint8_t> frame(kW * kH * 3 / 2);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) frame[y * kW + x] = kBars[x * 8 / kW][0];
  }
  for (int y = 0; y < kH / 2; ++y) {
    for (int x = 0; x < kW / 2; ++x) {
      frame[kW * kH + y * kW + 2 * x] = kBars[x * 2 * 8 / kW][2];
      frame[kW * kH + y * kW + 2 * x + 1] = kBars[x * 2 * 8 / kW][1];
    }
  }
  jbyteArray picture = env_->NewByteArray(static_cast<jsize>(frame.size()));
  env_->SetByteArrayRegion(picture, 0, static_cast<jsize>(frame.size()),
                           reinterpret_cast<const jbyte*>(frame.data()));
  constexpr int kChunk = kRate / 50;  // 20 ms
  jbyteArray pcm = env_->NewByteArray(kChunk * 2);
  jmethodID video = env_->GetMethodID(cls, "inputNativeStreamVideoData", "([BIIIIJI)V");
  jmethodID audio = env_->GetMethodID(cls, "inputNativeStreamAudioData", "([BIIIJ)V");
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  const auto start = Clock::now();
  int64_t samples = 0;
  for (int tick = 0; tick < 50 * 7; ++tick) {  // 7 s in 20 ms steps
    std::vector<int16_t> chunk(kChunk);
    for (int i = 0; i < kChunk; ++i, ++samples) {
      chunk[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * kTone * samples / kRate));
    }
    env_->SetByteArrayRegion(pcm, 0, kChunk * 2, reinterpret_cast<const jbyte*>(chunk.data()));
    const int64_t pts_us = static_cast<int64_t>(tick) * 20000;
    env_->CallVoidMethod(pusher, audio, pcm, kChunk * 2, kRate, 1, static_cast<jlong>(pts_us));
    // Twice a block the app calls three channels: refused (reported once), the tone goes on.
    if (tick == 100 || tick == 101) {
      env_->CallVoidMethod(pusher, audio, pcm, kChunk * 2, kRate, 3, static_cast<jlong>(pts_us));
    }
    if (tick % 2 == 0) {
      env_->CallVoidMethod(pusher, video, picture, kW, kH, kW, static_cast<jint>(frame.size()),
                           static_cast<jlong>(pts_us), 0);
    }
    ASSERT_FALSE(env_->ExceptionCheck());
    std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (tick + 1)));
  }
  EXPECT_EQ(CallInt(pusher, "stopLivePush", "()I"), 0);
  CallVoid(pusher, "resumeLive", "(Z)V", static_cast<jboolean>(true));
  CallInt(pusher, "stopLivePreview", "()I");
  const std::vector<std::string> refusals = Refusals(pusher);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_NE(refusals[0].find("\"request\":\"inputNativeStreamAudioData\""), std::string::npos)
      << refusals[0];
  EXPECT_NE(refusals[0].find("channels 3"), std::string::npos) << refusals[0];
  CallVoid(pusher, "unInitLive", "()V");

  ASSERT_TRUE(server->WaitForRecording("custom"));
  const std::string flv = server->RecordPath("custom");
  EXPECT_EQ(Probe(flv, "v:0", "stream=width"), std::to_string(kW));
  EXPECT_EQ(Probe(flv, "v:0", "stream=height"), std::to_string(kH));
  const std::string yuv = DecodeAt(flv, 4.0, "yuv444p");
  ASSERT_EQ(yuv.size(), static_cast<size_t>(kW) * kH * 3);
  for (int bar = 0; bar < 8; ++bar) {
    const size_t at = static_cast<size_t>(kH / 2) * kW + bar * kW / 8 + kW / 16;
    for (int c = 0; c < 3; ++c) {
      const int got = static_cast<uint8_t>(yuv[c * kW * kH + at]);
      EXPECT_NEAR(got, kBars[bar][c], 8) << "bar " << bar << " plane " << c;
    }
  }
  // The tone's frequency from the zero crossings of two seconds of decoded sound.
  auto r = qx::test::RunCommand({"ffmpeg", "-v", "error", "-i", flv, "-ss", "3", "-t", "2", "-vn",
                                 "-f", "s16le", "-ac", "1", "-ar", std::to_string(kRate), "-"});
  ASSERT_TRUE(qx::test::Succeeded(r)) << r.err;
  const auto* s = reinterpret_cast<const int16_t*>(r.out.data());
  const size_t n = r.out.size() / 2;
  ASSERT_GT(n, static_cast<size_t>(kRate))
      << "audio start " << Probe(flv, "a:0", "stream=start_time") << " s, duration "
      << Probe(flv, "a:0", "stream=duration") << " s; video start "
      << Probe(flv, "v:0", "stream=start_time") << " s";
  int crossings = 0;
  for (size_t i = 1; i < n; ++i) crossings += (s[i - 1] < 0) != (s[i] < 0) ? 1 : 0;
  EXPECT_NEAR(crossings / 2.0 / (static_cast<double>(n) / kRate), kTone, kTone * 0.02);

  env_->DeleteLocalRef(pcm);
  env_->DeleteLocalRef(picture);
  env_->DeleteLocalRef(url);
  env_->DeleteLocalRef(cls);
  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);
}

// The monitoring tick over a running camera preview, with the queue figures and the bitrate
// decision given by the test: a render backlog above twice the frame rate slows the camera to
// what the render consumed (reported once as low performance, not at all while paused) and a
// render that keeps up gives the camera its rate back; a resolution step changes the render's
// output size. An encoder error reply reaches Java as the "videoEncoderError" report.
TEST_F(EngineJavaControlsTest, MonitoringTickControlsCaptureRateAndResolution) {
  constexpr uint32_t kFpsLowered = 0xf003020a;
  constexpr uint32_t kLowPerformance = 0x30020303;
  constexpr uint32_t kResolutionChanged = 0xf003020b;
  qx::test::TempDir cache("qx-e2e-tick");
  jobject pusher = Configure(cache.path());
  SetIntField(pusher, "resolutionWidth", 640);
  SetIntField(pusher, "resolutionHeight", 368);  // level 2
  SetBoolField(pusher, "enableAutoResolution", true);
  SetIntField(pusher, "minFps", 15);
  jobject surface = NewSurface(kWidth, kHeight);
  jclass cls = env_->GetObjectClass(pusher);
  ASSERT_NE(env_->CallLongMethod(pusher, env_->GetMethodID(cls, "initLive", "(Z)J"), JNI_FALSE), 0);
  ASSERT_EQ(CallInt(pusher, "startLivePreview", "(Landroid/view/Surface;ZZ)I", surface, JNI_TRUE,
                    JNI_FALSE),
            0);
  engine::NativeLivePusher* engine = EngineOf(pusher);
  ASSERT_NE(engine, nullptr);
  auto camera = std::dynamic_pointer_cast<avcore::CaptureVideoPlugin>(
      engine->PluginAt(engine::NativeLivePusher::kVideoCapture));
  auto render = std::dynamic_pointer_cast<avcore::VideoRenderPlugin>(
      engine->PluginAt(engine::NativeLivePusher::kVideoRender));
  ASSERT_NE(camera, nullptr);
  ASSERT_NE(render, nullptr);
  // The render draws the camera's frames before the ticks begin.
  ASSERT_TRUE(WaitUntil(5000, [&] { return render->GetRenderFps() > 0; }));

  // What the next ticks see (the engine's own one-second tick sees it too).
  std::mutex mutex;
  int64_t backlog = 0, consumed = 0;
  qx::test::TickDecision decision;
  int32_t ms_per_frame = 0;
  engine::NativeLivePusher::MonitorOverrides overrides;
  overrides.figures = [&](int64_t(*stats)[8]) {
    std::lock_guard<std::mutex> lock(mutex);
    stats[engine::NativeLivePusher::kVideoRender][1] = backlog;
    stats[engine::NativeLivePusher::kVideoRender][3] = consumed;
  };
  overrides.render_ms_per_frame = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return ms_per_frame;
  };
  overrides.decision = decision.Taker();
  engine->SetMonitorOverridesForTest(overrides);
  auto set = [&](int64_t b, int64_t c, int32_t ms, int64_t d) {
    std::lock_guard<std::mutex> lock(mutex);
    backlog = b;
    consumed = c;
    ms_per_frame = ms;
    decision.Set(d);
  };
  auto output_size = [&] {
    int32_t w = 0, h = 0;
    render->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [&] {
      w = render->context()->output_width_;
      h = render->context()->output_height_;
      return 0;
    });
    return std::make_pair(w, h);
  };

  // A render slower than 40 ms a frame cannot take 25 fps; one of 5 ms can. The low
  // performance report is held back while paused and comes once after the resume.
  enum Action { kNone, kPause, kResume };
  struct Step {
    const char* name;
    Action action;
    int64_t backlog, consumed;
    int32_t ms_per_frame;
    int64_t decision;
    int camera_interval_ms;  // expected after the step
    size_t fps_lowered_at_least, low_performance;
    std::pair<int32_t, int32_t> output;
  } steps[] = {
      {"backlog while paused", kPause, 3 * kFps, 5, 50, 0, 200, 1, 0, {640, 368}},
      {"backlog after the resume", kResume, 3 * kFps, 10, 50, 0, 100, 2, 1, {640, 368}},
      {"backlog again is not reported again", kNone, 3 * kFps, 10, 50, 0, 100, 3, 1, {640, 368}},
      {"no backlog, slow render: stays lowered", kNone, 0, 10, 50, 0, 100, 3, 1, {640, 368}},
      {"render keeps up: rate restored", kNone, 0, kFps, 5, 0, 1000 / kFps, 3, 1, {640, 368}},
      {"backlog, fast render: lowered and restored",
       kNone,
       3 * kFps,
       20,
       5,
       0,
       1000 / kFps,
       4,
       1,
       {640, 368}},
      {"resolution up", kNone, 0, kFps, 5, 2, 1000 / kFps, 4, 1, {640, 480}},
      {"resolution down", kNone, 0, kFps, 5, 1, 1000 / kFps, 4, 1, {640, 368}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The posted pause runs before the tick, which is queued behind it.
    if (step.action == kPause) CallVoid(pusher, "pauseLive", "()V");
    if (step.action == kResume) CallVoid(pusher, "resumeLive", "(Z)V", JNI_TRUE);
    set(step.backlog, step.consumed, step.ms_per_frame, step.decision);
    engine->RunMonitorTickForTest();
    // The tick's events are queued for Java behind it: once this has run they are delivered.
    avcore::SerialTaskQueue::InvokeAndWait(engine->task_queue(), "Delivered", RTC_FROM_HERE,
                                           [] { return 0; });
    EXPECT_EQ(camera->frame_interval_ms(), step.camera_interval_ms);
    EXPECT_GE(EventsWith(pusher, kFpsLowered).size(), step.fps_lowered_at_least);
    EXPECT_EQ(EventsWith(pusher, kLowPerformance).size(), step.low_performance);
    EXPECT_EQ(output_size(), step.output);
  }
  const auto lowered = EventsWith(pusher, kFpsLowered);
  ASSERT_FALSE(lowered.empty());
  EXPECT_EQ(lowered[0].second, kFps);  // the configured rate first, then the render's
  const auto resized = EventsWith(pusher, kResolutionChanged);
  EXPECT_EQ(resized.size(), 2u);

  engine->PluginMsgProcess(
      std::make_shared<avcore::VideoEncoderStateRsp>(avcore::kVideoEncoderStateError, 0, -3));
  EXPECT_TRUE(WaitUntil(2000, [&] { return !EventsWith(pusher, 0xf003090d).empty(); }));
  const auto reports = EventsWith(pusher, 0xf003090d);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().first, "videoEncoderError");

  engine->SetMonitorOverridesForTest({});

  // A camera switch turns both mirrors (the host's two cameras deliver the same unmirrored
  // pattern, so the preview shows the turn); a second switch brings back what was.
  auto preview_direction = [&] {
    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
    if (TryReadPreview(pusher, surface, &rgba, &w, &h) != 0) return 0;
    std::string gray(static_cast<size_t>(w) * h, '\0');
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<char>(rgba[i * 4 + 1]);
    return PatternDirection(gray, w, h);
  };
  const int position = IntField(pusher, "cameraPosition");
  const int shown = preview_direction();
  ASSERT_NE(shown, 0);
  EXPECT_EQ(CallInt(pusher, "switchLiveCamera", "()I"), 0);
  EXPECT_TRUE(WaitUntil(3000, [&] { return preview_direction() == -shown; }));
  EXPECT_EQ(CallInt(pusher, "switchLiveCamera", "()I"), 0);
  EXPECT_TRUE(WaitUntil(3000, [&] { return preview_direction() == shown; }));
  EXPECT_EQ(engine->ConfigSnapshot().cameraPosition, position);

  CallVoid(pusher, "resumeLive", "(Z)V", static_cast<jboolean>(true));
  CallInt(pusher, "stopLivePreview", "()I");
  CallVoid(pusher, "unInitLive", "()V");
  env_->DeleteLocalRef(cls);
  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);
}

}  // namespace
