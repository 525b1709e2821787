// avbase::AudioFrame: one block of PCM samples with its format and times. The samples live in a
// counted buffer, so copies of a frame share them. Thread-compatible; frames are handed from
// queue to queue, not shared for writing.
#ifndef MEDIA_CORE_COMMON_BASE_AUDIO_FRAME_H_
#define MEDIA_CORE_COMMON_BASE_AUDIO_FRAME_H_

#include <stdint.h>

#include "media_core/common/base/buffer.h"

namespace avbase {

class AudioFrame {
 public:
  // Takes over `data`, a malloc block of `size` bytes (null gives a frame without data).
  AudioFrame(void* data, int32_t size, int32_t format, int32_t channels, int32_t sample_rate,
             int32_t samples_per_channel, int32_t source_id, int64_t timestamp_us,
             int64_t timestamp2_us, int64_t timestamp3_us);
  // Allocates `size` zeroed bytes.
  AudioFrame(int32_t size, int32_t format, int32_t channels, int32_t sample_rate,
             int32_t samples_per_channel, int32_t source_id, int64_t timestamp_us,
             int64_t timestamp2_us, int64_t timestamp3_us);

  // The samples (buffer data + offset), null without data.
  uint8_t* Data() const;

  // Given by the producer; their meaning is the producer's and the consumer's (the audio device
  // passes 1, the channel count, the rate in Hz, the samples per channel and a source id).
  int32_t format;
  int32_t channels;
  int32_t sample_rate;
  int32_t samples_per_channel;
  int32_t source_id;
  // Microseconds; the first is the one consumers read.
  int64_t timestamp_us;
  int64_t timestamp2_us;
  int64_t timestamp3_us;
  // Not set by any constructor argument.
  int32_t reserved1 = 4;
  int32_t reserved2 = 2;
  int32_t reserved3 = 0;
  // Bytes of PCM data.
  int32_t size;
  refer_count_ptr<ReferCountedObject<Buffer>> buffer;
};

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_BASE_AUDIO_FRAME_H_
