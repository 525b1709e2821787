/*
 * Checks the single-channel ModifyResampler and the PushResampler built on it with generated
 * tones, constant levels and noise. Where the filters may alter the samples, Tone makes the input,
 * Convert drives the resampler in 10 ms blocks and MeasureChannel reduces both sides to level and
 * pitch. Where the result must be exact, as for block splits, in-place use, equal rates and the
 * recorded fingerprints, samples or their hash are compared directly.
 */
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "media_core/common/audio/audio_device/modify_resampler.h"
#include "media_core/common/audio/audio_device/push_resampler.h"
#include "tests/support/log_capture.h"
#include "tests/support/resampler_quality.h"

namespace mrtc {
namespace {

// A tone of `hz` at `amplitude`, `ms` long, at `rate`, `channels` interleaved (the right
// channel at half the amplitude, so a swap shows).
std::vector<int16_t> Tone(int rate, size_t channels, double hz, double amplitude, int ms) {
  // The frame count is worked out first and then multiplied by the channels, so the vector holds
  // whole frames: 44100 Hz for 200 ms gives 8820 frames.
  std::vector<int16_t> pcm(static_cast<size_t>(rate) * ms / 1000 * channels);
  for (size_t i = 0; i < pcm.size() / channels; ++i) {
    double v = amplitude * sin(2 * M_PI * hz * static_cast<double>(i) / rate);
    pcm[i * channels] = static_cast<int16_t>(lround(v));
    if (channels == 2) pcm[i * channels + 1] = static_cast<int16_t>(lround(v / 2));
  }
  return pcm;
}

// Level and pitch of one channel. The level is in sample units; a sine has one rising crossing per
// period, so 440 Hz over 400 ms gives about 176.
struct Measure {
  double rms = 0;
  int crossings = 0;  // rising zero crossings
};

// Measures one channel of interleaved audio from skip_frames on, which lets the caller leave out
// the start, where the filters have not settled.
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
    // Only a step from below zero to zero or above counts, so a sample of exactly 0 is not counted
    // twice: -5, 0, 5 is one crossing, at the 0.
    if (i > skip_frames && previous < 0 && v >= 0) ++m.crossings;
    previous = v;
  }
  // A skip beyond the end leaves count at 0; the level is then 0 instead of a division by zero.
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
  // The 8 extra samples lie beyond the capacity passed to Resample. They hold a marker, so a write
  // past the end shows at block[out_block].
  std::vector<int16_t> block(out_block + 8, 0x5a5a);
  // Takes whole blocks only; a shorter rest at the end is not converted.
  for (size_t pos = 0; pos + in_block <= pcm.size(); pos += in_block) {
    std::fill(block.begin(), block.end(), 0x5a5a);
    int n = resampler.Resample(pcm.data() + pos, in_block, block.data(), out_block);
    EXPECT_EQ(static_cast<int>(out_block), n) << src << " -> " << dst;
    // Stops here because the insert below needs a valid count: with -1 the range would end before
    // it begins.
    if (n != static_cast<int>(out_block)) break;
    EXPECT_EQ(0x5a5a, block[out_block]) << "wrote past the block " << src << " -> " << dst;
    out.insert(out.end(), block.begin(), block.begin() + n);
  }
  return out;
}

TEST(ModifyResamplerTest, InitRejectsRatesOutsideTheRange) {
  ModifyResamplerState state;
  // 7999 and 192001 are one step outside the limits. The last two checks use both limits
  // themselves, each once as source and once as destination.
  EXPECT_EQ(-1, ModifyResamplerInit(&state, 7999, 16000));
  EXPECT_EQ(-1, ModifyResamplerInit(&state, 16000, 192001));
  int16_t buffer[160] = {};
  // A state whose initialisation failed must refuse to process.
  EXPECT_EQ(-1, ModifyResamplerProcess(&state, buffer, buffer, 160));
  EXPECT_EQ(0, ModifyResamplerInit(&state, 8000, 192000));
  EXPECT_EQ(0, ModifyResamplerInit(&state, 192000, 8000));
}

