#include "media_core/plugin_qel/audio_process/audio_mixer/audio_source.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/plugin_qel/audio_process/audio_mixer/audio_mixer.h"
#include "tests/support/test_kit.h"
#include "tests/support/tone_analysis.h"

namespace audio_process {
namespace {

std::vector<int16_t> Constant(size_t n, int16_t v) { return std::vector<int16_t>(n, v); }

TEST(AudioSourceTest, VolumeTableAndClamping) {
  DefaultAudioSource s(1, 0, 48000, 1);
  const struct {
    int volume;
    int16_t gain;
  } cases[] = {{-5, 0}, {0, 0}, {1, 128}, {4, 512}, {6, 884}, {9, 1500}, {10, 2048}, {99, 2048}};
  for (const auto& c : cases) {
    s.SetVolume(c.volume);
    EXPECT_EQ(c.gain, s.target_gain()) << c.volume;
  }
}

// Regression: the gain used to fall back to 1280 at every frame boundary, so volumes 9 and 10
// gave a 100 Hz sawtooth. The ramp now carries on across frames and settles at the target.
TEST(AudioSourceTest, GainRampCarriesAcrossFrames) {
  DefaultAudioSource s(1, 0, 48000, 1);
  s.SetVolume(10);
  mrtc::MixFrame frame;
  std::vector<int16_t> gains;
  for (int f = 0; f < 6; ++f) {
    const auto block = Constant(480, 1000);
    s.PushData(block.data(), block.size() * 2, 48000, 1);
    ASSERT_EQ(mrtc::AudioMixer::kNormal, s.GetAudioFrameWithInfo(48000, &frame));
    gains.push_back(s.current_gain());
    // Within the frame the first sample continues where the last frame ended.
    if (f > 0) {
      const int expected_first = ((gains[f - 1] + 1 > 2048 ? 2048 : gains[f - 1] + 1) * 1000) >> 9;
      EXPECT_EQ(expected_first, frame.data()[0]) << f;
    }
  }
  EXPECT_EQ(992, gains[0]);
  EXPECT_EQ(1472, gains[1]);
  EXPECT_EQ(1952, gains[2]);
  EXPECT_EQ(2048, gains[3]);
  // Steady state: every sample at 4x, no frame-periodic dip.
  for (size_t i = 0; i < 480; ++i) EXPECT_EQ(4000, frame.data()[i]) << i;
}

TEST(AudioSourceTest, MutedConsumesAndPausedEmpties) {
  DefaultAudioSource s(1, 3, 16000, 1);
  mrtc::MixFrame frame;
  const auto block = Constant(480, 7);
  s.PushData(block.data(), block.size() * 2, 16000, 1);
  EXPECT_TRUE(s.HasFrame());
  s.SetMute(true);
  EXPECT_EQ(mrtc::AudioMixer::kMuted, s.GetAudioFrameWithInfo(16000, &frame));
  EXPECT_EQ(320u, s.BufferedSamples());
  s.SetMute(false);
  s.SetPaused(true);
  s.PushData(block.data(), block.size() * 2, 16000, 1);  // dropped while paused
  EXPECT_EQ(mrtc::AudioMixer::kError, s.GetAudioFrameWithInfo(16000, &frame));
  EXPECT_EQ(0u, s.BufferedSamples());
  s.SetPaused(false);
  EXPECT_EQ(mrtc::AudioMixer::kError, s.GetAudioFrameWithInfo(16000, &frame));  // short
}

TEST(AudioSourceTest, NeverFedReportsErrorAndFullRingDropsWholeBlock) {
  DefaultAudioSource s(1, 0, 48000, 1, 1);  // 1024 samples
  mrtc::MixFrame frame;
  EXPECT_EQ(mrtc::AudioMixer::kError, s.GetAudioFrameWithInfo(48000, &frame));
  const auto block = Constant(600, 1);
  s.PushData(block.data(), block.size() * 2, 48000, 1);
  s.PushData(block.data(), block.size() * 2, 48000, 1);  // does not fit: dropped whole
  EXPECT_EQ(600u, s.BufferedSamples());
}

// Background music blocks from the Java decoder can be far larger than one conversion or its
// scratch takes (8 kHz mono going to 48 kHz stereo grows twelvefold). They are converted in
// pieces; nothing is written past the scratch and the whole block arrives.
TEST(AudioSourceTest, OversizedBlockIsConvertedInPieces) {
  DefaultAudioSource s(1, 0, 48000, 2, 128);
  std::vector<int16_t> block(10000);
  for (size_t i = 0; i < block.size(); ++i) {
    block[i] =
        static_cast<int16_t>(8000 * std::sin(2 * M_PI * 400 * static_cast<double>(i) / 8000));
  }
  s.PushData(block.data(), block.size() * 2, 8000, 1);
  const size_t got = s.BufferedSamples();
  EXPECT_NEAR(120000.0, static_cast<double>(got), 24.0);
  // And it is still the tone: 400 Hz at 48 kHz = 120 samples per cycle on each channel, 396
  // cycles in the 99 frames after the first.
  mrtc::MixFrame frame;
  int crossings = 0;
  int16_t prev = 0;
  for (int f = 0; f < 100; ++f) {
    ASSERT_EQ(mrtc::AudioMixer::kNormal, s.GetAudioFrameWithInfo(48000, &frame));
    for (size_t i = 0; i < 480; ++i) {
      const int16_t v = frame.data()[2 * i];
      EXPECT_EQ(v, frame.data()[2 * i + 1]);
      // The first frame holds the filter's start from silence.
      if (f > 0) crossings += (prev < 0 && v >= 0) ? 1 : 0;
      prev = v;
    }
  }
  EXPECT_NEAR(396, crossings, 1);
}

// The microphone runs the processing module: gain control always, so a quiet talker comes out
// louder with denoise off (scene 0); with denoise on (scene 1) stationary noise comes out much
// lower.
TEST(AudioCaptureSourceTest, MicrophoneRunsTheProcessingModule) {
  AudioCaptureSource plain(0, 48000, 2, 0);
  EXPECT_FALSE(plain.IsDenoiseOn());
  std::vector<int16_t> block(960);
  mrtc::MixFrame frame;
  double quiet_in = 0, quiet_out = 0;
  for (int f = 0; f < 300; ++f) {
    // A 300 Hz tone at about -40 dBFS in 150 ms bursts, the same on both channels.
    for (size_t i = 0; i < 480; ++i) {
      const int n = f * 480 + static_cast<int>(i);
      const bool on = n % 12000 < 7200;
      const auto v = static_cast<int16_t>(on ? 330.0 * std::sin(2 * M_PI * 300.0 * n / 48000) : 0);
      block[2 * i] = block[2 * i + 1] = v;
    }
    plain.PushData(block.data(), block.size() * 2, 48000, 2);
    ASSERT_EQ(mrtc::AudioMixer::kNormal, plain.GetAudioFrameWithInfo(48000, &frame));
    if (f < 200) continue;
    for (size_t i = 0; i < 960; ++i) {
      quiet_in += static_cast<double>(block[i]) * block[i];
      quiet_out += static_cast<double>(frame.data()[i]) * frame.data()[i];
    }
  }
  EXPECT_GT(10 * std::log10(quiet_out / quiet_in), 3.0);

  AudioCaptureSource denoised(0, 48000, 2, 1);
  EXPECT_TRUE(denoised.IsDenoiseOn());
  uint32_t seed = qx::test::TestSeed(12345);
  double in_energy = 0, out_energy = 0;
  for (int f = 0; f < 300; ++f) {
    for (int16_t& v : block) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<int16_t>(static_cast<int>(seed >> 16) % 2001 - 1000);
    }
    denoised.PushData(block.data(), block.size() * 2, 48000, 2);
    ASSERT_EQ(mrtc::AudioMixer::kNormal, denoised.GetAudioFrameWithInfo(48000, &frame));
    if (f < 200) continue;
    for (size_t i = 0; i < 960; ++i) {
      in_energy += static_cast<double>(block[i]) * block[i];
      out_energy += static_cast<double>(frame.data()[i]) * frame.data()[i];
    }
  }
  EXPECT_GT(10 * std::log10(in_energy / out_energy), 12.0);
}

// At the top volumes a loud microphone would go past 16 bits: the gain holds at the level that
// keeps the peak inside, so the mix has no clipped runs and the tone stays a clean sine at
// (nearly) full scale. Then, as the input gets quieter, the gain climbs back to the volume's.
TEST(AudioCaptureSourceTest, TopVolumeDoesNotClipALoudMicrophone) {
  // The microphone's gain control acts before the volume: the quiet end is compared with what
  // it makes of the tone at unity volume (4).
  double unity_quiet = 0;
  for (int volume : {4, 9, 10}) {
    SCOPED_TRACE(volume);
    AudioCaptureSource mic(0, 48000, 2, 0);  // scene 0: no noise suppression on the tone
    mic.SetVolume(volume);
    AudioMixerImpl mixer(48000, 2);
    mixer.AddSource(&mic);
    std::vector<int16_t> mixed;
    std::vector<int16_t> block(960), out(960);
    for (int f = 0; f < 200; ++f) {
      const double amplitude = f < 150 ? 16384 : 2048;  // -6 dBFS, then -24 dBFS
      for (size_t i = 0; i < 480; ++i) {
        const double t = static_cast<double>(f * 480 + static_cast<int>(i)) / 48000;
        block[2 * i] = block[2 * i + 1] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * 1000 * t)));
      }
      mic.PushData(block.data(), block.size() * 2, 48000, 2);
      ASSERT_EQ(1920, mixer.Mix(out.data()));
      mixed.insert(mixed.end(), out.begin(), out.end());
    }
    int run = 0, longest = 0;
    for (size_t i = 0; i < mixed.size(); i += 2) {
      run = (mixed[i] >= 32767 || mixed[i] <= -32767) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 1);
    const std::vector<double> x = qx::test::Channel(mixed, 2, 0);
    const qx::test::ToneFit quiet = qx::test::FitTone(x, 170 * 480, 200 * 480, 48000, 1000);
    if (volume == 4) {
      unity_quiet = quiet.amplitude;
      continue;
    }
    const qx::test::ToneFit loud = qx::test::FitTone(x, 20 * 480, 140 * 480, 48000, 1000);
    EXPECT_GT(loud.amplitude, 32000);
    EXPECT_GE(loud.sinad_db, 50);  // the gain control steps its gain every millisecond
    // The quiet end: the volume's own gain again.
    const double want = unity_quiet * AudioSource::kVolumeTable[volume] / 512;
    EXPECT_NEAR(want, quiet.amplitude, 0.01 * want + 20);
  }
}

