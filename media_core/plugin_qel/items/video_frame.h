// The raw picture that travels along the plugin links of the video road: qel::VideoFrame over
// qel::MediaFrame, with the pixel-format codes avcore::ImageFormat and the plane-size rule.
//
// A frame is either a GL texture (an id in the shared context plus its size) or CPU planes in one
// malloc'ed byte buffer that the frame owns. Frames are made with new, wrapped at once in a
// std::shared_ptr and handed on as std::shared_ptr<avcore::PluginData>; receivers down-cast with
// std::dynamic_pointer_cast (a failed cast means "not a video frame").
//
// Thread-compatible: a frame is filled by its producer and then only read; whoever changes the
// pixels in place (the sharpener) is the only holder doing so at that time.
#ifndef MEDIA_CORE_PLUGIN_QEL_ITEMS_VIDEO_FRAME_H_
#define MEDIA_CORE_PLUGIN_QEL_ITEMS_VIDEO_FRAME_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "media_core/common/base/recycled_blocks.h"
#include "media_core/micro_core/plugin_interface.h"

namespace avcore {

// Pixel-format codes on the video road. The IMAGE_FORMAT_<n> codes have a row in the plane table
// but no name of their own (3 and 4 are four-channel buffers); they are listed so that a switch
// over the enum may name them.
enum ImageFormat : int32_t {
  IMAGE_FORMAT_0 = 0,
  IMAGE_FORMAT_1 = 1,
  IMAGE_FORMAT_2 = 2,
  IMAGE_FORMAT_3 = 3,
  IMAGE_FORMAT_4 = 4,
  I420 = 5,
  IMAGE_FORMAT_6 = 6,
  NV21 = 7,
  NV12 = 8,
  IMAGE_FORMAT_9 = 9,
  IMAGE_FORMAT_10 = 10,
  IMAGE_FORMAT_11 = 11,
  I444 = 12,
  TEXTURE_RGBA = 13,  // the render plugin's output texture
  TEXTURE_2D = 14,    // an application texture (custom input)
  TEXTURE_OES = 15,   // camera and screen textures (external OES)
};

// Reads the transform of the image a capture source latched into its texture last: 16 floats,
// column-major, written into the caller's array. False, with the array untouched, when the source
// has none to give. The render plugin calls it on its GL thread for every texture frame, so it
// takes the caller's storage rather than handing out a block of its own.
using TextureMatrixReader = std::function<bool(float (&matrix)[16])>;

}  // namespace avcore

namespace qel {

// Byte size of each of the four planes from the format, the frame height and the strides:
// size[j] = (height factor[j] x height) x stride[j] in single precision, truncated. 0 on
// success; -1 when `sizes` is null or the format has no row in the table (formats 0..13), in
// which case every size is 0 (when `sizes` is given).
int CalcPlaneSizes(int32_t format, int32_t height, const int32_t strides[4], int32_t sizes[4]);

// Plane count of a table format, 0 for formats without a row.
int PlaneCount(int32_t format);

// The fewest bytes a CPU picture of `format` must have so that a reader of its planes stays
// inside the buffer: rows of max(stride, width) bytes (4 bytes per pixel counted in the stride for
// formats 3 and 4), chroma of 4:2:0 formats rounded up. -1 for formats whose layout is not known
// here (texture codes and table-only rows); callers then check nothing.
int64_t MinimumFrameBytes(int32_t format, int32_t width, int32_t height, int32_t stride);

class MediaFrame : public avcore::PluginData {
 public:
  // An empty frame: no bytes, size 0, time 0.
  explicit MediaFrame(avcore::PluginDataType type);
  // Adopts `data` (from malloc; may be null) as the owned buffer, without a copy; it is freed
  // with free() when the last holder of the frame lets go.
  MediaFrame(uint8_t* data, int size, avcore::PluginDataType type);
  ~MediaFrame() override;
  MediaFrame(const MediaFrame&) = delete;
  MediaFrame& operator=(const MediaFrame&) = delete;

  uint8_t* data_ = nullptr;          // first pixel byte; null for texture frames
  int32_t size_ = 0;                 // 0 for texture frames
  int64_t pts_ = 0;                  // microseconds
  std::shared_ptr<uint8_t> buffer_;  // owns data_ when set
  int64_t external_buffer_ = 0;      // handle of an external pixel buffer (format 3)
};

class VideoFrame : public MediaFrame {
 public:
  // Texture frame: strides {width, 0, 0, 0}, no bytes.
  VideoFrame(int texture_id, int width, int height, avcore::ImageFormat format, int64_t pts);
  // Buffer frame over adopted bytes (from malloc). The strides are copied.
  VideoFrame(uint8_t* data, int size, int width, int height, const int strides[4],
             avcore::ImageFormat format, int64_t pts, int rotation);
  // Buffer frame over a shared buffer of `size` bytes (a pooled one, given back when the last
  // holder lets go). The strides are copied.
  VideoFrame(std::shared_ptr<uint8_t> buffer, int size, int width, int height, const int strides[4],
             avcore::ImageFormat format, int64_t pts, int rotation);
  // Allocating buffer frame: size_ is the sum of the plane sizes and a buffer of that size is
  // malloc'ed and owned (not initialised). When the allocation fails data_ stays null while
  // size_ and the plane sizes keep their values; producers check data_.
  VideoFrame(int width, int height, const int strides[4], avcore::ImageFormat format, int64_t pts,
             int rotation);
  ~VideoFrame() override;

  // Frames are made at the frame rate, so `new` takes their storage from recycled blocks
  // (std::make_shared does not use these; producers use std::allocate_shared with
  // avbase::RecyclingAllocator instead).
  static void* operator new(size_t bytes) { return avbase::AllocateRecycled(bytes); }
  static void operator delete(void* block, size_t bytes) noexcept {
    avbase::FreeRecycled(block, bytes);
  }

  // True when the frame carries CPU pixels (not a texture code and bytes present).
  bool HasBytes() const { return data_ != nullptr && size_ > 0; }

  avcore::ImageFormat format_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t rotation_ = 0;
  int32_t strides_[4] = {0, 0, 0, 0};
  int32_t plane_sizes_[4] = {0, 0, 0, 0};
  int32_t texture_id_ = 0;
  bool flag_ = false;
  int64_t capture_time_ms_ = 0;
  int64_t render_begin_ms_ = 0;
  int64_t render_end_ms_ = 0;
  int32_t source_plugin_id_ = 0;
  int32_t reserved_ = 1;
  int32_t view_id_ = 0;
  bool update_texture_ = false;

 private:
  void ComputePlaneSizes();
};

}  // namespace qel

#endif  // MEDIA_CORE_PLUGIN_QEL_ITEMS_VIDEO_FRAME_H_