// The table every converter of the audio path passes, through the push resampler.
TEST(PushResamplerTest, QualityTable) {
  // The lambda is the converter under test: a new PushResampler for each call, fed blocks of the
  // given length.
  qx::test::ExpectResamplerQuality(
      [](int src, int dst, size_t block, const std::vector<int16_t>& in) {
        PushResampler<short> resampler;
        EXPECT_EQ(0, resampler.Configure(src, dst, 1));
        std::vector<int16_t> out;
        // Room for the exact share of a block plus spare samples for the phase: 441 from 44100 to
        // 48000 gives 480 + 4.
        std::vector<int16_t> piece(block * static_cast<size_t>(dst) / static_cast<size_t>(src) + 4);
        for (size_t pos = 0; pos < in.size(); pos += block) {
          // The last block may be shorter, so unlike in Convert the whole input is used.
          const size_t n = std::min(block, in.size() - pos);
          const int got = resampler.Resample(in.data() + pos, n, piece.data(), piece.size());
          EXPECT_GE(got, 0);
          if (got < 0) break;
          out.insert(out.end(), piece.begin(), piece.begin() + got);
        }
        return out;
      });
}

// The phase runs on across calls: any split of the input gives the same samples.
TEST(ModifyResamplerTest, BlockSplitDoesNotChangeTheOutput) {
  // Includes an equal pair, which PushResampler would merely copy; here it goes to ModifyResampler
  // directly.
  const int kPairs[][2] = {{44100, 48000},  {22050, 48000}, {48000, 16000},
                           {192000, 44100}, {8000, 176400}, {96000, 96000}};
  for (const auto& p : kPairs) {
    std::vector<int16_t> tone = Tone(p[0], 1, 997, 12000, 200);
    // Each seed gives a different but repeatable series of block lengths over the same tone,
    // starting from a new state.
    auto run = [&](unsigned seed) {
      ModifyResamplerState state;
      EXPECT_EQ(0, ModifyResamplerInit(&state, p[0], p[1]));
      std::vector<int16_t> out;
      // The widest ratio in the list is 8000 to 176400, about 22 times, so 25 times the longest
      // block is enough.
      std::vector<int16_t> piece(ModifyResamplerState::kMaxBlock * 25);
      for (size_t pos = 0; pos < tone.size();) {
        // A linear congruential generator; unsigned overflow wraps by definition. The length is
        // taken from the upper bits, because the low bits of such a generator repeat after short
        // periods.
        seed = seed * 1103515245u + 12345u;
        // Lengths run from 1 to 1920 samples, cut to what is left of the tone. Seed 1 starts with
        // 1 + 16838 % 1920 = 1479.
        const size_t n = seed == 0 ? static_cast<size_t>(p[0]) / 100
                                   : std::min<size_t>(1 + (seed >> 16) % 1920, tone.size() - pos);
        int produced = -1;
        EXPECT_EQ(0, ModifyResamplerProcess(&state, piece.data(), tone.data() + pos,
                                            static_cast<int>(n), &produced));
        out.insert(out.end(), piece.begin(), piece.begin() + produced);
        pos += n;
      }
      return out;
    };
    std::vector<int16_t> a = run(1), b = run(7);
    ASSERT_EQ(a.size(), b.size()) << p[0] << " -> " << p[1];
    EXPECT_EQ(a, b) << p[0] << " -> " << p[1];
    // The exact share, such as 8820 * 48000 / 44100 = 9600. The count may differ from it by up to
    // one sample because the output positions rarely end level with the input.
    const double due = static_cast<double>(tone.size()) * p[1] / p[0];
    EXPECT_NEAR(due, static_cast<double>(a.size()), 1.0) << p[0] << " -> " << p[1];
  }
}

