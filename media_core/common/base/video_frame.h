// avbase::VideoFrame: one raw picture, either CPU memory (format 0 I420 planes over one block,
// or another pixel format in one buffer) or a GL texture (format 16), or an external buffer the
// frame does not own (format 15). Thread-compatible; frames are handed from queue to queue.
#ifndef MEDIA_CORE_COMMON_BASE_VIDEO_FRAME_H_
#define MEDIA_CORE_COMMON_BASE_VIDEO_FRAME_H_

#include <stdint.h>

#include <memory>
#include <string>

namespace avbase {

// Pixel formats with a fixed meaning here; the rest belong to the converters.
constexpr int32_t kVideoFormatI420 = 0;
constexpr int32_t kVideoFormatExternal = 15;
constexpr int32_t kVideoFormatTexture = 16;

// The colour description; every constructor sets 2, 2, 2 and 0 (unspecified).
struct ColorSpace {
  uint8_t primaries = 2;
  uint8_t transfer = 2;
  uint8_t matrix = 2;
  uint8_t range = 0;
};

// What the receiver reports back along with a frame, for the encoder.
struct VideoFrameFeedback {
  static constexpr int kMaxItems = 10;
  int64_t items[kMaxItems] = {};
  int32_t count = 0;
  bool filled = false;
  // 0 none, 1 drop the non-standard screen tools, 2 drop the non-standard rate control.
  uint8_t standard_stream_request = 0;
};

class VideoFrame {
 public:
  // A memory frame with explicit planes. `buffer` is a malloc block the frame takes over unless
  // `format` is 15 or 16. `strides` are the Y, U and V line sizes.
  VideoFrame(uint8_t* buffer, uint8_t* data_y, uint8_t* data_u, uint8_t* data_v, int32_t size,
             int32_t stride_y, int32_t stride_u, int32_t stride_v, int32_t width, int32_t height,
             int32_t value, int64_t timestamp_ms, int64_t timestamp_us, int32_t format,
             int32_t rotation, const std::string& label);
  // The same without label and times (both zero).
  VideoFrame(uint8_t* buffer, uint8_t* data_y, uint8_t* data_u, uint8_t* data_v, int32_t size,
             int32_t stride_y, int32_t stride_u, int32_t stride_v, int32_t width, int32_t height,
             int32_t value, int32_t format, int32_t rotation);
  // One buffer of `size` bytes; for format 0 the planes are derived from it (SetBuffer).
  VideoFrame(uint8_t* buffer, int32_t size, int32_t width, int32_t height, int32_t format,
             int32_t rotation);
  // A texture frame; no memory. `matrix` (4x4, 16 floats) is copied when given, else zero.
  VideoFrame(int32_t texture_id, int32_t width, int32_t height, const float* matrix, int32_t format,
             int32_t rotation);
  virtual ~VideoFrame();
  VideoFrame(const VideoFrame&) = delete;
  VideoFrame& operator=(const VideoFrame&) = delete;

  // Replaces `buffer` (the old one is not released: callers swap blocks they manage). With
  // format 0 the planes follow: Y = buffer, U = Y + width * height,
  // V = U + ((width + 1) / 2) * ((height + 1) / 2). A null buffer leaves the planes.
  void SetBuffer(uint8_t* buffer, int32_t format);

  // A new I420 frame converted from this one (libyuv ConvertToI420 by pixel format), or null
  // when the frame is refused (no buffer, bad size, buffer shorter than the format needs).
  // Defined in target mrtc_media (media_core/common/mrtc/media/video_frame_utils.cc): link it.
  std::shared_ptr<VideoFrame> ToI420() const;

  // Whether the frame frees `buffer` (not for formats 15 and 16).
  bool OwnsBuffer() const;

  uint8_t* DataY() const { return data_y; }
  uint8_t* DataU() const { return data_u; }
  uint8_t* DataV() const { return data_v; }

  int32_t format;
  int32_t rotation;
  ColorSpace color_space;
  std::string label;
  // Bytes in `buffer`.
  int32_t size = 0;
  // Y, U, V and a spare line size.
  int32_t lineSize_[4] = {};
  int32_t width;
  int32_t height;
  int32_t texture_id = -1;
  float matrix[16] = {};
  // Given by the producer (0 from the shorter constructors).
  int32_t value = 0;
  int32_t value2 = -1;
  int64_t timestamp_ms = 0;
  int64_t timestamp_us = 0;
  // Further times the producer sets and the encoders copy to their output.
  int64_t times[3] = {};
  VideoFrameFeedback feedback;
  uint8_t* buffer = nullptr;
  uint8_t* data_y = nullptr;
  uint8_t* data_u = nullptr;
  uint8_t* data_v = nullptr;
};

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_BASE_VIDEO_FRAME_H_
