// The per-frame path of the software H.264 encoder wrapper: receiver feedback, size changes,
// key-frame requests, speed and temporal-layer adaptation, the encoder call and the output.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "media_core/common/base/checks.h"
#include "media_core/common/video/video_encoder/encoder_log.h"
#include "media_core/common/video/video_encoder/h264_encoder_impl.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

namespace avbase {
namespace {

// Encode is the entry point and fixes the order: feedback and stream requests go to the codec
// first, then a key-frame request, a size change and the adaptations, and last the picture itself,
// so that each setting is in force for the picture it came with. param_ is the wrapper's copy of
// the codec's parameters; several steps edit it and send it whole, so it has to stay in step with
// what was set through narrower options, and some steps read it back for that reason.
// DeliverOutput turns the codec's layers into one image and then updates the ids and times that
// the next Encode call relies on. Picture statistics are the one thing shared by all wrappers of
// the process, and a mutex guards them.
constexpr char kClass[] = "H264EncoderImpl";

// Goes to SendError as the major code when EncodeFrame fails; the codec's own result is the minor
// code.
constexpr int32_t kErrorEncode = -12101004;
constexpr int32_t kResultBadParameter = -4;
// The bound is inclusive: a request exactly 600 ms after the last forced key frame still waits.
constexpr int64_t kMinKeyFrameSpacingMs = 600;
constexpr int64_t kStatisticsLogMs = 5000;
constexpr int32_t kMarkingNone = 3;
// A marking of this type is logged and goes no further; kMarkingLtr is the type that is passed on
// to the codec.
constexpr int32_t kMarkingResolution = 3;
constexpr int32_t kMarkingLtr = 4;

// The long-term-reference records the encoder takes with options 18 and 19.
struct LtrRecoveryRequest {
  // This record and the next one reach the codec as bare addresses, so the order and types of
  // their fields must match what the codec reads for options 18 and 19.
  int32_t uiFeedbackType;
  uint32_t uiIDRPicId;
  int32_t iPpsId;
  // Signed on purpose: the 16-bit value 0xffff in a feedback item arrives here as -1.
  int32_t iLastCorrectFrameNum;
  int32_t iCurrentFrameNum;
  int32_t iLayerId;
  bool bIAllowed;
};
struct LtrMarkingFeedback {
  int32_t uiFeedbackType;
  uint32_t uiIDRPicId;
  int32_t iLTRFrameNum;
  int32_t iLayerId;
};

// PSNR and size totals of every wrapper of the process (main streams only).
struct PictureTotals {
  int64_t count = 0;
  int64_t bytes = 0;
  double psnr[3] = {};
  // Adds up totals only; the averages are worked out when AddStatistics logs. `p` must point to
  // three values, for Y, U and V.
  void Add(const float* p, int32_t size) {
    ++count;
    bytes += size;
    for (int i = 0; i < 3; ++i) psnr[i] += p[i];
  }
};
struct ProcessStatistics {
  std::mutex mutex;
  PictureTotals all, intra, recovery;
  // Negative until the first log line, which lets the first picture log without waiting for the
  // interval.
  int64_t last_log_ms = -1;
};
// The static is built on first use, which C++ makes thread-safe, so encoders on different queues
// may call this at the same time. The contents still need the mutex.
ProcessStatistics& Statistics() {
  static ProcessStatistics statistics;
  return statistics;
}

// Chroma sides round up, so odd sizes have room: 5x3 gives 15 + 2 * 3 * 2 = 27 bytes. The 64-bit
// arguments keep the product from overflowing for large pictures.
int64_t I420Size(int64_t w, int64_t h) { return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2); }

}  // namespace

// Works on the difference of two picture order counts that restart after 65535. POC 8 against 4
// gives 4 and returns 2; POC 2 against 65534 gives -65532, which becomes 4 after the wrap and also
// returns 2. A distance of 10 or more is taken as a recovery frame and returns 0, so the result
// never exceeds 4, and a caller must look at *recovery to tell that 0 from a short distance.
uint8_t H264EncoderImpl::RefPicIdDelta(int32_t poc, int32_t ref_poc, bool* wrapped,
                                       bool* recovery) {
  int32_t delta = poc - ref_poc;
  *wrapped = delta < 0;
  if (delta < 0) delta += 65536;
  *recovery = delta >= 10;
  return *recovery ? 0 : static_cast<uint8_t>(delta / 2);
}

void H264EncoderImpl::LogTrace(const char* text) const {
  VENC_LOG(LS_INFO, kClass, "info") << "lumo264 encoder trace:" << text << Bind();
}

// The longer side decides, whatever the orientation: 1280x720 and 720x1280 qualify, 1920x1080 does
// not. It reads width_ and height_, so those must hold the new size before it is called.
bool H264EncoderImpl::CabacBySize() const {
  return mode_ == 0 && h264_config_.cabac_by_size && std::max(width_, height_) <= 1300;
}

