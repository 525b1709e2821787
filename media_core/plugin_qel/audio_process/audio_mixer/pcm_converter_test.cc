/*
 * Checks the converter's output counts, its channel mixing, its refusals and its sound quality.
 * The count and refusal cases make single calls with simple data, while the tone cases push a long
 * signal block by block through one converter, as a stream would, and measure the joined output.
 */
#include "media_core/plugin_qel/audio_process/audio_mixer/pcm_converter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/resampler_quality.h"
#include "tests/support/tone_analysis.h"

namespace audio_process {
namespace {

// The phase is computed from the sample index, so two tones of equal rate and frequency run in
// step and differ only in amplitude. The stereo mix test relies on that.
std::vector<int16_t> Tone(int rate, double hz, size_t n, double amp = 10000) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = static_cast<int16_t>(amp * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
  }
  return v;
}

// Each case gets a new converter, so the count is that of a first call. Counts cover all channels:
// 960 stereo samples at 48000 Hz are 480 frames, which become 160 frames at 16000 Hz, or 320
// samples.
TEST(PcmConverterTest, OutputCounts) {
  struct Case {
    int in_rate, out_rate, in_ch, out_ch;
    size_t n;
    size_t expected;
  } cases[] = {
      {44100, 48000, 1, 1, 441, 480}, {48000, 44100, 1, 1, 480, 441},
      {16000, 48000, 1, 2, 160, 960}, {48000, 48000, 2, 1, 960, 480},
      {48000, 16000, 2, 2, 960, 320}, {32000, 44100, 2, 2, 640, 882},
  };
  for (const Case& c : cases) {
    PcmConverter conv(c.in_rate, c.out_rate, c.in_ch);
    std::vector<int16_t> in(c.n, 100), out(7680);
    size_t count = 0;
    ASSERT_EQ(0, conv.Process(in.data(), c.n, out.data(), out.size(), c.out_ch, &count))
        << c.in_rate << "->" << c.out_rate;
    EXPECT_EQ(c.expected, count) << c.in_rate << "->" << c.out_rate << " ch " << c.in_ch << "->"
                                 << c.out_ch;
  }
}

// Frame i holds i and 3i, whose average is exactly 2i, so rounding plays no part. Swapped or
// skipped samples would show up at once.
TEST(PcmConverterTest, StereoToMonoAtTheSameRateAverages) {
  PcmConverter conv(48000, 48000, 2);
  std::vector<int16_t> in(960);
  for (size_t i = 0; i < 480; ++i) {
    in[2 * i] = static_cast<int16_t>(i);
    in[2 * i + 1] = static_cast<int16_t>(3 * i);
  }
  std::vector<int16_t> out(480);
  size_t count = 0;
  ASSERT_EQ(0, conv.Process(in.data(), in.size(), out.data(), out.size(), 1, &count));
  ASSERT_EQ(480u, count);
  for (size_t j = 0; j < 480; ++j) EXPECT_EQ(static_cast<int16_t>(2 * j), out[j]) << j;
}

TEST(PcmConverterTest, RefusesWhatItCannotDo) {
  // An arbitrary start value: if any refused call wrote the count, the last check would see it
  // change.
  size_t count = 12345;
  std::vector<int16_t> in(960), out(7680);
  PcmConverter three(48000, 48000, 3);
  EXPECT_EQ(-1, three.Process(in.data(), in.size(), out.data(), out.size(), 2, &count));
  PcmConverter mono(48000, 48000, 1);
  EXPECT_EQ(-1, mono.Process(in.data(), in.size(), out.data(), out.size(), 3, &count));
  // An output that would not fit the caller's room is refused, not written past it.
  PcmConverter up(8000, 48000, 1);
  // 960 samples at six times the rate make 5760 frames, or 11520 stereo samples, against room for
  // 1000.
  EXPECT_EQ(-1, up.Process(in.data(), 960, out.data(), 1000, 2, &count));
  // More than one call can take per channel.
  std::vector<int16_t> big(8000);
  // 8000 mono samples exceed the limit of 7676 per channel, although the output buffer of 7680 is
  // also too small for them.
  EXPECT_EQ(-1, mono.Process(big.data(), big.size(), out.data(), out.size(), 1, &count));
  EXPECT_EQ(12345u, count);
}

// The table every converter of the audio path passes; mono in and out.
TEST(PcmConverterTest, QualityTable) {
  qx::test::ExpectResamplerQuality(
      [](int src, int dst, size_t block, const std::vector<int16_t>& in) {
        // One converter serves the whole signal, so a break in phase between blocks would count
        // against the measured quality. The last block may be shorter than the others.
        PcmConverter conv(src, dst, 1);
        std::vector<int16_t> all;
        std::vector<int16_t> out(7680);
        for (size_t off = 0; off < in.size(); off += block) {
          const size_t n = std::min(block, in.size() - off);
          size_t count = 0;
          EXPECT_EQ(0, conv.Process(&in[off], n, out.data(), out.size(), 1, &count));
          all.insert(all.end(), out.begin(), out.begin() + static_cast<long>(count));
        }
        return all;
      });
}

// Stereo in, both channel counts out, in blocks that are not 10 ms: each channel keeps its own
// tone, and the mono mix is their average.
TEST(PcmConverterTest, StereoChannelsStayApartAndMixToMono) {
  const int kIn = 44100, kOut = 48000;
  const std::vector<int16_t> left = Tone(kIn, 1000, kIn / 2, 12000);
  const std::vector<int16_t> right = Tone(kIn, 1000, kIn / 2, 4000);
  std::vector<int16_t> interleaved(left.size() * 2);
  for (size_t i = 0; i < left.size(); ++i) {
    interleaved[2 * i] = left[i];
    interleaved[2 * i + 1] = right[i];
  }
  for (int out_channels : {1, 2}) {
    PcmConverter conv(kIn, kOut, 2);
    std::vector<int16_t> all, out(7680);
    // A block is 1024 frames, whose share at the output rate is about 1114.6 frames, so the count
    // per call varies while the total must stay exact.
    for (size_t off = 0; off < interleaved.size(); off += 2 * 1024) {
      const size_t n = std::min<size_t>(2 * 1024, interleaved.size() - off);
      size_t count = 0;
      ASSERT_EQ(0,
                conv.Process(&interleaved[off], n, out.data(), out.size(), out_channels, &count));
      all.insert(all.end(), out.begin(), out.begin() + static_cast<long>(count));
    }
    const size_t frames = all.size() / static_cast<size_t>(out_channels);
    // Half a second goes in, 22050 frames, so about 24000 must come out, whatever the block
    // length.
    EXPECT_NEAR(kOut / 2, static_cast<double>(frames), 1.0);
    // The row is the output channel count less one. Both tones are in phase, so the mono mix has
    // the amplitude (12000 + 4000) / 2 = 8000; the second entry of that row is not used.
    const double expected[2][2] = {{8000, 0}, {12000, 4000}};
    for (int ch = 0; ch < out_channels; ++ch) {
      const std::vector<double> x =
          qx::test::Channel(all, static_cast<size_t>(out_channels), static_cast<size_t>(ch));
      const qx::test::ToneFit fit =
          qx::test::FitTone(x, kOut / 20, x.size() - kOut / 50, kOut, 1000);
      EXPECT_NEAR(expected[out_channels - 1][ch], fit.amplitude, 20) << out_channels << " " << ch;
      EXPECT_GE(fit.sinad_db, 60) << out_channels << " " << ch;
    }
  }
}

}  // namespace
}  // namespace audio_process
