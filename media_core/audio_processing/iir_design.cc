/*
 * Turns a filter order, two band edges and a stopband attenuation into rows of digital
 * second-order coefficients, and runs such rows over sample blocks. cheby2_design places the
 * analog zeros and poles one pair at a time and sends each pair through bilinear_transform;
 * iir_cascade_run then passes every sample through the rows in turn. Nothing is remembered here
 * between calls: the filter memory is the caller's history arrays, which must carry over from
 * block to block.
 */
#include "media_core/audio_processing/iir_design.h"

#include <cmath>
#include <cstring>

namespace tesmar_apm {
namespace {

constexpr int kMaxDegree = 8;
constexpr float kPi = 3.1415927f;

// Coefficients of (1 - z^-1)^k (1 + z^-1)^(degree - k), lowest power first.
void TransformColumn(int degree, int k, double* out) {
  double poly[kMaxDegree + 1] = {1.0};
  int len = 1;
  for (int f = 0; f < degree; ++f) {
    const double sign = f < k ? -1.0 : 1.0;
    // Multiplies by one factor in place, from the highest power down so that poly[i - 1] is still
    // the old value. Degree 2 gives 1, 2, 1 for k = 0, then 1, 0, -1 for k = 1 and 1, -2, 1 for k
    // = 2.
    for (int i = len; i > 0; --i) poly[i] += sign * poly[i - 1];
    ++len;
  }
  for (int i = 0; i <= degree; ++i) out[i] = poly[i];
}

}  // namespace

int cheby2_sections(int order) { return order / 2 + (order % 2); }

void bilinear_transform(const float* num_s, const float* den_s, float* num_z, float* den_z,
                        int degree) {
  if (degree < 1 || degree > kMaxDegree) return;
  double num[kMaxDegree + 1] = {};
  double den[kMaxDegree + 1] = {};
  for (int k = 0; k <= degree; ++k) {
    double column[kMaxDegree + 1];
    TransformColumn(degree, k, column);
    for (int i = 0; i <= degree; ++i) {
      num[i] += column[i] * num_s[k];
      den[i] += column[i] * den_s[k];
    }
  }
  // Every column starts with 1, so den[0] is the sum of the den_s values and must not be zero.
  for (int i = 0; i <= degree; ++i) {
    num_z[i] = static_cast<float>(num[i] / den[0]);
    den_z[i] = static_cast<float>(den[i] / den[0]);
  }
  den_z[0] = 1.0f;
}

float cheby2_design(int order, float* den_rows, float* num_rows, float f_low, float f_high,
                    float atten_db) {
  const double g = std::pow(10.0, atten_db / 20.0);
  if (order < 2) return static_cast<float>(g);
  const double wl = std::tan(kPi * f_low);
  const double wh = std::tan(kPi * f_high);
  const double h = wh / wl;
  const double eps = std::sqrt(g * g - 1.0);
  const double beta = std::pow(eps + g, 1.0 / order);
  const int pairs = order / 2;
  for (int i = 0; i < pairs; ++i) {
    const double theta = (2 * i + 1) * static_cast<double>(kPi) / (2.0 * order);
    const double re = ((beta + 1.0 / beta) / 2.0) * std::cos(theta);
    // With a positive attenuation beta exceeds 1, so im and then sigma come out negative: the
    // poles lie in the left half-plane and the digital section is stable.
    const double im = ((1.0 / beta - beta) / 2.0) * std::sin(theta);
    const double c = re * re + im * im;
    const double sigma = h * im / c;
    const double omega = -h * re / c;
    const double q = sigma * sigma + omega * omega;
    const double z = (h / std::cos(theta)) * (h / std::cos(theta));
    // Zeros at +-j h / cos(theta), the pole pair sigma +- j omega, unity gain at s = 0; then
    // the axis scaled so that the passband edge sits at wl.
    const float num_s[3] = {static_cast<float>(q * z), 0.0f, static_cast<float>(q / (wl * wl))};
    const float den_s[3] = {static_cast<float>(q * z), static_cast<float>(-2.0 * sigma * z / wl),
                            static_cast<float>(z / (wl * wl))};
    bilinear_transform(num_s, den_s, num_rows + 3 * i, den_rows + 3 * i, 2);
  }
  if (order % 2) {
    // The real pole of an odd order (theta = pi / 2), as a first-order section.
    const double sigma = h / ((1.0 / beta - beta) / 2.0);
    const float num_s[2] = {static_cast<float>(-sigma), 0.0f};
    const float den_s[2] = {static_cast<float>(-sigma), static_cast<float>(1.0 / wl)};
    float* num = num_rows + 3 * pairs;
    float* den = den_rows + 3 * pairs;
    bilinear_transform(num_s, den_s, num, den, 1);
    // Zeroed so that the cascade can run this row like the second-order ones.
    num[2] = 0.0f;
    den[2] = 0.0f;
  }
  return 0.0f;
}

void iir_cascade_run(const float* num_rows, const float* den_rows, int order, int sections,
                     float* samples, int n, float* x_hist, float* y_hist) {
  const int width = order + 1;
  for (int i = 0; i < n; ++i) {
    float x = samples[i];
    for (int s = 0; s < sections; ++s) {
      const float* b = num_rows + 3 * s;
      const float* a = den_rows + 3 * s;
      float* xh = x_hist + width * s;
      float* yh = y_hist + width * s;
      xh[0] = x;
      float y = b[0] * x;
      for (int k = 1; k <= order; ++k) y += b[k] * xh[k] - a[k] * yh[k];
      // Ends a decaying tail, which would otherwise circulate through the feedback as ever smaller
      // values.
      if (std::fabs(y) < 1e-6f) y = 0.0f;
      for (int k = order; k > 1; --k) {
        xh[k] = xh[k - 1];
        yh[k] = yh[k - 1];
      }
      xh[1] = x;
      yh[1] = y;
      x = y;
    }
    samples[i] = x;
  }
}

}  // namespace tesmar_apm