// Each feedback item packs one message into 48 bits, and bit 47 tells the two kinds apart. Clear
// means a marking: type in bits 0-7, PPS id in 8-15, IDR id in 16-31, frame number in 32-46. Set
// means a recovery request: last correct frame number in bits 0-15, IDR id in 16-31, PPS id in
// 32-39, current frame number in 40-46. For example 0x000500020004 is a marking of type 4 for
// frame 5 of IDR 2, which is passed to the codec.
void H264EncoderImpl::ApplyFeedback(const VideoFrame& frame) {
  const VideoFrameFeedback& feedback = frame.feedback;
  if (!feedback.filled) return;
  LtrMarkingFeedback marking{kMarkingNone, 65535, -1, 0};
  LtrRecoveryRequest request{};
  // The count comes with the frame; clamping it keeps the loop inside the items array even when it
  // is negative or too large.
  const int32_t count = std::clamp(feedback.count, 0, VideoFrameFeedback::kMaxItems);
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t item = static_cast<uint64_t>(feedback.items[i]);
    const int64_t now = Now();
    if ((item >> 47 & 1) == 0) {
      // Any marking refreshes this time, including types that are not forwarded. It sets the
      // interval for later recovery requests.
      last_feedback_ms_ = now;
      marking.uiFeedbackType = static_cast<int32_t>(item & 0xff);
      const int32_t pps_id = static_cast<int32_t>(item >> 8 & 0xff);
      marking.uiIDRPicId = static_cast<uint32_t>(item >> 16 & 0xffff);
      marking.iLTRFrameNum = static_cast<int32_t>(item >> 32 & 0x7fff);
      if (marking.iLTRFrameNum == 0) {
        VENC_LOG(LS_INFO, kClass, "info")
            << "encoder received idr=" << marking.uiIDRPicId
            << " feedback, this=" << static_cast<const void*>(this) << Bind();
      }
      if (marking.uiFeedbackType == kMarkingResolution) {
        VENC_LOG(LS_INFO, kClass, "info")
            << "encoder received resolution changing feedback whose ppsid=" << pps_id << Bind();
      } else if (marking.uiFeedbackType == kMarkingLtr) {
        VENC_LOG(LS_VERBOSE, kClass, "info")
            << "encoder received LTR_Marking_Feedback! frameNum=" << marking.iLTRFrameNum
            << ", idrNr=" << marking.uiIDRPicId << Bind();
        lumo264_encoder_->SetOption(lumo::ENCODER_LTR_MARKING_FEEDBACK, &marking);
      }
    } else {
      request.uiFeedbackType = 1;
      request.iLastCorrectFrameNum = static_cast<int16_t>(item & 0xffff);
      request.uiIDRPicId = static_cast<uint32_t>(item >> 16 & 0xffff);
      request.iPpsId = static_cast<int32_t>(item >> 32 & 0xff);
      request.iCurrentFrameNum = static_cast<int32_t>(item >> 40 & 0x7f);
      request.iLayerId = 0;
      VENC_LOG(LS_INFO, kClass, "info")
          << "encoder received ltr recovery request, rpsi_nat_str=" << feedback.items[i]
          << ", lastCorFn=" << request.iLastCorrectFrameNum << ", IDRNr=" << request.uiIDRPicId
          << ", curFn=" << request.iCurrentFrameNum << ", ppsid=" << request.iPpsId
          << ", this=" << static_cast<const void*>(this) << Bind();
      // Recent markings make the rule stricter. With the last key frame 2000 ms ago, a marking 6 s
      // old gives an interval of 1000 and an intra picture is allowed; a marking 1 s old gives
      // 3000 and it is not.
      const int64_t interval = now - last_feedback_ms_ > 4999 ? 1000 : 3000;
      request.bIAllowed = now - last_key_frame_ms_ > interval;
      VENC_LOG(LS_VERBOSE, kClass, "info")
          << "encoder receive LTR_RECOVERY_REQUEST! idrInterval=" << interval
          << ", IAllowed=" << request.bIAllowed << Bind();
      // Mode 0 forwards every request. Other modes drop those that follow a forwarded one within
      // the interval, and a dropped request does not restart the wait, because last_recovery_ms_
      // moves only when one is sent.
      if (mode_ == 0 || now - last_recovery_ms_ > interval) {
        lumo264_encoder_->SetOption(lumo::ENCODER_LTR_RECOVERY_REQUEST, &request);
        last_recovery_ms_ = now;
      }
    }
    marking.uiFeedbackType = kMarkingNone;
    request.uiFeedbackType = 0;
  }
}

// With three layers configured and two active, the codec is given 3 and then 2. param_ itself goes
// back to the active count before the second set, so the adaptation's choice survives the call.
void H264EncoderImpl::ApplyParamWithTemporalRaise() {
  const bool adapted = h264_config_.temporal_by_fps || h264_config_.temporal_for_multiparty;
  if (adapted && param_.iTemporalLayerNum < num_temporary_layers_) {
    const int32_t active = param_.iTemporalLayerNum;
    param_.iTemporalLayerNum = num_temporary_layers_;
    lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &param_);
    param_.iTemporalLayerNum = active;
  }
  lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &param_);
}

