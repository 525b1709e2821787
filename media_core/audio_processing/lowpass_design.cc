#include "media_core/audio_processing/lowpass_design.h"

#include <cmath>
#include <complex>

namespace tesmar_apm {

void LowPass_Design(int order, float* numerator, float* denominator, float /*passband_edge*/,
                    float stopband_edge, float attenuation_db) {
  const int sections = order / 2;
  // Analog prototype with its stopband edge at the pre-warped frequency.
  const double ws = std::tan(M_PI * stopband_edge);
  const double epsilon = 1.0 / std::sqrt(std::pow(10.0, attenuation_db / 10.0) - 1.0);
  const double a = std::asinh(1.0 / epsilon) / order;
  for (int k = 0; k < sections; ++k) {
    const double theta = M_PI * (2 * k + 1) / (2.0 * order);
    // Chebyshev type I pole for this epsilon, inverted: the inverse-Chebyshev pole.
    const std::complex<double> type1(-std::sinh(a) * std::sin(theta),
                                     std::cosh(a) * std::cos(theta));
    const std::complex<double> pole = ws / type1;
    const double zero = ws / std::cos(theta);  // zeros at +-j zero
    // H(s) = (s^2 + zero^2) / (s^2 - 2 Re(p) s + |p|^2), scaled to unity at DC.
    const double b2 = 1.0, b0 = zero * zero;
    const double a2 = 1.0, a1 = -2.0 * pole.real(), a0 = std::norm(pole);
    const double dc = a0 / b0;
    // Bilinear transform s = (1 - z^-1) / (1 + z^-1), frequencies already pre-warped.
    const double nb0 = (b2 + b0) * dc, nb1 = (2.0 * b0 - 2.0 * b2) * dc, nb2 = (b2 + b0) * dc;
    const double na0 = a2 + a1 + a0, na1 = 2.0 * a0 - 2.0 * a2, na2 = a2 - a1 + a0;
    numerator[3 * k] = static_cast<float>(nb0 / na0);
    numerator[3 * k + 1] = static_cast<float>(nb1 / na0);
    numerator[3 * k + 2] = static_cast<float>(nb2 / na0);
    denominator[3 * k] = 1.0f;
    denominator[3 * k + 1] = static_cast<float>(na1 / na0);
    denominator[3 * k + 2] = static_cast<float>(na2 / na0);
  }
}

void Sections_Filter(const float* numerator, const float* denominator, int sections, float* samples,
                     int count, float* state1, float* state2) {
  for (int s = 0; s < sections; ++s) {
    const float b0 = numerator[3 * s], b1 = numerator[3 * s + 1], b2 = numerator[3 * s + 2];
    const float a1 = denominator[3 * s + 1], a2 = denominator[3 * s + 2];
    float z1 = state1[s], z2 = state2[s];
    for (int i = 0; i < count; ++i) {
      const float x = samples[i];
      const float y = b0 * x + z1;
      z1 = b1 * x - a1 * y + z2;
      z2 = b2 * x - a2 * y;
      samples[i] = y;
    }
    state1[s] = z1;
    state2[s] = z2;
  }
}

}  // namespace tesmar_apm
