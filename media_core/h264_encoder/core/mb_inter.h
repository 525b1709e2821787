// The mode decision of a macroblock in a P slice: the early skips of the decision helpers,
// P_Skip, the 16x16 search over the references, the partition decision, intra inside the P
// macroblock, and the conversion of a zero-residual 16x16 into P_Skip; then the motion
// compensation, residual and reconstruction of the chosen mode.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_MB_INTER_H_
#define MEDIA_CORE_H264_ENCODER_CORE_MB_INTER_H_

#include <cstdint>
#include <optional>

#include "media_core/h264_encoder/core/dq_layer.h"
#include "media_core/h264_encoder/core/mb_cache_setup.h"
#include "media_core/h264_encoder/core/motion_search.h"
#include "media_core/h264_encoder/core/slice_record.h"

namespace lumo {

// The searches of the sub-8x8 partitions of each 8x8 block.
struct SSubMbSearches {
  SMeBlock sMe4x4[4][4];
  SMeBlock sMe8x4[4][2];
  SMeBlock sMe4x8[4][2];
};

// The mode-decision context of a running loop.
struct SMbModeDecision {
  int32_t iLambda = 1;
  int32_t iCostLuma = 0x7FFFFFFF;  // best cost
  int32_t iCost16x16 = 0x7FFFFFFF;
  int32_t iCost8x8 = 0x7FFFFFFF;
  int32_t iCostSkip = 0x7FFFFFFF;
  int8_t iRefIndex = 0;
  const SEncPicture* pRefPic = nullptr;  // the reference searched
  SMVUnitXY sSkipMv{0, 0};
  SMbMvRanges sRanges{};
  SMeSearchData sSearch{};
  SMeBlock sMe16x16;
  SMeBlock sMe16x8[2];
  SMeBlock sMe8x16[2];
  SMeBlock sMe8x8[4];
  // Made when first asked for: most macroblocks never search below 8x8, and the blocks are
  // most of the record.
  std::optional<SSubMbSearches> sSubMb;
  SSubMbSearches& SubMb() {
    if (!sSubMb) sSubMb.emplace();
    return *sSubMb;
  }
  int32_t iCostQuadrant[4] = {0, 0, 0, 0};  // the 8x8 cost of each quadrant
  // The searches refine to half samples; the chosen partitions get their quarter-sample rounds
  // after the decision.
  bool bDeferQuarterPel = false;
  int32_t iMbXY = -1;  // the macroblock decided
  // The P_Skip cost expected from the neighbours (0: none), and the picture analysis' early
  // guess of the macroblock's type (MB_TYPE_BACKGROUND, MB_TYPE_SKIP or 0).
  int32_t iPredSkipSad = 0;
  uint32_t uiPreDecision = 0;
  // Intra block copy on for the slice: the slice's cost-reduction table and sum (null: off);
  // the predictor's rule for blocks of the current picture (null unless it is the reference).
  int32_t* pIbcCostTable = nullptr;
  int64_t* pIbcCost = nullptr;
  SMvCandidates sBvRule{};
  SMvCandidates* pBvRule = nullptr;
};

// The P-macroblock decision entry of the loops (function-table entry 10): decides and codes the
// macroblock; non-zero when it became P_Skip.
int32_t DecidePMb(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache, int32_t lambda);
// What the layer below coded at the place of a top layer's macroblock, when that decides it.
enum class EBaseMbIntra {
  kIntra,      // an intra macroblock
  kIntraCopy,  // an intra block copy
};
// The decision of a top layer's macroblock over an intra base macroblock: the early helpers and
// the P_Skip check as in DecidePMb, then intra 16x16 without an inter search unless P_Skip was
// chosen; a chosen P_Skip with no skipped neighbour gives way to intra 16x16 when that costs
// strictly less and the base macroblock is kIntra. Non-zero when it became P_Skip.
int32_t DecidePMbOverIntraBase(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache,
                               int32_t lambda, EBaseMbIntra base);
// 1 when the macroblock is coded as P_Skip at the skip vector (accept: without the residual
// test). Taken without the residual test too when its SAD is 0, below md->iPredSkipSad, or -
// with a pre-decision of P_Skip and a reference coded as a P picture - below the SAD the
// reference's skip of the same macroblock had.
int32_t EvaluatePSkip(SEncCtx* ctx, SMbModeDecision* md, SMB* mb, SMbCache* cache, bool accept);
int32_t SearchInter16x16(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* mb);
// The analysis' guess of a macroblock's type: background skip where the background detection
// found the macroblock unchanged, P_Skip where the screen analysis found all four 8x8 blocks
// static against the reference, else 0.
uint32_t MbPreDecision(const SDqLayer* layer, const SMB* mb);
// The P_Skip SAD expected of a macroblock from its neighbours: the smallest SAD with which the
// left, top, top-right or top-left neighbour (of the same slice) passed the P_Skip test; 0 when
// none did.
int32_t PredictNeighbourSkipSad(const SDqLayer* layer, const SMB* mb);
int32_t SearchInter16x8(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* mb);
int32_t SearchInter8x16(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* mb);
int32_t SearchInter8x8(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* mb);
// Sub-8x8 searches of quadrant q (0-3): the summed cost of its 4x4, 8x4 or 4x8 blocks.
int32_t SearchInter4x4Of8x8(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, int32_t q);
int32_t SearchInter8x4Of8x8(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, int32_t q);
int32_t SearchInter4x8Of8x8(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, int32_t q);
// Partition decision after the 16x16 search: 8x8 when cheaper, then 16x8 and 8x16 when not
// more expensive than the best; with the sub-8x8 option, 4x4 (then 8x4, 4x8) blocks of an 8x8
// macroblock's quadrants when 1.1 times their cost is below the quadrant's 8x8 cost.
void DecidePartitions(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* mb);
// The partition decision with the analysis' hint of which quadrants move together (bit q set:
// quadrant q): rows (3, 12) try only 16x8 against 16x16, columns (5, 10) only 8x16, diagonals
// (6, 9) only 8x8, 15 keeps 16x16; any other value runs the plain decision. Sub-8x8 as there.
void DecidePartitionsWithHint(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* mb,
                              uint8_t hint);
// Screen content: nothing is split in a static macroblock; else 8x8 when the four 8x8 searches
// cost less than best, the sub-8x8 choice, and four 8x8 blocks whose rows (or columns) share
// their vectors merged into 16x8 (8x16). 1 when that merge happened.
int32_t DecideP8x8Screen(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* mb, int32_t best);
// All four 8x8 blocks of the macroblock are collocated static by the picture analysis.
bool IsMbStatic(const SDqLayer* layer, const SMB* mb);
// The deferred quarter-sample refinement of the chosen partitions in decoding order, each
// against the predictor the refined earlier ones give it.
void RefineInterMb(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* mb);
// Motion compensation of the chosen partitions into the cache's predictions.
void PredictInterMb(SEncCtx* ctx, SMbCache* cache, SMB* mb);
// The vectors, reference indices and predicted vectors of the chosen partitions as a decoder
// derives them.
void StoreInterMotion(SMbModeDecision* md, SMbCache* cache, SMB* mb);
void EncodeInterMb(SEncCtx* ctx, SMbCache* cache, SMB* mb);
// Codes the macroblock as a 16x16 at mv (reference 0) with its residual; a P_Skip when nothing
// is left to code and mv is the skip vector.
void CodeMbAt16x16(SEncCtx* ctx, SEncSlice* slice, SMbModeDecision* md, SMB* mb, SMbCache* cache,
                   SMVUnitXY mv);
// P_Skip with the prediction of the skip vector as the reconstruction.
void FinishSkipMb(SEncCtx* ctx, SEncSlice* slice, SMbModeDecision* md, SMB* mb, SMbCache* cache);
void SetSkipMbQp(const SEncSlice* slice, SMB* mb);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_MB_INTER_H_
