/*
 * Runs the player against a host implementation of OpenSL ES that records the played samples to a
 * file, with a sine source answering the pulls. Each test sets up its player through the fixture's
 * Create, makes the public calls and judges the outcome by return values, enqueue statistics, pull
 * counts, captured log lines or the recorded samples. Enqueue and pull totals are compared after
 * StopPlayout, when no callback can change them.
 */
#include "media_core/common/audio/audio_device/android/opensles/opensles_player.h"

#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/audio/audio_device/android/backend_test_util.h"
#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_test_support.h"
#include "platform/host/opensles/opensles_host.h"

namespace mrtc {
namespace {

using test::CountLines;
using test::WaitUntil;

// Plays a continuous sine and counts the pulls.
class ToneTransport : public AudioTransport {
 public:
  ToneTransport(double frequency_hz, double amplitude)
      : frequency_hz_(frequency_hz), amplitude_(amplitude) {}

  int32_t RecordedDataIsAvailable(const void*, size_t, size_t, size_t, uint32_t, uint32_t, int32_t,
                                  uint32_t, bool, uint32_t& new_mic_level) override {
    new_mic_level = 0;
    return 0;
  }
  MixFrame* GetRecordedFrame() override { return nullptr; }
  int32_t ReservedTransportOp2() override { return 0; }
  int32_t ReservedTransportOp3() override { return 0; }
  int32_t ReservedTransportOp4() override { return 0; }
  // frame_ runs on across calls, so the sine has no phase jump between blocks; every channel gets
  // the same value and the full request is always met.
  int32_t NeedMorePlayData(size_t samples_per_channel, size_t, size_t channels,
                           uint32_t samples_per_sec, void* audio_samples, size_t& samples_out,
                           int64_t*, int64_t*) override {
    int16_t* out = static_cast<int16_t*>(audio_samples);
    for (size_t f = 0; f < samples_per_channel; ++f) {
      const double t = static_cast<double>(frame_++) / samples_per_sec;
      const int16_t v =
          static_cast<int16_t>(lround(amplitude_ * sin(2 * M_PI * frequency_hz_ * t)));
      for (size_t c = 0; c < channels; ++c) out[f * channels + c] = v;
    }
    samples_out = samples_per_channel;
    ++pulls;
    return 0;
  }
  void ReservedTransportOp6() override {}
  void ReservedTransportOp7() override {}

  // Atomic because the test thread polls it while refills raise it from the callback thread.
  std::atomic<int> pulls{0};

 private:
  const double frequency_hz_;
  const double amplitude_;
  uint64_t frame_ = 0;
};

std::vector<int16_t> ReadPcm(const std::string& path) {
  std::vector<int16_t> samples;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return samples;
  int16_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, sizeof(int16_t), 4096, f)) > 0) {
    samples.insert(samples.end(), buffer, buffer + n);
  }
  fclose(f);
  return samples;
}

class OpenSLESPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qx::opensles_host::Reset();
    device_buffer_.RegisterAudioCallback(&transport_);
    char name[] = "/tmp/qx_opensles_playXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    playout_path_ = name;
    qx::opensles_host::SetPlayoutFile(playout_path_);
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const std::string& line : sink_.lines()) fprintf(stderr, "%s", line.c_str());
    }
    // The player goes first: its destructor stops playout, after which no refill can reach
    // transport_.
    player_.reset();
    device_buffer_.UnRegisterAudioCallback(&transport_);
    unlink(playout_path_.c_str());
  }

  void Create(int32_t stream_type, const AudioParameters& parameters) {
    player_ = std::make_unique<OpenSLESPlayer>(&common_);
    // The parameters come first because AttachAudioBuffer sizes the refill arrays from them. Init
    // starts the worker that the later calls need.
    player_->SetPlayoutParameters(stream_type, parameters);
    player_->AttachAudioBuffer(&device_buffer_);
    ASSERT_EQ(0, player_->Init());
  }

  qx::test::LogCapture sink_{rtc::LS_INFO};
  AudioDeviceBuffer device_buffer_{std::make_unique<test::ManualTaskRunner>()};
  ToneTransport transport_{1000.0, 8000.0};
  OpenSLESCommon common_;
  std::unique_ptr<OpenSLESPlayer> player_;
  std::string playout_path_;
};

TEST_F(OpenSLESPlayerTest, PlaysTheToneAfterTwoSilentBuffersAndPullsEveryOtherRefillAt240) {
  Create(3, AudioParameters(48000, 1, 240, 480));
  ASSERT_EQ(0, player_->InitPlayout());
  ASSERT_EQ(0, player_->StartPlayout());
  EXPECT_TRUE(player_->Playing());
  ASSERT_TRUE(WaitUntil([&] { return transport_.pulls >= 50; }));
  ASSERT_EQ(0, player_->StopPlayout());
  EXPECT_FALSE(player_->Playing());

  const auto stats = qx::opensles_host::GetStats();
  EXPECT_EQ(3, stats.last_stream_type);
  // OpenSL ES gives sample rates in millihertz, so 48000 Hz reads 48000000.
  EXPECT_EQ(48000000u, stats.last_player_format.samplesPerSec);
  // Two silent buffers, then one refill per consumed buffer: a 480-byte refill pulls one
  // 960-byte block and keeps half, the next one is served from what was kept.
  const int refills = static_cast<int>(stats.play_enqueues) - 2;
  // Rounds up, as an odd last refill needs a block of its own: 3 refills make (3 + 1) / 2 = 2
  // pulls.
  EXPECT_EQ((refills + 1) / 2, transport_.pulls.load());

  const std::vector<int16_t> played = ReadPcm(playout_path_);
  ASSERT_GE(played.size(), 480u + 4800u);
  for (size_t i = 0; i < 480; ++i) ASSERT_EQ(0, played[i]) << "sample " << i;
  int peak = 0;
  double energy = 0;
  const size_t n = played.size() - 480;
  for (size_t i = 480; i < played.size(); ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(played[i])));
    energy += static_cast<double>(played[i]) * played[i];
  }
  // At 48 samples a period, sample 12 of the tone falls on the crest, so the peak is reached
  // exactly but for rounding.
  EXPECT_NEAR(8000, peak, 2);
  // The RMS of a sine is its amplitude over the square root of two, about 5657 here; the margin
  // allows for a recording that ends within a period.
  EXPECT_NEAR(8000 / sqrt(2.0), sqrt(energy / n), 80);
  // The tone starts right after the silence, in phase.
  EXPECT_EQ(0, played[480]);
  // 8000 * sin(0.1309) is about 1044, the second sample of the tone.
  EXPECT_NEAR(8000 * sin(2 * M_PI * 1000 / 48000), played[481], 1);
}