// Request 1 turns IBC off and request 2 turns RCC off; any other value leaves both as they are.
// Nothing here turns them on again.
int32_t H264EncoderImpl::SetStandardStream(int32_t request) {
  VENC_LOG(LS_INFO, kClass, "info")
      << "lumo264 SetStandardStream, old non_stand_scc=" << param_.bEnableIBC
      << ", old non_stand_rcc=" << param_.bEnableRCC << Bind();
  if (lumo264_encoder_ == nullptr) return kEncoderUninitialized;
  if (request == 1) param_.bEnableIBC = false;
  if (request == 2) param_.bEnableRCC = false;
  entropy_cabac_ = CabacBySize() ? 1 : 0;
  // The baseline profile has no CABAC in H.264, so the flag is forced to 0 there whatever the size
  // rule says.
  param_.iEntropyCodingModeFlag = profile_idc_ == lumo::PRO_BASELINE ? 0 : entropy_cabac_;
  ApplyParamWithTemporalRaise();
  // The bitrate and frame rate are sent again after the parameter set, from target_bps_ and
  // framerate_, because param_ is not refreshed with their current values here.
  lumo::SBitrateInfo bitrate{lumo::MAX_SPATIAL_LAYER_NUM, static_cast<int32_t>(target_bps_)};
  lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_BITRATE, &bitrate);
  float rate = framerate_;
  lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_FRAME_RATE, &rate);
  return kEncoderOk;
}

// The caller stores the new size in width_ and height_ first; this carries it to the codec and
// then redoes what depends on the picture area: the preset in mode 0, and the quantiser range.
int32_t H264EncoderImpl::SetResolution() {
  VENC_LOG(LS_INFO, kClass, "info")
      << "lumo264 SetResolution, oldW=" << param_.iPicWidth << " oldH=" << param_.iPicHeight
      << " newW=" << width_ << " newH=" << height_ << ", cur maxqp_=" << maxqp_
      << ", fastqp=" << fast_qp_ << ", picid=" << picture_id_ << Bind();
  if (lumo264_encoder_ == nullptr) return kEncoderUninitialized;
  param_.iPicWidth = param_.sSpatialLayers[0].iVideoWidth = static_cast<int32_t>(width_);
  param_.iPicHeight = param_.sSpatialLayers[0].iVideoHeight = static_cast<int32_t>(height_);
  // True once the full parameter set has been sent for a change of entropy coder. That set already
  // carries the new size, so the separate resolution option is skipped.
  bool applied = false;
  if (mode_ == 0 && h264_config_.cabac_by_size) {
    const int32_t cabac = CabacBySize() ? 1 : 0;
    if (cabac != entropy_cabac_) {
      entropy_cabac_ = cabac;
      param_.iEntropyCodingModeFlag = profile_idc_ == lumo::PRO_BASELINE ? 0 : cabac;
      ApplyParamWithTemporalRaise();
      applied = true;
    }
  }
  if (!applied) {
    lumo::SResolution size{static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
    // The narrow option is tried first; if the codec refuses it, the whole parameter set is sent
    // instead.
    if (lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_RESOLUTION_CHANGE, &size) == 0) {
      VENC_LOG(LS_INFO, kClass, "info")
          << "lumo264 frame encoding non-stand RESOLUTION_CHANGE succeed"
          << ", picid=" << picture_id_ << Bind();
    } else {
      lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &param_);
    }
  }
  param_.sSpatialLayers[0].fFrameRate = framerate_;
  param_.sSpatialLayers[0].iSpatialBitrate = static_cast<int32_t>(target_bps_);
  lumo::SBitrateInfo bitrate{lumo::MAX_SPATIAL_LAYER_NUM, static_cast<int32_t>(target_bps_)};
  lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_BITRATE, &bitrate);
  float rate = framerate_;
  lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_FRAME_RATE, &rate);
  // Reads back what the codec actually runs with. The quantiser limits below must be written to
  // param_ after this line, or the read would overwrite them.
  lumo264_encoder_->GetOption(lumo::ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &param_);

  const int64_t pixels = static_cast<int64_t>(width_) * height_;
  if (mode_ == 0) {
    const int32_t row = h264_config_.preset_by_resolution;
    int32_t preset = preset_;
    if (row == 1 || row == 2) {
      // Row 1 splits at 640x360 and 960x540: a smaller picture gets preset 2, 640x360 itself
      // (230400) gets 1, and above 518400 it is 0. In row 2 both bounds are 1280x720, so preset 1
      // applies at exactly that area, 2 below it and 0 above.
      const int64_t first = row == 1 ? 230400 : 921600;
      const int64_t second = row == 1 ? 518400 : 921600;
      preset = pixels < first ? 2 : (pixels <= second ? 1 : 0);
      if (preset != preset_) {
        VENC_LOG(LS_INFO, kClass, "info") << "lumo264 setPreset due to resolution change" << Bind();
        SetPreset(preset);
      }
    } else if (row == 0) {
      // Without a row in the table, 480x270 (129600 pixels) and smaller use preset 2, and larger
      // pictures ask SetPreset for -1. Comparing with preset_ avoids setting the same preset
      // again.
      if (pixels <= 129600) {
        VENC_LOG(LS_INFO, kClass, "info")
            << "lumo264 setPreset=2 due to resolution less equal than 480x270" << Bind();
        preset = 2;
      } else {
        preset = -1;
      }
      if (preset != preset_) SetPreset(preset);
    }
  }
  // Up to 320x240 pixels the minimum is only lowered: 22 becomes 15, while 8 stays 8.
  if (pixels <= 76800) {
    if (min_qp_ > 15) min_qp_ = 15;
  } else {
    // Recomputed from the settings and not from the old value, so the cap of a small picture does
    // not stick when the size grows again.
    min_qp_ = h264_config_.low_min_qp ? 8 : (h264_config_.min_qp_mode == 1 ? 15 : 22);
  }
  // Kept in param_ as well as sent through the range option, because later steps send param_ whole
  // and would otherwise bring back the old limits.
  param_.iMinQp = min_qp_;
  param_.iMaxQp = maxqp_;
  lumo::SMinMaxQp range{min_qp_, maxqp_};
  lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_MINMAX_QP, &range);
  VENC_LOG(LS_INFO, kClass, "info")
      << "lumo264 re-set minqp according to resolution: minqp= " << min_qp_ << " maxqp= " << maxqp_
      << Bind();
  return kEncoderOk;
}

