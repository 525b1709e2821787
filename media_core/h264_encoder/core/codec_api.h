// The records of the software encoder's programming interface: the base and extended parameter
// records, the source picture, the frame output record and the option numbers. Plain data.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_CODEC_API_H_
#define MEDIA_CORE_H264_ENCODER_CORE_CODEC_API_H_

#include <cstdint>

#include "media_core/h264_encoder/common/frame_numbering.h"
#include "media_core/h264_encoder/common/param_sets.h"
#include "media_core/h264_encoder/core/paraset_strategy.h"
#include "media_core/h264_encoder/core/slice_segment.h"

namespace lumo {

constexpr int32_t MAX_TEMPORAL_LAYER_NUM = 4;
constexpr int32_t MAX_GOP_SIZE = 8;
constexpr int32_t MAX_LAYER_NUM_OF_FRAME = 128;
constexpr int32_t MAX_NAL_UNITS_IN_LAYER = 128;
constexpr int32_t MAX_FRAME_RATE = 60;
constexpr int32_t MIN_FRAME_RATE = 1;
constexpr int32_t UNSPECIFIED_BIT_RATE = 0;

// Colour formats.
constexpr int32_t videoFormatI420 = 23;

// Usage types.
constexpr int32_t CAMERA_VIDEO_REAL_TIME = 0;
constexpr int32_t SCREEN_CONTENT_REAL_TIME = 1;
constexpr int32_t CAMERA_VIDEO_NON_REAL_TIME = 2;
constexpr int32_t SCREEN_CONTENT_NON_REAL_TIME = 3;

// Rate-control modes.
constexpr int32_t RC_OFF_MODE = -1;
constexpr int32_t RC_QUALITY_MODE = 0;
constexpr int32_t RC_BITRATE_MODE = 1;
constexpr int32_t RC_BUFFERBASED_MODE = 2;
constexpr int32_t RC_TIMESTAMP_MODE = 3;

// Complexity modes.
constexpr int32_t LOW_COMPLEXITY = 0;
constexpr int32_t MEDIUM_COMPLEXITY = 1;
constexpr int32_t HIGH_COMPLEXITY = 2;

// Presets: -1 leaves the tools of the defaults, 0 to 2 are the preset table's rows.
constexpr int32_t MIN_PRESET = -1;
constexpr int32_t MAX_PRESET = 2;

// Profiles and frame types.
constexpr int32_t PRO_UNKNOWN = 0;
constexpr int32_t PRO_BASELINE = 66;
constexpr int32_t PRO_MAIN = 77;
constexpr int32_t PRO_EXTENDED = 88;
constexpr int32_t PRO_HIGH = 100;
constexpr int32_t PRO_SCALABLE_BASELINE = 83;
constexpr int32_t PRO_SCALABLE_HIGH = 86;
constexpr int32_t videoFrameTypeInvalid = 0;
constexpr int32_t videoFrameTypeIPMixed = 5;

// Result codes of the parameter checks.
constexpr int32_t ENC_RETURN_INVALID_ARGUMENT = 2;
constexpr int32_t ENC_RETURN_INVALID_PARAMSET = 16;

struct SSpatialLayerConfig {
  int32_t iVideoWidth;
  int32_t iVideoHeight;
  float fFrameRate;
  int32_t iSpatialBitrate;
  int32_t iMaxSpatialBitrate;
  int32_t uiProfileIdc;
  int32_t uiLevelIdc;
  int32_t iDLayerQp;
  SSliceArgument sSliceArgument;
  SVuiConfig sVui;  // bVuiParamPresentFlag is derived from the other fields
};

struct SEncParamBase {
  int32_t iUsageType;
  int32_t iPicWidth;
  int32_t iPicHeight;
  int32_t iTargetBitrate;
  int32_t iRCMode;
  float fMaxFrameRate;
};

struct SEncParamExt {
  int32_t iUsageType;
  int32_t iPicWidth;
  int32_t iPicHeight;
  int32_t iTargetBitrate;
  int32_t iRCMode;
  float fMaxFrameRate;

  int32_t iTemporalLayerNum;
  int32_t iSpatialLayerNum;
  SSpatialLayerConfig sSpatialLayers[MAX_SPATIAL_LAYER_NUM];

  int32_t iComplexityMode;  // 0 low, 1 medium, 2 high
  uint32_t uiIntraPeriod;   // 0: none
  int32_t iNumRefFrame;     // -1: automatic
  int32_t eSpsPpsIdStrategy;
  bool bPrefixNalAddingCtrl;
  bool bEnableSSEI;
  bool bSimulcastAVC;
  int32_t iPaddingFlag;
  int32_t iEntropyCodingModeFlag;  // 0 CAVLC, 1 CABAC

