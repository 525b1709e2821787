// One channel's noise suppressor: refusals and their log lines, a repeated policy that is
// applied once, the speech and music policies switched by the music detector under policy 4,
// and the long blocks' silent first frame and extra frame of delay.
#include "media_core/audio_processing/noise_suppressor.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/audio_processing/tesmar_apm.h"

namespace tesmar_apm {
namespace {

std::string g_log;
void Collect(const char* text, int length) { g_log.append(text, static_cast<size_t>(length)); }

class NoiseSuppressorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    TesmarApm_SetLogCallback(&Collect);
    ns_ = TesmarNs_Create();
    ASSERT_NE(nullptr, ns_);
  }
  void TearDown() override {
    TesmarNs_Free(ns_);
    TesmarApm_SetLogCallback(nullptr);
  }
  // One 10 ms frame of one band (8 or 16 kHz) through analysis and suppression.
  std::vector<float> Frame(const float* in) {
    std::vector<float> out(static_cast<size_t>(ns_->band_len));
    TesmarNs_Analyze(ns_, in);
    const float* bands[1] = {in};
    float* outs[1] = {out.data()};
    EXPECT_EQ(0, TesmarNs_Process(ns_, bands, 1, outs));
    return out;
  }
  TesmarNs* ns_ = nullptr;
};

TEST_F(NoiseSuppressorTest, RefusalsGiveTheirCodesAndLines) {
  EXPECT_EQ(-1, TesmarNs_Init(nullptr, 16000));
  for (int rate : {0, 11025, 44100, 96000}) EXPECT_EQ(-2, TesmarNs_Init(ns_, rate)) << rate;
  ASSERT_EQ(0, TesmarNs_Init(ns_, 48000));
  std::vector<float> b0(160), b1(160), b2(160);
  const float* in[3] = {b0.data(), b1.data(), b2.data()};
  float* out[3] = {b0.data(), b1.data(), b2.data()};
  EXPECT_EQ(-2, TesmarNs_Process(ns_, in, 2, out));
  EXPECT_NE(std::string::npos, g_log.find("[TsmarApm]::TesmarNs_Process num bands error: 3.\n"));
  EXPECT_EQ(0, TesmarNs_Process(ns_, in, 3, out));
  EXPECT_EQ(-1, TesmarNs_Process(nullptr, in, 3, out));
  EXPECT_NE(std::string::npos, g_log.find("[TsmarApm]::TesmarNs_Process handle id null.\n"));
  EXPECT_EQ(0, TesmarNs_music(nullptr));
  TesmarNs_Analyze(nullptr, b0.data());  // nothing happens
}

TEST_F(NoiseSuppressorTest, RepeatedPolicyIsAppliedAndLoggedOnce) {
  ASSERT_EQ(0, TesmarNs_Init(ns_, 16000));
  EXPECT_EQ(-1, ns_->policy);
  const std::string line = "TesmarNs_set_policy, set mode: 2, 1.\n";
  EXPECT_EQ(0, TesmarNs_set_policy(ns_, 2, 1.0f));
  EXPECT_NE(std::string::npos, g_log.find(line));
  g_log.clear();
  EXPECT_EQ(0, TesmarNs_set_policy(ns_, 2, 1.0f));
  EXPECT_EQ("", g_log);
  EXPECT_EQ(-1, TesmarNs_set_policy(ns_, 7, 1.0f));
  EXPECT_EQ(2, ns_->policy);
  EXPECT_EQ(2, ns_->core.policy);
  // Initialisation forgets the policy, so the same number is applied again.
  ASSERT_EQ(0, TesmarNs_Init(ns_, 16000));
  g_log.clear();
  EXPECT_EQ(0, TesmarNs_set_policy(ns_, 2, 1.0f));
  EXPECT_NE(std::string::npos, g_log.find(line));
}

