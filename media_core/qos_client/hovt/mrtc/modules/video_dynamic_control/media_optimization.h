// mrtc_qos::MediaOptimization: the input and sent frame-rate and bitrate statistics of one video
// stream, and the frame dropper that follows the target bitrate.
//
// Thread-safe: every operation takes the object's own lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_MEDIA_OPTIMIZATION_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_MEDIA_OPTIMIZATION_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/frame_dropper.h"

namespace mrtc_qos {

// What the media optimisation needs of one encoded frame.
struct EncodedImageInfo {
  static constexpr int kKeyFrame = 3;
  size_t length = 0;
  uint32_t timestamp = 0;
  int frame_type = 0;
};

class MediaOptimization {
 public:
  // `clock` must outlive the object.
  explicit MediaOptimization(mrtc::Clock* clock);
  MediaOptimization(const MediaOptimization&) = delete;
  MediaOptimization& operator=(const MediaOptimization&) = delete;

  // Resets the dropper and sets its rates to (`target_bitrate` / 1000 kbps, `frame_rate`).
  void SetEncoderLimits(int max_bitrate, uint32_t target_bitrate, uint16_t width, uint16_t height,
                        float frame_rate, int num_layers, int32_t mtu);
  // The applied target: `target_bitrate` capped at the max bitrate when that is positive.
  uint32_t SetTargetBitrate(uint32_t target_bitrate);
  void SetFrameDropperEnabled(bool enabled);
  void OnFrameEncoded(const EncodedImageInfo& image);
  // Counts one input frame, leaks the dropper at the input rate and asks it.
  bool DropFrame();

  uint32_t InputFrameRate();
  uint32_t SentFrameRate();
  uint32_t SentBitRate();

 private:
  struct EncodedFrameSample {
    size_t size_bytes;
    uint32_t timestamp;
    int64_t time_complete_ms;
  };
  static constexpr int kFrameCountHistorySize = 90;

  void UpdateIncomingFrameRateLocked();
  float InputFrameRateInternalLocked() const;
  void PurgeOldFrameSamplesLocked(int64_t threshold_ms);
  void UpdateSentFramerateLocked();

  std::recursive_mutex lock_;
  mrtc::Clock* const clock_;
  int max_bit_rate_ = 0;
  [[maybe_unused]] uint16_t codec_width_ = 0;
  [[maybe_unused]] uint16_t codec_height_ = 0;
  float user_frame_rate_ = 0.0f;
  [[maybe_unused]] int num_layers_ = 1;
  [[maybe_unused]] int32_t max_payload_size_ = 1460;
  uint32_t applied_target_bps_ = 0;
  float incoming_frame_rate_ = 0.0f;
  int64_t incoming_frame_times_[kFrameCountHistorySize];
  std::list<EncodedFrameSample> encoded_frame_samples_;
  uint32_t avg_sent_bit_rate_bps_ = 0;
  uint32_t avg_sent_framerate_ = 0;
  FrameDropper frame_dropper_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_MEDIA_OPTIMIZATION_H_
