// mrtc_qos::VideoSourceProxy: the limits one video source should respect (target and maximum
// pixel count, target and maximum frame rate, target bitrate); it picks new targets when the
// video dynamic control adapts and answers the control's source-wants queries.
//
// Thread-safe: every operation takes the proxy's own lock. The owner is called under it (the
// encoder-switch step), so the owner must not call back into the proxy from there on another
// thread.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_VIDEO_SOURCE_PROXY_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_VIDEO_SOURCE_PROXY_H_

#include <climits>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/adaptive_resolution_and_framerate.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/dynamic_encoder_config.h"

namespace mrtc_qos {

struct VideoSourceWants {
  bool rotation_applied = false;
  bool black_frames = false;
  int max_pixel_count = INT_MAX;
  std::optional<int> target_pixel_count;
  int max_framerate_fps = INT_MAX;
  std::optional<int> target_bitrate_bps;
  bool static_picture = false;
};

class VideoSourceProxy {
 public:
  enum AdaptMode : int { kDown = 0, kUp = 1, kInterpolatedUp = 2 };

  // What the proxy needs of the video dynamic control that owns it.
  class Owner {
   public:
    // The resolution adapter, or null while there is none.
    virtual AdaptiveResolutionAndFramerate* ResolutionAdapter() = 0;
    // The encoder-switch step for a new pixel count; 0 switched or unchanged, -1 none.
    virtual int UpdateEncoderSwitch(int pixel_count) = 0;

   protected:
    virtual ~Owner() = default;
  };

  // `owner` must outlive the proxy.
  VideoSourceProxy(Owner* owner, const DynamicEncoderConfig& config);
  VideoSourceProxy(const VideoSourceProxy&) = delete;
  VideoSourceProxy& operator=(const VideoSourceProxy&) = delete;

  // Also sets the adaptation mode: 2 for camera content, 1 for screen content.
  void SetEncoderConfig(const DynamicEncoderConfig& config);
  void SetMaxFramerate(int fps);
  void SetMaxResolution(int pixels);
  void SetLastResolution(int pixels);
  void SetTargetBitrate(uint32_t bitrate_bps);
  void SetStaticPicture(bool is_static);

  int last_resolution() const;
  int64_t last_adapt_time_ms() const;
  int max_pixel_count() const;
  int max_framerate() const;
  int adapt_mode() const;
  bool is_static_picture() const;
  // Adaptation modes 2 and 3.
  bool ResolutionAdaptationEnabled() const;

  VideoSourceWants GetWants() const;

  // Picks a pixel count and frame rate for `bitrate_bps` by `mode`; false for screen content.
  bool AdaptResolutionAndFramerate(int mode, int bitrate_bps, int64_t now_ms);

  // "source info::" with the targets and limits.
  std::string SourceInfo() const;

 private:
  int FrameRateFloorLocked(int pixels) const;

  mutable std::recursive_mutex lock_;
  Owner* const owner_;
  DynamicEncoderConfig config_;
  int target_pixel_count_ = 0;
  int max_pixel_count_ = 0;
  int target_framerate_fps_ = 0;
  int max_framerate_fps_ = 0;
  uint32_t target_bitrate_bps_ = 0;
  int adapt_mode_ = 3;
  int last_resolution_ = 0;
  int64_t last_adapt_time_ms_ = -1;
  bool first_adaptation_ = true;
  bool static_picture_ = false;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_VIDEO_SOURCE_PROXY_H_
