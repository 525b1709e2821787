#include "media_core/h264_encoder/common/edge_strength.h"

#include <cstdlib>
#include <cstring>

namespace lumo {
namespace {

inline bool MvDiffers(const SMVUnitXY& a, const SMVUnitXY& b) {
  return std::abs(a.iMvX - b.iMvX) >= 4 || std::abs(a.iMvY - b.iMvY) >= 4;
}

inline int Quadrant(int raster) { return (raster / 8) * 2 + (raster % 4) / 2; }

// Whether the transform block holding raster 4x4 block b has coefficients: with the 8x8
// transform, the whole 8x8 block's.
bool Coded(const SMB* mb, int b) {
  if (!mb->bTransform8x8Flag) return mb->pNonZeroCount[b] != 0;
  const int r = b & ~5;  // top-left block of the quadrant
  return (mb->pNonZeroCount[r] | mb->pNonZeroCount[r + 1] | mb->pNonZeroCount[r + 4] |
          mb->pNonZeroCount[r + 5]) != 0;
}

// One segment of a macroblock edge: this block against the neighbour's block.
uint8_t EdgeSegment(const SMB* mb, int block, const SMB* other, int other_block) {
  if (Coded(mb, block) || Coded(other, other_block)) return 2;
  if (mb->pRefIndex[Quadrant(block)] != other->pRefIndex[Quadrant(other_block)]) return 1;
  return MvDiffers(mb->sMv[block], other->sMv[other_block]) ? 1 : 0;
}

// One segment of an internal edge between raster blocks a and b.
uint8_t InnerSegment(const SMB* mb, int a, int b, bool motion_matters, const uint8_t* nz) {
  if (nz[a] != 0 || nz[b] != 0) return 2;
  return (motion_matters && MvDiffers(mb->sMv[a], mb->sMv[b])) ? 1 : 0;
}

}  // namespace

void ComputeMbEdgeStrength(const SLumoFuncPtrList* table, SMB* mb, uint8_t* strength32,
                           uint32_t mb_type, int32_t mbs_per_row, bool left_available,
                           bool top_available) {
  std::memset(strength32, 0, 32);
  if (left_available) {
    const SMB* left = mb - 1;
    for (int k = 0; k < 4; ++k) {
      strength32[k] =
          (left->uiMbType & MB_TYPE_INTRA_MASK) != 0 ? 4 : EdgeSegment(mb, 4 * k, left, 4 * k + 3);
    }
  }
  if (top_available) {
    const SMB* top = mb - mbs_per_row;
    for (int k = 0; k < 4; ++k) {
      strength32[16 + k] =
          (top->uiMbType & MB_TYPE_INTRA_MASK) != 0 ? 4 : EdgeSegment(mb, k, top, 12 + k);
    }
  }
  if (mb_type == MB_TYPE_SKIP) return;
  table->pfNonZeroCountsToFlags(mb->pNonZeroCount);
  const bool motion_matters = mb_type != MB_TYPE_16x16;
  if (mb->bTransform8x8Flag) {
    // Only the middle edges, from the flags of whole 8x8 blocks.
    uint8_t nz8[16];
    for (int q = 0; q < 4; ++q) {
      const int r = (q / 2) * 8 + (q % 2) * 2;  // top-left raster block of the quadrant
      const uint8_t any = (mb->pNonZeroCount[r] | mb->pNonZeroCount[r + 1] |
                           mb->pNonZeroCount[r + 4] | mb->pNonZeroCount[r + 5]) != 0;
      nz8[r] = nz8[r + 1] = nz8[r + 4] = nz8[r + 5] = any;
    }
    for (int k = 0; k < 4; ++k) {
      strength32[2 * 4 + k] = InnerSegment(mb, 4 * k + 1, 4 * k + 2, motion_matters, nz8);
      strength32[16 + 2 * 4 + k] = InnerSegment(mb, 4 + k, 8 + k, motion_matters, nz8);
    }
    return;
  }
  const uint8_t* nz = reinterpret_cast<const uint8_t*>(mb->pNonZeroCount);
  for (int e = 1; e < 4; ++e) {
    for (int k = 0; k < 4; ++k) {
      strength32[4 * e + k] = InnerSegment(mb, 4 * k + e - 1, 4 * k + e, motion_matters, nz);
      strength32[16 + 4 * e + k] = InnerSegment(mb, 4 * (e - 1) + k, 4 * e + k, motion_matters, nz);
    }
  }
}

}  // namespace lumo