  bool bEnableFrameSkip;
  int32_t iMaxBitrate;
  int32_t iMaxQp;
  int32_t iMinQp;
  uint32_t uiMaxNalSize;

  bool bEnableLongTermReference;
  int32_t iLTRRefNum;
  uint32_t iLtrMarkPeriod;

  uint16_t iMultipleThreadIdc;  // 0: one per core
  bool bUseLoadBalancing;

  int32_t iLoopFilterDisableIdc;     // 0 on, 1 off, 2 on without crossing slices
  int32_t iLoopFilterAlphaC0Offset;  // -6..6 (slice_alpha_c0_offset_div2)
  int32_t iLoopFilterBetaOffset;     // -6..6

  bool bEnableDenoise;
  bool bEnableBackgroundDetection;
  bool bEnableAdaptiveQuant;
  bool bEnableFrameCroppingFlag;
  bool bEnableSceneChangeDetect;
  bool bIsLosslessLink;

  // Tools of this encoder.
  bool bEncInitiativeLTR;
  bool bEnablePreMemOpt;
  bool bTrans8x8;
  int32_t iSubPelRefine;  // 1..7
  bool bTrellis;
  bool bIntraTrellis;
  bool bRdoq;
  bool bMbTree;
  int32_t iChromaQpOffset;  // -12..12
  int32_t iTLWIdx;          // temporal weight table, 0 or 1
  bool bSCCOpt;
  bool bEnableIBC;
  // The size may change in place (option 41 without a new sequence); option 42 sets it too.
  bool bEnableRCC;
  int32_t iPreset;
  int32_t iMeMethod;            // 16x16 search method
  bool bAnalysisFlags[3];       // the preset's analysis flags
  bool bToolFlags[5];           // the preset's tool flags A..E
  bool bAltWeight;              // alternative temporal weights
  int32_t iBitsVaryPercentage;  // 0..100
  bool bSceneChangeT0;
  int32_t iStatisticsLogInterval;  // ms
};

struct SSourcePicture {
  int32_t iColorFormat;
  int32_t iStride[4];
  uint8_t* pData[4];
  int32_t iPicWidth;
  int32_t iPicHeight;
  int64_t uiTimeStamp;  // ms
};

struct LayerBsInfo {
  uint8_t uiTemporalId;
  uint8_t uiSpatialId;
  uint8_t uiQualityId;
  int32_t eFrameType;
  uint8_t uiLayerType;  // 1 video coding layer, 0 parameter sets or filler
  int32_t iSubSeqId;
  int32_t iNalCount;
  int32_t* pNalLengthInByte;  // per NAL, start code included
  uint8_t* pBsBuf;
};

struct FrameBsInfo {
  int32_t iLayerNum;
  LayerBsInfo sLayerInfo[MAX_LAYER_NUM_OF_FRAME];
  int32_t iPoc;
  int32_t iRefPoc;  // -1 without a reference
  uint16_t uiIdrPicId;
  float fPsnr[3];
  int32_t eFrameType;
  int32_t iFrameSizeInBytes;
  int64_t uiTimeStamp;
};

// Option numbers of SetOption and GetOption.
enum ENCODER_OPTION : int32_t {
  ENCODER_OPTION_DATAFORMAT = 0,
  ENCODER_OPTION_IDR_INTERVAL = 1,
  ENCODER_OPTION_SVC_ENCODE_PARAM_BASE = 2,
  ENCODER_OPTION_SVC_ENCODE_PARAM_EXT = 3,
  ENCODER_OPTION_FRAME_RATE = 4,
  ENCODER_OPTION_BITRATE = 5,
  ENCODER_OPTION_MAX_BITRATE = 6,
  ENCODER_OPTION_INTER_SPATIAL_PRED = 7,
  ENCODER_OPTION_RC_MODE = 8,
  ENCODER_OPTION_RC_FRAME_SKIP = 9,
  ENCODER_PADDING_PADDING = 10,
  ENCODER_OPTION_TL_WEIGHTS = 11,
  ENCODER_OPTION_MINMAX_QP = 12,
  ENCODER_OPTION_SPEEDUP = 13,
  ENCODER_OPTION_PROFILE = 14,
  ENCODER_OPTION_LEVEL = 15,
  ENCODER_OPTION_NUMBER_REF = 16,
  ENCODER_OPTION_DELIVERY_STATUS = 17,
  ENCODER_LTR_RECOVERY_REQUEST = 18,
  ENCODER_LTR_MARKING_FEEDBACK = 19,
  ENCODER_LTR_MARKING_PERIOD = 20,
  ENCODER_OPTION_LTR = 21,
  ENCODER_OPTION_COMPLEXITY = 22,
  ENCODER_INITIATIVE_LTR = 23,
  ENCODER_OPTION_RC_FAST_CONVERGE = 24,
  ENCODER_OPTION_SCENE_CHANGE_T0 = 25,
  ENCODER_OPTION_ENABLE_SSEI = 26,
  ENCODER_OPTION_ENABLE_PREFIX_NAL_ADDING = 27,
  ENCODER_OPTION_SPS_PPS_ID_STRATEGY = 28,
  ENCODER_OPTION_CURRENT_PATH = 29,
  ENCODER_OPTION_RESERVED_POINTER = 30,
  ENCODER_OPTION_DUMP_FILE = 31,
  ENCODER_OPTION_TRACE_LEVEL = 32,
  ENCODER_OPTION_TRACE_CALLBACK = 33,
  ENCODER_OPTION_TRACE_CALLBACK_CONTEXT = 34,
  ENCODER_OPTION_CALC_PSNR = 35,
  ENCODER_OPTION_GET_STATISTICS = 36,
  ENCODER_OPTION_STATISTICS_LOG_INTERVAL = 37,
  ENCODER_OPTION_IS_LOSSLESS_LINK = 38,
  ENCODER_OPTION_BITS_VARY_PERCENTAGE = 39,
  ENCODER_OPTION_PRESET = 40,
  ENCODER_OPTION_RESOLUTION_CHANGE = 41,
  ENCODER_OPTION_NS_RCC = 42,
  ENCODER_OPTION_NS_SCC = 43,
};

struct SBitrateInfo {
  int32_t iLayer;  // 0..3, or 4 for the whole stream
  int32_t iBitrate;
};
struct SProfileInfo {
  int32_t iLayer;
  int32_t uiProfileIdc;
};
struct SLevelInfo {
  int32_t iLayer;
  int32_t uiLevelIdc;
};
struct SDumpLayer {
  int32_t iLayer;
  const char* pFileName;
};
struct SMinMaxQp {
  int32_t iMinQp;
  int32_t iMaxQp;
};
struct SResolution {
  int32_t iWidth;
  int32_t iHeight;
};
struct SLtrConfig {
  bool bEnableLongTermReference;
  int32_t iLTRRefNum;
};
// The receiver's recovery request (option 18) and long-term marking feedback (option 19).
enum ELtrRecoveryType : int32_t {
  NO_RECOVERY_REQUSET = 0,
  LTR_RECOVERY_REQUEST = 1,
  IDR_RECOVERY_REQUEST = 2,
};
enum ELtrMarkingFeedbackType : int32_t {
  LTR_MARKING_NONE = 3,     // nothing to report (the feedback of a size change)
  LTR_MARKING_SUCCESS = 4,  // the receiver has the picture marked long-term
  LTR_MARKING_FAILED = 5,   // it lost it
};
struct SLTRRecoverRequest {
  int32_t uiFeedbackType;  // ELtrRecoveryType
  uint32_t uiIDRPicId;     // of the IDR period the receiver decodes
  int32_t iPpsId;
  int32_t iLastCorrectFrameNum;  // frame_num of its last correct picture, -1 unknown
  int32_t iCurrentFrameNum;      // frame_num of the picture it failed on
  int32_t iLayerId;
  bool bIAllowed;  // the sender would accept an IDR now
};
struct SLTRMarkingFeedback {
  int32_t uiFeedbackType;  // ELtrMarkingFeedbackType
  uint32_t uiIDRPicId;
  int32_t iLTRFrameNum;  // frame_num of the picture marked long-term
  int32_t iLayerId;
};
struct SFastConverge {
  bool bEnable;
  int32_t iMaxQpDiff;
};
struct SEncoderStatistics {
  uint32_t uiWidth, uiHeight;
  float fAverageFrameSpeedInMs;
  float fAverageFrameRate;
  float fLatestFrameRate;
  uint32_t uiBitRate;
  uint32_t uiAverageFrameQP;
  uint32_t uiInputFrameCount;
  uint32_t uiSkippedFrameCount;
  uint32_t uiResolutionChangeTimes;
  uint32_t uiIDRReqNum;
  uint32_t uiIDRSentNum;
  uint32_t uiLTRSentNum;
  int64_t iStatisticsTs;
  uint64_t iTotalEncodedBytes;
  int64_t iLastStatisticsBytes;
  int64_t iLastStatisticsFrameCount;
};

using LumoTraceCallback = void (*)(void* ctx, int32_t level, const char* text);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_CODEC_API_H_
