// The howling detector's parts against their definitions: noise generator, analysis
// resampler, pitch estimate and tracker, binary spectra, and the detector's spectral-peak
// timing.
#include <cmath>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/audio_processing/delay_estimator.h"
#include "media_core/audio_processing/howling_detector.h"
#include "media_core/audio_processing/noise_generator.h"
#include "media_core/audio_processing/pitch_analysis.h"
#include "media_core/audio_processing/rational_resampler.h"
#include "tests/support/test_kit.h"

namespace tesmar_apm {
namespace {

TEST(NoiseGeneratorTest, FixedSequenceAtMinus85Db) {
  NoiseGenerator g{};
  g.type = 1;
  g.level = -85.0f;
  NoiseGenerator_Reset(&g);
  NoiseGenerator_SetLevel(&g);
  EXPECT_NEAR(1.84, g.amplitude, 0.01);
  std::vector<int16_t> zeros(1000, 0), out(1000);
  NoiseGenerator_Process(&g, zeros.data(), 1000, out.data());
  EXPECT_EQ(0, out[0]);  // -0.0347 * 1.84 truncates to 0
  for (int16_t v : out) ASSERT_TRUE(v >= -1 && v <= 1) << v;
  NoiseGenerator_Reset(&g);
  EXPECT_EQ(13579, g.state);
  NoiseGenerator_Process(&g, zeros.data(), 1, out.data());
  EXPECT_EQ(506080, g.state);
}

double ToneLevel(const std::vector<int16_t>& x, double f, double fs, size_t from) {
  double c = 0, s = 0;
  for (size_t i = from; i < x.size(); ++i) {
    c += x[i] * std::cos(2 * M_PI * f * i / fs);
    s += x[i] * std::sin(2 * M_PI * f * i / fs);
  }
  return 2 * std::sqrt(c * c + s * s) / (x.size() - from);
}

TEST(RationalResamplerTest, HalvingFiltersAndInterpolationCounts) {
  struct Case {
    double hz;
    double min_gain, max_gain;
  } cases[] = {{1000, 0.9, 1.1}, {6000, 0.0, 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    RationalResampler r{};
    r.input_rate = 16000;
    r.output_rate = 8000;
    r.channel_count = 1;
    r.order = 12;
    r.type = 0;
    RationalResampler_Init(&r);
    std::vector<int16_t> out;
    for (int block = 0; block < 50; ++block) {
      int16_t in[160], o[160];
      for (int i = 0; i < 160; ++i) {
        in[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * c.hz * (block * 160 + i) / 16000));
      }
      int n = 0;
      RationalResampler_Process(&r, in, 160, o, &n);
      ASSERT_EQ(80, n);
      out.insert(out.end(), o, o + n);
    }
    // Above the new Nyquist frequency the tone must not come back as an alias: measure the
    // whole output's RMS against the input amplitude.
    double e = 0;
    for (size_t i = 400; i < out.size(); ++i) e += static_cast<double>(out[i]) * out[i];
    const double gain = std::sqrt(2.0 * e / (out.size() - 400)) / 10000;
    EXPECT_GE(gain, c.min_gain);
    EXPECT_LT(gain, c.max_gain);
    if (c.hz < 4000) {
      EXPECT_NEAR(gain, ToneLevel(out, c.hz, 8000, 400) / 10000, 0.05);
    }
  }
  RationalResampler r{};
  r.input_rate = 48000;
  r.output_rate = 5535;
  r.channel_count = 1;
  r.order = 12;
  r.type = 5;
  RationalResampler_Init(&r);
  EXPECT_EQ(369, r.L);
  EXPECT_EQ(3200, r.M);
  std::vector<int16_t> in(480, 100), out(100);
  for (int block = 0; block < 20; ++block) {
    int n = 0;
    RationalResampler_Process(&r, in.data(), 480, out.data(), &n);
    EXPECT_TRUE(n == 55 || n == 56) << n;
  }
}

TEST(PitchAnalysisTest, QuietFramesGiveNoLagAndAPulseTrainItsPeriod) {
  PitchAnalysis p{};
  Pitch_ResetFilters(&p);
  Pitch_Init(&p);
  std::vector<int16_t> quiet(160, 3);
  EXPECT_EQ(0, Pitch_Estimate(&p, quiet.data()));
  // A 100 Hz voice-like pulse train at 8 kHz: period 80 samples, shorter lags weaker.
  int lag = 0;
  for (int frame = 0; frame < 6; ++frame) {
    int16_t x[160];
    for (int i = 0; i < 160; ++i) {
      const int t = (frame * 160 + i) % 80;
      x[i] = static_cast<int16_t>(8000 * std::exp(-t / 6.0) * std::cos(2 * M_PI * t / 16.0));
    }
    lag = Pitch_Estimate(&p, x);
  }
  EXPECT_EQ(80, lag);

  PitchTrack t{};
  Pitch_Init(&p);
  t = p.track;
  PitchTrack_Reset(&t);
  // Three nonzero frames before any output, which is the frame before the newest.
  EXPECT_EQ(0.0f, PitchTrack_Update(&t, 50));
  EXPECT_EQ(0.0f, PitchTrack_Update(&t, 52));
  EXPECT_EQ(0.0f, PitchTrack_Update(&t, 51));
  EXPECT_EQ(0.0f, PitchTrack_Update(&t, 53));
  EXPECT_EQ(53.0f, PitchTrack_Update(&t, 54));
  // A jump of more than 20 zeroes the tested lag.
  PitchTrack_Update(&t, 90);
  EXPECT_EQ(0.0f, PitchTrack_Update(&t, 91));
}

TEST(BinarySpectrumTest, HammingDistanceAndTheFirstWord) {
  EXPECT_EQ(32, HammingDistance32(0u, 0xFFFFFFFFu, 0));
  EXPECT_EQ(28, HammingDistance32(0u, 0xFFFFFFFFu, 4));
  auto s = std::make_unique<BinarySpectrum>();
  s->input_rate = 5535;
  s->mode = 1;
  s->level_flag = 1;
  BinarySpectrum_Init(s.get());
  BinarySpectrum_Reset(s.get());
  EXPECT_EQ(5535, s->internal_rate);
  std::vector<int16_t> noise(64);
  uint32_t seed = qx::test::TestSeed(1);
  uint32_t words[15];
  float levels[15];
  int32_t nw = 0, nl = 0, total_words = 0, hops = 0;
  while (total_words == 0) {
    for (int16_t& v : noise) {
      seed = seed * 1103515245u + 12345u;
      v = static_cast<int16_t>((seed >> 16) % 4001) - 2000;
    }
    BinarySpectrum_Process(s.get(), noise.data(), 64, words, &nw, levels, &nl);
    total_words += nw;
    ++hops;
    ASSERT_EQ(1, nl);
  }
  // Four hops fill the first 256 samples; the fifth gives the first word.
  EXPECT_EQ(5, hops);
}

TEST(HowlingDetectorTest, SteadyToneFiresInTheNinetyThirdFrameAndSilenceNever) {
  struct Case {
    double hz;
    bool fires;
  } cases[] = {{1000, true}, {120, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    auto d = std::make_unique<HowlingDetector>();
    Howling_Reset(d.get());
    d->channels = 1;
    d->sample_rate = 16000;
    d->delay_ms = 120;
    Howling_Init(d.get());
    int first = -1;
    for (int block = 0; block < 200 && first < 0; ++block) {
      int16_t x[160];
      for (int i = 0; i < 160; ++i) {
        x[i] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * c.hz * (block * 160 + i) / 16000));
      }
      if (Howling_Process(d.get(), x, 160) && block % 2 == 1) first = block / 2 + 1;
    }
    if (c.fires) {
      EXPECT_NEAR(93, first, 2);
    } else {
      EXPECT_EQ(-1, first);
    }
  }
  auto d = std::make_unique<HowlingDetector>();
  Howling_Reset(d.get());
  d->channels = 1;
  d->sample_rate = 48000;
  d->delay_ms = 120;
  Howling_Init(d.get());
  std::vector<int16_t> silence(480, 0);
  for (int block = 0; block < 1000; ++block)
    ASSERT_EQ(0, Howling_Process(d.get(), silence.data(), 480));
  EXPECT_EQ(0, d->match_counter);
}

}  // namespace
}  // namespace tesmar_apm