// One writer thread and one reader thread on a source, as microphone and mixer use it.
TEST(AudioSourceTest, ConcurrentPushAndMixKeepOrder) {
  DefaultAudioSource s(1, 0, 16000, 1, 64);
  std::thread writer([&] {
    std::vector<int16_t> block(160);
    for (int b = 0; b < 400; ++b) {
      for (size_t i = 0; i < 160; ++i) block[i] = static_cast<int16_t>(b);
      s.PushData(block.data(), 320, 16000, 1);
      std::this_thread::yield();
    }
  });
  mrtc::MixFrame frame;
  int expected = 0;
  while (expected < 400) {
    if (s.GetAudioFrameWithInfo(16000, &frame) == mrtc::AudioMixer::kNormal) {
      ASSERT_EQ(expected, frame.data()[0]);
      ASSERT_EQ(expected, frame.data()[159]);
      ++expected;
    } else {
      // A short sleep rather than a spin: under an emulated CPU a reader spinning on the lock
      // can starve the writer.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  writer.join();
}

// The mixer polls a source before its first block; a block that lands between the poll's
// check and its emptying of the idle ring must not be thrown away.
TEST(AudioSourceTest, FirstBlockPushedWhileTheMixerPollsIsKept) {
  for (int round = 0; round < 300; ++round) {
    DefaultAudioSource s(1, 0, 16000, 1, 8);
    std::atomic<bool> go{false};
    std::thread writer([&] {
      while (!go) {
      }
      std::vector<int16_t> block(160, static_cast<int16_t>(round + 1));
      s.PushData(block.data(), 320, 16000, 1);
    });
    mrtc::MixFrame frame;
    go = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool got = false;
    while (!got && std::chrono::steady_clock::now() < deadline) {
      got = s.GetAudioFrameWithInfo(16000, &frame) == mrtc::AudioMixer::kNormal;
    }
    writer.join();
    ASSERT_TRUE(got) << "round " << round;
    ASSERT_EQ(round + 1, frame.data()[0]);
  }
}

}  // namespace
}  // namespace audio_process
