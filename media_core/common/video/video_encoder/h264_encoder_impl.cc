// Set-up, options, rates, presets and quantiser limits of the software H.264 encoder wrapper;
// the per-frame path is in h264_encoder_impl_encode.cc.
#include "media_core/common/video/video_encoder/h264_encoder_impl.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "media_core/common/base/checks.h"
#include "media_core/common/base/random.h"
#include "media_core/common/base/time_utils.h"
#include "media_core/common/video/video_encoder/encoder_log.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

namespace avbase {
namespace {
// Shared by all instances in the process, so a test that sets it has to clear it again. While set,
// InitEncode skips the library's create call and takes its failure path.
std::atomic<bool> g_fail_init_for_testing{false};

constexpr char kClass[] = "H264EncoderImpl";

// Major codes for SendError. The minor code tells the cause: -1 codec, -2 frame rate or -3 size
// for bad settings, and the library's own result for a failed create or init.
constexpr int32_t kErrorBadSettings = -12101001;
constexpr int32_t kErrorCreate = -12101002;
constexpr int32_t kErrorInit = -12101003;
constexpr int32_t kResultBadParameter = -4;

constexpr int32_t kTraceLevelWarnings = 2;
constexpr int32_t kStatisticsIntervalMs = 1000;
constexpr int32_t kFastQpStep = 40;
// The live set-up's slice threads at most (see FillParamsMode1).
constexpr int32_t kLiveSliceThreads = 2;

// Temporal patterns by layer count (1 to 4).
constexpr uint8_t kPattern1[] = {1};
// In each pattern the first entry is the largest and equals the cycle length: 2, 4 and 8 entries
// for two, three and four layers.
constexpr uint8_t kPattern2[] = {2, 1};
constexpr uint8_t kPattern3[] = {4, 1, 2, 1};
constexpr uint8_t kPattern4[] = {8, 1, 2, 1, 4, 1, 2, 1};

// Returns a bare pointer without a length, so a reader has to derive the cycle length from the
// same layer count. Counts outside 1 to 4 get the three-layer pattern.
const uint8_t* TemporalPattern(int32_t layers) {
  switch (layers) {
    case 1:
      return kPattern1;
    case 2:
      return kPattern2;
    case 4:
      return kPattern4;
    default:
      return kPattern3;
  }
}

// Unknown values fall back to Main. The result is applied through the profile option after
// initialisation, and a Baseline result also switches CABAC off in InitEncode.
int32_t ProfileIdc(int32_t h264_profile) {
  switch (h264_profile) {
    case 1:
    case 2:
      return lumo::PRO_BASELINE;
    case 3:
      return lumo::PRO_MAIN;
    case 4:
    case 5:
      return lumo::PRO_HIGH;
    default:
      return lumo::PRO_MAIN;
  }
}

// 0: the encoder chooses the level from the picture size and rate.
int32_t LevelIdc(int32_t h264_level) {
  // The returned numbers are ten times the level: 31 stands for level 3.1 and 41 for level 4.1.
  switch (h264_level) {
    case 1:
      return 31;
    case 2:
      return 41;
    default:
      return 0;
  }
}

// Copies the picture-level size, frame rate and bitrates into spatial layer 0. Callers pass the
// same record as source and destination, so those fields must be filled in before this call;
// values set later would not reach the layer.
void SetLayer0(const lumo::SEncParamExt& record, int32_t profile, lumo::SEncParamExt* p) {
  lumo::SSpatialLayerConfig& layer = p->sSpatialLayers[0];
  layer.iVideoWidth = record.iPicWidth;
  layer.iVideoHeight = record.iPicHeight;
  layer.fFrameRate = record.fMaxFrameRate;
  layer.iSpatialBitrate = record.iTargetBitrate;
  layer.iMaxSpatialBitrate = record.iMaxBitrate;
  layer.uiProfileIdc = profile;
}

}  // namespace

// Only reads the format parameters and sets starting values; the library encoder does not exist
// until InitEncode.
H264EncoderImpl::H264EncoderImpl(const VideoEncoderFormat& format) {
  memset(&param_, 0, sizeof(param_));
  rtc::Random random(static_cast<uint64_t>(rtc::TimeMicros()));
  // The mask keeps the starting picture id within 15 bits, 0 to 32767.
  picture_id_ = static_cast<uint16_t>(random.Rand(0x7fffu) & 0x7fff);
  auto label = format.parameters.find("stream_label");
  if (label != format.parameters.end()) stream_label_ = label->second;
  auto ssrc = format.parameters.find("ssrc");
  if (ssrc != format.parameters.end()) {
    // Text that does not start with a number gives 0, since strtoul reports no error here.
    ssrc_ = static_cast<uint32_t>(strtoul(ssrc->second.c_str(), nullptr, 10));
  }
  auto gop = format.parameters.find("lumo264_infinite_gop");
  // Only the exact text "true" turns this on; a missing parameter or any other spelling leaves
  // periodic key frames enabled.
  infinite_gop_ = gop != format.parameters.end() && gop->second == "true";
  temporal_pattern_ = TemporalPattern(1);
  VENC_LOG(LS_INFO, kClass, "api") << "ctor" << Bind();
}

// Release may send a destroy event, so a registered callback must still be alive at this point, or
// have been replaced by null.
H264EncoderImpl::~H264EncoderImpl() { Release(); }

// Suffix for log lines that ties them to one stream, since the object address in the prefix does
// not identify it.
std::string H264EncoderImpl::Bind() const {
  return ", bind={ssrc=" + std::to_string(ssrc_) + ", stream=" + stream_label_ + "}";
}

// Runs the callback directly on the calling thread. Without a callback the event is dropped, so
// callers also log the failure and return an error themselves.
void H264EncoderImpl::SendError(int32_t major, int32_t minor) {
  if (!callback_) return;
  auto event = std::make_shared<VideoEncoderEventError>();
  event->encoder = name_;
  event->major_error_code = major;
  event->minor_error_code = minor;
  callback_->OnEncoderEvent(event);
}

void H264EncoderImpl::SetFailInitForTesting(bool fail) { g_fail_init_for_testing.store(fail); }

// Checks the settings, replaces any running encoder, derives the members, fills a parameter
// record, initialises the library and then applies the options that follow initialisation. Two
// similar names differ in meaning: the argument `mode` (0, 1 or 2) picks the FillParams method,
// while the member `mode_` holds the content type, where 1 is screen content.
int32_t H264EncoderImpl::InitEncode(const VideoEncoderSettings& settings, int32_t mode) {
  VENC_LOG(LS_INFO, kClass, "api")
      << "init encode, w=" << settings.width << ", h=" << settings.height << Bind();
  int32_t minor = 0;
  if (settings.codec.codec_type != kCodecTypeH264) {
    VENC_LOG(LS_ERROR, kClass, "info")
        << "wrong codec type=" << settings.codec.codec_type << Bind();
    minor = -1;
  } else if (settings.max_framerate == 0) {
    VENC_LOG(LS_ERROR, kClass, "info") << "wrong framerate" << Bind();
    minor = -2;
  } else if (settings.width == 0 || settings.height == 0) {
    VENC_LOG(LS_ERROR, kClass, "info") << "wrong size to encode" << Bind();
    minor = -3;
  }
  // Bad settings are refused before Release, so an encoder that is already running stays usable.
  if (minor != 0) {
    SendError(kErrorBadSettings, minor);
    return kResultBadParameter;
  }
  // A repeated InitEncode must destroy the old encoder first, or the create call below would
  // overwrite the only pointer to it.
  const int32_t released = Release();
  if (released != 0) return released;
  // Taken after Release, so the cost in the create event does not include tearing down the old
  // encoder.
  const int64_t start_ms = Now();

  const int32_t created =
      g_fail_init_for_testing.load() ? -1 : lumo::CreateH264SVCEncoder(&lumo264_encoder_);
  if (created != 0 || lumo264_encoder_ == nullptr) {
    // The other methods test this pointer to tell whether an encoder exists, so it must be null
    // after a failed create.
    lumo264_encoder_ = nullptr;
    VENC_LOG(LS_ERROR, kClass, "info") << "failed to create lumo264 encoder" << Bind();
    SendError(kErrorCreate, created);
    return kEncoderError;
  }

  const uint32_t w = settings.width;
  const uint32_t h = settings.height;
  // Screen content gives 3 at any size. For the rest the area decides: 160x120 is exactly 19200
  // and gives 1, 640x480 is 307200 and not above the limit, so 0, and 1280x720 is 921600 and gives
  // 2.
  if (settings.content_type == 1) {
    stream_index_ = 3;
  } else if (w * h == 19200) {
    stream_index_ = 1;
  } else {
    stream_index_ = w * h > 307200 ? 2 : 0;
  }
  // Both sides must reach 720, so 1280x720 and 720x1280 qualify but 1280x640 does not.
  large_picture_ = w >= 720 && h >= 720;
  // FillParamsMode0 and the create event use this starting size. The requested size is kept in the
  // settings members, and the other two fill methods read it from `settings` directly.
  width_ = height_ = 128;
  settings_width_ = w;
  settings_height_ = h;
  mode_ = settings.content_type;
  framerate_ = settings.max_framerate;
  // Counted in frames: 30 frames per second and an interval of 2 give 60. An infinite GOP is
  // expressed as 0. The fill methods read this member, so it must be set before they run.
  key_interval_ = infinite_gop_ ? 0
                                : static_cast<int32_t>(settings.max_framerate) *
                                      static_cast<int32_t>(settings.keyframe_interval);
  profile_idc_ = ProfileIdc(settings.codec.h264_profile);
  level_idc_ = LevelIdc(settings.codec.h264_level);
  num_temporary_layers_ = settings.codec.temporal_layers;
  maxqp_ = settings.codec.max_qp;
  min_qp_ = settings.codec.min_qp;
  threads_ = settings.threads;
  // Screen content overrides the requested layer count with three; the pattern chosen next must
  // agree with it.
  if (mode_ == 1) num_temporary_layers_ = 3;
  temporal_pattern_ = TemporalPattern(mode_ == 1 ? 3 : num_temporary_layers_);
  // Settings are in kilobits per second and these members in bits per second: 1500 becomes
  // 1500000.
  target_bps_ = settings.start_bitrate * 1000;
  max_bps_ = settings.max_bitrate * 1000;
  // For content type 0 the limits from the settings are replaced by ones chosen from the config.
  // With no flag set the range is 22 to 34; low_min_qp takes precedence over min_qp_mode and
  // lowers the minimum to 8.
  if (mode_ == 0) {
    maxqp_ = h264_config_.high_max_qp ? 45 : 34;
    min_qp_ = h264_config_.low_min_qp ? 8 : (h264_config_.min_qp_mode == 1 ? 15 : 22);
    entropy_cabac_ = 1;
  }
  force_standard_ = settings.codec.force_standard;
  // A re-initialised object must not carry key-frame and layer bookkeeping over from the previous
  // stream.
  seen_first_frame_ = false;
  report_first_key_ = true;
  last_key_frame_ms_ = -1;
  last_asked_key_frame_ms_ = -1;
  key_frame_pending_ = false;
  frames_since_base_layer_ = 0;

  lumo::SEncParamExt record;
  memset(&record, 0, sizeof(record));
  if (mode == 0) {
    FillParamsMode0(settings, &record);
  } else if (mode == 1) {
    FillParamsMode1(settings, &record);
  } else if (mode == 2) {
    FillParamsMode2(settings, &record);
  }
  // A Baseline stream cannot carry CABAC: the profile option after the set-up would otherwise
  // announce Baseline over a CABAC picture parameter set.
  if (profile_idc_ == lumo::PRO_BASELINE) record.iEntropyCodingModeFlag = 0;
  // Kept as a member because SetPreset and UseSubPelMotion later modify it and exchange it with
  // the encoder.
  param_ = record;

  VENC_LOG(LS_INFO, kClass, "info")
      << "init lumo264 encoder, numTempLayer=" << param_.iTemporalLayerNum
      << ", iusage=" << param_.iUsageType << ", ibc=" << param_.bEnableIBC
      << ", sccopt=" << param_.bSCCOpt << ", rcc=" << param_.bEnableRCC
      << ", LTR=" << param_.bEnableLongTermReference << ", numLTRRef=" << param_.iLTRRefNum
      << ", sct0=" << param_.bSceneChangeT0 << ", numRef=" << param_.iNumRefFrame
      << ", force_standard=" << force_standard_
      << ", lumo264_encoder_=" << static_cast<const void*>(lumo264_encoder_) << Bind();

  // The trace options are set before InitializeExt so that messages written during initialisation
  // already reach TraceCallback.
  int32_t trace_level = kTraceLevelWarnings;
  lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_TRACE_LEVEL, &trace_level);
  lumo::LumoTraceCallback trace = &H264EncoderImpl::TraceCallback;
  lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_TRACE_CALLBACK, &trace);
  // The option takes the address of the pointer, not the pointer itself. TraceCallback casts the
  // value back to this object, so the library encoder must not outlive it; the destructor ensures
  // that through Release.
  void* context = this;
  lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_TRACE_CALLBACK_CONTEXT, &context);

  const int32_t init = lumo264_encoder_->InitializeExt(&param_);
  // Sent on success and on failure alike, with the outcome in `result`. After a failure the
  // listener also gets an error event and then the destroy event from Release.
  if (callback_) {
    auto event = std::make_shared<VideoEncoderEventCreate>();
    event->encoder = name_;
    event->result = init;
    event->cost_ms = static_cast<int32_t>(Now() - start_ms);
    event->width = static_cast<int32_t>(width_);
    event->height = static_cast<int32_t>(height_);
    callback_->OnEncoderEvent(event);
  }
  if (init != 0) {
    VENC_LOG(LS_ERROR, kClass, "info")
        << "failed to init lumo264 encoder, lumo264_encoder_="
        << static_cast<const void*>(lumo264_encoder_) << ", w=" << param_.iPicWidth
        << ", h=" << param_.iPicHeight << ", iusage=" << param_.iUsageType
        << ", ibc=" << param_.bEnableIBC << ", rcc=" << param_.bEnableRCC
        << ", LTR=" << param_.bEnableLongTermReference << ", preset=" << param_.iPreset
        << ", sccopt=" << param_.bSCCOpt << ", sct0=" << param_.bSceneChangeT0
        << ", fps=" << param_.fMaxFrameRate << ", maxbps=" << param_.iMaxBitrate
        << ", targetbps=" << param_.iTargetBitrate << ", numTL=" << param_.iTemporalLayerNum
        << ", numRef=" << param_.iNumRefFrame << ", LTR=" << param_.bEnableLongTermReference
        << ", numLTRRef=" << param_.iLTRRefNum << Bind();
    SendError(kErrorInit, init);
    // The library object exists although its initialisation failed. Release destroys it and clears
    // the pointer, so later calls see no encoder.
    Release();
    return kEncoderError;
  }

  int32_t format = lumo::videoFormatI420;
  lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_DATAFORMAT, &format);
  // Replaces the profile that the fill methods wrote, which is fixed to Main in modes 1 and 2. A
  // refusal is only logged and set-up continues.
  lumo::SProfileInfo profile{0, profile_idc_};
  if (lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_PROFILE, &profile) != 0) {
    VENC_LOG(LS_WARNING, kClass, "info") << "failed to set lumo264 profile" << Bind();
  }
  int32_t interval = kStatisticsIntervalMs;
  lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_STATISTICS_LOG_INTERVAL, &interval);
  if (h264_config_.stats != 0) {
    // The statistics need the encoder's PSNR, which it computes only when asked.
    bool psnr = true;
    lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_CALC_PSNR, &psnr);
  }
  // Preset 2 is for screen content with scc_tools; everything else gets -1. SetPreset also reads
  // the encoder's full record back into param_, which UseSubPelMotion then builds on, so the order
  // matters.
  SetPreset(h264_config_.scc_tools && mode_ == 1 ? 2 : -1);
  if (mode == 1 && mode_ == 0) UseSubPelMotion();
  VENC_LOG(LS_INFO, kClass, "info") << "init encode success" << Bind();
  return kEncoderOk;
}

