/*
 * Turns the caller's encoder settings into a set the encoder can run with, either correcting a
 * value in place, often with a log line, or refusing the set with an error code. Defaults are
 * filled first, InitCodingParam copies the settings and derives GOP size, thread count and layer
 * rates, then ParamValidationExt checks layers, sizes, slices and profiles and hands over to
 * ParamValidation for the rest. DetermineTemporalSettings builds the temporal tables from the
 * resulting rates. The remaining functions apply single options or presets to settings that
 * already exist. Frame rates and sizes are held both in the public layer settings and in
 * sDependencyLayers, so a change has to reach both copies.
 */
#include "media_core/h264_encoder/core/param_validation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media_core/h264_encoder/common/param_sets.h"

namespace lumo {

namespace {

// Equals 36864 macroblocks of 256 samples. The limit is on the product of width and height, not on
// either side alone.
constexpr int32_t kMaxPictureSamples = 9437184;  // level 5.2's frame size in samples
// Room kept for headers: it is taken off the slice size limit, so that the stored limit covers the
// slice data.
constexpr int32_t kMaxNalHeaderBytes = 20;
// Serves both as the tolerance when frame rates are compared and as the smallest rate that counts
// as non-zero.
constexpr float kEpsilon = 1e-6f;

// Every usage type other than these two gets the camera rules wherever this test is used.
bool IsScreen(int32_t usage) {
  return usage == SCREEN_CONTENT_REAL_TIME || usage == SCREEN_CONTENT_NON_REAL_TIME;
}
// Reads the strategy as bits: 2, 3 and 6 have the tested bit set, 0, 1 and 4 do not.
bool IsListingStrategy(int32_t strategy) { return (strategy & 2) != 0; }

// The table counts in units of 1200 bits per second, so a row holding 14000 gives 16800000. The
// product is formed in 64 bits because it is compared with limits before any narrowing.
int64_t LevelMaxBitrate(int32_t row) {
  return static_cast<int64_t>(g_ksLevelLimits[row].uiMaxBR) * 1200;
}

// Clears the per-slice counts along with the mode, so no count from an earlier mode survives;
// ValidateSlices takes a non-zero first count as a caller's own layout.
void SingleSlice(SSliceArgument* arg) {
  arg->uiSliceMode = SM_SINGLE_SLICE;
  arg->uiSliceNum = 1;
  memset(arg->uiSliceMbNum, 0, sizeof(arg->uiSliceMbNum));
}

// Checks the slice layout of one layer and rewrites it in place where a simpler layout has to be
// used. The layer's size and slice mode must have passed the checks of ParamValidationExt first,
// as the macroblock counts and the switch rely on them. Returns 0 or ENC_RETURN_INVALID_ARGUMENT.
int32_t ValidateSlices(const SLogContext* log, SLumoSvcCodingParam* coding, int32_t layer,
                       int32_t cpu_cores) {
  SEncParamExt& p = coding->sParam;
  SSpatialLayerConfig& cfg = p.sSpatialLayers[layer];
  SSliceArgument* arg = &cfg.sSliceArgument;
  const int32_t mb_w = (cfg.iVideoWidth + 15) >> 4;
  const int32_t mb_h = (cfg.iVideoHeight + 15) >> 4;
  const int32_t mbs = mb_w * mb_h;
  // A picture of one macroblock cannot be divided, whatever mode was asked for.
  if (mbs <= 1) {
    SingleSlice(arg);
    return 0;
  }
  switch (arg->uiSliceMode) {
    case SM_SINGLE_SLICE:
      SingleSlice(arg);
      return 0;
    case SM_FIXEDSLCNUM_SLICE:
      return SliceArgumentValidationFixedSliceMode(log, arg, p.iRCMode, cfg.iVideoWidth,
                                                   cfg.iVideoHeight, cpu_cores) == 0
                 ? 0
                 : ENC_RETURN_INVALID_ARGUMENT;
    case SM_RASTER_SLICE: {
      // The first count selects between two forms: non-zero means the caller lists the macroblocks
      // of each slice, zero means one slice per macroblock row.
      if (arg->uiSliceMbNum[0] != 0) {
        if (!FitRasterSliceMbNum(mbs, arg)) {
          LumoLog(log, LUMO_LOG_LEVEL_ERROR,
                  "ParamValidationExt(), invalid uiSliceMbNum (%d) settings!",
                  arg->uiSliceMbNum[0]);
          return ENC_RETURN_INVALID_ARGUMENT;
        }
        if (arg->uiSliceNum == 1) {
          LumoLog(log, LUMO_LOG_LEVEL_WARNING,
                  "ParamValidationExt(), pSlice setting for SM_RASTER_SLICE now turn to "
                  "SM_SINGLE_SLICE!");
          SingleSlice(arg);
          return 0;
        }
        // The layout is kept here even with rate control on; the caller is just warned.
        if (p.iRCMode != RC_OFF_MODE) {
          LumoLog(log, LUMO_LOG_LEVEL_WARNING,
                  "ParamValidationExt(), WARNING: GOM based RC do not support SM_RASTER_SLICE!");
        }
        if (mbs <= MIN_NUM_MB_PER_SLICE) {
          SingleSlice(arg);
          return 0;
        }
        if (arg->uiSliceNum == 0 || arg->uiSliceNum > static_cast<uint32_t>(MAX_SLICES_NUM)) {
          LumoLog(log, LUMO_LOG_LEVEL_ERROR,
                  "ParamValidationExt(), invalid uiSliceNum (%d) in SM_RASTER_SLICE settings!",
                  arg->uiSliceNum);
          return ENC_RETURN_INVALID_ARGUMENT;
        }
        return 0;
      }
      // One slice per row needs as many slices as rows, and the loop below writes one array entry
      // per row. A 1280x720 picture has 45 rows, so it becomes 45 slices of 80 macroblocks.
      if (mb_h > MAX_SLICES_NUM) {
        LumoLog(log, LUMO_LOG_LEVEL_ERROR,
                "ParamValidationExt(), invalid uiSliceNum (%d) settings more than MAX(%d)!", mb_h,
                MAX_SLICES_NUM);
        return ENC_RETURN_INVALID_ARGUMENT;
      }
      arg->uiSliceNum = static_cast<uint32_t>(mb_h);
      for (int32_t i = 0; i < mb_h; ++i) arg->uiSliceMbNum[i] = static_cast<uint32_t>(mb_w);
      // The zero also keeps this form recognisable: validating the same settings again comes back
      // to the one-slice-per-row branch instead of treating the counts as a caller's list.
      arg->uiSliceMbNum[0] = 0;  // the map puts one row per slice
      return 0;
    }
    case SM_SIZELIMITED_SLICE: {
      // A slice must be able to hold at least one macroblock of the largest coded size, so a limit
      // equal to that size is refused too.
      if (arg->uiSliceSizeConstraint <= static_cast<uint32_t>(MAX_MACROBLOCK_SIZE_IN_BYTE)) {
        LumoLog(log, LUMO_LOG_LEVEL_ERROR,
                "ParamValidationExt(), invalid iSliceSize (%d) settings!should be larger than  "
                "MAX_MACROBLOCK_SIZE_IN_BYTE(%d)",
                arg->uiSliceSizeConstraint, MAX_MACROBLOCK_SIZE_IN_BYTE);
        return ENC_RETURN_INVALID_ARGUMENT;
      }
      if (p.uiMaxNalSize != 0) {
        // This lower bound guarantees that taking the 20 header bytes off the unsigned
        // uiMaxNalSize below leaves at least MAX_MACROBLOCK_SIZE_IN_BYTE and cannot wrap.
        if (p.uiMaxNalSize < static_cast<uint32_t>(MAX_MACROBLOCK_SIZE_IN_BYTE + 20)) {
          LumoLog(log, LUMO_LOG_LEVEL_ERROR,
                  "ParamValidationExt(), invalid uiMaxNalSize (%d) settings! should be larger "
                  "than (NAL_HEADER_ADD_0X30BYTES + MAX_MACROBLOCK_SIZE_IN_BYTE)(%d)",
                  p.uiMaxNalSize, MAX_MACROBLOCK_SIZE_IN_BYTE + 20);
          return ENC_RETURN_INVALID_ARGUMENT;
        }
        // The smaller of the two limits wins. With uiMaxNalSize 1500 and a constraint of 1600, the
        // constraint becomes 1480 here and 1460 after the subtraction that follows.
        if (arg->uiSliceSizeConstraint > p.uiMaxNalSize - kMaxNalHeaderBytes) {
          LumoLog(log, LUMO_LOG_LEVEL_WARNING,
                  "ParamValidationExt(), slice mode = SM_SIZELIMITED_SLICE, uiSliceSizeConstraint "
                  "= %d ,uiMaxNalsize = %d, will take uiMaxNalsize!",
                  arg->uiSliceSizeConstraint, p.uiMaxNalSize);
          arg->uiSliceSizeConstraint = p.uiMaxNalSize - kMaxNalHeaderBytes;
        }
      }
      arg->uiSliceSizeConstraint -= kMaxNalHeaderBytes;
      return 0;
    }
    default:
      return 0;  // refused before
  }
}

}  // namespace

// Gives an upper count of the NAL units one access unit can take over all layers. One layer with
// one slice counts 1 + 0 + 2 + 4 = 7 plus the strategy's parameter sets. Returns 1 on a null
// strategy or a count over a limit, and then leaves both outputs unwritten.
int32_t AcquireLayersNals(const SLogContext* log, const SLumoSvcCodingParam& coding,
                          const CParametersetStrategy* strategy, int32_t* layer_count,
                          int32_t* nal_count) {
  if (strategy == nullptr) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR,
            "AcquireLayersNals(), pFuncList and pParametersetStrategy needed to be initialized "
            "first!");
    return 1;
  }
  const SEncParamExt& p = coding.sParam;
  // The layer count is clamped rather than refused, so the loop stays inside sSpatialLayers even
  // for settings that were not validated.
  const int32_t layers = std::clamp(p.iSpatialLayerNum, 1, MAX_SPATIAL_LAYER_NUM);
  int32_t slice_nals = 0;
  for (int32_t did = 0; did < layers; ++did) {
    const SSliceArgument& arg = p.sSpatialLayers[did].sSliceArgument;
    int32_t count;
    if (arg.uiSliceMode == SM_SIZELIMITED_SLICE) {
      // The number of size-limited slices depends on the coded data and is not known in advance,
      // so the maximum is counted.
      count = did == 0 ? 2 * MAX_SLICES_NUM : MAX_SLICES_NUM;
    } else {
      const int32_t slices = static_cast<int32_t>(std::max(1u, arg.uiSliceNum));
      if (slices > MAX_SLICES_NUM) {
        LumoLog(log, LUMO_LOG_LEVEL_ERROR,
                "AcquireLayersNals(), num_of_slice(%d) > MAX_SLICES_NUM(%d) per (iDid= %d, qid= "
                "%d) settings!",
                slices, MAX_SLICES_NUM, did, 0);
        return 1;
      }
      count = did == 0 ? 2 * slices : slices;  // the base layer's prefix units
    }
    // Checked with the doubled count of layer 0, so that layer reaches the limit with half as many
    // slices as the others.
    if (count > MAX_NAL_UNITS_IN_LAYER) {
      LumoLog(log, LUMO_LOG_LEVEL_ERROR,
              "AcquireLayersNals(), num_of_nals(%d) > MAX_NAL_UNITS_IN_LAYER(%d) per (iDid= %d, "
              "qid= %d) settings!",
              count, MAX_NAL_UNITS_IN_LAYER, did, 0);
      return 1;
    }
    slice_nals += count;
  }
  *layer_count = layers;
  *nal_count = layers + 3 * (layers - 1) + slice_nals + strategy->GetAllParamSetCount() + 4;
  return 0;
}

