// mrtc_qos::FrameDropper: a leaky bucket in kbit that decides whether the next frame is dropped.
// Large frames (key frames, and delta frames far above the delta average) are spread over the
// following frames; with `adapt_resolution_framerate` on, the bucket may run into credit (down
// to minus its maximum) and nothing is dropped while the measured encoded rate stays within the
// target.
//
// Thread-compatible: the media optimisation uses it under its own lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_FRAME_DROPPER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_FRAME_DROPPER_H_

#include <cstddef>
#include <cstdint>

#include "media_core/common/base/exp_filter.h"
#include "media_core/common/mrtc/rtc_base/rate_statistics.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace mrtc_qos {

class FrameDropper {
 public:
  // `clock` must outlive the dropper.
  explicit FrameDropper(mrtc::Clock* clock);
  virtual ~FrameDropper() = default;

  virtual void ResetBucket();
  virtual void SetEnabled(bool enabled);
  // Whether the next frame is to be dropped.
  virtual bool DropFrame();
  // One encoded frame of `frame_size_bytes`; `delta_frame` false for a key frame.
  virtual void Fill(size_t frame_size_bytes, bool delta_frame);
  // One frame interval at `input_frame_rate` drains the bucket.
  virtual void Leak(uint32_t input_frame_rate);
  virtual void SetBucketRates(float bitrate_kbps, float incoming_frame_rate);

  float accumulator() const { return accumulator_; }
  float accumulator_max() const { return accumulator_max_; }
  float target_bitrate() const { return target_bitrate_; }
  float drop_ratio() const { return drop_ratio_.filtered(); }
  int large_frame_accumulation_count() const { return large_frame_accumulation_count_; }
  float large_frame_accumulation_chunk_size() const { return large_frame_accumulation_chunk_size_; }

 private:
  void UpdateRatio();
  void CapAccumulator();
  bool EncodedRateAboveTarget();

  mrtc::Clock* const clock_;
  rtc::ExpFilter key_frame_ratio_;
  rtc::ExpFilter delta_frame_size_avg_kbits_;
  rtc::ExpFilter drop_ratio_;
  float accumulator_ = 0.0f;
  float accumulator_max_ = 150.0f;
  float target_bitrate_ = 300.0f;
  int large_frame_accumulation_spread_ = 15;
  int large_frame_accumulation_count_ = 0;
  float large_frame_accumulation_chunk_size_ = 0.0f;
  bool drop_next_ = false;
  int drop_count_ = 0;
  float incoming_frame_rate_ = 30.0f;
  float last_leak_frame_rate_ = 30.0f;
  bool below_max_ = true;
  bool enabled_ = true;
  const float max_drop_duration_secs_ = 4.0f;
  rtc::RateStatistics encoded_rate_kbps_;
  float last_frame_size_kbits_ = 0.0f;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_FRAME_DROPPER_H_