TEST_F(OpenSLESPlayerTest, EachRefillOf882FramesAt44100PullsTwoBlocks) {
  Create(0, AudioParameters(44100, 1, 882, 441));
  player_->InitPlayout();
  ASSERT_EQ(0, player_->StartPlayout());
  ASSERT_TRUE(WaitUntil([&] { return transport_.pulls >= 10; }));
  ASSERT_EQ(0, player_->StopPlayout());
  const auto stats = qx::opensles_host::GetStats();
  // 882 frames are two blocks of 441 with nothing left over, so 5 refills make 10 pulls; the two
  // silent buffers pull nothing.
  EXPECT_EQ(2 * (static_cast<int>(stats.play_enqueues) - 2), transport_.pulls.load());
  EXPECT_EQ(0, stats.last_stream_type);
}

TEST_F(OpenSLESPlayerTest, FailedPlayStateIsReportedByStart) {
  Create(3, AudioParameters(48000, 1, 480, 480));
  player_->InitPlayout();
  qx::opensles_host::FailNext("SetPlayState", SL_RESULT_RESOURCE_ERROR);
  EXPECT_EQ(-1, player_->StartPlayout());
  EXPECT_FALSE(player_->Playing());
  // The text is the macro argument of RETURN_ON_ERROR made into a string, so rewording that call
  // in DoStartPlayout changes this line.
  EXPECT_EQ(1, CountLines(sink_,
                          "(*player_)->SetPlayState(player_, SL_PLAYSTATE_PLAYING) failed: "
                          "SL_RESULT_RESOURCE_ERROR"));
  EXPECT_EQ(0, player_->StartPlayout());
  EXPECT_TRUE(player_->Playing());
  qx::opensles_host::FailNext("SetPlayState", SL_RESULT_INTERNAL_ERROR);
  EXPECT_EQ(-1, player_->StopPlayout());
  // The failed stop left playing_ true, so this call runs the stop again instead of returning
  // early.
  EXPECT_EQ(0, player_->StopPlayout());
}

TEST_F(OpenSLESPlayerTest, StopAndStartWithoutInitialisation) {
  Create(3, AudioParameters(48000, 1, 480, 480));
  EXPECT_EQ(0, player_->StopPlayout());
  EXPECT_EQ(1, CountLines(sink_, "[audio][device]::OpenSLESPlayer, DoStopPlayout not initialized"));
  EXPECT_EQ(-1, player_->StartPlayout());
  EXPECT_EQ(1, CountLines(sink_, "DoStartPlayout not initialized"));
  player_->InitPlayout();
  // InitPlayout was posted before this stop was sent, so the player already counts as initialised
  // and the warning is about not playing. The early return keeps that state, and the start below
  // works without another InitPlayout.
  EXPECT_EQ(0, player_->StopPlayout());
  EXPECT_EQ(1, CountLines(sink_, "[audio][device]::OpenSLESPlayer, DoStopPlayout not playing"));
  ASSERT_EQ(0, player_->StartPlayout());
  ASSERT_EQ(0, player_->StopPlayout());
  // The output mix stays for the next initialisation.
  player_->InitPlayout();
  EXPECT_EQ(0, player_->StartPlayout());
  EXPECT_EQ(0, player_->StopPlayout());
}

TEST_F(OpenSLESPlayerTest, UnsupportedRateFailsTheStart) {
  Create(3, AudioParameters(11025, 1, 110, 110));
  // InitPlayout doesn't look at the format; the rate is refused only when the start builds the
  // player.
  player_->InitPlayout();
  EXPECT_EQ(-1, player_->StartPlayout());
  EXPECT_EQ(1, CountLines(sink_, "CreateAudioPlayer Failed!"));
}

TEST_F(OpenSLESPlayerTest, NoVolumeControl) {
  Create(3, AudioParameters(48000, 1, 480, 480));
  // Starts as true so that the false below must come from the call.
  bool available = true;
  uint32_t volume = 0;
  EXPECT_EQ(0, player_->SpeakerVolumeIsAvailable(available));
  EXPECT_FALSE(available);
  EXPECT_EQ(-1, player_->SetSpeakerVolume(3));
  EXPECT_EQ(-1, player_->SpeakerVolume(volume));
  EXPECT_EQ(-1, player_->MaxSpeakerVolume(volume));
  EXPECT_EQ(-1, player_->MinSpeakerVolume(volume));
}

}  // namespace
}  // namespace mrtc
