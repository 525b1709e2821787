// The echo path's transforms against a long-double DFT: the mixed-radix complex FFT in both
// directions (dedicated and generic butterflies, strided input), the real inverse built on it
// and its pair, the 128-point real transform, and their memory and refusal rules; the four-lane
// passes of the packed real transform against the plain ones.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/audio_processing/mixed_radix_fft.h"
#include "media_core/audio_processing/real_fft128.h"
#include "media_core/audio_processing/real_fft_passes.h"
#include "media_core/audio_processing/spectral_fft.h"
#include "tests/support/test_kit.h"

namespace tesmar_apm {
namespace fft {
namespace {

using LongComplex = std::complex<long double>;

// sign -1: forward, +1: inverse; unscaled.
std::vector<LongComplex> LongDft(const std::vector<LongComplex>& x, int sign) {
  const size_t n = x.size();
  const long double pi = std::acos(-1.0L);
  std::vector<LongComplex> out(n);
  for (size_t k = 0; k < n; ++k) {
    LongComplex sum = 0;
    for (size_t t = 0; t < n; ++t) {
      // Reducing k * t modulo n keeps the angle within one turn, where cos and sin lose no digits
      // to a large argument: for n = 1024, k = t = 1023 the product 1046529 becomes 1.
      const long double phase = sign * 2.0L * pi * static_cast<long double>((k * t) % n) / n;
      sum += x[t] * LongComplex(std::cos(phase), std::sin(phase));
    }
    out[k] = sum;
  }
  return out;
}

// Largest deviation relative to the largest magnitude of the reference.
template <typename Got>
double RelativeError(const std::vector<LongComplex>& want, const Got& got) {
  // The error is taken against the peak of the whole reference, not bin by bin, so bins near zero
  // do not inflate it. The reference needs at least one nonzero value, and `got` is called with an
  // index.
  long double top = 0, err = 0;
  for (size_t k = 0; k < want.size(); ++k) {
    top = std::max(top, std::abs(want[k]));
    err = std::max(err, std::abs(want[k] - got(k)));
  }
  return static_cast<double>(err / top);
}

// For states the library allocated itself. The caller-memory test keeps raw pointers instead,
// since its vectors own that storage.
struct MixedDeleter {
  void operator()(MixedRadixFft* s) const { mixed_fft_free(s); }
};
using MixedPtr = std::unique_ptr<MixedRadixFft, MixedDeleter>;
struct RealDeleter {
  void operator()(RealFft* s) const { real_fft_free(s); }
};
using RealPtr = std::unique_ptr<RealFft, RealDeleter>;

TEST(MixedRadixFftTest, MatchesTheDftInBothDirections) {
  // Powers of two (radix 4 with a last 2), 3, 5, the generic butterfly (7, 11, 13, 17), a
  // prime taken whole and the canceller's lengths.
  const uint32_t seed = qx::test::TestSeed();
  // The trace puts the seed beside any failure, so the same random input can be made again.
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  // 77 is 7 x 11 and 221 is 13 x 17, so each runs two generic butterflies in a row; 60 and 480 mix
  // radices 3, 4 and 5, and 1 has nothing to combine.
  for (int n : {1, 2, 3, 4, 5, 8, 12, 17, 32, 60, 77, 128, 160, 221, 256, 480, 512, 1024}) {
    for (int inverse : {0, 1}) {
      SCOPED_TRACE(std::to_string(n) + (inverse ? " inverse" : " forward"));
      MixedPtr st(mixed_fft_alloc(n, inverse, nullptr, nullptr));
      ASSERT_NE(nullptr, st);
      std::vector<FftComplex> in(static_cast<size_t>(n)), out(in.size());
      std::vector<LongComplex> x(in.size());
      for (size_t i = 0; i < in.size(); ++i) {
        in[i] = {dist(rng), dist(rng)};
        // The reference takes the already rounded floats, so the comparison shows the transform's
        // error alone.
        x[i] = LongComplex(in[i].r, in[i].i);
      }
      ASSERT_EQ(0, mixed_fft(st.get(), in.data(), out.data()));
      // Neither direction is divided by n, so the inverse is compared with the plain sum too.
      const auto want = LongDft(x, inverse ? 1 : -1);
      EXPECT_LT(RelativeError(want, [&](size_t k) { return LongComplex(out[k].r, out[k].i); }),
                1e-5);
    }
  }
}

TEST(MixedRadixFftTest, StridedInputFactorsAndRefusals) {
  // 160 points: 4, 4, 2, 5 with the lengths that remain after each stage.
  MixedPtr st(mixed_fft_alloc(160, 0, nullptr, nullptr));
  ASSERT_NE(nullptr, st);
  // Pairs of radix and remaining length: 160 / 4 = 40, 40 / 4 = 10, 10 / 2 = 5, 5 / 5 = 1. The
  // pair after the last stage must read zero.
  const int32_t want_factors[10] = {4, 40, 4, 10, 2, 5, 5, 1, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(want_factors[i], st->stage_factors[i]) << i;

  // Every third value of a longer array.
  std::vector<FftComplex> in(160 * 3), out(160);
  std::vector<LongComplex> x(160);
  // The skipped positions hold signal as well, so a wrong stride would pick up other values and
  // miss the reference.
  for (size_t i = 0; i < in.size(); ++i) in[i] = {std::sin(0.37f * i), std::cos(0.11f * i)};
  for (size_t i = 0; i < 160; ++i) x[i] = LongComplex(in[3 * i].r, in[3 * i].i);
  ASSERT_EQ(0, mixed_fft_stride(st.get(), in.data(), out.data(), 3));
  EXPECT_LT(
      RelativeError(LongDft(x, -1), [&](size_t k) { return LongComplex(out[k].r, out[k].i); }),
      1e-5);

  // In place is refused and writes nothing.
  std::vector<FftComplex> same(160, FftComplex{1.0f, 2.0f});
  EXPECT_EQ(-1, mixed_fft(st.get(), same.data(), same.data()));
  EXPECT_EQ(2.0f, same[7].i);

  // A prime factor of 19 exceeds the butterflies; 17 is the largest they take; nor length 0.
  EXPECT_EQ(nullptr, mixed_fft_alloc(19 * 2, 0, nullptr, nullptr));
  EXPECT_EQ(nullptr, mixed_fft_alloc(0, 0, nullptr, nullptr));
  MixedPtr seventeen(mixed_fft_alloc(17 * 4, 1, nullptr, nullptr));
  EXPECT_NE(nullptr, seventeen);
}

TEST(MixedRadixFftTest, CallerMemoryIsUsedOnlyWhenLargeEnough) {
  // `size` is both offer and answer: 16 bytes are too few, so the call returns null and leaves the
  // needed number of bytes here.
  size_t size = 16;
  std::vector<unsigned char> small(16);
  EXPECT_EQ(nullptr, mixed_fft_alloc(64, 0, small.data(), &size));
  EXPECT_EQ(sizeof(MixedRadixFft) + 64 * sizeof(FftComplex), size);
  size_t asked = 0;
  // Null memory with a size pointer is a pure query; it must report the same number as the refused
  // offer.
  EXPECT_EQ(nullptr, mixed_fft_alloc(64, 0, nullptr, &asked));
  EXPECT_EQ(size, asked);
  // The extra element makes up for the integer division, which can drop up to sizeof(FftComplex) -
  // 1 bytes.
  std::vector<FftComplex> block(size / sizeof(FftComplex) + 1);
  // The state lives inside `block`, which must therefore outlast it.
  MixedRadixFft* st = mixed_fft_alloc(64, 0, block.data(), &size);
  ASSERT_EQ(static_cast<void*>(block.data()), static_cast<void*>(st));
  // An impulse at 1 gives the twiddles themselves.
  std::vector<FftComplex> in(64, FftComplex{0, 0}), out(64);
  in[1] = {1.0f, 0.0f};
  ASSERT_EQ(0, mixed_fft(st, in.data(), out.data()));
  // Bin 16 of 64 is a quarter turn: exp(-i pi / 2) = (0, -1).
  EXPECT_NEAR(0.0f, out[16].r, 1e-6);
  EXPECT_NEAR(-1.0f, out[16].i, 1e-6);

  size_t real_size = 0;
  EXPECT_EQ(nullptr, real_fft_alloc(64, 1, nullptr, &real_size));
  // Greater than the sum less 1 means at least the sum: both records and three runs of 32 complex
  // values, 32 being half the real length. Padding may add to it.
  EXPECT_GT(real_size, sizeof(RealFft) + sizeof(MixedRadixFft) + 32 * sizeof(FftComplex) * 3 - 1);
  std::vector<FftComplex> real_block(real_size / sizeof(FftComplex) + 1);
  // One byte short must be refused. The offer sits in its own variable, so real_size still holds
  // the full figure for the call that has to succeed.
  size_t offered = real_size - 1;
  EXPECT_EQ(nullptr, real_fft_alloc(64, 1, real_block.data(), &offered));
  EXPECT_NE(nullptr, real_fft_alloc(64, 1, real_block.data(), &real_size));
}

// Packs the forward DFT of a real signal as [R0, R1, I1, ..., R(n/2)].
std::vector<float> PackedSpectrum(const std::vector<float>& x) {
  // A real signal's upper bins mirror the lower ones, and bins 0 and n/2 have no imaginary part,
  // so n floats hold it all: n = 4 packs as [R0, R1, I1, R2]. The length must be even.
  std::vector<LongComplex> xc(x.begin(), x.end());
  const auto spectrum = LongDft(xc, -1);
  const size_t n = x.size();
  std::vector<float> packed(n);
  packed[0] = static_cast<float>(spectrum[0].real());
  for (size_t k = 1; k < n / 2; ++k) {
    packed[2 * k - 1] = static_cast<float>(spectrum[k].real());
    packed[2 * k] = static_cast<float>(spectrum[k].imag());
  }
  packed[n - 1] = static_cast<float>(spectrum[n / 2].real());
  return packed;
}

TEST(RealFftTest, InverseReturnsTheSignalTimesItsLength) {
  const uint32_t seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  // 10 leaves an odd half length of 5 for the complex transform; 4 leaves only 2.
  for (int n : {4, 10, 64, 256, 320, 480, 1024}) {
    SCOPED_TRACE(n);
    RealPtr st(real_fft_alloc(n, 1, nullptr, nullptr));
    ASSERT_NE(nullptr, st);
    std::vector<float> x(static_cast<size_t>(n)), time(x.size());
    for (float& v : x) v = dist(rng);
    // The temporary spectrum lives until the end of the full expression, long enough for the call
    // that reads its data.
    ASSERT_EQ(0, real_fft_inverse(st.get(), PackedSpectrum(x).data(), time.data()));
    std::vector<LongComplex> want(x.size());
    for (size_t i = 0; i < x.size(); ++i) want[i] = static_cast<long double>(n) * x[i];
    EXPECT_LT(RelativeError(want, [&](size_t i) { return LongComplex(time[i]); }), 1e-5);
  }
  RealPtr forward(real_fft_alloc(64, 0, nullptr, nullptr));
  ASSERT_NE(nullptr, forward);
  std::vector<float> freq(64, 1.0f), time(64, 3.0f);
  // A state made for the forward direction is refused, and sample 5 must keep the 3.0 it was
  // given.
  EXPECT_EQ(-1, real_fft_inverse(forward.get(), freq.data(), time.data()));
  EXPECT_EQ(3.0f, time[5]);
}

TEST(RealFftTest, OddLengthsWarnAndThePairServesTheInverse) {
  // Capturing has to start before the call that warns; the text is then compared whole, both line
  // ends included.
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, real_fft_alloc(7, 1, nullptr, nullptr));
  EXPECT_EQ("warning: Real FFT optimization must be even.\n\n",
            testing::internal::GetCapturedStderr());
  RealPtr st(real_fft_alloc(320, 1, nullptr, nullptr));
  ASSERT_NE(nullptr, st);
  EXPECT_EQ(160, st->half_fft->point_count);
  // The half-length transform alternates radix and remaining length in stage_factors, so index 2 *
  // i picks the radix: 4 x 4 x 2 x 5 = 160.
  const int32_t radices[4] = {4, 4, 2, 5};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(radices[i], st->half_fft->stage_factors[2 * i]) << i;

  RealFftPair* pair = real_fft_pair_create(256);
  ASSERT_NE(nullptr, pair);
  EXPECT_EQ(256, pair->n);
  EXPECT_FALSE(pair->forward->half_fft->inverse);
  EXPECT_TRUE(pair->inverse->half_fft->inverse);
  // A cosine at bin 3 of amplitude 1 comes back as 256 cos(2 pi 3 t / 256) / 2 * 2.
  std::vector<float> x(256), time(256);
  // The cosine puts 128 into bin 3 and 128 into its mirror, bin 253; the unscaled inverse adds the
  // two to 256 times the cosine.
  for (int t = 0; t < 256; ++t) x[static_cast<size_t>(t)] = std::cos(2 * M_PI * 3 * t / 256);
  ASSERT_EQ(0, real_fft_pair_inverse(pair, PackedSpectrum(x).data(), time.data()));
  for (int t = 0; t < 256; t += 17) EXPECT_NEAR(256 * x[static_cast<size_t>(t)], time[t], 1e-3);
  real_fft_pair_destroy(pair);
  // Destroying null must do no harm, and a pair of odd length is refused like a single transform.
  real_fft_pair_destroy(nullptr);
  EXPECT_EQ(nullptr, real_fft_pair_create(9));
}

TEST(RealFft128Test, MatchesItsDefinitionAndInvertsToSixtyFourTimes) {
  const uint32_t seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> x(128), a(128);
  for (float& v : x) v = dist(rng);
  // The transform works in place, so x stays behind as the input for the reference and the round
  // trip.
  a = x;
  real_fft128_forward(a.data());
  // Cosine sums in the even positions, +sine sums in the odd ones, bin 64 in position 1.
  const long double pi = std::acos(-1.0L);
  std::vector<LongComplex> want(128);
  std::vector<float> got(128);
  for (int k = 0; k <= 64; ++k) {
    long double c = 0, s = 0;
    for (int j = 0; j < 128; ++j) {
      c += x[static_cast<size_t>(j)] * std::cos(2 * pi * ((j * k) % 128) / 128);
      s += x[static_cast<size_t>(j)] * std::sin(2 * pi * ((j * k) % 128) / 128);
    }
    // Bins 0 and 64 have sine sums of zero, which frees position 1 for bin 64's cosine sum.
    if (k == 0) {
      want[0] = c;
    } else if (k == 64) {
      want[1] = c;
    } else {
      want[static_cast<size_t>(2 * k)] = c;
      // The sum is stored with a plus sign, the negative of the imaginary part in a DFT with
      // exponent -i.
      want[static_cast<size_t>(2 * k + 1)] = s;
    }
  }
  EXPECT_LT(RelativeError(want, [&](size_t i) { return LongComplex(a[i]); }), 1e-5);
  real_fft128_inverse(a.data());
  // The inverse runs on the forward result and gives back half the length times the input, so a
  // caller has to scale by 2 / 128.
  for (size_t i = 0; i < 128; ++i) want[i] = 64.0L * x[i];
  EXPECT_LT(RelativeError(want, [&](size_t i) { return LongComplex(a[i]); }), 1e-5);

  std::vector<float> impulse(128, 0.0f);
  // An impulse at 0 makes each cosine sum 1 and each sine sum 0. Position 1 expects 1 because it
  // holds bin 64, not a sine.
  impulse[0] = 1.0f;
  real_fft128_forward(impulse.data());
  EXPECT_FLOAT_EQ(1.0f, impulse[0]);
  EXPECT_FLOAT_EQ(1.0f, impulse[1]);
  for (int k = 1; k < 64; ++k) {
    EXPECT_NEAR(1.0f, impulse[static_cast<size_t>(2 * k)], 1e-6) << k;
    EXPECT_NEAR(0.0f, impulse[static_cast<size_t>(2 * k + 1)], 1e-6) << k;
  }
}

// Largest difference relative to the largest magnitude of the plain result.
double PassDeviation(const std::vector<float>& plain, const std::vector<float>& vec) {
  // Differences are taken in double and set against the plain peak, which must not be zero; `vec`
  // needs at least as many values as `plain`.
  double scale = 0, worst = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    scale = std::max(scale, std::fabs(static_cast<double>(plain[i])));
    worst = std::max(worst, std::fabs(static_cast<double>(plain[i]) - vec[i]));
  }
  return worst / scale;
}

TEST(RealFftPassesTest, VectorPassesAgreeWithPlainInBothDirections) {
  const uint32_t seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  const RealFftPasses plain = RealFftPasses_Plain();
  const RealFftPasses vec = RealFftPasses_Vector();
  // Sizes below one group of four (4, 8, 16), a partial group in the split (32: eight pairs
  // and the middle bin) and the sizes the module runs.
  for (int n : {4, 8, 16, 32, 64, 128, 256, 512}) {
    SCOPED_TRACE(n);
    // The qualified name takes the outer namespace's type rather than a RealFft inside namespace
    // fft.
    tesmar_apm::RealFft fft{};
    ASSERT_EQ(0, RealFft_Init(&fft, n));
    std::vector<float> x(static_cast<size_t>(n));
    for (float& v : x) v = dist(rng);
    std::vector<float> a = x, b = x;
    ASSERT_EQ(0, RealFft_ForwardWith(&fft, plain, a.data(), n));
    ASSERT_EQ(0, RealFft_ForwardWith(&fft, vec, b.data(), n));
    EXPECT_LT(PassDeviation(a, b), 1e-5);
    // And the vector set is the transform itself: cos and +sin sums of one bin.
    const int k = n / 4 - 1;
    // n = 4 gives k = 0, whose second slot is bin n/2 in the 128-point layout above, not a sine
    // sum, so it is skipped. n = 8 checks bin 1 and n = 512 bin 127.
    if (k > 0) {
      double c = 0, s = 0;
      for (int j = 0; j < n; ++j) {
        c += x[static_cast<size_t>(j)] * std::cos(2 * M_PI * j * k / n);
        s += x[static_cast<size_t>(j)] * std::sin(2 * M_PI * j * k / n);
      }
      // The sums run over n samples, so the allowed error grows with n.
      EXPECT_NEAR(c, b[static_cast<size_t>(2 * k)], 1e-4 * n);
      EXPECT_NEAR(s, b[static_cast<size_t>(2 * k + 1)], 1e-4 * n);
    }
    // Each set inverts its own forward result, so deviations of both directions add up here.
    ASSERT_EQ(0, RealFft_InverseWith(&fft, plain, a.data(), n));
    ASSERT_EQ(0, RealFft_InverseWith(&fft, vec, b.data(), n));
    EXPECT_LT(PassDeviation(a, b), 1e-5);
    for (int j = 0; j < n; j += 3) {
      // Forward and inverse together multiply by n / 2, which the factor 2 / n takes back.
      EXPECT_NEAR(x[static_cast<size_t>(j)], b[static_cast<size_t>(j)] * 2.0f / n, 1e-5) << j;
    }
    // A length other than the one given to RealFft_Init must be refused; b holds only n values, so
    // a run at n * 2 would go past its end.
    EXPECT_EQ(-1, RealFft_ForwardWith(&fft, vec, b.data(), n * 2));
  }
}

TEST(RealFftPassesTest, TheFixedTransformRunsTheVectorPassesWhereTheUnitIsReported) {
  const bool vector_unit = RealFftPasses_VectorInUse();
  const RealFftPasses want = vector_unit ? RealFftPasses_Vector() : RealFftPasses_Plain();
  // The entries themselves are compared, because the results of the two sets agree to 1e-5 and
  // could not show which one is in use.
  for (const RealFftPasses* in_use : {&real_fft128_passes(), &RealFftPasses_InUse()}) {
    EXPECT_EQ(want.first_stage, in_use->first_stage);
    EXPECT_EQ(want.middle_stage, in_use->middle_stage);
    EXPECT_EQ(want.post_pass, in_use->post_pass);
    EXPECT_EQ(want.pre_pass, in_use->pre_pass);
  }
#if defined(__ARM_NEON) || defined(__SSE2__)
  // A build that targets NEON or SSE2 must report the vector unit, or the plain passes would be
  // used unnoticed.
  EXPECT_TRUE(vector_unit);
#endif
}

// The module's transforms (the passes in use) against the plain passes at every size they run.
TEST(RealFftPassesTest, TransformsInUseEqualThePlainPasses) {
  for (int n : {64, 128, 256, 512}) {
    tesmar_apm::RealFft fft;
    ASSERT_EQ(0, RealFft_Init(&fft, n));
    std::vector<float> x(static_cast<size_t>(n));
    // A sine plus a sawtooth of period 7, which divides none of these sizes, spreads the signal
    // over many bins without a seed.
    for (int j = 0; j < n; ++j) x[static_cast<size_t>(j)] = std::sin(0.37f * j) + 0.25f * (j % 7);
    std::vector<float> a = x, b = x;
    ASSERT_EQ(0, RealFft_Forward(&fft, a.data(), n));
    ASSERT_EQ(0, RealFft_ForwardWith(&fft, RealFftPasses_Plain(), b.data(), n));
    EXPECT_LT(PassDeviation(a, b), 1e-5) << n;
    ASSERT_EQ(0, RealFft_Inverse(&fft, a.data(), n));
    ASSERT_EQ(0, RealFft_InverseWith(&fft, RealFftPasses_Plain(), b.data(), n));
    EXPECT_LT(PassDeviation(a, b), 1e-5) << n;
  }
}

}  // namespace
}  // namespace fft
}  // namespace tesmar_apm
