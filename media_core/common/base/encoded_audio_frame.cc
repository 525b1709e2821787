/*
 * Gives a frame its own counted copy of the payload and reads it at the buffer's offset.
 */
#include "media_core/common/base/encoded_audio_frame.h"

namespace avbase {

EncodedAudioFrame::EncodedAudioFrame(const uint8_t* data, int32_t size)
    : size(data != nullptr && size > 0 ? size : 0),
      buffer(new ReferCountedObject<Buffer>(data, static_cast<uint32_t>(this->size), false)) {
  // Keeps size at 0 whenever Data() is null.
  if (buffer->data == nullptr) this->size = 0;
}

uint8_t* EncodedAudioFrame::Data() const {
  if (!buffer || buffer->data == nullptr) return nullptr;
  return buffer->data + buffer->offset;
}

}  // namespace avbase