// Fixed set-up with one temporal and one spatial layer. The defaults are loaded first so that the
// assignments below override them. The quantiser range is 15 to 40 here, whatever maxqp_ and
// min_qp_ hold, and the picture size comes straight from the settings.
void H264EncoderImpl::FillParamsMode1(const VideoEncoderSettings& settings, lumo::SEncParamExt* p) {
  lumo264_encoder_->FillDefaultParams(p);
  p->iUsageType = lumo::CAMERA_VIDEO_REAL_TIME;
  p->iTemporalLayerNum = 1;
  p->iSpatialLayerNum = 1;
  p->iRCMode = lumo::RC_BITRATE_MODE;
  p->iPreset = 1;
  p->iMaxQp = 40;
  p->iMinQp = 15;
  p->bSCCOpt = true;
  p->bEnableIBC = false;
  p->bEnableLongTermReference = false;
  p->iEntropyCodingModeFlag = 1;
  p->iLoopFilterDisableIdc = 0;
  p->uiIntraPeriod = static_cast<uint32_t>(key_interval_);
  p->fMaxFrameRate = settings.max_framerate;
  p->iPicWidth = settings.width;
  p->iPicHeight = settings.height;
  p->iTargetBitrate = static_cast<int32_t>(settings.start_bitrate * 1000);
  p->iMaxBitrate = static_cast<int32_t>(settings.max_bitrate * 1000);
  p->bEnableDenoise = false;
  p->bEnableBackgroundDetection = false;
  p->bEnableSceneChangeDetect = false;
  p->bEnableFrameSkip = false;
  p->bSimulcastAVC = false;
  SetLayer0(*p, lumo::PRO_MAIN, p);
  // Set after SetLayer0, which does not write a level.
  p->sSpatialLayers[0].uiLevelIdc = level_idc_;
  p->sSpatialLayers[0].sSliceArgument.uiSliceMode = lumo::SM_SINGLE_SLICE;
  p->sSpatialLayers[0].sSliceArgument.uiSliceNum = 1;
  // A live picture of 720p30 needs a second core to stay in real time: with threads to spare it
  // is coded as two slices on two threads. More slices would cost rate at every boundary for a
  // margin the push does not need.
  const int32_t slices = std::clamp<int32_t>(threads_, 1, kLiveSliceThreads);
  // A thread count of 8 is clamped to 2 and a count of 0 is raised to 1. Threads and slices are
  // kept equal, so each slice has a thread of its own.
  p->iMultipleThreadIdc = slices;
  if (slices > 1) {
    p->sSpatialLayers[0].sSliceArgument.uiSliceMode = lumo::SM_FIXEDSLCNUM_SLICE;
    p->sSpatialLayers[0].sSliceArgument.uiSliceNum = static_cast<uint32_t>(slices);
  }
}

