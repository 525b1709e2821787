/*
 * Wraps one encoder context in an object with init, encode, option and teardown calls.
 * Initialisation checks a parameter record and builds the context; each picture then goes through
 * argument checks to LumoEncoderEncodeExt, and a coded or skipped picture updates the statistics.
 * Small option changes are written straight into the live parameters, while larger ones build a
 * second context from a changed record and swap it in. m_bInitialFlag tells whether ctx_ may be
 * used, so calls that need the context test it first. The trace settings belong to the object
 * itself and outlast any context.
 */
#include "media_core/h264_encoder/core/svc_encoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "media_core/h264_encoder/common/cpu_features.h"
#include "media_core/h264_encoder/common/nal_unit.h"
#include "media_core/h264_encoder/core/encode_frame.h"
#include "media_core/h264_encoder/core/layer_coder.h"
#include "media_core/h264_encoder/core/param_validation.h"

namespace lumo {

namespace {

// Goes into the init and uninit trace lines, independently of the numbers GetCodecVersion returns.
constexpr const char* kVersionText = "72d1069+M";

// Reads or writes an option's value through the caller's untyped pointer. Nothing checks the type,
// so the caller must pass a pointer to exactly the type the option's case names; a pointer to a
// smaller object would be read or written past its end.
template <typename T>
T& As(void* value) {
  return *static_cast<T*>(value);
}

}  // namespace

SCodecVersion GetCodecVersion() { return {1, 8, 0, 1806}; }

// The trace context is set up here and not at initialisation, because Initialize already logs
// before any encoder context exists.
CLumoH264SVCEncoder::CLumoH264SVCEncoder() { InitTraceContext(&trace_, this); }

CLumoH264SVCEncoder::~CLumoH264SVCEncoder() { Uninitialize(); }

// Drops messages above the current level before any formatting is done, so disabled levels cost
// one comparison. vsnprintf cuts text that does not fit the buffer and still terminates it.
void CLumoH264SVCEncoder::Trace(int32_t level, const char* format, ...) {
  if (level > trace_.iTraceLevel) return;
  char text[kTraceBufferSize];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // The finished text is passed as an argument to "%s", not as the format, so a percent sign that
  // came in through an argument is not interpreted a second time.
  EncoderTrace(&trace_, level, "%s", text);
}

// Expands the short record into a full one and then takes the same path as InitializeExt. On
// failure the short record's values are logged, since those are what the caller supplied.
int32_t CLumoH264SVCEncoder::Initialize(const SEncParamBase* param) {
  Trace(LUMO_LOG_LEVEL_INFO, "CLumoH264SVCEncoder::InitEncoder(), lumo264 codec version = %s",
        kVersionText);
  if (param == nullptr) {
    Trace(LUMO_LOG_LEVEL_ERROR, "CLumoH264SVCEncoder::Initialize(), invalid argv= 0x%p",
          static_cast<const void*>(param));
    return cmInitParaError;
  }
  SEncParamExt ext;
  ConvertBaseParams(*param, &ext);
  const int32_t result = InitializeInternal(ext);
  if (result != cmResultSuccess) {
    Trace(LUMO_LOG_LEVEL_ERROR,
          "Problematic Input Base Param: iUsageType=%d, Resolution=%dx%d, FR=%f, TLayerNum=%d, "
          "DLayerNum=%d",
          param->iUsageType, param->iPicWidth, param->iPicHeight, param->fMaxFrameRate, 1, 1);
  }
  return result;
}

int32_t CLumoH264SVCEncoder::InitializeExt(const SEncParamExt* param) {
  Trace(LUMO_LOG_LEVEL_INFO, "CLumoH264SVCEncoder::InitEncoder(), lumo264 codec version = %s",
        kVersionText);
  if (param == nullptr) {
    Trace(LUMO_LOG_LEVEL_ERROR, "CLumoH264SVCEncoder::InitializeExt(), invalid argv= 0x%p",
          static_cast<const void*>(param));
    return cmInitParaError;
  }
  return InitializeInternal(*param);
}

// Shared by both public init calls. The checks run from cheap range tests to the full context
// build, and m_bInitialFlag is set only after the build has succeeded, so a failure at any step
// leaves an object whose EncodeFrame answers cmInitExpected.
int32_t CLumoH264SVCEncoder::InitializeInternal(const SEncParamExt& param) {
  if (m_bInitialFlag) {
    Trace(LUMO_LOG_LEVEL_WARNING,
          "CLumoH264SVCEncoder::Initialize(), reinitialize, m_bInitialFlag= %d.", m_bInitialFlag);
    // The running context goes before the new record is checked. If that record is then refused,
    // the object ends up uninitialised and does not fall back to the earlier settings.
    Uninitialize();
  }
  const char* head = "CLumoH264SVCEncoder::Initialize(), ";
  if (param.iSpatialLayerNum < 1 || param.iSpatialLayerNum > MAX_SPATIAL_LAYER_NUM) {
    Trace(LUMO_LOG_LEVEL_ERROR, "%sinvalid iSpatialLayerNum= %d, valid at range of [1, %d].", head,
          param.iSpatialLayerNum, MAX_SPATIAL_LAYER_NUM);
    return cmInitParaError;
  }
  // This range test has to come before the shift below: a layer count of 0 would shift by -1,
  // which is undefined.
  if (param.iTemporalLayerNum < 1 || param.iTemporalLayerNum > MAX_TEMPORAL_LAYER_NUM) {
    Trace(LUMO_LOG_LEVEL_ERROR, "%sinvalid iTemporalLayerNum= %d, valid at range of [1, %d].", head,
          param.iTemporalLayerNum, MAX_TEMPORAL_LAYER_NUM);
    return cmInitParaError;
  }
  // The period must hold whole groups of pictures. With 3 temporal layers gop is 1 << 2 = 4: a
  // period of 8 passes, 2 fails as shorter than the group, 6 fails because 6 % 4 is 2, and 0
  // passes as unlimited.
  const uint32_t gop = 1u << (param.iTemporalLayerNum - 1);
  if (param.uiIntraPeriod != 0 && (param.uiIntraPeriod < gop || param.uiIntraPeriod % gop != 0)) {
    Trace(LUMO_LOG_LEVEL_ERROR,
          param.uiIntraPeriod < gop
              ? "%sinvalid uiIntraPeriod= %d, valid in case it equals to 0 for unlimited intra "
                "period or exceeds specified uiGopSize= %d."
              : "%sinvalid uiIntraPeriod= %d, valid in case it equals to 0 for unlimited intra "
                "period or exceeds specified uiGopSize= %d also multiple of it.",
          head, param.uiIntraPeriod, gop);
    return cmInitParaError;
  }
  // Logged after the range checks but ahead of the context build, so the log shows the record as
  // it was given, even when LumoInitEncoderExt then refuses it.
  LogParams(param);
  // A core count of zero or less is raised to 1. The context keeps the number, and ApplyNewParams
  // reuses it from there when it builds a replacement.
  const int32_t cores = std::max<int32_t>(1, GetCpuCoreCount());
  if (LumoInitEncoderExt(&trace_.sLog, param, cores, &ctx_) != 0) {
    Trace(LUMO_LOG_LEVEL_ERROR, "CLumoH264SVCEncoder::Initialize(), LumoInitEncoderExt failed.");
    ctx_.reset();
    return cmInitParaError;
  }
  m_iCspInternal = videoFormatI420;
  m_bInitialFlag = true;
  // A negative value means that nothing has been logged yet, which lets the first LogStatistics
  // call through without waiting for an interval.
  last_statistics_ts_ = -1;
  return cmResultSuccess;
}

void CLumoH264SVCEncoder::LogParams(const SEncParamExt& p) {
  Trace(
      LUMO_LOG_LEVEL_INFO,
      "iUsageType = %d,iPicWidth= %d;iPicHeight= %d;iTargetBitrate= %d;iMaxBitrate= %d;"
      "iRCMode= %d;iPaddingFlag= %d;iTemporalLayerNum= %d;iSpatialLayerNum= %d;fFrameRate= "
      "%.6ff;uiIntraPeriod= %d;eSpsPpsIdStrategy = %d;bPrefixNalAddingCtrl = %d;bSimulcastAVC=%d;"
      "bEnableDenoise= %d;bEnableBackgroundDetection= %d;bEnableSceneChangeDetect = %d;"
      "bEnableAdaptiveQuant= %d;bEnableFrameSkip= %d;bEnableLongTermReference= %d;iLtrMarkPeriod= "
      "%d;bIsLosslessLink=%d;iComplexityMode = %d;iNumRefFrame = %d;iEntropyCodingModeFlag = %d;"
      "uiMaxNalSize = %d;iLTRRefNum = %d;iMultipleThreadIdc = %d;iLoopFilterDisableIdc = %d "
      "(offset(alpha/beta): %d,%d;iMaxQp = %d;iMinQp = %d)",
      p.iUsageType, p.iPicWidth, p.iPicHeight, p.iTargetBitrate, p.iMaxBitrate, p.iRCMode,
      p.iPaddingFlag, p.iTemporalLayerNum, p.iSpatialLayerNum, p.fMaxFrameRate, p.uiIntraPeriod,
      p.eSpsPpsIdStrategy, p.bPrefixNalAddingCtrl, p.bSimulcastAVC, p.bEnableDenoise,
      p.bEnableBackgroundDetection, p.bEnableSceneChangeDetect, p.bEnableAdaptiveQuant,
      p.bEnableFrameSkip, p.bEnableLongTermReference, p.iLtrMarkPeriod, p.bIsLosslessLink,
      p.iComplexityMode, p.iNumRefFrame, p.iEntropyCodingModeFlag, p.uiMaxNalSize, p.iLTRRefNum,
      p.iMultipleThreadIdc, p.iLoopFilterDisableIdc, p.iLoopFilterAlphaC0Offset,
      p.iLoopFilterBetaOffset, p.iMaxQp, p.iMinQp);
  // The second bound keeps the index inside the fixed array of layers even if the count were too
  // large.
  for (int32_t i = 0; i < p.iSpatialLayerNum && i < MAX_SPATIAL_LAYER_NUM; ++i) {
    const SSpatialLayerConfig& l = p.sSpatialLayers[i];
    Trace(LUMO_LOG_LEVEL_INFO,
          "sSpatialLayers[%d]: .iVideoWidth= %d; .iVideoHeight= %d; .fFrameRate= %.6ff; "
          ".iSpatialBitrate= %d; .iMaxSpatialBitrate= %d; .sSliceArgument.uiSliceMode= %d; "
          ".sSliceArgument.iSliceNum= %d; .sSliceArgument.uiSliceSizeConstraint= %d;"
          "uiProfileIdc = %d;uiLevelIdc = %d;iDLayerQp = %d",
          i, l.iVideoWidth, l.iVideoHeight, l.fFrameRate, l.iSpatialBitrate, l.iMaxSpatialBitrate,
          l.sSliceArgument.uiSliceMode, l.sSliceArgument.uiSliceNum,
          l.sSliceArgument.uiSliceSizeConstraint, l.uiProfileIdc, l.uiLevelIdc, l.iDLayerQp);
  }
}

// Works on an object that is not initialised, so a caller can fetch defaults, change them and pass
// them to InitializeExt.
int32_t CLumoH264SVCEncoder::FillDefaultParams(SEncParamExt* param) {
  if (param == nullptr) return cmInitParaError;
  // The qualifier is needed: inside the class the plain name finds this member first, and the call
  // would recurse without end.
  lumo::FillDefaultParams(param);
  return cmResultSuccess;
}

// Can be called repeatedly: without a context it returns success and logs nothing.
// InitializeInternal, EncodeFrameInternal and the destructor rely on this when they call it. The
// trace settings stay, so a callback need not be set again before the next initialisation.
int32_t CLumoH264SVCEncoder::Uninitialize() {
  if (!m_bInitialFlag) return cmResultSuccess;
  Trace(LUMO_LOG_LEVEL_INFO, "CLumoH264SVCEncoder::Uninitialize(), lumo264 codec version = %s.",
        kVersionText);
  ctx_.reset();
  m_bInitialFlag = false;
  return cmResultSuccess;
}

int32_t CLumoH264SVCEncoder::EncodeFrame(const SSourcePicture* source, FrameBsInfo* info) {
  // Nothing of the picture is read before both pointers are known to be there.
  if (source == nullptr || info == nullptr || !m_bInitialFlag) {
    Trace(LUMO_LOG_LEVEL_ERROR, "CLumoH264SVCEncoder::EncodeFrame(), cmInitParaError.");
    // A missing initialisation takes precedence over a null pointer: an uninitialised object
    // answers cmInitExpected whatever the arguments are.
    return m_bInitialFlag ? cmInitParaError : cmInitExpected;
  }
  info->iLayerNum = 0;  // a refused or failed picture reports no layers
  info->eFrameType = videoFrameTypeSkip;
  if (source->iColorFormat != videoFormatI420) {
    Trace(LUMO_LOG_LEVEL_ERROR, "CLumoH264SVCEncoder::EncodeFrame(), wrong iColorFormat %d",
          source->iColorFormat);
    return cmInitParaError;
  }
  const int32_t result = EncodeFrameInternal(source, info);
  if (result != cmResultSuccess) {
    Trace(LUMO_LOG_LEVEL_ERROR, "CLumoH264SVCEncoder::EncodeFrame(), kiEncoderReturn %d", result);
  }
  return result;
}

// Sorts the outcome of a picture into three groups: success updates the statistics, a refused
// argument or parameter set leaves the context usable, and any other error tears the context down.
int32_t CLumoH264SVCEncoder::EncodeFrameInternal(const SSourcePicture* source, FrameBsInfo* info) {
  if (source->iPicWidth < 16 || source->iPicHeight < 16) {
    Trace(LUMO_LOG_LEVEL_ERROR, "Don't support width(%d) or height(%d) which is less than 16!",
          source->iPicWidth, source->iPicHeight);
    return cmUnknownReason;
  }
  // A steady clock is used because a change of the system time during the call would otherwise
  // distort the measured duration, or even make it negative.
  const auto start = std::chrono::steady_clock::now();
  const int32_t result = LumoEncoderEncodeExt(ctx_.get(), info, source);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (result == ENC_RETURN_SUCCESS) {
    UpdateStatistics(*source, *info, ms);
    return cmResultSuccess;
  }
  if (result == ENC_RETURN_INVALID_ARGUMENT || result == ENC_RETURN_INVALID_PARAMSET) {
    return cmInitParaError;  // the picture was refused; the encoder stays as it was
  }
  Trace(LUMO_LOG_LEVEL_ERROR, "CLumoH264SVCEncoder::EncodeFrame() not succeed, err=%d", result);
  // After any other error the context is not used again. Further EncodeFrame calls return
  // cmInitExpected until the object is initialised anew. The caller's own error trace still works,
  // because trace_ is not part of the context.
  Uninitialize();
  return cmUnknownReason;
}

// Updates the running figures in slot 0 after a successful call, including one whose picture was
// skipped. Rates come from the pictures' timestamps in milliseconds, not from the time spent
// coding, so they describe the stream and not the machine.
void CLumoH264SVCEncoder::UpdateStatistics(const SSourcePicture& source, const FrameBsInfo& info,
                                           double ms) {
  SEncoderStatistics& s = ctx_->sStatistics[0];
  const float fps = ctx_->sParam.sParam.fMaxFrameRate;
  // The first picture's timestamp becomes the origin of the rate figures. ApplyNewParams carries
  // the whole record over, so the origin stays the same across a parameter change.
  if (s.uiInputFrameCount == 0) s.iStatisticsTs = source.uiTimeStamp;
  ++s.uiInputFrameCount;
  s.uiWidth = static_cast<uint32_t>(source.iPicWidth);
  s.uiHeight = static_cast<uint32_t>(source.iPicHeight);
  if (info.eFrameType == videoFrameTypeSkip) {
    ++s.uiSkippedFrameCount;
  } else {
    // Moves the mean towards the new value without keeping a sum. Starting from 0, times of 10 and
    // 20 ms give 0 + 10 / 1 = 10 and then 10 + (20 - 10) / 2 = 15.
    s.fAverageFrameSpeedInMs +=
        static_cast<float>((ms - s.fAverageFrameSpeedInMs) / std::max(1u, s.uiInputFrameCount));
    s.iTotalEncodedBytes += static_cast<uint64_t>(info.iFrameSizeInBytes);
    if (info.eFrameType == videoFrameTypeIDR) ++s.uiIDRSentNum;
    // Without a rate controller in slot 0 the reported QP keeps its previous value.
    if (ctx_->pRc[0] != nullptr) {
      s.uiAverageFrameQP = static_cast<uint32_t>(ctx_->pRc[0]->state().iAverageFrameQp);
    }
  }
  const int64_t elapsed = source.uiTimeStamp - s.iStatisticsTs;
  // Guards the divisions below: the first picture has an elapsed time of 0, and timestamps that
  // stand still or run backwards would give no usable rate. The earlier figures then stay in
  // place.
  if (elapsed > 0) {
    // N pictures span N - 1 intervals. With 31 pictures 33 ms apart, elapsed is 990 and the rate
    // is 30 * 1000 / 990, about 30.3.
    s.fAverageFrameRate = static_cast<float>((s.uiInputFrameCount - 1) * 1000.0 / elapsed);
    s.fLatestFrameRate = s.fAverageFrameRate;
    // The factor 8000 is 8 bits per byte times 1000 ms per second: 125000 bytes over 1000 ms give
    // 1000000 bits per second.
    s.uiBitRate = static_cast<uint32_t>(s.iTotalEncodedBytes * 8000 / elapsed);
  }
  // A rate far from the configured one usually means timestamps in another unit.
  if (s.uiInputFrameCount > 30 && elapsed > 0 && std::fabs(s.fAverageFrameRate - fps) > fps / 2) {
    // At a configured 30 frames per second this is reached when the measured rate is below 15 or
    // above 45. The first 30 pictures are exempt, as a short span gives an unsteady average.
    Trace(LUMO_LOG_LEVEL_WARNING,
          "Actual input framerate %f is different from framerate in setting %f, suggest to use "
          "other rate control modes",
          s.fAverageFrameRate, fps);
    // The longer message with both timestamps comes at pictures 31, 331, 631 and so on. 31 is the
    // first count that passes the outer test, so a stream that is off from the start gets it
    // straight away.
    if (s.uiInputFrameCount % 300 == 31) {
      Trace(LUMO_LOG_LEVEL_WARNING,
            "Actual input fLatestFrameRate = %f is quite different from framerate in setting %f, "
            "please check setting or timestamp unit (ms), cur_Ts = %ld start_Ts = %ld",
            s.fLatestFrameRate, fps, static_cast<long>(source.uiTimeStamp),
            static_cast<long>(s.iStatisticsTs));
    }
  }
  LogStatistics(source.uiTimeStamp);
}

// Writes the statistics at most once per interval, measured in picture timestamps. With an
// interval of 5000 and the last log at 1000, a timestamp of 5999 is skipped and 6000 is logged. An
// interval of zero or less turns the log off.
void CLumoH264SVCEncoder::LogStatistics(int64_t timestamp) {
  const int32_t interval = ctx_->sParam.sParam.iStatisticsLogInterval;
  if (interval <= 0) return;
  if (last_statistics_ts_ >= 0 && timestamp - last_statistics_ts_ < interval) return;
  last_statistics_ts_ = timestamp;
  for (int32_t i = 0; i < ctx_->sParam.sParam.iSpatialLayerNum; ++i) {
    const SEncoderStatistics& s = ctx_->sStatistics[i];
    Trace(LUMO_LOG_LEVEL_INFO,
          "EncoderStatistics: SpatialId = %d,%dx%d, SpeedInMs: %f, fAverageFrameRate=%f, "
          "LastFrameRate=%f, LatestBitRate=%d, LastFrameQP=%d, uiInputFrameCount=%d, "
          "uiSkippedFrameCount=%d, uiResolutionChangeTimes=%d, uIDRReqNum=%d, uIDRSentNum=%d, "
          "uLTRSentNum=NA, iTotalEncodedBytes=%lu at Ts = %ld",
          i, s.uiWidth, s.uiHeight, s.fAverageFrameSpeedInMs, s.fAverageFrameRate,
          s.fLatestFrameRate, s.uiBitRate, s.uiAverageFrameQP, s.uiInputFrameCount,
          s.uiSkippedFrameCount, s.uiResolutionChangeTimes, s.uiIDRReqNum, s.uiIDRSentNum,
          static_cast<unsigned long>(s.iTotalEncodedBytes), static_cast<long>(timestamp));
  }
}

// Produces the parameter sets on their own, without coding a picture. The output is reset before
// anything is written to it, and the result is labelled as an IDR because there is no picture
// whose type could be reported.
int32_t CLumoH264SVCEncoder::EncodeParamSets(FrameBsInfo* info) {
  if (info == nullptr) return cmInitParaError;
  if (!m_bInitialFlag) return cmInitExpected;
  ResetFrameOutput(ctx_.get(), info);
  if (WriteAllParameterSets(ctx_.get(), info) != 0) return cmUnknownReason;
  info->eFrameType = videoFrameTypeIDR;
  return cmResultSuccess;
}

int32_t CLumoH264SVCEncoder::ForceIntraFrame(bool idr, int32_t layer) {
  // A request with idr false succeeds without doing anything, even on an uninitialised object,
  // because this test comes ahead of the initialisation check.
  if (!idr) {
    Trace(LUMO_LOG_LEVEL_INFO,
          "CLumoH264SVCEncoder::ForceIntraFrame(),nothing to do as bIDR set to false");
    return cmResultSuccess;
  }
  if (!m_bInitialFlag) return cmInitExpected;
  // Counts requests, not IDRs sent: the number rises even if ForceCodingIDR then refuses the
  // layer. uiIDRSentNum is raised separately, once an IDR has been coded.
  ++ctx_->sStatistics[0].uiIDRReqNum;
  return ForceCodingIDR(ctx_.get(), layer) == 0 ? cmResultSuccess : cmInitParaError;
}

// Builds a complete second context beside the running one and swaps it in as the last step. A
// refused record therefore returns 1 with the current encoder untouched. With keep_rate_control
// the new controllers continue from the old ones; otherwise they start as freshly built.
int32_t CLumoH264SVCEncoder::ApplyNewParams(const SEncParamExt& param, bool keep_rate_control) {
  // Any parameter record re-initialises the context; the log and the IDR ids stay.
  uint16_t idr_ids[MAX_SPATIAL_LAYER_NUM];
  for (int32_t i = 0; i < MAX_SPATIAL_LAYER_NUM; ++i) {
    idr_ids[i] = ctx_->sParam.sDependencyLayers[i].uiIdrPicId;
  }
  const SEncoderStatistics statistics = ctx_->sStatistics[0];
  std::unique_ptr<SLumoEncoderCtx> fresh;
  if (LumoInitEncoderExt(&trace_.sLog, param, ctx_->iCpuCores, &fresh) != 0) return 1;
  // A listing strategy keeps its list: a set seen before comes back under its identifier.
  if (IsListingStrategy(param.eSpsPpsIdStrategy) &&
      fresh->sParam.sParam.eSpsPpsIdStrategy == ctx_->sParam.sParam.eSpsPpsIdStrategy) {
    // Both contexts must run the same listing strategy here, since the state saved by one strategy
    // object is restored into the other.
    auto listed = std::make_unique<SParaSetSavedState>();
    ctx_->pParametersetStrategy->SaveState(listed.get());
    fresh->pParametersetStrategy->RestoreState(*listed);
    // Has to follow RestoreState, so that the parameter sets are set up with the restored list in
    // place.
    InitParameterSets(fresh.get());
  }
  // What the options set outside the parameter record carries over; the IDR id moves on so
  // that the new stream's first IDR never repeats the last one's.
  const SLumoSvcCodingParam& old = ctx_->sParam;
  // Both references point into contexts: old is valid only until ctx_ is replaced at the end, so
  // everything taken from it must be copied before that.
  SLumoSvcCodingParam& now = fresh->sParam;
  for (int32_t i = 0; i < MAX_SPATIAL_LAYER_NUM; ++i) {
    // The cast wraps the id within 16 bits: 7 becomes 8, and 65535 becomes 0.
    now.sDependencyLayers[i].uiIdrPicId = static_cast<uint16_t>(idr_ids[i] + 1);
    memcpy(now.sDependencyLayers[i].sRecFileName, old.sDependencyLayers[i].sRecFileName,
           MAX_DUMP_NAME_LEN);
  }
  // Settings that live in SLumoSvcCodingParam outside the parameter record are not part of what
  // the new context is built from. One that has to survive a rebuild needs its own copy here.
  now.bCalcPsnr = old.bCalcPsnr;
  // The in-place size change follows the record (bEnableRCC); the screen-content flag has no
  // field there.
  now.bNsScc = old.bNsScc;
  now.bDeliveryStatus = old.bDeliveryStatus;
  now.iEncSpeedupIdx = old.iEncSpeedupIdx;
  now.pReserved = old.pReserved;
  for (int32_t did = 0; did < MAX_SPATIAL_LAYER_NUM; ++did) {
    // The old and new records may have different numbers of layers, so either side can be null.
    // The dump flag is carried over just for layers present in both.
    const SLayerCoder* was = LayerCoderOf(ctx_.get(), did);
    SLayerCoder* is = LayerCoderOf(fresh.get(), did);
    if (was != nullptr && is != nullptr) is->bDumpStarted = was->bDumpStarted;  // keep appending
  }
  if (keep_rate_control) {
    for (int32_t did = 0; did < param.iSpatialLayerNum; ++did) {
      // ResumeFrom reads the old controller, so it has to run while ctx_ still owns it.
      if (fresh->pRc[did] != nullptr && ctx_->pRc[did] != nullptr) {
        fresh->pRc[did]->ResumeFrom(*ctx_->pRc[did]);
      }
    }
  }
  // The timestamp and picture count go on, so the new context continues the running stream rather
  // than beginning at zero.
  fresh->iLastTimestamp = ctx_->iLastTimestamp;
  fresh->uiInputFrameCount = ctx_->uiInputFrameCount;
  fresh->sStatistics[0] = statistics;
  // Destroys the old context. Any pointer or reference a caller took into ctx_ before this call is
  // invalid afterwards.
  ctx_ = std::move(fresh);
  return 0;
}

// Restarts the stream at a new size through ApplyNewParams. The search through the long-term
// references affects nothing but the warning; the size change itself proceeds the same way with or
// without a confirmed one.
int32_t CLumoH264SVCEncoder::ChangeResolution(int32_t width, int32_t height) {
  const SLayerCoder* layer = LayerCoderOf(ctx_.get(), 0);
  if (layer != nullptr && layer->sRefs.LongTermCount() > 0) {
    bool confirmed = false;
    for (int32_t i = 0; i < layer->sRefs.LongTermCount(); ++i) {
      // An entry counts only when it occupies a slot and has also been confirmed; one such entry
      // is enough.
      confirmed =
          confirmed || (layer->sRefs.LongTerm(i).iSlot >= 0 && layer->sRefs.LongTerm(i).bConfirmed);
    }
    if (!confirmed) {
      Trace(LUMO_LOG_LEVEL_WARNING,
            "no confirmed-ltr for current resolution changing pic, so ltr recovery cannot be done "
            "for resolution change, force to encode IDR!");
    }
  }
  // A decoder takes a new picture size only with the sequence parameter set an IDR activates:
  // a picture at the new size that refers to a rescaled long-term picture would leave every
  // standard decoder without its reference. So the new size starts with an IDR also when a
  // confirmed long-term picture is held; the rate control runs on across the change, so the
  // IDR is budgeted as the next picture of the running stream, not as a first one.
  SEncParamExt resized = ctx_->sParam.sParam;
  // The picture size and the size of layer 0 are set together so that they agree. Further layers
  // are not touched, which is why the option calling this insists on a single spatial layer.
  resized.iPicWidth = resized.sSpatialLayers[0].iVideoWidth = width;
  resized.iPicHeight = resized.sSpatialLayers[0].iVideoHeight = height;
  if (ApplyNewParams(resized, true) != 0) return 1;
  // Counted after the swap, so the increment lands in the context that stays. A failed change has
  // returned by now and is not counted.
  ++ctx_->sStatistics[0].uiResolutionChangeTimes;
  return 0;
}

// Applies a preset on top of the running settings and logs each listed tool with its value before
// and after, whether or not it changed. The lines are written before the new record is tried, so
// they appear for a refused preset too.
int32_t CLumoH264SVCEncoder::ApplyPreset(int32_t preset) {
  // The preset changes the tools of the current record; a record of defaults would lose the
  // configured size and rates and fail validation.
  SEncParamExt param = ctx_->sParam.sParam;
  const SEncParamExt old = param;
  SetPresetParams(&param, preset);
  // Flags and numbers are both widened to int32_t, so one table and one format string serve them
  // all.
  struct Pair {
    const char* label;
    int32_t before, after;
  };
  const Pair pairs[] = {
      {"iPreset", old.iPreset, param.iPreset},
      {"bEnableBackgroundDetection", old.bEnableBackgroundDetection,
       param.bEnableBackgroundDetection},
      {"bEnableSceneChangeDetect", old.bEnableSceneChangeDetect, param.bEnableSceneChangeDetect},
      {"bTrans8x8", old.bTrans8x8, param.bTrans8x8},
      {"iSubPelRefine", old.iSubPelRefine, param.iSubPelRefine},
      {"bEnableAdaptiveQuant", old.bEnableAdaptiveQuant, param.bEnableAdaptiveQuant},
      {"iEntropyCodingModeFlag", old.iEntropyCodingModeFlag, param.iEntropyCodingModeFlag},
      {"bTrellis", old.bTrellis, param.bTrellis},
      {"bMbTree", old.bMbTree, param.bMbTree},
      {"iChromaQpOffset", old.iChromaQpOffset, param.iChromaQpOffset},
      {"iLoopFilterBetaOffset", old.iLoopFilterBetaOffset, param.iLoopFilterBetaOffset},
      {"bSCCOpt", old.bSCCOpt, param.bSCCOpt},
      {"bEnableIBC", old.bEnableIBC, param.bEnableIBC},
  };
  for (const Pair& pair : pairs) {
    Trace(LUMO_LOG_LEVEL_INFO, "LumoEncoderParamApplyPreset, %s: %d -> %d", pair.label, pair.before,
          pair.after);
  }
  return ApplyNewParams(param) == 0 ? cmResultSuccess : cmInitParaError;
}

// Sets one option from an untyped value. The trace options work without a context, so logging can
// be arranged before Initialize; the rest need one. Depending on the option a case stores a field,
// sets up the rate control again, requests an IDR or rebuilds the whole context.
int32_t CLumoH264SVCEncoder::SetOption(int32_t option, void* value) {
  if (value == nullptr) return cmInitParaError;
  if (option == ENCODER_OPTION_TRACE_LEVEL) {
    const int32_t level = As<int32_t>(value);
    // A negative level is ignored and still reported as success, leaving the previous level in
    // force.
    if (level >= 0) trace_.iTraceLevel = level;
    return cmResultSuccess;
  }
  if (option == ENCODER_OPTION_TRACE_CALLBACK) {
    // The value points to a variable that holds the callback, and is not the callback itself. The
    // context pointer below is passed in the same way.
    trace_.pfCallback = As<LumoTraceCallback>(value);
    Trace(LUMO_LOG_LEVEL_INFO,
          "CLumoH264SVCEncoder::SetOption():ENCODER_OPTION_TRACE_CALLBACK "
          "callback = %p.",
          reinterpret_cast<void*>(trace_.pfCallback));
    return cmResultSuccess;
  }
  if (option == ENCODER_OPTION_TRACE_CALLBACK_CONTEXT) {
    trace_.pCallbackCtx = As<void*>(value);
    return cmResultSuccess;
  }
  if (!m_bInitialFlag) return cmInitExpected;
  // coding and p refer into the current context. ApplyNewParams replaces that context on success,
  // so a case that calls it must return without touching either reference again.
  SLumoSvcCodingParam& coding = ctx_->sParam;
  SEncParamExt& p = coding.sParam;
  const SLogContext* log = &trace_.sLog;
  const char* head = "CLumoH264SVCEncoder::SetOption():";
  switch (option) {
    case ENCODER_OPTION_DATAFORMAT: {
      const int32_t format = As<int32_t>(value);
      if (format == 0) return cmInitParaError;
      m_iCspInternal = format;
      Trace(LUMO_LOG_LEVEL_INFO, "%sENCODER_OPTION_DATAFORMAT, m_iCspInternal= 0x%x", head, format);
      return cmResultSuccess;
    }
    case ENCODER_OPTION_IDR_INTERVAL: {
      // A negative interval is turned into 0, the value for an unlimited period, before the
      // conversion to unsigned could make it a huge number.
      const uint32_t period = static_cast<uint32_t>(std::max(0, As<int32_t>(value)));
      if (period != p.uiIntraPeriod) {
        p.uiIntraPeriod = period;
        Trace(LUMO_LOG_LEVEL_INFO, "%sENCODER_OPTION_IDR_INTERVAL uiIntraPeriod updated to %d",
              head, period);
      }
      return cmResultSuccess;
    }
    case ENCODER_OPTION_SVC_ENCODE_PARAM_BASE: {
      // Starts from the running record and overlays the fields of the short one, so settings the
      // short record lacks survive. Size, frame rate and bitrate also go to layer 0, while other
      // layers keep theirs.
      SEncParamExt ext = p;
      const SEncParamBase& base = As<SEncParamBase>(value);
      ext.iUsageType = base.iUsageType;
      ext.iPicWidth = base.iPicWidth;
      ext.iPicHeight = base.iPicHeight;
      ext.iTargetBitrate = base.iTargetBitrate;
      ext.iRCMode = base.iRCMode;
      ext.fMaxFrameRate = base.fMaxFrameRate;
      ext.sSpatialLayers[0].iVideoWidth = base.iPicWidth;
      ext.sSpatialLayers[0].iVideoHeight = base.iPicHeight;
      ext.sSpatialLayers[0].fFrameRate = base.fMaxFrameRate;
      ext.sSpatialLayers[0].iSpatialBitrate = base.iTargetBitrate;
      // Gives the old settings' figures a chance to be logged before the context is replaced. The
      // usual interval still applies, so nothing may be written.
      LogStatistics(ctx_->iLastTimestamp);
      if (ApplyNewParams(ext) != 0) {
        Trace(LUMO_LOG_LEVEL_ERROR,
              "%sENCODER_OPTION_SVC_ENCODE_PARAM_BASE, "
              "DetermineTemporalSettings failed!",
              head);
        return cmInitParaError;
      }
      return cmResultSuccess;
    }
    case ENCODER_OPTION_SVC_ENCODE_PARAM_EXT: {
      const SEncParamExt& ext = As<SEncParamExt>(value);
      // This path calls ApplyNewParams directly and does not pass through InitializeInternal, so
      // the layer count is checked here, before a context is built from it.
      if (ext.iSpatialLayerNum < 1 || ext.iSpatialLayerNum > MAX_SPATIAL_LAYER_NUM) {
        Trace(LUMO_LOG_LEVEL_ERROR,
              "%sENCODER_OPTION_SVC_ENCODE_PARAM_EXT, iSpatialLayerNum(%d) "
              "failed!",
              head, ext.iSpatialLayerNum);
        return cmInitParaError;
      }
      LogStatistics(ctx_->iLastTimestamp);
      return ApplyNewParams(ext) == 0 ? cmResultSuccess : cmInitParaError;
    }
    case ENCODER_OPTION_FRAME_RATE: {
      float rate = As<float>(value);
      // Written as a negated comparison so that NaN is refused along with zero and negative rates;
      // NaN would pass a test for rate <= 0.
      if (!(rate > 0)) return cmInitParaError;
      rate =
          std::clamp(rate, static_cast<float>(MIN_FRAME_RATE), static_cast<float>(MAX_FRAME_RATE));
      p.fMaxFrameRate = rate;
      // Has to run before the loop, which hands each rate controller its layer's output frame rate
      // together with an unchanged bitrate.
      ApplyFrameRate(&coding);
      for (int32_t i = 0; i < p.iSpatialLayerNum; ++i) {
        ctx_->pRc[i]->SetBitrate(p.sSpatialLayers[i].iSpatialBitrate,
                                 coding.sDependencyLayers[i].fOutputFrameRate);
      }
      Trace(LUMO_LOG_LEVEL_INFO, "%sENCODER_OPTION_FRAME_RATE, fMaxFrameRate = %f", head, rate);
      return cmResultSuccess;
    }
    case ENCODER_OPTION_BITRATE:
    case ENCODER_OPTION_MAX_BITRATE: {
      const SBitrateInfo& info = As<SBitrateInfo>(value);
      // MAX_SPATIAL_LAYER_NUM itself is a legal layer value here and stands for the whole stream,
      // hence the test with > and not >=. Lower values address a single layer.
      if (info.iBitrate < 1 || info.iLayer < 0 || info.iLayer > MAX_SPATIAL_LAYER_NUM) {
        return cmInitParaError;
      }
      // The new bitrate is written into the live record before it is validated, because the checks
      // work on that record. This copy restores everything if they refuse it.
      const SLumoSvcCodingParam saved = coding;
      const bool max = option == ENCODER_OPTION_MAX_BITRATE;
      if (info.iLayer == MAX_SPATIAL_LAYER_NUM) {
        (max ? p.iMaxBitrate : p.iTargetBitrate) = info.iBitrate;
      } else {
        SSpatialLayerConfig& layer = p.sSpatialLayers[info.iLayer];
        (max ? layer.iMaxSpatialBitrate : layer.iSpatialBitrate) = info.iBitrate;
      }
      // A target bitrate goes through ApplyBitRate for one layer or the whole stream. The test
      // after it takes a maximum given for a single layer.
      if (!max && ApplyBitRate(log, &coding, info.iLayer) != 0) {
        coding = saved;
        return cmInitParaError;
      }
      if (max && info.iLayer < MAX_SPATIAL_LAYER_NUM &&
          ValidateLayerBitrate(log, &coding, info.iLayer) != 0) {
        coding = saved;
        return cmInitParaError;
      }
      for (int32_t i = 0; i < p.iSpatialLayerNum; ++i) {
        ctx_->pRc[i]->SetBitrate(p.sSpatialLayers[i].iSpatialBitrate,
                                 coding.sDependencyLayers[i].fOutputFrameRate);
      }
      Trace(LUMO_LOG_LEVEL_INFO, "%s%s, layer = %d, bitrate = %d", head,
            max ? "ENCODER_OPTION_MAX_BITRATE" : "ENCODER_OPTION_BITRATE", info.iLayer,
            info.iBitrate);
      return cmResultSuccess;
    }
    case ENCODER_OPTION_INTER_SPATIAL_PRED:
      Trace(LUMO_LOG_LEVEL_WARNING,
            "%sENCODER_OPTION_INTER_SPATIAL_PRED, this feature not supported at present.", head);
      return cmResultSuccess;
    case ENCODER_OPTION_RC_MODE:
      if (As<int32_t>(value) < RC_OFF_MODE || As<int32_t>(value) > RC_TIMESTAMP_MODE) {
        Trace(LUMO_LOG_LEVEL_ERROR, "%sENCODER_OPTION_RC_MODE, invalid iRCMode = %d", head,
              As<int32_t>(value));
        return cmInitParaError;
      }
      p.iRCMode = As<int32_t>(value);
      Trace(LUMO_LOG_LEVEL_INFO,
            "%sENCODER_OPTION_RC_MODE iRCMode= %d (Note: not suggest changing RC-mode in middle "
            "of encoding)",
            head, p.iRCMode);
      return InitRateControl(ctx_.get()) == 0 ? cmResultSuccess : cmInitParaError;
    case ENCODER_OPTION_RC_FRAME_SKIP:
      // With rate control off the flag is not stored, and the call still succeeds. If a mode is
      // chosen later, the earlier frame-skip setting applies.
      if (p.iRCMode == RC_OFF_MODE) {
        Trace(LUMO_LOG_LEVEL_WARNING,
              "%sENCODER_OPTION_RC_FRAME_SKIP, rc off, frame-skip "
              "setting(%d) un-useful",
              head, As<bool>(value));
        return cmResultSuccess;
      }
      p.bEnableFrameSkip = As<bool>(value);
      Trace(LUMO_LOG_LEVEL_INFO, "%sENCODER_OPTION_RC_FRAME_SKIP, bEnableFrameSkip = %d", head,
            p.bEnableFrameSkip);
      return cmResultSuccess;
    case ENCODER_PADDING_PADDING:
      p.iPaddingFlag = As<int32_t>(value);
      Trace(LUMO_LOG_LEVEL_INFO, "%sENCODER_PADDING_PADDING, iPaddingFlag = %d", head,
            p.iPaddingFlag);
      return cmResultSuccess;
    case ENCODER_OPTION_TL_WEIGHTS: {
      const int32_t index = As<int32_t>(value);
      if (index != 0 && index != 1) return cmInitParaError;
      p.iTLWIdx = index;
      Trace(LUMO_LOG_LEVEL_INFO, "%sENCODER_OPTION_TL_WEIGHTS, iTLWIdx = %d", head, index);
      return InitRateControl(ctx_.get()) == 0 ? cmResultSuccess : cmInitParaError;
    }
    case ENCODER_OPTION_MINMAX_QP: {
      const SMinMaxQp& qp = As<SMinMaxQp>(value);
      // Accepts 0 <= min <= max <= 51, where 51 is the highest QP H.264 has for 8-bit video. Equal
      // limits are allowed and pin the QP to a single value.
      if (qp.iMinQp < 0 || qp.iMinQp > qp.iMaxQp || qp.iMaxQp > 51) {
        Trace(LUMO_LOG_LEVEL_ERROR, "%sENCODER_OPTION_MINMAX_QP, error!", head);
        return cmInitParaError;
      }
      p.iMinQp = qp.iMinQp;
      p.iMaxQp = qp.iMaxQp;
      Trace(LUMO_LOG_LEVEL_INFO, "%sENCODER_OPTION_MINMAX_QP, min = %d, max = %d", head, qp.iMinQp,
            qp.iMaxQp);
      return InitRateControl(ctx_.get()) == 0 ? cmResultSuccess : cmInitParaError;
    }
    case ENCODER_OPTION_SPEEDUP:
      coding.iEncSpeedupIdx = As<int32_t>(value);
      return cmResultSuccess;
    case ENCODER_OPTION_PROFILE:
    case ENCODER_OPTION_LEVEL: {
      const int32_t layer = As<SProfileInfo>(value).iLayer;
      // Both options use the same struct: for ENCODER_OPTION_LEVEL the field uiProfileIdc carries
      // the level.
      const int32_t setting = As<SProfileInfo>(value).uiProfileIdc;
      const bool profile = option == ENCODER_OPTION_PROFILE;
      if (layer < 0 || layer >= MAX_SPATIAL_LAYER_NUM) {
        Trace(LUMO_LOG_LEVEL_ERROR, "%s%s,iLayer = %d(rang0-3)", head,
              profile ? "ENCODER_OPTION_PROFILE" : "ENCODER_OPTION_LEVEL", layer);
        return cmInitParaError;
      }
      if (profile) {
        AdjustProfile(log, &coding, layer, setting);
      } else {
        SetLevelIdc(&coding, layer, setting);
      }
      // Profile and level are written in the sequence parameter set, so the sets must be made
      // again after either one changes.
      InitParameterSets(ctx_.get());
      return cmResultSuccess;
    }
    case ENCODER_OPTION_NUMBER_REF:
      SetNumRefFrame(log, &coding, As<int32_t>(value));
      return cmResultSuccess;
    case ENCODER_OPTION_DELIVERY_STATUS:
      coding.bDeliveryStatus = As<bool>(value);
      Trace(LUMO_LOG_LEVEL_DEBUG, "%sENCODER_OPTION_DELIVERY_STATUS, bDeliveryStatus = %d", head,
            coding.bDeliveryStatus);
      return cmResultSuccess;
    case ENCODER_LTR_RECOVERY_REQUEST: {
      const SLTRRecoverRequest& request = As<SLTRRecoverRequest>(value);
      if (LayerCoderOf(ctx_.get(), request.iLayerId) == nullptr) return cmInitParaError;
      // A long-term reference the receiver holds recovers it; failing that, a new IDR.
      if (RequestLtrRecovery(ctx_.get(), request)) return cmResultSuccess;
      ++ctx_->sStatistics[0].uiIDRReqNum;
      // In a simulcast stream the layers are independent, so the IDR is asked for just the layer
      // that lost its reference. Otherwise -1 is passed in place of a layer index.
      const int32_t did = p.bSimulcastAVC ? request.iLayerId : -1;
      return ForceCodingIDR(ctx_.get(), did) == 0 ? cmResultSuccess : cmInitParaError;
    }
    case ENCODER_LTR_MARKING_FEEDBACK:
      return ApplyLtrMarkingFeedback(ctx_.get(), As<SLTRMarkingFeedback>(value)) == 0
                 ? cmResultSuccess
                 : cmInitParaError;
    case ENCODER_LTR_MARKING_PERIOD:
      // Tested before the cast: -1 as an unsigned 32-bit number would be a period of 4294967295
      // pictures.
      if (As<int32_t>(value) < 0) {
        Trace(LUMO_LOG_LEVEL_ERROR, "%sENCODER_LTR_MARKING_PERIOD, invalid period %d!", head,
              As<int32_t>(value));
        return cmInitParaError;
      }
      p.iLtrMarkPeriod = static_cast<uint32_t>(As<int32_t>(value));
      SetLtrMarkPeriod(ctx_.get(), static_cast<int32_t>(p.iLtrMarkPeriod));
      return cmResultSuccess;
    case ENCODER_OPTION_LTR: {
      // ApplyLtrOption changes local copies, so the running settings stay as they are if the
      // rebuild is refused.
      SEncParamExt next = p;
      int32_t max_num_ref = coding.iMaxNumRefFrame;
      ApplyLtrOption(log, &next, &max_num_ref, As<SLtrConfig>(value).bEnableLongTermReference);
      return ApplyNewParams(next) == 0 ? cmResultSuccess : cmInitParaError;
    }
    case ENCODER_OPTION_COMPLEXITY:
      if (As<int32_t>(value) < LOW_COMPLEXITY || As<int32_t>(value) > HIGH_COMPLEXITY) {
        Trace(LUMO_LOG_LEVEL_ERROR,
              "%sENCODER_OPTION_COMPLEXITY, invalid iComplexityMode = %d, valid at range of "
              "[%d, %d]",
              head, As<int32_t>(value), LOW_COMPLEXITY, HIGH_COMPLEXITY);
        return cmInitParaError;
      }
      p.iComplexityMode = As<int32_t>(value);
      // While the screen-content flag is set, any other valid complexity is replaced by 0. The
      // caller gets success and a warning, not an error.
      if (coding.bNsScc && p.iComplexityMode != 0) {
        Trace(LUMO_LOG_LEVEL_WARNING,
              "%sENCODER_OPTION_COMPLEXITY, iComplexityMode forced to 0 "
              "for the screen-content tools",
              head);
        p.iComplexityMode = 0;
      }
      return cmResultSuccess;
    case ENCODER_INITIATIVE_LTR:
      p.bEncInitiativeLTR = As<bool>(value);
      return cmResultSuccess;
    case ENCODER_OPTION_RC_FAST_CONVERGE: {
      const SFastConverge& fc = As<SFastConverge>(value);
      if (fc.iMaxQpDiff < 0) return cmInitParaError;
      coding.bRcFastConverge = fc.bEnable;
      coding.iRcFastConvergeQpDiff = fc.iMaxQpDiff;
      // Running controllers take the new setting at once and are not set up again, so their state
      // is kept. A maximum difference of 0 is accepted.
      for (int32_t i = 0; i < p.iSpatialLayerNum; ++i) {
        if (ctx_->pRc[i] != nullptr) ctx_->pRc[i]->SetFastConverge(fc.bEnable, fc.iMaxQpDiff);
      }
      Trace(LUMO_LOG_LEVEL_INFO, "%sENCODER_OPTION_RC_FAST_CONVERGE, bEnable = %d, iMaxQpDiff = %d",
            head, fc.bEnable ? 1 : 0, fc.iMaxQpDiff);
      return cmResultSuccess;
    }
    case ENCODER_OPTION_SCENE_CHANGE_T0:
      p.bSceneChangeT0 = As<bool>(value);
      return cmResultSuccess;
    case ENCODER_OPTION_ENABLE_SSEI:
      p.bEnableSSEI = As<bool>(value);
      Trace(LUMO_LOG_LEVEL_WARNING,
            " CLumoH264SVCEncoder::SetOption enable SSEI = %d -- this is not supported yet",
            p.bEnableSSEI);
      return cmResultSuccess;
    case ENCODER_OPTION_ENABLE_PREFIX_NAL_ADDING:
      p.bPrefixNalAddingCtrl = As<bool>(value);
      return cmResultSuccess;
    // An unknown strategy is ignored with a warning and the current one again is a no-op; both
    // return success. Leaving a listing strategy is refused, so a real change can start only from
    // CONSTANT_ID or INCREASING_ID.
    case ENCODER_OPTION_SPS_PPS_ID_STRATEGY: {
      const int32_t strategy = As<int32_t>(value);
      if (strategy != CONSTANT_ID && strategy != INCREASING_ID && strategy != SPS_LISTING &&
          strategy != SPS_LISTING_AND_PPS_INCREASING && strategy != SPS_PPS_LISTING) {
        Trace(LUMO_LOG_LEVEL_WARNING,
              "%sENCODER_OPTION_SPS_PPS_ID_STRATEGY, unknown strategy %d, "
              "kept %d",
              head, strategy, p.eSpsPpsIdStrategy);
        return cmResultSuccess;
      }
      if (strategy == p.eSpsPpsIdStrategy) return cmResultSuccess;
      // Relies on the listing strategies having values above INCREASING_ID; a new strategy has to
      // be numbered with this comparison in mind.
      if (p.eSpsPpsIdStrategy > INCREASING_ID) {
        Trace(LUMO_LOG_LEVEL_WARNING,
              "%sENCODER_OPTION_SPS_PPS_ID_STRATEGY, change from listing "
              "strategy %d refused",
              head, p.eSpsPpsIdStrategy);
        return cmInitParaError;
      }
      p.eSpsPpsIdStrategy = strategy;
      ctx_->pParametersetStrategy =
          CreateParametersetStrategy(strategy, p.bSimulcastAVC, p.iSpatialLayerNum);
      if (ctx_->pParametersetStrategy == nullptr) return cmMallocMemeError;
      InitParameterSets(ctx_.get());
      return cmResultSuccess;
    }
    case ENCODER_OPTION_CURRENT_PATH:
      return cmResultSuccess;
    case ENCODER_OPTION_RESERVED_POINTER:
      coding.pReserved = As<void*>(value);
      return cmResultSuccess;
    case ENCODER_OPTION_DUMP_FILE: {
      const SDumpLayer& dump = As<SDumpLayer>(value);
      if (dump.iLayer < 0 || dump.iLayer >= MAX_SPATIAL_LAYER_NUM) return cmInitParaError;
      char* name = coding.sDependencyLayers[dump.iLayer].sRecFileName;
      // strncpy adds no terminator when it stops at its length limit, so the cleared last byte is
      // what ends a name that was cut.
      memset(name, 0, MAX_DUMP_NAME_LEN);
      // A null name turns the dump off; a long one is cut so the copy stays terminated.
      if (dump.pFileName != nullptr) strncpy(name, dump.pFileName, MAX_DUMP_NAME_LEN - 1);
      return cmResultSuccess;
    }
    case ENCODER_OPTION_CALC_PSNR:
      coding.bCalcPsnr = As<bool>(value);
      Trace(LUMO_LOG_LEVEL_DEBUG, "%sENCODER_OPTION_CALC_PSNR, bCalcPSNR = %d", head,
            coding.bCalcPsnr);
      return cmResultSuccess;
    case ENCODER_OPTION_GET_STATISTICS:
      Trace(LUMO_LOG_LEVEL_WARNING, "%sENCODER_OPTION_GET_STATISTICS: this option is get-only!",
            head);
      return cmResultSuccess;
    case ENCODER_OPTION_STATISTICS_LOG_INTERVAL:
      p.iStatisticsLogInterval = As<int32_t>(value);
      return cmResultSuccess;
    case ENCODER_OPTION_IS_LOSSLESS_LINK:
      p.bIsLosslessLink = As<bool>(value);
      return cmResultSuccess;
    case ENCODER_OPTION_BITS_VARY_PERCENTAGE: {
      // Out-of-range percentages are pulled to the nearest limit and not refused: 150 becomes 100
      // and -5 becomes 0. With rate control off the bit-range step below is skipped.
      const int32_t percent = std::clamp(As<int32_t>(value), 0, 100);
      p.iBitsVaryPercentage = percent;
      if (p.iRCMode != RC_OFF_MODE && LumoEncoderApplyBitVaryRang(log, &coding, percent) != 0) {
        return cmInitParaError;
      }
      return InitRateControl(ctx_.get()) == 0 ? cmResultSuccess : cmInitParaError;
    }
    case ENCODER_OPTION_PRESET:
      if (As<int32_t>(value) < MIN_PRESET || As<int32_t>(value) > MAX_PRESET) {
        Trace(LUMO_LOG_LEVEL_ERROR,
              "%sENCODER_OPTION_PRESET, invalid preset %d, valid at range of "
              "[%d, %d]",
              head, As<int32_t>(value), MIN_PRESET, MAX_PRESET);
        return cmInitParaError;
      }
      return ApplyPreset(As<int32_t>(value));
    case ENCODER_OPTION_RESOLUTION_CHANGE: {
      const SResolution& size = As<SResolution>(value);
      // Asking for the current size succeeds without a rebuild, so no IDR is caused. This comes
      // before the layer check, so it holds for streams with several layers as well.
      if (size.iWidth == p.sSpatialLayers[0].iVideoWidth &&
          size.iHeight == p.sSpatialLayers[0].iVideoHeight) {
        Trace(LUMO_LOG_LEVEL_WARNING,
              "%sENCODER_OPTION_RESOLUTION_CHANGE, resolution has no "
              "change, invalid setting!",
              head);
        return cmResultSuccess;
      }
      if (p.iSpatialLayerNum != 1 || size.iWidth < 16 || size.iHeight < 16) {
        Trace(LUMO_LOG_LEVEL_ERROR,
              "%sENCODER_OPTION_RESOLUTION_CHANGE, %dx%d with %d spatial layers failed!", head,
              size.iWidth, size.iHeight, p.iSpatialLayerNum);
        return cmInitParaError;
      }
      LogStatistics(ctx_->iLastTimestamp);
      return ChangeResolution(size.iWidth, size.iHeight) == 0 ? cmResultSuccess : cmInitParaError;
    }
    case ENCODER_OPTION_NS_RCC:
    case ENCODER_OPTION_NS_SCC: {
      const bool flag = As<bool>(value);
      // A reference to the chosen flag, so the comparison and the store below serve both options.
      // Unlike most options, setting the value already in force is an error here.
      bool& stored = option == ENCODER_OPTION_NS_RCC ? coding.bNsRcc : coding.bNsScc;
      if (flag == stored) {
        Trace(LUMO_LOG_LEVEL_WARNING,
              option == ENCODER_OPTION_NS_RCC ? "ns-rcc (%d) flag is not changed! invalid setting!"
                                              : "ns-scc (%d) flag is not changed! invalid setting!",
              flag);
        return cmInitParaError;
      }
      stored = flag;
      // The size-change flag is mirrored into the parameter record because a later ApplyNewParams
      // builds from that record; the screen-content flag is copied there explicitly.
      if (option == ENCODER_OPTION_NS_RCC) p.bEnableRCC = flag;
      return ForceCodingIDR(ctx_.get(), -1) == 0 ? cmResultSuccess : cmInitParaError;
    }
    default:
      return cmInitParaError;
  }
}

// Reads an option into the caller's variable, whose type must match the case as in SetOption. The
// data format belongs to the object and can be read without a context. Fewer options can be read
// than set; the others return cmInitParaError.
int32_t CLumoH264SVCEncoder::GetOption(int32_t option, void* value) {
  if (value == nullptr) return cmInitParaError;
  if (option == ENCODER_OPTION_DATAFORMAT) {
    Trace(LUMO_LOG_LEVEL_INFO,
          "CLumoH264SVCEncoder::GetOption():ENCODER_OPTION_DATAFORMAT, m_iCspInternal= 0x%x",
          m_iCspInternal);
    As<int32_t>(value) = m_iCspInternal;
    return cmResultSuccess;
  }
  if (!m_bInitialFlag) return cmInitExpected;
  const SEncParamExt& p = ctx_->sParam.sParam;
  switch (option) {
    case ENCODER_OPTION_IDR_INTERVAL:
      As<int32_t>(value) = static_cast<int32_t>(p.uiIntraPeriod);
      return cmResultSuccess;
    case ENCODER_OPTION_SVC_ENCODE_PARAM_BASE: {
      SEncParamBase& base = As<SEncParamBase>(value);
      base.iUsageType = p.iUsageType;
      base.iPicWidth = p.iPicWidth;
      base.iPicHeight = p.iPicHeight;
      base.iTargetBitrate = p.iTargetBitrate;
      base.iRCMode = p.iRCMode;
      base.fMaxFrameRate = p.fMaxFrameRate;
      return cmResultSuccess;
    }
    case ENCODER_OPTION_SVC_ENCODE_PARAM_EXT:
      As<SEncParamExt>(value) = p;
      return cmResultSuccess;
    case ENCODER_OPTION_FRAME_RATE:
      As<float>(value) = p.fMaxFrameRate;
      return cmResultSuccess;
    case ENCODER_OPTION_BITRATE:
    case ENCODER_OPTION_MAX_BITRATE: {
      // The struct is input and output at once: the caller fills in iLayer, with
      // MAX_SPATIAL_LAYER_NUM for the whole stream, and iBitrate is filled in here. An invalid
      // layer leaves it unchanged.
      SBitrateInfo& info = As<SBitrateInfo>(value);
      const bool max = option == ENCODER_OPTION_MAX_BITRATE;
      if (info.iLayer == MAX_SPATIAL_LAYER_NUM) {
        info.iBitrate = max ? p.iMaxBitrate : p.iTargetBitrate;
      } else if (info.iLayer >= 0 && info.iLayer < MAX_SPATIAL_LAYER_NUM) {
        const SSpatialLayerConfig& layer = p.sSpatialLayers[info.iLayer];
        info.iBitrate = max ? layer.iMaxSpatialBitrate : layer.iSpatialBitrate;
      } else {
        return cmInitParaError;
      }
      return cmResultSuccess;
    }
    case ENCODER_OPTION_INTER_SPATIAL_PRED:
      Trace(LUMO_LOG_LEVEL_INFO,
            "CLumoH264SVCEncoder::GetOption():"
            "ENCODER_OPTION_INTER_SPATIAL_PRED, this feature not supported at present.");
      return cmResultSuccess;
    case ENCODER_OPTION_GET_STATISTICS:
      // Hands out a copy, so the caller's figures do not move with later pictures.
      As<SEncoderStatistics>(value) = ctx_->sStatistics[0];
      return cmResultSuccess;
    default:
      return cmInitParaError;
  }
}

// The caller owns the new object and gives it back through DestroyH264SVCEncoder. It still has to
// be initialised before it can encode. Plain new reports lack of memory by an exception, not by a
// null pointer.
int32_t CreateH264SVCEncoder(CLumoH264SVCEncoder** out) {
  if (out == nullptr) return cmInitParaError;
  *out = new CLumoH264SVCEncoder();
  return cmResultSuccess;
}

// Accepts null, as delete does. An encoder that is still initialised need not be uninitialised
// first, because its destructor does that.
void DestroyH264SVCEncoder(CLumoH264SVCEncoder* encoder) { delete encoder; }

}  // namespace lumo
