// The whole library as an app uses it: the Java demo session (initLive, preview on a surface,
// push to nginx-rtmp on loopback, stop, unInitLive) through the real JVM, with the camera
// stand-in's test pattern and the Java microphone's tone. The recording is checked with ffprobe
// and ffmpeg, the preview surface by reading back what the render presented on it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "libyuv/convert.h"
#include "media_core/audio_processing/noise_suppression_signals.h"
#include "media_core/plugin_qel/rtmp_pusher/test_media.h"
#include "tests/e2e/java_push_fixture.h"
#include "tests/e2e/test_pattern_check.h"
#include "tests/support/nginx_rtmp.h"
#include "tests/support/process_threads.h"

namespace {

using qx::test::InOrder;
using qx::test::kFps;
using qx::test::kHeight;
using qx::test::kSampleRate;
using qx::test::kSeconds;
using qx::test::kWidth;
using qx::test::Probe;

class EngineJavaPushTest : public qx::test::JavaPushFixture {};

TEST_F(EngineJavaPushTest, CameraAndMicrophoneReachTheServerAndThePreview) {
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir cache("qx-e2e-cache");
  jobject pusher = Configure(cache.path());
  ASSERT_NE(pusher, nullptr);
  // The noise suppressor would take the steady tone for noise; the sound checks below want it.
  SetIntField(pusher, "audioSceneMode", 0);
  jobject surface = NewSurface(kWidth, kHeight);

  jobject result = Begin(pusher, surface, server->StreamUrl("demo"));
  EXPECT_EQ(IntField(result, "initResult"), 0);
  EXPECT_EQ(IntField(result, "previewResult"), 0);
  EXPECT_EQ(IntField(result, "pushResult"), 0);
  EXPECT_GE(LongField(result, "firstFrameMs"), 0);

  // The preview shows the camera's pattern upright and unmirrored (camera 0 with the preview
  // mirror set): its marker where the frame number puts it and its bars in their colours.
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> preview = ReadPreview(pusher, surface, &w, &h);
  ASSERT_FALSE(preview.empty());
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  std::vector<uint8_t> i420(static_cast<size_t>(w) * h * 3 / 2);
  libyuv::ABGRToI420(preview.data(), w * 4, i420.data(), w, i420.data() + w * h, w / 2,
                     i420.data() + w * h * 5 / 4, w / 2, w, h);
  const qx::test::PatternReading shown = qx::test::ReadPattern(i420, w, h);
  EXPECT_TRUE(shown.found) << shown.Describe();
  EXPECT_FALSE(shown.mirrored) << shown.Describe();
  EXPECT_NEAR(shown.marker_left, shown.expected_left, 2) << shown.Describe();
  EXPECT_LE(shown.worst_bar_error, 10) << shown.Describe();

  result = End(pusher, result, kSeconds);
  EXPECT_EQ(IntField(result, "stopResult"), 0);

  // The engine and the render gave their references of the preview window back: what is left is
  // the Surface's own and the one taken here.
  ANativeWindow* window = ANativeWindow_fromSurface(env_, surface);
  EXPECT_EQ(qx_host_native_window_ref_count(window), 2);
  ANativeWindow_release(window);

  const std::vector<uint32_t> codes = EventCodes(result);
  // initialised, GL context, preview, connected, first frames, stopped, GL context gone,
  // preview stopped; the encoder is ready after the preview and before the first frames (the
  // connection is made on the pusher's thread meanwhile, so it may come before or after).
  EXPECT_TRUE(InOrder(codes, {0xf0030201, 0xf003020c, 0xf0030202, 0xf0030901, 0xf0030908,
                              0xf0030902, 0xf003020d, 0xf0030203}))
      << ::testing::PrintToString(codes);
  EXPECT_TRUE(InOrder(codes, {0xf0030202, 0xf0030207, 0xf0030908}))
      << ::testing::PrintToString(codes);

  ASSERT_TRUE(server->WaitForRecording("demo"));
  const std::string flv = server->RecordPath("demo");
  EXPECT_EQ(Probe(flv, "v:0", "stream=codec_name"), "h264");
  EXPECT_EQ(Probe(flv, "v:0", "stream=width"), std::to_string(kWidth));
  EXPECT_EQ(Probe(flv, "v:0", "stream=height"), std::to_string(kHeight));
  EXPECT_EQ(Probe(flv, "a:0", "stream=codec_name"), "aac");
  EXPECT_EQ(Probe(flv, "a:0", "stream=sample_rate"), std::to_string(kSampleRate));
  // The frame rate from the decoded video frames over the stream's duration.
  auto frames = qx::test::RunCommand(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
       "stream=nb_read_frames:format=duration", "-of", "default=nw=1:nk=1", flv});
  ASSERT_TRUE(qx::test::Succeeded(frames)) << frames.err;
  const int count = std::atoi(frames.out.c_str());
  const double duration = std::atof(frames.out.substr(frames.out.find('\n') + 1).c_str());
  // Everything from the first frames sent to the stop is in it (less the stop's own tail): a
  // start that takes its time is not held against the recording.
  EXPECT_GE(duration, kSeconds - LongField(result, "firstFrameMs") / 1000.0 - 1.0);
  EXPECT_LE(duration, kSeconds + 1.5);
  ASSERT_GT(duration, 0);
  EXPECT_NEAR(count / duration, kFps, kFps * 0.15) << count << " frames in " << duration << " s";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The video has no hole at its start: from the first key frame on, a picture at least every
  // five frame intervals over the first two seconds (a loaded machine may lose a frame or a few;
  // an encoder that answers its first frame late loses ten).
  const std::vector<qx::test::Packet> video = qx::test::Packets(flv, "v:0");
  ASSERT_FALSE(video.empty());
  EXPECT_TRUE(video.front().key);
  double largest_gap = 0;
  for (size_t i = 1; i < video.size() && video[i].pts < video.front().pts + 2.0; ++i) {
    largest_gap = std::max(largest_gap, video[i].pts - video[i - 1].pts);
  }
  std::printf("largest_start_video_gap_ms=%.0f\n", largest_gap * 1000);
  EXPECT_LE(largest_gap, 5.0 / kFps) << "a hole at the start of the video";
#endif
  // Every packet decodes without a complaint.
  // Frames keep their own millisecond times (no re-timing to a frame grid, where the camera's
  // jitter of a millisecond could put two frames into one slot): only decoding is checked.
  auto decode =
      qx::test::RunCommand({"ffmpeg", "-v", "error", "-i", flv, "-fps_mode", "passthrough",
                            "-enc_time_base:v", "1:1000", "-f", "null", "-"});
  EXPECT_TRUE(qx::test::Succeeded(decode));
  EXPECT_EQ(decode.err, "");
  // The sound itself: the stand-in microphone's tone (440 Hz, amplitude 1000) at its frequency
  // and level (raised by at most the gain control's 9 dB compression), no gaps, packet times
  // stepping by one AAC frame, audio starting with the video.
  std::vector<std::string> audio_check = {"python3",   QX_AUDIO_CHECK,  flv,
                                          "--tone-hz", "440",           "--tone-amplitude",
                                          "1000",      "--max-gain-db", "9"};
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer build on a loaded machine can starve the microphone's thread for longer than
  // the mixer's drift limit, and the mixer then fills the hole with silence to stay in real
  // time, as it should: holes are allowed there, the tone's frequency and level are still held.
  audio_check.insert(audio_check.end(), {"--max-quiet-ms", "2500"});
#endif
  auto audio = qx::test::RunCommand(audio_check);
  EXPECT_TRUE(qx::test::Succeeded(audio)) << audio.out << audio.err;
  std::printf("%s", audio.out.c_str());

  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);
}