// Like mode 1 a single-layer set-up at the requested size, but with one reference frame and one
// slice whatever the thread count. Usage type, preset and quantiser limits keep the library's
// defaults.
void H264EncoderImpl::FillParamsMode2(const VideoEncoderSettings& settings, lumo::SEncParamExt* p) {
  lumo264_encoder_->FillDefaultParams(p);
  p->iPicWidth = settings.width;
  p->iPicHeight = settings.height;
  p->fMaxFrameRate = settings.max_framerate;
  p->iEntropyCodingModeFlag = 1;
  p->iNumRefFrame = 1;
  p->iMultipleThreadIdc = 0;
  p->iRCMode = lumo::RC_BITRATE_MODE;
  p->iTargetBitrate = static_cast<int32_t>(settings.start_bitrate * 1000);
  p->iMaxBitrate = static_cast<int32_t>(settings.max_bitrate * 1000);
  p->iTemporalLayerNum = 1;
  p->iSpatialLayerNum = 1;
  p->iLoopFilterDisableIdc = 0;
  p->bEnableDenoise = false;
  p->bEnableBackgroundDetection = false;
  p->bEnableAdaptiveQuant = false;
  p->bEnableSceneChangeDetect = false;
  p->bEnableFrameSkip = false;
  p->iComplexityMode = 1;
  p->eSpsPpsIdStrategy = lumo::CONSTANT_ID;
  p->uiIntraPeriod = static_cast<uint32_t>(key_interval_);
  SetLayer0(*p, lumo::PRO_MAIN, p);
  // Level 4.1 regardless of the settings; level_idc_ is not consulted in this mode.
  p->sSpatialLayers[0].uiLevelIdc = 41;
  p->sSpatialLayers[0].sSliceArgument.uiSliceMode = lumo::SM_SINGLE_SLICE;
  p->sSpatialLayers[0].sSliceArgument.uiSliceNum = 1;
}

