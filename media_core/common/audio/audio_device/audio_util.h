// Channel remixing of interleaved 16-bit PCM and helpers on the 10 ms MixFrame: peak level,
// linear gain ramp and mono/stereo remix in place. Lengths count samples per channel.
// All functions are reentrant; a frame is thread-compatible.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_UTIL_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_UTIL_H_

#include <stddef.h>
#include <stdint.h>

#include "media_core/common/audio/common/mix_frame.h"

namespace mrtc {

// dst[2i] = dst[2i+1] = src[i]. dst holds 2n samples and must not overlap src.
void RemixMonoToStereo(const int16_t* src, size_t n, int16_t* dst);
// dst[i] = (src[2i] + src[2i+1]) >> 1. dst may equal src.
void RemixStereoToMono(const int16_t* src, size_t n, int16_t* dst);
// Each group of four: ((q0 + q1) >> 1, (q2 + q3) >> 1). dst may equal src.
void RemixQuadToStereo(const int16_t* src, size_t n, int16_t* dst);
// Each group of four: (q0 + q1 + q2 + q3) >> 2. dst may equal src.
void RemixQuadToMono(const int16_t* src, size_t n, int16_t* dst);
// 2 to 1, 4 to 2 and 4 to 1 as above; any other pair does nothing.
void RemixDownmix(const int16_t* src, size_t src_channels, size_t n, size_t dst_channels,
                  int16_t* dst);

// A mono frame becomes stereo in place: -1 (frame unchanged) unless it has 1 channel and
// samples per channel x 2 < 3840; else 0.
int RemixFrameMonoToStereo(MixFrame* frame);
// A stereo frame becomes mono in place: -1 unless it has 2 channels; else 0.
int RemixFrameStereoToMono(MixFrame* frame);
// 2 with a mono frame or 1 with a stereo frame remixes; anything else does nothing.
void AudioFrameRemix(size_t target_channels, MixFrame* frame);

// Largest absolute value of the first samples-per-channel values of the array (capped at
// 32767); 0 for a muted frame. Needs SignalProcessingInit().
int16_t AudioFramePeakLevel(const MixFrame& frame);

// Scales frame index i by start + i * (end - start) / samples_per_channel (float, accumulated)
// and truncates toward zero. Equal gains or a muted frame: unchanged and 0. When want_energy,
// returns the (wrapping 32-bit) sum of squares of the first channel's scaled samples, else 0.
int32_t AudioFrameGainRamp(MixFrame* frame, bool want_energy, float start, float end);

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_UTIL_H_
