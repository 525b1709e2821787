#include "media_core/plugin_qel/items/video_frame.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "gtest/gtest.h"
#include "media_core/plugin_qel/items/capture_config.h"

namespace qel {
namespace {

struct PlaneCase {
  const char* name;
  int32_t format;
  int32_t height;
  int32_t strides[4];
  int result;
  int32_t sizes[4];
};

TEST(CalcPlaneSizesTest, Table) {
  const PlaneCase cases[] = {
      {"i420 640x480", avcore::I420, 480, {640, 320, 320, 0}, 0, {307200, 76800, 76800, 0}},
      {"i420 640x360", avcore::I420, 360, {640, 320, 320, 0}, 0, {230400, 57600, 57600, 0}},
      {"nv21 factor on given stride",
       avcore::NV21,
       720,
       {1280, 640, 0, 0},
       0,
       {921600, 230400, 0, 0}},
      {"nv12 full chroma stride", avcore::NV12, 720, {1280, 1280, 0, 0}, 0, {921600, 460800, 0, 0}},
      {"i444", avcore::I444, 4, {8, 8, 8, 0}, 0, {32, 32, 32, 0}},
      {"four channel", 3, 2, {4, 4, 4, 4}, 0, {8, 8, 8, 8}},
      {"rgba texture", avcore::TEXTURE_RGBA, 720, {1280, 0, 0, 0}, 0, {921600, 0, 0, 0}},
      {"odd height truncates", avcore::I420, 3, {4, 2, 2, 0}, 0, {12, 3, 3, 0}},
      {"texture 2d has no row", avcore::TEXTURE_2D, 720, {1280, 0, 0, 0}, -1, {0, 0, 0, 0}},
      {"oes has no row", avcore::TEXTURE_OES, 720, {1280, 0, 0, 0}, -1, {0, 0, 0, 0}},
      {"unknown", 99, 720, {1280, 640, 640, 0}, -1, {0, 0, 0, 0}},
      {"negative", -1, 720, {1280, 640, 640, 0}, -1, {0, 0, 0, 0}},
  };
  for (const PlaneCase& c : cases) {
    int32_t sizes[4] = {-7, -7, -7, -7};
    EXPECT_EQ(c.result, CalcPlaneSizes(c.format, c.height, c.strides, sizes)) << c.name;
    for (int j = 0; j < 4; ++j) EXPECT_EQ(c.sizes[j], sizes[j]) << c.name << " plane " << j;
  }
  const int32_t strides[4] = {1, 1, 1, 1};
  EXPECT_EQ(-1, CalcPlaneSizes(avcore::I420, 2, strides, nullptr));
}

TEST(VideoFrameTest, BufferFrameAdoptsBytesAndFreesThemOnce) {
  const int strides[4] = {640, 320, 320, 0};
  const int size = 640 * 480 * 3 / 2;
  auto* bytes = static_cast<uint8_t*>(std::malloc(size));
  std::memset(bytes, 0x5a, size);
  auto frame =
      std::make_shared<VideoFrame>(bytes, size, 640, 480, strides, avcore::I420, 123456, 90);
  EXPECT_EQ(bytes, frame->data_);
  EXPECT_EQ(bytes, frame->buffer_.get());
  EXPECT_EQ(size, frame->size_);
  EXPECT_EQ(avcore::kPluginDataRawVideo, frame->type);
  EXPECT_EQ(307200, frame->plane_sizes_[0]);
  EXPECT_EQ(76800, frame->plane_sizes_[2]);
  EXPECT_EQ(0, frame->texture_id_);
  EXPECT_EQ(90, frame->rotation_);
  EXPECT_EQ(123456, frame->pts_);
  EXPECT_EQ(1, frame->reserved_);
  EXPECT_EQ(0, frame->view_id_);
  EXPECT_EQ(0, frame->external_buffer_);
  EXPECT_FALSE(frame->update_texture_);
  // Shared holders keep the bytes; the last one frees them (ASan reports a double free or a
  // leak otherwise).
  std::shared_ptr<avcore::PluginData> item = frame;
  frame.reset();
  EXPECT_EQ(0x5a, std::static_pointer_cast<VideoFrame>(item)->data_[size - 1]);
  item.reset();
}

TEST(VideoFrameTest, TextureFrame) {
  VideoFrame oes(9, 1280, 720, avcore::TEXTURE_OES, 5);
  EXPECT_EQ(nullptr, oes.data_);
  EXPECT_EQ(0, oes.size_);
  EXPECT_FALSE(oes.buffer_);
  EXPECT_EQ(1280, oes.strides_[0]);
  EXPECT_EQ(0, oes.strides_[1]);
  EXPECT_EQ(0, oes.plane_sizes_[0]);
  EXPECT_EQ(9, oes.texture_id_);
  EXPECT_FALSE(oes.HasBytes());
  VideoFrame rgba(3, 1280, 720, avcore::TEXTURE_RGBA, 5);
  EXPECT_EQ(1280 * 720, rgba.plane_sizes_[0]);
}

TEST(VideoFrameTest, AllocatingFrameAndRowlessFormat) {
  const int strides[4] = {64, 32, 32, 0};
  VideoFrame frame(64, 48, strides, avcore::I420, 7, 0);
  ASSERT_NE(nullptr, frame.data_);
  EXPECT_EQ(64 * 48 * 3 / 2, frame.size_);
  std::memset(frame.data_, 1, frame.size_);  // the whole buffer is writable
  // A format without a row is still built, with zero plane sizes.
  auto* bytes = static_cast<uint8_t*>(std::malloc(16));
  VideoFrame rowless(bytes, 16, 4, 4, strides, avcore::TEXTURE_2D, 0, 0);
  EXPECT_EQ(0, rowless.plane_sizes_[0]);
  EXPECT_EQ(16, rowless.size_);
}

TEST(VideoFrameTest, CaptureItemIsNotAVideoFrame) {
  std::shared_ptr<avcore::PluginData> item = std::make_shared<avcore::CaptureVideoPluginData>();
  EXPECT_EQ(avcore::kPluginDataRawVideo, item->type);
  EXPECT_EQ(nullptr, std::dynamic_pointer_cast<VideoFrame>(item));
  CaptureConfig config;
  EXPECT_EQ(25, config.fps);
  EXPECT_TRUE(config.auto_focus);
  EXPECT_EQ(0, config.width);
}

TEST(MinimumFrameBytesTest, Layouts) {
  EXPECT_EQ(1280 * 720 * 3 / 2, MinimumFrameBytes(avcore::NV21, 1280, 720, 1280));
  EXPECT_EQ(640 * 360 * 3 / 2, MinimumFrameBytes(avcore::I420, 640, 360, 640));
  EXPECT_EQ(5 * 3 + 2 * 3 * 2, MinimumFrameBytes(avcore::I420, 5, 3, 0));  // stride below width
  EXPECT_EQ(4 * 4 * 3, MinimumFrameBytes(avcore::I444, 4, 4, 4));
  EXPECT_EQ(16 * 2, MinimumFrameBytes(3, 4, 2, 16));
  EXPECT_EQ(-1, MinimumFrameBytes(avcore::TEXTURE_OES, 1280, 720, 1280));
  EXPECT_EQ(2, PlaneCount(avcore::NV12));
  EXPECT_EQ(0, PlaneCount(avcore::TEXTURE_2D));
}

}  // namespace
}  // namespace qel
