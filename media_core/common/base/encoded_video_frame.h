// avbase::EncodedVideoFrame: one encoded picture (or parameter sets only) as an encoder hands it
// to its callback. The payload is a counted buffer that adopts the encoder's malloc block.
// Thread-compatible.
#ifndef MEDIA_CORE_COMMON_BASE_ENCODED_VIDEO_FRAME_H_
#define MEDIA_CORE_COMMON_BASE_ENCODED_VIDEO_FRAME_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "media_core/common/base/buffer.h"
#include "media_core/common/base/video_frame.h"

namespace avbase {

// Frame types.
constexpr int32_t kEncodedFrameKey = 1;
constexpr int32_t kEncodedFrameDelta = 2;
constexpr int32_t kEncodedFrameParameterSets = 3;
// Codec types.
constexpr int32_t kVideoCodecH264 = 3;
constexpr int32_t kVideoCodecH265 = 4;

class EncodedVideoFrame {
 public:
  // Takes over `data`, a malloc block of `size` bytes (null gives a frame without payload).
  EncodedVideoFrame(uint8_t* data, int32_t size, int32_t width, int32_t height, uint32_t ssrc,
                    int64_t timestamp, int64_t timestamp2, int32_t frame_type, int32_t rotation,
                    int32_t codec_type);
  virtual ~EncodedVideoFrame();
  EncodedVideoFrame(const EncodedVideoFrame&) = delete;
  EncodedVideoFrame& operator=(const EncodedVideoFrame&) = delete;

  // A new frame that takes over `data` (a malloc block of `size` bytes) with every other field
  // copied from this one; used to split parameter sets from key frames.
  std::shared_ptr<EncodedVideoFrame> CloneWithData(uint8_t* data, int32_t size) const;

  bool IsKeyFrame() const { return frame_type == kEncodedFrameKey; }

  // The payload (buffer data + offset), null without payload.
  const uint8_t* Data() const;
  uint8_t* MutableData();

  // 1 key, 2 delta, 3 parameter sets only.
  int32_t frame_type;
  int32_t rotation;
  // 3 H.264, 4 H.265.
  int32_t codec_type;
  ColorSpace color_space;
  std::string label;
  // Payload bytes.
  int32_t size;
  int32_t width;
  int32_t height;
  uint32_t ssrc;
  int64_t timestamp;
  int64_t timestamp2;

  // Set by the encoder; zero after construction.
  int64_t capture_time_ms = 0;
  int64_t input_times[2] = {};
  int64_t encode_start_ms = 0;
  int64_t encode_finish_ms = 0;
  int64_t pts_us = 0;
  int64_t dts_us = 0;
  uint8_t temporal_id = 0;
  uint16_t picture_id = 0;
  uint8_t ref_pic_id_delta = 0;
  uint8_t ref_pic_flag = 0;
  uint8_t ibc_flag = 0;
  uint8_t non_std_rc_flag = 0;
  uint8_t key_frame_flag = 0;
  uint8_t qp = 0;
  uint8_t record1[16] = {};
  uint8_t record2[16] = {};

  refer_count_ptr<ReferCountedObject<Buffer>> payload;
};

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_BASE_ENCODED_VIDEO_FRAME_H_
