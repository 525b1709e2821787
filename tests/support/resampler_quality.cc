/*
 * Drives a rate converter with pure tones and checks what comes out against fixed limits. For each
 * rate pair and block size, a generated tone goes through the caller's `convert`, Steady cuts away
 * the ends of the output, and a fit or an RMS over the rest gives the figure to judge. The checks
 * are non-fatal expectations, so one run shows every limit missed, with the pair and block size in
 * the trace.
 */
#include "tests/support/resampler_quality.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>

#include "tests/support/tone_analysis.h"

namespace qx {
namespace test {
namespace {

// The passband and stopband checks use half of this; 0.3 s still leaves 0.23 s after Steady's
// cuts.
constexpr double kSeconds = 0.6;
constexpr double kAmplitude = 16384;  // -6 dBFS

struct Pair {
  int src;
  int dst;
};

// The output with the filters' start-up and the last block's tail left out.
struct Excerpt {
  size_t begin;
  size_t end;
};

// At 48000 Hz, 28800 samples leave [2400, 27840). Output too short for both cuts gives an empty
// range, not an inverted one.
Excerpt Steady(size_t size, int rate) {
  const size_t begin = static_cast<size_t>(rate) / 20;  // 50 ms
  const size_t tail = static_cast<size_t>(rate) / 50;   // 20 ms
  return {begin, size > begin + tail ? size - tail : begin};
}

}  // namespace

void ExpectResamplerQuality(const ConvertStream& convert) {
  const Pair kPairs[] = {{44100, 48000}, {48000, 44100}, {32000, 48000}, {48000, 96000},
                         {16000, 48000}, {48000, 16000}, {44100, 16000}, {16000, 8000},
                         {22050, 48000}, {11025, 44100}};
  for (const Pair& p : kPairs) {
    const int lower = std::min(p.src, p.dst);
    // The first size is 10 ms of input, rounded down: 441 samples at 44100 Hz, 110 at 11025 Hz.
    for (size_t block : {static_cast<size_t>(p.src / 100), static_cast<size_t>(1024)}) {
      SCOPED_TRACE(std::to_string(p.src) + " -> " + std::to_string(p.dst) + " in blocks of " +
                   std::to_string(block));
      // SINAD and pitch.
      struct ToneCase {
        double hz;
        double min_sinad_db;
      };
      for (const ToneCase& t : {ToneCase{1000, 60}, ToneCase{5000, 55}}) {
        // The 5 kHz tone is left out where the lower rate is 8000 or 11025 Hz, as 0.4 of 11025 is
        // only 4410.
        if (t.hz > 0.4 * lower) continue;
        const std::vector<int16_t> in = MakeTone(p.src, t.hz, kAmplitude, kSeconds);
        const std::vector<int16_t> out = convert(p.src, p.dst, block, in);
        // 26460 samples at 44100 Hz make 28800 due at 48000 Hz.
        const double due = static_cast<double>(in.size()) * p.dst / p.src;
        EXPECT_NEAR(lround(due), static_cast<double>(out.size()), 1.0) << t.hz << " Hz";
        const std::vector<double> x = Channel(out, 1, 0);
        const Excerpt e = Steady(x.size(), p.dst);
        const ToneFit fit = FitTone(x, e.begin, e.end, p.dst, t.hz);
        EXPECT_GE(fit.sinad_db, t.min_sinad_db) << t.hz << " Hz";
        EXPECT_NEAR(fit.hz, t.hz, t.hz * 1e-4) << t.hz << " Hz";
        EXPECT_NEAR(20 * log10(fit.amplitude / kAmplitude), 0, 1.0) << t.hz << " Hz";
      }
      // Passband: flat within 1 dB up to 0.4 of the lower rate.
      for (double part : {0.1, 0.25, 0.4}) {
        const double hz = part * lower;
        const std::vector<int16_t> in = MakeTone(p.src, hz, kAmplitude, kSeconds / 2);
        const std::vector<double> x = Channel(convert(p.src, p.dst, block, in), 1, 0);
        const Excerpt e = Steady(x.size(), p.dst);
        const ToneFit fit = FitTone(x, e.begin, e.end, p.dst, hz);
        EXPECT_NEAR(20 * log10(fit.amplitude / kAmplitude), 0, 1.0) << "passband at " << hz;
      }
      // Stopband: a tone 9/16 of the way up the output rate (9 kHz into 16 kHz) would fold back
      // below Nyquist; it must be at least 40 dB down.
      const double stop_hz = 0.5625 * p.dst;
      // Runs only when going down, and only if the input rate can hold the tone: 48000 to 44100
      // would need 24806 Hz, above the limit of 21600, and is skipped.
      if (p.dst < p.src && stop_hz < 0.45 * p.src) {
        const std::vector<int16_t> in = MakeTone(p.src, stop_hz, kAmplitude, kSeconds / 2);
        const std::vector<double> x = Channel(convert(p.src, p.dst, block, in), 1, 0);
        const Excerpt e = Steady(x.size(), p.dst);
        // A sine's RMS is its amplitude over the square root of 2, here about 11585, so -40 dB is
        // about 116. The floor of 1e-3 keeps log10 from seeing zero on silent output.
        const double db =
            20 * log10(std::max(Rms(x, e.begin, e.end), 1e-3) / (kAmplitude / sqrt(2.0)));
        EXPECT_LE(db, -40) << "stopband at " << stop_hz;
      }
    }
  }
}

}  // namespace test
}  // namespace qx
