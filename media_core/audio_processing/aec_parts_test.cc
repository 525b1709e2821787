// The echo canceller's parts against their definitions: the element ring, the echo filter's
// real FFT, the MDF canceller's sizes, requests and linear cancellation, the core's delay
// estimator, the scalar and four-lane kernels, and the canceller's frame and delay rules.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/audio_processing/aec_core.h"
#include "media_core/audio_processing/aec_delay_estimator.h"
#include "media_core/audio_processing/aec_kernels.h"
#include "media_core/audio_processing/apm_handle.h"
#include "media_core/audio_processing/echo_canceller.h"
#include "media_core/audio_processing/element_ring.h"
#include "media_core/audio_processing/mdf_canceller.h"
#include "media_core/audio_processing/spectral_fft.h"
#include "media_core/audio_processing/tesmar_aec.h"
#include "media_core/audio_processing/tesmar_apm.h"
#include "tests/support/test_kit.h"

namespace tesmar_apm {
namespace {

std::string g_log;
void Collect(const char* text, int length) { g_log.append(text, static_cast<size_t>(length)); }

TEST(ElementRingTest, WrapsCopiesAcrossTheEndAndClampsMoves) {
  ElementRing* ring = ElementRing_Create(4, sizeof(int32_t));
  ASSERT_NE(nullptr, ring);
  EXPECT_EQ(nullptr, ElementRing_Create(0, 4));
  const int32_t a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  EXPECT_EQ(3u, ElementRing_Write(ring, a, 3));
  int32_t out[4] = {};
  void* ptr = nullptr;
  EXPECT_EQ(2u, ElementRing_Read(ring, &ptr, out, 2));
  EXPECT_NE(static_cast<void*>(out), ptr);  // in one piece: a pointer into the ring
  EXPECT_EQ(1, static_cast<int32_t*>(ptr)[0]);
  EXPECT_EQ(3u, ElementRing_Write(ring, b, 3));
  EXPECT_EQ(4u, ElementRing_AvailableRead(ring));
  EXPECT_EQ(1, ring->wrapped);
  EXPECT_EQ(0u, ElementRing_Write(ring, b, 1));  // full
  EXPECT_EQ(4u, ElementRing_Read(ring, &ptr, out, 4));
  EXPECT_EQ(static_cast<void*>(out), ptr);  // wrapped: both pieces copied
  EXPECT_EQ((std::vector<int32_t>{3, 4, 5, 6}), std::vector<int32_t>(out, out + 4));
  // Two elements readable again after moving back by 2; -10 moves only as far as there is room.
  ElementRing_Init(ring);
  ElementRing_Write(ring, a, 2);
  EXPECT_EQ(-2, ElementRing_MoveRead(ring, -10));
  EXPECT_EQ(4u, ElementRing_AvailableRead(ring));
  EXPECT_EQ(4, ElementRing_MoveRead(ring, 10));
  ElementRing_Free(ring);
}

TEST(SpectralFftTest, HalfComplexOrderMatchesTheDftAndInverts) {
  SpectralFft fft;
  ASSERT_EQ(0, SpectralFft_Init(&fft, 256));
  // The initialisation chose the four-lane passes exactly where the build has them in use (on
  // x86 and under the emulator), so the checks below run them.
  const RealFftPasses want =
      RealFftPasses_VectorInUse() ? RealFftPasses_Vector() : RealFftPasses_Plain();
  EXPECT_EQ(want.first_stage, SpectralFft_Passes().first_stage);
  EXPECT_EQ(want.middle_stage, SpectralFft_Passes().middle_stage);
  EXPECT_EQ(want.post_pass, SpectralFft_Passes().post_pass);
  EXPECT_EQ(want.pre_pass, SpectralFft_Passes().pre_pass);
  std::vector<float> x(256), X(256), back(256);
  const uint32_t seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1000, 1000);
  for (float& v : x) v = u(rng);
  SpectralFft_Forward(&fft, x.data(), X.data());
  for (int k : {0, 1, 17, 64, 127, 128}) {
    double re = 0, im = 0;
    for (int n = 0; n < 256; ++n) {
      re += x[n] * std::cos(2 * M_PI * k * n / 256) / 256;
      im -= x[n] * std::sin(2 * M_PI * k * n / 256) / 256;
    }
    if (k == 0) {
      EXPECT_NEAR(re, X[0], 1e-3);
    } else if (k == 128) {
      EXPECT_NEAR(re, X[255], 1e-3);
    } else {
      EXPECT_NEAR(re, X[2 * k - 1], 1e-3) << k;
      EXPECT_NEAR(im, X[2 * k], 1e-3) << k;
    }
  }
  SpectralFft_Inverse(&fft, X.data(), back.data());
  for (int n = 0; n < 256; ++n) ASSERT_NEAR(x[n], back[n], 1e-2);
  std::vector<float> ones(256, 1.0f);
  SpectralFft_Forward(&fft, ones.data(), X.data());
  EXPECT_NEAR(1.0f, X[0], 1e-6);
  for (int i = 1; i < 256; ++i) ASSERT_NEAR(0.0f, X[i], 1e-6);
}

TEST(MdfCancellerTest, SizesRequestsAndRadius) {
  MdfCanceller* m = MdfCanceller_Create(128, 5376, 1, 1);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(42, m->M);
  EXPECT_EQ(256, m->N);
  int32_t cell = 0;
  EXPECT_EQ(0, mdf_echo_ctl(m, 27, &cell));
  EXPECT_EQ(5376, cell);
  EXPECT_EQ(0, mdf_echo_ctl(m, 25, &cell));
  EXPECT_EQ(16000, cell);
  EXPECT_EQ(0, mdf_echo_ctl(m, 3, &cell));
  EXPECT_EQ(128, cell);
  const struct {
    int32_t rate;
    float radius;
  } radii[] = {{11999, 0.9f}, {12000, 0.982f}, {23999, 0.982f}, {24000, 0.992f}};
  for (const auto& r : radii) {
    int32_t v = r.rate;
    EXPECT_EQ(0, mdf_echo_ctl(m, 24, &v));
    EXPECT_FLOAT_EQ(r.radius, m->notch_radius) << r.rate;
  }
  cell = 1;
  EXPECT_EQ(0, mdf_echo_ctl(m, 36, &cell));
  EXPECT_EQ(1, m->M);
  cell = 500;  // beyond the buffers: bounded to the block count of creation
  EXPECT_EQ(0, mdf_echo_ctl(m, 36, &cell));
  EXPECT_EQ(42, m->M);
  EXPECT_EQ(-1, mdf_echo_ctl(m, 37, &cell));
  // The initial proportional steps decay by exp(-2.4 / M) and sum to 0.8.
  float sum = 0;
  for (float p : m->prop) sum += p;
  EXPECT_NEAR(0.8f, sum, 1e-5);
  EXPECT_NEAR(std::exp(-2.4f / 42), m->prop[1] / m->prop[0], 1e-5);
  MdfCanceller_Free(m);
}

// White noise through a short random echo path: the output falls far below the echo.
TEST(MdfCancellerTest, CancelsALinearEchoOfNoise) {
  MdfCanceller* m = MdfCanceller_Create(128, 1024, 1, 1);
  MdfCanceller_Reset(m);
  std::mt19937 rng(qx::test::TestSeed(5));
  std::normal_distribution<float> g(0, 1);
  std::vector<float> h(400);
  for (size_t i = 200; i < h.size(); ++i)
    h[i] = 0.3f * g(rng) * std::exp(-static_cast<float>(i - 200) / 60.0f);
  std::vector<float> far(16000 * 8);
  for (float& v : far) v = 2000 * g(rng);
  double echo_late = 0, out_late = 0;
  int16_t near[128], far16[128], out[128];
  for (size_t at = 0; at + 128 <= far.size(); at += 128) {
    for (int i = 0; i < 128; ++i) {
      double e = 0;
      for (size_t k = 0; k < h.size() && k <= at + i; ++k) e += h[k] * far[at + i - k];
      near[i] = static_cast<int16_t>(e);
      far16[i] = static_cast<int16_t>(far[at + i]);
    }
    int32_t dominant = 0;
    MdfCanceller_Process(m, near, far16, out, &dominant);
    if (at > far.size() * 3 / 4) {
      for (int i = 0; i < 128; ++i) {
        echo_late += static_cast<double>(near[i]) * near[i];
        out_late += static_cast<double>(out[i]) * out[i];
      }
    }
  }
  EXPECT_GT(10 * std::log10(echo_late / out_late), 20.0);
  int32_t dominant_block = 0;
  mdf_echo_ctl(m, 33, &dominant_block);
  EXPECT_EQ(1, dominant_block);  // the path starts 200 samples in: the second block
  int16_t adapted = 0;
  mdf_echo_ctl(m, 32, &adapted);
  EXPECT_EQ(1, adapted);
  MdfCanceller_Free(m);
}

TEST(MdfKernelsTest, FourLaneFormsMatchThePlainOnes) {
  const MdfKernels plain = MdfKernels_Plain();
  const MdfKernels vec = MdfKernels_Vector();
  const uint32_t seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1, 1);
  // Powers of two as the canceller uses them, and lengths that leave pairs after the groups.
  for (int n : {4, 8, 14, 20, 256, 512}) {
    SCOPED_TRACE(n);
    const int blocks = 5;
    std::vector<float> x(blocks * n), w(blocks * n), e(n), steps(n / 2 + 1);
    for (float& v : x) v = 3000 * u(rng);
    for (float& v : w) v = u(rng);
    for (float& v : e) v = 500 * u(rng);
    for (float& v : steps) v = 1e-6f * (1 + u(rng));
    std::vector<float> o1(n, 7), o2(n, -7);
    plain.foreground_product(x.data(), w.data(), o1.data(), n, blocks);
    vec.foreground_product(x.data(), w.data(), o2.data(), n, blocks);
    EXPECT_EQ(0, std::memcmp(o1.data(), o2.data(), n * sizeof(float)));
    vec.background_product(x.data(), w.data(), o2.data(), n, blocks);
    EXPECT_EQ(0, std::memcmp(o1.data(), o2.data(), n * sizeof(float)));
    plain.weighted_conjugate_product(steps.data(), 0.37f, x.data(), e.data(), o1.data(), n);
    vec.weighted_conjugate_product(steps.data(), 0.37f, x.data(), e.data(), o2.data(), n);
    EXPECT_EQ(0, std::memcmp(o1.data(), o2.data(), n * sizeof(float)));
  }
  // Steps over two microphones and two loudspeakers, weights laid out with a larger stride
  // than the blocks in use; one block made clearly the strongest.
  const int n = 256, mics = 2, speakers = 2, stride = 12, blocks = 9;
  std::vector<float> w(mics * stride * speakers * n);
  for (float& v : w) v = 0.05f * u(rng);
  for (int k = 0; k < n; ++k) w[(6 * speakers + 1) * n + k] *= 8;
  std::vector<float> s1(blocks), s2(blocks);
  const int i1 = plain.proportional_steps(w.data(), n, blocks, mics, speakers, stride, s1.data());
  const int i2 = vec.proportional_steps(w.data(), n, blocks, mics, speakers, stride, s2.data());
  EXPECT_EQ(6, i1);
  EXPECT_EQ(i1, i2);
  for (int i = 0; i < blocks; ++i) EXPECT_NEAR(s1[i], s2[i], 1e-6f * s1[i]) << i;
  // Weights too small to lift any block above 1: index 0, equal steps.
  std::fill(w.begin(), w.end(), 1e-4f);
  EXPECT_EQ(0, vec.proportional_steps(w.data(), n, blocks, mics, speakers, stride, s2.data()));
  EXPECT_EQ(0, plain.proportional_steps(w.data(), n, blocks, mics, speakers, stride, s1.data()));
  for (int i = 0; i < blocks; ++i) EXPECT_NEAR(s1[i], s2[i], 1e-6f * s1[i]) << i;

