// Allocation, sizing and pixel-format conversion of raw pictures (avbase::VideoFrame) for the
// capture, render and encoder code: I420 frames over one malloc block, the byte size of a
// frame of a given video type, and the conversion of any memory frame to I420 through
// libyuv's FourCC-driven ConvertToI420.
//
// Thread-safe: the functions keep no state; the frames they make are thread-compatible.
#ifndef MEDIA_CORE_COMMON_MRTC_MEDIA_VIDEO_FRAME_UTILS_H_
#define MEDIA_CORE_COMMON_MRTC_MEDIA_VIDEO_FRAME_UTILS_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "media_core/common/base/video_frame.h"

namespace avbase {

// Picture layouts for buffer sizing (not the frame record's pixel formats).
enum class VideoType {
  kUnknown = 0,
  kI420 = 1,
  kIYUV,
  kRGB24,
  kABGR,
  kARGB,
  kARGB4444,
  kRGB565,
  kARGB1555,
  kYUY2,
  kYV12,
  kUYVY,
  kMJPEG,
  kNV21,
  kNV12,
  kBGRA,
};

// Bytes of one width x height picture of that type; for the 4:2:0 types
// w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2). 0 for kUnknown, kMJPEG (no fixed size) and
// non-positive dimensions.
size_t CalcBufferSize(VideoType type, int width, int height);

// The libyuv FourCC that a frame's pixel format selects ("I420", "NV12", ... as the table in
// the .cc), or -1 (libyuv's FOURCC_ANY) for formats without one (14 to 17, above 19).
uint32_t FourCCForPixelFormat(int32_t format);

// Bytes a memory frame of that pixel format needs at width x height; -1 when the format has no
// fixed layout (MJPG: any non-empty buffer) or no FourCC. Dimensions must be positive.
int64_t RequiredBufferSize(int32_t format, int width, int height);

// An I420 frame (format 0) with strides width, (width + 1) / 2, (width + 1) / 2 over one
// uninitialised malloc block that the frame owns: Y, then U, then V, each chroma plane
// stride * ((height + 1) / 2) bytes. Null when a dimension is not positive or memory runs out.
std::shared_ptr<VideoFrame> AllocateI420Frame(int width, int height);
// The same with the given strides, each at least the plane's width.
std::shared_ptr<VideoFrame> AllocateI420FrameWithStrides(int width, int height, int stride_y,
                                                         int stride_u, int stride_v);

// A new I420 frame converted from `frame`; VideoFrame::ToI420() is this. The conversion takes the
// frame's buffer and byte size, the whole picture, and the frame's rotation when it is 90, 180
// or 270; a rotated picture comes out with width and height swapped for 90 and 270, and the
// result carries rotation 0 and the source's times. A format without FourCC gives the new frame
// with its planes as allocated. Null when the frame is refused (no buffer, a non-positive
// dimension, a buffer shorter than the format needs at the frame's size) or libyuv fails.
std::shared_ptr<VideoFrame> VideoFrameToI420(const VideoFrame& frame);

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_MRTC_MEDIA_VIDEO_FRAME_UTILS_H_
