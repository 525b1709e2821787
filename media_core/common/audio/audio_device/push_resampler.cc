#include "media_core/common/audio/audio_device/push_resampler.h"

#include <string.h>

#include "media_core/common/base/checks.h"
#include "media_core/common/log/logging.h"

namespace mrtc {

PushResampler<short>::PushResampler() { RTC_LOG(LS_INFO) << "[audio]::use modify resample."; }

PushResampler<short>::~PushResampler() = default;

int PushResampler<short>::Configure(int src_hz, int dst_hz, size_t channels) {
  if (ready_ && src_hz == src_hz_ && dst_hz == dst_hz_ && channels == channels_) return 0;
  if (src_hz <= 0 || dst_hz <= 0 || (channels != 1 && channels != 2)) return -1;
  src_hz_ = src_hz;
  dst_hz_ = dst_hz;
  channels_ = channels;
  ready_ = false;
  state_left_ = std::make_unique<ModifyResamplerState>();
  if (ModifyResamplerInit(state_left_.get(), src_hz, dst_hz) != 0) {
    RTC_LOG(LS_VERBOSE) << "[audio]::wrong samplerate. src_sample_rate_hz = " << src_hz
                        << ", dst_sample_rate_hz = " << dst_hz;
    return -2;
  }
  state_right_.reset();
  if (channels == 2) {
    src_left_.reset(new int16_t[src_hz / 100]);
    src_right_.reset(new int16_t[src_hz / 100]);
    dst_left_.reset(new int16_t[dst_hz / 100]);
    dst_right_.reset(new int16_t[dst_hz / 100]);
    state_right_ = std::make_unique<ModifyResamplerState>();
    if (ModifyResamplerInit(state_right_.get(), src_hz, dst_hz) != 0) {
      RTC_LOG(LS_VERBOSE) << "[audio]::wrong samplerate. src_sample_rate_hz = " << src_hz
                          << ", dst_sample_rate_hz = " << dst_hz;
      return -2;
    }
  }
  ready_ = true;
  return 0;
}

int PushResampler<short>::Resample(const int16_t* src, size_t src_len, int16_t* dst,
                                   size_t dst_capacity) {
  if (src_hz_ == dst_hz_ && src_hz_ > 0) {
    RTC_DCHECK_LE(src_len, dst_capacity);
    memcpy(dst, src, src_len * sizeof(int16_t));
    return static_cast<int>(src_len);
  }
  if (!ready_) return -1;
  const size_t frames = src_len / channels_;
  // The per-channel arrays and the resampler states hold 10 ms; a longer block would overrun.
  if (frames > static_cast<size_t>(src_hz_ / 100)) return -1;
  const size_t out_frames = frames * static_cast<size_t>(dst_hz_) / static_cast<size_t>(src_hz_);
  RTC_DCHECK_LE(out_frames * channels_, dst_capacity);
  if (channels_ == 2) {
    for (size_t i = 0; i < frames; ++i) {
      src_left_[i] = src[2 * i];
      src_right_[i] = src[2 * i + 1];
    }
    ModifyResamplerProcess(state_left_.get(), dst_left_.get(), src_left_.get(),
                           static_cast<int>(frames));
    ModifyResamplerProcess(state_right_.get(), dst_right_.get(), src_right_.get(),
                           static_cast<int>(frames));
    for (size_t i = 0; i < out_frames; ++i) {
      dst[2 * i] = dst_left_[i];
      dst[2 * i + 1] = dst_right_[i];
    }
    return static_cast<int>(2 * out_frames);
  }
  ModifyResamplerProcess(state_left_.get(), dst, src, static_cast<int>(frames));
  return static_cast<int>(out_frames);
}

}  // namespace mrtc
