/*
 * Makes test tones and measures them by least squares. For a fixed frequency the best sine and
 * offset follow directly from sums over the samples, so FitTone searches over frequency alone and
 * takes the one whose fit leaves the smallest residual. The last fit, at the frequency found, then
 * supplies amplitude and SINAD. Ranges are sample indices with the end excluded.
 */
#include "tests/support/tone_analysis.h"

#include <math.h>

#include <algorithm>

namespace qx {
namespace test {
namespace {

struct Fit {
  double a = 0, b = 0, c = 0;  // x ~ a cos + b sin + c
  double residual = 0;
  double signal = 0;
};

// Linear least squares of x against cos, sin and 1 at a fixed frequency.
Fit FitAt(const std::vector<double>& x, size_t begin, size_t end, int rate, double hz) {
  const double w = 2 * M_PI * hz / rate;
  double cc = 0, ss = 0, cs = 0, c1 = 0, s1 = 0, n = 0, xc = 0, xs = 0, x1 = 0;
  // Rotate incrementally; renormalising every block keeps the recursion accurate.
  double cr = cos(w), sr = sin(w);
  double cv = cos(w * begin), sv = sin(w * begin);
  for (size_t i = begin; i < end; ++i) {
    // Recomputes the phase from the absolute index, so rounding errors build up over at most 4096
    // steps.
    if ((i - begin) % 4096 == 0) {
      cv = cos(w * i);
      sv = sin(w * i);
    }
    cc += cv * cv;
    ss += sv * sv;
    cs += cv * sv;
    c1 += cv;
    s1 += sv;
    n += 1;
    xc += x[i] * cv;
    xs += x[i] * sv;
    x1 += x[i];
    // Held apart because the sine update below still needs the old cosine.
    const double next_c = cv * cr - sv * sr;
    sv = sv * cr + cv * sr;
    cv = next_c;
  }
  // Solve the 3x3 normal equations by Cramer's rule.
  const double m[3][3] = {{cc, cs, c1}, {cs, ss, s1}, {c1, s1, n}};
  const double r[3] = {xc, xs, x1};
  auto det3 = [](const double q[3][3]) {
    return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
           q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
           q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
  };
  const double d = det3(m);
  double sol[3];
  for (int k = 0; k < 3; ++k) {
    double q[3][3];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) q[i][j] = j == k ? r[i] : m[i][j];
    }
    // A singular system, as at 0 Hz where the sine column is all zero, yields a zero fit whose
    // residual is the full energy.
    sol[k] = d != 0 ? det3(q) / d : 0;
  }
  Fit f;
  f.a = sol[0];
  f.b = sol[1];
  f.c = sol[2];
  double energy = 0;
  for (size_t i = begin; i < end; ++i) energy += x[i] * x[i];
  // Least squares leave the data's energy minus what the fit explains.
  f.residual = std::max(energy - (f.a * xc + f.b * xs + f.c * x1), 0.0);
  // Energy of the sine part alone. The offset c is left out here and is already subtracted from
  // the residual, so DC counts neither as signal nor as noise.
  f.signal = f.a * f.a * cc + f.b * f.b * ss + 2 * f.a * f.b * cs;
  return f;
}

}  // namespace

// The tone starts at phase zero. Samples are rounded but not clamped, so amplitude must stay
// within 32767.
std::vector<int16_t> MakeTone(int rate, double hz, double amplitude, double seconds) {
  std::vector<int16_t> pcm(static_cast<size_t>(lround(rate * seconds)));
  for (size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = static_cast<int16_t>(lround(amplitude * sin(2 * M_PI * hz * i / rate)));
  }
  return pcm;
}

// Needs channels above 0 and channel below channels. With 2 channels, channel 1 takes samples 1,
// 3, 5 and so on; an incomplete last frame is dropped.
std::vector<double> Channel(const std::vector<int16_t>& pcm, size_t channels, size_t channel) {
  std::vector<double> x(pcm.size() / channels);
  for (size_t i = 0; i < x.size(); ++i) x[i] = pcm[i * channels + channel];
  return x;
}

// An empty range gives 0. The end is not clamped here, so it must not exceed x.size().
double Rms(const std::vector<double>& x, size_t begin, size_t end) {
  double sum = 0;
  for (size_t i = begin; i < end; ++i) sum += x[i] * x[i];
  return end > begin ? sqrt(sum / static_cast<double>(end - begin)) : 0;
}

// Runs 84 fits over the range: 41 in the scan, 2 to open the refinement, 40 in its rounds and 1 at
// the end. A range of 16 samples or fewer returns an all-zero ToneFit.
ToneFit FitTone(const std::vector<double>& x, size_t begin, size_t end, int rate,
                double expected_hz) {
  if (end > x.size()) end = x.size();
  ToneFit out;
  if (end <= begin + 16) return out;
  // A coarse scan finds the basin, golden sections on the residual refine it.
  double lo = expected_hz * 0.998, hi = expected_hz * 1.002;
  double best_hz = expected_hz, best = INFINITY;
  for (int k = 0; k <= 40; ++k) {
    const double hz = lo + (hi - lo) * k / 40;
    const double r = FitAt(x, begin, end, rate, hz).residual;
    if (r < best) {
      best = r;
      best_hz = hz;
    }
  }
  // One scan step either side of the best point brackets the minimum. For 1000 Hz the scan runs
  // from 998 to 1002 in steps of 0.1, so the bracket is 0.2 Hz wide and 40 rounds shrink it below
  // 1e-9 Hz.
  const double span = (hi - lo) / 40;
  double a = best_hz - span, b = best_hz + span;
  const double g = (sqrt(5.0) - 1) / 2;
  double c = b - g * (b - a), d = a + g * (b - a);
  double fc = FitAt(x, begin, end, rate, c).residual, fd = FitAt(x, begin, end, rate, d).residual;
  for (int it = 0; it < 40; ++it) {
    // The minimum lies left of d, so d becomes the upper end. The golden ratio puts the old c
    // exactly where the new d belongs, so each round needs just one new fit.
    if (fc < fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - g * (b - a);
      fc = FitAt(x, begin, end, rate, c).residual;
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + g * (b - a);
      fd = FitAt(x, begin, end, rate, d).residual;
    }
  }
  const double hz = (a + b) / 2;
  Fit f = FitAt(x, begin, end, rate, hz);
  out.hz = hz;
  out.amplitude = sqrt(f.a * f.a + f.b * f.b);
  // The floor keeps a perfect fit from dividing by zero.
  out.sinad_db = 10 * log10(f.signal / std::max(f.residual, 1e-9));
  out.rms = Rms(x, begin, end);
  return out;
}

}  // namespace test
}  // namespace qx
