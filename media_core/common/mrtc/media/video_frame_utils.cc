/*
 * Computes the byte sizes of pixel layouts and turns a frame of a numbered format into a newly
 * allocated I420 frame through libyuv. VideoFrameToI420 drives the path: it checks the source
 * against RequiredBufferSize, allocates a target that fits the rotated picture, copies the times
 * and has libyuv convert and rotate in one call. The size check and the conversion both go by
 * FourCCForPixelFormat, so a new raw format needs a case there and in RequiredBufferSize.
 * CalcBufferSize is keyed by VideoType instead and takes no part in the conversion.
 */
#include "media_core/common/mrtc/media/video_frame_utils.h"

#include <libyuv/convert.h>
#include <libyuv/rotate.h>
#include <libyuv/video_common.h>

#include <cstdlib>
#include <limits>

#include "media_core/common/log/logging.h"

namespace avbase {
namespace {

constexpr uint32_t kNoFourCC = static_cast<uint32_t>(libyuv::FOURCC_ANY);

// Rounds up so that an odd last column or row still gets a chroma sample: 161 gives 81. Widening
// comes before the + 1, which would overflow for the largest int.
int64_t HalfUp(int value) { return (static_cast<int64_t>(value) + 1) / 2; }

// For 161x121 this is 19481 luma bytes plus two chroma planes of 81 * 61 = 4941, together 29363.
int64_t I420Size(int width, int height) {
  return static_cast<int64_t>(width) * height + 2 * HalfUp(width) * HalfUp(height);
}

libyuv::RotationMode RotationModeOf(int32_t rotation) {
  switch (rotation) {
    case 90:
      return libyuv::kRotate90;
    case 180:
      return libyuv::kRotate180;
    case 270:
      return libyuv::kRotate270;
    // Angles other than the three above, such as 360 or -90, count as no rotation.
    default:
      return libyuv::kRotate0;
  }
}

}  // namespace

size_t CalcBufferSize(VideoType type, int width, int height) {
  if (width <= 0 || height <= 0) {
    return 0;
  }
  const int64_t pixels = static_cast<int64_t>(width) * height;
  int64_t bytes = 0;
  switch (type) {
    case VideoType::kI420:
    case VideoType::kIYUV:
    case VideoType::kYV12:
    case VideoType::kNV12:
    case VideoType::kNV21:
      bytes = I420Size(width, height);
      break;
    case VideoType::kARGB4444:
    case VideoType::kRGB565:
    case VideoType::kARGB1555:
      bytes = pixels * 2;
      break;
    case VideoType::kYUY2:
    case VideoType::kUYVY:
      // Two neighbouring pixels share 4 bytes, so an odd width is padded to a full pair: a row of
      // 5 pixels takes 3 * 4 = 12 bytes.
      bytes = HalfUp(width) * 4 * height;
      break;
    case VideoType::kRGB24:
      bytes = pixels * 3;
      break;
    case VideoType::kABGR:
    case VideoType::kARGB:
    case VideoType::kBGRA:
      bytes = pixels * 4;
      break;
    // The dimensions don't determine a size for these, so the result is 0, the same as for a width
    // or height that isn't positive.
    case VideoType::kUnknown:
    case VideoType::kMJPEG:
      bytes = 0;
      break;
  }
  return static_cast<size_t>(bytes);
}

// libyuv names the 32-bit layouts from the highest byte of a little-endian word, so format 7,
// RGBA, lies in memory as A, B, G, R. Other libraries that name by memory order call it abgr.
// Formats 3 and 5 share one layout.
uint32_t FourCCForPixelFormat(int32_t format) {
  switch (format) {
    case 0:
      return libyuv::FOURCC_I420;
    case 1:
      return libyuv::FOURCC_NV12;
    case 2:
      return libyuv::FOURCC_NV21;
    case 3:
    case 5:
      return libyuv::FOURCC_YV12;
    case 4:
      return libyuv::FOURCC_YUY2;
    case 6:
      return libyuv::FOURCC_UYVY;
    case 7:
      return libyuv::FOURCC_RGBA;
    case 8:
      return libyuv::FOURCC_BGRA;
    case 9:
      return libyuv::FOURCC_24BG;
    case 10:
      return libyuv::FOURCC_ABGR;
    case 11:
      return libyuv::FOURCC_ARGB;
    case 12:
      return libyuv::FOURCC_RGBP;
    case 13:
      return libyuv::FOURCC_MJPG;
    case 18:
      return libyuv::FOURCC_I422;
    case 19:
      return libyuv::FOURCC_RAW;
    default:
      return kNoFourCC;
  }
}

int64_t RequiredBufferSize(int32_t format, int width, int height) {
  const int64_t pixels = static_cast<int64_t>(width) * height;
  switch (FourCCForPixelFormat(format)) {
    case libyuv::FOURCC_I420:
    case libyuv::FOURCC_YV12:
    case libyuv::FOURCC_NV12:
    case libyuv::FOURCC_NV21:
      return I420Size(width, height);
    case libyuv::FOURCC_YUY2:
    case libyuv::FOURCC_UYVY:
      return HalfUp(width) * 4 * height;
    case libyuv::FOURCC_RGBA:
    case libyuv::FOURCC_BGRA:
    case libyuv::FOURCC_ABGR:
    case libyuv::FOURCC_ARGB:
      return pixels * 4;
    case libyuv::FOURCC_24BG:
    case libyuv::FOURCC_RAW:
      return pixels * 3;
    case libyuv::FOURCC_RGBP:
      return pixels * 2;
    case libyuv::FOURCC_I422:
      // Chroma is halved across but not down, so each row has its own samples: 5x2 needs 10 + 2 *
      // 3 * 2 = 22 bytes.
      return pixels + 2 * HalfUp(width) * height;
    default:
      // Says that no size follows from the dimensions, as for MJPG. Being below every size that
      // VideoFrameToI420 lets in, it never trips the check for a short buffer there.
      return -1;
  }
}

std::shared_ptr<VideoFrame> AllocateI420FrameWithStrides(int width, int height, int stride_y,
                                                         int stride_u, int stride_v) {
  // Comparing the strides with the row widths also rules out zero and negative strides, so the
  // sizes below are positive.
  if (width <= 0 || height <= 0 || stride_y < width || stride_u < HalfUp(width) ||
      stride_v < HalfUp(width)) {
    return nullptr;
  }
  // Done in 64 bits, where the three products and their sum fit for any int arguments. That makes
  // the comparison with the 32-bit limit reliable.
  const int64_t size_y = static_cast<int64_t>(stride_y) * height;
  const int64_t size_u = static_cast<int64_t>(stride_u) * HalfUp(height);
  const int64_t size_v = static_cast<int64_t>(stride_v) * HalfUp(height);
  const int64_t total = size_y + size_u + size_v;
  // The frame record counts its bytes in 32 bits.
  if (total > std::numeric_limits<int32_t>::max()) {
    return nullptr;
  }
  uint8_t* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total)));
  if (block == nullptr) {
    return nullptr;
  }
  // The planes lie back to back as Y, U, V, so the chroma pointers follow from the plane sizes,
  // padding of the rows included.
  uint8_t* data_u = block + size_y;
  uint8_t* data_v = data_u + size_u;
  return std::make_shared<VideoFrame>(block, block, data_u, data_v, static_cast<int32_t>(total),
                                      stride_y, stride_u, stride_v, width, height, 0,
                                      kVideoFormatI420, 0);
}

