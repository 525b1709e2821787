// Test support: picture index of a packed I420 sequence (tightly packed planes, even sizes) as
// the encoder's source picture, stamped index x 33 ms.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_SOURCE_PICTURE_TEST_UTIL_H_
#define MEDIA_CORE_H264_ENCODER_CORE_SOURCE_PICTURE_TEST_UTIL_H_

#include <cstdint>
#include <string>

#include "media_core/h264_encoder/core/codec_api.h"

namespace lumo {
namespace test {

inline SSourcePicture PackedI420Picture(const uint8_t* frames, int32_t index, int32_t width,
                                        int32_t height) {
  const size_t frame_bytes = static_cast<size_t>(width) * height * 3 / 2;
  SSourcePicture pic{};
  pic.iColorFormat = videoFormatI420;
  pic.iPicWidth = width;
  pic.iPicHeight = height;
  auto* base = const_cast<uint8_t*>(frames) + index * frame_bytes;
  pic.pData[0] = base;
  pic.pData[1] = base + static_cast<size_t>(width) * height;
  pic.pData[2] = pic.pData[1] + static_cast<size_t>(width) * height / 4;
  pic.iStride[0] = width;
  pic.iStride[1] = pic.iStride[2] = width / 2;
  pic.uiTimeStamp = static_cast<int64_t>(index) * 33;
  return pic;
}

inline SSourcePicture PackedI420Picture(const std::string& frames, int32_t index, int32_t width,
                                        int32_t height) {
  return PackedI420Picture(reinterpret_cast<const uint8_t*>(frames.data()), index, width, height);
}

}  // namespace test
}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_SOURCE_PICTURE_TEST_UTIL_H_
