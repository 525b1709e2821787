/*
 * Wraps an encoder's output block in a counted buffer, together with the picture's metadata. A
 * clone pairs the same metadata with another block, so the two frames own separate payloads. Both
 * payload getters read at the buffer's offset.
 */
#include "media_core/common/base/encoded_video_frame.h"

#include <cstring>

namespace avbase {

// The payload is built from this->size, so size must stay declared before payload; a null block or
// negative size has become 0 by then.
EncodedVideoFrame::EncodedVideoFrame(uint8_t* data, int32_t size, int32_t width, int32_t height,
                                     uint32_t ssrc, int64_t timestamp, int64_t timestamp2,
                                     int32_t frame_type, int32_t rotation, int32_t codec_type)
    : frame_type(frame_type),
      rotation(rotation),
      codec_type(codec_type),
      size(data != nullptr && size > 0 ? size : 0),
      width(width),
      height(height),
      ssrc(ssrc),
      timestamp(timestamp),
      timestamp2(timestamp2),
      payload(new ReferCountedObject<Buffer>(data, static_cast<uint32_t>(this->size), true)) {}

EncodedVideoFrame::~EncodedVideoFrame() = default;

std::shared_ptr<EncodedVideoFrame> EncodedVideoFrame::CloneWithData(uint8_t* data,
                                                                    int32_t size) const {
  // The constructor carries the fields it takes as arguments and the lines below the rest, so a
  // field added to the class needs a line here or clones keep its default.
  auto clone = std::make_shared<EncodedVideoFrame>(data, size, width, height, ssrc, timestamp,
                                                   timestamp2, frame_type, rotation, codec_type);
  clone->color_space = color_space;
  clone->label = label;
  clone->capture_time_ms = capture_time_ms;
  clone->input_times[0] = input_times[0];
  clone->input_times[1] = input_times[1];
  clone->encode_start_ms = encode_start_ms;
  clone->encode_finish_ms = encode_finish_ms;
  clone->pts_us = pts_us;
  clone->dts_us = dts_us;
  clone->temporal_id = temporal_id;
  clone->picture_id = picture_id;
  clone->ref_pic_id_delta = ref_pic_id_delta;
  clone->ref_pic_flag = ref_pic_flag;
  clone->ibc_flag = ibc_flag;
  clone->non_std_rc_flag = non_std_rc_flag;
  clone->key_frame_flag = key_frame_flag;
  clone->qp = qp;
  // sizeof covers all 16 bytes, as the records are member arrays, not pointers.
  std::memcpy(clone->record1, record1, sizeof(record1));
  std::memcpy(clone->record2, record2, sizeof(record2));
  return clone;
}

const uint8_t* EncodedVideoFrame::Data() const {
  if (!payload || payload->data == nullptr) return nullptr;
  return payload->data + payload->offset;
}

uint8_t* EncodedVideoFrame::MutableData() {
  if (!payload || payload->data == nullptr) return nullptr;
  return payload->data + payload->offset;
}

}  // namespace avbase
