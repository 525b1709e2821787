#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "media_core/common/audio/audio_device/modify_resampler.h"
#include "media_core/common/audio/audio_device/push_resampler.h"
#include "media_core/common/audio/audio_device/test_log_sink.h"

namespace mrtc {
namespace {

// A tone of `hz` at `amplitude`, `ms` long, at `rate`, `channels` interleaved (the right
// channel at half the amplitude, so a swap shows).
std::vector<int16_t> Tone(int rate, size_t channels, double hz, double amplitude, int ms) {
  std::vector<int16_t> pcm(static_cast<size_t>(rate) * ms / 1000 * channels);
  for (size_t i = 0; i < pcm.size() / channels; ++i) {
    double v = amplitude * sin(2 * M_PI * hz * static_cast<double>(i) / rate);
    pcm[i * channels] = static_cast<int16_t>(lround(v));
    if (channels == 2) pcm[i * channels + 1] = static_cast<int16_t>(lround(v / 2));
  }
  return pcm;
}

struct Measure {
  double rms = 0;
  int crossings = 0;  // rising zero crossings
};

Measure MeasureChannel(const std::vector<int16_t>& pcm, size_t channels, size_t channel,
                       size_t skip_frames) {
  Measure m;
  double sum = 0;
  size_t count = 0;
  int16_t previous = 0;
  for (size_t i = skip_frames; i < pcm.size() / channels; ++i) {
    int16_t v = pcm[i * channels + channel];
    sum += static_cast<double>(v) * v;
    ++count;
    if (i > skip_frames && previous < 0 && v >= 0) ++m.crossings;
    previous = v;
  }
  m.rms = count ? sqrt(sum / static_cast<double>(count)) : 0;
  return m;
}

// Runs `pcm` through a PushResampler in 10 ms blocks and checks every block's count.
std::vector<int16_t> Convert(const std::vector<int16_t>& pcm, int src, int dst, size_t channels) {
  PushResampler<short> resampler;
  EXPECT_EQ(0, resampler.Configure(src, dst, channels));
  const size_t in_block = static_cast<size_t>(src) / 100 * channels;
  const size_t out_block = static_cast<size_t>(dst) / 100 * channels;
  std::vector<int16_t> out;
  std::vector<int16_t> block(out_block + 8, 0x5a5a);
  for (size_t pos = 0; pos + in_block <= pcm.size(); pos += in_block) {
    std::fill(block.begin(), block.end(), 0x5a5a);
    int n = resampler.Resample(pcm.data() + pos, in_block, block.data(), out_block);
    EXPECT_EQ(static_cast<int>(out_block), n) << src << " -> " << dst;
    if (n != static_cast<int>(out_block)) break;
    EXPECT_EQ(0x5a5a, block[out_block]) << "wrote past the block " << src << " -> " << dst;
    out.insert(out.end(), block.begin(), block.begin() + n);
  }
  return out;
}

TEST(ModifyResamplerTest, InitRejectsRatesOutsideTheRange) {
  ModifyResamplerState state;
  EXPECT_EQ(-1, ModifyResamplerInit(&state, 7999, 16000));
  EXPECT_EQ(-1, ModifyResamplerInit(&state, 16000, 192001));
  int16_t buffer[160] = {};
  EXPECT_EQ(-1, ModifyResamplerProcess(&state, buffer, buffer, 160));
  EXPECT_EQ(0, ModifyResamplerInit(&state, 8000, 192000));
  EXPECT_EQ(0, ModifyResamplerInit(&state, 192000, 8000));
}

TEST(ModifyResamplerTest, CoreChoices) {
  ModifyResamplerState state;
  // 48000 to 16000: 3:1 decimation, one phase, 160 outputs per 480 inputs.
  ASSERT_EQ(0, ModifyResamplerInit(&state, 48000, 16000));
  EXPECT_EQ(1, state.phases);
  EXPECT_EQ(480, state.core_block);
  EXPECT_EQ(3 << 16, state.step);
  EXPECT_EQ(0, state.inner2x);
  EXPECT_EQ(nullptr, state.pre_stage);
  // 44100 to 16000: the 44.1 kHz family (44100 x 160 = 16000 x 441), no inner stage.
  ASSERT_EQ(0, ModifyResamplerInit(&state, 44100, 16000));
  EXPECT_EQ(441, state.core_block);
  EXPECT_EQ(0, state.inner2x);
  EXPECT_EQ(180634, state.step);  // smallest s with s x 16000 / 65536 >= 44100
  // 16000 to 48000: inner 2x up, then interpolation at step 32000 / 48000.
  ASSERT_EQ(0, ModifyResamplerInit(&state, 16000, 48000));
  EXPECT_EQ(1, state.inner2x);
  EXPECT_EQ(43691, state.step);
  // 48000 to 36000: 4:3 with three phases.
  ASSERT_EQ(0, ModifyResamplerInit(&state, 48000, 36000));
  EXPECT_EQ(3, state.phases);
  // 192000 to 8000: 4:1 outer stage, then 6:1 with the inner half-band.
  ASSERT_EQ(0, ModifyResamplerInit(&state, 192000, 8000));
  EXPECT_EQ(2, state.pre_shift);
  EXPECT_EQ(-1, state.inner2x);
  EXPECT_EQ(1920, state.outer_chunk);
  // 8000 to 192000: 1:4 outer stage; 1920 outputs per 80 inputs.
  ASSERT_EQ(0, ModifyResamplerInit(&state, 8000, 192000));
  EXPECT_EQ(2, state.post_shift);
  EXPECT_EQ(80, state.outer_chunk);
  EXPECT_EQ(24 << 16, state.outer_ratio);
}

TEST(ModifyResamplerTest, InPlaceMatchesSeparateBuffers) {
  std::vector<int16_t> tone = Tone(16000, 1, 1000, 8000, 30);
  ModifyResamplerState a, b;
  ASSERT_EQ(0, ModifyResamplerInit(&a, 16000, 8000));
  ASSERT_EQ(0, ModifyResamplerInit(&b, 16000, 8000));
  for (size_t pos = 0; pos < tone.size(); pos += 160) {
    int16_t separate[160];
    int16_t in_place[160];
    std::copy(tone.begin() + pos, tone.begin() + pos + 160, in_place);
    ASSERT_EQ(0, ModifyResamplerProcess(&a, separate, tone.data() + pos, 160));
    ASSERT_EQ(0, ModifyResamplerProcess(&b, in_place, in_place, 160));
    for (int i = 0; i < 80; ++i) ASSERT_EQ(separate[i], in_place[i]) << pos << " " << i;
  }
}

TEST(PushResamplerTest, ConfigureResults) {
  test::CapturingLogSink sink;
  PushResampler<short> resampler;
  EXPECT_EQ(1, sink.Count("[audio]::use modify resample."));
  EXPECT_EQ(-1, resampler.Configure(0, 16000, 1));
  EXPECT_EQ(-1, resampler.Configure(16000, -1, 1));
  EXPECT_EQ(-1, resampler.Configure(16000, 48000, 3));
  EXPECT_EQ(-2, resampler.Configure(7999, 16000, 1));
  EXPECT_EQ(1, sink.Count("[audio]::wrong samplerate. src_sample_rate_hz = 7999, "
                          "dst_sample_rate_hz = 16000"));
  int16_t in[160] = {};
  int16_t out[480];
  EXPECT_EQ(-1, resampler.Resample(in, 80, out, 160));  // not usable after the failure
  EXPECT_EQ(-2, resampler.Configure(16000, 192001, 2));
  EXPECT_EQ(0, resampler.Configure(16000, 48000, 2));
  EXPECT_EQ(0, resampler.Configure(16000, 48000, 2));            // unchanged
  EXPECT_EQ(-1, resampler.Resample(in, 2 * 160 + 2, out, 480));  // longer than 10 ms
}

TEST(PushResamplerTest, EqualRatesCopy) {
  PushResampler<short> resampler;
  ASSERT_EQ(0, resampler.Configure(48000, 48000, 2));
  std::vector<int16_t> tone = Tone(48000, 2, 440, 10000, 10);
  std::vector<int16_t> out(tone.size());
  ASSERT_EQ(static_cast<int>(tone.size()),
            resampler.Resample(tone.data(), tone.size(), out.data(), out.size()));
  EXPECT_EQ(tone, out);
}

// Every pair of rates: the block counts, the level (RMS within 0.5 dB) and the pitch (zero
// crossings) of a 440 Hz tone survive, for both channels of a stereo stream.
TEST(PushResamplerTest, TonesKeepLevelAndPitchForEveryRatePair) {
  const int kRates[] = {8000,  12000, 16000, 24000, 32000,  44100,
                        48000, 64000, 88200, 96000, 176400, 192000};
  for (int src : kRates) {
    for (int dst : kRates) {
      std::vector<int16_t> tone = Tone(src, 2, 440, 12000, 500);
      std::vector<int16_t> out = Convert(tone, src, dst, 2);
      ASSERT_EQ(static_cast<size_t>(dst) / 100 * 2 * 50, out.size()) << src << " -> " << dst;
      const size_t skip_in = static_cast<size_t>(src) / 10;  // the first 100 ms
      const size_t skip_out = static_cast<size_t>(dst) / 10;
      for (size_t channel = 0; channel < 2; ++channel) {
        Measure a = MeasureChannel(tone, 2, channel, skip_in);
        Measure b = MeasureChannel(out, 2, channel, skip_out);
        double db = 20 * log10(b.rms / a.rms);
        EXPECT_LT(fabs(db), 0.5) << src << " -> " << dst << " channel " << channel;
        EXPECT_NEAR(a.crossings, b.crossings, 1) << src << " -> " << dst;
      }
    }
  }
}

// Near the top of the output band the level still holds; well above the output's Nyquist
// frequency the tone is attenuated rather than folded back at full level.
TEST(PushResamplerTest, PassbandAndAliasRejection) {
  struct Case {
    int src;
    int dst;
    double hz;
    double min_db;
    double max_db;
  };
  const Case cases[] = {
      {48000, 16000, 3000, -1.0, 0.5},  {44100, 16000, 3000, -1.0, 0.5},
      {16000, 48000, 3000, -1.0, 0.5},  {48000, 16000, 12000, -100, -20},
      {44100, 16000, 14000, -100, -20}, {32000, 16000, 12000, -100, -20},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> tone = Tone(c.src, 1, c.hz, 12000, 300);
    std::vector<int16_t> out = Convert(tone, c.src, c.dst, 1);
    Measure a = MeasureChannel(tone, 1, 0, static_cast<size_t>(c.src) / 10);
    Measure b = MeasureChannel(out, 1, 0, static_cast<size_t>(c.dst) / 10);
    double db = 20 * log10(std::max(b.rms, 1e-3) / a.rms);
    EXPECT_GT(db, c.min_db) << c.src << " -> " << c.dst << " at " << c.hz;
    EXPECT_LT(db, c.max_db) << c.src << " -> " << c.dst << " at " << c.hz;
  }
}

// Full-scale input overshoots inside the filters; the outputs saturate instead of wrapping.
TEST(PushResamplerTest, FullScaleSaturatesWithoutWrapping) {
  const int kRates[] = {8000, 16000, 44100, 48000, 96000, 192000};
  for (int src : kRates) {
    for (int dst : kRates) {
      for (int16_t level : {static_cast<int16_t>(32767), static_cast<int16_t>(-32768)}) {
        std::vector<int16_t> dc(static_cast<size_t>(src) / 100 * 30, level);
        std::vector<int16_t> out = Convert(dc, src, dst, 1);
        for (size_t i = static_cast<size_t>(dst) / 50; i < out.size(); ++i) {
          ASSERT_GT(level > 0 ? out[i] : -out[i], 30000) << src << " -> " << dst << " at " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace mrtc