// Linear search for the exact level number. The result indexes g_ksLevelLimits, so callers have to
// test for -1 first; SetLevelIdc uses that test to recognise unknown levels.
int32_t LevelRow(int32_t level_idc) {
  for (int32_t row = 0; row < LEVEL_NUMBER; ++row) {
    if (g_ksLevelLimits[row].uiLevelIdc == level_idc) return row;
  }
  return -1;
}

// Zeroes the whole structure, then sets the fields whose default is not zero or is worth stating.
// The picture size stays 0, so these defaults do not pass ParamValidationExt until a size is
// given.
void FillDefaultParams(SEncParamExt* p) {
  memset(p, 0, sizeof(*p));
  p->iUsageType = CAMERA_VIDEO_REAL_TIME;
  p->iPicWidth = 0;
  p->iPicHeight = 0;
  p->iTargetBitrate = UNSPECIFIED_BIT_RATE;
  p->iRCMode = RC_QUALITY_MODE;
  p->fMaxFrameRate = MAX_FRAME_RATE;
  p->iTemporalLayerNum = 1;
  p->iSpatialLayerNum = 1;
  p->iComplexityMode = 1;
  p->uiIntraPeriod = 0;
  // The value -1 leaves the number of reference frames to automatic selection, as SetNumRefFrame
  // does for a count it refuses.
  p->iNumRefFrame = -1;
  p->eSpsPpsIdStrategy = INCREASING_ID;
  p->bEnableFrameSkip = true;
  p->iMaxBitrate = UNSPECIFIED_BIT_RATE;
  p->iMaxQp = 51;
  // A minimum below 1 marks the range as not chosen: under rate control ParamValidation replaces
  // the pair 0 and 51 by the range of the content type, 12 to 42 for a camera.
  p->iMinQp = 0;
  p->iLTRRefNum = 0;
  p->iLtrMarkPeriod = 30;
  p->iMultipleThreadIdc = 1;
  p->iLoopFilterDisableIdc = 0;
  p->bEnableBackgroundDetection = true;
  p->bEnableAdaptiveQuant = true;
  p->bEnableFrameCroppingFlag = true;
  p->bEnableSceneChangeDetect = true;
  p->iSubPelRefine = 1;
  p->iMeMethod = 1;
  // It must differ from every real preset. Left at 0 by the memset, a first request for preset 0
  // would look already applied, and SetPresetParams would return without doing anything.
  p->iPreset = -1;  // none applied yet
  p->iBitsVaryPercentage = 10;
  p->iStatisticsLogInterval = 5000;
  // All array entries are filled, not just the first, so raising iSpatialLayerNum afterwards finds
  // usable defaults in the added layers.
  for (SSpatialLayerConfig& layer : p->sSpatialLayers) {
    layer.fFrameRate = MAX_FRAME_RATE;
    layer.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    layer.iDLayerQp = 26;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    layer.sSliceArgument.uiSliceNum = 1;
    layer.sSliceArgument.uiSliceSizeConstraint = DEFAULT_SLICE_SIZE_CONSTRAINT;
    layer.sVui.uiVideoFormat = 5;  // unspecified
    // The value 2 means unspecified in the standard's three colour tables.
    layer.sVui.uiColorPrimaries = layer.sVui.uiTransferCharacteristics = layer.sVui.uiColorMatrix =
        2;
  }
}

// Expands the short settings into the full form with a single layer. The defaults come first
// because they zero the whole structure and would wipe any value copied before them.
void ConvertBaseParams(const SEncParamBase& base, SEncParamExt* ext) {
  FillDefaultParams(ext);
  ext->iUsageType = base.iUsageType;
  ext->iPicWidth = base.iPicWidth;
  ext->iPicHeight = base.iPicHeight;
  ext->iTargetBitrate = base.iTargetBitrate;
  ext->iRCMode = base.iRCMode;
  ext->fMaxFrameRate = base.fMaxFrameRate;
  SSpatialLayerConfig& layer = ext->sSpatialLayers[0];
  layer.iVideoWidth = base.iPicWidth;
  layer.iVideoHeight = base.iPicHeight;
  layer.fFrameRate = base.fMaxFrameRate;
  // The one layer receives the whole target, so the sum of the layer rates equals the total that
  // ParamValidation compares it with.
  layer.iSpatialBitrate = base.iTargetBitrate;
}

// Builds the internal settings from the public ones and must run before ParamValidationExt, which
// reads the GOP size and thread count derived here. It refuses nothing itself: bad values are
// stored in a form the validation can reject.
void InitCodingParam(SLumoSvcCodingParam* coding, const SEncParamExt& param, int32_t cpu_cores) {
  memset(coding, 0, sizeof(*coding));
  coding->sParam = param;
  const int32_t t = param.iTemporalLayerNum;
  // Each further temporal layer doubles the GOP: 3 layers give a GOP of 4 and 2 decomposition
  // stages. An out-of-range count gives 0 instead of an invalid shift, and validation refuses it
  // later.
  coding->uiGopSize = (t >= 1 && t <= MAX_TEMPORAL_LAYER_NUM) ? 1u << (t - 1) : 0;
  coding->iDecompStages = t >= 1 && t <= MAX_TEMPORAL_LAYER_NUM ? t - 1 : 0;
  // No upper limit on reference frames has been set yet; ApplyLtrOption also leaves a limit of -1
  // alone.
  coding->iMaxNumRefFrame = -1;
  // A setting of 0 asks for one thread per core. The result is held between 1 and 4, so 8 cores
  // give 4 threads and a negative setting gives 1.
  int32_t threads = param.iMultipleThreadIdc == 0 ? cpu_cores : param.iMultipleThreadIdc;
  coding->iCountThreadsNum = std::clamp(threads, 1, 4);
  // Starts on and is cleared at the end of ParamValidation unless the settings match the one case
  // that keeps it.
  coding->bFixedRateMbTree = true;
  coding->bDeliveryStatus = true;  // frames reach the receiver until option 17 says otherwise
  coding->bNsRcc = param.bEnableRCC;
  // Every layer entry is prepared, used or not, so code that walks the full array finds
  // initialised rates.
  for (int32_t i = 0; i < MAX_SPATIAL_LAYER_NUM; ++i) {
    SSpatialLayerInternal& internal = coding->sDependencyLayers[i];
    const SSpatialLayerConfig& cfg = param.sSpatialLayers[i];
    internal.fInputFrameRate = param.fMaxFrameRate;
    // A layer without a rate of its own runs at the full input rate, which makes the input to
    // output ratio 1, a valid power of two.
    internal.fOutputFrameRate = cfg.fFrameRate > 0 ? cfg.fFrameRate : param.fMaxFrameRate;
    internal.iActualWidth = cfg.iVideoWidth;
    internal.iActualHeight = cfg.iVideoHeight;
  }
}