// The last decoded I420 picture (bytes bytes) of a recording: looked for in its last second, or,
// when seeking there finds none (a short recording on a busy machine), the last of all frames.
std::vector<uint8_t> DecodedFrame(const std::string& flv, const std::string& out, size_t bytes) {
  for (bool seek : {true, false}) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    if (seek) argv.insert(argv.end(), {"-sseof", "-1"});
    argv.insert(argv.end(), {"-i", flv});
    if (seek) argv.insert(argv.end(), {"-frames:v", "1"});
    argv.insert(argv.end(), {"-pix_fmt", "yuv420p", "-f", "rawvideo", out});
    auto r = qx::test::RunCommand(argv);
    auto decoded = qx::test::ReadFile(out);
    if (qx::test::Succeeded(r) && decoded.has_value() && decoded->size() >= bytes) {
      return std::vector<uint8_t>(decoded->end() - static_cast<std::ptrdiff_t>(bytes),
                                  decoded->end());
    }
  }
  ADD_FAILURE() << "no frame decoded from " << flv;
  return {};
}

struct PictureCase {
  int camera;
  bool push_mirror;
  int buffer_format;  // Android's: 17 NV21, 35 YUV_420_888, 40 YUV_444_888; 0 for the texture
  int width;
  int height;
  int orientation;
  bool mirrored;  // what the mirror rules make of it
};

