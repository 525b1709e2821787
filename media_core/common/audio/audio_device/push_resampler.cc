/*
 * Converts interleaved 16-bit PCM by cutting it into 10 ms pieces, splitting stereo into one
 * buffer per channel, running each channel through its own ModifyResamplerState and interleaving
 * the results again. Configure sets up the states and buffers that Resample works with. Equal
 * rates bypass the filters and are copied.
 */
#include "media_core/common/audio/audio_device/push_resampler.h"

#include <string.h>

#include <algorithm>

#include "media_core/common/base/checks.h"
#include "media_core/common/log/logging.h"

namespace mrtc {

PushResampler<short>::PushResampler() { RTC_LOG(LS_INFO) << "[audio]::use modify resample."; }

PushResampler<short>::~PushResampler() = default;

int PushResampler<short>::Configure(int src_hz, int dst_hz, size_t channels) {
  // An unchanged setup keeps the states, so repeating the call in mid-stream does not lose the
  // filter memory. After a failure ready_ is false and the same arguments are tried again.
  if (ready_ && src_hz == src_hz_ && dst_hz == dst_hz_ && channels == channels_) return 0;
  // Rejected before any member is assigned, so an earlier setup stays in force.
  if (src_hz <= 0 || dst_hz <= 0 || (channels != 1 && channels != 2)) return -1;
  src_hz_ = src_hz;
  dst_hz_ = dst_hz;
  channels_ = channels;
  // Set again only after the state of each channel has been initialised; a return of -2 leaves it
  // false.
  ready_ = false;
  state_right_.reset();
  state_left_ = std::make_unique<ModifyResamplerState>();
  if (ModifyResamplerInit(state_left_.get(), src_hz, dst_hz) != 0) {
    RTC_LOG(LS_VERBOSE) << "[audio]::wrong samplerate. src_sample_rate_hz = " << src_hz
                        << ", dst_sample_rate_hz = " << dst_hz;
    return -2;
  }
  // One 10 ms piece per channel and what it can give at the destination rate (the phase may
  // add one sample to a piece).
  const size_t piece = static_cast<size_t>(src_hz / 100);
  // For 44100 to 16000 a piece is 441 frames and gives 441 * 16000 / 44100 = 160, so the buffer
  // holds 164.
  const size_t piece_out = piece * static_cast<size_t>(dst_hz) / static_cast<size_t>(src_hz) + 4;
  dst_left_.reset(new int16_t[piece_out]);
  // Mono is read straight from the caller's block and needs only dst_left_.
  if (channels == 2) {
    src_left_.reset(new int16_t[piece]);
    src_right_.reset(new int16_t[piece]);
    dst_right_.reset(new int16_t[piece_out]);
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
    if (src_len > dst_capacity) return -1;
    // src_len already counts all channels, so the interleaving is kept as it is. The two buffers
    // must not overlap.
    memcpy(dst, src, src_len * sizeof(int16_t));
    return static_cast<int>(src_len);
  }
  if (!ready_) return -1;
  const size_t frames = src_len / channels_;
  const size_t piece = static_cast<size_t>(src_hz_ / 100);
  size_t written = 0;  // samples of all channels
  // Longer blocks go through in 10 ms pieces; the states carry the phase across them.
  for (size_t done = 0; done < frames;) {
    // At 16000 Hz a block of 400 frames goes through as 160, 160 and 80.
    const size_t n = std::min(piece, frames - done);
    int out_frames = 0;
    if (channels_ == 2) {
      const int16_t* in = src + 2 * done;
      for (size_t i = 0; i < n; ++i) {
        src_left_[i] = in[2 * i];
        src_right_[i] = in[2 * i + 1];
      }
      int right_frames = 0;
      ModifyResamplerProcess(state_left_.get(), dst_left_.get(), src_left_.get(),
                             static_cast<int>(n), &out_frames);
      ModifyResamplerProcess(state_right_.get(), dst_right_.get(), src_right_.get(),
                             static_cast<int>(n), &right_frames);
      // Both states have the same rates and have seen the same frame counts, so they yield equally
      // many frames; the loop below uses out_frames for both.
      RTC_DCHECK_EQ(out_frames, right_frames);
      // Tested piece by piece before writing: on -1 dst may already hold the earlier pieces.
      if (written + 2 * static_cast<size_t>(out_frames) > dst_capacity) return -1;
      for (int i = 0; i < out_frames; ++i) {
        dst[written + 2 * i] = dst_left_[i];
        dst[written + 2 * i + 1] = dst_right_[i];
      }
      written += 2 * static_cast<size_t>(out_frames);
    } else {
      // The output goes through dst_left_ so that its length can be compared with the room left
      // before dst is touched.
      ModifyResamplerProcess(state_left_.get(), dst_left_.get(), src + done, static_cast<int>(n),
                             &out_frames);
      if (written + static_cast<size_t>(out_frames) > dst_capacity) return -1;
      memcpy(dst + written, dst_left_.get(), static_cast<size_t>(out_frames) * sizeof(int16_t));
      written += static_cast<size_t>(out_frames);
    }
    done += n;
  }
  return static_cast<int>(written);
}

}  // namespace mrtc