// Counts pictures in a row by load and changes the settings after a long enough run. Between 700
// and 1200 all counters return to zero, which keeps the settings from swinging back and forth.
// With the default settings it returns at once.
void H264EncoderImpl::AdaptSpeed() {
  if (!h264_config_.ibc && h264_config_.preset_by_resolution < 1) return;
  // Milliseconds per picture times pictures per second, so about the milliseconds of encoding in
  // each second. At 24 fps, 50 ms gives 1200 and is neutral, 51 ms gives 1224 and is slow, 20 ms
  // gives 480 and is fast, and 10 ms gives 240 and is also very fast.
  const int32_t load = last_encode_ms_ * encode_fps_;
  if (load >= 1201) {
    ++slow_count_;
    fast_count_ = very_fast_count_ = 0;
  } else if (load >= 700) {
    slow_count_ = fast_count_ = very_fast_count_ = 0;
  } else {
    ++fast_count_;
    if (load < 400) ++very_fast_count_;
    slow_count_ = 0;
  }
  const float fps = framerate_;
  const bool screen = mode_ == 1;
  const bool one_slice = param_.sSpatialLayers[0].sSliceArgument.uiSliceNum <= 1;
  // The counters hold pictures, so multiplying by the frame rate turns seconds into a count: 48
  // slow pictures at 24 fps.
  if (slow_count_ >= 2 * fps) {
    if (screen && h264_config_.scc_tools && one_slice) {
      VENC_LOG(LS_INFO, kClass, "info")
          << "encoding too slow: actual encT>1.2*default encT! lasts 2 seconds " << slow_count_
          << " frames! set sliceNum=2!" << Bind();
      slow_count_ = 0;
    } else if (screen && slow_count_ >= 3 * fps && param_.bEnableIBC && speedup_ == 0) {
      VENC_LOG(LS_INFO, kClass, "info")
          << "encoding too slow: actual encT>1.2*default encT! lasts 3 seconds " << slow_count_
          << " frames! set speedupIdx=1!" << Bind();
      // Needs three seconds of slow pictures, 72 at 24 fps. Until then the counter is left to grow
      // past the two-second mark.
      SetSpeedup(1);
      slow_count_ = 0;
    } else if (!screen && param_.iPreset >= 1 && h264_config_.preset_by_resolution >= 1) {
      VENC_LOG(LS_INFO, kClass, "info")
          << "encoding too slow: actual encT>1.2*default encT! lasts 3 seconds " << slow_count_
          << " frames! set preset=" << param_.iPreset - 1 << Bind();
      // A lower preset number is the quicker setting, so load moves it down one step at a time,
      // stopping at 0. Clearing the counter gives the new preset a full run before the next step.
      SetPreset(param_.iPreset - 1);
      slow_count_ = 0;
    }
  } else if (fast_count_ >= 4 * fps) {
    const int32_t n = fast_count_;
    if (screen && speedup_ == 1 && param_.bEnableIBC) {
      VENC_LOG(LS_INFO, kClass, "info")
          << "encoding fast enough: actual encT<0.7*default encT! lasts 5 seconds " << n
          << " frames! set speedupIdx=0" << Bind();
      SetSpeedup(0);
      fast_count_ = very_fast_count_ = 0;
    } else if (screen && very_fast_count_ >= 30 * fps && h264_config_.scc_tools && !one_slice) {
      VENC_LOG(LS_INFO, kClass, "info")
          << "encoding fast enough: actual encT<0.4*default encT! lasts 30 seconds " << n
          << " frames! set sliceNum=1" << Bind();
      fast_count_ = very_fast_count_ = 0;
    } else if (!screen && param_.iPreset == 0 && h264_config_.preset_by_resolution >= 1) {
      VENC_LOG(LS_INFO, kClass, "info")
          << "encoding fast enough: actual encT<0.7*default encT! lasts 5 seconds " << n
          << " frames! set preset=" << 1 << Bind();
      // Leaving preset 0 takes four seconds of fast pictures, 96 at 24 fps.
      SetPreset(1);
      fast_count_ = very_fast_count_ = 0;
    } else if (!screen && param_.iPreset == 1 && very_fast_count_ >= 30 * fps &&
               h264_config_.preset_by_resolution >= 1) {
      VENC_LOG(LS_INFO, kClass, "info")
          << "encoding fast enough: actual encT<0.4*default encT! lasts 30 seconds " << n
          << " frames! set preset=" << 2 << Bind();
      // Going from preset 1 to 2 asks for much more headroom: 720 very fast pictures at 24 fps.
      // The counters were cleared on reaching preset 1 from 0, so that run starts afresh.
      SetPreset(2);
      fast_count_ = very_fast_count_ = 0;
    }
  }
}

