/*
 * Builds frames over memory or a texture, lays out I420 planes and frees the memory at the end.
 * The constructors with explicit planes store the pointers and line sizes they are given, while
 * the single-buffer one leaves the layout to SetBuffer. Ownership is not stored: it follows from
 * the current format, so changing the format also changes whether the destructor frees the buffer.
 */
#include "media_core/common/base/video_frame.h"

#include <cstdlib>
#include <cstring>

namespace avbase {

VideoFrame::VideoFrame(uint8_t* buffer, uint8_t* data_y, uint8_t* data_u, uint8_t* data_v,
                       int32_t size, int32_t stride_y, int32_t stride_u, int32_t stride_v,
                       int32_t width, int32_t height, int32_t value, int64_t timestamp_ms,
                       int64_t timestamp_us, int32_t format, int32_t rotation,
                       const std::string& label)
    : format(format),
      rotation(rotation),
      label(label),
      size(size),
      lineSize_{stride_y, stride_u, stride_v, 0},
      width(width),
      height(height),
      value(value),
      timestamp_ms(timestamp_ms),
      timestamp_us(timestamp_us),
      buffer(buffer),
      data_y(data_y),
      data_u(data_u),
      data_v(data_v) {}

VideoFrame::VideoFrame(uint8_t* buffer, uint8_t* data_y, uint8_t* data_u, uint8_t* data_v,
                       int32_t size, int32_t stride_y, int32_t stride_u, int32_t stride_v,
                       int32_t width, int32_t height, int32_t value, int32_t format,
                       int32_t rotation)
    : VideoFrame(buffer, data_y, data_u, data_v, size, stride_y, stride_u, stride_v, width, height,
                 value, 0, 0, format, rotation, std::string()) {}

VideoFrame::VideoFrame(uint8_t* buffer, int32_t size, int32_t width, int32_t height, int32_t format,
                       int32_t rotation)
    : format(format), rotation(rotation), size(size), width(width), height(height) {
  // Runs in the body because the plane offsets need width and height, which the initialisers have
  // set by now. The line sizes stay zero on this path.
  SetBuffer(buffer, format);
}

VideoFrame::VideoFrame(int32_t texture_id, int32_t width, int32_t height, const float* matrix,
                       int32_t format, int32_t rotation)
    : format(format), rotation(rotation), width(width), height(height), texture_id(texture_id) {
  if (matrix != nullptr) std::memcpy(this->matrix, matrix, sizeof(this->matrix));
}

VideoFrame::~VideoFrame() {
  if (OwnsBuffer()) std::free(buffer);
}

bool VideoFrame::OwnsBuffer() const {
  return format != kVideoFormatExternal && format != kVideoFormatTexture;
}

void VideoFrame::SetBuffer(uint8_t* buffer, int32_t format) {
  // The format changes even when the buffer is null, and OwnsBuffer follows it.
  this->format = format;
  if (buffer == nullptr) {
    this->buffer = nullptr;
    return;
  }
  this->buffer = buffer;
  if (format == kVideoFormatI420) {
    const int64_t luma = static_cast<int64_t>(width) * height;
    // Chroma sizes round up so that odd pictures keep their last column and row: 5x3 gives 15 luma
    // bytes and 3 * 2 = 6 chroma bytes, so U starts at 15 and V at 21.
    const int64_t chroma = static_cast<int64_t>((width + 1) / 2) * ((height + 1) / 2);
    data_y = buffer;
    data_u = data_y + luma;
    data_v = data_u + chroma;
  }
}

}  // namespace avbase