// Rows have no padding here: a width of 161 gives strides of 161, 81 and 81, and the block is
// exactly I420Size bytes. Sizes that aren't positive are refused by the function it calls.
std::shared_ptr<VideoFrame> AllocateI420Frame(int width, int height) {
  const int chroma_stride = static_cast<int>(HalfUp(width));
  return AllocateI420FrameWithStrides(width, height, width, chroma_stride, chroma_stride);
}

std::shared_ptr<VideoFrame> VideoFrameToI420(const VideoFrame& frame) {
  if (frame.buffer == nullptr || frame.width <= 0 || frame.height <= 0 || frame.size <= 0) {
    RTC_LOG(LS_WARNING) << "ToI420: refusing frame without picture (format " << frame.format << ", "
                        << frame.width << "x" << frame.height << ", " << frame.size << " bytes)";
    return nullptr;
  }
  // libyuv reads as many bytes as the layout needs at the declared size, whatever the buffer
  // holds, so a short buffer must be stopped here.
  const int64_t required = RequiredBufferSize(frame.format, frame.width, frame.height);
  if (required > frame.size) {
    RTC_LOG(LS_WARNING) << "ToI420: buffer of " << frame.size << " bytes too small for format "
                        << frame.format << " at " << frame.width << "x" << frame.height
                        << " (needs " << required << ")";
    return nullptr;
  }

  const libyuv::RotationMode rotation = RotationModeOf(frame.rotation);
  // A quarter turn swaps the picture's sides; a target of the source's size would be written
  // past its end whenever the height exceeds the width.
  const bool swaps_sides = rotation == libyuv::kRotate90 || rotation == libyuv::kRotate270;
  // A 640x480 source turned by 90 or 270 degrees needs a 480x640 target; at 0 or 180 the sides
  // stay as they are.
  const int target_width = swaps_sides ? frame.height : frame.width;
  const int target_height = swaps_sides ? frame.width : frame.height;
  std::shared_ptr<VideoFrame> target = AllocateI420Frame(target_width, target_height);
  if (!target) {
    return nullptr;
  }
  target->timestamp_ms = frame.timestamp_ms;
  target->timestamp_us = frame.timestamp_us;
  for (int i = 0; i < 3; ++i) {
    target->times[i] = frame.times[i];
  }

  const uint32_t fourcc = FourCCForPixelFormat(frame.format);
  if (fourcc == kNoFourCC) {
    RTC_LOG(LS_WARNING) << "ToI420: no conversion for format " << frame.format;
    return target;
  }
  // The source's size is given twice, as the full picture and as the crop, with offsets 0, 0, so
  // the whole picture is converted. Both are sizes before the rotation, while the strides belong
  // to the target, whose sides may already be swapped.
  const int result = libyuv::ConvertToI420(
      frame.buffer, static_cast<size_t>(frame.size), target->DataY(), target->lineSize_[0],
      target->DataU(), target->lineSize_[1], target->DataV(), target->lineSize_[2], 0, 0,
      frame.width, frame.height, frame.width, frame.height, rotation, fourcc);
  if (result != 0) {
    // A picture that was not converted must not travel on as if it were.
    RTC_LOG(LS_WARNING) << "ToI420: ConvertToI420 of format " << frame.format
                        << " failed: " << result;
    return nullptr;
  }
  return target;
}

std::shared_ptr<VideoFrame> VideoFrame::ToI420() const { return VideoFrameToI420(*this); }

}  // namespace avbase