namespace tesmar_apm {
namespace {

// The echo preset on one noise heard again 100 ms later (8.65 hops, so the two streams' hops
// never line up exactly): the accepted lag settles within one hop of 100 ms (8 or 9 hops of
// 11.56 ms) and the smoothed delay reports it in milliseconds.
TEST(DelayEstimatorTest, EchoPresetFindsANoiseDelayedBy100Ms) {
  auto d = std::make_unique<DelayEstimator>();
  DelayEst_PresetEcho(d.get());
  d->reference_rate = 16000;
  d->near_rate = 16000;
  DelayEst_Configure(d.get());
  DelayEst_Reset(d.get());
  EXPECT_EQ(-123.0f, DelayEst_SmoothedDelayMs(d.get()));
  const int delay = 1600;
  std::vector<int16_t> noise(16000 * 6 + delay);
  uint32_t seed = qx::test::TestSeed(7);
  // Noise with the spectrum of speech-band signals: white noise through a gentle low-pass.
  double state = 0;
  for (int16_t& v : noise) {
    seed = seed * 1664525u + 1013904223u;
    state = 0.7 * state + 0.3 * (static_cast<int>(seed >> 16) % 16001 - 8000);
    v = static_cast<int16_t>(2.0 * state);
  }
  for (size_t at = delay; at + 160 <= noise.size(); at += 160) {
    DelayEst_FeedReference(d.get(), &noise[at], 160);
    DelayEst_MatchNear(d.get(), &noise[at - delay], 160, 0);
  }
  EXPECT_EQ(1, d->locked);
  EXPECT_TRUE(d->accepted_lag == 8 || d->accepted_lag == 9) << d->accepted_lag;
  EXPECT_NEAR(d->accepted_lag * 64000.0f / 5535.0f, DelayEst_SmoothedDelayMs(d.get()), 0.01f);
  EXPECT_GT(DelayEst_Similarity(d.get()), 0.6f);
}

}  // namespace
}  // namespace tesmar_apm
