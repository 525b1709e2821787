/*
 * Keeps a bucket level in kbit that encoded frames raise and frame intervals lower, and turns its
 * history into a drop pattern. Fill adds a frame's size or sets a large one aside in chunks; Leak
 * takes off one interval's share of the target, puts one chunk back and refreshes the smoothed
 * drop ratio. DropFrame reads that ratio and keeps a signed counter between calls, so its answer
 * depends on the calls before it. SetBucketRates moves the target and limits the level to them.
 * The configuration switches are read anew on each use, so a change takes effect without a reset.
 */
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/frame_dropper.h"

#include <algorithm>
#include <cmath>

#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"

namespace mrtc_qos {
namespace {

constexpr float kDefaultKeyFrameRatioAlpha = 0.99f;
constexpr float kDefaultKeyFrameRatioValue = 1.0f / 300.0f;
constexpr float kDefaultDeltaFrameSizeAlpha = 0.9f;
constexpr float kDefaultDropRatioAlpha = 0.9f;
constexpr float kDropRatioBase = 0.96f;
constexpr float kLargeDeltaFactor = 3.0f;
constexpr float kAccumulatorCapBufferFactor = 3.0f;
constexpr int kDefaultLargeFrameSpread = 15;
constexpr int kMinLargeFrameSpread = 5;

bool CreditEnabled() {
  return OxuGlobalConfig::qos_config.v_stg.enable_adapt_bitrate_framerate_resolution.load();
}

}  // namespace

FrameDropper::FrameDropper(mrtc::Clock* clock)
    : clock_(clock),
      key_frame_ratio_(kDefaultKeyFrameRatioAlpha),
      delta_frame_size_avg_kbits_(kDefaultDeltaFrameSizeAlpha),
      drop_ratio_(kDefaultDropRatioAlpha),
      // Bytes over 1000 ms scaled by 8: kbit per second.
      encoded_rate_kbps_(1000, 8.0f) {
  // In a constructor this virtual call runs FrameDropper's own version, even when a derived class
  // overrides it.
  ResetBucket();
}

// Leaves enabled_ as it is, so a disabled dropper stays disabled. The maximum of 150 is half the
// target of 300, the same relation SetBucketRates keeps.
void FrameDropper::ResetBucket() {
  key_frame_ratio_.Reset(kDefaultKeyFrameRatioAlpha);
  key_frame_ratio_.Apply(1.0f, kDefaultKeyFrameRatioValue);
  delta_frame_size_avg_kbits_.Reset(kDefaultDeltaFrameSizeAlpha);
  drop_ratio_.Reset(kDefaultDropRatioAlpha);
  drop_ratio_.Apply(1.0f, 0.0f);
  drop_ratio_.UpdateBase(kDropRatioBase);
  accumulator_ = 0.0f;
  accumulator_max_ = 150.0f;
  target_bitrate_ = 300.0f;
  large_frame_accumulation_spread_ = kDefaultLargeFrameSpread;
  large_frame_accumulation_count_ = 0;
  large_frame_accumulation_chunk_size_ = 0.0f;
  drop_next_ = false;
  drop_count_ = 0;
  incoming_frame_rate_ = 30.0f;
  last_leak_frame_rate_ = 30.0f;
  below_max_ = true;
  encoded_rate_kbps_.Reset();
  last_frame_size_kbits_ = 0.0f;
}

void FrameDropper::SetEnabled(bool enabled) { enabled_ = enabled; }

void FrameDropper::Fill(size_t frame_size_bytes, bool delta_frame) {
  if (!enabled_) return;
  float framesize_kbits = 8.0f * static_cast<float>(frame_size_bytes) / 1000.0f;
  encoded_rate_kbps_.Update(frame_size_bytes, clock_->TimeInMilliseconds());
  last_frame_size_kbits_ = framesize_kbits;
  if (!delta_frame) {
    key_frame_ratio_.Apply(1.0f, 1.0f);
    // Only one large frame is spread at a time. A key frame that arrives while chunks are still
    // outstanding goes into the bucket whole.
    if (large_frame_accumulation_count_ == 0) {
      const float ratio = key_frame_ratio_.filtered();
      float spread = static_cast<float>(large_frame_accumulation_spread_);
      // Shortens the spread to the average distance between key frames, so that it can end before
      // the next one: a ratio of 0.2 gives 5 frames. The lower bound on the ratio keeps the
      // division away from zero.
      if (ratio > 1e-5f && 1.0f / ratio < spread) spread = 1.0f / ratio;
      large_frame_accumulation_count_ = std::max(1, static_cast<int>(spread + 0.5f));
      large_frame_accumulation_chunk_size_ =
          framesize_kbits / static_cast<float>(large_frame_accumulation_count_);
      // The bits come back chunk by chunk in Leak; adding them here as well would count the frame
      // twice.
      framesize_kbits = 0.0f;
    }
  } else {
    const float average = delta_frame_size_avg_kbits_.filtered();
    // Before the first delta frame there is no average to compare with, so that frame always sets
    // it. Spread frames stay out of the average, which keeps one outlier from raising the
    // threshold for the next.
    if (average != rtc::ExpFilter::kValueUndefined &&
        framesize_kbits > kLargeDeltaFactor * average && large_frame_accumulation_count_ == 0) {
      large_frame_accumulation_count_ = large_frame_accumulation_spread_;
      large_frame_accumulation_chunk_size_ =
          framesize_kbits / static_cast<float>(large_frame_accumulation_count_);
      framesize_kbits = 0.0f;
    } else {
      delta_frame_size_avg_kbits_.Apply(1.0f, framesize_kbits);
    }
    key_frame_ratio_.Apply(1.0f, 0.0f);
  }
  accumulator_ += framesize_kbits;
  CapAccumulator();
}

void FrameDropper::Leak(uint32_t input_frame_rate) {
  if (!enabled_ || input_frame_rate < 1 || target_bitrate_ < 0.0f) return;
  const float frame_rate = static_cast<float>(input_frame_rate);
  last_leak_frame_rate_ = frame_rate;
  // Half a second of frames, but at least 5: 30 fps gives 15 and 8 fps gives 5.
  large_frame_accumulation_spread_ =
      std::max(static_cast<int>(0.5f * frame_rate), kMinLargeFrameSpread);
  // In kbit, since the target is in kbit per second: 300 at 30 fps allows 10 per frame.
  float expected_bits_per_frame = target_bitrate_ / frame_rate;
  if (large_frame_accumulation_count_ > 0) {
    // A chunk larger than the allowance makes this negative, and the bucket then rises during a
    // leak.
    expected_bits_per_frame -= large_frame_accumulation_chunk_size_;
    --large_frame_accumulation_count_;
  }
  accumulator_ -= expected_bits_per_frame;
  const float floor = CreditEnabled() ? -accumulator_max_ : 0.0f;
  if (accumulator_ < floor) accumulator_ = floor;
  UpdateRatio();
}

bool FrameDropper::EncodedRateAboveTarget() {
  // No rate yet counts as not above the target, so with credit on DropFrame keeps frames until a
  // rate can be measured.
  const std::optional<uint32_t> rate = encoded_rate_kbps_.Rate(clock_->TimeInMilliseconds());
  return rate && static_cast<float>(*rate) > target_bitrate_;
}

void FrameDropper::UpdateRatio() {
  // Far above the maximum, the lower base gives the new sample more weight: a ratio of 0 rises to
  // 0.2 in one step instead of 0.1.
  if (accumulator_ > 1.3f * accumulator_max_) {
    drop_ratio_.UpdateBase(0.8f);
  } else {
    drop_ratio_.UpdateBase(0.9f);
  }
  const bool over =
      accumulator_ > accumulator_max_ ||
      (CreditEnabled() && accumulator_ > accumulator_max_ / 2.0f && EncodedRateAboveTarget());
  if (over) {
    // Without credit this fires only on the leak that crosses the maximum. With credit, a level
    // between half and full leaves below_max_ true, so each such leak asks for a drop again.
    if (below_max_) drop_next_ = true;
    drop_ratio_.Apply(1.0f, 1.0f);
    drop_ratio_.UpdateBase(0.9f);
  } else {
    drop_ratio_.Apply(1.0f, 0.0f);
  }
  below_max_ = accumulator_ < accumulator_max_;
}

bool FrameDropper::DropFrame() {
  if (!enabled_) return false;
  if (drop_next_) {
    // Clearing the count restarts the pattern at its dropping end, so the next drop need not wait
    // for the kept frames to run out.
    drop_next_ = false;
    drop_count_ = 0;
  }
  if (CreditEnabled() && !EncodedRateAboveTarget()) {
    drop_count_ = 0;
    return false;
  }
  const float ratio = drop_ratio_.filtered();
  if (ratio >= 0.5f) {
    // Frames to drop in a row before one passes.
    const float denom = 1.0f - ratio;
    // A ratio of 0.75 gives 3 drops for each frame kept, and 0.5 gives 1.
    float limit = denom < 1e-5f ? 99999.0f : std::floor(1.0f / denom - 1.0f + 0.5f);
    // Bounds a run of drops by time: 4 seconds, or 120 frames at 30 fps.
    limit = std::min(limit, incoming_frame_rate_ * max_drop_duration_secs_);
    if (CreditEnabled() && accumulator_ > 0.0f && target_bitrate_ > 0.0f &&
        last_leak_frame_rate_ > 0.0f) {
      // Stops once the dropped intervals would have drained the bucket: 30 kbit at 10 kbit per
      // frame allows 3 drops.
      limit = std::min(limit, accumulator_ / (target_bitrate_ / last_leak_frame_rate_));
    }
    if (drop_count_ < 0) drop_count_ = 0;
    if (static_cast<float>(drop_count_) < limit) {
      ++drop_count_;
      return true;
    }
    drop_count_ = 0;
    return false;
  }
  if (ratio > 0.0f) {
    // One frame in keep + 1 is dropped; the count runs negative over the kept ones.
    const int keep = static_cast<int>(1.0f / ratio - 1.0f + 0.5f);
    if (drop_count_ > 0) drop_count_ = 0;
    if (drop_count_ == 0) {
      drop_count_ = -1;
      return true;
    }
    // With a ratio of 0.2, keep is 4: the count goes to -1 on the drop, then -2, -3, -4 and back
    // to 0 on four kept frames.
    if (drop_count_ > -keep) {
      --drop_count_;
      return false;
    }
    drop_count_ = 0;
    return false;
  }
  drop_count_ = 0;
  return false;
}

void FrameDropper::SetBucketRates(float bitrate_kbps, float incoming_frame_rate) {
  if (OxuGlobalConfig::qos_config.v_stg_ex.enable_dropframebpsx2_when_net_ok.load() &&
      g_is_network_ok.load(std::memory_order_acquire) != 0) {
    bitrate_kbps *= 2.0f;
  }
  accumulator_max_ = bitrate_kbps / 2.0f;
  if (target_bitrate_ > 0.0f && bitrate_kbps < target_bitrate_ && accumulator_ > accumulator_max_) {
    // Shrinks the level with the target, so a cut from 600 to 300 takes 200 kbit to 100. It needs
    // the old target and must run before the assignment below.
    accumulator_ = bitrate_kbps / target_bitrate_ * accumulator_;
  }
  target_bitrate_ = bitrate_kbps;
  CapAccumulator();
  incoming_frame_rate_ = incoming_frame_rate;
}

void FrameDropper::CapAccumulator() {
  const float max_accumulator = target_bitrate_ * kAccumulatorCapBufferFactor;
  // Three seconds of the target, which is six times accumulator_max_.
  if (accumulator_ > max_accumulator) accumulator_ = max_accumulator;
}

}  // namespace mrtc_qos
