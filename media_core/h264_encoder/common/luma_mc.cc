// Plain luma interpolation: six-tap half samples, the centre from unclipped vertical sums, and
// the quarter positions as rounded averages of two of them.
#include <algorithm>
#include <cstring>

#include "media_core/h264_encoder/common/mc_kernels.h"

namespace lumo {
namespace {

// Luma prediction runs from LumaPredictC, which turns the fractional bits of a motion vector into
// an index and calls one kernel from a table of sixteen. The half-position kernels filter the
// source straight into dst. The quarter-position kernels first render one or two half-sample
// blocks into stack buffers, then blend them with each other or with the source. No state is kept
// between calls, and src must already point at the whole-sample position, because the integer part
// of the vector is not applied here.
inline uint8_t Clip255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The weights add up to 32, so callers normalise with + 16 and >> 5. For 8-bit input the sum lies
// between -2550 and 10710: it can leave the 0..255 range after the shift, hence the clip, yet
// still fits int16_t.
inline int32_t Tap6(const uint8_t* p, int32_t step) {
  return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] - 5 * p[2 * step] + p[3 * step];
}

constexpr int kTmp = 16;  // local half-sample blocks: at most 16 x 16, row stride 16

// Halves round up: 10 and 11 give (10 + 11 + 1) >> 1 = 11.
void Average(uint8_t* dst, int32_t ds, const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb,
             int32_t w, int32_t h) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      dst[y * ds + x] = static_cast<uint8_t>((a[y * sa + x] + b[y * sb + x] + 1) >> 1);
  }
}

}  // namespace

void HalfPelHC(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w, int32_t h) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) dst[y * ds + x] = Clip255((Tap6(src + y * ss + x, 1) + 16) >> 5);
  }
}

void HalfPelVC(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w, int32_t h) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) dst[y * ds + x] = Clip255((Tap6(src + y * ss + x, ss) + 16) >> 5);
  }
}

// Filtering the columns first and rounding only once at the end keeps the precision that clipped
// 8-bit halves would lose. Reads rows -2 to h + 2 and columns -2 to w + 2 around the block.
void HalfPelCentreC(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w,
                    int32_t h) {
  // w + 5 sums are stored for each output row, so w must not exceed 64.
  int16_t row[64 + 5];  // vertical sums of columns x - 2 .. x + w + 2
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + y * ss;
    for (int x = -2; x < w + 3; ++x) row[x + 2] = static_cast<int16_t>(Tap6(s + x, ss));
    for (int x = 0; x < w; ++x) {
      const int16_t* v = row + x + 2;
      const int32_t sum = v[-2] - 5 * v[-1] + 20 * v[0] + 20 * v[1] - 5 * v[2] + v[3];
      // Both passes scale by 32, together 1024. A flat area of 100 gives column sums of 3200, then
      // 102400, and (102400 + 512) >> 10 = 100.
      dst[y * ds + x] = Clip255((sum + 512) >> 10);
    }
  }
}

void AverageBlocksC(uint8_t* dst, int32_t ds, const uint8_t* a, int32_t sa, const uint8_t* b,
                    int32_t sb, int32_t w, int32_t h) {
  Average(dst, ds, a, sa, b, sb, w, h);
}

void LumaSubPelX0Y0C(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w,
                     int32_t h) {
  CopyBlockRows(dst, ds, src, ss, w, h);
}