// The camera's picture reaches the server upright and the right way round: the marker's square,
// its tab, the frame-number cells and the bars are read back from a decoded frame, and the
// marker stands exactly where the frame number puts it. The horizontal mirror follows the
// engine's rules (for buffers camera 0 mirrors the push unless pushMirror is set and other
// cameras mirror it when it is set; for the camera texture pushMirror alone decides); a camera
// mounted at an orientation delivers its buffers turned, which the render turns back, and its
// texture with a transform that turns it back.
TEST_F(EngineJavaPushTest, CameraPictureArrivesUprightWithTheMirrorRules) {
  const PictureCase cases[] = {
      {0, false, 35, 642, 362, 0, true},   {0, true, 35, 642, 362, 0, false},
      {1, false, 17, 642, 362, 0, false},  {1, true, 17, 642, 362, 0, true},
      {0, true, 17, 720, 1280, 0, false},  {1, false, 35, 720, 1280, 0, false},
      {0, true, 35, 642, 362, 90, false},  {0, true, 17, 642, 362, 180, false},
      {0, true, 35, 642, 362, 270, false}, {0, true, 40, 642, 362, 0, false},
      {0, true, 0, 642, 362, 0, true},     {1, false, 0, 642, 362, 180, false},
      {1, false, 0, 642, 362, 90, false},
  };
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir dir("qx-e2e-picture");
  int n = 0;
  for (const PictureCase& c : cases) {
    const std::string label = "case " + std::to_string(n) + ": camera " + std::to_string(c.camera) +
                              " pushMirror " + std::to_string(c.push_mirror) + " format " +
                              std::to_string(c.buffer_format) + " " + std::to_string(c.width) +
                              "x" + std::to_string(c.height) + " orientation " +
                              std::to_string(c.orientation);
    SCOPED_TRACE(label);
    jobject pusher = Configure(dir.path(), c.width, c.height);
    ASSERT_NE(pusher, nullptr);
    SetIntField(pusher, "cameraPosition", c.camera);
    SetBoolField(pusher, "pushMirror", c.push_mirror);
    SetIntField(pusher, "orientaion", c.orientation);
    SetBoolField(pusher, "surfaceCbMode", c.buffer_format == 0);
    SetCameraBufferFormat(c.buffer_format == 0 ? 35 : c.buffer_format);
    jobject surface = NewSurface(c.width, c.height);
    const std::string stream = "picture" + std::to_string(n);
    jobject result = Begin(pusher, surface, server->StreamUrl(stream));
    ASSERT_EQ(IntField(result, "pushResult"), 0);
    result = End(pusher, result, 3);
    EXPECT_EQ(IntField(result, "stopResult"), 0);
    ASSERT_TRUE(server->WaitForRecording(stream));
    const std::vector<uint8_t> frame =
        DecodedFrame(server->RecordPath(stream), dir.File(stream + ".yuv"),
                     static_cast<size_t>(c.width) * c.height * 3 / 2);
    ASSERT_EQ(frame.size(), static_cast<size_t>(c.width) * c.height * 3 / 2);
    const qx::test::PatternReading reading = qx::test::ReadPattern(frame, c.width, c.height);
    EXPECT_TRUE(reading.found) << reading.Describe();
    EXPECT_EQ(reading.mirrored, c.mirrored) << reading.Describe();
    EXPECT_NEAR(reading.marker_left, reading.expected_left, 2) << reading.Describe();
    EXPECT_LE(reading.worst_bar_error, 10) << reading.Describe();
    env_->DeleteLocalRef(result);
    env_->DeleteLocalRef(surface);
    env_->DeleteLocalRef(pusher);
    ++n;
  }
  SetCameraBufferFormat(35);
}

