/*
 * Wraps one shared payload buffer and sorts codec numbers into video and audio; the constructors
 * differ in whether they allocate, copy or share.
 */
#include "media_core/QelNetSDK/netsdk/common/packet.h"

#include <utility>

#include "media_core/QelNetSDK/netsdk/common/stream_param.h"

namespace oxunet {

bool Packet::IsVideoCodec(int32_t codec) { return codec == kCodecH264 || codec == kCodecHevc; }

bool Packet::IsAudioCodec(int32_t codec) {
  return codec == kCodecOpus || codec == kCodecG722 || codec == kCodecAac || codec == kCodecPcm;
}

Packet::Packet(uint32_t size) : buffer_(new avbase::RefCountedBuffer(size)) {}

Packet::Packet(const uint8_t* data, uint32_t size)
    : buffer_(new avbase::RefCountedBuffer(data, size, false)) {}

Packet::Packet(avbase::refer_count_ptr<avbase::RefCountedBuffer> buffer)
    : buffer_(std::move(buffer)) {}

Packet::~Packet() = default;

const uint8_t* Packet::data() const {
  // A buffer object may hold no memory, so its pointer is checked too; otherwise null plus an
  // offset would look usable.
  return buffer_ && buffer_->data != nullptr ? buffer_->data + buffer_->offset : nullptr;
}

uint32_t Packet::size() const { return buffer_ ? buffer_->size : 0; }

}  // namespace oxunet
