// SDqLayer: the coding layer of the picture being encoded (its macroblock records, pictures,
// references and slice map), and the parts of the encoder context SEncCtx that the macroblock
// coding reads.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_DQ_LAYER_H_
#define MEDIA_CORE_H264_ENCODER_CORE_DQ_LAYER_H_

#include <cstdint>

#include "media_core/h264_encoder/common/enc_log.h"
#include "media_core/h264_encoder/common/func_table.h"
#include "media_core/h264_encoder/common/mb_record.h"
#include "media_core/h264_encoder/core/enc_picture.h"
#include "media_core/h264_encoder/core/rc_mb_level.h"

namespace lumo {

constexpr int32_t kMaxRefPics = 16;

struct SDqLayer {
  SMB* sMbDataP = nullptr;  // iMbWidth x iMbHeight records
  int16_t iMbWidth = 0;
  int16_t iMbHeight = 0;
  SEncPicture* pEncPic = nullptr;  // source
  SEncPicture* pDecPic = nullptr;  // reconstruction (border of 32 around it)
  SEncPicture* pRefPic = nullptr;  // reference of the current search
  SEncPicture* pRefList[kMaxRefPics] = {};
  int32_t iRefCount = 0;
  // Slice index of each macroblock; neighbours in another slice are unavailable.
  int16_t* pMbSliceIdx = nullptr;
  int32_t iMvRange = 64;  // full-pel motion range R
  bool bEnableIBC = false;
  bool bSCCOpt = false;
  uint8_t uiLoopFilterMode = 0;  // 0 whole picture, 1 off, 2 per slice
  int32_t iLoopFilterDisableIdc = 0;
  int32_t iLoopFilterAlphaC0Offset = 0;
  int32_t iLoopFilterBetaOffset = 0;
  // Results of the picture analysis the decision helpers read (null: none): the background
  // flag of each macroblock, the four 8x8 static indications of each (1 collocated static,
  // 2 scrolled static), and the picture's scroll vector in samples.
  const uint8_t* pBackgroundMbFlag = nullptr;
  const uint8_t* pStaticBlockIdc = nullptr;
  bool bScrollDetected = false;
  SMVUnitXY sScrollMv{0, 0};
  // Adaptive quantisation: the QP offset of each macroblock against the slice QP (null: none).
  const int8_t* pMbQpDelta = nullptr;
  // The analysis' hint per macroblock of which quadrants move together (bit q: quadrant q),
  // for the partition decision (null: none).
  const uint8_t* pMbPartitionHint = nullptr;
  uint8_t uiTemporalId = 0;  // temporal level of the picture being coded
  // A scalable stream's enhancement layer: the layer below, coded just before in the same
  // access unit (null for the base layer and single-layer or simulcast streams).
  const SDqLayer* pRefLayer = nullptr;
};

// The coding parameters the macroblock decisions read.
struct SMbCodingParams {
  int32_t iSubPelRefine = 1;     // 1 to 7
  int32_t iMotionEstMethod = 0;  // 8 selects the hexagon searches
  bool bPresetFastDecision = false;
  bool bEnableSub8x8 = false;    // sub-8x8 partitions
  bool bEnable8x8Search = true;  // 8x8 partition search
  bool bEnableBackgroundDetection = false;
  bool bScreenContent = false;
  bool bRateControlled = false;  // a rate control sets the QPs (else the caller's fixed QP)
  // Levels chosen by the CABAC trellis (CABAC only): in P slices, and in I slices too.
  bool bTrellisCabac = false;
  bool bIntraTrellisCabac = false;
  uint8_t uiSecondOption = 0;  // the second coding-option byte
  bool bForceSkipAtMaxQp = false;
  // QP steps beyond 51 the rate control asks for (0: none): decisions at QP 51 weigh bits with
  // the lambda of that QP, and a P_Skip close enough to the inter cost is taken.
  int32_t iQpBeyondMax = 0;
  int32_t iMaxQp = 51;
  int32_t iMinQp = 0;
  // The partition searches refine to half samples only; the chosen partitions get the quarter
  // rounds after the decision (a faster, slightly coarser decision).
  bool bDeferQuarterPel = false;
};

struct SEncCtx {
  SLumoFuncPtrList* pFuncList = nullptr;
  SDqLayer* pCurDqLayer = nullptr;
  int32_t eSliceType = 2;  // of the picture: 0 P, 2 I
  int32_t iGlobalQp = 26;
  SMbCodingParams sMbParams;
  const SLogContext* pLog = nullptr;  // the encoder's trace (null: none)
  // The macroblock level of the rate control for this picture (null: each macroblock codes
  // with the slice QP and its adaptive-quantisation offset).
  const SRcPictureMb* pRcMb = nullptr;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_DQ_LAYER_H_