// A/V sync over a minute: about once a second the camera stand-in makes a frame white and the
// microphone stand-in starts a click at that frame's capture time. In the recording every click
// sounds within 20 ms of its flash, and the offset does not drift.
TEST_F(EngineJavaPushTest, ClicksSoundWithTheirFlashesForAMinute) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a real-time measurement: the sanitized pipeline cannot keep the capture pace";
#endif
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir cache("qx-e2e-cache");
  jclass marks = env_->FindClass("qx/test/AvMarks");
  ASSERT_NE(marks, nullptr);
  jmethodID enable = env_->GetStaticMethodID(marks, "enable", "(I)V");
  ASSERT_NE(enable, nullptr);
  env_->CallStaticVoidMethod(marks, enable, 1000);
  jobject pusher = Configure(cache.path());
  ASSERT_NE(pusher, nullptr);
  SetIntField(pusher, "audioSceneMode", 0);
  jobject surface = NewSurface(kWidth, kHeight);
  jobject result = Begin(pusher, surface, server->StreamUrl("sync"));
  EXPECT_EQ(IntField(result, "pushResult"), 0);
  result = End(pusher, result, 62);
  EXPECT_EQ(IntField(result, "stopResult"), 0);
  env_->CallStaticVoidMethod(marks, enable, 0);

  ASSERT_TRUE(server->WaitForRecording("sync"));
  auto sync = qx::test::RunCommand({"python3", QX_AV_SYNC_CHECK, server->RecordPath("sync"),
                                    "--tolerance-ms", "20", "--min-pairs", "55"});
  EXPECT_TRUE(qx::test::Succeeded(sync)) << sync.out << sync.err;
  std::printf("%s", sync.out.c_str());
  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);
  env_->DeleteLocalRef(marks);
}

constexpr uint32_t kReconnectStart = 0xf0030905;
constexpr uint32_t kReconnectSuccess = 0xf0030906;
constexpr uint32_t kPushStopped = 0xf0030902;