// The configurable set-up: it combines h264_config_ with the members that InitEncode derived just
// before. Several blocks override earlier ones, so their order is part of the result.
void H264EncoderImpl::FillParamsMode0(const VideoEncoderSettings& settings, lumo::SEncParamExt* p) {
  const H264EncoderConfig& c = h264_config_;
  lumo264_encoder_->FillDefaultParams(p);
  const bool screen = mode_ == 1;
  if (screen) {
    p->iUsageType = lumo::SCREEN_CONTENT_REAL_TIME;
    p->bSCCOpt = c.scc_opt;
    // Intra block copy needs both config flags and the permission member, and applies to screen
    // content only.
    if (c.scc_opt && c.ibc && non_standard_scc_allowed_) {
      p->bEnableIBC = true;
      VENC_LOG(LS_INFO, kClass, "info") << "lumo264 enable non_stand_scc" << Bind();
    }
  } else {
    p->iUsageType = lumo::CAMERA_VIDEO_REAL_TIME;
  }
  p->iPicWidth = static_cast<int32_t>(width_);
  p->iPicHeight = static_cast<int32_t>(height_);
  p->iTargetBitrate = static_cast<int32_t>(target_bps_);
  p->iMaxBitrate = static_cast<int32_t>(max_bps_);
  if (c.constant_pps_id) p->eSpsPpsIdStrategy = lumo::CONSTANT_ID;
  // Also turns bSCCOpt on for camera content, and for screen content even when scc_opt is off.
  if (c.low_min_qp) {
    p->bSCCOpt = true;
    p->bEnableBackgroundDetection = false;
  }
  p->bEnableRCC = c.non_standard_rcc && non_standard_rcc_allowed_;
  if (p->bEnableRCC) {
    VENC_LOG(LS_INFO, kClass, "info") << "lumo264 enable non_stand_rcc" << Bind();
  }
  // Must stay after the IBC and RCC decisions above, as it cancels both whatever the config and
  // permissions allowed.
  if (force_standard_) {
    VENC_LOG(LS_INFO, kClass, "info")
        << "lumo264 force use standard encoder for file recorder" << Bind();
    p->bEnableIBC = false;
    p->bEnableRCC = false;
  }
  p->fMaxFrameRate = framerate_;
  p->bEnableFrameSkip = frame_skip_ != 0;
  p->uiMaxNalSize = 0;
  p->uiIntraPeriod = static_cast<uint32_t>(key_interval_);
  p->iMultipleThreadIdc = threads_;
  p->iTemporalLayerNum = num_temporary_layers_;
  VENC_LOG(LS_INFO, kClass, "info")
      << "3stream num_temporary_layers_=" << static_cast<char>('0' + num_temporary_layers_)
      << " Lumo264 version is " << 1 << "." << 8 << Bind();
  // Passes the layer's own profile back in, so the default from FillDefaultParams stays until
  // InitEncode sets the profile option.
  SetLayer0(*p, p->sSpatialLayers[0].uiProfileIdc, p);
  p->sSpatialLayers[0].uiLevelIdc = level_idc_;
  p->sSpatialLayers[0].sSliceArgument.uiSliceMode = lumo::SM_FIXEDSLCNUM_SLICE;
  p->sSpatialLayers[0].sSliceArgument.uiSliceNum = 1;
  p->iMaxQp = maxqp_;
  p->iMinQp = min_qp_;
  // Screen content, or a longer side above 1300, keeps the library's default entropy mode.
  // InitEncode may still switch CABAC off afterwards for Baseline.
  if (!screen && std::max(width_, height_) <= 1300) p->iEntropyCodingModeFlag = entropy_cabac_;
  // Judged by the requested size, not by width_ and height_. Camera content of 320x180 uses
  // bitrate mode and 160x120 uses quality mode; screen content uses quality mode unless
  // force_bitrate_rc is set.
  const bool rate_mode =
      c.force_bitrate_rc || (!screen && std::max(settings.width, settings.height) >= 320);
  p->iRCMode = rate_mode ? lumo::RC_BITRATE_MODE : lumo::RC_QUALITY_MODE;
  if (c.ltr == 1) {
    p->bEnableLongTermReference = true;
    p->iLTRRefNum = 1;
    p->iLtrMarkPeriod = num_temporary_layers_ == 3 ? 1 : 2;
    VENC_LOG(LS_INFO, kClass, "info") << "enable LTR" << Bind();
  }
  p->bEnableSceneChangeDetect = false;
  p->bEnableAdaptiveQuant = false;
  p->bSceneChangeT0 = c.scene_change_t0;
  // Comes last because it replaces the thread count and the single slice set above with two slices
  // and a thread setting of 0.
  if (c.scc_tools && p->iUsageType == lumo::SCREEN_CONTENT_REAL_TIME) {
    p->iMultipleThreadIdc = 0;
    p->sSpatialLayers[0].sSliceArgument.uiSliceMode = lumo::SM_FIXEDSLCNUM_SLICE;
    p->sSpatialLayers[0].sSliceArgument.uiSliceNum = 2;
  }
}

