// The OpenSL ES back ends against ffmpeg: capture from a file ffmpeg makes, and the level of
// what the player wrote as ffmpeg measures it.
#include <math.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/audio/audio_device/android/backend_test_util.h"
#include "media_core/common/audio/audio_device/android/opensles/opensles_player.h"
#include "media_core/common/audio/audio_device/android/opensles/opensles_recorder.h"
#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_test_support.h"
#include "platform/host/opensles/opensles_host.h"
#include "tests/support/media_tools.h"

namespace mrtc {
namespace {

// Keeps every recorded sample; plays a sine.
class KeepingTransport : public AudioTransport {
 public:
  // Audio arrives while the test thread polls recorded_size(), so the samples are appended under
  // the mutex. The element count is frames times channels.
  int32_t RecordedDataIsAvailable(const void* audio, size_t samples_per_channel, size_t,
                                  size_t channels, uint32_t, uint32_t, int32_t, uint32_t, bool,
                                  uint32_t& new_mic_level) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const int16_t* s = static_cast<const int16_t*>(audio);
    recorded_.insert(recorded_.end(), s, s + samples_per_channel * channels);
    new_mic_level = 0;
    return 0;
  }
  MixFrame* GetRecordedFrame() override { return nullptr; }
  int32_t ReservedTransportOp2() override { return 0; }
  int32_t ReservedTransportOp3() override { return 0; }
  int32_t ReservedTransportOp4() override { return 0; }
  // Fills the request with a 1000 Hz sine of amplitude 8000, the same value in every channel. At
  // 48000 Hz one period is 48 frames.
  int32_t NeedMorePlayData(size_t samples_per_channel, size_t, size_t channels, uint32_t rate,
                           void* audio, size_t& samples_out, int64_t*, int64_t*) override {
    int16_t* out = static_cast<int16_t*>(audio);
    for (size_t f = 0; f < samples_per_channel; ++f) {
      // frame_ carries on from one call to the next, so the tone has no phase jump between blocks
      // that would disturb the measured level. It is used only in this method and takes no lock,
      // which relies on calls not overlapping.
      const double t = static_cast<double>(frame_++) / rate;
      const int16_t v = static_cast<int16_t>(lround(8000 * sin(2 * M_PI * 1000 * t)));
      for (size_t c = 0; c < channels; ++c) out[f * channels + c] = v;
    }
    samples_out = samples_per_channel;
    // pulls_ does need the lock, because the test thread reads it while playout runs.
    std::lock_guard<std::mutex> lock(mutex_);
    ++pulls_;
    return 0;
  }
  void ReservedTransportOp6() override {}
  void ReservedTransportOp7() override {}

  size_t recorded_size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return recorded_.size();
  }
  // Returns a copy, so the caller can walk through the samples without holding the lock.
  std::vector<int16_t> recorded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return recorded_;
  }
  int pulls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pulls_;
  }

 private:
  std::mutex mutex_;
  std::vector<int16_t> recorded_;
  int pulls_ = 0;
  uint64_t frame_ = 0;
};

// The value after `key` on the last line of ffmpeg's output that holds it.
double LastValueAfter(const std::string& text, const std::string& key) {
  // Searching from the end picks the final value when the key is printed more than once.
  const size_t at = text.rfind(key);
  // NAN fails every EXPECT_NEAR, so a missing measurement cannot pass as a number.
  if (at == std::string::npos) return NAN;
  return atof(text.c_str() + at + key.size());
}

