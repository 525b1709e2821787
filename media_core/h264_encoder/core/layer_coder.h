// SLayerCoder: what the encoder keeps of its (single) coded layer between pictures: the
// macroblock records and their arrays, the slice map and slice records, the source copy and the
// two reconstructions (current and reference, with borders), the picture numbering and the
// frame-type state; and CodeLayerPicture, which turns one source picture into the layer's
// slices as NAL units in the frame output. Thread-compatible: the thread that drives the
// encoder.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_LAYER_CODER_H_
#define MEDIA_CORE_H264_ENCODER_CORE_LAYER_CODER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media_core/h264_encoder/common/frame_numbering.h"
#include "media_core/h264_encoder/common/func_table.h"
#include "media_core/h264_encoder/core/codec_api.h"
#include "media_core/h264_encoder/core/coded_rows.h"
#include "media_core/h264_encoder/core/deblocking.h"
#include "media_core/h264_encoder/core/dq_layer.h"
#include "media_core/h264_encoder/core/feature_search.h"
#include "media_core/h264_encoder/core/frame_type.h"
#include "media_core/h264_encoder/core/ltr_marking.h"
#include "media_core/h264_encoder/core/preprocess.h"
#include "media_core/h264_encoder/core/reference_rows.h"
#include "media_core/h264_encoder/core/slice_header.h"
#include "media_core/h264_encoder/core/slice_record.h"
#include "media_core/h264_encoder/core/slice_segment.h"
#include "media_core/h264_encoder/core/task_scheduler.h"
#include "media_core/h264_encoder/core/temporal_promotion.h"