// Each branch tests the current layer count, so the parameters are sent when the count changes and
// not for every picture. With both rules on, mode 1 and a maximum of 8 fps, a count of 1 goes to 3
// and then to 2 in one call, and stays at 2 afterwards.
void H264EncoderImpl::AdaptTemporalLayers() {
  if (h264_config_.temporal_for_multiparty && param_.iTemporalLayerNum == 1) {
    VENC_LOG(LS_INFO, kClass, "info")
        << "lumo264 set temporal layer num=3 from 1, due to !1v1 or bad network" << Bind();
    param_.iTemporalLayerNum = 3;
    lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &param_);
  }
  if (mode_ != 1 || !h264_config_.temporal_by_fps) return;
  if (max_fps_ < 10 && param_.iTemporalLayerNum == 3) {
    VENC_LOG(LS_INFO, kClass, "info") << "lumo264 set temporal layer num=2 from 3, due to max fps("
                                      << max_fps_ << ") < 10" << Bind();
    param_.iTemporalLayerNum = 2;
    lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &param_);
  } else if (max_fps_ >= 10 && param_.iTemporalLayerNum == 2) {
    VENC_LOG(LS_INFO, kClass, "info") << "lumo264 set temporal layer num=3 from " << 2
                                      << ", due to max fps(" << max_fps_ << ") > 10" << Bind();
    param_.iTemporalLayerNum = 3;
    lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &param_);
  }
}

// Every picture passed in is counted, even when the log interval has not passed. The lock is held
// through the logging too, so the printed totals belong together.
void H264EncoderImpl::AddStatistics(const lumo::FrameBsInfo& info, int64_t now, int32_t size) {
  ProcessStatistics& s = Statistics();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.all.Add(info.fPsnr, size);
  const bool intra =
      info.eFrameType == lumo::videoFrameTypeIDR || info.eFrameType == lumo::videoFrameTypeI;
  if (intra) s.intra.Add(info.fPsnr, size);
  bool wrapped = false;
  bool recovery = false;
  // A negative reference POC means there is no reference to measure from, so such a picture is not
  // counted as a recovery frame.
  if (!intra && info.iRefPoc >= 0) RefPicIdDelta(info.iPoc, info.iRefPoc, &wrapped, &recovery);
  if (recovery) s.recovery.Add(info.fPsnr, size);
  if (s.last_log_ms >= 0 && now - s.last_log_ms < kStatisticsLogMs) return;
  s.last_log_ms = now;
  // Stands in 1 for a count of zero, so a kind of picture not yet seen averages to 0 instead of
  // dividing by zero.
  auto n = [](const PictureTotals& t) { return std::max<int64_t>(1, t.count); };
  VENC_LOG(LS_INFO, kClass, "info")
      << "I frame cnt=" << s.intra.count << "; LTR-Rec frame cnt=" << s.recovery.count
      << "; All frame cnt=" << s.all.count << ", avg I frame size=" << s.intra.bytes / n(s.intra)
      << "; avg LTR-Rec frame size=" << s.recovery.bytes / n(s.recovery)
      << "; avg all-frame size=" << s.all.bytes / n(s.all) << Bind();
  VENC_LOG(LS_INFO, kClass, "info")
      << "avg I frame psnr(Y,U,V)=(" << s.intra.psnr[0] / n(s.intra) << ","
      << s.intra.psnr[1] / n(s.intra) << "," << s.intra.psnr[2] / n(s.intra)
      << "); avg LTR-Rec frame psnr(Y,U,V)=(" << s.recovery.psnr[0] / n(s.recovery) << ","
      << s.recovery.psnr[1] / n(s.recovery) << "," << s.recovery.psnr[2] / n(s.recovery)
      << "); avg all-frame psnr(Y,U,V)=(" << s.all.psnr[0] / n(s.all) << ","
      << s.all.psnr[1] / n(s.all) << "," << s.all.psnr[2] / n(s.all) << ")" << Bind();
}

