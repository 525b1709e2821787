#include "media_core/audio_processing/scaled_fft.h"

#include <cmath>
#include <new>

namespace tesmar_apm {
namespace {

// Radices in factoring order: 4 first, then 2, 3, 5; a 2 that comes after two or more stages
// becomes a 4 with the second stage turned into the 2, so the 2 ends up inside.
bool Factor(int n, std::vector<int>* radices) {
  int p = 4;
  while (n > 1) {
    while (n % p != 0) {
      if (p == 4) {
        p = 2;
      } else if (p == 2) {
        p = 3;
      } else {
        p += 2;
      }
      if (p > 5) return false;
    }
    n /= p;
    radices->push_back(p);
  }
  for (size_t s = 2; s < radices->size(); ++s) {
    if ((*radices)[s] == 2) {
      (*radices)[s] = 4;
      (*radices)[1] = 2;
      break;
    }
  }
  return true;
}

// Output position of each input sample for the decimation in frequency below: digit reversal
// over the stages in order.
void BuildOrder(ScaledFft* st, const std::vector<int>& radices) {
  const int n = st->point_count;
  for (int t = 0; t < n; ++t) {
    int rest = t, position = 0, weight = 1;
    // Input index t = d0 * (n / p0) + ... in the first stage's digits; reversed digits give the
    // slot the decimation-in-time passes read it from.
    int m = n;
    for (int p : radices) {
      m /= p;
      const int digit = rest / m;
      rest %= m;
      position += digit * weight;
      weight *= p;
    }
    st->output_order[static_cast<size_t>(position)] = static_cast<int16_t>(t);
  }
}

}  // namespace

ScaledFft* scaled_fft_create(int point_count) {
  if (point_count < 2 || point_count > 32767) return nullptr;
  std::vector<int> radices;
  if (!Factor(point_count, &radices)) return nullptr;
  ScaledFft* st = new (std::nothrow) ScaledFft();
  if (!st) return nullptr;
  st->point_count = point_count;
  st->scale = 1.0f / point_count;
  st->shift = -1;
  // Stored innermost first; each with the length that remains below it.
  st->stage_count = static_cast<int32_t>(radices.size());
  int remaining = point_count;
  std::vector<int> reversed(radices.rbegin(), radices.rend());
  for (size_t s = 0; s < reversed.size() && s < 8; ++s) {
    remaining /= reversed[s];
    st->stage_factors[2 * s] = static_cast<int16_t>(reversed[s]);
    st->stage_factors[2 * s + 1] = static_cast<int16_t>(remaining);
  }
  st->twiddle_table.resize(static_cast<size_t>(point_count));
  for (int k = 0; k < point_count; ++k) {
    const double phase = -2.0 * M_PI * k / point_count;
    st->twiddle_table[static_cast<size_t>(k)] = {static_cast<float>(std::cos(phase)),
                                                 static_cast<float>(std::sin(phase))};
  }
  st->output_order.resize(static_cast<size_t>(point_count));
  BuildOrder(st, reversed);
  return st;
}

void scaled_fft_free(ScaledFft* state) { delete state; }

void scaled_fft(const ScaledFft* st, const FftComplex* in, FftComplex* out) {
  const int n = st->point_count;
  // Decimation in time: out[position] holds the input whose digits, read in reverse, give the
  // position; then each stage (innermost first) combines `radix` sub-transforms of length len.
  for (int pos = 0; pos < n; ++pos) {
    const FftComplex v = in[st->output_order[static_cast<size_t>(pos)]];
    out[pos] = {v.r * st->scale, v.i * st->scale};
  }
  FftComplex scratch[5];
  int len = 1;
  for (int s = 0; s < st->stage_count; ++s) {
    const int p = st->stage_factors[2 * s];
    const int span = len * p;
    const int twiddle_stride = n / span;
    for (int block = 0; block < n; block += span) {
      for (int k = 0; k < len; ++k) {
        // Inputs of this butterfly, rotated by their twiddles.
        for (int q = 0; q < p; ++q) {
          const FftComplex x = out[block + q * len + k];
          const FftComplex w = st->twiddle_table[static_cast<size_t>((q * k * twiddle_stride) % n)];
          scratch[q] = {x.r * w.r - x.i * w.i, x.r * w.i + x.i * w.r};
        }
        for (int u = 0; u < p; ++u) {
          float r = 0.0f, i = 0.0f;
          for (int q = 0; q < p; ++q) {
            const FftComplex w = st->twiddle_table[static_cast<size_t>((q * u * (n / p)) % n)];
            r += scratch[q].r * w.r - scratch[q].i * w.i;
            i += scratch[q].r * w.i + scratch[q].i * w.r;
          }
          out[block + u * len + k] = {r, i};
        }
      }
    }
    len = span;
  }
}

}  // namespace tesmar_apm
