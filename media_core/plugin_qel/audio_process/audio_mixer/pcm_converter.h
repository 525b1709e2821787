// audio_process::PcmConverter: 16-bit PCM rate change through the band-limited fixed-point
// resampler of the audio device (one per input channel, phase carried across calls, so any
// block length gives a continuous stream without drift) plus mono/stereo conversion. One
// converter serves a fixed (input rate, output rate, input channel count); its owner builds a
// new one when any of them changes. Thread-compatible.
#ifndef MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_MIXER_PCM_CONVERTER_H_
#define MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_MIXER_PCM_CONVERTER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media_core/common/audio/audio_device/push_resampler.h"

namespace audio_process {

class PcmConverter {
 public:
  // The most samples one channel may carry per call.
  static constexpr size_t kMaxBlockSamples = 7676;

  // channels: 1 or 2 (anything else makes every Process fail). Rates that differ must both lie
  // in 8000..192000 Hz, else every Process fails.
  PcmConverter(int input_rate, int output_rate, int channels);
  ~PcmConverter();
  PcmConverter(const PcmConverter&) = delete;
  PcmConverter& operator=(const PcmConverter&) = delete;

  // n counts the input samples of all channels. 0 on success with *out_count the output samples
  // (all channels): per channel, over a stream, ceil(total input x output rate / input rate),
  // so a call gives the integer just below or above its exact share (exactly its share for
  // 10 ms blocks at rates that are multiples of 100 Hz). -1 for an unsupported channel
  // combination or rate, or a block larger than one call can take (then *out_count is left as
  // it is). `capacity` is the room at `out` in samples: a result that would not fit is refused
  // with -1 too, so no caller can be overrun.
  int Process(const int16_t* in, size_t n, int16_t* out, size_t capacity, int out_channels,
              size_t* out_count);

  int input_rate() const { return input_rate_; }
  int output_rate() const { return output_rate_; }
  int channels() const { return channels_; }

  // Samples (all channels) that one Process call takes at most for this channel count.
  size_t MaxInputSamples() const;

 private:
  const int input_rate_;
  const int output_rate_;
  const int channels_;
  bool ready_ = false;
  mrtc::PushResampler<short> resampler_;
  std::vector<int16_t> converted_;  // the resampler's output before the channel change
};

}  // namespace audio_process

#endif  // MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_MIXER_PCM_CONVERTER_H_