// Stores the profile a layer can really use. Layer 0 and simulcast layers are plain AVC streams
// and take baseline, main or high; other layers need a scalable profile. PRO_UNKNOWN is stored as
// it is for the first kind, and ParamValidationExt resolves it once all layers have been seen. The
// requested profile is passed by value because out refers to the very field the caller read it
// from.
void AdjustProfile(const SLogContext* log, SLumoSvcCodingParam* coding, int32_t layer,
                   int32_t profile) {
  SEncParamExt& p = coding->sParam;
  int32_t& out = p.sSpatialLayers[layer].uiProfileIdc;
  if (layer == 0 || p.bSimulcastAVC) {
    if (profile == PRO_BASELINE || profile == PRO_MAIN || profile == PRO_HIGH) {
      out = profile;
    } else {
      if (profile != PRO_UNKNOWN) {
        LumoLog(log, LUMO_LOG_LEVEL_WARNING,
                "layerId(%d) doesn't support profile(%d), change to UNSPECIFIC profile", layer,
                profile);
      }
      out = PRO_UNKNOWN;
    }
    // The extended profile has already been replaced by PRO_UNKNOWN in out, so the requested value
    // is tested for it. The 8x8 transform exists from the high profile upwards.
    if (p.bTrans8x8 && (out == PRO_BASELINE || out == PRO_MAIN || profile == PRO_EXTENDED)) {
      LumoLog(log, LUMO_LOG_LEVEL_WARNING,
              "layerId(%d) using transform 8x8, change to high profile", layer);
      out = PRO_HIGH;
    }
  } else if (profile == PRO_SCALABLE_BASELINE || profile == PRO_SCALABLE_HIGH) {
    out = profile;
  } else {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "layerId(%d) doesn't support profile(%d), change to scalable baseline profile", layer,
            profile);
    out = PRO_SCALABLE_BASELINE;
  }
}

// A level missing from the table is stored as 0 without a log line; it then counts as not set.
void SetLevelIdc(SLumoSvcCodingParam* coding, int32_t layer, int32_t level) {
  coding->sParam.sSpatialLayers[layer].uiLevelIdc = LevelRow(level) >= 0 ? level : 0;
}

// Accepts 1 to 6 reference frames for real-time camera content and 1 to 8 for every other usage
// type. Anything else, 0 included, falls back to automatic selection instead of failing.
void SetNumRefFrame(const SLogContext* log, SLumoSvcCodingParam* coding, int32_t count) {
  const int32_t limit = coding->sParam.iUsageType == CAMERA_VIDEO_REAL_TIME ? 6 : 8;
  if (count >= 1 && count <= limit) {
    coding->sParam.iNumRefFrame = count;
    return;
  }
  LumoLog(log, LUMO_LOG_LEVEL_WARNING,
          "doesn't support the number of reference frame(%d) change to auto select mode", count);
  coding->sParam.iNumRefFrame = -1;
}

// Switches long-term references on or off and makes sure the reference counts can hold them next
// to the references of the temporal layers. Counts are raised when too low and not lowered again
// when the option is switched off.
void ApplyLtrOption(const SLogContext* log, SEncParamExt* p, int32_t* max_num_ref, bool enable) {
  // Clamping the exponent to 0..3 keeps the shift valid and the GOP between 1 and 8, even for a
  // temporal layer count that was not validated.
  const int32_t gop = 1 << std::clamp(p->iTemporalLayerNum - 1, 0, 3);
  const int32_t log2_gop = std::clamp(p->iTemporalLayerNum - 1, 0, 3);
  int32_t ltr = 0, needed = 1;
  if (!IsScreen(p->iUsageType)) {
    ltr = enable ? 2 : 0;
    // With the option on, GOPs of 1, 2, 4 and 8 need 3, 3, 4 and 6 references. Switched off, the
    // two long-term ones are not needed and the results are 1, 1, 2 and 4.
    needed = std::min(6, (gop < 4 ? 3 : gop / 2 + 2) - (enable ? 0 : 2));
  } else if (enable && p->bIsLosslessLink) {
    ltr = 4;
    // The four long-term references and the short-term ones give 5, 5, 6 and 7 for GOPs of 1, 2, 4
    // and 8.
    needed = 5 + std::max(0, log2_gop - 1);
  } else if (enable) {
    ltr = 2;
    needed = gop < 4 ? 3 : gop < 10 ? gop / 2 + 2 : 6;
  } else {
    // Without long-term references the GOPs of 1, 2, 4 and 8 need 1, 1, 2 and 4.
    needed = gop == 1 ? 1 : gop / 2;
  }
  p->bEnableLongTermReference = enable;
  p->iLTRRefNum = ltr;
  // A limit of -1 means none was set and stays so; a set limit has to grow with the need, or it
  // would contradict iNumRefFrame.
  if (*max_num_ref != -1 && *max_num_ref < needed) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "CLumoH264SVCEncoder::SetOption LTR flag = %d and number = %d: Required number of "
            "reference increased to %d and iMaxNumRefFrame is adjusted (from %d)",
            enable, ltr, needed, *max_num_ref);
    *max_num_ref = needed;
  }
  // The automatic value -1 is below every possible need, so it too is replaced by an explicit
  // count here.
  if (p->iNumRefFrame < needed) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "CLumoH264SVCEncoder::SetOption LTR flag = %d and number = %d, Required number of "
            "reference increased from Old = %d to New = %d because of LTR setting",
            enable, ltr, p->iNumRefFrame, needed);
    p->iNumRefFrame = needed;
  }
  LumoLog(log, LUMO_LOG_LEVEL_INFO, "CLumoH264SVCEncoder::SetOption enable LTR = %d,ltrnum = %d",
          enable, ltr);
}

// Settles a fixed number of slices for the resolution and the rate control mode, changing the
// argument in place. Cases where splitting makes no sense become a single slice and succeed; the
// one error is a row split that fails under rate control.
int32_t SliceArgumentValidationFixedSliceMode(const SLogContext* log, SSliceArgument* arg,
                                              int32_t rc_mode, int32_t width, int32_t height,
                                              int32_t cpu_cores) {
  const int32_t mb_w = (width + 15) >> 4;
  const int32_t mb_h = (height + 15) >> 4;
  const int32_t mbs = mb_w * mb_h;
  // A count of 0 asks for one slice per core, with at least one when the core count is unknown or
  // negative.
  if (arg->uiSliceNum == 0) arg->uiSliceNum = static_cast<uint32_t>(std::max(cpu_cores, 1));
  bool single = false;
  // Both reasons for a single slice are tested before acting, so each one that applies gets its
  // own log line.
  if (arg->uiSliceNum < 2) {
    LumoLog(log, LUMO_LOG_LEVEL_INFO,
            "SliceArgumentValidationFixedSliceMode(), uiSliceNum(%d) you set for "
            "SM_FIXEDSLCNUM_SLICE, now turn to SM_SINGLE_SLICE type!",
            arg->uiSliceNum);
    single = true;
  }
  if (mbs <= MIN_NUM_MB_PER_SLICE) {
    LumoLog(log, LUMO_LOG_LEVEL_INFO,
            "SliceArgumentValidationFixedSliceMode(), uiSliceNum(%d) you set for "
            "SM_FIXEDSLCNUM_SLICE, now turn to SM_SINGLE_SLICE type as CountMbNum less than "
            "MIN_NUM_MB_PER_SLICE!",
            arg->uiSliceNum);
    single = true;
  }
  if (single) {
    SingleSlice(arg);
    return 0;
  }
  // Has to come before the splits below, which work with one entry of uiSliceMbNum per slice.
  if (arg->uiSliceNum > static_cast<uint32_t>(MAX_SLICES_NUM)) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "SliceArgumentValidationFixedSliceMode(), uiSliceNum exceed MAX_SLICES_NUM! So "
            "setting slice num eqaul to MAX_SLICES_NUM(%d)!",
            MAX_SLICES_NUM);
    arg->uiSliceNum = MAX_SLICES_NUM;
  }
  // Rate control needs slices made of rows and may allow fewer of them than asked for at this
  // size. With rate control off the macroblocks are divided without regard to rows.
  if (rc_mode != RC_OFF_MODE) {
    if (LimitSliceNumByResolution(mb_w, mb_h, &arg->uiSliceNum) == 0) {
      LumoLog(log, LUMO_LOG_LEVEL_WARNING,
              "SliceArgumentValidationFixedSliceMode(), unsupported setting with Resolution and "
              "uiSliceNum combination under RC on! So uiSliceNum is changed to %d!",
              arg->uiSliceNum);
    }
    // The limit above may have reduced the count to one, and that is stored as the single-slice
    // mode rather than as a fixed count of 1.
    if (arg->uiSliceNum < 2) {
      SingleSlice(arg);
      return 0;
    }
    if (!SplitMbsByRows(mb_w, mb_h, arg)) {
      LumoLog(log, LUMO_LOG_LEVEL_ERROR,
              "SliceArgumentValidationFixedSliceMode(), unsupported setting with Resolution and "
              "uiSliceNum (%d) combination  under RC on! Consider setting single slice with this "
              "resolution!",
              arg->uiSliceNum);
      return ENC_RETURN_INVALID_ARGUMENT;
    }
    return 0;
  }
  // Unlike the row split, a failure here is not passed on: the layer is coded as a single slice
  // and the function still returns 0.
  if (!SplitMbsEvenly(mbs, arg)) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR,
            "SliceArgumentValidationFixedSliceMode(), invalid uiSliceMbNum (%d) settings!,now turn "
            "to SM_SINGLE_SLICE type",
            arg->uiSliceMbNum[0]);
    SingleSlice(arg);
  }
  return 0;
}

