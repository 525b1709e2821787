/*
 * Integer arithmetic for fixed-point audio, plus a float averager that works in whole blocks. The
 * decimator runs even and odd samples through separate all-pass chains and averages the two
 * results, while the square root normalises its argument with NormCount, which rests on
 * LeadingZeros. No state is hidden here: the filter words, generator seed and averager record
 * belong to the caller, who passes the same ones again to continue a stream.
 */
#include "media_core/audio_processing/numeric_helpers.h"

#include <cstdlib>

namespace tesmar_apm {
namespace {

int16_t Saturate16(int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

// One all-pass section: the output moves from the previous state by coefficient x difference,
// the product taken in 16-bit halves as the fixed-point path does.
int32_t AllPass(int32_t diff, int32_t coefficient, int32_t state) {
  // The signed high half plus the unsigned low half gives diff x coefficient / 65536, rounded
  // down.
  return state + (diff >> 16) * coefficient +
         static_cast<int32_t>(((diff & 0xFFFF) * static_cast<int64_t>(coefficient)) >> 16);
}

// Three sections over four state words: s[0] previous input, s[1..3] delayed section outputs.
int32_t AllPassChain(int32_t in, const int32_t* c, int32_t* s) {
  // Each state word must be read before it is overwritten: s[1] feeds both t1 and t2, and s[2]
  // both t2 and the last section.
  const int32_t t1 = AllPass(in - s[1], c[0], s[0]);
  s[0] = in;
  const int32_t t2 = AllPass(t1 - s[2], c[1], s[1]);
  s[1] = t1;
  s[3] = AllPass(t2 - s[3], c[2], s[2]);
  s[2] = t2;
  return s[3];
}

}  // namespace

int32_t sat_div32(int32_t num, int32_t den) {
  // Narrowing comes before the zero test, so a divisor of 65536 also counts as zero.
  const int16_t d = static_cast<int16_t>(den);
  if (d == 0) return 0x7FFFFFFF;
  return num / d;
}

int16_t sat_div16(int32_t num, int32_t den) {
  const int16_t d = static_cast<int16_t>(den);
  if (d == 0) return 0x7FFF;
  return static_cast<int16_t>(num / d);
}

int16_t lcg_next(uint32_t* seed) {
  *seed = (*seed * 69069u + 1u) & 0x7FFFFFFFu;
  return static_cast<int16_t>(*seed >> 16);
}

int16_t lcg_fill(int16_t* values, int16_t n, uint32_t* seed) {
  for (int i = 0; i < n; ++i) values[i] = lcg_next(seed);
  return n;
}

void decimate_by_2(const int16_t* in, int len, int16_t* out, int32_t* state) {
  static const int32_t kEven[3] = {12199, 37471, 60255};
  static const int32_t kOdd[3] = {3284, 24441, 49528};
  for (int i = 0; i + 1 < len; i += 2) {
    const int32_t a = AllPassChain(static_cast<int32_t>(in[i]) * 1024, kEven, state);
    const int32_t b = AllPassChain(static_cast<int32_t>(in[i + 1]) * 1024, kOdd, state + 4);
    // The shift by 11 halves the sum and undoes the scale of 1024: a settled input of 100 gives
    // (204800 + 1024) >> 11 = 100.
    out[i / 2] = Saturate16(static_cast<int32_t>((static_cast<int64_t>(a) + b + 1024) >> 11));
  }
}

int LeadingZeros(uint32_t x) {
  if (x == 0) return 32;
  int n = 0;
  if (!(x & 0xFFFF0000u)) n += 16, x <<= 16;
  if (!(x & 0xFF000000u)) n += 8, x <<= 8;
  if (!(x & 0xF0000000u)) n += 4, x <<= 4;
  if (!(x & 0xC0000000u)) n += 2, x <<= 2;
  if (!(x & 0x80000000u)) n += 1;
  return n;
}

int NormCount(int32_t x) {
  if (x == 0) return 0;
  // Complementing a negative value turns its sign run into zeros, and the sign bit itself is not
  // counted: 1 gives 30, -1 gives 31.
  const uint32_t v = x < 0 ? ~static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
  return LeadingZeros(v) - 1;
}

int32_t fixed_sqrt(int32_t x) {
  if (x == 0) return 0;
  int32_t a = x == INT32_MIN ? 0x7FFFFFFF : std::abs(x);
  const int sh = NormCount(a);
  a = static_cast<int32_t>(static_cast<uint32_t>(a) << sh);
  // Rounds to the upper 16 bits, saturating where the addition would overflow.
  a = a < 0x7FFFFFFF - 32767 ? a + 32768 : 0x7FFFFFFF;
  const int32_t upper = a >> 16;
  const int64_t in = static_cast<int64_t>(upper) << 16;  // Q31, 0.5 .. 1
  // sqrt(1 + x) around 1 with t = x / 2: 1 + t - t^2/2 + t^3/2 - 5 t^4/8 + 7 t^5/8 (Q31).
  const int64_t one = int64_t{1} << 31;
  const int64_t t = (in - one) / 2;
  const int64_t t2 = (t * t) >> 31;
  const int64_t t3 = (t2 * t) >> 31;
  const int64_t t4 = (t3 * t) >> 31;
  const int64_t t5 = (t4 * t) >> 31;
  int64_t r = one + t - t2 / 2 + t3 / 2 - (t4 * 20480) / 32768 + (t5 * 28672) / 32768 + 32768;
  if (r > 0x7FFFFFFF) r = 0x7FFFFFFF;
  int32_t result;
  // For x = 4 the shift is 28, so half is 23188, result becomes 32792, and the final shift by 14
  // gives 2.
  if ((sh & 1) == 0) {
    const int32_t half = static_cast<int32_t>(r >> 16);
    // An even count leaves half a power of two: x sqrt(2) as 2 / sqrt(2).
    int32_t scaled = half * 23170;  // 1 / sqrt(2) in Q15
    scaled = scaled + 32768;
    result = (scaled & 0x7FFF0000) >> 14;
  } else {
    result = static_cast<int32_t>(r >> 16);
  }
  result &= 0xFFFF;
  return result >> (sh / 2);
}

void block_average_add(BlockAverager* a, float x) {
  // The mean changes only when a block fills: with length 4, inputs 1, 2, 3, 4 give 2.5 on the
  // fourth call.
  a->sum += x;
  if (++a->count == a->block_length) {
    a->mean = a->sum / static_cast<float>(a->block_length);
    a->count = 0;
    a->sum = 0.0f;
  }
}

bool block_average_at_start(const BlockAverager* a) { return a->count == 0; }
float block_average_latest(const BlockAverager* a) { return a->mean; }
// Drops the partial block but leaves the last mean readable.
void block_average_clear(BlockAverager* a) {
  a->count = 0;
  a->sum = 0.0f;
}
void block_average_reset(BlockAverager* a) {
  block_average_clear(a);
  a->mean = 0.0f;
}

}  // namespace tesmar_apm
