// Tone measurements for the audio tests: a least-squares sine fit gives frequency, amplitude
// and phase of a tone in 16-bit PCM, and what the fit leaves over is the noise and distortion,
// so SINAD, level and pitch come from one fit. Thread-compatible plain functions.
#ifndef TESTS_SUPPORT_TONE_ANALYSIS_H_
#define TESTS_SUPPORT_TONE_ANALYSIS_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace qx {
namespace test {

// `seconds` of a tone at `hz` and `amplitude` (full scale 32767), sampled at `rate`.
std::vector<int16_t> MakeTone(int rate, double hz, double amplitude, double seconds);

// One channel of interleaved PCM as doubles.
std::vector<double> Channel(const std::vector<int16_t>& pcm, size_t channels, size_t channel);

struct ToneFit {
  double hz = 0;         // the fitted frequency
  double amplitude = 0;  // of the fitted sine, in sample units
  double sinad_db = 0;   // fitted sine power over the power of everything else
  double rms = 0;        // of the whole excerpt
};

// Fits a sine near `expected_hz` (searched within +-0.2 %) with a DC term to
// x[begin, end) sampled at `rate`.
ToneFit FitTone(const std::vector<double>& x, size_t begin, size_t end, int rate,
                double expected_hz);

// RMS of x[begin, end).
double Rms(const std::vector<double>& x, size_t begin, size_t end);

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_TONE_ANALYSIS_H_