  // A canceller picks the four-lane forms exactly where the vector unit is reported.
  MdfCanceller* m = MdfCanceller_Create(128, 1024, 1, 1);
  const bool vector_unit = (SpectralFft_CpuFeatures() & 4u) != 0;
  EXPECT_EQ(vector_unit ? vec.foreground_product : plain.foreground_product,
            MdfKernels_Table()->foreground_product);
  EXPECT_EQ(vector_unit ? vec.proportional_steps : plain.proportional_steps,
            MdfKernels_Table()->proportional_steps);
  MdfCanceller_Free(m);
#if defined(__ARM_NEON)
  EXPECT_TRUE(vector_unit);
#endif
}

TEST(AecDelayEstimatorTest, EdgeCases) {
  using namespace aec;  // NOLINT
  EXPECT_EQ(nullptr, delay_estimator_far_create(55, 100));
  EXPECT_EQ(nullptr, delay_estimator_far_create(129, 1));
  DelayEstimatorFar* far = delay_estimator_far_create(129, 100);
  aec::DelayEstimator* est = delay_estimator_create(far, 100);
  ASSERT_NE(nullptr, est);
  delay_estimator_far_init(far);
  delay_estimator_init(est);
  EXPECT_EQ(-1, delay_estimator_set_lookahead(est, 101));
  EXPECT_EQ(2, delay_estimator_set_lookahead(est, 2));
  EXPECT_EQ(2, delay_estimator_soft_reset(est, 5));
  EXPECT_EQ(0, delay_estimator_lookahead(est));
  EXPECT_EQ(-1, delay_estimator_set_allowed_offset(est, -1));
  EXPECT_EQ(-1, delay_estimator_enable_robust_validation(est, 2));
  EXPECT_EQ(0, delay_estimator_enable_robust_validation(est, 1));
  std::vector<float> spectrum(129, 0.0f);
  EXPECT_EQ(-1, delay_estimator_add_far_spectrum(far, spectrum.data(), 128));
  // An all-zero far end sets no bits and never gives a delay.
  std::mt19937 rng(qx::test::TestSeed(1));
  std::uniform_real_distribution<float> u(0, 1000);
  for (int block = 0; block < 500; ++block) {
    std::vector<float> near(129);
    for (float& v : near) v = u(rng);
    ASSERT_EQ(0, delay_estimator_add_far_spectrum(far, spectrum.data(), 129));
    ASSERT_EQ(-2, delay_estimator_process(est, near.data(), 129));
  }
  EXPECT_EQ(0.0f, delay_estimator_last_delay_quality(est));
  EXPECT_EQ(-1, delay_estimator_process(est, nullptr, 129));
  delay_estimator_free(est);
  delay_estimator_far_free(far);
}

