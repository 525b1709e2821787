// Plain deblocking filters: one sample position at a time, as the standard writes them.
#include "media_core/h264_encoder/common/deblock_kernels.h"

#include <algorithm>
#include <cstdlib>

namespace lumo {

// The leading zeros switch filtering off at low indices: the position filters test for a
// difference strictly below alpha, which nothing can meet when alpha is 0.
const uint8_t kDeblockAlpha[52] = {0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
                                   0,  0,  0,  4,   4,   5,   6,   7,   8,   9,   10,  12,  13,
                                   15, 17, 20, 22,  25,  28,  32,  36,  40,  45,  50,  56,  63,
                                   71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
const uint8_t kDeblockBeta[52] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,
    6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
const int8_t kDeblockTc0[52][4] = {
    {-1, 0, 0, 0},    {-1, 0, 0, 0},   {-1, 0, 0, 0},   {-1, 0, 0, 0},   {-1, 0, 0, 0},
    {-1, 0, 0, 0},    {-1, 0, 0, 0},   {-1, 0, 0, 0},   {-1, 0, 0, 0},   {-1, 0, 0, 0},
    {-1, 0, 0, 0},    {-1, 0, 0, 0},   {-1, 0, 0, 0},   {-1, 0, 0, 0},   {-1, 0, 0, 0},
    {-1, 0, 0, 0},    {-1, 0, 0, 0},   {-1, 0, 0, 1},   {-1, 0, 0, 1},   {-1, 0, 0, 1},
    {-1, 0, 0, 1},    {-1, 0, 1, 1},   {-1, 0, 1, 1},   {-1, 1, 1, 1},   {-1, 1, 1, 1},
    {-1, 1, 1, 1},    {-1, 1, 1, 1},   {-1, 1, 1, 2},   {-1, 1, 1, 2},   {-1, 1, 1, 2},
    {-1, 1, 1, 2},    {-1, 1, 2, 3},   {-1, 1, 2, 3},   {-1, 2, 2, 3},   {-1, 2, 2, 4},
    {-1, 2, 3, 4},    {-1, 2, 3, 4},   {-1, 3, 3, 5},   {-1, 3, 4, 6},   {-1, 3, 4, 6},
    {-1, 4, 5, 7},    {-1, 4, 5, 8},   {-1, 4, 6, 9},   {-1, 5, 7, 10},  {-1, 6, 8, 11},
    {-1, 6, 8, 13},   {-1, 7, 10, 14}, {-1, 8, 11, 16}, {-1, 9, 12, 18}, {-1, 10, 13, 20},
    {-1, 11, 15, 23}, {-1, 13, 17, 25}};

namespace {

inline uint8_t Clip255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// p_i = pix[-(i + 1) * across], q_i = pix[i * across].
void LumaLt4Position(uint8_t* pix, int32_t across, int32_t alpha, int32_t beta, int32_t tc0) {
  // All samples are read before any is written, so both sides of the edge are computed from
  // unfiltered values.
  const int32_t p0 = pix[-across], p1 = pix[-2 * across], p2 = pix[-3 * across];
  const int32_t q0 = pix[0], q1 = pix[across], q2 = pix[2 * across];
  // A large step across the edge, or activity beside it, is taken as picture content and left
  // alone.
  if (!(std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta)) return;
  const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0) < beta;
  // Each smooth side widens the limit by one, so a tc0 of 0 can still change p0 and q0.
  const int32_t tc = tc0 + (ap ? 1 : 0) + (aq ? 1 : 0);
  const int32_t avg = (p0 + q0 + 1) >> 1;
  // No clip to 0..255 is needed: the result lies between p1 and the mean of p2 and avg. With tc0 =
  // 0 the sample stays as it is.
  if (ap)
    pix[-2 * across] = static_cast<uint8_t>(p1 + std::clamp((p2 + avg - 2 * p1) >> 1, -tc0, tc0));
  if (aq) pix[across] = static_cast<uint8_t>(q1 + std::clamp((q2 + avg - 2 * q1) >> 1, -tc0, tc0));
  // With p samples 60, q samples 70 and tc0 = 2, both sides are smooth, tc is 4 and delta is 34 >>
  // 3 = 4. The row 60, 60, 60 | 70, 70, 70 becomes 60, 62, 64 | 66, 68, 70.
  const int32_t delta = std::clamp((4 * (q0 - p0) + (p1 - q1) + 4) >> 3, -tc, tc);
  pix[-across] = Clip255(p0 + delta);
  pix[0] = Clip255(q0 - delta);
}

// The strong filter reads four samples on each side and changes up to three; p3 and q3 are only
// read. There is no tc limit. The weights in each formula sum to 4 or 8, so results stay in range
// without clipping.
void LumaEq4Position(uint8_t* pix, int32_t across, int32_t alpha, int32_t beta) {
  const int32_t p0 = pix[-across], p1 = pix[-2 * across], p2 = pix[-3 * across],
                p3 = pix[-4 * across];
  const int32_t q0 = pix[0], q1 = pix[across], q2 = pix[2 * across], q3 = pix[3 * across];
  if (!(std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta)) return;
  // For alpha 40 the step must be below 12. Each side then also needs its own smoothness test, so
  // one side may get the long filter while the other changes a single sample.
  const bool small_gap = std::abs(p0 - q0) < ((alpha >> 2) + 2);
  if (std::abs(p2 - p0) < beta && small_gap) {
    // For p samples 60 and q samples 70, the three values on the p side become 61, 63, 64 from the
    // edge inwards read outside to inside, and the q side becomes 66, 68, 69.
    pix[-across] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
    pix[-2 * across] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
    pix[-3 * across] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
  } else {
    pix[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  }
  if (std::abs(q2 - q0) < beta && small_gap) {
    pix[0] = static_cast<uint8_t>((q2 + 2 * q1 + 2 * q0 + 2 * p0 + p1 + 4) >> 3);
    pix[across] = static_cast<uint8_t>((q2 + q1 + q0 + p0 + 2) >> 2);
    pix[2 * across] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
  } else {
    pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

// Changes only p0 and q0. Unlike in the luma filter, tc is the final limit and is not widened
// here.
void ChromaLt4Position(uint8_t* pix, int32_t across, int32_t alpha, int32_t beta, int32_t tc) {
  const int32_t p0 = pix[-across], p1 = pix[-2 * across], q0 = pix[0], q1 = pix[across];
  if (!(std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta)) return;
  const int32_t delta = std::clamp((4 * (q0 - p0) + (p1 - q1) + 4) >> 3, -tc, tc);
  pix[-across] = Clip255(p0 + delta);
  pix[0] = Clip255(q0 - delta);
}

// Uses the same short formulas as the luma fallback, with no long variant.
void ChromaEq4Position(uint8_t* pix, int32_t across, int32_t alpha, int32_t beta) {
  const int32_t p0 = pix[-across], p1 = pix[-2 * across], q0 = pix[0], q1 = pix[across];
  if (!(std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta)) return;
  pix[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
}

// One routine serves both edge directions: along steps from one position to the next on the edge,
// across steps from q0 to q1 and, negated, to the p side.
void LumaLt4(uint8_t* pix, int32_t along, int32_t across, int32_t alpha, int32_t beta,
             const int8_t* tc0) {
  for (int i = 0; i < 16; ++i) {
    // Zero must pass, since the position filter may raise the limit above it; only negative values
    // skip the group of four.
    if (tc0[i >> 2] >= 0) LumaLt4Position(pix + i * along, across, alpha, beta, tc0[i >> 2]);
  }
}

void LumaEq4(uint8_t* pix, int32_t along, int32_t across, int32_t alpha, int32_t beta) {
  // Takes no strength array, so the strong filter covers the whole 16-sample edge.
  for (int i = 0; i < 16; ++i) LumaEq4Position(pix + i * along, across, alpha, beta);
}

void ChromaLt4(uint8_t* cb, uint8_t* cr, int32_t along, int32_t across, int32_t alpha, int32_t beta,
               const int8_t* tc) {
  for (int i = 0; i < 8; ++i) {
    // A limit of 0 would change nothing, and a negative one would give std::clamp reversed bounds,
    // which is undefined.
    if (tc[i >> 1] <= 0) continue;
    // Cb and Cr share the limit but are tested on their own samples, so one may be filtered where
    // the other is not.
    ChromaLt4Position(cb + i * along, across, alpha, beta, tc[i >> 1]);
    ChromaLt4Position(cr + i * along, across, alpha, beta, tc[i >> 1]);
  }
}

void ChromaEq4(uint8_t* cb, uint8_t* cr, int32_t along, int32_t across, int32_t alpha,
               int32_t beta) {
  for (int i = 0; i < 8; ++i) {
    ChromaEq4Position(cb + i * along, across, alpha, beta);
    ChromaEq4Position(cr + i * along, across, alpha, beta);
  }
}

}  // namespace

// On a horizontal edge, neighbouring positions are 1 byte apart and p lies in the rows above, so
// the three rows over pix must be readable.
void DeblockLumaLt4HorC(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta,
                        const int8_t* tc0) {
  LumaLt4(pix, 1, stride, alpha, beta, tc0);
}
void DeblockLumaEq4HorC(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta) {
  LumaEq4(pix, 1, stride, alpha, beta);
}
// On a vertical edge the steps swap: with stride 32, position 5 has q0 at pix + 160 and p0 at pix
// + 159.
void DeblockLumaLt4VerC(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta,
                        const int8_t* tc0) {
  LumaLt4(pix, stride, 1, alpha, beta, tc0);
}
// Needs four readable samples to the left of pix in each of the 16 rows.
void DeblockLumaEq4VerC(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta) {
  LumaEq4(pix, stride, 1, alpha, beta);
}
void DeblockChromaLt4HorC(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta,
                          const int8_t* tc) {
  ChromaLt4(cb, cr, 1, stride, alpha, beta, tc);
}
void DeblockChromaEq4HorC(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta) {
  ChromaEq4(cb, cr, 1, stride, alpha, beta);
}
// Both planes are stepped with the same stride.
void DeblockChromaLt4VerC(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta,
                          const int8_t* tc) {
  ChromaLt4(cb, cr, stride, 1, alpha, beta, tc);
}
void DeblockChromaEq4VerC(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta) {
  ChromaEq4(cb, cr, stride, 1, alpha, beta);
}

// Works in place; negative bytes also become 1, and a second pass changes nothing.
void NonZeroCountsToFlagsC(int8_t* counts24) {
  for (int i = 0; i < 24; ++i) counts24[i] = counts24[i] != 0 ? 1 : 0;
}

}  // namespace lumo
