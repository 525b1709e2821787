// Noise suppression on real speech: espeak-ng sentences with ffmpeg's pink and brown noise and
// with babble of six espeak-ng talkers, at 5 dB SNR, 48 kHz, through the module as the
// microphone source runs it and with the table's other policies; the noise-only and the speech
// stretches measured with ffmpeg's astats, beside afftdn. The music detector
// against chords from aevalsrc, speech and noise.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/audio_processing/noise_suppression_signals.h"
#include "media_core/audio_processing/noise_suppressor.h"
#include "media_core/audio_processing/tesmar_apm.h"
#include "media_core/audio_processing/three_band_filter_bank.h"
#include "tests/support/media_tools.h"

namespace tesmar_apm {
namespace {

void Quiet(const char*, int) {}

Measured RunAndMeasure(const std::string& dir, const NoisySpeech& signal, int mode) {
  TesmarApm_SetLogCallback(&Quiet);
  const std::vector<int16_t> out = RunModule(signal.noisy, mode);
  TesmarApm_SetLogCallback(nullptr);
  EXPECT_EQ(signal.noisy.size(), out.size());
  return Measure(dir, signal, out);
}

struct NoiseCase {
  const char* noise;
  double min_reduction_db;  // noise-only stretches, mode 4
  double speech_change_db;  // speech stretches, mode 4: its speech policy's figure
};

// Mode 4, as the microphone source sets it, runs speech with the speech policy (over-subtraction
// 1.5, gain floor 0.045). Its Wiener gain takes the speech stretches down by 2.6-2.9 dB at this
// SNR: pinned, and the same as that policy run on its own (mode 3), so the loss is the policy's
// and not the music switch's. The milder policy of mode 1 (over-subtraction 1, floor 0.25)
// keeps the speech within 1.5 dB on every noise. Babble is speech itself, so much of it is
// kept as speech.
TEST(NoiseSuppressionPeerTest, NoisySpeechLosesItsNoiseAndKeepsWhatItsPolicyAllows) {
  const NoiseCase cases[] = {{"pink", 18.0, -2.76}, {"brown", 20.0, -2.89}, {"babble", 8.0, -2.62}};
  for (const NoiseCase& c : cases) {
    SCOPED_TRACE(c.noise);
    qx::test::TempDir dir("qx-ns-peer");
    const NoisySpeech signal = MakeNoisySpeech(dir.path(), 5.0, c.noise);
    ASSERT_FALSE(signal.noisy.empty());
    const Measured ours = RunAndMeasure(dir.path(), signal, 4);
    ASSERT_TRUE(ours.ok);
    EXPECT_GE(ours.noise_reduction_db, c.min_reduction_db);
    EXPECT_NEAR(c.speech_change_db, ours.speech_change_db, 0.4);
    const Measured speech_policy = RunAndMeasure(dir.path(), signal, 3);
    ASSERT_TRUE(speech_policy.ok);
    EXPECT_NEAR(speech_policy.speech_change_db, ours.speech_change_db, 0.3);
    const Measured mild = RunAndMeasure(dir.path(), signal, 1);
    ASSERT_TRUE(mild.ok);
    EXPECT_GE(mild.speech_change_db, -1.5);
    EXPECT_GE(mild.noise_reduction_db, 5.0);

    // The reference suppressor on the same input, for comparison (reported, not judged).
    const std::vector<int16_t> reference = RunAfftdn(dir.path(), signal.noisy);
    ASSERT_EQ(signal.noisy.size(), reference.size());
    const Measured theirs = Measure(dir.path(), signal, reference);
    ASSERT_TRUE(theirs.ok);
    RecordProperty(std::string(c.noise) + "_ours_noise_reduction_db",
                   std::to_string(ours.noise_reduction_db));
    RecordProperty(std::string(c.noise) + "_afftdn_noise_reduction_db",
                   std::to_string(theirs.noise_reduction_db));
    printf(
        "%s noise, 5 dB SNR: noise-only reduction: mode 4 %.1f dB, mode 1 %.1f dB, afftdn %.1f "
        "dB; speech level change: mode 4 %.2f dB, mode 3 %.2f dB, mode 1 %.2f dB, afftdn "
        "%.2f dB\n",
        c.noise, ours.noise_reduction_db, mild.noise_reduction_db, theirs.noise_reduction_db,
        ours.speech_change_db, speech_policy.speech_change_db, mild.speech_change_db,
        theirs.speech_change_db);
  }
}

// Fraction of 10 ms frames the suppressor's music detector calls music (last 3 s of each).
double MusicFraction(const std::vector<int16_t>& pcm) {
  TesmarNs* ns = TesmarNs_Create();
  EXPECT_NE(nullptr, ns);
  EXPECT_EQ(0, TesmarNs_Init(ns, 48000));
  EXPECT_EQ(0, TesmarNs_set_policy(ns, 4, 1.0f));
  ThreeBandFilterBank bank(480);
  std::vector<float> full(480), b0(160), b1(160), b2(160);
  float* bands[3] = {b0.data(), b1.data(), b2.data()};
  int music = 0, counted = 0;
  const size_t frames = pcm.size() / 480;
  for (size_t f = 0; f < frames; ++f) {
    for (int i = 0; i < 480; ++i) full[i] = pcm[f * 480 + i];
    bank.Analysis(full.data(), 480, bands);
    TesmarNs_Analyze(ns, b0.data());
    if (f + 300 >= frames) {
      music += TesmarNs_music(ns);
      ++counted;
    }
  }
  TesmarNs_Free(ns);
  return counted ? static_cast<double>(music) / counted : 0.0;
}

TEST(NoiseSuppressionPeerTest, MusicDetectorCallsChordsMusicAndSpeechOrNoiseNot) {
  qx::test::TempDir dir("qx-ns-music");
  TesmarApm_SetLogCallback(&Quiet);
  const std::vector<int16_t> chords = Lavfi(
      "aevalsrc=0.15*sin(2*PI*261.63*t)+0.15*sin(2*PI*329.63*t)+0.15*sin(2*PI*392*t)"
      "+0.05*sin(2*PI*523.25*t):s=48000:d=6");
  const std::vector<int16_t> noise = Lavfi("anoisesrc=color=pink:amplitude=0.2:d=6:r=48000:seed=3");
  const std::vector<int16_t> speech = Speech(dir.path(), 48000);
  ASSERT_FALSE(chords.empty());
  ASSERT_FALSE(noise.empty());
  ASSERT_GT(speech.size(), 48000u * 4);
  EXPECT_GT(MusicFraction(chords), 0.9);
  EXPECT_LT(MusicFraction(noise), 0.05);
  EXPECT_LT(MusicFraction(speech), 0.1);
  TesmarApm_SetLogCallback(nullptr);
}

}  // namespace
}  // namespace tesmar_apm