// Runs the same blocks through two states, as each call moves its state on. Output written over
// the input must not disturb input still to be read, and the filter memory must carry over equally
// across the three blocks of 160.
TEST(ModifyResamplerTest, InPlaceMatchesSeparateBuffers) {
  std::vector<int16_t> tone = Tone(16000, 1, 1000, 8000, 30);
  ModifyResamplerState a, b;
  ASSERT_EQ(0, ModifyResamplerInit(&a, 16000, 8000));
  ASSERT_EQ(0, ModifyResamplerInit(&b, 16000, 8000));
  for (size_t pos = 0; pos < tone.size(); pos += 160) {
    int16_t separate[160];
    int16_t in_place[160];
    // The call overwrites its input, so it works on a copy and the tone stays intact for the
    // comparison.
    std::copy(tone.begin() + pos, tone.begin() + pos + 160, in_place);
    ASSERT_EQ(0, ModifyResamplerProcess(&a, separate, tone.data() + pos, 160));
    ASSERT_EQ(0, ModifyResamplerProcess(&b, in_place, in_place, 160));
    // Halving the rate turns 160 samples into 80; the rest of each array is not compared.
    for (int i = 0; i < 80; ++i) ASSERT_EQ(separate[i], in_place[i]) << pos << " " << i;
  }
}

TEST(PushResamplerTest, ConfigureResults) {
  // Must exist before the resampler, whose constructor writes the line counted below.
  qx::test::LogCapture sink;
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
  // 80 samples would easily fit in 160 at this ratio, so the -1 comes from the failed Configure
  // and not from the capacity.
  EXPECT_EQ(-1, resampler.Resample(in, 80, out, 160));  // not usable after the failure
  EXPECT_EQ(-2, resampler.Configure(16000, 192001, 2));
  EXPECT_EQ(0, resampler.Configure(16000, 48000, 2));
  EXPECT_EQ(0, resampler.Configure(16000, 48000, 2));  // unchanged
  // 161 stereo frames. The first piece of 160 frames already yields 480 frames, or 960 samples,
  // against a capacity of 480.
  std::vector<int16_t> longer(2 * 160 + 2);
  EXPECT_EQ(-1, resampler.Resample(longer.data(), longer.size(), out, 480));  // more than out holds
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
      // 500 ms are 50 blocks; at 48000 Hz in stereo that is 480 * 2 * 50 = 48000 samples.
      ASSERT_EQ(static_cast<size_t>(dst) / 100 * 2 * 50, out.size()) << src << " -> " << dst;
      // The same 100 ms is skipped on both sides, so both measurements cover the remaining 400 ms.
      const size_t skip_in = static_cast<size_t>(src) / 10;  // the first 100 ms
      const size_t skip_out = static_cast<size_t>(dst) / 10;
      for (size_t channel = 0; channel < 2; ++channel) {
        Measure a = MeasureChannel(tone, 2, channel, skip_in);
        Measure b = MeasureChannel(out, 2, channel, skip_out);
        // A ratio, so it works for both amplitudes. Swapped channels would show as about 6 dB,
        // well over the limit.
        double db = 20 * log10(b.rms / a.rms);
        EXPECT_LT(fabs(db), 0.5) << src << " -> " << dst << " channel " << channel;
        // One crossing of slack, since a small shift in time can move a crossing over the edge of
        // the measured stretch.
        EXPECT_NEAR(a.crossings, b.crossings, 1) << src << " -> " << dst;
      }
    }
  }
}

// Full-scale input overshoots inside the filters; the outputs saturate instead of wrapping.
TEST(PushResamplerTest, FullScaleSaturatesWithoutWrapping) {
  const int kRates[] = {8000, 16000, 44100, 48000, 96000, 192000};
  for (int src : kRates) {
    for (int dst : kRates) {
      // Both ends of the 16-bit range, as a constant level for 30 blocks.
      for (int16_t level : {static_cast<int16_t>(32767), static_cast<int16_t>(-32768)}) {
        std::vector<int16_t> dc(static_cast<size_t>(src) / 100 * 30, level);
        std::vector<int16_t> out = Convert(dc, src, dst, 1);
        // Skips the first 20 ms, in which the output is still rising to the level.
        for (size_t i = static_cast<size_t>(dst) / 50; i < out.size(); ++i) {
          // A wrapped sample would have the opposite sign and fail. The negation is done in int,
          // so -32768 becomes 32768 without overflow.
          ASSERT_GT(level > 0 ? out[i] : -out[i], 30000) << src << " -> " << dst << " at " << i;
        }
      }
    }
  }
}

