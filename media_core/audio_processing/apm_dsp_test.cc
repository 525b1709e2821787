// The module's building blocks against their definitions: transforms against a naive DFT,
// band splits against reconstruction, stores, meters and network layers against hand-worked
// values, and the log sink and fatal checks.
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/audio_processing/apm_log.h"
#include "media_core/audio_processing/level_meter.h"
#include "media_core/audio_processing/nn_layers.h"
#include "media_core/audio_processing/real_fft.h"
#include "media_core/audio_processing/sample_buffers.h"
#include "media_core/audio_processing/scaled_fft.h"
#include "media_core/audio_processing/sparse_fir_filter.h"
#include "media_core/audio_processing/splitting_filter.h"
#include "media_core/audio_processing/three_band_filter_bank.h"
#include "tests/support/test_kit.h"

namespace tesmar_apm {
namespace {

// The reference the fast transforms are held to: the plain sum with a negative exponent and no
// scaling, in double precision. Its cost grows with n squared, which is bearable for the 512
// points or fewer used here.
std::vector<std::complex<double>> NaiveDft(const std::vector<std::complex<double>>& x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> out(n);
  for (size_t k = 0; k < n; ++k) {
    std::complex<double> sum = 0;
    for (size_t t = 0; t < n; ++t) sum += x[t] * std::polar(1.0, -2.0 * M_PI * k * t / n);
    out[k] = sum;
  }
  return out;
}

TEST(RealFftTest, MatchesNaiveDftAndInvertsForEverySize) {
  const uint32_t seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
  for (int n : {4, 8, 64, 128, 256, 512}) {
    SCOPED_TRACE(n);
    RealFft fft;
    ASSERT_EQ(0, RealFft_Init(&fft, n));
    std::vector<float> x(n);
    std::vector<std::complex<double>> xc(n);
    for (int i = 0; i < n; ++i) xc[i] = x[i] = dist(rng);
    std::vector<float> a = x;
    ASSERT_EQ(0, RealFft_Forward(&fft, a.data(), n));
    const auto want = NaiveDft(xc);
    std::vector<float> re(n), im(n);
    RealFft_Unpack(re.data(), im.data(), a.data(), n);
    // The allowance grows with the size because a bin adds up n samples of magnitude up to 1000:
    // 0.4 for n = 4 and 51.2 for n = 512.
    const double tolerance = 1e-4 * n * 1000.0;
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(want[k].real(), re[k], tolerance) << k;
      EXPECT_NEAR(want[k].imag(), im[k], tolerance) << k;
    }
    ASSERT_EQ(0, RealFft_Inverse(&fft, a.data(), n));
    // The round trip comes back multiplied by n / 2. For n = 4 a sample of 10 returns as 20, and
    // 20 * 2 / 4 is 10 again.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], a[i] * 2.0f / n, 0.05f) << i;
  }
}

TEST(RealFftTest, ConstantAndCosineAndRefusals) {
  RealFft fft;
  ASSERT_EQ(0, RealFft_Init(&fft, 256));
  std::vector<float> a(256, 1.0f);
  ASSERT_EQ(0, RealFft_Forward(&fft, a.data(), 256));
  EXPECT_NEAR(256.0f, a[0], 1e-3);
  for (int i = 1; i < 256; ++i) EXPECT_NEAR(0.0f, a[i], 1e-3) << i;
  for (int j = 0; j < 256; ++j) a[j] = static_cast<float>(std::cos(2 * M_PI * 8 * j / 256));
  ASSERT_EQ(0, RealFft_Forward(&fft, a.data(), 256));
  // Eight whole cycles in 256 samples fall in bin 8, whose real part sits at index 2 * 8 = 16 and
  // its imaginary part at 17. A unit cosine is shared between bins 8 and 248, hence 256 / 2 = 128.
  EXPECT_NEAR(128.0f, a[16], 1e-3);
  EXPECT_NEAR(0.0f, a[17], 1e-3);

  RealFft big;
  EXPECT_EQ(-1, RealFft_Init(&big, 1024));
  std::vector<float> keep(128, 3.0f);
  // The transform was set up for 256 points, so a length of 128 is refused, and the loop below
  // checks that the refused call left the buffer untouched.
  EXPECT_EQ(-1, RealFft_Forward(&fft, keep.data(), 128));
  for (float v : keep) ASSERT_EQ(3.0f, v);
}

TEST(ScaledFftTest, FourEightyPointsMatchTheScaledDft) {
  ScaledFft* st = scaled_fft_create(480);
  ASSERT_NE(nullptr, st);
  // Pairs of radix and remaining length: 480 = 5 * 96, 96 = 3 * 32, 32 = 4 * 8, 8 = 2 * 4, 4 = 4 *
  // 1. The list ends when the remaining length is 1.
  const int16_t want_factors[10] = {5, 96, 3, 32, 4, 8, 2, 4, 4, 1};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(want_factors[i], st->stage_factors[i]) << i;
  const uint32_t seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<FftComplex> in(480), out(480);
  std::vector<std::complex<double>> xc(480);
  for (int i = 0; i < 480; ++i) {
    in[i] = {dist(rng), dist(rng)};
    xc[i] = {in[i].r, in[i].i};
  }
  scaled_fft(st, in.data(), out.data());
  const auto want = NaiveDft(xc);
  for (int k = 0; k < 480; ++k) {
    // This forward transform divides by its length, unlike RealFft_Forward, so the reference is
    // divided by 480 before comparing.
    EXPECT_NEAR(want[k].real() / 480, out[k].r, 1e-5) << k;
    EXPECT_NEAR(want[k].imag() / 480, out[k].i, 1e-5) << k;
  }
  scaled_fft_free(st);
  EXPECT_EQ(nullptr, scaled_fft_create(7 * 16));
  scaled_fft_free(nullptr);
}

TEST(ThreeBandFilterBankTest, TonesLandInTheirBandAndTheSplitReconstructs) {
  // Each band is 8 kHz wide, a third of the 24 kHz that 48 kHz sampling can carry, so the tones
  // sit in bands 0, 1 and 2, well away from the edges at 8 and 16 kHz.
  struct Case {
    double hz;
    int band;
  } cases[] = {{1000, 0}, {12000, 1}, {20000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    ThreeBandFilterBank bank(480);
    std::vector<float> in(480 * 20), merged(480 * 20);
    std::vector<std::vector<float>> bands(3, std::vector<float>(160 * 20));
    for (size_t i = 0; i < in.size(); ++i) in[i] = 10000.0f * std::sin(2 * M_PI * c.hz * i / 48000);
    for (int f = 0; f < 20; ++f) {
      float* out[3] = {&bands[0][160 * f], &bands[1][160 * f], &bands[2][160 * f]};
      bank.Analysis(&in[480 * f], 480, out);
      const float* back[3] = {out[0], out[1], out[2]};
      bank.Synthesis(back, 160, &merged[480 * f]);
    }
    double energy[3] = {};
    for (int b = 0; b < 3; ++b) {
      // The first five frames of 160 band samples are skipped so that the filters' start-up does
      // not count.
      for (int i = 800; i < 3200; ++i) energy[b] += bands[b][i] * bands[b][i];
    }
    const double total = energy[0] + energy[1] + energy[2];
    EXPECT_GT(energy[c.band] / total, 0.97);
    // Reconstruction: the same tone comes back at nearly the same amplitude, delayed, with a
    // small error after aligning by the best lag.
    double best = 1e30;
    // A tone repeats, so 64 lags cover a full period even at 1 kHz (48 samples) and a match exists
    // whatever the delay. The largest index read, 8999 + 63 = 9062, stays inside the 9600 samples.
    for (int lag = 0; lag < 64; ++lag) {
      double err = 0;
      for (int i = 2000; i < 9000; ++i) err += std::pow(merged[i + lag] - in[i], 2);
      best = std::min(best, err);
    }
    double power = 0;
    for (int i = 2000; i < 9000; ++i) power += in[i] * in[i];
    EXPECT_LT(10 * std::log10(best / power), -25.0) << "reconstruction error too large";
  }
}

TEST(SplittingFilterTest, LowSineComesBackDelayedWithQuietHighBand) {
  SplitState a1{}, a2{}, s1{}, s2{};
  std::vector<int16_t> in(320 * 30), low(160 * 30), high(160 * 30), out(320 * 30);
  for (size_t i = 0; i < in.size(); ++i) {
    in[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 700.0 * i / 32000));
  }
  for (int f = 0; f < 30; ++f) {
    Split_Analysis(&in[320 * f], 320, &low[160 * f], &high[160 * f], &a1, &a2);
    Split_Synthesis(&low[160 * f], &high[160 * f], 160, &out[320 * f], &s1, &s2);
  }
  double high_energy = 0, low_energy = 0;
  for (int i = 800; i < 4800; ++i) {
    // The int16 product is computed in int and is at most 2^30, so it cannot overflow before it is
    // added to the double.
    high_energy += high[i] * high[i];
    low_energy += low[i] * low[i];
  }
  EXPECT_LT(high_energy / low_energy, 1e-3);
  double best = 1e30, power = 0;
  for (int lag = 0; lag < 16; ++lag) {
    double err = 0;
    for (int i = 2000; i < 9000; ++i) err += std::pow(out[i + lag] - in[i], 2.0);
    best = std::min(best, err);
  }
  for (int i = 2000; i < 9000; ++i) power += static_cast<double>(in[i]) * in[i];
  EXPECT_LT(10 * std::log10(best / power), -25.0);
}

TEST(SparseFirFilterTest, TapsReadEarlierBlocksFromTheState) {
  const float coeffs[2] = {1.0f, 0.5f};
  // Two taps with spacing 4 and offset 2 give delays of 2 and 2 + 4 = 6 samples. With blocks of 5,
  // out2[1] is 5 + 0.5 * 1 = 5.5 and takes both inputs from the first block, so it fails if
  // history is lost.
  SparseFirFilter filter(coeffs, 2, 4, 2);
  std::vector<float> in1 = {1, 2, 3, 4, 5}, in2 = {6, 7, 8, 9, 10};
  std::vector<float> out1(5), out2(5);
  filter.Filter(in1.data(), 5, out1.data());
  filter.Filter(in2.data(), 5, out2.data());
  // out[i] = in[i - 2] + 0.5 in[i - 6] over the joined input 1..10.
  std::vector<float> joined = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (int i = 0; i < 10; ++i) {
    float want = (i >= 2 ? joined[i - 2] : 0) + 0.5f * (i >= 6 ? joined[i - 6] : 0);
    EXPECT_FLOAT_EQ(want, i < 5 ? out1[i] : out2[i - 5]) << i;
  }
  const int16_t peak[3] = {5, -32768, 7};
  // The magnitude of -32768 is 32768, one more than int16 can hold, so the result is held at
  // 32767. An empty input gives 0.
  EXPECT_EQ(32767, MaxAbsInt16(peak, 3));
  EXPECT_EQ(0, MaxAbsInt16(peak, 0));
}

TEST(SampleBuffersTest, StoresKeepTheirBounds) {
  auto fifo = std::make_unique<SampleFifo>();
  SampleFifo_Clear(fifo.get());
  fifo->count = 47950;
  std::vector<int16_t> hundred(100, 9);
  SampleFifo_Append(fifo.get(), hundred.data(), 100);
  EXPECT_EQ(48000, fifo->count);

  auto ring = std::make_unique<SampleRing>();
  SampleRing_Reset(ring.get());
  std::vector<int16_t> many(48000, 1);
  SampleRing_Write(ring.get(), many.data(), 48000);
  EXPECT_EQ(47999, SampleRing_Fill(ring.get()));
  SampleRing_Reset(ring.get());
  std::vector<int16_t> thirty(30);
  for (int i = 0; i < 30; ++i) thirty[i] = static_cast<int16_t>(i + 1);
  SampleRing_Write(ring.get(), thirty.data(), 30);
  std::vector<int16_t> got(40, -1);
  // A plain read is all or nothing: with 30 samples stored and 40 asked for, it returns 0 and
  // consumes nothing, which is why the next call still finds the 30. That call returns the number
  // of zeros it added, 40 - 30 = 10.
  EXPECT_EQ(0, SampleRing_Read(ring.get(), got.data(), 40));
  EXPECT_EQ(-1, got[0]);
  EXPECT_EQ(10, SampleRing_ReadOrZero(ring.get(), got.data(), 40));
  for (int i = 0; i < 30; ++i) EXPECT_EQ(i + 1, got[i]);
  for (int i = 30; i < 40; ++i) EXPECT_EQ(0, got[i]);

  auto line = std::make_unique<DelayLine>();
  memset(line.get(), 0, sizeof(DelayLine));
  line->channels = 1;
  line->sample_rate = 1000;
  line->delay_ms = 10.0f;
  // The delay in samples comes from the two fields set above, 10 ms * 1000 / 1000 = 10, so they
  // must be filled in first. The zeroed history supplies the 10 silent samples at the start of the
  // output.
  DelayLine_SetDelay(line.get());
  EXPECT_EQ(10, line->delay_samples);
  std::vector<int16_t> ramp(25), out(25);
  for (int i = 0; i < 25; ++i) ramp[i] = static_cast<int16_t>(i);
  DelayLine_Process(line.get(), ramp.data(), 25, out.data());
  for (int i = 0; i < 25; ++i) EXPECT_EQ(i < 10 ? 0 : i - 10, out[i]) << i;

  const float floats[5] = {40000.0f, -40000.0f, 1.9f, -1.9f, 0.0f};
  int16_t ints[5];
  // Values beyond the int16 range are clamped to its limits; the rest are cut toward zero, not
  // rounded, so 1.9 gives 1 and -1.9 gives -1.
  Samples_FloatToInt16(floats, 5, ints);
  EXPECT_EQ(32767, ints[0]);
  EXPECT_EQ(-32768, ints[1]);
  EXPECT_EQ(1, ints[2]);
  EXPECT_EQ(-1, ints[3]);
}

TEST(LevelMeterTest, FullScaleReadsZeroAndSilenceFallsEightyDbIn300Ms) {
  LevelMeter meter{};
  meter.sample_rate = 16000;
  meter.channels = 1;
  meter.release_ms = 300.0f;
  LevelMeter_Reset(&meter);
  LevelMeter_Init(&meter);
  // 4800 samples at 16 kHz last 300 ms, exactly the release time, so after one full-scale sample
  // the last entry must have fallen to -80 dB.
  std::vector<int16_t> block(4800, 0);
  block[0] = -32768;
  std::vector<float> levels(4800);
  ASSERT_EQ(4800, LevelMeter_Levels(&meter, block.data(), 4800, levels.data()));
  EXPECT_NEAR(0.0f, levels[0], 1e-3);
  EXPECT_NEAR(-80.0f, levels[4800 - 1], 0.1f);
}

TEST(NnLayersTest, ZeroLayersSaturationAndAHeldState) {
  const int8_t zeros[8] = {};
  FullLayer tanh_layer = {zeros, zeros, 2, 2, kActivationTanh};
  FullLayer sigmoid_layer = {zeros, zeros, 2, 2, kActivationSigmoid};
  const float input[2] = {3.0f, -1.0f};
  float out[2];
  // Zero weights and biases make the sum 0 whatever the input, which leaves the activation's value
  // at 0: 0 for tanh and 0.5 for the sigmoid.
  full_layer_compute(&tanh_layer, out, input);
  EXPECT_FLOAT_EQ(0.0f, out[0]);
  full_layer_compute(&sigmoid_layer, out, input);
  EXPECT_FLOAT_EQ(0.5f, out[1]);
  // The ends are compared exactly, not within a tolerance. The sigmoid's limit is twice the tanh
  // one because sigmoid(x) = 0.5 + 0.5 * tanh(x / 2). A NaN input also has to come out as 1.
  EXPECT_EQ(1.0f, tansig_approx(9.0f));
  EXPECT_EQ(-1.0f, tansig_approx(-8.0f));
  EXPECT_EQ(1.0f, tansig_approx(NAN));
  EXPECT_EQ(1.0f, sigmoid_approx(16.0f));
  EXPECT_EQ(0.0f, sigmoid_approx(-16.0f));
  for (float x : {-3.0f, -0.7f, 0.01f, 0.5f, 2.2f})
    EXPECT_NEAR(std::tanh(x), tansig_approx(x), 1e-4);

  // Update gate driven far above 16: the state is kept whatever the candidate says.
  const int8_t biases[3] = {127, 0, 127};
  const int8_t in_weights[3] = {127, 0, 127};
  const int8_t state_weights[3] = {0, 0, 0};
  RecurrentLayer gru = {biases, in_weights, state_weights, 1, 1, kActivationTanh};
  float state = 0.25f;
  const float big = 40.0f;
  // With the update gate at exactly 1 the candidate gets a weight of 0, so the state, updated in
  // place, is still 0.25.
  recurrent_layer_compute(&gru, &state, &big);
  EXPECT_FLOAT_EQ(0.25f, state);
}

std::string g_captured;
void Capture(const char* text, int length) { g_captured.append(text, static_cast<size_t>(length)); }

TEST(ApmLogTest, LinesCarryThePrefixAndNullRestoresTheDefault) {
  g_captured.clear();
  ApmLog_SetSink(&Capture);
  APM_LOG("value %d\n", 42);
  ApmLog_SetSink(nullptr);
  // Position 0 demands that the prefix opens the line. The source line number between the two
  // searched pieces is left unchecked, so edits higher up do not break the test.
  EXPECT_EQ(0u, g_captured.find("[TesmarApm]: (apm_dsp_test.cc: "));
  EXPECT_NE(std::string::npos, g_captured.find(") value 42\n"));
  testing::internal::CaptureStdout();
  APM_LOG("to stdout\n");
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("to stdout"));
  EXPECT_EQ("x == y (7 vs. 8)", ApmCheck_MakeOpText(7, 8, "x == y"));
}

void ToStderr(const char* text, int /*length*/) { fputs(text, stderr); }

TEST(ApmLogDeathTest, FailedChecksAbortWithTheReport) {
  // The report goes through the sink; the death test reads standard error.
  ApmLog_SetSink(&ToStderr);
  const int seven = 7, eight = 8;
  // The statement runs in a child process, so the abort does not end the test run. The expected
  // text is a regular expression, hence the escaped parentheses, and the report quotes the
  // argument names, hence the named constants.
  EXPECT_DEATH(APM_CHECK_EQ(seven, eight), "Check failed: seven == eight \\(7 vs. 8\\)");
  EXPECT_DEATH(ThreeBandFilterBank bank(481), "481 is not evenly divisible by 3");
  const float c[1] = {1.0f};
  EXPECT_DEATH(SparseFirFilter filter(c, 1, 0, 0), "sparsity >= 1");
  ApmLog_SetSink(nullptr);
}

}  // namespace
}  // namespace tesmar_apm