namespace lumo {

struct SLumoEncoderCtx;

// The NAL unit type value of a P picture that directly follows inserted parameter sets; it is
// written as a plain slice (type 1).
constexpr int32_t kNalPAfterInsertedPps = 22;

// A picture with its planes inside borders of 32 (luma) and 16 (chroma) samples.
struct SBorderedPicture {
  std::vector<uint8_t> vData[3];
  std::vector<uint8_t> vHalfPel[3];  // H, V and centre planes of a reference, luma layout
  // Per macroblock: the vector it was coded with (candidates of the later pictures' searches).
  std::vector<SMVUnitXY> vMbMv;
  SEncPicture sPic;
  // Per macroblock: its reference QP, type and P_Skip SAD (what the background and skip
  // decisions of the next picture read).
  std::vector<uint8_t> vMbQp;
  std::vector<uint32_t> vMbType;
  std::vector<int32_t> vMbSkipSad;
  SBlockFeatureStore sFeatures;  // screen content: the block feature index as a reference
};

// The half-pel planes of a reconstructed, border-expanded reference: built for the region from
// 8 samples left and above the origin, ((width + 15) & ~15) + 16 by ((height + 15) & ~15) + 16,
// padded out to the 32-sample border; pHalfPelPlanes = {full, H, V, centre}, valid flag set.
void BuildHalfPelPlanes(const SLumoFuncPtrList& funcs, SBorderedPicture* picture);
// Points pHalfPelPlanes[1..3] at the picture's half-pel buffers (allocated on first use).
void PrepareHalfPelPlanes(SBorderedPicture* picture);

// The values every slice of the current picture shares: set before the slices run, read by
// them (also on slice threads).
struct SPictureSliceParams {
  SSliceHeaderInput sHeader{};  // iFirstMbInSlice is the slice's own
  int32_t eNalUnitType = 0;
  int32_t iRefIdc = 0;
  // Scalable streams: each base-layer slice follows a prefix unit; an enhancement layer's slices
  // are scalable-extension units (eNalUnitType 20) whose headers are an IDR's or a P's.
  bool bPrefixNal = false;
  bool bIdr = false;
  uint8_t uiDependencyId = 0;
  uint8_t uiTemporalId = 0;
  // An enhancement layer's P picture that takes motion from the layer below.
  bool bInterLayerPred = false;
};

// Size-limited slicing: one partition of whole macroblock rows per slice thread, cut into
// slices while it is coded. Its slice records and buffers grow as it needs; only the thread
// that codes the partition touches them.
struct SSlicePartition {
  int32_t iFirstMb = 0;
  int32_t iEndMb = 0;  // inclusive
  int32_t iCodedSlices = 0;
  std::vector<std::unique_ptr<SEncSlice>> vSlices;
  std::vector<std::vector<uint8_t>> vRbsp;
};

enum EHelperPhase {
  kPhaseComplexity = 0,
  kPhaseHalfPelBands = 1,
  kPhasePadPlanes = 2,
  kPhaseDeblock = 3,
  // The deblocking of the whole picture on one task (and then its chroma borders) while the
  // other builds the luma borders and half-pel planes behind it.
  kPhaseDeblockAndReference = 4
};

struct SLayerCoder {
  int32_t iDid = 0;  // the spatial layer
  SLumoFuncPtrList sFuncs{};
  SDqLayer sDq;
  SEncCtx sCore;
  std::vector<SMB> vMbs;
  std::vector<SMVUnitXY> vMvs;
  std::vector<int8_t> vRefIdx, vNonZero;
  std::vector<int16_t> vCoeffs;
  std::vector<int16_t> vMbSliceIdx;
  SSliceSegment sSeg{};
  std::vector<int32_t> vFirstMbOfSlice, vMbCountOfSlice;
  std::vector<std::unique_ptr<SEncSlice>> vSlices;
  std::vector<std::vector<uint8_t>> vSliceRbsp;  // one per slice: threads code them at once
  SBorderedPicture sSource;
  // Reconstructions: the current picture's, the newest reference of each temporal level and the
  // long-term ones' (sRefs.SlotCount() of them are allocated).
  SBorderedPicture sRecon[1 + kMaxTemporalLevels + kMaxLongTermRefs];
  int32_t iCurRecon = 0;
  CLtrReferences sRefs;
  SRefPicPlan sRefPlan;  // of the picture being coded; its slice headers read its syntax
  // Parameter sets due ahead of the next P picture of temporal id 0 (a long-term recovery): 0
  // none, 1 requested, 3 written for the picture being coded.
  int32_t iInsertPps = 0;
  SLayerNumbering sNumbering{};
  SFrameTypeContext sFrameType{};
  int32_t iFramesSinceIdr = 0;
  bool bDumpStarted = false;
  // Preprocessing (scene change) of the source pictures.
  std::unique_ptr<CLumoPreProcess> pPreProcess;
  // With more than one slice thread and slice: the slices' tasks on the worker pool.
  std::unique_ptr<CLumoTaskScheduler> pTaskScheduler;
  bool bCabac = false;
  std::vector<int8_t> vMbQpDelta;     // adaptive quantisation, per macroblock
  std::vector<float> vMbTreeOffset;   // its propagation offsets, per macroblock
  SFeatureSearchSetup sFeatureSetup;  // screen content: per-position feature buffer
  // Screen content: the average motion cost per macroblock of the last P picture (-1 before
  // the first), which keeps the feature search out of camera-like pictures.
  int64_t iAvgMotionCost = -1;
  const SLogContext* pLog = nullptr;
  const SLumoSps* pSps = nullptr;
  const SLumoPps* pPps = nullptr;
  SPictureSliceParams sPicSlices;
  // Size-limited slicing (empty otherwise): the partitions and the slice byte limit.
  std::vector<SSlicePartition> vPartitions;
  int32_t iSliceSizeConstraint = 0;
  // Re-balancing of fixed slices by their measured coding speed (2 or 4 slices, each on its own
  // thread); bSlicingChanged when the last picture's loads moved the boundaries.
  bool bLoadBalancing = false;
  bool bSlicingChanged = false;
  // The rate control's macroblock level for the current picture (sCore.pRcMb points here).
  SRcPictureMb sRcMb;
  // With slice threads, helper tasks on the pool: the picture's complexity by groups of
  // macroblock rows before the slices; after them the deblocking of the whole picture, row by
  // row, and the reference's half-pel planes in row bands and then plane by plane.
  std::unique_ptr<CLumoTaskScheduler> pPostScheduler;
  int32_t iPostPhase = 0;
  CDeblockRows sDeblockRows;
  CReferenceRowBuilder sReferenceRows;
  // The slice threads done first filter rows behind the slices still being coded (the
  // rows' progress in sCodedRows); the rest is filtered after the slices.
  bool bFilterBehindSlices = false;
  CCodedRows sCodedRows;
  // Screen content with intra block copy: the screen tools are forbidden for the picture (the
  // speed-up option), and the lock of the slices' switch of the tools (size-limited partitions
  // prepare their slices side by side).
  bool bScreenToolsForbidden = false;
  std::mutex mScreenToolsSwitch;
  const SEncPicture* pComplexityRef = nullptr;
  int64_t iComplexityPart[4] = {};
  int32_t iBands = 0;
  int32_t iBandFirstRow[4] = {}, iBandRows[4] = {};
  std::vector<int16_t> vBandRowBuf[4];
  std::vector<uint8_t> vMbBackground;  // background detection, per macroblock
  SScreenAnalysis sScreen;             // screen content: scroll and static blocks
  // Temporal-layer promotion of single-slice P pictures (bitrate mode, scene-change-to-T0 on):
  // whether the current picture may be promoted, the judge's values, whether it was; and the
  // target bits and payload bytes of the last picture below the highest temporal layer.
  bool bPromotionDue = false;
  bool bPromoted = false;
  SPromotionInput sPromotion{};
  int32_t iRefTargetBits = 0;
  int32_t iRefActualBytes = 0;
  // Deblocking of the current picture: what the filter reads, the slices' settings, and whether
  // each fixed slice is filtered in its own thread as it ends (multi-threaded, slice boundaries
  // not crossed) instead of the whole picture after all slices.
  SDeblockPicture sDeblockPic{};
  SDeblockSliceParams sDeblockParams{};
  bool bDeblockInSlices = false;
  // The top layer of a scalable stream, twice its base layer's size in macroblocks both ways and
  // coded with CAVLC: its P pictures may take a macroblock's motion from the collocated base
  // macroblock (inter-layer motion prediction).
  bool bUseInterLayerPred = false;
  // A lower simulcast layer: the input scaled to its size.
  std::vector<uint8_t> vScaledSource;
};

// Builds the layer coder of every spatial layer of ctx's parameters; 0, or 1 when a slice map
// cannot be made.
[[nodiscard]] int32_t InitLayerCoder(SLumoEncoderCtx* ctx);
void FreeLayerCoder(SLumoEncoderCtx* ctx);
// The coder of spatial layer did, null when there is none.
SLayerCoder* LayerCoderOf(SLumoEncoderCtx* ctx, int32_t did);

// The receiver's long-term feedback for spatial layer request.iLayerId: true when a recovery
// from a long-term reference is under way, false when only an IDR recovers (the caller forces
// it); the marking feedback confirms or drops a long-term picture. An unknown layer is refused.
[[nodiscard]] bool RequestLtrRecovery(SLumoEncoderCtx* ctx, const SLTRRecoverRequest& request);
[[nodiscard]] int32_t ApplyLtrMarkingFeedback(SLumoEncoderCtx* ctx,
                                              const SLTRMarkingFeedback& feedback);
// Every layer marks a long-term picture each period reference pictures of temporal id 0.
void SetLtrMarkPeriod(SLumoEncoderCtx* ctx, int32_t period);

// Codes source into info, layer by layer from the lowest (layers below the top one code the
// input scaled to their size): simulcast layers each with its own parameter sets first on an
// IDR and their own frame types; the layers of a scalable stream in one access unit, all sets
// ahead of the base layer, every layer of the base layer's type (a skipped base skips the
// frame). 0, with info's frame type set to the picture's (4 when nothing was coded, 5 when the
// layers' types differ), or the error of the slice coding.
[[nodiscard]] int32_t CodeLayerPicture(SLumoEncoderCtx* ctx, const SSourcePicture& source,
                                       FrameBsInfo* info);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_LAYER_CODER_H_