int32_t H264EncoderImpl::Encode(std::shared_ptr<VideoFrame> frame, int32_t frame_type) {
  if (lumo264_encoder_ == nullptr) {
    VENC_LOG(LS_ERROR, kClass, "info") << "lumo264 not initialized" << Bind();
    return kEncoderUninitialized;
  }
  if (callback_ == nullptr) {
    VENC_LOG(LS_ERROR, kClass, "info") << "callback is null" << Bind();
    return kEncoderUninitialized;
  }
  // A missing frame is not a picture to encode: refused like a frame of a wrong format.
  if (!frame || frame->format != kVideoFormatI420) {
    VENC_LOG(LS_ERROR, kClass, "info")
        << "wrong frame type=" << (frame ? frame->format : -1) << Bind();
    return kResultBadParameter;
  }
  // Read once, so the key-frame spacing, the recorded key-frame time and the image's start time
  // all refer to the same instant.
  const int64_t now = Now();

  if (h264_config_.ltr == 0 && param_.bEnableLongTermReference) {
    lumo::SLtrConfig off{false, 0};
    lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_LTR, &off);
    param_.bEnableLongTermReference = false;
    VENC_LOG(LS_INFO, kClass, "info") << "disable LTR" << Bind();
  }
  // Runs before the check for frame type 0, so feedback reaches the codec even when no picture is
  // to be encoded.
  ApplyFeedback(*frame);
  const int32_t standard = frame->feedback.standard_stream_request;
  if (standard == 1 || standard == 2) {
    VENC_LOG(LS_INFO, kClass, "info") << "encoder received standard stream request=" << standard
                                      << ", need to reset-encoder!" << Bind();
    SetStandardStream(standard);
  }
  // Type 0 stops here: a change of size or a waiting key-frame request is left for the next real
  // picture.
  if (frame_type == 0) return kEncoderOk;

  if (mode_ == 0 && h264_config_.high_max_qp) SetFastQP(true);
  bool qp_limited = false;
  // Requested key frames are spaced, so that a receiver that keeps asking cannot fill the link
  // with them; a periodic one does not count, and a request inside the spacing waits for it
  // instead of being dropped: a receiver that lost a packet for good can only mend its picture
  // with a key frame. The sender's own request for a loss it cannot repair is not held: the
  // spacing would leave the picture broken for up to its whole length.
  const bool key_now = frame_type == kEncodeKeyFrameNow;
  const bool key_asked = frame_type == kEncodeKeyFrame || key_now || key_frame_pending_;
  // If a key frame was forced at 1000 ms, a request at 1400 is held, and the first picture later
  // than 1600 forces it, with no new request needed. An immediate request at 1400 is forced at
  // once, clears the waiting one and restarts the spacing from 1400.
  key_frame_pending_ = key_asked && !key_now && last_asked_key_frame_ms_ >= 0 &&
                       now - last_asked_key_frame_ms_ <= kMinKeyFrameSpacingMs;
  if (key_asked && !key_frame_pending_) {
    last_asked_key_frame_ms_ = now;
    lumo264_encoder_->ForceIntraFrame(true, -1);
    VENC_LOG(LS_INFO, kClass, "info") << "force encode key frame" << Bind();
    if (h264_config_.key_qp_limit && last_key_frame_ms_ >= 0 &&
        now - last_key_frame_ms_ <= h264_config_.qp_limit_interval) {
      VENC_LOG(LS_INFO, kClass, "info")
          << "set QP limit=" << now
          << " i_op_min_qplimit_interval_=" << h264_config_.qp_limit_interval
          << " last_key_frame=" << last_key_frame_ms_ << " now=" << now << Bind();
      // A second key frame soon after the last one is limited in quantiser for this picture;
      // qp_limited makes sure that SetQPNormal undoes it after the encoder call.
      SetQPLimit(0, 0);
      qp_limited = true;
    }
  }

  if (static_cast<uint32_t>(frame->width) != width_ ||
      static_cast<uint32_t>(frame->height) != height_) {
    const int64_t start = Now();
    const int32_t old_width = static_cast<int32_t>(width_);
    const int32_t old_height = static_cast<int32_t>(height_);
    // Both members must change before SetResolution, which takes the new size from them.
    width_ = static_cast<uint32_t>(frame->width);
    height_ = static_cast<uint32_t>(frame->height);
    SetResolution();
    auto event = std::make_shared<VideoEncoderEventReconfigure>();
    event->encoder = name_;
    event->reason = 1;
    event->old_width = old_width;
    event->old_height = old_height;
    event->new_width = frame->width;
    event->new_height = frame->height;
    event->result = 0;
    event->cost_ms = static_cast<int32_t>(Now() - start);
    // The event is delivered before the picture of the new size is encoded, so the callback learns
    // of the change ahead of its first image.
    callback_->OnEncoderEvent(event);
  }

  lumo::SSourcePicture source;
  // Clears the entries that are not filled below, so the codec does not read leftover stack
  // values.
  memset(&source, 0, sizeof(source));
  source.iColorFormat = lumo::videoFormatI420;
  // A frame made from one block carries no line sizes: its planes lie tightly packed.
  const int32_t chroma_width = (frame->width + 1) / 2;
  for (int i = 0; i < 3; ++i) {
    const int32_t tight = i == 0 ? frame->width : chroma_width;
    source.iStride[i] = frame->lineSize_[i] > 0 ? frame->lineSize_[i] : tight;
  }
  // The planes are borrowed, not copied; the `frame` argument keeps them alive through
  // EncodeFrame.
  source.pData[0] = frame->data_y;
  source.pData[1] = frame->data_u;
  source.pData[2] = frame->data_v;
  source.iPicWidth = frame->width;
  source.iPicHeight = frame->height;
  source.uiTimeStamp = frame->timestamp_ms;

  // Judges by the time of the previous picture, and runs before the encoder call so that a new
  // preset already applies to this one.
  AdaptSpeed();
  if (force_standard_ && (param_.iMinQp > 1 || param_.iMaxQp < 51)) {
    lumo::SMinMaxQp range{1, 51};
    lumo264_encoder_->SetOption(lumo::ENCODER_OPTION_MINMAX_QP, &range);
    // Brings the wider range into param_, so the test above stays false until something narrows
    // the range again, as SetResolution does, and AdaptTemporalLayers sends the right limits with
    // the rest.
    lumo264_encoder_->GetOption(lumo::ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &param_);
  }
  AdaptTemporalLayers();

  lumo::FrameBsInfo info;
  memset(&info, 0, sizeof(info));
  const int64_t encode_start = Now();
  const int32_t result = lumo264_encoder_->EncodeFrame(&source, &info);
  // Covers the encoder call alone, without the feedback and resize work before it; the next
  // AdaptSpeed uses it.
  last_encode_ms_ = static_cast<int32_t>(Now() - encode_start);
  encode_fps_ = static_cast<int32_t>(framerate_);
  // Placed before the result check, so a failed picture does not leave the limit in force.
  if (qp_limited) SetQPNormal();
  if (result != 0) {
    VENC_LOG(LS_ERROR, kClass, "info")
        << "Lumo264 frame encoding failed, EncodeFrame ret=" << result << Bind();
    SendError(kErrorEncode, result);
    return kEncoderError;
  }
  return DeliverOutput(*frame, info, now);
}