// Noise blocks of 128 at 16 kHz, the near end 96 ms (12 blocks) behind the far end, turned into
// magnitude spectra the way the core does (256-point transform, bin pairs summed below 64).
TEST(AecDelayEstimatorTest, FindsTwelveBlocksWithinThreeSeconds) {
  using namespace aec;  // NOLINT
  DelayEstimatorFar* far = delay_estimator_far_create(kBins, 100);
  aec::DelayEstimator* est = delay_estimator_create(far, 100);
  delay_estimator_far_init(far);
  delay_estimator_init(est);
  delay_estimator_set_lookahead(est, 0);
  delay_estimator_enable_robust_validation(est, 1);
  delay_estimator_set_allowed_offset(est, 6);
  std::mt19937 rng(qx::test::TestSeed(9));
  std::normal_distribution<float> g(0, 1000);
  std::vector<float> x(16000 * 4);
  // Noise bursts so the spectra keep changing.
  for (size_t i = 0; i < x.size(); ++i) x[i] = g(rng) * (((i / 1200) % 3) ? 1.0f : 0.1f);
  auto magnitude = [](const float* block256, float* out) {
    float a[kFftLength];
    std::memcpy(a, block256, sizeof(a));
    RealFft_Forward(CoreFft(), a, kFftLength);
    float mag[kBins];
    mag[0] = std::fabs(a[0]);
    mag[128] = std::fabs(a[1]);
    for (int k = 1; k < 128; ++k) mag[k] = std::hypot(a[2 * k], a[2 * k + 1]);
    for (int k = 0; k < kBins; ++k) out[k] = k < 64 ? mag[2 * k] + mag[2 * k + 1] : mag[k];
  };
  int found_at = -1;
  const int lag = 1536;
  for (int b = 2; b * 128 < static_cast<int>(x.size()); ++b) {
    float fs[kBins], ns[kBins];
    magnitude(&x[(b - 1) * 128 - 128], fs);
    std::vector<float> near(256, 0.0f);
    for (int i = 0; i < 256; ++i) {
      const int n = (b - 1) * 128 - 128 + i - lag;
      near[i] = n >= 0 ? 0.5f * x[n] : 0.0f;
    }
    magnitude(near.data(), ns);
    delay_estimator_add_far_spectrum(far, fs, kBins);
    const int d = delay_estimator_process(est, ns, kBins);
    if (d == 12 && found_at < 0) found_at = b;
  }
  EXPECT_GE(found_at, 0);
  EXPECT_LT(found_at * 128, 3 * 16000);
  EXPECT_EQ(12, delay_estimator_last_delay(est));
  EXPECT_GT(delay_estimator_last_delay_quality(est), 0.0f);
  delay_estimator_free(est);
  delay_estimator_far_free(far);
}

