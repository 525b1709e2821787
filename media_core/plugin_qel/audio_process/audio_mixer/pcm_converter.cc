/*
 * Converts blocks of interleaved 16-bit PCM in two stages: the rate change writes to converted_,
 * and the channel change goes from there to the caller's buffer. The constructor settles whether
 * the rates and input channels are usable, and Process refuses every call if they are not. The
 * resampler keeps its phase between calls, so the blocks of one stream must arrive in order at the
 * same converter.
 */
#include "media_core/plugin_qel/audio_process/audio_mixer/pcm_converter.h"

#include <algorithm>
#include <cstring>

namespace audio_process {

PcmConverter::PcmConverter(int input_rate, int output_rate, int channels)
    : input_rate_(input_rate), output_rate_(output_rate), channels_(channels) {
  if (channels_ == 1 || channels_ == 2) {
    // Equal rates skip Configure, since Process then copies the samples and never calls the
    // resampler.
    ready_ = input_rate_ == output_rate_ ||
             resampler_.Configure(input_rate_, output_rate_, static_cast<size_t>(channels_)) == 0;
  }
}

PcmConverter::~PcmConverter() = default;

size_t PcmConverter::MaxInputSamples() const {
  return kMaxBlockSamples * static_cast<size_t>(channels_ == 2 ? 2 : 1);
}

int PcmConverter::Process(const int16_t* in, size_t n, int16_t* out, size_t capacity,
                          int out_channels, size_t* out_count) {
  if (!ready_ || (out_channels != 1 && out_channels != 2)) return -1;
  const size_t in_channels = static_cast<size_t>(channels_);
  // ready_ implies one or two channels, so the divisor is not zero. An incomplete last frame is
  // dropped: 5 stereo samples count as 2 frames.
  const size_t per_channel = n / in_channels;
  if (per_channel > kMaxBlockSamples) return -1;
  // A result that cannot fit whatever the phase is refused before the state moves on.
  const size_t least =
      per_channel * static_cast<size_t>(output_rate_) / static_cast<size_t>(input_rate_);
  if (least > 0 && (least - 1) * static_cast<size_t>(out_channels) > capacity) return -1;
  // Room for this call's share plus the sample the phase may add at each stage.
  const size_t most =
      per_channel * static_cast<size_t>(output_rate_) / static_cast<size_t>(input_rate_) + 4;
  // The buffer only grows, so a steady block size stops allocating after the first call.
  if (converted_.size() < most * in_channels) converted_.resize(most * in_channels);
  size_t frames;
  if (input_rate_ == output_rate_) {
    std::copy(in, in + per_channel * in_channels, converted_.begin());
    frames = per_channel;
  } else {
    const int got =
        resampler_.Resample(in, per_channel * in_channels, converted_.data(), converted_.size());
    if (got < 0) return -1;
    frames = static_cast<size_t>(got) / in_channels;
  }
  if (frames * static_cast<size_t>(out_channels) > capacity) return -1;
  const int16_t* c = converted_.data();
  if (in_channels == static_cast<size_t>(out_channels)) {
    std::memcpy(out, c, frames * in_channels * sizeof(int16_t));
  } else if (in_channels == 2) {
    for (size_t i = 0; i < frames; ++i) {
      // The sum is taken in 32 bits because two loud samples exceed 16; the shift rounds down, so
      // 1 and 2 give 1.
      out[i] = static_cast<int16_t>((static_cast<int32_t>(c[2 * i]) + c[2 * i + 1]) >> 1);
    }
  } else {
    for (size_t i = 0; i < frames; ++i) {
      out[2 * i] = c[i];
      out[2 * i + 1] = c[i];
    }
  }
  *out_count = frames * static_cast<size_t>(out_channels);
  return 0;
}

}  // namespace audio_process
