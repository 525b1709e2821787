// The suppression core on made blocks: the flatness feature of a flat spectrum, an all-zero
// block that changes no statistic and gives back only the pending tail, the policy table as
// heard on stationary noise, and the refusals.
#include "media_core/audio_processing/ns_core.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace tesmar_apm {
namespace {

struct Core {
  explicit Core(int rate = 16000, int long_blocks = 0) : c(new NsCore()) {
    EXPECT_EQ(0, NsCore_Init(c.get(), rate));
    NsCore_SetLongBlocks(c.get(), long_blocks);
  }
  // One analysis and one suppression of band 0 alone.
  std::vector<float> Run(const std::vector<float>& block) {
    std::vector<float> out(block.size());
    NsCore_Analyze(c.get(), block.data());
    const float* in[1] = {block.data()};
    float* o[1] = {out.data()};
    NsCore_Process(c.get(), in, 1, o);
    return out;
  }
  std::unique_ptr<NsCore> c;
};

double Rms(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(NsCoreTest, RatesAndPoliciesOutsideTheirTablesAreRefused) {
  std::unique_ptr<NsCore> c(new NsCore());
  for (int rate : {0, 11025, 24000, 44100}) EXPECT_EQ(-1, NsCore_Init(c.get(), rate)) << rate;
  EXPECT_EQ(0, c->initialized);
  // The upper rates keep their number but have the 16 kHz block sizes.
  for (int rate : {32000, 48000}) {
    ASSERT_EQ(0, NsCore_Init(c.get(), rate));
    EXPECT_EQ(rate, c->sample_rate);
    NsCore_SetLongBlocks(c.get(), 0);
    EXPECT_EQ(160, c->block_len);
    EXPECT_EQ(129, c->magn_len);
  }
  ASSERT_EQ(0, NsCore_Init(c.get(), 16000));
  EXPECT_EQ(1, c->initialized);
  EXPECT_EQ(0, c->policy);
  EXPECT_EQ(320, c->block_len);  // initialised with the long blocks
  EXPECT_EQ(257, c->magn_len);
  EXPECT_EQ(-1, NsCore_SetPolicy(c.get(), 5));
  EXPECT_EQ(-1, NsCore_SetPolicy(c.get(), -1));
  EXPECT_EQ(0, c->policy);
}

// An impulse has the same magnitude in every bin. The flatness takes bin 0 out of both means
// but divides the arithmetic one by the whole bin count, so this spectrum reads 129 / 128, and
// the first block moves the smoothed feature 0.3 of the way there from its start of 0.5.
TEST(NsCoreTest, FlatSpectrumReadsTheBinCountOverOneLess) {
  Core core;
  std::vector<float> block(160, 0.0f);
  block[100] = 3000.0f;
  NsCore_Analyze(core.c.get(), block.data());
  const float flatness = 129.0f / 128.0f;
  EXPECT_NEAR(0.5f + 0.3f * (flatness - 0.5f), core.c->feature_data[0], 1e-5f);
}

// Once the last samples have left the analysis buffer, a silent block is skipped: no counter,
// estimate or feature moves, and the output is what the overlap still held, then silence.
TEST(NsCoreTest, SilentBlockChangesNoStatisticAndGivesThePendingTail) {
  Core core;
  std::mt19937 rng(5);
  std::normal_distribution<float> noise(0.0f, 800.0f);
  std::vector<float> block(160);
  for (int b = 0; b < 80; ++b) {
    for (float& v : block) v = noise(rng);
    core.Run(block);
  }
  const std::vector<float> zeros(160, 0.0f);
  const std::vector<float> last = core.Run(zeros);  // still holds 96 samples of noise
  EXPECT_GT(Rms(last, 0, 96), 10.0);
  std::unique_ptr<NsCore> before(new NsCore(*core.c));
  const std::vector<float> tail(core.c->synthesis_buffer, core.c->synthesis_buffer + 160);
  const std::vector<float> out = core.Run(zeros);
  EXPECT_EQ(before->block_index, core.c->block_index);
  EXPECT_EQ(before->updates, core.c->updates);
  for (int i = 0; i < 129; ++i) {
    ASSERT_EQ(before->noise_prev[i], core.c->noise_prev[i]) << i;
    ASSERT_EQ(before->log_quantile[i], core.c->log_quantile[i]) << i;
    ASSERT_EQ(before->smooth[i], core.c->smooth[i]) << i;
  }
  EXPECT_EQ(before->feature_data[0], core.c->feature_data[0]);
  EXPECT_EQ(before->prior_speech_prob, core.c->prior_speech_prob);
  EXPECT_EQ(tail, out);
  EXPECT_GT(Rms(out, 0, 96), 1.0);  // the tail of the last noisy block
  EXPECT_EQ(0.0, Rms(out, 96, 160));
  EXPECT_EQ(0.0, Rms(core.Run(zeros), 0, 160));
}

// Stationary white noise after the start-up: each policy brings it down to about its gain
// floor (0.5, 0.25, 0.125, 0.045), the gain-mapped ones a little further, so the reduction
// grows down the table and policy 4 (same figures as 2) matches policy 2.
TEST(NsCoreTest, StationaryNoiseFallsToEachPolicysFloor) {
  const double floors[] = {0.5, 0.25, 0.125, 0.045, 0.125};
  double reduction[5];
  for (int policy = 0; policy < 5; ++policy) {
    Core core;
    ASSERT_EQ(0, NsCore_SetPolicy(core.c.get(), policy));
    std::mt19937 rng(9);
    std::normal_distribution<float> noise(0.0f, 1000.0f);
    std::vector<float> in, out;
    std::vector<float> block(160);
    for (int b = 0; b < 600; ++b) {
      for (float& v : block) v = noise(rng);
      const std::vector<float> o = core.Run(block);
      in.insert(in.end(), block.begin(), block.end());
      out.insert(out.end(), o.begin(), o.end());
    }
    reduction[policy] =
        20 * std::log10(Rms(in, 300 * 160, 600 * 160) / Rms(out, 300 * 160, 600 * 160));
    const double floor_db = -20 * std::log10(floors[policy]);
    EXPECT_GT(reduction[policy], floor_db - 1.0) << policy;
    EXPECT_LT(reduction[policy], floor_db + 2.0) << policy;
  }
  for (int policy = 1; policy < 4; ++policy) EXPECT_GT(reduction[policy], reduction[policy - 1]);
  EXPECT_NEAR(reduction[2], reduction[4], 0.5);
  printf("white noise reduction by policy: %.1f %.1f %.1f %.1f %.1f dB\n", reduction[0],
         reduction[1], reduction[2], reduction[3], reduction[4]);
}

}  // namespace
}  // namespace tesmar_apm
