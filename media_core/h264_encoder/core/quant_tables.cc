#include "media_core/h264_encoder/core/quant_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lumo {
namespace {

const int32_t kMf[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                           {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
const int32_t kV[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                          {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
// Rounding offsets, as the part of a quantiser step added before the division (1 / share).
// Without trellis they decide which small coefficients get coded. In a P picture, a level 1 for
// an inter AC coefficient of little more than half a step costs more bits than the distortion it
// takes away (the next picture predicts from it and corrects it cheaply): inter AC rounds a
// twelfth up, and the rate control spends what that saves on a lower QP (a sixth took 2 to 5 %
// more rate for the same PSNR-Y on detailed 480p and 720p clips under the push's rate control).
// Intra rounds a third up, the chroma DC of inter macroblocks a sixth.
constexpr int32_t kIntraShare = 3;
constexpr int32_t kInterAcShare = 12;
constexpr int32_t kInterDcShare = 6;  // chroma DC of inter macroblocks

// Position class of the 8 pattern entries: rows 0 and 1 of a 4x4 block.
const int32_t kPositionClass[8] = {0, 2, 0, 2, 2, 1, 2, 1};

struct STables {
  SQuantQp qp[52];
  STables() {
    for (int32_t q = 0; q < 52; ++q) {
      const int32_t n = q / 6, r = q % 6;
      const int32_t qbits = 15 + n;
      SQuantQp& t = qp[q];
      for (int32_t i = 0; i < 8; ++i) {
        const int32_t mf = kMf[r][kPositionClass[i]];
        // (|x| * mf) >> qbits as ((|x| + f) * m) >> 16.
        const int32_t m = n == 0 ? mf * 2 : mf >> (n - 1);
        t.iMf[i] = static_cast<int16_t>(m);
        t.iOffsetIntra[i] = static_cast<int16_t>((1 << qbits) / (kIntraShare * mf));
        t.iOffsetInter[i] = static_cast<int16_t>((1 << qbits) / (kInterAcShare * mf));
        t.iDequant[i] = static_cast<int16_t>(kV[r][kPositionClass[i]] << n);
      }
      t.iDcMf = static_cast<int16_t>(kMf[r][0] >> n);
      t.iDcOffsetIntra = static_cast<int16_t>((2 << qbits) / (kIntraShare * kMf[r][0]));
      t.iDcOffsetInter = static_cast<int16_t>((2 << qbits) / (kInterDcShare * kMf[r][0]));
      t.iDcOffsetNearest = static_cast<int16_t>((1 << qbits) / kMf[r][0]);
      t.iLumaDcScale = n >= 2 ? kV[r][0] << (n - 2) : 0;
      t.iChromaDcScale = kV[r][0] << n;
    }
  }
};

// Dequantisation scales of the 8x8 transform (ITU-T H.264 normAdjust8x8) by QP % 6 and
// position class.
const int32_t kV8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
                           {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
                           {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

int32_t PositionClass8x8(int32_t v, int32_t h) {
  if (v % 4 == 0 && h % 4 == 0) return 0;
  if (v % 2 == 1 && h % 2 == 1) return 1;
  if (v % 4 == 2 && h % 4 == 2) return 2;
  if ((v % 4 == 0 && h % 2 == 1) || (v % 2 == 1 && h % 4 == 0)) return 3;
  if ((v % 4 == 0 && h % 4 == 2) || (v % 4 == 2 && h % 4 == 0)) return 4;
  return 5;
}

struct STables8x8 {
  SQuant8x8Qp qp[52];
  int32_t iDequant[6 * 64];
  STables8x8() {
    for (int32_t i = 0; i < 64; ++i) {
      const int32_t v = i % 8, h = i / 8;
      const int32_t c = PositionClass8x8(v, h);
      const double norm = Transform8x8Norm(v) * Transform8x8Norm(h);
      for (int32_t r = 0; r < 6; ++r) iDequant[64 * r + i] = 16 * kV8[r][c];
      for (int32_t q = 0; q < 52; ++q) {
        const int32_t n = q / 6, r = q % 6;
        // (|x| * mf) >> (16 + QP / 6), mf x scale x norm = 2^24.
        const int32_t mf = static_cast<int32_t>(std::lround(16777216.0 / (kV8[r][c] * norm)));
        const int32_t m = n == 0 ? mf : (mf + (1 << (n - 1))) >> n;
        qp[q].iMf[i] = static_cast<int16_t>(m);
        qp[q].iOffsetInter[i] = static_cast<int16_t>((1 << (16 + n)) / (6 * mf));
      }
    }
  }
};

const STables8x8& Tables8x8() {
  static const STables8x8 tables;
  return tables;
}

}  // namespace

double Transform8x8Norm(int32_t k) {
  static const double kNorm[8] = {8, 289.0 / 32, 5, 289.0 / 32, 8, 289.0 / 32, 5, 289.0 / 32};
  return kNorm[k & 7];
}

const SQuant8x8Qp& Quant8x8ForQp(int32_t qp) { return Tables8x8().qp[std::clamp(qp, 0, 51)]; }

const int32_t* Dequant8x8Table() { return Tables8x8().iDequant; }

const SQuantQp& QuantForQp(int32_t qp) {
  static const STables tables;
  return tables.qp[std::clamp(qp, 0, 51)];
}

const uint32_t kLambdaTable[52] = {1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,
                                   1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  4,  4,  4,
                                   5,  6,  6,  7,  8,  9,  10, 11, 13, 14, 16, 18, 20,
                                   23, 25, 29, 32, 36, 40, 45, 51, 57, 64, 72, 81, 91};

int32_t DecisionLambda(int32_t qp, int32_t beyond) {
  qp = std::clamp(qp, 0, 51);
  const int32_t lambda = static_cast<int32_t>(kLambdaTable[qp]);
  if (qp < 51 || beyond <= 0) return lambda;
  return static_cast<int32_t>(std::lround(lambda * std::exp2(std::min(beyond, 12) / 6.0)));
}

int32_t MvdBits(int32_t v) {
  const uint32_t code = v > 0 ? 2u * static_cast<uint32_t>(v) - 1 : 2u * static_cast<uint32_t>(-v);
  int32_t length = 0;
  while (((code + 1) >> length) > 1) ++length;
  return 2 * length + 1;
}

}  // namespace lumo