// nginx goes away during a push and a new one comes up behind the same address: the engine
// reconnects within its retries and the new recording starts with the sequence headers (it
// decodes). A second outage is ended by stopping the push while the engine reconnects.
TEST_F(EngineJavaPushTest, ServerRestartDuringAPushIsReconnectedAndAStopEndsAReconnect) {
  auto first = qx::test::NginxRtmp::Start();
  ASSERT_NE(first, nullptr);
  avcore::test::Forwarder forwarder(first->port());
  qx::test::TempDir cache("qx-e2e-cache");
  jobject pusher = Configure(cache.path());
  jobject surface = NewSurface(kWidth, kHeight);
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(forwarder.port()) + "/live/again";
  jobject result = Begin(pusher, surface, url);
  ASSERT_EQ(IntField(result, "pushResult"), 0);
  ASSERT_GE(LongField(result, "firstFrameMs"), 0);

  ASSERT_TRUE(first->Stop());
  auto second = qx::test::NginxRtmp::Start();
  ASSERT_NE(second, nullptr);
  forwarder.SetTarget(second->port());
  EXPECT_TRUE(AwaitEvent(pusher, kReconnectStart, 20000));
  EXPECT_TRUE(AwaitEvent(pusher, kReconnectSuccess, 20000));
  // Let the new recording run a little, then take the new server away for good and stop the
  // push while the engine tries again.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(second->Stop());
  forwarder.SetTarget(1);
  jclass cls = env_->GetObjectClass(pusher);
  jmethodID events = env_->GetMethodID(cls, "events", "()Ljava/util/List;");
  jclass list = env_->FindClass("java/util/List");
  jmethodID size = env_->GetMethodID(list, "size", "()I");
  auto reconnect_starts = [&] {
    jobject all = env_->CallObjectMethod(pusher, events);
    const int n = env_->CallIntMethod(all, size);
    int count = 0;
    jmethodID get = env_->GetMethodID(list, "get", "(I)Ljava/lang/Object;");
    for (int i = 0; i < n; ++i) {
      jobject e = env_->CallObjectMethod(all, get, i);
      jclass ec = env_->GetObjectClass(e);
      count += env_->GetIntField(e, env_->GetFieldID(ec, "code", "I")) ==
                       static_cast<jint>(kReconnectStart)
                   ? 1
                   : 0;
      env_->DeleteLocalRef(ec);
      env_->DeleteLocalRef(e);
    }
    env_->DeleteLocalRef(all);
    return count;
  };
  for (int i = 0; i < 200 && reconnect_starts() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(reconnect_starts(), 2);
  result = End(pusher, result, 0);
  EXPECT_EQ(IntField(result, "stopResult"), 0);
  const std::vector<uint32_t> codes = EventCodes(result);
  EXPECT_TRUE(InOrder(codes, {kReconnectStart, kReconnectSuccess, kReconnectStart, kPushStopped}))
      << ::testing::PrintToString(codes);

  // The second server was stopped gracefully, which closed its recording.
  const std::string flv = second->RecordPath("again");
  ASSERT_TRUE(qx::test::ReadFile(flv).has_value());
  EXPECT_EQ(Probe(flv, "v:0", "stream=codec_name"), "h264");
  EXPECT_EQ(Probe(flv, "a:0", "stream=codec_name"), "aac");
  // Frames keep their own millisecond times (no re-timing to a frame grid, where the camera's
  // jitter of a millisecond could put two frames into one slot): only decoding is checked.
  auto decode =
      qx::test::RunCommand({"ffmpeg", "-v", "error", "-i", flv, "-fps_mode", "passthrough",
                            "-enc_time_base:v", "1:1000", "-f", "null", "-"});
  EXPECT_TRUE(qx::test::Succeeded(decode));
  EXPECT_EQ(decode.err, "");
  env_->DeleteLocalRef(list);
  env_->DeleteLocalRef(cls);
  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);
}

// Frame (10 ms) energies of x, for a coarse alignment of a recording with its source.
// The levels of the 10 ms frames (48 kHz) in dB full scale, from the quietest up, leaving out the
// first `skip` frames.
std::vector<double> SortedFrameLevelsDb(const std::vector<int16_t>& x, size_t skip) {
  std::vector<double> levels;
  for (size_t f = skip; (f + 1) * 480 <= x.size(); ++f) {
    double sum = 0;
    for (size_t i = f * 480; i < (f + 1) * 480; ++i) sum += static_cast<double>(x[i]) * x[i];
    levels.push_back(10 * std::log10(sum / 480 / (32768.0 * 32768.0) + 1e-12));
  }
  std::sort(levels.begin(), levels.end());
  return levels;
}

double Percentile(const std::vector<double>& sorted, double p) {
  return sorted[static_cast<size_t>(p * (sorted.size() - 1))];
}

// The 10 ms frames (48 kHz) where a burst starts: `active` after at least a second without. The
// frames before `from` are left out and, with the start itself, count as quiet: a recording that
// begins less than a second before the first sentence (its audio starts a little later under
// load) still has that onset.
std::vector<size_t> BurstOnsets(const std::vector<bool>& active, size_t from = 0) {
  std::vector<size_t> onsets;
  size_t quiet = 100;
  for (size_t f = from; f < active.size(); ++f) {
    if (active[f] && quiet >= 100) onsets.push_back(f);
    quiet = active[f] ? 0 : quiet + 1;
  }
  return onsets;
}

