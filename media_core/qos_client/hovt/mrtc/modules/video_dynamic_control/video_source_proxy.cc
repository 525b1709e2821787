/*
 * Keeps one video source's limits and turns a bitrate into a pixel count and a frame rate for it.
 * The control feeds in maxima, last resolution and target bitrate through the setters, then calls
 * AdaptResolutionAndFramerate, which asks the owner's adapter for a size and derives the frame
 * rate from it. GetWants later reports those stored targets, adjusted for camera mode and static
 * pictures. The maxima start at 0 and cap the result, so they have to be set before the first
 * adaptation.
 */
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/video_source_proxy.h"

#include <algorithm>
#include <sstream>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"

namespace mrtc_qos {
namespace {

constexpr int kCameraModeMinFramerate = 10;
constexpr char kSmallCameraLabel[] = "dravik_video_camera_small";

}  // namespace

// Stores the config without deriving the adaptation mode from it: the mode stays at its initial 3
// until SetEncoderConfig runs, even for screen content.
VideoSourceProxy::VideoSourceProxy(Owner* owner, const DynamicEncoderConfig& config)
    : owner_(owner), config_(config) {}

void VideoSourceProxy::SetEncoderConfig(const DynamicEncoderConfig& config) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  config_ = config;
  adapt_mode_ = config.content_type == DynamicEncoderConfig::kScreen ? 1 : 2;
}

void VideoSourceProxy::SetMaxFramerate(int fps) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  max_framerate_fps_ = fps;
  // The first maximum also seeds the target, so GetWants has a rate before any adaptation. Screen
  // content never adapts, so its target follows every new maximum; a camera target that is already
  // set stays until the next adaptation.
  if (target_framerate_fps_ == 0 || config_.content_type == DynamicEncoderConfig::kScreen) {
    target_framerate_fps_ = fps;
  }
  HOVT_LOG(LS_INFO) << "[CC][VDC]  maxframerate= " << fps << " ssrc " << config_.ssrc;
}

void VideoSourceProxy::SetMaxResolution(int pixels) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  max_pixel_count_ = pixels;
  HOVT_LOG(LS_INFO) << "[CC][VDC]  max_Resolution= " << pixels << " ssrc " << config_.ssrc;
}

// Seeds the size that the adapter's steps start from, which is also the fallback when no step
// yields a size. A down-step may overwrite it through the pointer it is given.
void VideoSourceProxy::SetLastResolution(int pixels) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  last_resolution_ = pixels;
}

void VideoSourceProxy::SetTargetBitrate(uint32_t bitrate_bps) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  target_bitrate_bps_ = bitrate_bps;
}

void VideoSourceProxy::SetStaticPicture(bool is_static) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  static_picture_ = is_static;
}

int VideoSourceProxy::last_resolution() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return last_resolution_;
}

int64_t VideoSourceProxy::last_adapt_time_ms() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return last_adapt_time_ms_;
}

int VideoSourceProxy::max_pixel_count() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return max_pixel_count_;
}

int VideoSourceProxy::max_framerate() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return max_framerate_fps_;
}

int VideoSourceProxy::adapt_mode() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return adapt_mode_;
}

bool VideoSourceProxy::is_static_picture() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return static_picture_;
}

bool VideoSourceProxy::ResolutionAdaptationEnabled() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return adapt_mode_ == 2 || adapt_mode_ == 3;
}

VideoSourceWants VideoSourceProxy::GetWants() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  VideoSourceWants wants;
  wants.target_pixel_count = target_pixel_count_;
  wants.max_pixel_count = max_pixel_count_;
  wants.target_bitrate_bps = static_cast<int>(target_bitrate_bps_);
  wants.max_framerate_fps = target_framerate_fps_;
  // In camera mode a stored target below 11 is reported as 10, so a floor of 5 or 7 picked during
  // adaptation reads as 10 here. The stored target itself is unchanged.
  if (adapt_mode_ == 2 && wants.max_framerate_fps < 11) {
    wants.max_framerate_fps = kCameraModeMinFramerate;
  }
  // Comes after the camera minimum, which would otherwise lift the 1 fps back to 10. Nothing is
  // stored, so the earlier rate returns once the picture moves again.
  if (static_picture_ && IsStaticImageValid()) {
    wants.max_framerate_fps = 1;
    wants.static_picture = true;
  }
  return wants;
}

