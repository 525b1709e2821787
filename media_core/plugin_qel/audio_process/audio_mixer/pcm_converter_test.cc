#include "media_core/plugin_qel/audio_process/audio_mixer/pcm_converter.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace audio_process {
namespace {

std::vector<int16_t> Tone(int rate, double hz, size_t n, double amp = 10000) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = static_cast<int16_t>(amp * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
  }
  return v;
}

int RisingCrossings(const std::vector<int16_t>& v, size_t from) {
  int n = 0;
  for (size_t i = from + 1; i < v.size(); ++i) n += (v[i - 1] < 0 && v[i] >= 0) ? 1 : 0;
  return n;
}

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

TEST(PcmConverterTest, StereoToMonoAveragesWithFourSampleLag) {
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
  for (size_t j = 4; j < 480; ++j) EXPECT_EQ(static_cast<int16_t>(2 * (j - 4)), out[j]) << j;
}

TEST(PcmConverterTest, RefusesWhatItCannotDo) {
  size_t count = 12345;
  std::vector<int16_t> in(960), out(7680);
  PcmConverter three(48000, 48000, 3);
  EXPECT_EQ(-1, three.Process(in.data(), in.size(), out.data(), out.size(), 2, &count));
  PcmConverter mono(48000, 48000, 1);
  EXPECT_EQ(-1, mono.Process(in.data(), in.size(), out.data(), out.size(), 3, &count));
  // An output that would not fit the caller's room is refused, not written past it.
  PcmConverter up(8000, 48000, 1);
  EXPECT_EQ(-1, up.Process(in.data(), 960, out.data(), 1000, 2, &count));
  // More than one call can take per channel.
  std::vector<int16_t> big(8000);
  EXPECT_EQ(-1, mono.Process(big.data(), big.size(), out.data(), out.size(), 1, &count));
  EXPECT_EQ(12345u, count);
}

TEST(PcmConverterTest, ToneKeepsItsFrequencyAcrossBlocks) {
  // 1 kHz at 44.1 kHz in 10 ms blocks, to 48 kHz: 1000 cycles per second of output.
  PcmConverter conv(44100, 48000, 1);
  const std::vector<int16_t> tone = Tone(44100, 1000, 44100);
  std::vector<int16_t> all;
  std::vector<int16_t> out(7680);
  for (size_t off = 0; off + 441 <= tone.size(); off += 441) {
    size_t count = 0;
    ASSERT_EQ(0, conv.Process(&tone[off], 441, out.data(), out.size(), 1, &count));
    all.insert(all.end(), out.begin(), out.begin() + static_cast<long>(count));
  }
  ASSERT_EQ(48000u, all.size());
  EXPECT_NEAR(999, RisingCrossings(all, 0), 1);
  // No seam between blocks: the signal stays a smooth sine (small sample-to-sample steps).
  int max_step = 0;
  for (size_t i = 10; i < all.size(); ++i) {
    max_step = std::max(max_step, std::abs(all[i] - all[i - 1]));
  }
  EXPECT_LT(max_step, 1400);  // 2*pi*1000/48000*10000 = 1309
}

}  // namespace
}  // namespace audio_process