// Entry point of the validation, run on settings prepared by InitCodingParam. It edits them as it
// goes, and corrections made before an error stay in place, so a refused set may differ from the
// one passed in. The steps depend on their order: layer counts before the loops, sizes before
// slices, profiles before ParamValidation.
int32_t ParamValidationExt(const SLogContext* log, SLumoSvcCodingParam* coding, int32_t cpu_cores) {
  if (coding == nullptr) return ENC_RETURN_INVALID_PARAMSET;
  SEncParamExt& p = coding->sParam;
  if (p.iUsageType < 0 || p.iUsageType >= CAMERA_VIDEO_NON_REAL_TIME) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR, "ParamValidationExt(),Invalid usage type = %d",
            p.iUsageType);
    return ENC_RETURN_INVALID_ARGUMENT;
  }
  if (p.bEncInitiativeLTR && !p.bEnableLongTermReference) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "ParamValidationExt(), setting bEncInitiativeLTR=true while "
            "bEnableLongTermReference=false, auto disable bEncInitiativeLTR!");
    p.bEncInitiativeLTR = false;
  }
  if (IsScreen(p.iUsageType) && p.bEnableLongTermReference && !p.bIsLosslessLink &&
      !p.bEncInitiativeLTR) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "ParamValidationExt(), setting lossy link for LTR under screen, which is used for "
            "error resilience (to replace IDR request) !");
  }
  // The loops below index sSpatialLayers and sDependencyLayers up to this count, so it has to be
  // checked before them.
  if (p.iSpatialLayerNum < 1 || p.iSpatialLayerNum > MAX_SPATIAL_LAYER_NUM) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR,
            "ParamValidationExt(), monitor invalid pCodingParam->iSpatialLayerNum: %d!",
            p.iSpatialLayerNum);
    return ENC_RETURN_INVALID_ARGUMENT;
  }
  if (p.iTemporalLayerNum < 1 || p.iTemporalLayerNum > MAX_TEMPORAL_LAYER_NUM) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR,
            "ParamValidationExt(), monitor invalid pCodingParam->iTemporalLayerNum: %d!",
            p.iTemporalLayerNum);
    return ENC_RETURN_INVALID_ARGUMENT;
  }
  // Besides catching bad layer counts, a GOP of at least 1 keeps the modulo below from dividing by
  // zero.
  if (coding->uiGopSize < 1 || coding->uiGopSize > static_cast<uint32_t>(MAX_GOP_SIZE)) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR,
            "ParamValidationExt(), monitor invalid pCodingParam->uiGopSize: %d!",
            coding->uiGopSize);
    return ENC_RETURN_INVALID_ARGUMENT;
  }
  // A period of 0 skips these checks. Otherwise intra pictures must fall on GOP boundaries: with a
  // GOP of 4, a period of 32 passes, while 30 and 2 are refused.
  if (p.uiIntraPeriod != 0) {
    if (p.uiIntraPeriod < coding->uiGopSize) {
      LumoLog(log, LUMO_LOG_LEVEL_ERROR,
              "ParamValidationExt(), uiIntraPeriod(%d) should be not less than that of "
              "uiGopSize(%d) or -1 specified!",
              p.uiIntraPeriod, coding->uiGopSize);
      return ENC_RETURN_INVALID_ARGUMENT;
    }
    if (p.uiIntraPeriod % coding->uiGopSize != 0) {
      LumoLog(log, LUMO_LOG_LEVEL_ERROR,
              "ParamValidationExt(), uiIntraPeriod(%d) should be multiple of uiGopSize(%d) or -1 "
              "specified!",
              p.uiIntraPeriod, coding->uiGopSize);
      return ENC_RETURN_INVALID_ARGUMENT;
    }
  }
  coding->bMultipleThreadFlag = coding->iCountThreadsNum > 1;
  // A slice thread may filter its own slice as soon as it ends only when the filter does not
  // cross into slices other threads are still coding.
  coding->bDeblockingParallelFlag = coding->bMultipleThreadFlag && p.iLoopFilterDisableIdc == 2;
  // Several layers under simulcast pass this first test, unless the content is screen, and are
  // moved to INCREASING_ID below instead.
  if (IsListingStrategy(p.eSpsPpsIdStrategy)) {
    if (p.iSpatialLayerNum > 1 && !p.bSimulcastAVC) {
      LumoLog(log, LUMO_LOG_LEVEL_WARNING,
              "ParamValidationExt(), eSpsPpsIdStrategy setting (%d) with multiple svc "
              "SpatialLayers (%d) not supported! eSpsPpsIdStrategy adjusted to CONSTANT_ID",
              p.eSpsPpsIdStrategy, p.iSpatialLayerNum);
      p.eSpsPpsIdStrategy = CONSTANT_ID;
    } else if (IsScreen(p.iUsageType)) {
      LumoLog(log, LUMO_LOG_LEVEL_WARNING,
              "ParamValidationExt(), eSpsPpsIdStrategy setting (%d) with iUsageType (%d) not "
              "supported! eSpsPpsIdStrategy adjusted to CONSTANT_ID",
              p.eSpsPpsIdStrategy, p.iUsageType);
      p.eSpsPpsIdStrategy = CONSTANT_ID;
    }
  }
  if (p.bSimulcastAVC) {
    if (IsListingStrategy(p.eSpsPpsIdStrategy)) {
      LumoLog(log, LUMO_LOG_LEVEL_INFO,
              "ParamValidationExt(), eSpsPpsIdStrategy(%d) under bSimulcastAVC(%d) not supported "
              "yet, adjusted to INCREASING_ID",
              p.eSpsPpsIdStrategy, p.bSimulcastAVC);
      p.eSpsPpsIdStrategy = INCREASING_ID;
    }
    if (p.bPrefixNalAddingCtrl) {
      LumoLog(log, LUMO_LOG_LEVEL_INFO,
              "ParamValidationExt(), bSimulcastAVC(%d) is not compatible with "
              "bPrefixNalAddingCtrl(%d) true, adjusted bPrefixNalAddingCtrl to false",
              p.bSimulcastAVC, p.bPrefixNalAddingCtrl);
      p.bPrefixNalAddingCtrl = false;
    }
  }
  for (int32_t i = 0; i < p.iSpatialLayerNum; ++i) {
    SSpatialLayerConfig& cfg = p.sSpatialLayers[i];
    // The general picture size stands in for the layer size when there is one layer and either of
    // its sides is 0. InitCodingParam has already copied the unset size into sDependencyLayers, so
    // that copy has to be updated as well.
    if (p.iSpatialLayerNum == 1 && (cfg.iVideoWidth == 0 || cfg.iVideoHeight == 0) &&
        p.iPicWidth > 0 && p.iPicHeight > 0) {
      LumoLog(log, LUMO_LOG_LEVEL_DEBUG,
              "ParamValidationExt(), layer resolution is not set, set to general resolution %d x "
              "%d",
              p.iPicWidth, p.iPicHeight);
      cfg.iVideoWidth = p.iPicWidth;
      cfg.iVideoHeight = p.iPicHeight;
      coding->sDependencyLayers[i].iActualWidth = p.iPicWidth;
      coding->sDependencyLayers[i].iActualHeight = p.iPicHeight;
    }
    // The product is formed in 64 bits, since two large sides could overflow 32 bits and slip
    // under the limit. The bound also keeps the macroblock count in ValidateSlices small enough
    // for an int32_t.
    if (cfg.iVideoWidth <= 0 || cfg.iVideoHeight <= 0 ||
        static_cast<int64_t>(cfg.iVideoWidth) * cfg.iVideoHeight > kMaxPictureSamples) {
      LumoLog(log, LUMO_LOG_LEVEL_ERROR,
              "ParamValidationExt(), width > 0, height > 0, width * height <= %d, invalid %d x %d "
              "in dependency layer settings!",
              kMaxPictureSamples, cfg.iVideoWidth, cfg.iVideoHeight);
      return ENC_RETURN_INVALID_ARGUMENT;
    }
    // Sizes are whole macroblocks. A single layer is the exception the live publisher relies
    // on (its camera sizes such as 640x360 reach the encoder unpadded): any even size of at
    // least one macroblock is coded with cropping. Below one macroblock every frame would be
    // refused, so such a size is refused here.
    const bool whole_mbs = (cfg.iVideoWidth & 15) == 0 && (cfg.iVideoHeight & 15) == 0;
    // Both sides must be even because 4:2:0 cropping removes samples in pairs. A 640x360 picture
    // passes this way: 360 is 22.5 macroblocks, so 23 rows, or 368 lines, are coded and 8 are
    // cropped. A width of 641 is refused.
    const bool croppable = p.iSpatialLayerNum == 1 && (cfg.iVideoWidth & 1) == 0 &&
                           (cfg.iVideoHeight & 1) == 0 && cfg.iVideoWidth >= 16 &&
                           cfg.iVideoHeight >= 16;
    if (!whole_mbs && !croppable) {
      LumoLog(log, LUMO_LOG_LEVEL_ERROR,
              "ParamValidationExt(), in layer #%d iWidth x iHeight(%d x %d) both should be "
              "multiple of 16, can not support with arbitrary size currently!",
              i, cfg.iVideoWidth, cfg.iVideoHeight);
      return ENC_RETURN_INVALID_ARGUMENT;
    }
    // ValidateSlices has no branch for higher modes and would return success for them, so they are
    // stopped here.
    if (cfg.sSliceArgument.uiSliceMode > SM_SIZELIMITED_SLICE) {
      LumoLog(log, LUMO_LOG_LEVEL_ERROR, "ParamValidationExt(), invalid uiSliceMode (%d) settings!",
              cfg.sSliceArgument.uiSliceMode);
      return ENC_RETURN_INVALID_ARGUMENT;
    }
    // Just the size-limited mode bounds the length of a slice. In the others a slice may outgrow
    // the requested NAL size, which is reported and allowed.
    if (p.uiMaxNalSize != 0 && cfg.sSliceArgument.uiSliceMode != SM_SIZELIMITED_SLICE) {
      LumoLog(log, LUMO_LOG_LEVEL_WARNING,
              "ParamValidationExt(), current layer %d uiSliceMode (%d) settings may not fulfill "
              "MaxNalSize = %d",
              i, cfg.sSliceArgument.uiSliceMode, p.uiMaxNalSize);
    }
    // Profile and level are passed as they stand and written back to the same fields, adjusted or
    // reset.
    AdjustProfile(log, coding, i, cfg.uiProfileIdc);
    SetLevelIdc(coding, i, cfg.uiLevelIdc);
    const int32_t result = ValidateSlices(log, coding, i, cpu_cores);
    if (result != 0) return result;
  }
  // Runs after every layer has its adjusted profile, because the entropy coding flag is shared by
  // all layers while the profile is set for each.
  for (int32_t i = 0; i < p.iSpatialLayerNum; ++i) {
    SSpatialLayerConfig& cfg = p.sSpatialLayers[i];
    const bool base = i == 0 || p.bSimulcastAVC;
    if (cfg.uiProfileIdc == PRO_UNKNOWN) {
      // An unspecified profile follows the entropy coder: CABAC selects high, CAVLC baseline.
      // Upper layers outside simulcast have already received a scalable profile from
      // AdjustProfile.
      cfg.uiProfileIdc =
          base ? (p.iEntropyCodingModeFlag ? PRO_HIGH : PRO_BASELINE) : PRO_SCALABLE_BASELINE;
    }
    // Baseline streams cannot carry CABAC. Clearing the shared flag affects all layers: in
    // simulcast, a baseline layer 0 makes a later layer with an unknown profile resolve to
    // baseline as well.
    if ((cfg.uiProfileIdc == PRO_BASELINE || cfg.uiProfileIdc == PRO_SCALABLE_BASELINE) &&
        p.iEntropyCodingModeFlag) {
      LumoLog(log, LUMO_LOG_LEVEL_WARNING, "layerId(%d) Profile is baseline, Change CABAC to CAVLC",
              i);
      p.iEntropyCodingModeFlag = 0;
    }
  }
  return ParamValidation(log, coding);
}