// Lowest frame rate allowed at a pixel count, read from the global config on each call. In quality
// mode 0 the limit for the lower floor depends on two options, the first taking precedence: 57600
// pixels gets 5 fps when either is on, but 7 when both are off, as it exceeds 19200. Modes other
// than 0, 1 and 2 have no floor.
int VideoSourceProxy::FrameRateFloorLocked(int pixels) const {
  const VideoStrategyConfig& video = OxuGlobalConfig::qos_config.v_stg;
  const int quality_mode = video.enable_video_quality_mode.load();
  if (quality_mode == 1 || quality_mode == 2) return pixels <= 307200 ? 2 : 5;
  if (quality_mode == 0) {
    int lowest = 19200;
    if (OxuGlobalConfig::qos_config.v_stg_ex.enable_video_320_240_low_resolution.load()) {
      lowest = 76800;
    } else if (video.enable_video_min_resolution.load()) {
      lowest = 172800;
    }
    return pixels <= lowest ? 5 : 7;
  }
  return 0;
}

bool VideoSourceProxy::AdaptResolutionAndFramerate(int mode, int bitrate_bps, int64_t now_ms) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (config_.content_type == DynamicEncoderConfig::kScreen) {
    HOVT_LOG(LS_ERROR) << "[CC][VDC]  only for realtime video. encoder_config_.content_type="
                       << config_.content_type;
    return false;
  }
  AdaptiveResolutionAndFramerate* adapter = owner_->ResolutionAdapter();
  int resolution = -1;
  if (adapter != nullptr) {
    switch (mode) {
      case kDown:
        // Only the down-step receives the adaptation time by pointer; the up-steps get it by
        // value, so their waiting time counts from the last change made by a down-step.
        resolution = adapter->DownStepResolution(bitrate_bps, now_ms, &last_resolution_,
                                                 &last_adapt_time_ms_);
        first_adaptation_ = false;
        break;
      case kUp:
        resolution =
            adapter->UpStepResolution(bitrate_bps, now_ms, &last_resolution_, last_adapt_time_ms_);
        break;
      case kInterpolatedUp:
        // Until a down-step has been tried there is no earlier change to wait for, so the overload
        // without time or last resolution is used. An interpolated up-step leaves the flag set.
        resolution = first_adaptation_
                         ? adapter->InterpolatedUpStepResolution(bitrate_bps)
                         : adapter->InterpolatedUpStepResolution(
                               bitrate_bps, now_ms, &last_resolution_, last_adapt_time_ms_);
        break;
      default:
        resolution = 0;
        break;
    }
  }
  // -1 means that there is no adapter or that it chose no new size. The last resolution then
  // stands, but the frame rate is still recomputed for the new bitrate.
  if (resolution == -1) {
    resolution = last_resolution_;
    HOVT_LOG(LS_VERBOSE) << "[CC][VDC]  adapt rease 4 set  last_resolution_\t" << resolution;
  } else {
    HOVT_LOG(LS_VERBOSE) << "[CC][VDC] adapt rease 9 set  Resolution\t" << resolution;
  }
  // These streams hold their full size and answer a bitrate change through the frame rate alone.
  // The adapter has already run, so its updates to the last resolution and time remain.
  if (OxuGlobalConfig::qos_config.v_stg.enable_video_quality_mode.load() == 2 ||
      config_.stream_label == kSmallCameraLabel) {
    resolution = max_pixel_count_;
  }
  resolution = std::min(resolution, max_pixel_count_);
  HOVT_LOG(LS_VERBOSE) << "[CC][VDC]   RequestLowerAdaptResolutionAndFramerate---Resolution="
                       << resolution;

  // Up-steps use a different bits-per-frame figure from the other modes, so the same size and
  // bitrate can give different rates. With 50000 bits per frame, 500000 bps gives 10 fps.
  const int bits_per_frame =
      mode == kUp ? AdaptiveResolutionAndFramerate::StepBitsPerFrame(resolution)
                  : AdaptiveResolutionAndFramerate::InterpolatedBitsPerFrame(resolution);
  int framerate = bits_per_frame == 0 ? 0 : bitrate_bps / bits_per_frame;
  framerate = std::min(framerate, max_framerate_fps_);
  // The floor is applied after the cap and therefore wins: a maximum of 3 fps with a floor of 7
  // gives 7.
  framerate = std::max(framerate, FrameRateFloorLocked(resolution));

  // Targets are stored before the owner is called, so an owner that reads the proxy from within
  // that call, on the same thread, sees the new values.
  target_framerate_fps_ = framerate;
  target_pixel_count_ = resolution;
  owner_->UpdateEncoderSwitch(resolution);
  HOVT_LOG(LS_INFO) << "[CC][VDC]  AdaptResolutionAndFramerate:: mode=" << mode
                    << " bitrate=" << bitrate_bps << " resolution=" << resolution
                    << " framerate=" << framerate << " ssrc " << config_.ssrc;
  return true;
}

std::string VideoSourceProxy::SourceInfo() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::ostringstream text;
  text << "source info:: target_pixel_count=" << target_pixel_count_
       << " max_pixel_count=" << max_pixel_count_ << " target_framerate=" << target_framerate_fps_
       << " max_framerate=" << max_framerate_fps_ << " target_bitrate=" << target_bitrate_bps_;
  return text.str();
}

}  // namespace mrtc_qos
