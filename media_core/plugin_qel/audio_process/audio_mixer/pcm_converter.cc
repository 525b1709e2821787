#include "media_core/plugin_qel/audio_process/audio_mixer/pcm_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio_process {

namespace {
constexpr size_t kHistory = 8;

int16_t Saturate(int32_t v) {
  return static_cast<int16_t>(std::min<int32_t>(32767, std::max<int32_t>(-32768, v)));
}

int16_t Q13(double c) { return static_cast<int16_t>(std::lround(c * 8192.0)); }
}  // namespace

CubicResampler::CubicResampler(float input_rate, float output_rate)
    : history_(kHistorySamples, 0),
      table_(kMaxTableEntries * 5, 0),
      input_rate_(input_rate),
      output_rate_(output_rate) {}

size_t CubicResampler::OutputCount(size_t n) const {
  const float ratio = input_rate_ / output_rate_;
  const float m = static_cast<float>(n) / ratio;
  return m <= 0 ? 0 : static_cast<size_t>(m);
}

void CubicResampler::BuildTable(size_t n, size_t m) {
  const float ratio = input_rate_ / output_rate_;
  for (size_t j = 0; j < m; ++j) {
    const double t = static_cast<double>(ratio) * (static_cast<double>(j) + 0.5) - 0.5;
    const double d = std::floor(t);
    const double x = t - d;
    const double c0 = ((-0.75 * (x + 1) + 3.75) * (x + 1) - 6) * (x + 1) + 3;
    const double c1 = x * x * (1.25 * x - 2.25) + 1;
    const double y = 1 - x;
    const double c2 = y * y * (1.25 * y - 2.25) + 1;
    const double c3 = 1 - c0 - c1 - c2;
    int16_t* e = &table_[j * 5];
    e[0] = static_cast<int16_t>(d);
    e[1] = Q13(c0);
    e[2] = Q13(c1);
    e[3] = Q13(c2);
    e[4] = Q13(c3);
  }
  table_entries_ = m;
  last_length_ = static_cast<int32_t>(n);
  table_valid_ = true;
}

size_t CubicResampler::Process(const int16_t* in, size_t n, int16_t* out) {
  n = std::min(n, kMaxBlockSamples);
  const size_t m = std::min(OutputCount(n), kMaxTableEntries);
  memcpy(&history_[kHistory], in, n * sizeof(int16_t));
  if (!table_valid_ || static_cast<int32_t>(n) != last_length_) BuildTable(n, m);
  const int16_t* h = history_.data();
  for (size_t j = 0; j < m; ++j) {
    const int16_t* e = &table_[j * 5];
    const int32_t d = e[0];
    const int32_t acc = e[1] * h[d + 3] + e[2] * h[d + 4] + e[3] * h[d + 5] + e[4] * h[d + 6];
    out[j] = Saturate((acc + 4096) >> 13);
  }
  // The last samples of this block lead the next one, so the kernel spans the seam.
  memmove(history_.data(), &history_[n], kHistory * sizeof(int16_t));
  return m;
}

PcmConverter::PcmConverter(int input_rate, int output_rate, int channels)
    : input_rate_(input_rate), output_rate_(output_rate), channels_(channels) {
  if (channels_ == 1 || channels_ == 2) {
    left_ = std::make_unique<CubicResampler>(static_cast<float>(input_rate),
                                             static_cast<float>(output_rate));
  }
  if (channels_ == 2) {
    right_ = std::make_unique<CubicResampler>(static_cast<float>(input_rate),
                                              static_cast<float>(output_rate));
  }
}

PcmConverter::~PcmConverter() = default;

size_t PcmConverter::MaxInputSamples() const {
  return CubicResampler::kMaxBlockSamples * static_cast<size_t>(channels_ == 2 ? 2 : 1);
}

int PcmConverter::Process(const int16_t* in, size_t n, int16_t* out, size_t capacity,
                          int out_channels, size_t* out_count) {
  if (!left_ || (out_channels != 1 && out_channels != 2)) return -1;
  const size_t per_channel = n / static_cast<size_t>(channels_);
  if (per_channel > CubicResampler::kMaxBlockSamples) return -1;
  const size_t m = std::min(left_->OutputCount(per_channel), CubicResampler::kMaxTableEntries);
  if (m * static_cast<size_t>(out_channels) > capacity) return -1;
  if (channels_ == 2) {
    in_left_.resize(per_channel);
    in_right_.resize(per_channel);
    out_left_.resize(m);
    out_right_.resize(m);
    for (size_t i = 0; i < per_channel; ++i) {
      in_left_[i] = in[2 * i];
      in_right_[i] = in[2 * i + 1];
    }
    left_->Process(in_left_.data(), per_channel, out_left_.data());
    right_->Process(in_right_.data(), per_channel, out_right_.data());
    if (out_channels == 1) {
      for (size_t i = 0; i < m; ++i) {
        out[i] = static_cast<int16_t>((out_left_[i] + out_right_[i]) >> 1);
      }
      *out_count = m;
    } else {
      for (size_t i = 0; i < m; ++i) {
        out[2 * i] = out_left_[i];
        out[2 * i + 1] = out_right_[i];
      }
      *out_count = 2 * m;
    }
    return 0;
  }
  left_->Process(in, per_channel, out);
  if (out_channels == 2) {
    for (size_t i = m; i-- > 0;) {
      out[2 * i + 1] = out[i];
      out[2 * i] = out[i];
    }
    *out_count = 2 * m;
  } else {
    *out_count = m;
  }
  return 0;
}

}  // namespace audio_process
