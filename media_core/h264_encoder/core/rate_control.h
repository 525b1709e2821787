// Frame-level rate control of one spatial layer: bits per frame and per temporal layer over a
// virtual GOP of 8 frames, the frame QP of I and P frames from complexity models, the skip and
// padding buffers, and the GOM QP step of the macroblock level. Thread-compatible: the thread
// that drives the encoder, between pictures (the GOM step also on the slice's own thread).
#ifndef MEDIA_CORE_H264_ENCODER_CORE_RATE_CONTROL_H_
#define MEDIA_CORE_H264_ENCODER_CORE_RATE_CONTROL_H_

#include <cstdint>
#include <vector>

#include "media_core/h264_encoder/common/enc_log.h"
#include "media_core/h264_encoder/common/memory_align.h"
#include "media_core/h264_encoder/core/rc_mb_level.h"

namespace lumo {

// QStep of a QP (0..51) = round(100 x 2^((qp - 4) / 6)); the QP of a QStep (0 below 64).
int32_t RcQpToQStep(int32_t qp);
int32_t RcQStepToQp(int32_t qstep);

// What the rate control reads of the coding parameters for one layer.
struct SRcParams {
  int32_t iRCMode;  // 0 quality, 1 bitrate, 4 bitrate with post-encode hook; others as 0
  int32_t iUsageType;
  int32_t iBitsVaryPercentage;  // 0..100
  int32_t iMinQp, iMaxQp;
  bool bEnableFrameSkip;
  bool bPaddingFlag;
  bool bFastConverge;
  int32_t iFastConvergeQpDiff;
  int32_t iDecompositionStages;  // of the layer: 2^stages frames per GOP, highest tid = stages
  int32_t iWeightSelector;       // 0 or 1
  bool bAltWeight;               // the alternative temporal weights (camera and screen content)
  // The first two of the preset's analysis flags: with three temporal layers on camera content
  // they move weight between the pictures of a VGOP.
  bool bAnalysisFlag1, bAnalysisFlag2;
  int32_t iVideoWidth, iVideoHeight;
  float fFrameRate;
  int32_t iSpatialBitrate, iMaxSpatialBitrate;
  int32_t iDLayerQp;         // the layer's QP with rate control off
  uint32_t uiSliceMode;      // raster and size-limited slices make the whole frame one GOM
  uint32_t uiBaseSliceMode;  // of the first spatial layer
  int32_t iSliceNum;
  bool bToolFlagE;  // tool flag E of the preset table: larger GOMs for single-slice pictures
  // Adaptive quantisation with propagation offsets: P pictures below the highest of the
  // iTemporalLayerNum temporal layers take the offsets of SetPropagationOffsets.
  bool bMbTree;
  int32_t iTemporalLayerNum;
};

// The H.264 chroma QP of a luma QP plus the PPS's chroma_qp_index_offset.
int32_t RcChromaQp(int32_t luma_qp, int32_t chroma_qp_index_offset);
// The fixed QP of a temporal layer: stages 0 keep it; tid 0 takes qp - (stages + 2), others
// qp - (stages - tid); the result lies in 1..51.
int32_t RcTemporalCascadeQp(int32_t qp, int32_t stages, int32_t temporal_id);

// A slice's budget at its start: its last macroblock and target bits from the bits per
// macroblock (x 100).
struct SRcSliceBudget {
  int32_t iStartMbSlice, iEndMbSlice, iTargetBitsSlice;
};
void RcInitSliceTarget(SRcSliceBudget* slice, int32_t first_mb, int32_t mb_count,
                       int32_t bits_per_mb);

struct STemporalRc {
  int32_t iMinBitsTl, iMaxBitsTl;
  int32_t iTlayerWeight, iAltWeight;
  int32_t iGopBitsDq;
  int64_t iLinearCmplx;
  int32_t iPFrameNum;
  int64_t iFrameCmplxMean;
  int32_t iMaxQp, iMinQp;
};

// The per-layer record (field names as the encoder's).
struct SLumoSvcRc {
  int32_t iRcVaryPercentage, iRcVaryRatio, iInitialQp;
  int64_t iBitRate;
  int32_t iPreviousBitrate, iPreviousGopSize;
  double dFrameRate;
  int32_t iBitsPerFrame, iMaxBitsPerFrame;
  double dPreviousFps;
  int64_t iRemainingBits;
  int32_t iBitsPerMb, iTargetBits, iCurrentBitsLevel, iIdrNum;
  int64_t iIntraComplexity;
  int32_t iIntraMbCount;
  int64_t iIntraComplxMean;
  int8_t iTlOfFrames[8];
  int32_t iRemainingWeights, iFrameDqBits;
  int32_t iAverageFrameQp, iMinFrameQp, iMaxFrameQp;
  int32_t iNumberMbFrame, iSkipFrameNum, iFrameCodedInVGop, iSkipFrameInVGop, iGopNumberInVGop,
      iGopIndexInVGop, iSkipQpValue, iQpRangeUpperInFrame, iQpRangeLowerInFrame, iMinQp, iMaxQp,
      iSkipBufferRatio, iQStep, iFrameDeltaQpUpper, iFrameDeltaQpLower, iLastCalculatedQScale;
  int64_t iBufferSizeSkip, iBufferFullnessSkip, iBufferSizePadding;
  int32_t iBufferFullnessPadding, iPaddingSize;
  bool bSkipFlag;
  int32_t iContinualSkipFrames;
  STemporalRc* pTemporalOverRc;
  // The groups of macroblocks (GOMs) of the macroblock level: macroblocks per GOM, their count.
  int32_t iNumberMbGom, iGomSize;
  // The maximum bitrate over two 5-second windows, the odd one 2.5 s behind the even one: the
  // bits above the maximum in each, whether each must be checked after its shift, and the
  // running mean of the frame sizes.
  int64_t iBufferMaxBrFullness[2];
  bool bNeedShiftWindowCheck[2];
  int32_t iPredFrameBit;
  // Timestamp mode: the timestamp (ms) of the last coded or skipped picture, if any.
  int64_t iLastTimeStamp;
  bool bHasLastTimeStamp;
};

// The window clock of the maximum-bitrate check (milliseconds).
struct SRcMaxBrWindow {
  bool bStarted = false;
  bool bHalfPassed = false;
  int64_t iStartTs = 0;
  int64_t iCurrentTs = 0;
  int64_t iInterval = 0;         // since the even window started
  int64_t iShiftedInterval = 0;  // since the odd window started
};

// The rate control of one layer with its allocation.
class CLumoRateControl {
 public:
  CLumoRateControl(CountingAllocator* allocator, const SLogContext* log);
  ~CLumoRateControl();
  CLumoRateControl(const CLumoRateControl&) = delete;
  CLumoRateControl& operator=(const CLumoRateControl&) = delete;

