// mrtc_qos::AdaptiveResolutionAndFramerate: maps a target bitrate to the pixel count a stream can
// carry, and a pixel count to the bits one frame of it needs, from one fixed bitrate-per-pixel
// table. The video dynamic control and the source proxy use it to pick resolution and frame rate
// for a bitrate.
//
// Thread-compatible: confined to the owning video dynamic control's queue (the source proxy calls
// it under its own lock).
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_ADAPTIVE_RESOLUTION_AND_FRAMERATE_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_ADAPTIVE_RESOLUTION_AND_FRAMERATE_H_

#include <cstdint>

namespace mrtc_qos {

class AdaptiveResolutionAndFramerate {
 public:
  // The pixel count every step answers when the table cannot place a bitrate.
  static constexpr int kMaxTablePixels = 2764800;

  AdaptiveResolutionAndFramerate() = default;
  virtual ~AdaptiveResolutionAndFramerate() = default;

  // Each stores and logs the value; 0.
  int SetNormalUpFrameRate(int fps);
  int SetNormalDownFrameRate(int fps);
  int SetLowestResolutionFrameRate(int fps);
  int SetLowestResolution(int pixels);
  // Stores `ratio` clamped into [0, 1]; 0.
  int SetFrameRatio(float ratio);

  // The pixel count `bitrate_bps` carries at the down frame rate, at least the lowest resolution.
  // -1 when that is not below `*last_resolution`; else `*last_resolution` and `*last_time_ms`
  // become the answer and `now_ms`.
  int DownStepResolution(int bitrate_bps, int64_t now_ms, int* last_resolution,
                         int64_t* last_time_ms) const;
  // The next step-table row `bitrate_bps` reaches at the up frame rate. Answered (and stored in
  // `*last_resolution`) only when larger than it and more than 4000 ms after `last_time_ms`;
  // else -1.
  int UpStepResolution(int bitrate_bps, int64_t now_ms, int* last_resolution,
                       int64_t last_time_ms) const;
  // As UpStepResolution, with the pixel count interpolated over the table.
  int InterpolatedUpStepResolution(int bitrate_bps, int64_t now_ms, int* last_resolution,
                                   int64_t last_time_ms) const;
  // The interpolated up-step pixel count without the time and growth rules.
  int InterpolatedUpStepResolution(int bitrate_bps) const;

  // Bits one frame of `pixels` needs by the step table and by interpolation over the table.
  static int StepBitsPerFrame(int pixels);
  static int InterpolatedBitsPerFrame(int pixels);

  int normal_up_frame_rate() const { return normal_up_frame_rate_; }
  int normal_down_frame_rate() const { return normal_down_frame_rate_; }
  int lowest_resolution_frame_rate() const { return lowest_resolution_frame_rate_; }
  int lowest_resolution() const { return lowest_resolution_; }
  float frame_ratio() const { return frame_ratio_; }

 private:
  float UpScale() const { return static_cast<float>(normal_up_frame_rate_) * frame_ratio_; }
  int InterpolatedUpPixels(int bitrate_bps) const;
  int RaiseToLowest(int pixels) const;

  int normal_up_frame_rate_ = 15;
  int normal_down_frame_rate_ = 10;
  int lowest_resolution_frame_rate_ = 10;
  int lowest_resolution_ = 16384;
  float frame_ratio_ = 1.0f;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_ADAPTIVE_RESOLUTION_AND_FRAMERATE_H_
