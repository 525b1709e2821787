#include "media_core/common/audio/audio_device/audio_util.h"

#include <string.h>

#include "media_core/common/audio/common/signal_processing_library.h"

namespace mrtc {

void RemixMonoToStereo(const int16_t* src, size_t n, int16_t* dst) {
  for (size_t i = 0; i < n; ++i) {
    dst[2 * i] = src[i];
    dst[2 * i + 1] = src[i];
  }
}

void RemixStereoToMono(const int16_t* src, size_t n, int16_t* dst) {
  for (size_t i = 0; i < n; ++i) {
    dst[i] = static_cast<int16_t>((static_cast<int32_t>(src[2 * i]) + src[2 * i + 1]) >> 1);
  }
}

void RemixQuadToStereo(const int16_t* src, size_t n, int16_t* dst) {
  for (size_t i = 0; i < n; ++i) {
    const int16_t* q = src + 4 * i;
    int16_t left = static_cast<int16_t>((static_cast<int32_t>(q[0]) + q[1]) >> 1);
    int16_t right = static_cast<int16_t>((static_cast<int32_t>(q[2]) + q[3]) >> 1);
    dst[2 * i] = left;
    dst[2 * i + 1] = right;
  }
}

void RemixQuadToMono(const int16_t* src, size_t n, int16_t* dst) {
  for (size_t i = 0; i < n; ++i) {
    const int16_t* q = src + 4 * i;
    dst[i] = static_cast<int16_t>((static_cast<int32_t>(q[0]) + q[1] + q[2] + q[3]) >> 2);
  }
}

void RemixDownmix(const int16_t* src, size_t src_channels, size_t n, size_t dst_channels,
                  int16_t* dst) {
  if (src_channels == 2 && dst_channels == 1) {
    RemixStereoToMono(src, n, dst);
  } else if (src_channels == 4 && dst_channels == 2) {
    RemixQuadToStereo(src, n, dst);
  } else if (src_channels == 4 && dst_channels == 1) {
    RemixQuadToMono(src, n, dst);
  }
}

int RemixFrameMonoToStereo(MixFrame* frame) {
  if (frame->num_channels_ != 1 ||
      frame->samples_per_channel_ * 2 >= MixFrame::kMaxDataSizeSamples) {
    return -1;
  }
  if (!frame->muted()) {
    // The copy lets the stereo pairs overwrite the mono samples they come from.
    int16_t mono[MixFrame::kMaxDataSizeSamples / 2];
    memcpy(mono, frame->data(), frame->samples_per_channel_ * sizeof(int16_t));
    RemixMonoToStereo(mono, frame->samples_per_channel_, frame->mutable_data());
  }
  frame->num_channels_ = 2;
  return 0;
}

int RemixFrameStereoToMono(MixFrame* frame) {
  if (frame->num_channels_ != 2) return -1;
  if (!frame->muted()) {
    int16_t* data = frame->mutable_data();
    RemixStereoToMono(data, frame->samples_per_channel_, data);
  }
  frame->num_channels_ = 1;
  return 0;
}

void AudioFrameRemix(size_t target_channels, MixFrame* frame) {
  if (target_channels == 2 && frame->num_channels_ == 1) {
    RemixFrameMonoToStereo(frame);
  } else if (target_channels == 1 && frame->num_channels_ == 2) {
    RemixFrameStereoToMono(frame);
  }
}

int16_t AudioFramePeakLevel(const MixFrame& frame) {
  if (frame.muted()) return 0;
  return spl::MaxAbsValueW16(frame.data(), frame.samples_per_channel_);
}

int32_t AudioFrameGainRamp(MixFrame* frame, bool want_energy, float start, float end) {
  if (start == end || frame->muted()) return 0;
  const size_t samples = frame->samples_per_channel_;
  const size_t channels = frame->num_channels_;
  if (samples == 0) return 0;
  int16_t* data = frame->mutable_data();
  const float step = (end - start) / static_cast<float>(samples);
  float gain = start;
  uint32_t energy = 0;
  for (size_t i = 0; i < samples; ++i) {
    for (size_t c = 0; c < channels; ++c) {
      int16_t& sample = data[i * channels + c];
      // Gains above 1 would overflow; the ramps here stay within [0, 1], saturate anyway.
      float scaled = static_cast<float>(sample) * gain;
      if (scaled > 32767.f) scaled = 32767.f;
      if (scaled < -32768.f) scaled = -32768.f;
      sample = static_cast<int16_t>(scaled);
      if (c == 0 && want_energy) {
        energy += static_cast<uint32_t>(static_cast<int32_t>(sample) * sample);
      }
    }
    gain += step;
  }
  return want_energy ? static_cast<int32_t>(energy) : 0;
}

}  // namespace mrtc
