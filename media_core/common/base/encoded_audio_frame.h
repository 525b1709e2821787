// avbase::EncodedAudioFrame: one encoded audio frame (AAC) with a private copy of its payload.
// Thread-compatible.
#ifndef MEDIA_CORE_COMMON_BASE_ENCODED_AUDIO_FRAME_H_
#define MEDIA_CORE_COMMON_BASE_ENCODED_AUDIO_FRAME_H_

#include <stdint.h>

#include "media_core/common/base/buffer.h"

namespace avbase {

class EncodedAudioFrame {
 public:
  // Copies `size` bytes of `data` (null or a non-positive size gives an empty frame).
  EncodedAudioFrame(const uint8_t* data, int32_t size);

  // The payload, null without data.
  uint8_t* Data() const;

  int64_t capture_time_us = 0;
  int64_t encode_time_us = 0;
  // Presentation time in microseconds; -1 until the encoder sets it.
  int64_t timestamp = -1;
  int64_t duration = 0;
  // Payload bytes.
  int32_t size;
  int32_t codec_type = 0;
  int32_t sample_rate = 0;
  int32_t channels = 0;
  int32_t samples_per_channel = 0;
  // Low byte 0, high byte 1.
  uint16_t codec_flags = 256;
  int32_t source_id = -1;
  // 1 an audio frame, 2 codec configuration data (the AudioSpecificConfig).
  int32_t frame_type = 1;
  refer_count_ptr<ReferCountedObject<Buffer>> buffer;
};

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_BASE_ENCODED_AUDIO_FRAME_H_