// Can be called repeatedly: without an encoder it returns kEncoderOk and sends no event.
// InitEncode and the destructor rely on this.
int32_t H264EncoderImpl::Release() {
  VENC_LOG(LS_INFO, kClass, "api") << "release" << Bind();
  if (lumo264_encoder_ == nullptr) return kEncoderOk;
  const int64_t start_ms = Now();
  // A non-zero result from Uninitialize ends the process, as RTC_CHECK is fatal.
  RTC_CHECK(0 == lumo264_encoder_->Uninitialize()) << "0 == lumo264_encoder_->Uninitialize()";
  lumo::DestroyH264SVCEncoder(lumo264_encoder_);
  // Cleared before the destroy event goes out, so a listener that calls back into this object
  // finds no encoder instead of a destroyed one.
  lumo264_encoder_ = nullptr;
  if (callback_) {
    auto event = std::make_shared<VideoEncoderEventDestroy>();
    event->encoder = name_;
    event->result = 0;
    event->cost_ms = static_cast<int32_t>(Now() - start_ms);
    callback_->OnEncoderEvent(event);
  }
  return kEncoderOk;
}

int32_t H264EncoderImpl::RegisterEncodeCompleteCallback(VideoEncoderCallback* callback) {
  VENC_LOG(LS_INFO, kClass, "api")
      << "register encode complete callback=" << static_cast<const void*>(callback) << Bind();
  // The raw pointer is kept until replaced, and Release still uses it, so the callback must stay
  // valid until then. Null stops the events.
  callback_ = callback;
  return kEncoderOk;
}