// Brings bitrate, maximum bitrate and level of one layer into agreement. The target bitrate itself
// is not changed; the maximum or the level gives way, and the layer is refused when the maximum
// still ends up below the target.
int32_t ValidateLayerBitrate(const SLogContext* log, SLumoSvcCodingParam* coding, int32_t layer) {
  SSpatialLayerConfig& cfg = coding->sParam.sSpatialLayers[layer];
  // The bitrate must allow at least one bit per picture, so 30 pictures a second need a rate of 30
  // or more.
  if (cfg.iSpatialBitrate < 1 || cfg.fFrameRate > cfg.iSpatialBitrate) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR,
            "Invalid bitrate settings in layer %d, bitrate= %d at FrameRate(%f)", layer,
            cfg.iSpatialBitrate, cfg.fFrameRate);
    return ENC_RETURN_INVALID_ARGUMENT;
  }
  const int32_t row = LevelRow(cfg.uiLevelIdc);
  // The last table row is taken as the highest limit; a maximum above it is treated as not
  // meaningful.
  const int64_t top = LevelMaxBitrate(LEVEL_NUMBER - 1);
  if (row >= 0) {
    const int64_t limit = LevelMaxBitrate(row);
    // With a valid level and no usable maximum, the level supplies one. A row holding 14000 sets
    // the maximum to 16800000.
    if (limit != 0 &&
        (cfg.iMaxSpatialBitrate == UNSPECIFIED_BIT_RATE || cfg.iMaxSpatialBitrate > top)) {
      cfg.iMaxSpatialBitrate = static_cast<int32_t>(std::min<int64_t>(limit, INT32_MAX));
      LumoLog(log, LUMO_LOG_LEVEL_INFO,
              "Current MaxSpatialBitrate is invalid (UNSPECIFIED_BIT_RATE or larger than "
              "LEVEL5_2) but level setting is valid, set iMaxSpatialBitrate to %d from level (%d)",
              cfg.iMaxSpatialBitrate, cfg.uiLevelIdc);
    } else if (limit < cfg.iMaxSpatialBitrate) {
      // The requested maximum is kept and the level raised to the first row that can carry it.
      // With rows allowing 16800000 and then 24000000, a maximum of 20000000 moves to the second.
      // The last row ends the search.
      int32_t fit = row;
      while (fit < LEVEL_NUMBER - 1 && LevelMaxBitrate(fit) < cfg.iMaxSpatialBitrate) ++fit;
      LumoLog(log, LUMO_LOG_LEVEL_INFO,
              "LevelIdc is changed from (%d) to (%d) according to the iMaxSpatialBitrate(%d)",
              cfg.uiLevelIdc, g_ksLevelLimits[fit].uiLevelIdc, cfg.iMaxSpatialBitrate);
      cfg.uiLevelIdc = g_ksLevelLimits[fit].uiLevelIdc;
    }
  } else if (cfg.iMaxSpatialBitrate > top) {
    // With no level to derive a limit from, an excessive maximum is dropped rather than refused,
    // and the comparison with the target below is then skipped.
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "No LevelIdc setting and iMaxSpatialBitrate (%d) is considered too big to be valid, "
            "changed to UNSPECIFIED_BIT_RATE",
            cfg.iMaxSpatialBitrate);
    cfg.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
  }
  // This also judges a maximum filled in above: a level allowing 16800000 with a target of
  // 20000000 and no maximum given is refused here, as the level cannot carry the target.
  if (cfg.iMaxSpatialBitrate != UNSPECIFIED_BIT_RATE) {
    if (cfg.iMaxSpatialBitrate == cfg.iSpatialBitrate) {
      LumoLog(log, LUMO_LOG_LEVEL_INFO,
              "Setting MaxSpatialBitrate (%d) the same at SpatialBitrate (%d) will make the "
              "actual bit rate lower than SpatialBitrate",
              cfg.iMaxSpatialBitrate, cfg.iSpatialBitrate);
    } else if (cfg.iMaxSpatialBitrate < cfg.iSpatialBitrate) {
      LumoLog(log, LUMO_LOG_LEVEL_ERROR,
              "MaxSpatialBitrate (%d) should be larger than SpatialBitrate (%d), considering it "
              "as error setting",
              cfg.iMaxSpatialBitrate, cfg.iSpatialBitrate);
      return ENC_RETURN_INVALID_ARGUMENT;
    }
  }
  return 0;
}

