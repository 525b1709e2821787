/*
 * Keeps two sliding histories, arrival times of input frames and sizes of encoded frames, and
 * turns them into frame rates and a sent bitrate. DropFrame runs once per input frame and records
 * its arrival; OnFrameEncoded runs once per encoded image and fills the dropper with its bytes.
 * The dropper weighs those bytes against the rates from SetEncoderLimits or SetTargetBitrate.
 * Methods ending in Locked rely on the caller holding lock_.
 */
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/media_optimization.h"

#include <algorithm>
#include <cmath>

namespace mrtc_qos {
namespace {

constexpr int64_t kFrameHistoryWinMs = 2000;
constexpr int64_t kBitrateAverageWinMs = 1000;

}  // namespace

MediaOptimization::MediaOptimization(mrtc::Clock* clock) : clock_(clock), frame_dropper_(clock) {
  // -1 marks an unused slot, because 0 is a valid clock reading; the rate calculation stops at the
  // first negative entry.
  std::fill(std::begin(incoming_frame_times_), std::end(incoming_frame_times_), -1);
}

void MediaOptimization::SetEncoderLimits(int max_bitrate, uint32_t target_bitrate, uint16_t width,
                                         uint16_t height, float frame_rate, int num_layers,
                                         int32_t mtu) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  max_bit_rate_ = max_bitrate;
  codec_width_ = width;
  codec_height_ = height;
  user_frame_rate_ = frame_rate;
  num_layers_ = std::max(num_layers, 1);
  max_payload_size_ = mtu;
  frame_dropper_.ResetBucket();
  frame_dropper_.SetBucketRates(static_cast<float>(target_bitrate) / 1000.0f, frame_rate);
}

uint32_t MediaOptimization::SetTargetBitrate(uint32_t target_bitrate) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A zero or negative maximum means no cap. The sign test must come before the cast, which would
  // turn -1 into a huge unsigned limit. With a maximum of 500000, a target of 800000 is applied as
  // 500000, and the dropper gets 500 kbps.
  applied_target_bps_ = max_bit_rate_ > 0
                            ? std::min(target_bitrate, static_cast<uint32_t>(max_bit_rate_))
                            : target_bitrate;
  // The measured rate is exactly 0 until two frames with different arrival times are in the
  // window, so the configured rate stands in.
  const float frame_rate = incoming_frame_rate_ == 0.0f ? user_frame_rate_ : incoming_frame_rate_;
  frame_dropper_.SetBucketRates(static_cast<float>(applied_target_bps_) / 1000.0f, frame_rate);
  return applied_target_bps_;
}

void MediaOptimization::SetFrameDropperEnabled(bool enabled) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  frame_dropper_.SetEnabled(enabled);
}

void MediaOptimization::OnFrameEncoded(const EncodedImageInfo& image) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // Old samples go first, so the span measured below reaches back at most one second.
  PurgeOldFrameSamplesLocked(now_ms - kBitrateAverageWinMs);
  if (!encoded_frame_samples_.empty() &&
      encoded_frame_samples_.back().timestamp == image.timestamp) {
    // Frames with the same timestamp are layers of one picture.
    encoded_frame_samples_.back().size_bytes += image.length;
    // The merged picture takes its latest layer's time, which keeps completion times in list
    // order, as the purge from the front requires.
    encoded_frame_samples_.back().time_complete_ms = now_ms;
  } else {
    encoded_frame_samples_.push_back(EncodedFrameSample{image.length, image.timestamp, now_ms});
  }
  // Sent bitrate over the samples' span.
  size_t framesize_sum = 0;
  for (const EncodedFrameSample& sample : encoded_frame_samples_)
    framesize_sum += sample.size_bytes;
  const int64_t span_ms =
      encoded_frame_samples_.empty() ? 0 : now_ms - encoded_frame_samples_.front().time_complete_ms;
  // Three samples of 5000 bytes completed at 0, 100 and 200 ms give 15000 * 8 * 1000 / 200 =
  // 600000 bps. Adding 0.5 rounds, since the cast truncates. With no span yet, the plain bit count
  // is used to avoid dividing by zero.
  if (span_ms > 0) {
    avg_sent_bit_rate_bps_ = static_cast<uint32_t>(
        static_cast<double>(framesize_sum) * 8.0 * 1000.0 / static_cast<double>(span_ms) + 0.5);
  } else {
    avg_sent_bit_rate_bps_ = static_cast<uint32_t>(framesize_sum * 8);
  }
  UpdateSentFramerateLocked();
  // Only this image's bytes are added, not the merged picture's, so earlier layers aren't counted
  // twice.
  frame_dropper_.Fill(image.length, image.frame_type != EncodedImageInfo::kKeyFrame);
}