// Writes the answer into the option object itself. An unknown type leaves the object untouched and
// still returns kEncoderOk, so the result does not show whether a value was filled in.
int32_t H264EncoderImpl::GetOption(std::shared_ptr<VideoEncoderOptionBase> option) {
  if (!option) return kEncoderOk;
  switch (option->type) {
    case kOptionInputKind:
      option->value = 0;
      break;
    case kOptionWidthAlignment:
      option->value = 2;
      break;
    case kOptionImplementationName:
      option->text = name_;
      break;
    default:
      break;
  }
  return kEncoderOk;
}

// Null options and unknown types are ignored with kEncoderOk. A config is only stored here;
// InitEncode reads it while building its parameters, so it must be set beforehand to shape the
// set-up.
int32_t H264EncoderImpl::SetOption(std::shared_ptr<VideoEncoderOptionBase> option) {
  if (!option) return kEncoderOk;
  if (option->type == kOptionH264Config) {
    // Both the type value and the actual class must match; an object of another class carrying
    // this type is ignored.
    if (auto config = std::dynamic_pointer_cast<VideoEncoderOptionH264Config>(option)) {
      h264_config_ = config->config;
    }
  } else if (option->type == kOptionQpRange) {
    // The maximum is packed in bits 8 to 15 and the minimum in bits 0 to 7: 0x330A means 51 and
    // 10.
    SetQPLimit((option->value >> 8) & 0xff, option->value & 0xff);
  }
  return kEncoderOk;
}