// Second half of the validation: coding tools, filters, frame rates, bitrates, QP range and
// reference frames. Tools that exclude each other are switched off or on with a log line, while
// values with no sensible replacement are refused. The order matters, because a correction made
// early, such as forcing CABAC or low complexity, is read by tests further down.
int32_t ParamValidation(const SLogContext* log, SLumoSvcCodingParam* coding) {
  SEncParamExt& p = coding->sParam;
  if (p.iUsageType < 0 || p.iUsageType > SCREEN_CONTENT_NON_REAL_TIME) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR, "ParamValidation(),Invalid usage type = %d", p.iUsageType);
    return ENC_RETURN_INVALID_ARGUMENT;
  }
  if (p.iEntropyCodingModeFlag != 0 && p.iEntropyCodingModeFlag != 1) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR,
            "ParamValidation(), Invalid iEntropyCodingModeFlag = %d, 0 (CAVLC) or 1 (CABAC)",
            p.iEntropyCodingModeFlag);
    return ENC_RETURN_INVALID_ARGUMENT;
  }
  if (p.iComplexityMode < LOW_COMPLEXITY || p.iComplexityMode > HIGH_COMPLEXITY) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR,
            "ParamValidation(), Invalid iComplexityMode = %d, valid at range of [%d, %d]",
            p.iComplexityMode, LOW_COMPLEXITY, HIGH_COMPLEXITY);
    return ENC_RETURN_INVALID_ARGUMENT;
  }
  if (p.bEnablePreMemOpt &&
      (p.bEnableBackgroundDetection || p.bEnableSceneChangeDetect || p.bIsLosslessLink)) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "ParamValidation(), BackgroundDetection(%d) or SceneChangeDetect(%d) or "
            "bIsLosslessLink(%d) is not supported for bEnablePreMemOpt, auto turned off",
            p.bEnableBackgroundDetection, p.bEnableSceneChangeDetect, p.bIsLosslessLink);
    p.bEnableBackgroundDetection = p.bEnableSceneChangeDetect = p.bIsLosslessLink = false;
  }
  if (IsScreen(p.iUsageType)) {
    // Comes before the other screen rules, since no correction can turn several layers into one.
    if (p.iSpatialLayerNum > 1) {
      LumoLog(log, LUMO_LOG_LEVEL_ERROR,
              "ParamValidation(),Invalid the number of Spatial layer(%d)for screen content",
              p.iSpatialLayerNum);
      return ENC_RETURN_INVALID_ARGUMENT;
    }
    if (p.bEnableBackgroundDetection) {
      LumoLog(log, LUMO_LOG_LEVEL_WARNING,
              "ParamValidation(), BackgroundDetection(%d) is not supported yet for screen "
              "content, auto turned off",
              p.bEnableBackgroundDetection);
      p.bEnableBackgroundDetection = false;
    }
    LumoLog(log, LUMO_LOG_LEVEL_INFO,
            p.bSCCOpt ? "ParamValidation(), SCCOpt is turned on for screen content"
                      : "ParamValidation(), SCCOpt is not turned on for screen content");
    if (!p.bEnableSceneChangeDetect) {
      LumoLog(log, LUMO_LOG_LEVEL_WARNING,
              "ParamValidation(), screen change detection should be turned on, change "
              "bEnableSceneChangeDetect as true, but not take effect since JC_SCC_SCD_OFF !");
      p.bEnableSceneChangeDetect = true;
    }
    if (!p.bEnableIBC) {
      LumoLog(log, LUMO_LOG_LEVEL_INFO,
              "ParamValidation(), bEnableIBC is not turned on for screen content");
    } else if (!p.iEntropyCodingModeFlag) {
      LumoLog(log, LUMO_LOG_LEVEL_WARNING,
              "ParamValidation(), iEntropyCodingModeFlag should be turned on for screen content "
              "nonNorm change, auto turned on!");
      p.iEntropyCodingModeFlag = 1;
    }
    if (p.bEnableIBC || p.bSCCOpt) {
      if (p.iComplexityMode != 0) {
        LumoLog(log, LUMO_LOG_LEVEL_WARNING,
                "ParamValidation(), iComplexityMode should be equal to 0 for screen content "
                "nonNorm change, auto turned off");
        // The zero has a second effect: for screen content it makes the later test bring
        // iSubPelRefine down to 1.
        p.iComplexityMode = 0;
      }
      if (p.bTrans8x8) {
        LumoLog(log, LUMO_LOG_LEVEL_WARNING,
                "ParamValidation(), transform 8x8 should be equal to 0 for screen content nonNorm "
                "change, auto turned off");
        p.bTrans8x8 = false;
      }
    }
  } else if (p.bEnableIBC) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "ParamValidation(), bEnableIBC are not supported yet for camera mode, auto turned "
            "off");
    // Intra block copy is tied to screen content, so for a camera the request is dropped and
    // coding goes on without it.
    p.bEnableIBC = false;
  }
  if (p.iTLWIdx != 0 && p.iTLWIdx != 1) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR, "ParamValidation(), iTLWIdx!=0 && !=1, auto set to 0!");
    p.iTLWIdx = 0;
  }
  if (p.iSubPelRefine < 1 || p.iSubPelRefine > 7) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "ParamValidation(), iSubPelRefine range from [1, 7], change iSubPelRefine to 1");
    p.iSubPelRefine = 1;
  }
  // Camera content keeps its refinement at low complexity: the fractional motion of a camera is
  // worth more than the partition search the mode gives up, at a third of its time.
  if (p.iComplexityMode == 0 && p.iSubPelRefine > 1 && IsScreen(p.iUsageType)) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "ParamValidation(), In LOW_COMPLEXITY Mode, iSubPelRefine set equal to 1");
    p.iSubPelRefine = 1;
  }
  // Reads the entropy flag after the screen rules may have changed it. The two dependent switches
  // are cleared together with bTrellis, so none is left on without it.
  if (p.bTrellis && !p.iEntropyCodingModeFlag) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "ParamValidation(), RDOQ only support cabac encoding mode, set bTrellis to false !!");
    p.bTrellis = p.bIntraTrellis = p.bRdoq = false;
  }
  // When intra block copy stays on, CABAC is on as well, so the test above does not catch this
  // case and a separate one is needed.
  if (p.bTrellis && p.bEnableIBC) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "ParamValidation(), In Screen Content Coding mode, close bTrellis!!");
    p.bTrellis = p.bIntraTrellis = p.bRdoq = false;
  }
  if (!p.bTrellis && (p.bIntraTrellis || p.bRdoq)) {
    LumoLog(log, LUMO_LOG_LEVEL_INFO, "ParamValidation(),Intra trellis off when trellis off");
    p.bIntraTrellis = p.bRdoq = false;
  }
  // The standard limits the chroma offset to this range; a value outside it is reset to 0, not
  // moved to the nearest bound.
  if (p.iChromaQpOffset < -12 || p.iChromaQpOffset > 12) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "ParamValidation(), chroma qp offset must be in range [-12, 12], change "
            "iChromaQpOffset to 0");
    p.iChromaQpOffset = 0;
  }
  // Layers run from the smallest to the largest picture. Equal sizes are accepted, but neither
  // side may shrink from one layer to the next.
  for (int32_t i = 0; i + 1 < p.iSpatialLayerNum; ++i) {
    const SSpatialLayerConfig& cur = p.sSpatialLayers[i];
    const SSpatialLayerConfig& up = p.sSpatialLayers[i + 1];
    if (cur.iVideoWidth > up.iVideoWidth || cur.iVideoHeight > up.iVideoHeight) {
      LumoLog(log, LUMO_LOG_LEVEL_ERROR,
              "ParamValidation,Invalid resolution layer(%d) resolution(%d x %d) should be less "
              "than the upper spatial layer resolution(%d x %d) ",
              i, cur.iVideoWidth, cur.iVideoHeight, up.iVideoWidth, up.iVideoHeight);
      return ENC_RETURN_INVALID_ARGUMENT;
    }
  }
  // The two offsets are in the bitstream's halved units, hence the range of -6 to 6. An invalid
  // filter setting is refused, not replaced.
  if (p.iLoopFilterDisableIdc < 0 || p.iLoopFilterDisableIdc > 2 ||
      p.iLoopFilterAlphaC0Offset < -6 || p.iLoopFilterAlphaC0Offset > 6 ||
      p.iLoopFilterBetaOffset < -6 || p.iLoopFilterBetaOffset > 6) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR,
            "ParamValidation, Invalid iLoopFilterDisableIdc(%d) or iLoopFilterAlphaC0Offset(%d) "
            "or iLoopFilterBetaOffset(%d)!",
            p.iLoopFilterDisableIdc, p.iLoopFilterAlphaC0Offset, p.iLoopFilterBetaOffset);
    return ENC_RETURN_INVALID_ARGUMENT;
  }
  // Above the encoder's maximum the rate is corrected to it, as the frame-rate option does (a
  // publisher may ask for more pictures a second than the encoder codes).
  if (p.fMaxFrameRate > MAX_FRAME_RATE + kEpsilon) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "AUTO CORRECT: input frame rate(%.6f) is above the maximum %d, changed to %d",
            p.fMaxFrameRate, MAX_FRAME_RATE, MAX_FRAME_RATE);
    p.fMaxFrameRate = MAX_FRAME_RATE;
    // Input rates are lowered for every layer entry, while a layer already running slower than the
    // maximum keeps its output rate. The ratio test below then judges the new pair, so a layer
    // that no longer fits a power of two is corrected there.
    for (int32_t i = 0; i < MAX_SPATIAL_LAYER_NUM; ++i) {
      SSpatialLayerInternal& layer = coding->sDependencyLayers[i];
      layer.fInputFrameRate = MAX_FRAME_RATE;
      if (layer.fOutputFrameRate > MAX_FRAME_RATE) layer.fOutputFrameRate = MAX_FRAME_RATE;
      if (p.sSpatialLayers[i].fFrameRate > MAX_FRAME_RATE) {
        p.sSpatialLayers[i].fFrameRate = MAX_FRAME_RATE;
      }
    }
  }
  for (int32_t i = 0; i < p.iSpatialLayerNum; ++i) {
    SSpatialLayerInternal& layer = coding->sDependencyLayers[i];
    // Negative (and not-a-number) rates are as unusable as zero ones.
    if (layer.fOutputFrameRate > layer.fInputFrameRate + kEpsilon ||
        !(layer.fInputFrameRate >= kEpsilon) || !(layer.fOutputFrameRate >= kEpsilon)) {
      LumoLog(log, LUMO_LOG_LEVEL_ERROR,
              "Invalid settings in input frame rate(%.6f) or output frame rate(%.6f) of layer #%d "
              "config file..",
              layer.fInputFrameRate, layer.fOutputFrameRate, i);
      return ENC_RETURN_INVALID_PARAMSET;
    }
    // The temporal layers can drop pictures by powers of two. Input 30 and output 15 give a
    // logarithm of 1 and pass; 30 and 20 give about 0.585, and the output is set to 30.
    const double ratio = std::log2(static_cast<double>(layer.fInputFrameRate) /
                                   static_cast<double>(layer.fOutputFrameRate));
    if (std::fabs(ratio - std::round(ratio)) > 1e-4) {
      LumoLog(log, LUMO_LOG_LEVEL_WARNING,
              "AUTO CORRECT: Invalid settings in input frame rate(%.6f) and output frame "
              "rate(%.6f) of layer #%d config file: iResult of output frame rate divided by input "
              "frame rate should be power of 2(i.e,in/pOut=2^n). \n Auto correcting Output "
              "Framerate to Input Framerate %f!\n",
              layer.fInputFrameRate, layer.fOutputFrameRate, i, layer.fInputFrameRate);
      // Both copies of the output rate are changed, since the bitrate check below reads the one in
      // the public settings.
      layer.fOutputFrameRate = layer.fInputFrameRate;
      p.sSpatialLayers[i].fFrameRate = layer.fInputFrameRate;
    }
  }
  // The bitrate and QP checks apply to the modes that control the rate. RC_OFF_MODE passes without
  // them, and any other value is refused at the end of this chain.
  if (p.iRCMode >= RC_QUALITY_MODE && p.iRCMode <= RC_TIMESTAMP_MODE) {
    if (p.iTargetBitrate < 1) {
      LumoLog(log, LUMO_LOG_LEVEL_ERROR, "Invalid bitrate settings in total configure, bitrate= %d",
              p.iTargetBitrate);
      return ENC_RETURN_INVALID_PARAMSET;
    }
    // Summed in 64 bits, because several valid 32-bit layer rates can together exceed an int32_t.
    int64_t sum = 0;
    for (int32_t i = 0; i < p.iSpatialLayerNum; ++i) {
      if (ValidateLayerBitrate(log, coding, i) != 0) return ENC_RETURN_INVALID_PARAMSET;
      sum += p.sSpatialLayers[i].iSpatialBitrate;
    }
    // The layers may use less than the total but not more.
    if (sum > p.iTargetBitrate) {
      LumoLog(log, LUMO_LOG_LEVEL_ERROR,
              "Invalid settings in bitrate. the sum of each layer bitrate(%d) is larger than total "
              "bitrate setting(%d)",
              static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX)), p.iTargetBitrate);
      return ENC_RETURN_INVALID_PARAMSET;
    }
    if (p.iRCMode != RC_BUFFERBASED_MODE && !p.bEnableFrameSkip) {
      LumoLog(log, LUMO_LOG_LEVEL_WARNING,
              "bEnableFrameSkip = %d,bitrate can't be controlled for RC_QUALITY_MODE,"
              "RC_BITRATE_MODE and RC_TIMESTAMP_MODE without enabling skip frame.",
              p.bEnableFrameSkip);
    }
    // One value below 1 is enough to replace both, so a request of 0 and 40 for camera content
    // becomes 12 and 42.
    if (p.iMinQp < 1 || p.iMaxQp < 1) {
      const int32_t lo = !IsScreen(p.iUsageType) ? 12 : (p.bSCCOpt ? 8 : 26);
      const int32_t hi = !IsScreen(p.iUsageType) ? 42 : 35;
      LumoLog(log, LUMO_LOG_LEVEL_INFO, "Change QP Range from(%d,%d) to (%d,%d)", p.iMinQp,
              p.iMaxQp, lo, hi);
      p.iMinQp = lo;
      p.iMaxQp = hi;
    } else {
      // The minimum is settled first, because it is the lower bound of the maximum: 5 and 60
      // become 8 and 51, and 30 and 20 become 30 and 30.
      p.iMinQp = std::clamp(p.iMinQp, 8, 51);
      p.iMaxQp = std::clamp(p.iMaxQp, p.iMinQp, 51);
    }
  } else if (p.iRCMode != RC_OFF_MODE) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR, "ParamValidation(),Invalid iRCMode = %d", p.iRCMode);
    return ENC_RETURN_INVALID_ARGUMENT;
  }
  // The reference checks work on a flat copy of the settings they need, and results are written
  // back after success. This follows the bitrate checks because those may have raised a layer's
  // level, which is copied here.
  SRefLimitParams ref{};
  ref.iUsageType = p.iUsageType;
  ref.bEnableLongTermReference = p.bEnableLongTermReference;
  ref.iLTRRefNum = p.iLTRRefNum;
  ref.bIsLosslessLink = p.bIsLosslessLink;
  ref.bEncInitiativeLTR = p.bEncInitiativeLTR;
  ref.iNumRefFrame = p.iNumRefFrame;
  ref.iMaxNumRefFrame = coding->iMaxNumRefFrame;
  ref.iGopSize = static_cast<int32_t>(coding->uiGopSize);
  ref.iTemporalLayerNum = p.iTemporalLayerNum;
  ref.iSpatialLayerNum = p.iSpatialLayerNum;
  for (int32_t i = 0; i < MAX_SPATIAL_LAYER_NUM; ++i) {
    ref.uiLevelIdc[i] = p.sSpatialLayers[i].uiLevelIdc;
    ref.iWidth[i] = p.sSpatialLayers[i].iVideoWidth;
    ref.iHeight[i] = p.sSpatialLayers[i].iVideoHeight;
  }
  // Camera content is checked by level and picture size, screen content by the number of
  // references.
  const int32_t checked = IsScreen(p.iUsageType) ? CheckRefFrameLimitByNumRef(log, &ref)
                                                 : CheckRefFrameLimitByLevel(log, &ref);
  if (checked != 0) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR, "LumoCheckRefFrameLimitation failed");
    return ENC_RETURN_INVALID_PARAMSET;
  }
  p.iLTRRefNum = ref.iLTRRefNum;
  p.iNumRefFrame = ref.iNumRefFrame;
  coding->iMaxNumRefFrame = ref.iMaxNumRefFrame;
  // The flag stays only for the plain camera case that reads it.
  if (!(p.iUsageType == CAMERA_VIDEO_REAL_TIME &&
        p.sSpatialLayers[0].sSliceArgument.uiSliceMode == SM_SINGLE_SLICE &&
        p.iRCMode == RC_QUALITY_MODE && !p.bEnableBackgroundDetection && !p.bEnableAdaptiveQuant &&
        p.iComplexityMode == 0)) {
    // The defaults of FillDefaultParams already lead here, since they enable background detection
    // and adaptive quantization; a caller has to switch both off to keep the flag.
    coding->bFixedRateMbTree = false;
  }
  return 0;
}

