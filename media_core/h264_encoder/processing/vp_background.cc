/*
 * Classifies whole macroblocks as background in two passes over a private work array.
 * SetMethodParam must come first, since ProcessMethod takes both the statistics and the output map
 * from the stored record. The first pass judges each macroblock by its own numbers in FillEntry;
 * the second revises that verdict from the four neighbours, with ChromaEdgesStill as the last test
 * for doubtful blocks, and writes the map.
 */
#include "media_core/h264_encoder/processing/vp_background.h"

#include <algorithm>
#include <cstdlib>

namespace lumo {

namespace {

constexpr int32_t kStillSad = 128;
constexpr int32_t kChromaEdgeLimit = 32;

void FillEntry(const VpAnalysisResult& s, int32_t idx, VpBackground::WorkEntry* e) {
  const int32_t* sad = s.pBlockSad + 4 * idx;
  const int32_t* diff = s.pBlockDiffSum + 4 * idx;
  const uint8_t* maxd = s.pBlockMaxDiff + 4 * idx;
  e->iSadSum = sad[0] + sad[1] + sad[2] + sad[3];
  e->iAbsSumDiff = std::abs(diff[0] + diff[1] + diff[2] + diff[3]);
  e->iMaxMaxDiff = std::max(std::max(maxd[0], maxd[1]), std::max(maxd[2], maxd[3]));
  e->iMinMaxDiff = std::min(std::min(maxd[0], maxd[1]), std::min(maxd[2], maxd[3]));
  e->iDiffSpread = std::max(std::max(diff[0], diff[1]), std::max(diff[2], diff[3])) -
                   std::min(std::min(diff[0], diff[1]), std::min(diff[2], diff[3]));
  e->iIsBackground = 0;
  // Signed differences cancel out for noise but add up for a brightness shift, so their sum is
  // weighed against the SAD. At SAD 400 it must stay below 300 (three quarters), at SAD 600 also
  // below 300 (half); at 128 or less the sum is not tested.
  if (e->iMaxMaxDiff <= 63 && ((e->iSadSum >> 3) >= e->iDiffSpread || e->iDiffSpread < 129) &&
      e->iSadSum <= 1023) {
    if (e->iSadSum <= kStillSad) {
      e->iIsBackground = 1;
    } else if (e->iSadSum > 511) {
      e->iIsBackground = 2 * e->iAbsSumDiff < e->iSadSum;
    } else {
      e->iIsBackground = e->iAbsSumDiff < ((3 * e->iSadSum) >> 2);
    }
  }
}

}  // namespace

VpBackground::~VpBackground() { VpAlignedFree(pWork_, "pBackgroundWork"); }

VpResult VpBackground::SetMethodParam(int32_t, void* param) {
  if (param == nullptr) return VpInvalidParam;
  sParam_ = *static_cast<VpBackgroundParam*>(param);
  return VpOk;
}

// The neighbours' order: left, right, top, bottom.
bool VpBackground::ChromaEdgesStill(const VpPicture& cur, const VpPicture& ref, int32_t i,
                                    int32_t j, const bool bg[4]) const {
  // This one stride serves both chroma planes of both pictures, so their layouts must agree.
  const int32_t stride = cur.iLineStride[1];
  for (int32_t plane = 1; plane <= 2; ++plane) {
    const uint8_t* c = cur.pPlane[plane] + 8 * i * stride + 8 * j;
    const uint8_t* r = ref.pPlane[plane] + 8 * i * stride + 8 * j;
    for (int32_t side = 0; side < 4; ++side) {
      // Only edges facing a foreground neighbour are tested. A uniform difference of 4 over the
      // eight samples sums to 32 and passes; 5 gives 40 and fails.
      if (bg[side]) continue;
      int32_t sum = 0;
      for (int32_t k = 0; k < 8; ++k) {
        int32_t off;
        switch (side) {
          case 0:
            off = k * stride;
            break;
          case 1:
            off = k * stride + 7;
            break;
          case 2:
            off = k;
            break;
          default:
            off = 7 * stride + k;
            break;
        }
        sum += c[off] - r[off];
      }
      if (std::abs(sum) > kChromaEdgeLimit) return false;
    }
  }
  return true;
}

VpResult VpBackground::ProcessMethod(int32_t, VpPicture* src, VpPicture* dst) {
  if (src == nullptr || dst == nullptr) return VpInvalidParam;
  if (sParam_.pMbBackground == nullptr || sParam_.pStats == nullptr) return VpInvalidParam;
  for (int32_t p = 0; p < 3; ++p) {
    if (src->pPlane[p] == nullptr || dst->pPlane[p] == nullptr) return VpInvalidParam;
  }
  const int32_t width = src->iWidth;
  const int32_t height = src->iHeight;
  const int64_t samples = static_cast<int64_t>(width) * height;
  // The array only grows. Comparing samples suffices even when the shape changes: the allocation
  // rounds macroblocks up, while the passes index the rounded-down mw x mh, which cannot exceed
  // samples / 256.
  if (pWork_ == nullptr || samples > iCapacity_) {
    VpAlignedFree(pWork_, "pBackgroundWork");
    iCapacity_ = 0;
    const size_t entries =
        static_cast<size_t>((width + 15) >> 4) * static_cast<size_t>((height + 15) >> 4);
    pWork_ =
        static_cast<WorkEntry*>(VpAlignedMallocz(entries * sizeof(WorkEntry), "pBackgroundWork"));
    if (pWork_ == nullptr) return VpInvalidParam;
    iCapacity_ = samples;
  }
  const int32_t mw = width >> 4;
  const int32_t mh = height >> 4;
  const int32_t stats_pitch = VpStatsPitch(width);
  // The map's pitch counts a partial macroblock column, the work array's does not: width 360 gives
  // 23 against 22, and the last map column stays unwritten.
  const int32_t map_pitch = (width + 15) >> 4;
  const VpAnalysisResult& stats = *sParam_.pStats;
  // Every entry must be filled before the second pass, which reads right and lower neighbours
  // ahead of visiting them.
  for (int32_t i = 0; i < mh; ++i) {
    for (int32_t j = 0; j < mw; ++j) FillEntry(stats, i * stats_pitch + j, &pWork_[i * mw + j]);
  }

  for (int32_t i = 0; i < mh; ++i) {
    for (int32_t j = 0; j < mw; ++j) {
      WorkEntry& e = pWork_[i * mw + j];
      // The block itself stands in for a neighbour outside the picture. Left and top already carry
      // revised verdicts, right and bottom still those of the first pass.
      const WorkEntry* nb[4] = {j > 0 ? &e - 1 : &e, j < mw - 1 ? &e + 1 : &e, i > 0 ? &e - mw : &e,
                                i < mh - 1 ? &e + mw : &e};
      bool bg[4];
      int32_t count = 0;
      int32_t bg_sad = 0;
      int32_t max_bg = 0;
      int32_t max_fg = 0;
      for (int32_t n = 0; n < 4; ++n) {
        bg[n] = nb[n]->iIsBackground != 0;
        if (bg[n]) {
          ++count;
          bg_sad += nb[n]->iSadSum;
          max_bg = std::max(max_bg, nb[n]->iMaxMaxDiff);
        } else {
          max_fg = std::max(max_fg, nb[n]->iMaxMaxDiff);
        }
      }
      const int32_t d = e.iMinMaxDiff;
      const int32_t m = e.iMaxMaxDiff;
      if (e.iIsBackground) {
        // A background block above the still limit needs four background neighbours, or at least
        // two plus evenly spread peak differences and still chroma edges.
        if (e.iSadSum > kStillSad && count < 4) {
          bool keep = false;
          if (count >= 2) {
            const bool near =
                2 * d >= m || (4 * d >= max_fg && (2 * max_bg >= m || (3 * max_fg) >> 1 < m));
            keep = near && ChromaEdgesStill(*src, *dst, i, j, bg);
          }
          e.iIsBackground = keep;
        }
      } else if (e.iDiffSpread <= 128) {
        // Promotion requires a SAD of at most 1.5 times the background neighbours' mean: two with
        // 400 in total admit up to 300. With no such neighbour the test holds trivially, but the
        // conditions below then fail.
        if ((3 * bg_sad) >> 1 >= e.iSadSum * count) {
          if (count == 4) {
            e.iIsBackground = 1;
          } else if ((bg[0] && bg[1]) || (bg[2] && bg[3])) {
            if (2 * d >= m) {
              e.iIsBackground = 1;
            } else if (4 * d >= max_fg) {
              e.iIsBackground = 2 * max_bg >= m || (3 * max_fg) >> 1 < m;
            }
          }
        }
      }
      // The block above can be rechecked only now that its lower neighbour is decided. If at most
      // one of its four neighbours is background it is cleared, also in the map, where its row was
      // already written.
      if (j > 0 && j < mw - 1 && i > 1) {
        WorkEntry& top = pWork_[(i - 1) * mw + j];
        if (top.iIsBackground && top.iSadSum > kStillSad) {
          const int32_t around = pWork_[(i - 1) * mw + j - 1].iIsBackground +
                                 pWork_[(i - 1) * mw + j + 1].iIsBackground +
                                 pWork_[(i - 2) * mw + j].iIsBackground + e.iIsBackground;
          if (around <= 1) {
            top.iIsBackground = 0;
            sParam_.pMbBackground[(i - 1) * map_pitch + j] = 0;
          }
        }
      }
      sParam_.pMbBackground[i * map_pitch + j] = static_cast<uint8_t>(e.iIsBackground);
    }
  }
  return VpOk;
}

}  // namespace lumo