std::vector<bool> FramesAbove(const std::vector<int16_t>& x, double threshold_db) {
  std::vector<bool> above;
  for (size_t f = 0; (f + 1) * 480 <= x.size(); ++f) {
    double sum = 0;
    for (size_t i = f * 480; i < (f + 1) * 480; ++i) sum += static_cast<double>(x[i]) * x[i];
    above.push_back(10 * std::log10(sum / 480 / (32768.0 * 32768.0) + 1e-12) > threshold_db);
  }
  return above;
}

// The microphone stand-in plays noisy speech (espeak-ng with pink noise at 5 dB SNR) from a file
// at 44.1 kHz and at 48 kHz; the microphone source's noise suppression is on by default (audio
// scene 1), so the pauses of the decoded recording lie at least 10 dB below those of what was
// played, and the two sentences start as far apart as they were played.
class NoisySpeechPushTest : public EngineJavaPushTest, public ::testing::WithParamInterface<int> {};

TEST_P(NoisySpeechPushTest, IsPushedWithItsNoiseLoweredAndItsTiming) {
  const int file_rate = GetParam();
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir dir("qx-e2e-noisy");
  const tesmar_apm::NoisySpeech signal = tesmar_apm::MakeNoisySpeech(dir.path(), 5.0);
  ASSERT_FALSE(signal.noisy.empty());
  const std::string noisy48 = dir.File("noisy48.raw");
  const std::string played_file = dir.File("played.raw");
  ASSERT_TRUE(qx::test::WriteFile(
      noisy48,
      std::string(reinterpret_cast<const char*>(signal.noisy.data()), signal.noisy.size() * 2)));
  ASSERT_TRUE(qx::test::Succeeded(qx::test::RunCommand(
      {"ffmpeg", "-v", "error", "-f", "s16le", "-ar", "48000", "-ac", "1", "-i", noisy48, "-ar",
       std::to_string(file_rate), "-f", "s16le", played_file})));
  jclass record = env_->FindClass("org/mrtc/oxu/voiceengine/MrtcAudioRecord");
  ASSERT_NE(record, nullptr);
  jmethodID set_file = env_->GetStaticMethodID(record, "hostSetPcmFile", "(Ljava/lang/String;I)V");
  jstring path = env_->NewStringUTF(played_file.c_str());
  env_->CallStaticVoidMethod(record, set_file, path, file_rate);
  env_->DeleteLocalRef(path);

  qx::test::TempDir cache("qx-e2e-cache");
  jobject pusher = Configure(cache.path());
  ASSERT_NE(pusher, nullptr);
  jobject surface = NewSurface(kWidth, kHeight);
  jobject result = Begin(pusher, surface, server->StreamUrl("noisy"));
  EXPECT_EQ(IntField(result, "pushResult"), 0);
  result = End(pusher, result, 14);
  EXPECT_EQ(IntField(result, "stopResult"), 0);
  env_->CallStaticVoidMethod(record, set_file, nullptr, 0);
  env_->DeleteLocalRef(record);
  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);

  ASSERT_TRUE(server->WaitForRecording("noisy"));
  auto decoded = qx::test::RunCommand({"ffmpeg", "-v", "error", "-i", server->RecordPath("noisy"),
                                       "-vn", "-ar", "48000", "-ac", "1", "-f", "s16le", "-"});
  ASSERT_TRUE(qx::test::Succeeded(decoded));
  std::vector<int16_t> pushed(decoded.out.size() / 2);
  memcpy(pushed.data(), decoded.out.data(), pushed.size() * 2);
  ASSERT_GT(pushed.size(), 48000u * 8);

  // The pauses are the quietest frames of both the played signal and the recording: compare the
  // levels at a percentile that lies well inside the pauses' share of the played frames, so the
  // measurement needs no alignment of the recording to what was played (which a recording that
  // starts in a pause can mislead).
  const double noise_share =
      static_cast<double>(std::count(signal.noise_frame.begin(), signal.noise_frame.end(), true)) /
      signal.noise_frame.size();
  ASSERT_GT(noise_share, 0.1) << "the played signal has too few pauses";
  const double p = noise_share / 2;
  const std::vector<double> played = SortedFrameLevelsDb(signal.noisy, 0);
  // The first half second of the recording is left out (encoder start).
  const std::vector<double> got = SortedFrameLevelsDb(pushed, 50);
  ASSERT_GT(got.size(), 400u);
  const double noise_in = Percentile(played, p);
  const double noise_out = Percentile(got, p);
  const double speech_out = Percentile(got, 0.95);
  printf(
      "pushed noisy speech: pauses %.1f dB played, %.1f dB pushed (%.1f dB lower), speech %.1f "
      "dB pushed, percentile %.2f\n",
      noise_in, noise_out, noise_in - noise_out, speech_out, p);
  EXPECT_GE(noise_in - noise_out, 10.0);
  // The speech itself arrives (not silenced with the noise) and stands out of the pauses.
  EXPECT_GE(speech_out - noise_out, 20.0);

  // Timing: the second sentence starts as long after the first as it was played (a file played
  // at another rate than its own moves it by 8.8 % of the distance, over 400 ms).
  const std::vector<size_t> played_onsets = BurstOnsets(signal.speech_frame);
  ASSERT_EQ(2u, played_onsets.size());
  const std::vector<size_t> pushed_onsets =
      BurstOnsets(FramesAbove(pushed, (noise_out + speech_out) / 2), 50);
  ASSERT_EQ(2u, pushed_onsets.size()) << ::testing::PrintToString(pushed_onsets);
  const double played_ms = 10.0 * (played_onsets[1] - played_onsets[0]);
  const double pushed_ms = 10.0 * (pushed_onsets[1] - pushed_onsets[0]);
  printf("sentences %.0f ms apart played, %.0f ms pushed\n", played_ms, pushed_ms);
  EXPECT_NEAR(played_ms, pushed_ms, 60.0);
}

