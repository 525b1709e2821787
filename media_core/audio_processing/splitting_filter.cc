/*
 * Splits a full-band frame into two half-rate bands and merges them again with all-pass chains in
 * fixed point. Analysis sends odd and even samples through different chains and takes the halved
 * sum and difference as low and high band. Synthesis forms sum and difference again, which brings
 * back the two branches, and runs each through the chain it has not yet seen, so both end with the
 * same overall response. The states carry over between frames, and analysis and synthesis need
 * separate pairs.
 */
#include "media_core/audio_processing/splitting_filter.h"

#include <limits>

namespace tesmar_apm {
namespace {

constexpr uint16_t kCoefficients1[3] = {6418, 36982, 57261};
constexpr uint16_t kCoefficients2[3] = {21333, 49062, 63010};

// Shifts first, then saturates. The shift rounds down, so callers add half a unit beforehand to
// round to nearest.
int32_t Shift(int64_t value, int bits) {
  const int64_t shifted = value >> bits;
  if (shifted > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (shifted < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(shifted);
}

int16_t Saturate16(int32_t value) {
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return static_cast<int16_t>(value);
}

// a - b, saturated to the 32-bit range the way the filter expects on overflow.
int32_t SubSaturated(int32_t a, int32_t b) {
  const int64_t d = static_cast<int64_t>(a) - b;
  if (d > std::numeric_limits<int32_t>::max()) return 0x7FFFFFFF;
  if (d < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

// Two's-complement wrap, as the 32-bit arithmetic of the filter does.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// q * d with q in Q16, split so the product stays inside 32 bits.
int32_t MulQ16(uint16_t q, int32_t d) {
  // The high half of d is signed and the low half unsigned, which together give the product
  // rounded down: q = 32768 and d = -3 give -32768 + 32766 = -2.
  const int64_t high = static_cast<int64_t>(d >> 16) * q;
  const int64_t low = (static_cast<int64_t>(q) * (d & 0xFFFF)) >> 16;
  return static_cast<int32_t>(high + low);
}

// Computes y[n] = x[n - 1] + q * (x[n] - y[n - 1]), taking the values before index 0 from the
// previous call. count must be at least 1, and x and y must be different arrays, since x[n - 1] is
// read after y[n - 1] is written.
void Section(const int32_t* x, int count, int32_t* y, uint16_t q, int32_t* last_in,
             int32_t* last_out) {
  y[0] = Wrap(static_cast<int64_t>(*last_in) + MulQ16(q, SubSaturated(x[0], *last_out)));
  for (int n = 1; n < count; ++n) {
    y[n] = Wrap(static_cast<int64_t>(x[n - 1]) + MulQ16(q, SubSaturated(x[n], y[n - 1])));
  }
  *last_in = x[count - 1];
  *last_out = y[count - 1];
}

}  // namespace

void Split_AllPass(int32_t* input, int count, int32_t* output, const uint16_t* coefficients,
                   SplitState* state) {
  if (count <= 0) return;
  int32_t* s = state->values;
  // The sections alternate between the two buffers, so the third one ends in output and input is
  // left holding the second one's result.
  Section(input, count, output, coefficients[0], &s[0], &s[1]);
  Section(output, count, input, coefficients[1], &s[2], &s[3]);
  Section(input, count, output, coefficients[2], &s[4], &s[5]);
}

void Split_Analysis(const int16_t* input, int count, int16_t* low, int16_t* high,
                    SplitState* state1, SplitState* state2) {
  const int n = count / 2;
  // Sizes beyond the stack arrays return early with the outputs and states unchanged.
  if (n <= 0 || n > kMaxSplitBand) return;
  int32_t odd[kMaxSplitBand], even[kMaxSplitBand];
  int32_t out1[kMaxSplitBand], out2[kMaxSplitBand];
  for (int i = 0; i < n; ++i) {
    odd[i] = static_cast<int32_t>(input[2 * i + 1]) * 1024;
    even[i] = static_cast<int32_t>(input[2 * i]) * 1024;
  }
  Split_AllPass(odd, n, out1, kCoefficients1, state1);
  Split_AllPass(even, n, out2, kCoefficients2, state2);
  for (int i = 0; i < n; ++i) {
    // The 11 bits remove the 10 fractional bits and halve the sum: two branches at 100 * 1024 give
    // low 100 and high 0.
    low[i] = Saturate16(Shift(static_cast<int64_t>(out1[i]) + out2[i] + 1024, 11));
    high[i] = Saturate16(Shift(static_cast<int64_t>(out1[i]) - out2[i] + 1024, 11));
  }
}

void Split_Synthesis(const int16_t* low, const int16_t* high, int band_count, int16_t* output,
                     SplitState* state1, SplitState* state2) {
  if (band_count <= 0 || band_count > kMaxSplitBand) return;
  int32_t sum[kMaxSplitBand], diff[kMaxSplitBand];
  int32_t out1[kMaxSplitBand], out2[kMaxSplitBand];
  for (int i = 0; i < band_count; ++i) {
    // No halving here, as analysis has already done it. The largest magnitude, 65536 * 1024, still
    // fits in 32 bits.
    sum[i] = (static_cast<int32_t>(low[i]) + high[i]) * 1024;
    diff[i] = (static_cast<int32_t>(low[i]) - high[i]) * 1024;
  }
  Split_AllPass(sum, band_count, out1, kCoefficients2, state1);
  Split_AllPass(diff, band_count, out2, kCoefficients1, state2);
  for (int i = 0; i < band_count; ++i) {
    // The difference carries the even samples and the sum the odd ones, mirroring the order used
    // in analysis.
    output[2 * i] = Saturate16(Shift(static_cast<int64_t>(out2[i]) + 512, 10));
    output[2 * i + 1] = Saturate16(Shift(static_cast<int64_t>(out1[i]) + 512, 10));
  }
}

}  // namespace tesmar_apm