  // Set-up of the layer; 1 (out of memory) when the temporal records cannot be allocated, so
  // that the encoder's initialisation fails rather than a later frame reading them.
  [[nodiscard]] int32_t Init(const SRcParams& params);
  // Before coding a picture: frame type I (slice type 2) or P, its temporal id and the
  // analysis' frame complexity. Returns the frame QP.
  int32_t PictureInit(bool intra, int32_t temporal_id, int64_t frame_complexity,
                      int64_t timestamp_ms = 0);
  // Timestamp mode, before each picture: drains the skip buffer by the bits the elapsed time
  // sends and, with frame skip on, asks to skip the picture when the buffer is still full.
  void FrameDelayJudgeTimeStamp(int64_t timestamp_ms);
  // Rate control off: the layer's fixed QP shifted by its temporal layer.
  int32_t PictureInitFixedQp(int32_t temporal_id);
  // Buffer-based mode: one step down after a delivered frame, two up otherwise; a medium (1) or
  // large (2) scene change raises the floor.
  int32_t PictureInitBufferBased(bool delivered, int32_t scene_change_class);
  // A macroblock's QPs with rate control off or buffer-based: the frame QP and its chroma QP.
  void MbInitFixedQp(int32_t chroma_qp_index_offset, uint8_t* luma_qp, uint8_t* chroma_qp) const;
  // After coding it: its size in bytes, and the QP sum over the macroblocks the macroblock level
  // counted (none: the picture's average QP is its frame QP).
  // Buffer-based (mode 2) and fixed-QP (-1) pictures leave the records as they are.
  void PictureUpdate(int32_t frame_bytes, int64_t mb_qp_sum = 0, int32_t counted_mbs = 0);
  // After the update, in every mode: the running mean of the picture sizes that the
  // maximum-bitrate check predicts with, and the picture's debug line.
  void LogLayerFrame(int32_t layer, int64_t timestamp_ms, int32_t frame_type, int32_t frame_bytes);
  // The macroblock level's view of the picture just initialised (modes 0, 1, 3 and 4).
  SRcPictureMb PictureMbLevel(const int8_t* aq_offsets);
  // Before PictureInit of a P picture: its propagation offset per macroblock (0 or below; the
  // caller keeps the array until the picture is coded) and their mean. The frame QP rises by
  // the mean, each macroblock moves by its offset; an intra picture, one of the highest
  // temporal layer and fast convergence ignore them.
  void SetPropagationOffsets(const float* offsets, float average);
  // Before PictureInit (modes 0, 1, 3, 4): whether the picture has adaptive-quantisation
  // offsets, and their mean. Without fast convergence the frame QP moves against the mean and
  // the frame range with it; a P picture whose QP minus the mean passes its layer's ceiling is
  // coded without the offsets.
  void SetAdaptiveQuantAverage(bool has_offsets, float average);
  bool AdaptiveQuantCleared() const { return aq_cleared_; }
  // Before each input picture (bitrate and quality modes): moves the maximum-bitrate windows on
  // to the picture's timestamp.
  void UpdateMaxBitrateWindow(int64_t timestamp_ms);
  // True (and the flag consumed) when the picture is to be skipped before coding: the buffer
  // check of the last picture asked for it, or (with a maximum bitrate) the windows would pass
  // the maximum with a picture of the usual size.
  bool JudgeFrameSkip();
  void UpdateBufferWhenSkipped();
  // The picture just initialised was promoted to temporal layer 0 after coding: a new virtual
  // GOP starts with it, and its target bits are those of a base-layer picture.
  void OnTemporalPromotion();

