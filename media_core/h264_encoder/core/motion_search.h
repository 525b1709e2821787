// Integer motion search of one block against one reference: the start point from the predictor
// and the candidate vectors, the search patterns (diamond, hexagon, cross and their
// combinations), the early stop, the intra-block-copy rule when the reference is the current
// picture, then the sub-pel refinement.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_MOTION_SEARCH_H_
#define MEDIA_CORE_H264_ENCODER_CORE_MOTION_SEARCH_H_

#include <cstdint>

#include "media_core/h264_encoder/common/distortion_kernels.h"
#include "media_core/h264_encoder/common/enc_log.h"
#include "media_core/h264_encoder/common/func_table.h"
#include "media_core/h264_encoder/common/mb_record.h"
#include "media_core/h264_encoder/core/enc_picture.h"
#include "media_core/h264_encoder/core/mb_cache_setup.h"

namespace lumo {

constexpr int32_t kMaxMeCandidates = 8;

// One block being searched.
struct SMeBlock {
  uint8_t uiBlockSize = BLOCK_16x16;
  const uint8_t* pEncMb = nullptr;  // source block
  int32_t iEncStride = 0;
  const uint8_t* pRefMb = nullptr;  // reference at the block position (vector 0)
  int32_t iRefStride = 0;
  SMVUnitXY sMvp{0, 0};             // predicted vector, quarter samples
  SMVUnitXY sMv{0, 0};              // best vector: full samples while searching, quarter on return
  uint32_t uiSadCost = 0;           // best cost (distortion + vector bits x lambda)
  uint32_t uiSatdCost = 0;          // its copy after the final step
  uint32_t uiSadCostThreshold = 0;  // early stop
  uint32_t uiFeatureThreshold = 0;
  SMVUnitXY sStoredCandidate{0, 0};  // full samples
  bool bSubPelSkipped = false;
  // The quarter-sample rounds are left to RefineBlockMotion once the partitions are chosen.
  bool bDeferQuarterPel = false;
  bool bRefIsCurrent = false;
  bool bEnableIbc = false;
  int32_t iLambda = 1;
  int32_t iSubPelRefine = 1;
  // The reference's half-pel planes (full, horizontal, vertical, centre) at the block position,
  // when the reference has them: the sub-pel costs then read predictions instead of filtering.
  uint8_t* pRefPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
  // Candidate vectors (quarter samples) the start point is chosen from.
  SMVUnitXY sCandidates[kMaxMeCandidates];
  int32_t iCandidateCount = 0;
  // Screen content: the block's position in the picture (samples) and the reference's feature
  // index (null: no feature search).
  int32_t iBlockX = 0;
  int32_t iBlockY = 0;
  const SBlockFeatureStore* pFeatureStore = nullptr;
  // Intra block copy: the slice's cost-reduction entry of this block size for the cross step,
  // and the slice's sum that takes the feature search's reduction (null: not counted).
  int32_t* pIbcCostEntry = nullptr;
  int64_t* pIbcCost = nullptr;
};

// Search data of the macroblock: its windows.
struct SMeSearchData {
  SMvRange sWindow;
  SMvRange sCurrentWindow;  // when the reference is the current picture
};

// Typed form of the per-size search routines (table entries 118-124) and the drivers.
using PSearchMethodFunc = void (*)(const SLumoFuncPtrList* funcs, SMeBlock* me,
                                   const SMeSearchData* data);
// The stored-candidate check of the start point: may replace the start (me->sMv, full samples)
// and its cost; 1 when it did.
using PCheckStoredCandidateFunc = int32_t (*)(const SLumoFuncPtrList* funcs, SMeBlock* me,
                                              const SMeSearchData* data, uint32_t* start_cost);

inline int32_t MvCost(const SMeBlock* me, int32_t qx, int32_t qy) {
  return MvComponentCost(me->iLambda, qx - me->sMvp.iMvX) +
         MvComponentCost(me->iLambda, qy - me->sMvp.iMvY);
}
// The intra-block-copy rule: a full-pel vector usable against the current picture.
bool IsIbcVectorUsable(int32_t x, int32_t y);

void SearchBlockMotion(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data);
void SearchZeroMotion(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data);
void DiamondSearch(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data);
void HexagonSearch(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data);
void CrossSearch(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data);
void DiamondCrossSearch(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data);
void HexagonCrossSearch(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data);
void EvaluateCurrentMotion(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data);
// Blocks below 16x16: the block's stored candidate (full samples, non-zero, inside the window)
// becomes the start when it costs less than the start.
int32_t CheckStoredCandidate(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data,
                             uint32_t* start_cost);
int32_t NoStoredCandidate(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data,
                          uint32_t* start_cost);
// Half- then quarter-sample refinement around the best vector (quarter samples), by SATD.
void RefineSubPelMotion(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data,
                        int32_t half_rounds, int32_t quarter_rounds);

// The quarter-sample rounds of a block searched with bDeferQuarterPel set (its vector refined
// to half samples), against its predictor as it now stands.
void RefineBlockMotion(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data);
// Builds the half-pel planes of a reconstructed, border-expanded reference whose
// pHalfPelPlanes point at buffers of its luma geometry: the region from 8 samples left and above
// the origin, the picture's size rounded up to 16 plus 16, padded by 16 more; sets the valid flag.
// row_buf holds the picture's padded width + 8 values.
void BuildHalfPelPlanes(const SLumoFuncPtrList* funcs, SEncPicture* pic, int16_t* row_buf);

// Stores the routine of a method number into a search slot; 0 (and the diamond search) for an
// unknown method.
int32_t SetMeMethod(int32_t method, PGenericFunc* entry);
// Fills the per-size search slots from the motion-estimation method option, with the log lines
// of a refused method.
void InitMotionSearchFuncs(SLumoFuncPtrList* table, int32_t me_method, bool sub8x8_search);
// Before each picture: screen content searches 16x16 blocks with the diamond-cross
// (hexagon-cross with method 8) and 8x8 and, with sub-8x8 partitions, 4x4 blocks with the cross
// search followed, when feature_search is set, by the feature search; the feature-search switch
// update (slot 135) measures the picture only when the feature search runs. Camera content
// searches 16x16 blocks with the plain diamond and keeps the set-up's other searches. A refused
// method logs and leaves the diamond search in its slot.
void SetMeFunctions(SLumoFuncPtrList* table, const SLogContext* log, bool screen_content,
                    bool feature_search, int32_t me_method, bool sub8x8_search);
// Whether a screen picture runs the feature search: the layer's switch is on and the average
// motion cost per macroblock of its last P picture (negative: none measured yet) is known and
// not above kFeatureSearchMaxAvgMotionCost.
bool FeatureSearchApplies(bool switch_on, int64_t avg_motion_cost);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_MOTION_SEARCH_H_