// Every slot of the four-lane table against the plain one on the same random data.
TEST(AecKernelsTest, VectorKernelsAgreeWithScalar) {
  using namespace aec;  // NOLINT
  aec_kernels_scalar_init();
  const AecKernels scalar = *AecKernels_Table();
  aec_kernels_vector_init();
  const AecKernels vec = *AecKernels_Table();
  const uint32_t seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1, 1);
  auto fill = [&](float* p, int n, float scale) {
    for (int i = 0; i < n; ++i) p[i] = scale * u(rng);
  };
  auto close = [](float a, float b, float tol) {
    return std::fabs(a - b) <= tol * (1 + std::fabs(a));
  };

  float in[kFftLength], o1[kFftLength], o2[kFftLength];
  fill(in, kFftLength, 1000);
  scalar.window_data(o1, in);
  vec.window_data(o2, in);
  for (int i = 0; i < kFftLength; ++i) ASSERT_TRUE(close(o1[i], o2[i], 1e-6f)) << i;

  static PartitionPlanes w, x, w2;
  fill(&w[0][0], 2 * kExtendedPartitions * kBins, 1);
  fill(&x[0][0], 2 * kExtendedPartitions * kBins, 1000);
  EXPECT_EQ(scalar.partition_delay(kExtendedPartitions, w),
            vec.partition_delay(kExtendedPartitions, w));

  Spectrum s1, s2, e;
  scalar.store_as_complex(in, s1);
  vec.store_as_complex(in, s2);
  EXPECT_EQ(0, std::memcmp(s1, s2, sizeof(s1)));

  Spectrum d, xx;
  fill(&e[0][0], 2 * kBins, 1000);
  fill(&d[0][0], 2 * kBins, 1000);
  fill(&xx[0][0], 2 * kBins, 1000);
  CoherenceState c1{}, c2{};
  for (int i = 0; i < kBins; ++i) c1.sd[i] = c1.sx[i] = c2.sd[i] = c2.sx[i] = 1;
  int div1 = 0, div2 = 0, ext1 = 0, ext2 = 0;
  for (int rep = 0; rep < 5; ++rep) {
    scalar.update_coherence_spectra(2, false, e, d, xx, &c1, &div1, &ext1);
    vec.update_coherence_spectra(2, false, e, d, xx, &c2, &div2, &ext2);
  }
  EXPECT_EQ(div1, div2);
  EXPECT_EQ(ext1, ext2);
  float h1[kBins], h2[kBins], q1[kBins], q2[kBins];
  scalar.compute_coherence(&c1, h1, q1);
  vec.compute_coherence(&c2, h2, q2);
  for (int i = 0; i < kBins; ++i) {
    ASSERT_TRUE(close(h1[i], h2[i], 1e-4f)) << i << " " << h1[i] << " " << h2[i];
    ASSERT_TRUE(close(q1[i], q2[i], 1e-4f)) << i;
  }

  Spectrum g1, g2;
  std::memcpy(g1, e, sizeof(e));
  std::memcpy(g2, e, sizeof(e));
  float gain[kBins];
  for (float& v : gain) v = 0.5f + 0.5f * u(rng);
  scalar.suppress(gain, g1);
  vec.suppress(gain, g2);
  EXPECT_EQ(0, std::memcmp(g1, g2, sizeof(g1)));

  // The overdrive's powers by polynomials, at the mild and the strongest scalings the suppressor
  // reaches, over gains from near 0 to 1.
  for (float scaling : {1.0f, 2.5f, 15.0f}) {
    float od1[kBins], od2[kBins];
    for (int i = 0; i < kBins; ++i) od1[i] = od2[i] = 0.51f + 0.49f * u(rng);
    scalar.overdrive(scaling, 0.6f, od1);
    vec.overdrive(scaling, 0.6f, od2);
    for (int i = 0; i < kBins; ++i) ASSERT_NEAR(od1[i], od2[i], 1e-4f) << scaling << " " << i;
  }

  float x_pow[kBins];
  for (float& v : x_pow) v = 1e6f * (1.1f + u(rng));
  Spectrum es1, es2;
  std::memcpy(es1, e, sizeof(e));
  std::memcpy(es2, e, sizeof(e));
  scalar.scale_error_signal(0.5f, 1.5e-6f, x_pow, es1);
  vec.scale_error_signal(0.5f, 1.5e-6f, x_pow, es2);
  for (int i = 0; i < kBins; ++i) {
    ASSERT_NEAR(es1[0][i], es2[0][i], 1e-4f * std::fabs(es1[0][i]) + 1e-12f) << i;
    ASSERT_NEAR(es1[1][i], es2[1][i], 1e-4f * std::fabs(es1[1][i]) + 1e-12f) << i;
  }

  std::memcpy(w2, w, sizeof(w));
  scalar.filter_adaptation(kNormalPartitions, 3, x, e, w);
  vec.filter_adaptation(kNormalPartitions, 3, x, e, w2);
  for (int i = 0; i < kNormalPartitions * kBins; ++i) {
    ASSERT_NEAR(w[0][i], w2[0][i], 1e-4f * (1 + std::fabs(w[0][i]))) << i;
    ASSERT_NEAR(w[1][i], w2[1][i], 1e-4f * (1 + std::fabs(w[1][i]))) << i;
  }
  Spectrum y1 = {}, y2 = {};
  scalar.filter_far(kNormalPartitions, 5, x, w, y1);
  vec.filter_far(kNormalPartitions, 5, x, w, y2);
  for (int i = 0; i < kBins; ++i) ASSERT_TRUE(close(y1[0][i], y2[0][i], 1e-4f)) << i;
}