// Captures from a generated tone file and requires the delivered samples to be an exact prefix of
// that file.
TEST(OpenSLESPeerTest, RecorderDeliversTheFileFfmpegMadeInOrder) {
  qx::test::TempDir dir;
  const std::string pcm = dir.File("sine.pcm");
  ASSERT_TRUE(qx::test::Succeeded(qx::test::RunCommand(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t",
       "2", "-f", "s16le", "-ac", "1", "-ar", "44100", pcm})));
  const std::optional<std::string> bytes = qx::test::ReadFile(pcm);
  ASSERT_TRUE(bytes.has_value());
  // The file holds 16-bit samples, two bytes each: two seconds at 44100 Hz mono are 88200 samples.
  std::vector<int16_t> source(bytes->size() / 2);
  memcpy(source.data(), bytes->data(), source.size() * 2);

  qx::opensles_host::Reset();
  qx::opensles_host::SetCaptureFile(pcm);
  KeepingTransport transport;
  AudioDeviceBuffer device_buffer(std::make_unique<test::ManualTaskRunner>());
  device_buffer.RegisterAudioCallback(&transport);
  {
    // The engine holder is declared before the recorder, so it is destroyed after it. The recorder
    // borrows the engine and must be gone first.
    OpenSLESCommon common;
    OpenSLESRecorder recorder(&common);
    recorder.AttachAudioBuffer(&device_buffer);
    recorder.SetRecordingParameters(4, AudioParameters(44100, 1, 882, 441));
    recorder.Init();
    recorder.InitRecording();
    ASSERT_EQ(0, recorder.StartRecording());
    // Half a second of audio, 22050 samples, is enough. The file is four times as long, which
    // leaves room for what still arrives before the stop.
    ASSERT_TRUE(test::WaitUntil([&] { return transport.recorded_size() >= 44100 / 2; }));
    ASSERT_EQ(0, recorder.StopRecording());
  }
  device_buffer.UnRegisterAudioCallback(&transport);
  const std::vector<int16_t> recorded = transport.recorded();
  // The loop below indexes source by the recorded length, so this has to hold first. How much was
  // recorded depends on timing, so only an upper limit is set.
  ASSERT_LE(recorded.size(), source.size());
  for (size_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(source[i], recorded[i]) << "sample " << i;
}

// Plays the generated sine into a file and has ffmpeg measure its peak and RMS level.
TEST(OpenSLESPeerTest, PlayedFileHoldsTheToneAtItsLevel) {
  qx::test::TempDir dir;
  const std::string played = dir.File("played.pcm");
  qx::opensles_host::Reset();
  qx::opensles_host::SetPlayoutFile(played);
  KeepingTransport transport;
  AudioDeviceBuffer device_buffer(std::make_unique<test::ManualTaskRunner>());
  device_buffer.RegisterAudioCallback(&transport);
  {
    // As with the recorder, the holder has to outlive the player that uses its engine.
    OpenSLESCommon common;
    OpenSLESPlayer player(&common);
    player.SetPlayoutParameters(3, AudioParameters(48000, 1, 480, 480));
    player.AttachAudioBuffer(&device_buffer);
    player.Init();
    player.InitPlayout();
    ASSERT_EQ(0, player.StartPlayout());
    // The transport is asked for 10 ms blocks, so 100 pulls give about one second of tone to
    // measure.
    ASSERT_TRUE(test::WaitUntil([&] { return transport.pulls() >= 100; }));
    ASSERT_EQ(0, player.StopPlayout());
  }
  device_buffer.UnRegisterAudioCallback(&transport);
  // Skip the two silent start buffers (2 x 480 samples), then measure.
  const qx::test::CommandResult result = qx::test::RunCommand(
      {"ffmpeg", "-v", "info", "-f", "s16le", "-ar", "48000", "-ac", "1", "-i", played, "-af",
       "atrim=start_sample=960,astats=measure_overall=Peak_level+RMS_level:measure_perchannel=0",
       "-f", "null", "-"});
  // ffmpeg writes the astats report to its log on standard error, at info level. That is why the
  // command asks for that level and the values are read from result.err.
  ASSERT_TRUE(qx::test::Succeeded(result));
  // 8000 of 32768: peak 20 log10(8000 / 32768) = -12.25 dBFS, RMS 3 dB below.
  EXPECT_NEAR(-12.25, LastValueAfter(result.err, "Peak level dB: "), 0.05) << result.err;
  // The RMS of a sine is its peak divided by the square root of two: 8000 becomes about 5657, and
  // 20 log10(5657 / 32768) is -15.26.
  EXPECT_NEAR(-15.26, LastValueAfter(result.err, "RMS level dB: "), 0.1) << result.err;
}

}  // namespace
}  // namespace mrtc