// avg(G, h), avg(h, G below), avg(G, b), avg(b, G right): a half-sample block and the source.
void LumaSubPelX0Y1C(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w,
                     int32_t h) {
  // Rows are packed kTmp apart, so w and h must both stay within 16 here and in the other quarter
  // positions.
  uint8_t t[kTmp * kTmp];
  HalfPelVC(src, ss, t, kTmp, w, h);
  Average(dst, ds, src, ss, t, kTmp, w, h);
}
void LumaSubPelX0Y3C(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w,
                     int32_t h) {
  uint8_t t[kTmp * kTmp];
  HalfPelVC(src, ss, t, kTmp, w, h);
  // Three quarters down lies between the vertical half and the next whole sample, so the source
  // side starts one row lower.
  Average(dst, ds, src + ss, ss, t, kTmp, w, h);
}
void LumaSubPelX1Y0C(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w,
                     int32_t h) {
  uint8_t t[kTmp * kTmp];
  HalfPelHC(src, ss, t, kTmp, w, h);
  Average(dst, ds, src, ss, t, kTmp, w, h);
}
void LumaSubPelX3Y0C(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w,
                     int32_t h) {
  uint8_t t[kTmp * kTmp];
  HalfPelHC(src, ss, t, kTmp, w, h);
  Average(dst, ds, src + 1, ss, t, kTmp, w, h);
}

namespace {

using HalfFunc = void (*)(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t);

// The average of two half-sample blocks, each from its own source offset.
void TwoHalves(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w, int32_t h,
               HalfFunc fa, int32_t offset_a, HalfFunc fb, int32_t offset_b) {
  // An offset of 1 takes the vertical half from the next column, and ss takes the horizontal half
  // from the next row.
  uint8_t a[kTmp * kTmp], b[kTmp * kTmp];
  fa(src + offset_a, ss, a, kTmp, w, h);
  fb(src + offset_b, ss, b, kTmp, w, h);
  Average(dst, ds, a, kTmp, b, kTmp, w, h);
}

}  // namespace

void LumaSubPelX1Y1C(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  TwoHalves(s, ss, d, ds, w, h, HalfPelHC, 0, HalfPelVC, 0);  // b, h
}
void LumaSubPelX1Y2C(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  TwoHalves(s, ss, d, ds, w, h, HalfPelVC, 0, HalfPelCentreC, 0);  // h, j
}
void LumaSubPelX1Y3C(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  TwoHalves(s, ss, d, ds, w, h, HalfPelVC, 0, HalfPelHC, ss);  // h, b below
}
void LumaSubPelX2Y1C(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  TwoHalves(s, ss, d, ds, w, h, HalfPelHC, 0, HalfPelCentreC, 0);  // b, j
}
void LumaSubPelX2Y3C(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  TwoHalves(s, ss, d, ds, w, h, HalfPelCentreC, 0, HalfPelHC, ss);  // j, b below
}
void LumaSubPelX3Y1C(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  TwoHalves(s, ss, d, ds, w, h, HalfPelHC, 0, HalfPelVC, 1);  // b, h right
}
void LumaSubPelX3Y2C(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  TwoHalves(s, ss, d, ds, w, h, HalfPelCentreC, 0, HalfPelVC, 1);  // j, h right
}
void LumaSubPelX3Y3C(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  TwoHalves(s, ss, d, ds, w, h, HalfPelHC, ss, HalfPelVC, 1);  // b below, h right
}

// Each row holds one horizontal fraction and each column one vertical fraction; the plane
// selection tables index the other way round.
const PLumaPositionFunc kLumaPositionTableC[16] = {
    LumaSubPelX0Y0C, LumaSubPelX0Y1C, HalfPelVC,       LumaSubPelX0Y3C,
    LumaSubPelX1Y0C, LumaSubPelX1Y1C, LumaSubPelX1Y2C, LumaSubPelX1Y3C,
    HalfPelHC,       LumaSubPelX2Y1C, HalfPelCentreC,  LumaSubPelX2Y3C,
    LumaSubPelX3Y0C, LumaSubPelX3Y1C, LumaSubPelX3Y2C, LumaSubPelX3Y3C};

void LumaPredictC(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int16_t mvx,
                  int16_t mvy, int32_t w, int32_t h) {
  // The mask also works for negative vectors: mvx = 5 and mvy = -2 give fractions 1 and 2, index
  // 6, LumaSubPelX1Y2C. This pairs with a whole-sample part taken by >> 2, which rounds down.
  kLumaPositionTableC[(mvx & 3) * 4 + (mvy & 3)](src, ss, dst, ds, w, h);
}

}  // namespace lumo
