#include "media_core/h264_encoder/common/edge_strength.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace lumo {
namespace {

inline bool MvDiffers(const SMVUnitXY& a, const SMVUnitXY& b) {
  return std::abs(a.iMvX - b.iMvX) >= 4 || std::abs(a.iMvY - b.iMvY) >= 4;
}

inline int Quadrant(int raster) { return (raster / 8) * 2 + (raster % 4) / 2; }

// Bit b set when the transform block holding raster 4x4 block b has coefficients: with the 8x8
// transform, the whole 8x8 block's.
uint32_t CodedBlocks(const SMB* mb) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "count b is byte b of the words");
  uint32_t bits = 0;
  for (int half = 0; half < 2; ++half) {
    uint64_t counts;
    std::memcpy(&counts, mb->pNonZeroCount + 8 * half, 8);
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    // Bit 7 of each byte: the count is not 0; then the eight bits gathered into one byte.
    const uint64_t nonzero = ((((counts & kLow7) + kLow7) | counts) >> 7) & 0x0101010101010101ull;
    bits |= static_cast<uint32_t>((nonzero * 0x0102040810204080ull) >> 56) << (8 * half);
  }
  if (!mb->bTransform8x8Flag) return bits;
  uint32_t whole = 0;
  static const uint32_t kQuadrants[4] = {0x0033u, 0x00CCu, 0x3300u, 0xCC00u};
  for (const uint32_t quadrant : kQuadrants) {
    if ((bits & quadrant) != 0) whole |= quadrant;
  }
  return whole;
}

// One segment of a macroblock edge: this block against the neighbour's block (coded: the
// macroblocks' CodedBlocks).
inline uint8_t EdgeSegment(const SMB* mb, int block, uint32_t coded, const SMB* other,
                           int other_block, uint32_t other_coded) {
  if ((((coded >> block) | (other_coded >> other_block)) & 1) != 0) return 2;
  if (mb->pRefIndex[Quadrant(block)] != other->pRefIndex[Quadrant(other_block)]) return 1;
  return MvDiffers(mb->sMv[block], other->sMv[other_block]) ? 1 : 0;
}

// One segment of an internal edge between raster blocks a and b.
inline uint8_t InnerSegment(const SMB* mb, int a, int b, bool motion_matters, const uint8_t* nz) {
  if ((nz[a] | nz[b]) != 0) return 2;
  return (motion_matters && MvDiffers(mb->sMv[a], mb->sMv[b])) ? 1 : 0;
}

}  // namespace

void ComputeMbEdgeStrength(const SLumoFuncPtrList* table, SMB* mb, uint8_t* strength32,
                           uint32_t mb_type, int32_t mbs_per_row, bool left_available,
                           bool top_available) {
  std::memset(strength32, 0, 32);
  const uint32_t coded = CodedBlocks(mb);
  if (left_available) {
    const SMB* left = mb - 1;
    if ((left->uiMbType & MB_TYPE_INTRA_MASK) != 0) {
      std::memset(strength32, 4, 4);
    } else {
      const uint32_t left_coded = CodedBlocks(left);
      for (int k = 0; k < 4; ++k) {
        strength32[k] = EdgeSegment(mb, 4 * k, coded, left, 4 * k + 3, left_coded);
      }
    }
  }
  if (top_available) {
    const SMB* top = mb - mbs_per_row;
    if ((top->uiMbType & MB_TYPE_INTRA_MASK) != 0) {
      std::memset(strength32 + 16, 4, 4);
    } else {
      const uint32_t top_coded = CodedBlocks(top);
      for (int k = 0; k < 4; ++k) {
        strength32[16 + k] = EdgeSegment(mb, k, coded, top, 12 + k, top_coded);
      }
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
