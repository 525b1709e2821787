// Resampler quality against ffmpeg: ffmpeg makes the tones, our resampler converts them, and
// ffmpeg's astats and ffprobe measure level and duration of both.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "media_core/common/audio/audio_device/push_resampler.h"
#include "tests/support/media_tools.h"

namespace mrtc {
namespace {

using qx::test::RunCommand;
using qx::test::Succeeded;

// The last "RMS level dB:" of astats' summary (the Overall section), or NAN.
double RmsLevelDb(const std::string& raw, int rate) {
  // Raw samples carry no header, so format, rate and channel count are given on the command line.
  // The null output discards the audio; the astats report is read from the error stream.
  auto result =
      RunCommand({"ffmpeg", "-hide_banner", "-nostats", "-f", "s16le", "-ar", std::to_string(rate),
                  "-ac", "1", "-i", raw, "-af", "astats", "-f", "null", "-"});
  EXPECT_TRUE(Succeeded(result));
  const std::string key = "RMS level dB:";
  size_t at = result.err.rfind(key);
  // NAN fails the EXPECT_NEAR of the caller, since no comparison with it is true.
  if (at == std::string::npos) return NAN;
  return strtod(result.err.c_str() + at + key.size(), nullptr);
}

// Wraps the headerless samples in a WAV file so that a duration can be probed; gives -1 when the
// probe finds no audio stream.
double WavDuration(const std::string& raw, int rate, const std::string& wav) {
  EXPECT_TRUE(Succeeded(RunCommand({"ffmpeg", "-hide_banner", "-y", "-f", "s16le", "-ar",
                                    std::to_string(rate), "-ac", "1", "-i", raw, wav})));
  auto probe = qx::test::Probe(wav);
  EXPECT_TRUE(probe.ok) << probe.error;
  return probe.audio() ? probe.audio()->duration : -1;
}

// Copies the bytes in host order, which matches s16le on a little-endian machine. An odd last byte
// is left out.
std::vector<int16_t> ToSamples(const std::string& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

TEST(ResamplerPeerTest, FfmpegTonesKeepLevelAndDuration) {
  struct Case {
    int src;
    int dst;
  };
  // Ratios below and above one, with 8000 to 192000 as the widest step up (24 times). The rates
  // are multiples of 100 Hz, so 10 ms is a whole number of samples on both sides.
  const Case cases[] = {{44100, 16000}, {16000, 48000}, {48000, 44100}, {8000, 192000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.src) + " -> " + std::to_string(c.dst));
    qx::test::TempDir dir("resampler");
    const std::string in_raw = dir.File("in.raw");
    const std::string out_raw = dir.File("out.raw");
    ASSERT_TRUE(Succeeded(
        RunCommand({"ffmpeg", "-hide_banner", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=" + std::to_string(c.src) + ":duration=3", "-f",
                    "s16le", "-ac", "1", in_raw})));
    auto bytes = qx::test::ReadFile(in_raw);
    ASSERT_TRUE(bytes.has_value());
    std::vector<int16_t> in = ToSamples(*bytes);
    const size_t in_block = static_cast<size_t>(c.src) / 100;
    const size_t out_block = static_cast<size_t>(c.dst) / 100;
    // Three seconds are 300 blocks of 10 ms; at 44100 Hz that is 441 * 300 = 132300 samples.
    ASSERT_EQ(in_block * 300, in.size());

    // One resampler serves the whole tone, because its state joins the blocks; a new one per block
    // would lose the filter memory at each boundary.
    PushResampler<short> resampler;
    ASSERT_EQ(0, resampler.Configure(c.src, c.dst, 1));
    std::vector<int16_t> out;
    std::vector<int16_t> block(out_block);
    for (size_t pos = 0; pos + in_block <= in.size(); pos += in_block) {
      // The capacity is exactly one output block, so a single sample too many would return -1
      // here.
      ASSERT_EQ(static_cast<int>(out_block),
                resampler.Resample(in.data() + pos, in_block, block.data(), block.size()));
      out.insert(out.end(), block.begin(), block.end());
    }
    EXPECT_EQ(out_block * 300, out.size());
    ASSERT_TRUE(qx::test::WriteFile(
        out_raw, std::string(reinterpret_cast<const char*>(out.data()), out.size() * 2)));

    double level_in = RmsLevelDb(in_raw, c.src);
    double level_out = RmsLevelDb(out_raw, c.dst);
    // 0.5 dB is a difference of about 6 percent in amplitude.
    EXPECT_NEAR(level_in, level_out, 0.5);
    double duration_in = WavDuration(in_raw, c.src, dir.File("in.wav"));
    double duration_out = WavDuration(out_raw, c.dst, dir.File("out.wav"));
    // The tolerance is one 10 ms block.
    EXPECT_NEAR(duration_in, duration_out, 0.010);
  }
}

}  // namespace
}  // namespace mrtc