  const SLumoSvcRc& state() const { return rc_; }
  // The bitrate modes hold the configured bitrate: beyond the configured QP range when the
  // content needs it, and by skipping pictures when even QP 51 spends too much.
  bool HoldsBitrate() const { return params_.iRCMode == 1 || params_.iRCMode == 4; }
  // The QP range in force: the configured one, or what holding the bitrate widened it to.
  int32_t QpFloor() const { return qp_floor_; }
  int32_t QpCeiling() const { return qp_ceiling_; }
  // Holding the bitrate: how many QP steps beyond 51 the model of the picture just initialised
  // asks for (0..12). The stream cannot go there; the macroblock decisions weigh bits as if it
  // could, so that a picture too costly at 51 gives up detail instead of being skipped whole.
  int32_t QpBeyondMax() const { return qp_beyond_max_; }
  // Bits spent beyond the bitrate since the first picture (negative: bits in hand).
  int64_t BitrateDebt() const { return debt_; }
  // The filler bytes due after the last picture (padding on), now handed out and cleared.
  int32_t TakePaddingSize();
  // Fast convergence on or off, the frame QP moving at most qp_diff from the last.
  void SetFastConverge(bool on, int32_t qp_diff);
  // Changes the bitrate or frame rate; applied at the next picture.
  void SetBitrate(int32_t bitrate, float frame_rate);
  // After Init at a new picture size: the layer's rate control continues from `before`, its
  // rate control at the old size: the buffers, the bits spent beyond the bitrate, the VGOP's
  // progress, the QP range and the records of the temporal layers both have. Its complexity
  // models, totals over the picture, are scaled to the new macroblock count, so the first
  // pictures at the new size are not judged by the old one's.
  void ResumeFrom(const CLumoRateControl& before);

 private:
  void SetupTemporalWeights();
  void ApplyBitrate();
  bool BitrateChanged();
  void StartVGop();
  void ResetLayer();
  void AdvanceGop(bool intra);
  void ComputeTargetBits(bool intra);
  int32_t FrameWeight() const;
  void ComputeTargetBitsTimestamp(bool intra);
  void ComputeIntraQp();
  void ComputeInterQp();
  void SetFrameQp(int32_t qp);
  bool SkipByMaxBitrate() const;
  // Holding the bitrate: the QP range from the debt and the temporal records' limits from it.
  void UpdateQpRange();
  void ApplyQpRangeToTemporalRecords();
  void FirstIntraQpFromComplexity(int32_t* qp) const;

  CountingAllocator* const allocator_;
  const SLogContext* const log_;
  SRcParams params_{};
  SLumoSvcRc rc_{};
  int32_t frame_qp_ = 26;
  int32_t temporal_id_ = 0;
  bool intra_ = false;
  int64_t frame_complexity_ = 0;
  const float* mb_tree_offsets_ = nullptr;  // of the current picture, when they apply
  float mb_tree_average_ = 0.0f;
  SRcMaxBrWindow window_;
  int64_t debt_ = 0;
  int32_t qp_floor_ = 0, qp_ceiling_ = 51;
  int32_t qp_beyond_max_ = 0;
  bool has_aq_ = false, aq_cleared_ = false;
  float aq_average_ = 0.0f;
  // The bits of each macroblock of the P picture being coded and of the last one coded.
  std::vector<int32_t> mb_cost_, last_mb_cost_;
  std::vector<uint32_t> last_gom_cost_;  // the last P picture's macroblock costs per GOM
  bool mb_cost_coded_ = false, has_last_mb_cost_ = false;
};

// The QP step of a GOM from the slice's budget: left = target - used; see the rules in the .cc.
// left x 10000 is formed in 64 bits (a 32-bit product wraps for large slices).
int32_t RcGomQpUpdate(int32_t slice_qp, int32_t slice_target_bits, int32_t slice_bits_used,
                      int32_t gom_bits, int32_t gom_target_bits, bool fast_converge,
                      int32_t bits_level, int32_t min_frame_qp, int32_t max_frame_qp);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_RATE_CONTROL_H_
