#include "media_core/common/base/audio_frame.h"

#include <cstring>

namespace avbase {

AudioFrame::AudioFrame(void* data, int32_t size, int32_t format, int32_t channels,
                       int32_t sample_rate, int32_t samples_per_channel, int32_t source_id,
                       int64_t timestamp_us, int64_t timestamp2_us, int64_t timestamp3_us)
    : format(format),
      channels(channels),
      sample_rate(sample_rate),
      samples_per_channel(samples_per_channel),
      source_id(source_id),
      timestamp_us(timestamp_us),
      timestamp2_us(timestamp2_us),
      timestamp3_us(timestamp3_us),
      size(data != nullptr && size > 0 ? size : 0),
      buffer(new ReferCountedObject<Buffer>(data, static_cast<uint32_t>(this->size), true)) {}

AudioFrame::AudioFrame(int32_t size, int32_t format, int32_t channels, int32_t sample_rate,
                       int32_t samples_per_channel, int32_t source_id, int64_t timestamp_us,
                       int64_t timestamp2_us, int64_t timestamp3_us)
    : format(format),
      channels(channels),
      sample_rate(sample_rate),
      samples_per_channel(samples_per_channel),
      source_id(source_id),
      timestamp_us(timestamp_us),
      timestamp2_us(timestamp2_us),
      timestamp3_us(timestamp3_us),
      size(size > 0 ? size : 0),
      buffer(new ReferCountedObject<Buffer>(static_cast<uint32_t>(this->size))) {
  if (buffer->data != nullptr) {
    std::memset(buffer->data, 0, buffer->size);
  } else {
    this->size = 0;
  }
}

uint8_t* AudioFrame::Data() const {
  if (!buffer || buffer->data == nullptr) return nullptr;
  return buffer->data + buffer->offset;
}

}  // namespace avbase