// Overwrites a group of tool settings with those of a preset. The usage type, bSCCOpt and
// bEnableIBC have to be set before the call, as several choices depend on them.
void SetPresetParams(SEncParamExt* p, int32_t preset) {
  // Asking for the current preset again changes nothing, so options tuned after it was applied are
  // kept.
  if (preset == p->iPreset) return;
  const bool screen = IsScreen(p->iUsageType);
  p->iPreset = preset;
  p->bTrans8x8 = false;
  p->iChromaQpOffset = 0;
  p->bAltWeight = false;
  // Presets 0 to 2 are defined. Any other number is still recorded and gets the plainest choices:
  // no adaptive quantization, no analysis flags and complexity 0.
  const bool known = preset >= 0 && preset <= 2;
  p->iMeMethod = preset == 2 ? 8 : 1;
  p->iSubPelRefine = preset == 2 ? 4 : 1;
  p->bEnableAdaptiveQuant = known;
  p->bTrellis = preset == 2;
  p->bIntraTrellis = p->bRdoq = p->bMbTree = false;
  for (int32_t i = 0; i < 3; ++i) {
    // Camera content uses the first flag with preset 0 and all three with presets 1 and 2; screen
    // content uses none.
    p->bAnalysisFlags[i] = !screen && known && (preset != 0 || i == 0);
  }
  // Preset 2 keeps whatever filter offset was set before. Presets 0 and 1 set -4 for screen
  // content and 0 for a camera.
  if (preset != 2) p->iLoopFilterBetaOffset = (screen && known) ? -4 : 0;
  if (preset == 1 || preset == 2) {
    // Screen coding with either tool gets complexity 0, the value ParamValidation would force on
    // it anyway.
    p->iComplexityMode = (screen && (p->bSCCOpt || p->bEnableIBC)) ? 0 : 2;
  } else {
    p->iComplexityMode = 0;
  }
  p->bToolFlags[0] = preset == 2;
  p->bToolFlags[1] = preset == 1 || preset == 2;
  p->bToolFlags[2] = p->bToolFlags[3] = false;
  p->bToolFlags[4] = preset == 0 || preset == 1;
}