void MediaOptimization::PurgeOldFrameSamplesLocked(int64_t threshold_ms) {
  while (!encoded_frame_samples_.empty() &&
         encoded_frame_samples_.front().time_complete_ms < threshold_ms) {
    encoded_frame_samples_.pop_front();
  }
}

void MediaOptimization::UpdateSentFramerateLocked() {
  if (encoded_frame_samples_.size() < 2) {
    avg_sent_framerate_ = static_cast<uint32_t>(encoded_frame_samples_.size());
    return;
  }
  // 90 kHz RTP timestamps.
  const uint32_t span_ticks =
      encoded_frame_samples_.back().timestamp - encoded_frame_samples_.front().timestamp;
  // The unsigned subtraction stays right when the timestamp wraps past 2^32. Ten samples 3000
  // ticks apart span 27000 ticks, or 300 ms, which gives 10 * 1000 / 300, rounded to 33.
  const float span_ms = static_cast<float>(span_ticks) / 90.0f;
  if (span_ms > 0.0f) {
    avg_sent_framerate_ = static_cast<uint32_t>(
        std::lround(static_cast<float>(encoded_frame_samples_.size()) * 1000.0f / span_ms));
  } else {
    avg_sent_framerate_ = static_cast<uint32_t>(encoded_frame_samples_.size());
  }
}

bool MediaOptimization::DropFrame() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  UpdateIncomingFrameRateLocked();
  // The arrival is recorded before this, so the leak already reflects the current frame.
  frame_dropper_.Leak(static_cast<uint32_t>(std::lround(InputFrameRateInternalLocked())));
  return frame_dropper_.DropFrame();
}

void MediaOptimization::UpdateIncomingFrameRateLocked() {
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // Shifting from the end copies each entry before it is overwritten; slot 0 stays the newest and
  // the oldest falls out.
  for (int i = kFrameCountHistorySize - 1; i > 0; --i) {
    incoming_frame_times_[i] = incoming_frame_times_[i - 1];
  }
  incoming_frame_times_[0] = now_ms;
  incoming_frame_rate_ = InputFrameRateInternalLocked();
}

float MediaOptimization::InputFrameRateInternalLocked() const {
  const int64_t newest = incoming_frame_times_[0];
  if (newest < 0) return 0.0f;
  int num = 0;
  int64_t oldest = newest;
  for (int i = 0; i < kFrameCountHistorySize; ++i) {
    // Entries run from newest to oldest, so the first unused or too old one ends the scan. At 60
    // fps the 90 slots cover only about 1483 ms, but dividing by the real span keeps the rate
    // correct.
    if (incoming_frame_times_[i] < 0 || newest - incoming_frame_times_[i] > kFrameHistoryWinMs) {
      break;
    }
    oldest = incoming_frame_times_[i];
    ++num;
  }
  const int64_t span_ms = newest - oldest;
  if (span_ms <= 0) return 0.0f;
  return static_cast<float>(num) * 1000.0f / static_cast<float>(span_ms);
}

// The window ends at the newest frame, not at the current time, so the value holds steady after
// input stops.
uint32_t MediaOptimization::InputFrameRate() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return static_cast<uint32_t>(std::lround(InputFrameRateInternalLocked()));
}

uint32_t MediaOptimization::SentFrameRate() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return avg_sent_framerate_;
}

uint32_t MediaOptimization::SentBitRate() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return avg_sent_bit_rate_bps_;
}

}  // namespace mrtc_qos
