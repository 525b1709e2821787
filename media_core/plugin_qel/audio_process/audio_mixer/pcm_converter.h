// audio_process::PcmConverter: 16-bit PCM rate change with a four-tap cubic interpolator plus
// mono/stereo conversion. One converter serves a fixed (input rate, output rate, input channel
// count); its owner builds a new one when any of them changes. Thread-compatible.
#ifndef MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_MIXER_PCM_CONVERTER_H_
#define MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_MIXER_PCM_CONVERTER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace audio_process {

// Per-channel state: the history of the last block and the interpolation table of one block
// length.
class CubicResampler {
 public:
  // The most samples one channel may carry per call; the history needs 8 more.
  static constexpr size_t kMaxBlockSamples = 7676;
  static constexpr size_t kHistorySamples = 15360;
  static constexpr size_t kMaxTableEntries = 7680;

  CubicResampler(float input_rate, float output_rate);

  // Output count for n input samples: the integer part of n / (input rate / output rate),
  // computed in single precision.
  size_t OutputCount(size_t n) const;
  // Resamples n samples (n <= kMaxBlockSamples) into out (room for OutputCount(n), capped at
  // kMaxTableEntries); returns the samples written.
  size_t Process(const int16_t* in, size_t n, int16_t* out);

 private:
  void BuildTable(size_t n, size_t m);

  int32_t last_length_ = 0;
  bool table_valid_ = false;
  std::vector<int16_t> history_;
  // (base position, c0, c1, c2, c3) per output sample.
  std::vector<int16_t> table_;
  size_t table_entries_ = 0;
  const float input_rate_;
  const float output_rate_;
};

class PcmConverter {
 public:
  // channels: 1 or 2 (anything else makes every Process fail).
  PcmConverter(int input_rate, int output_rate, int channels);
  ~PcmConverter();
  PcmConverter(const PcmConverter&) = delete;
  PcmConverter& operator=(const PcmConverter&) = delete;

  // n counts the input samples of all channels. 0 on success with *out_count the output samples
  // (all channels); -1 for an unsupported channel combination or a block larger than one call
  // can take (then *out_count is left as it is). `capacity` is the room at `out` in samples: a
  // result that would not fit is refused with -1 too, so no caller can be overrun.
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
  std::unique_ptr<CubicResampler> left_;
  std::unique_ptr<CubicResampler> right_;
  std::vector<int16_t> in_left_, in_right_, out_left_, out_right_;
};

}  // namespace audio_process

#endif  // MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_MIXER_PCM_CONVERTER_H_
