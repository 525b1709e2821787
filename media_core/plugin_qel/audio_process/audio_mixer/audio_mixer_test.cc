#include "media_core/plugin_qel/audio_process/audio_mixer/audio_mixer.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace mrtc {
namespace {

// A source that answers every request with a fixed tone (or an error / muted answer).
class ToneSource : public AudioMixer::Source {
 public:
  ToneSource(int rate, int channels, double hz, double amp)
      : rate_(rate), channels_(channels), hz_(hz), amp_(amp) {}
  AudioMixer::AudioFrameInfo GetAudioFrameWithInfo(int, MixFrame* frame) override {
    ++requests;
    if (answer != AudioMixer::kNormal) return answer;
    frame->samples_per_channel_ = static_cast<size_t>(rate_ / 100);
    frame->num_channels_ = static_cast<size_t>(channels_);
    frame->sample_rate_hz_ = rate_;
    int16_t* d = frame->mutable_data();
    for (int i = 0; i < rate_ / 100; ++i, ++pos_) {
      const double v = amp_ * std::sin(2 * M_PI * hz_ * static_cast<double>(pos_) / rate_);
      const int16_t s = static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, v))));
      for (int c = 0; c < channels_; ++c) d[i * channels_ + c] = s;
    }
    return AudioMixer::kNormal;
  }
  int Ssrc() const override { return 0; }
  int PreferredSampleRate() const override { return rate_; }
  AudioMixer::AudioFrameInfo answer = AudioMixer::kNormal;
  int requests = 0;

 private:
  int rate_, channels_;
  double hz_, amp_;
  int64_t pos_ = 0;
};

TEST(OutputRateCalculatorTest, PicksTheSmallestCoveringRate) {
  qel::DefaultOutputRateCalculator calc;
  struct Case {
    std::vector<int> rates;
    int expected;
  } cases[] = {{{}, 48000},      {{8000}, 8000},          {{16000, 44100}, 48000},
               {{11025}, 16000}, {{22050, 32000}, 32000}, {{96000}, 48000}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, calc.Calculate(c.rates.data(), c.rates.size()));
  }
}

TEST(LimiterGainTest, CurveIsUnityBelowKneeAndKeepsFullScaleAbove) {
  EXPECT_FLOAT_EQ(1.f, LookUpGain(1000.f));
  EXPECT_FLOAT_EQ(1.f, LookUpGain(30057.f));
  EXPECT_NEAR(32768.f / 40000.f, LookUpGain(40000.f), 1e-6);
  // Monotone falling and continuous across the knees.
  float last = 1.f;
  for (float level = 30057.3f; level < 36766.f; level += 10.f) {
    const float g = LookUpGain(level);
    EXPECT_LE(g, last + 1e-4f) << level;
    EXPECT_LE(g * level, 32768.f * 1.001f) << level;
    last = g;
  }
}

TEST(AudioMixerTest, SingleSourceIsCopiedUnchanged) {
  AudioMixerImpl mixer(std::make_unique<qel::DefaultOutputRateCalculator>(), true);
  ToneSource a(48000, 1, 1000, 32767);
  mixer.AddSource(&a);
  MixFrame out;
  MixFrame ref;
  ToneSource ref_src(48000, 1, 1000, 32767);
  for (int f = 0; f < 3; ++f) {
    mixer.Mix(1, &out);
    ref_src.GetAudioFrameWithInfo(48000, &ref);
  }
  ASSERT_FALSE(out.muted());
  ASSERT_EQ(480u, out.samples_per_channel_);
  // After the first frame's fade-in the samples are the source's own, full scale included.
  for (size_t i = 0; i < 480; ++i) EXPECT_EQ(ref.data()[i], out.data()[i]) << i;
}

TEST(AudioMixerTest, TwoFullScaleTonesAreLimitedWithoutClipping) {
  AudioMixerImpl mixer(std::make_unique<qel::DefaultOutputRateCalculator>(), true);
  ToneSource a(48000, 2, 440, 32767);
  ToneSource b(48000, 2, 660, 32767);
  mixer.AddSource(&a);
  mixer.AddSource(&b);
  MixFrame out;
  int flat_tops = 0;
  int peak = 0;
  int run[2] = {0, 0};
  for (int f = 0; f < 300; ++f) {
    mixer.Mix(2, &out);
    if (f < 5) continue;  // the limiter's attack settles
    for (size_t i = 0; i < 960; ++i) {
      const int v = out.data()[i];
      peak = std::max(peak, v < 0 ? -v - 1 : v);
      // A clipped wave sits at full scale for several samples in a row; a limited one only
      // touches it at the crest.
      int& r = run[i % 2];
      r = (v >= 32767 || v <= -32768) ? r + 1 : 0;
      flat_tops += r >= 2 ? 1 : 0;
    }
  }
  EXPECT_EQ(0, flat_tops);
  EXPECT_LE(peak, 32767);
  EXPECT_GT(peak, 28000);  // limited, not muted
}

TEST(AudioMixerTest, OnlyTheThreeLoudestAreMixedAndNewcomersFadeIn) {
  AudioMixerImpl mixer(std::make_unique<qel::DefaultOutputRateCalculator>(), false);
  ToneSource s1(48000, 1, 100, 1000), s2(48000, 1, 100, 2000), s3(48000, 1, 100, 3000),
      quiet(48000, 1, 100, 10);
  mixer.AddSource(&quiet);
  mixer.AddSource(&s1);
  mixer.AddSource(&s2);
  mixer.AddSource(&s3);
  MixFrame out;
  mixer.Mix(1, &out);
  // First frame: every mixed source fades in from 0, so the first sample is ~0.
  EXPECT_EQ(0, out.data()[0]);
  mixer.Mix(1, &out);
  // Second frame: the sum of the three loud tones only (6000 * sin), no fade.
  ToneSource ref(48000, 1, 100, 6000);
  MixFrame r;
  ref.GetAudioFrameWithInfo(48000, &r);
  ref.GetAudioFrameWithInfo(48000, &r);
  for (size_t i = 0; i < 480; i += 37) EXPECT_NEAR(r.data()[i], out.data()[i], 3) << i;
  EXPECT_EQ(2, quiet.requests);  // asked every time, never mixed
}

TEST(AudioMixerTest, ErrorAndMutedSourcesAreLeftOut) {
  AudioMixerImpl mixer(std::make_unique<qel::DefaultOutputRateCalculator>(), true);
  ToneSource a(16000, 1, 100, 1000), b(44100, 1, 100, 1000);
  a.answer = AudioMixer::kError;
  b.answer = AudioMixer::kMuted;
  mixer.AddSource(&a);
  mixer.AddSource(&b);
  MixFrame out;
  mixer.Mix(1, &out);
  for (size_t i = 0; i < 480; ++i) ASSERT_EQ(0, out.data()[i]);
  EXPECT_EQ(48000, out.sample_rate_hz_);
  mixer.RemoveSource(&a);
  mixer.RemoveSource(&b);
  mixer.Mix(1, &out);
  EXPECT_TRUE(out.muted());
}

}  // namespace
}  // namespace mrtc