// Measures the output, copies it into one buffer, describes it and hands it over. The return for
// empty output comes before the ids and times change, so a skipped picture leaves no gap in the
// picture ids.
int32_t H264EncoderImpl::DeliverOutput(const VideoFrame& frame, const lumo::FrameBsInfo& info,
                                       int64_t now) {
  const bool intra =
      info.eFrameType == lumo::videoFrameTypeIDR || info.eFrameType == lumo::videoFrameTypeI;
  if (h264_config_.stats != 0 && stream_index_ == 0 &&
      info.eFrameType != lumo::videoFrameTypeSkip) {
    AddStatistics(info, now, info.iFrameSizeInBytes);
  }
  if (intra) {
    VENC_LOG(LS_VERBOSE, kClass, "vlog")
        << "Lumo264 frame encoding I frame ! IDRID=" << info.uiIdrPicId << ", w=" << frame.width
        << ", h=" << frame.height << ", picid=" << ((picture_id_ + 1) % 32768) << Bind();
  }

  size_t required = 0;
  for (int32_t layer = 0; layer < info.iLayerNum; ++layer) {
    const lumo::LayerBsInfo& layer_info = info.sLayerInfo[layer];
    for (int32_t nal = 0; nal < layer_info.iNalCount; ++nal) {
      // Checked before the cast, since a negative length would become a huge size_t and wreck the
      // sum.
      RTC_CHECK(layer_info.pNalLengthInByte[nal] >= 0) << "layerInfo.pNalLengthInByte[nal] >= 0";
      const size_t length = static_cast<size_t>(layer_info.pNalLengthInByte[nal]);
      RTC_CHECK(length <= std::numeric_limits<size_t>::max() - required)
          << "layerInfo.pNalLengthInByte[nal] <= std::numeric_limits<size_t>::max() - "
             "required_size";
      required += length;
    }
  }
  if (required == 0) {
    if (info.eFrameType == lumo::videoFrameTypeSkip) {
      VENC_LOG(LS_INFO, kClass, "info") << "codec skip a frame if bitrate is not enough" << Bind();
    }
    return kEncoderOk;
  }
  // The raw picture size is the usual capacity, 24576 bytes for 128x128; output larger than that
  // raises it, so the copy always fits.
  size_t capacity = static_cast<size_t>(I420Size(frame.width, frame.height));
  if (required > capacity) {
    VENC_LOG(LS_WARNING, kClass, "info")
        << "Encoding produced more bytes than the original image "
        << "data! Original bytes=" << capacity << ", encoded bytes=" << required << "." << Bind();
    capacity = required;
  }
  uint8_t* payload = static_cast<uint8_t*>(malloc(capacity));
  if (payload == nullptr) return kEncoderError;
  size_t offset = 0;
  for (int32_t layer = 0; layer < info.iLayerNum; ++layer) {
    const lumo::LayerBsInfo& layer_info = info.sLayerInfo[layer];
    size_t layer_bytes = 0;
    for (int32_t nal = 0; nal < layer_info.iNalCount; ++nal) {
      layer_bytes += static_cast<size_t>(layer_info.pNalLengthInByte[nal]);
    }
    // The NAL units of a layer lie back to back in its buffer, so one copy of their summed length
    // is enough. The lengths are the ones added up before, so offset ends at `required`.
    memcpy(payload + offset, layer_info.pBsBuf, layer_bytes);
    offset += layer_bytes;
  }

  const bool key = info.eFrameType == lumo::videoFrameTypeIDR;
  int32_t frame_kind = kEncodedFrameDelta;
  if (key) {
    frame_kind = kEncodedFrameKey;
  } else if (info.eFrameType == lumo::videoFrameTypeInvalid) {
    frame_kind = 0;
  }
  auto image = std::make_shared<EncodedVideoFrame>(
      payload, static_cast<int32_t>(required), frame.width, frame.height, ssrc_, frame.timestamp_ms,
      frame.timestamp_us, frame_kind, frame.rotation, kCodecTypeH264);

  lumo::SEncoderStatistics statistics;
  memset(&statistics, 0, sizeof(statistics));
  lumo264_encoder_->GetOption(lumo::ENCODER_OPTION_GET_STATISTICS, &statistics);
  const int32_t qp = static_cast<int32_t>(statistics.uiAverageFrameQP);
  uint8_t temporal_id = info.iLayerNum > 0 ? info.sLayerInfo[info.iLayerNum - 1].uiTemporalId : 0;
  // Uses the codec's own layer id, so it must come before the id is replaced for single-layer
  // streams below.
  if (temporal_id == 0 || key) frames_since_base_layer_ = 0;
  uint8_t ref_delta = 0;
  if (!key) {
    VENC_LOG(LS_VERBOSE, kClass, "info")
        << "stream_index=" << static_cast<int>(stream_index_) << " idrid=" << info.uiIdrPicId
        << " poc=" << info.iPoc << Bind();
    if (info.iRefPoc >= 0) {
      bool wrapped = false;
      bool recovery = false;
      ref_delta = RefPicIdDelta(info.iPoc, info.iRefPoc, &wrapped, &recovery);
      if (wrapped) VENC_LOG(LS_VERBOSE, kClass, "info") << ". Poc reached max and re-start";
      if (recovery) {
        VENC_LOG(LS_INFO, kClass, "info") << "Lumo264 frame encoding ltr recovery frame"
                                          << ", ref_pic_id_delta=" << static_cast<int>(ref_delta)
                                          << ", picid=" << ((picture_id_ + 1) % 32768) << Bind();
      }
    }
  }
  ++frames_since_base_layer_;
  // The id has 15 bits: 32767 is followed by 0. The log lines above print the id plus one because
  // they run before this step.
  picture_id_ = static_cast<uint16_t>((picture_id_ + 1) % 32768);
  // With one layer the image carries 3 in place of the codec's layer id.
  if (num_temporary_layers_ <= 1) temporal_id = 3;

  image->picture_id = picture_id_;
  image->temporal_id = temporal_id;
  image->ref_pic_id_delta = ref_delta;
  image->ref_pic_flag = 0;
  image->ibc_flag = param_.bEnableIBC ? 1 : 0;
  image->non_std_rc_flag = 0;
  image->key_frame_flag = key ? 1 : 0;
  // H.264 quantisers for 8-bit video run from 0 to 51; clamping first keeps the narrowing cast
  // from wrapping.
  image->qp = static_cast<uint8_t>(std::clamp(qp, 0, 51));
  image->capture_time_ms = frame.times[0];
  image->input_times[0] = frame.times[1];
  image->input_times[1] = frame.times[2];
  // No B-frames: decoding and presentation order are the input order.
  image->pts_us = frame.timestamp_us;
  image->dts_us = frame.timestamp_us;
  // The time Encode was entered with this picture, so the span to the finish time includes
  // feedback and resizing and can exceed last_encode_ms_.
  image->encode_start_ms = now;
  image->encode_finish_ms = Now();

  VENC_LOG(LS_VERBOSE, kClass, "info")
      << "encoded qp=" << qp << ", bps=" << target_bps_ << ", fps=" << framerate_ << ", T"
      << static_cast<int>(temporal_id) << ", qp range [" << param_.iMinQp << ", " << param_.iMaxQp
      << "]"
      << ", fastqp=" << fast_qp_ << ", this=" << static_cast<const void*>(this)
      << ", w=" << frame.width << ", h=" << frame.height << ", len=" << required
      << ", ftype=" << info.eFrameType << ", pictureid=" << picture_id_
      << ", encT=" << last_encode_ms_ << Bind();

  // The first delivered picture only sets the flag. last_key_frame_ms_ stays at -1 after it, so
  // the quantiser limit for close key frames cannot apply until a later key frame has been
  // delivered.
  if (seen_first_frame_) {
    if (key) {
      last_key_frame_ms_ = now;
      key_frame_pending_ = false;  // whichever key frame came mends what the request was for
      if (report_first_key_) {
        report_first_key_ = false;
        VENC_LOG(LS_INFO, kClass, "info") << "first_key_request_res_time=" << now << Bind();
      }
    }
  } else {
    seen_first_frame_ = true;
  }
  VENC_LOG(LS_VERBOSE, kClass, "info")
      << "mode_=" << mode_ << " type=" << frame_kind << " len=" << required << " qp=" << qp
      << " tid=" << static_cast<int>(temporal_id) << Bind();
  // Called last, on the calling thread, when the picture id and key-frame time are already up to
  // date, so a callback that reads the wrapper sees the state after this picture.
  callback_->OnEncodedImage(image);
  return kEncoderOk;
}

}  // namespace avbase