// The 256-point adaptation keeps bins above 4 kHz: a far end with energy only at 6 kHz is
// learnt (the weights of bin 96 grow).
TEST(AecKernelsTest, AdaptationReachesTheUpperBins) {
  using namespace aec;  // NOLINT
  aec_kernels_scalar_init();
  static PartitionPlanes w = {}, x = {};
  Spectrum e = {};
  x[0][96] = 1.0f;
  e[0][96] = 1.0f;
  AecKernels_Table()->filter_adaptation(1, 0, x, e, w);
  EXPECT_GT(std::fabs(w[0][96]), 0.1f);
}

TEST(EchoCancellerTest, DelayWarningsAndTheEightKilohertzRegrouping) {
  EchoCanceller* ec = EchoCanceller_Create();
  ASSERT_NE(nullptr, ec);
  EXPECT_EQ(kAecBadParameter, EchoCanceller_Init(ec, 44100, 48000));
  EXPECT_EQ(kAecBadParameter, EchoCanceller_Init(ec, 16000, 0));
  ASSERT_EQ(0, EchoCanceller_Init(ec, 8000, 48000));
  std::vector<float> near(80, 1000.0f), out(80, 7.0f), far(80, 500.0f);
  EXPECT_EQ(kAecBadParameter, EchoCanceller_BufferFarend(ec, far.data(), 100));
  EXPECT_EQ(0, EchoCanceller_BufferFarend(ec, far.data(), 80));
  const float* in[1] = {near.data()};
  float* o[1] = {out.data()};
  // The first 80-sample frame is silence: the 160-sample work frame is not full yet.
  EXPECT_EQ(0, EchoCanceller_Process(ec, in, 1, o, 80, 0, 0));
  for (float v : out) ASSERT_EQ(0.0f, v);
  EXPECT_EQ(0, EchoCanceller_Process(ec, in, 1, o, 80, 0, 0));
  EXPECT_EQ(kAecBadParameterWarning, EchoCanceller_Process(ec, in, 1, o, 80, -5, 0));
  EXPECT_EQ(kAecBadParameterWarning, EchoCanceller_Process(ec, in, 1, o, 80, 600, 0));
  EXPECT_EQ(kAecBadParameter, EchoCanceller_Process(ec, in, 1, o, 100, 0, 0));
  EXPECT_EQ(kAecBadParameter, EchoCanceller_SetConfig(ec, 5, 0, 0, 0));
  EchoCanceller_Free(ec);
  EchoCanceller* fresh = EchoCanceller_Create();
  EXPECT_EQ(kAecUninitialized, EchoCanceller_Process(fresh, in, 1, o, 80, 0, 0));
  EchoCanceller_Free(fresh);
}