INSTANTIATE_TEST_SUITE_P(FileRates, NoisySpeechPushTest, ::testing::Values(44100, 48000));

// Twenty whole life cycles in one process (init, preview, push to the server, stop, uninit): every
// push reaches the server and the threads the engine started are gone again afterwards.
TEST_F(EngineJavaPushTest, TwentyPushCyclesReturnToTheThreadBaseline) {
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir cache("qx-e2e-cycles");
  auto cycle = [&](int i) {
    jobject pusher = Configure(cache.path());
    ASSERT_NE(pusher, nullptr);
    jobject surface = NewSurface(kWidth, kHeight);
    jobject result = Begin(pusher, surface, server->StreamUrl("cycle" + std::to_string(i)));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(IntField(result, "initResult"), 0) << "cycle " << i;
    EXPECT_EQ(IntField(result, "previewResult"), 0) << "cycle " << i;
    EXPECT_EQ(IntField(result, "pushResult"), 0) << "cycle " << i;
    jobject ended = End(pusher, result, 1);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(IntField(ended, "stopResult"), 0) << "cycle " << i;
    EXPECT_EQ(LongField(pusher, "mNativeHandler"), 0) << "cycle " << i;
    env_->DeleteLocalRef(ended);
    env_->DeleteLocalRef(result);
    env_->DeleteLocalRef(surface);
    env_->DeleteLocalRef(pusher);
  };
  cycle(-2);
  cycle(-1);
  const int baseline = qx::test::ThreadCountSettlingAt(qx::test::ThreadCountWithoutJvm());
  for (int i = 0; i < 20; ++i) cycle(i);
  EXPECT_EQ(qx::test::ThreadCountSettlingAt(baseline), baseline);
}

}  // namespace
