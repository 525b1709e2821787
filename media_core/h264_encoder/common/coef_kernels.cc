// Plain scan, count, cost, copy and zero-fill kernels.
#include <cstring>

#include "media_core/h264_encoder/common/coding_kernels.h"

namespace lumo {
namespace {

// Gathers N values through an index table; out must not overlap in, since entries are read after
// earlier outputs were written.
template <int N>
inline void Scan(int16_t* out, const int16_t* in, const uint8_t* order) {
  for (int k = 0; k < N; ++k) out[k] = in[order[k]];
}

// Gives the index of the last non-zero level, or -1 for an all-zero block. CoefficientCost4x4C and
// CoefficientCost8x8C rely on the -1 to skip their loops and return 0.
inline int32_t LastNonZero(const int16_t* levels, int n) {
  for (int i = n - 1; i >= 0; --i) {
    if (levels[i] != 0) return i;
  }
  return -1;
}

template <int W, int H>
inline void Copy(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss) {
  for (int y = 0; y < H; ++y) std::memcpy(dst + y * ds, src + y * ss, W);
}

const uint8_t kZigzag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
// Differs from kZigzag4x4 in that entries 3 and 4, and entries 6 and 7, are exchanged, so the two
// tables are not interchangeable.
const uint8_t kRotated4x4[16] = {0, 1, 4, 5, 8, 2, 6, 3, 9, 12, 13, 10, 7, 11, 14, 15};
// Indexed by the number of zeros directly before a non-zero level: the longer the run, the lower
// the cost.
const int32_t kCostTable4[16] = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

const uint8_t kZigzag4x4Col[16] = {0, 4, 1, 2, 5, 8, 12, 9, 6, 3, 7, 10, 13, 14, 11, 15};

// Raster index r * 8 + c of the standard order becomes c * 8 + r.
const uint8_t kZigzag8x8Col[64] = {0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
                                   33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
                                   28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
                                   23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

const uint8_t kCostTable8[64] = {3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

void ZigzagScan4x4C(int16_t* out, const int16_t* in) { Scan<16>(out, in, kZigzag4x4); }
void ZigzagScan4x4ColC(int16_t* out, const int16_t* in) { Scan<16>(out, in, kZigzag4x4Col); }
// Skips the DC entry, so the 15 AC levels move down to out[0..14]. The last slot is cleared so
// that code reading all 16 finds no stale value. LastNonZeroAc4x4C matches this layout by looking
// at 15 levels.
void ZigzagScanAc4x4ColC(int16_t* out, const int16_t* in) {
  Scan<15>(out, in, kZigzag4x4Col + 1);
  out[15] = 0;
}
void RotatedScan4x4C(int16_t* out, const int16_t* in) { Scan<16>(out, in, kRotated4x4); }
void ZigzagScan8x8C(int16_t* out, const int16_t* in) { Scan<64>(out, in, kZigzag8x8Col); }

int32_t LastNonZero4x4C(const int16_t* levels) { return LastNonZero(levels, 16); }
int32_t LastNonZeroAc4x4C(const int16_t* levels) { return LastNonZero(levels, 15); }
int32_t LastNonZeroDc2x2C(const int16_t* levels) { return LastNonZero(levels, 4); }
int32_t LastNonZero8x8C(const int16_t* levels) { return LastNonZero(levels, 64); }

int32_t CountNonZero4x4C(const int16_t* levels) {
  int32_t n = 0;
  for (int i = 0; i < 16; ++i) n += levels[i] != 0;
  return n;
}

// Adds one table entry per non-zero level, whatever its magnitude. Levels 0, 1, 0, 0, -1 followed
// by zeros have runs of 1 and 2, which cost 2 + 2 = 4.
int32_t CoefficientCost4x4C(const int16_t* levels) {
  const int32_t last = LastNonZero(levels, 16);
  int32_t cost = 0, zeros = 0;
  for (int i = 0; i <= last; ++i) {
    if (levels[i] == 0) {
      ++zeros;
    } else {
      cost += kCostTable4[zeros];
      zeros = 0;
    }
  }
  return cost;
}

// Walks backwards from the last non-zero level, jumping from one level to the one before it. With
// ones at positions 0 and 5 only, the runs are 4 and 0, so the cost is 2 + 3 = 5.
int32_t CoefficientCost8x8C(const int16_t* levels) {
  int32_t cost = 0, i = LastNonZero(levels, 64);
  while (i >= 0) {
    // One magnitude above 1 replaces whatever was summed so far. The 9 is not an upper limit: four
    // adjacent ones at the start already cost 12.
    if (levels[i] > 1 || levels[i] < -1) return 9;
    // The run of zeros in front of this level.
    int32_t j = i - 1;
    while (j >= 0 && levels[j] == 0) --j;
    cost += kCostTable8[i - j - 1];
    i = j;
  }
  return cost;
}

void CopyBlock16x16C(uint8_t* d, int32_t ds, const uint8_t* s, int32_t ss) {
  Copy<16, 16>(d, ds, s, ss);
}
void CopyBlock16x8C(uint8_t* d, int32_t ds, const uint8_t* s, int32_t ss) {
  Copy<16, 8>(d, ds, s, ss);
}
void CopyBlock8x16C(uint8_t* d, int32_t ds, const uint8_t* s, int32_t ss) {
  Copy<8, 16>(d, ds, s, ss);
}
void CopyBlock8x8C(uint8_t* d, int32_t ds, const uint8_t* s, int32_t ss) {
  Copy<8, 8>(d, ds, s, ss);
}
void CopyBlock4x4C(uint8_t* d, int32_t ds, const uint8_t* s, int32_t ss) {
  Copy<4, 4>(d, ds, s, ss);
}
void CopyBlock8x4C(uint8_t* d, int32_t ds, const uint8_t* s, int32_t ss) {
  CopyBlock4x4C(d, ds, s, ss);
  CopyBlock4x4C(d + 4, ds, s + 4, ss);
}
void CopyBlock4x8C(uint8_t* d, int32_t ds, const uint8_t* s, int32_t ss) {
  CopyBlock4x4C(d, ds, s, ss);
  CopyBlock4x4C(d + 4 * ds, ds, s + 4 * ss, ss);
}

void ZeroFillC(void* dst, int32_t n) {
  // A negative n would turn into a huge size_t, so it is ignored like zero.
  if (n > 0) std::memset(dst, 0, static_cast<size_t>(n));
}

}  // namespace lumo