// Under policy 4 a held chord is music: the core runs its music policy (4); white noise is
// not, and the core returns to the speech policy (3). The suppressor's own policy stays 4.
TEST_F(NoiseSuppressorTest, PolicyFourSwitchesTheCoreBetweenMusicAndSpeech) {
  ASSERT_EQ(0, TesmarNs_Init(ns_, 16000));
  ASSERT_EQ(0, TesmarNs_set_policy(ns_, 4, 1.0f));
  std::vector<float> frame(160);
  long t = 0;
  for (int f = 0; f < 400; ++f) {
    for (float& v : frame) {
      const double s = static_cast<double>(t++) / 16000.0;
      v = static_cast<float>(4000.0 *
                             (std::sin(2 * M_PI * 261.63 * s) + std::sin(2 * M_PI * 329.63 * s) +
                              std::sin(2 * M_PI * 392.0 * s)));
    }
    Frame(frame.data());
  }
  EXPECT_EQ(1, TesmarNs_music(ns_));
  EXPECT_EQ(4, ns_->core.policy);
  EXPECT_EQ(1, ns_->core.music);
  EXPECT_EQ(4, ns_->policy);
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 3000.0f);
  for (int f = 0; f < 300; ++f) {
    for (float& v : frame) v = noise(rng);
    Frame(frame.data());
  }
  EXPECT_EQ(0, TesmarNs_music(ns_));
  EXPECT_EQ(3, ns_->core.policy);
  EXPECT_EQ(0, ns_->core.music);
  EXPECT_EQ(4, ns_->policy);
}

// The lag at which the output best matches the input, and their normalised correlation there.
struct Match {
  int lag = -1;
  double correlation = 0;
};
Match BestLag(const std::vector<float>& in, const std::vector<float>& out, size_t from) {
  Match m;
  double best = -1e300;
  for (int lag = 0; lag < 800; ++lag) {
    double c = 0, e_in = 0, e_out = 0;
    for (size_t i = from; i + static_cast<size_t>(lag) < out.size(); ++i) {
      c += static_cast<double>(in[i]) * out[i + lag];
      e_in += static_cast<double>(in[i]) * in[i];
      e_out += static_cast<double>(out[i + lag]) * out[i + lag];
    }
    if (c > best) {
      best = c;
      m.lag = lag;
      m.correlation = c / std::sqrt(e_in * e_out + 1e-9);
    }
  }
  return m;
}

struct BlockCase {
  int rate;
  int long_blocks;
  int lag;  // samples
};

// Short blocks lag by their overlap (96 samples at 16 kHz, 48 at 8 kHz, where a short block is
// one 80-sample frame); the long ones pair two frames, so the first output frame is silence and
// every output is one frame later, on top of their longer overlap. Either way the output is the
// input's waveform: loud noise under policy 0 comes out scaled by its gains of 0.5 to 1, no
// block split or repeated.
TEST_F(NoiseSuppressorTest, LongBlocksStartSilentAndLagOneFrameMore) {
  const BlockCase cases[] = {
      {16000, 0, 96}, {16000, 1, 160 + 192}, {8000, 0, 48}, {8000, 1, 80 + 96}};
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, long blocks " << c.long_blocks);
    ASSERT_EQ(0, TesmarNs_Init(ns_, c.rate));
    TesmarNs_set_long_blocks(ns_, c.long_blocks);
    ASSERT_EQ(0, TesmarNs_set_policy(ns_, 0, 1.0f));
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 2000.0f);
    std::vector<float> in, out, frame(static_cast<size_t>(ns_->band_len));
    for (int f = 0; f < 200; ++f) {
      for (float& v : frame) v = noise(rng);
      const std::vector<float> o = Frame(frame.data());
      if (f == 0 && c.long_blocks) {
        for (float v : o) ASSERT_EQ(0.0f, v);
      }
      in.insert(in.end(), frame.begin(), frame.end());
      out.insert(out.end(), o.begin(), o.end());
    }
    const Match m = BestLag(in, out, in.size() / 2);
    EXPECT_EQ(c.lag, m.lag);
    EXPECT_GT(m.correlation, 0.99);
  }
}

}  // namespace
}  // namespace tesmar_apm