// With a hardware echo canceller in use the output is the input until echo is found leaking
// through it; from then on the software canceller runs.
TEST(TesmarAecTest, HardwareCancellerLeakHandsOverOnce) {
  g_log.clear();
  TesmarApm_SetLogCallback(&Collect);
  TesmarAec* aec = Aec_Create();
  ASSERT_EQ(0, Aec_Init(aec, 16000, 4, 1));
  IsHardAecUsed(aec, 1);
  std::mt19937 rng(qx::test::TestSeed(2));
  std::normal_distribution<float> g(0, 3000);
  std::vector<float> far(16000 * 6);
  for (size_t i = 0; i < far.size(); ++i) far[i] = g(rng) * (((i / 4000) % 2) ? 1.0f : 0.2f);
  int leak_frame = -1;
  bool differs_after = false;
  for (int f = 0; f * 160 + 160 <= static_cast<int>(far.size()); ++f) {
    float near[160], out[160];
    for (int i = 0; i < 160; ++i) {
      const int n = f * 160 + i - 740;  // four whole hops of the leak detector
      near[i] = n >= 0 ? 0.5f * far[n] : 0.0f;
    }
    EXPECT_EQ(0, Aec_BufferFarend(aec, &far[f * 160], 160));
    const float* in[1] = {near};
    float* o[1] = {out};
    ASSERT_EQ(0, Aec_Process(aec, in, 1, o, 160, 0, 0));
    if (leak_frame < 0) {
      for (int i = 0; i < 160; ++i) ASSERT_EQ(near[i], out[i]) << f;
      if (aec->leak) leak_frame = f;
    } else if (f > leak_frame + 100) {
      for (int i = 0; i < 160; ++i) differs_after = differs_after || near[i] != out[i];
    }
  }
  EXPECT_GE(leak_frame, 0);
  EXPECT_TRUE(differs_after);
  const std::string line = "[AEC] hard aec have echo leak";
  EXPECT_NE(std::string::npos, g_log.find(line));
  EXPECT_EQ(g_log.find(line), g_log.rfind(line));
  EXPECT_EQ(-2, Aec_BufferFarend(aec, far.data(), 100));
  Aec_Destory(aec);
  TesmarApm_SetLogCallback(nullptr);
}