// The converted sound, bit for bit, for rate pairs through every kind of stage (core only, 2x and
// 4x outer stages on either side, exact and reduced phase tables), in blocks of changing length:
// noise with loud bursts that saturate, from a fixed generator. The fingerprints were taken from
// the plain per-tap loop; a faster kernel must give the same samples.
TEST(ModifyResamplerTest, OutputIsUnchangedBitForBit) {
  struct Case {
    int in_hz, out_hz;
    // The expected total of samples produced over all blocks; the hash beside it covers their
    // values.
    size_t outputs;
    uint64_t fingerprint;
  };
  const Case cases[] = {
      {48000, 16000, 23330, 0xcffffac512969909ull}, {44100, 48000, 71811, 0x49f4c0c90aa38241ull},
      {48000, 44100, 64304, 0xd54a237a36fc9162ull}, {16000, 48000, 72210, 0xf6691256597aa3f0ull},
      {8000, 44100, 66977, 0xebf9f65619486d1bull},  {44100, 8000, 11969, 0xbbb271641f1de215ull},
      {96000, 44100, 63904, 0xa50bc0134f413b67ull}, {44100, 96000, 143622, 0x7ec8135c2c3ed8b8ull},
      {192000, 8000, 11557, 0xc39db3ecda10b5b9ull}, {8000, 192000, 291600, 0x81e110128891a9ccull},
      {32000, 22050, 33013, 0xa9a5b78833076f24ull}, {11025, 48000, 70705, 0xab30787a1d9e97a3ull},
  };
  for (const Case& c : cases) {
    ModifyResamplerState state;
    ASSERT_EQ(ModifyResamplerInit(&state, c.in_hz, c.out_hz), 0);
    // The generator restarts from the same seed for each rate pair, so a case does not depend on
    // the ones before it.
    uint32_t seed = 12345;
    uint64_t fingerprint = 14695981039346656037ull;  // FNV-1a
    size_t outputs = 0;
    std::vector<int16_t> in(ModifyResamplerState::kMaxBlock);
    // 24 is the widest ratio, 8000 to 192000; 8 samples are spare.
    std::vector<int16_t> out(ModifyResamplerState::kMaxBlock * 24 + 8);
    // Blocks stay within both the limit of the resampler and 10 ms of input.
    const int max_block = std::min(ModifyResamplerState::kMaxBlock, c.in_hz / 100);
    for (int block = 0; block < 300; ++block) {
      // Lengths of 1, 38, 75 and so on, wrapping at max_block, so block boundaries fall at
      // changing phases.
      const int n = 1 + (block * 37) % max_block;
      for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Blocks 3, 10, 17 and so on keep the full 16-bit range; the others are divided by 8 and
        // stay within -4096 to 4095.
        const int noise = static_cast<int16_t>(seed >> 16) / ((block % 7) == 3 ? 1 : 8);
        in[i] = static_cast<int16_t>(noise);
      }
      int produced = 0;
      ASSERT_EQ(ModifyResamplerProcess(&state, out.data(), in.data(), n, &produced), 0);
      for (int i = 0; i < produced; ++i) {
        const uint16_t v = static_cast<uint16_t>(out[i]);
        // Low byte first, then high byte, by arithmetic and not through memory, so the hash does
        // not depend on the byte order of the host.
        fingerprint = (fingerprint ^ (v & 0xff)) * 1099511628211ull;
        fingerprint = (fingerprint ^ (v >> 8)) * 1099511628211ull;
      }
      outputs += static_cast<size_t>(produced);
    }
    EXPECT_EQ(outputs, c.outputs) << c.in_hz << " -> " << c.out_hz;
    // On a mismatch the message gives the hash in the notation of the table. The rates come before
    // std::hex, which would otherwise print them in hexadecimal too.
    EXPECT_EQ(fingerprint, c.fingerprint)
        << c.in_hz << " -> " << c.out_hz << ": 0x" << std::hex << fingerprint << "ull";
  }
}

}  // namespace
}  // namespace mrtc