// Changes rates on a running encoder. Zero for either value is refused before anything is stored.
int32_t H264EncoderImpl::SetRates(uint32_t bitrate_bps, uint32_t framerate) {
  if (lumo264_encoder_ == nullptr) return kEncoderUninitialized;
  if (bitrate_bps == 0 || framerate == 0) return kResultBadParameter;
  framerate_ = static_cast<float>(framerate);
  // Capped at the maximum given to InitEncode: with max_bps_ at 2000000, a request for 3000000 is
  // set as 2000000. The log line below shows both numbers.
  target_bps_ = std::min(bitrate_bps, max_bps_);
  lumo::SBitrateInfo bitrate{lumo::MAX_SPATIAL_LAYER_NUM, static_cast<int32_t>(target_bps_)};
  lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_BITRATE, &bitrate);
  float rate = framerate_;
  lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_FRAME_RATE, &rate);
  VENC_LOG(LS_VERBOSE, kClass, "info")
      << "set rate, target_bps=" << bitrate_bps << ", final_bps=" << target_bps_
      << ", framerate=" << framerate_ << Bind();
  return kEncoderOk;
}

int32_t H264EncoderImpl::SetPreset(int32_t preset) {
  if (lumo264_encoder_ == nullptr) return 0;
  VENC_LOG(LS_INFO, kClass, "info") << "set preset from " << preset_ << " to " << preset << Bind();
  preset_ = preset;
  param_.iPreset = preset;
  lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_PRESET, &preset);
  // Refreshes param_ with whatever the encoder now uses, since a preset may change other fields.
  // The returned value is the result of this read, not of setting the preset.
  return lumo264_encoder_->GetOption(lumo::ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &param_);
}