// The module with echo cancellation and one reference channel: every frame goes through the
// canceller with the module's settings, so with a far end handed to it (the module's interface
// carries none, and its self-reference stage stays disabled) the echo of that far end in the
// microphone signal is taken out; the info line comes every 500 frames, and a setting changed
// while it is off is not stored.
TEST(TesmarApmEchoTest, ModuleRunsTheCancellerOnEveryFrame) {
  g_log.clear();
  TesmarApm_SetLogCallback(&Collect);
  TesmarAPHandle* h = TesmarApm_Create(1, 0, 0, 0);
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(0, TesmarApm_Init(h, 1, 1, 16000, 16000, 16000));
  std::mt19937 rng(qx::test::TestSeed(3));
  std::normal_distribution<float> g(0, 3000);
  constexpr int kDelay = 640;  // 40 ms
  std::vector<float> far(16000 * 8);
  for (float& v : far) v = g(rng);
  std::vector<int16_t> in(160), out(160);
  double echo_in = 0, echo_out = 0;
  for (int f = 0; f * 160 + 160 <= static_cast<int>(far.size()); ++f) {
    for (int i = 0; i < 160; ++i) {
      const int n = f * 160 + i;
      in[i] = static_cast<int16_t>(n >= kDelay ? 0.5f * far[n - kDelay] : 0.0f);
    }
    ASSERT_EQ(0, Aec_BufferFarend(h->aec[0].get(), &far[f * 160], 160));
    int32_t count = 0;
    ASSERT_EQ(0, TesmarApm_Process(h, in.data(), 160, out.data(), &count));
    ASSERT_EQ(160, count);
    if (f >= 400) {  // after 4 s to adapt
      for (int i = 0; i < 160; ++i) {
        echo_in += static_cast<double>(in[i]) * in[i];
        echo_out += static_cast<double>(out[i]) * out[i];
      }
    }
  }
  const double reduction = 10 * std::log10(echo_in / std::max(echo_out, 1.0));
  std::printf("echo reduced by %.1f dB\n", reduction);
  EXPECT_GT(reduction, 20.0);
  EXPECT_NE(std::string::npos, g_log.find("aec info - delayIdx = "));
  const uint8_t off = 0;
  ASSERT_EQ(0, TesmarApm_SetParam(h, 101, &off));
  const int32_t mode = 2;
  EXPECT_EQ(0, TesmarApm_SetParam(h, 102, &mode));
  const uint8_t on = 1;
  EXPECT_EQ(0, TesmarApm_SetParam(h, 101, &on));
  EXPECT_NE(std::string::npos, g_log.find("[AEC] Aec_set_config:log 1,nlpmode 4"));
  TesmarApm_Free(h);
  TesmarApm_SetLogCallback(nullptr);
}

}  // namespace
}  // namespace tesmar_apm
