// Sequence, subset sequence and picture parameter sets: filled from a layer's configuration,
// with the level chosen from the picture size, frame rate, references and bitrate, the
// reference-count checks against the long-term-reference settings and the levels, and the
// writers of their RBSP. Thread-compatible.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_PARAM_SETS_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_PARAM_SETS_H_

#include <cstdint>

#include "media_core/h264_encoder/common/bit_writer.h"
#include "media_core/h264_encoder/common/enc_log.h"

namespace lumo {

constexpr int32_t MAX_REF_PIC_COUNT = 16;
constexpr int32_t LEVEL_NUMBER = 17;

struct SLevelLimits {
  uint8_t uiLevelIdc;  // level 1b is 9
  uint32_t uiMaxMBPS, uiMaxFS, uiMaxDPBMbs, uiMaxBR, uiMaxCPB;
  int16_t iMinVmv, iMaxVmv;  // vertical vector range, quarter samples
  int16_t iMinCR, iMaxMvsPer2Mb;
};
extern const SLevelLimits g_ksLevelLimits[LEVEL_NUMBER];

// VUI values of a layer.
struct SVuiConfig {
  bool bVuiParamPresentFlag;
  bool bVideoSignalTypePresent;
  uint8_t uiVideoFormat;
  bool bFullRange;
  bool bColorDescriptionPresent;
  uint8_t uiColorPrimaries, uiTransferCharacteristics, uiColorMatrix;
  bool bAspectRatioPresent;
  int32_t eAspectRatio;  // aspect_ratio_idc; 255 extended
  uint16_t sAspectRatioExtWidth, sAspectRatioExtHeight;
  // Timing: frame rate = uiTimeScale / (2 x uiNumUnitsInTick) for frame-only streams.
  bool bTimingInfoPresent;
  uint32_t uiNumUnitsInTick, uiTimeScale;
  bool bFixedFrameRate;
};

// What the filling reads of a spatial layer's configuration.
struct SLayerParamConfig {
  int32_t iVideoWidth, iVideoHeight;  // the layer's size
  float fFrameRate;
  int32_t iSpatialBitrate;  // 0: none configured
  int32_t uiProfileIdc;     // 0: Baseline
  int32_t uiLevelIdc;       // in/out: raised to the chosen level when 0 or lower
  SVuiConfig sVui;
};

struct SLumoSps {
  uint32_t uiSpsId;
  int16_t iMbWidth, iMbHeight;
  uint32_t uiLog2MaxFrameNum, uiLog2MaxPocLsb;
  int16_t iFrameCropLeft, iFrameCropRight, iFrameCropTop, iFrameCropBottom;
  bool bFrameCroppingFlag;
  int16_t iNumRefFrames;
  uint8_t uiProfileIdc, iLevelIdc;
  bool bGapsInFrameNumValueAllowedFlag;
  bool bFrameMbsOnlyFlag;
  bool bConstraintSet0Flag, bConstraintSet1Flag, bConstraintSet2Flag, bConstraintSet3Flag;
  SVuiConfig sVui;
};

struct SSubsetSps {
  SLumoSps pSps;
  uint8_t uiSvcExt[4];  // three cleared, the last set
  uint8_t uiProfileIdc;
};

struct SLumoPps {
  uint32_t iPpsId, iSpsId;
  int8_t iPicInitQp, iPicInitQs;
  bool bEntropyCodingModeFlag, bDeblockingFilterControlPresentFlag, bConstainedIntraPredFlag,
      bTransform8x8ModeFlag;
  bool bUsesSubsetSps;
};

int32_t InitSequenceParameterSet(SLumoSps* sps, SLayerParamConfig* layer, int32_t source_width,
                                 int32_t source_height, int32_t num_ref, uint32_t sps_id,
                                 bool want_cropping, int32_t layer_count, bool extra_constraint);
int32_t InitSubsetSequenceParameterSet(SSubsetSps* subset, SLayerParamConfig* layer,
                                       int32_t source_width, int32_t source_height, int32_t num_ref,
                                       uint32_t sps_id, bool want_cropping, int32_t layer_count,
                                       bool extra_constraint);
// 1 when pps is null, both sets are missing, or the one it would refer to is missing.
int32_t InitPictureParameterSet(SLumoPps* pps, const SLumoSps* sps, const SSubsetSps* subset,
                                uint32_t pps_id, bool entropy_coding, bool use_subset,
                                bool deblocking_control, bool constrained_intra,
                                bool transform_8x8);
// From the given table row, the first level whose MaxBR x 1200 covers the layer's bitrate (never
// 5.2); 1 when none does.
int32_t SelectLevelByBitrate(SLayerParamConfig* layer, int32_t row);

// The reference-count limits of the coding parameters.
struct SRefLimitParams {
  int32_t iUsageType;
  bool bEnableLongTermReference;
  int32_t iLTRRefNum;
  bool bIsLosslessLink;
  bool bEncInitiativeLTR;
  int32_t iNumRefFrame;     // -1 automatic
  int32_t iMaxNumRefFrame;  // -1 automatic
  int32_t iGopSize;
  int32_t iTemporalLayerNum;
  int32_t iSpatialLayerNum;
  int32_t uiLevelIdc[4];
  int32_t iWidth[4], iHeight[4];
};
// 0, or 2 when the configured reference count is below the one needed.
int32_t CheckRefFrameLimitByNumRef(const SLogContext* log, SRefLimitParams* params);
// The same, raising instead of failing, then the levels' limits; 0.
int32_t CheckRefFrameLimitByLevel(const SLogContext* log, SRefLimitParams* params);

// RBSP writers (the NAL header and emulation prevention are the NAL writer's).
int32_t WriteSpsRbsp(SBitWriter* bs, const SLumoSps& sps);
int32_t WriteSubsetSpsRbsp(SBitWriter* bs, const SSubsetSps& subset);
int32_t WritePpsRbsp(SBitWriter* bs, const SLumoPps& pps);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_PARAM_SETS_H_