// Derives each layer's temporal structure from the ratio of its input to output rate and from the
// GOP. The rates must already be a power of two apart, as ParamValidation arranges; this function
// refuses a mismatch instead of correcting it.
int32_t DetermineTemporalSettings(SLumoSvcCodingParam* coding) {
  const SEncParamExt& p = coding->sParam;
  const int32_t stages = coding->iDecompStages;
  const int32_t gop = static_cast<int32_t>(coding->uiGopSize);
  for (int32_t i = 0; i < p.iSpatialLayerNum && i < MAX_SPATIAL_LAYER_NUM; ++i) {
    SSpatialLayerInternal& layer = coding->sDependencyLayers[i];
    // Tested first because the rate is the divisor below.
    if (layer.fOutputFrameRate < kEpsilon) return ENC_RETURN_INVALID_PARAMSET;
    const double ratio = std::log2(static_cast<double>(layer.fInputFrameRate) /
                                   static_cast<double>(layer.fOutputFrameRate));
    const int32_t resolution = static_cast<int32_t>(std::lround(ratio));
    // A layer cannot drop more levels than the GOP has. With a GOP of 4, so 2 stages, a halved
    // rate gives resolution 1 and leaves 1 stage; an eighth of the rate would need 3 and fails.
    if (std::fabs(ratio - resolution) > 1e-4 || resolution < 0 || resolution > stages) {
      return ENC_RETURN_INVALID_PARAMSET;
    }
    layer.iTemporalResolution = resolution;
    layer.iDecompositionStages = stages - resolution;
    layer.iHighestTemporalId = static_cast<int8_t>(layer.iDecompositionStages);
    // The whole table is written, so entries from a longer GOP set up earlier do not remain. The
    // value 0xff marks positions this layer does not code and those beyond the GOP.
    for (int32_t idx = 0; idx <= MAX_GOP_SIZE; ++idx) {
      uint8_t tid = 0xff;
      if (idx <= gop) {
        // Dyadic GOP: the coding index's lowest set bit gives its temporal level.
        const int32_t pos = idx % (gop > 0 ? gop : 1);
        // With 2 stages and a GOP of 4, positions 0 to 4 get levels 0, 2, 1, 2, 0. A layer at half
        // the rate keeps 1 stage, so its table reads 0, 0xff, 1, 0xff, 0.
        int32_t level = 0;
        if (pos != 0) {
          // The position is not zero here, so a set bit is found and the loop ends.
          int32_t low = 0;
          while (((pos >> low) & 1) == 0) ++low;
          level = stages - low;
        }
        if (level <= layer.iDecompositionStages) tid = static_cast<uint8_t>(level);
      }
      layer.uiCodingIdx2TemporalId[idx] = tid;
    }
  }
  return 0;
}

// Carries a new overall frame rate into the layers while keeping each layer's share of it. The
// temporal tables are not touched here; DetermineTemporalSettings derives them from these rates.
void ApplyFrameRate(SLumoSvcCodingParam* coding) {
  SEncParamExt& p = coding->sParam;
  const float rate = p.fMaxFrameRate;
  for (int32_t i = 0; i < p.iSpatialLayerNum && i < MAX_SPATIAL_LAYER_NUM; ++i) {
    SSpatialLayerInternal& layer = coding->sDependencyLayers[i];
    if (std::fabs(layer.fInputFrameRate - rate) <= kEpsilon) continue;
    const float old_input = layer.fInputFrameRate;
    // A layer at 15 of 30 goes to 10 when the input becomes 20. If the old input rate is
    // practically zero there is no share to keep, and the layer takes the full rate.
    float output = old_input > kEpsilon ? layer.fOutputFrameRate * rate / old_input : rate;
    // Going from 30 to 10 would leave a half-rate layer at 5, so it runs at 10 instead, and the
    // ratio becomes 1.
    if (output < 6) output = rate;  // too few frames for the temporal layers
    layer.fInputFrameRate = rate;
    layer.fOutputFrameRate = std::min(output, rate);
    p.sSpatialLayers[i].fFrameRate = layer.fOutputFrameRate;
  }
}

// A valid layer index means that layer's own rate was changed, so it is just checked. Any other
// index means the total changed, and it is divided among the layers in their present proportions.
int32_t ApplyBitRate(const SLogContext* log, SLumoSvcCodingParam* coding, int32_t layer) {
  SEncParamExt& p = coding->sParam;
  if (layer >= 0 && layer < MAX_SPATIAL_LAYER_NUM) {
    return ValidateLayerBitrate(log, coding, layer);
  }
  int64_t sum = 0;
  for (int32_t i = 0; i < p.iSpatialLayerNum; ++i) sum += p.sSpatialLayers[i].iSpatialBitrate;
  // The sum is the divisor of the shares, so it has to be positive. It was taken before the loop,
  // which overwrites the rates it was built from.
  if (sum <= 0) return ENC_RETURN_INVALID_ARGUMENT;
  for (int32_t i = 0; i < p.iSpatialLayerNum; ++i) {
    SSpatialLayerConfig& cfg = p.sSpatialLayers[i];
    // Layers at 500000 and 1500000 with a new target of 1000000 become 250000 and 750000;
    // fractions are dropped. If a later layer fails its check, the earlier ones keep their new
    // rates.
    cfg.iSpatialBitrate = static_cast<int32_t>(static_cast<double>(p.iTargetBitrate) *
                                               (static_cast<double>(cfg.iSpatialBitrate) / sum));
    if (ValidateLayerBitrate(log, coding, i) != 0) return ENC_RETURN_INVALID_ARGUMENT;
  }
  return 0;
}

// Limits each layer's maximum bitrate to a percentage above its target: 1000000 with 10 percent
// allows 1100000. A maximum that is already lower is kept.
int32_t LumoEncoderApplyBitVaryRang(const SLogContext* log, SLumoSvcCodingParam* coding,
                                    int32_t percent) {
  SEncParamExt& p = coding->sParam;
  for (int32_t i = 0; i < p.iSpatialLayerNum; ++i) {
    SSpatialLayerConfig& cfg = p.sSpatialLayers[i];
    // Multiplied in 64 bits before dividing, as a bitrate in the tens of millions times 110 would
    // not fit 32 bits.
    const int64_t allowed = static_cast<int64_t>(cfg.iSpatialBitrate) * (100 + percent) / 100;
    if (cfg.iMaxSpatialBitrate == UNSPECIFIED_BIT_RATE || cfg.iMaxSpatialBitrate > allowed) {
      cfg.iMaxSpatialBitrate = static_cast<int32_t>(std::min<int64_t>(allowed, INT32_MAX));
    }
    // The new maximum can still shift the layer's level or be refused: a negative percentage puts
    // it below the target, which is an error. Layers handled before a failure keep their new
    // maximum.
    if (ValidateLayerBitrate(log, coding, i) != 0) return ENC_RETURN_INVALID_ARGUMENT;
    LumoLog(log, LUMO_LOG_LEVEL_INFO,
            "LumoEncoderApplyBitVaryRang:UpdateMaxBitrate layerId= %d,iMaxSpatialBitrate = %d", i,
            cfg.iMaxSpatialBitrate);
  }
  return 0;
}

}  // namespace lumo