// The live set-up's preset searches whole samples only. Camera pictures move by fractions of a
// sample: half- and quarter-sample refinement saves a tenth of the bits or more on detailed moving
// content for about a third more time per picture, well inside 720p30 on one core.
void H264EncoderImpl::UseSubPelMotion() {
  if (lumo264_encoder_ == nullptr) return;
  // The whole record is sent back with one field changed, so param_ must be current here; the read
  // at the end of SetPreset provides that.
  param_.iSubPelRefine = kLiveSubPelRefine;
  if (lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &param_) != 0) {
    VENC_LOG(LS_WARNING, kClass, "info") << "sub-pel motion refused" << Bind();
  }
  // Read back even after a refusal, so that param_ describes the encoder's real state and not the
  // rejected request.
  lumo264_encoder_->GetOption(lumo::ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &param_);
}

// The step is passed for both on and off. Without an encoder nothing changes and the result is
// still 0.
int32_t H264EncoderImpl::SetFastQP(bool on) {
  if (lumo264_encoder_ == nullptr) return 0;
  VENC_LOG(LS_INFO, kClass, "info") << "set fastqp from " << fast_qp_ << " to " << on << Bind();
  lumo::SFastConverge converge{on, kFastQpStep};
  lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_RC_FAST_CONVERGE, &converge);
  fast_qp_ = on;
  return 0;
}

// Records the index for the next log line and returns the library's own result.
int32_t H264EncoderImpl::SetSpeedup(int32_t index) {
  if (lumo264_encoder_ == nullptr) return 0;
  VENC_LOG(LS_INFO, kClass, "info") << "set speedup from " << speedup_ << " to " << index << Bind();
  speedup_ = index;
  return lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_SPEEDUP, &index);
}

// Sets a temporary range without touching maxqp_ and min_qp_, so SetQPNormal can restore the usual
// one.
int32_t H264EncoderImpl::SetQPLimit(int32_t max_qp, int32_t min_qp) {
  VENC_LOG(LS_VERBOSE, kClass, "info")
      << "lumo264 SetQPLimit, max_qp=" << max_qp << ", min_qp=" << min_qp << Bind();
  if (lumo264_encoder_ == nullptr) return kEncoderUninitialized;
  // If either value is below 1, both are replaced: a call with 40 and 0 gives the range 35 to 51.
  if (max_qp < 1 || min_qp < 1) {
    min_qp = 35;
    max_qp = 51;
  }
  // The struct takes the minimum first, the reverse of this method's argument order.
  lumo::SMinMaxQp range{min_qp, max_qp};
  lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_MINMAX_QP, &range);
  return kEncoderOk;
}

// Goes back to the range InitEncode stored, for example 22 to 34 for camera content with no config
// flag set.
int32_t H264EncoderImpl::SetQPNormal() {
  VENC_LOG(LS_VERBOSE, kClass, "info") << "lumo264 SetQPNormal" << Bind();
  if (lumo264_encoder_ == nullptr) return kEncoderUninitialized;
  lumo::SMinMaxQp range{min_qp_, maxqp_};
  return lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_MINMAX_QP, &range);
}

int32_t H264EncoderImpl::EncoderParamForTesting(lumo::SEncParamExt* out) const {
  if (lumo264_encoder_ == nullptr) return kEncoderUninitialized;
  // Asks the encoder itself instead of copying param_, so a test sees the values really in use.
  return lumo264_encoder_->GetOption(lumo::ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, out);
}

int32_t H264EncoderImpl::DumpReconstructionForTesting(const std::string& path) {
  if (lumo264_encoder_ == nullptr) return kEncoderUninitialized;
  // Selects spatial layer 0, the only one the fill methods configure. The struct points into
  // `path` and makes no copy.
  lumo::SDumpLayer dump{0, path.c_str()};
  return lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_DUMP_FILE, &dump);
}

// Static, because the library takes a plain function pointer; the object arrives through
// `context`. A null context still logs the text, only without an object to attach it to.
void H264EncoderImpl::TraceCallback(void* context, int32_t /*level*/, const char* text) {
  const H264EncoderImpl* self = static_cast<const H264EncoderImpl*>(context);
  if (self == nullptr) {
    RTC_LOG(LS_INFO) << "lumo264 encoder trace:" << text;
    return;
  }
  self->LogTrace(text);
}

}  // namespace avbase
