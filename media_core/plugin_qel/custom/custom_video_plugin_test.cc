#include "media_core/plugin_qel/custom/custom_video_plugin.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "gtest/gtest.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/plugin_qel/video_capture/testing/frame_sink.h"
#include "tests/support/log_capture.h"

namespace avcore {
namespace {

class CustomVideoPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = std::make_shared<CustomVideoPlugin>(&handler_);
    ASSERT_EQ(0, plugin_->CommonInit());
    sink_ = std::make_shared<test::FrameSink>(&handler_, 5);
    ASSERT_EQ(0, sink_->CommonInit());
  }
  void TearDown() override {
    sink_->CommonUnInit();
    plugin_->CommonUnInit();
    handler_.UnInit();
  }

  MixVideoStreamInfo Stream(int width, int height, int format, int texture_id = -1) {
    MixVideoStreamInfo info;
    info.width = width;
    info.height = height;
    info.format = format;
    info.texture_id = texture_id;
    return info;
  }

  // Delivers one picture through the plugin's queue and waits for it.
  void Deliver(std::shared_ptr<qel::CustomVideoFrame> picture) {
    ASSERT_EQ(0, handler_.SendData(plugin_, std::move(picture)));
    test::Drain(plugin_);
  }

  static std::shared_ptr<qel::CustomVideoFrame> Picture(int stream_id, int width, int height,
                                                        int stride, int size, int64_t pts) {
    auto picture = std::make_shared<qel::CustomVideoFrame>();
    picture->stream_id = stream_id;
    picture->width = width;
    picture->height = height;
    picture->stride = stride;
    picture->size = size;
    picture->pts = pts;
    picture->rotation = 90;
    if (size > 0) {
      picture->data = static_cast<uint8_t*>(std::malloc(size));
      std::memset(picture->data, 0x33, size);
    }
    return picture;
  }

  MicroCoreHandler handler_;
  std::shared_ptr<CustomVideoPlugin> plugin_;
  std::shared_ptr<test::FrameSink> sink_;
};

TEST_F(CustomVideoPluginTest, BufferPictureBecomesFrameWithStreamGeometry) {
  test::LinkAndWait(&handler_, plugin_, sink_);
  auto info = Stream(640, 360, I420);
  ASSERT_EQ(0, plugin_->InitReq(0, &info));
  Deliver(Picture(0, 640, 360, 640, 640 * 360 * 3 / 2, 1000));
  auto frames = sink_->frames();
  ASSERT_EQ(1u, frames.size());
  const auto& frame = *frames[0];
  EXPECT_EQ(I420, frame.format_);
  EXPECT_EQ(640, frame.strides_[0]);
  EXPECT_EQ(320, frame.strides_[1]);
  EXPECT_EQ(320, frame.strides_[2]);
  EXPECT_EQ(0, frame.strides_[3]);
  EXPECT_EQ(230400, frame.plane_sizes_[0]);
  EXPECT_EQ(57600, frame.plane_sizes_[1]);
  EXPECT_EQ(57600, frame.plane_sizes_[2]);
  EXPECT_EQ(0, frame.plane_sizes_[3]);
  EXPECT_EQ(90, frame.rotation_);
  EXPECT_EQ(0, frame.view_id_);
  EXPECT_EQ(0x33, frame.data_[frame.size_ - 1]);
  // Consumed once, as used.
  EXPECT_EQ(1, plugin_->GetTaskQueue()->monitor()->consumed(kMonitorClassVideo, 0));
}

TEST_F(CustomVideoPluginTest, StrideRulesByFormat) {
  const struct {
    int format;
    int strides[4];
  } cases[] = {{3, {64, 64, 64, 64}},
               {4, {64, 64, 64, 64}},
               {NV12, {64, 32, 32, 0}},
               {NV21, {64, 32, 32, 0}},
               {I444, {0, 0, 0, 0}}};
  test::LinkAndWait(&handler_, plugin_, sink_);
  int stream = 1;
  for (const auto& c : cases) {
    auto info = Stream(16, 4, c.format);
    ASSERT_EQ(0, plugin_->InitReq(stream, &info));
    Deliver(Picture(stream, 16, 4, 64, 64 * 4 * 4, stream));
    auto frames = sink_->frames();
    ASSERT_EQ(1u, frames.size()) << c.format;
    for (int j = 0; j < 4; ++j) EXPECT_EQ(c.strides[j], frames[0]->strides_[j]) << c.format;
    EXPECT_EQ(stream, frames[0]->view_id_);
    sink_->Clear();
    ++stream;
  }
}

TEST_F(CustomVideoPluginTest, UnknownStreamIsDroppedUntilAnnounced) {
  qx::test::LogCapture log(rtc::LS_VERBOSE);
  test::LinkAndWait(&handler_, plugin_, sink_);
  Deliver(Picture(5, 16, 16, 16, 16 * 16 * 3 / 2, 1));
  EXPECT_EQ(0u, sink_->count());
  bool logged = false;
  for (const auto& line : log.lines())
    logged |= line.find("data process a unint src.id=5") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_EQ(1, plugin_->GetTaskQueue()->monitor()->consumed(kMonitorClassVideo, 1));

  auto info = Stream(16, 16, I420);
  ASSERT_EQ(0, plugin_->InitReq(5, &info));
  Deliver(Picture(5, 16, 16, 16, 16 * 16 * 3 / 2, 2));
  EXPECT_EQ(1u, sink_->count());
  EXPECT_EQ(0, plugin_->UnInitReq(5));
  EXPECT_EQ(0, plugin_->UnInitReq(5));
  Deliver(Picture(5, 16, 16, 16, 16 * 16 * 3 / 2, 3));
  EXPECT_EQ(1u, sink_->count());
}

TEST_F(CustomVideoPluginTest, FirstAnnouncementWins) {
  auto first = Stream(16, 16, I420, 7);
  auto second = Stream(32, 32, NV12, 9);
  ASSERT_EQ(0, plugin_->InitReq(2, &first));
  ASSERT_EQ(0, plugin_->InitReq(2, &second));
  EXPECT_EQ(7, plugin_->GetTextureId(2));
  EXPECT_EQ(0, plugin_->GetTextureId(3));
  EXPECT_EQ(kMcNullArgument, plugin_->InitReq(4, nullptr));
}

TEST_F(CustomVideoPluginTest, TexturePictureIgnoresStreamFormat) {
  test::LinkAndWait(&handler_, plugin_, sink_);
  auto info = Stream(16, 16, I420);
  ASSERT_EQ(0, plugin_->InitReq(0, &info));
  auto picture = Picture(0, 320, 240, 0, 0, 10);
  picture->texture_id = 7;
  Deliver(picture);
  auto frames = sink_->frames();
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ(TEXTURE_2D, frames[0]->format_);
  EXPECT_EQ(7, frames[0]->texture_id_);
  EXPECT_EQ(0, frames[0]->rotation_);
  EXPECT_TRUE(frames[0]->update_texture_);
  EXPECT_EQ(320, frames[0]->width_);
  EXPECT_EQ(static_cast<int32_t>(CustomVideoPlugin::kDefaultId), frames[0]->source_plugin_id_);
}

TEST_F(CustomVideoPluginTest, StreamSizeAndOesStreams) {
  test::LinkAndWait(&handler_, plugin_, sink_);
  auto sized = Stream(8, 8, I420);
  ASSERT_EQ(0, plugin_->InitReq(0, &sized));
  auto picture = Picture(0, 4, 4, 8, 8 * 8 * 3 / 2, 1);
  picture->use_stream_size = true;
  Deliver(picture);
  ASSERT_EQ(1u, sink_->frames().size());
  EXPECT_EQ(8, sink_->frames()[0]->width_);
  sink_->Clear();
  auto oes = Stream(8, 8, TEXTURE_OES);
  ASSERT_EQ(0, plugin_->InitReq(1, &oes));
  Deliver(Picture(1, 8, 8, 8, 96, 2));
  EXPECT_EQ(0u, sink_->count());
}

TEST_F(CustomVideoPluginTest, ShortBufferIsRefusedNotRead) {
  qx::test::LogCapture log(rtc::LS_VERBOSE);
  test::LinkAndWait(&handler_, plugin_, sink_);
  auto info = Stream(640, 360, I420);
  ASSERT_EQ(0, plugin_->InitReq(0, &info));
  Deliver(Picture(0, 640, 360, 640, 640 * 360, 1));  // only the luma plane
  Deliver(Picture(0, 640, 360, 640, 0, 2));          // no bytes at all
  EXPECT_EQ(0u, sink_->count());
  int refused = 0;
  for (const auto& line : log.lines())
    refused += line.find("data process a short video") != std::string::npos;
  EXPECT_EQ(2, refused);
  EXPECT_EQ(2, plugin_->GetTaskQueue()->monitor()->consumed(kMonitorClassVideo, 1));
}

TEST_F(CustomVideoPluginTest, WithoutLinkFrameIsCountedAndReleased) {
  auto info = Stream(16, 16, I420);
  ASSERT_EQ(0, plugin_->InitReq(0, &info));
  for (int64_t pts = 1000000; pts <= 2100000; pts += 100000) {
    Deliver(Picture(0, 16, 16, 16, 16 * 16 * 3 / 2, pts));
  }
  test::Drain(plugin_);
  EXPECT_EQ(0u, sink_->count());
  EXPECT_EQ(12, plugin_->GetTaskQueue()->monitor()->consumed(kMonitorClassVideo, 0));
  EXPECT_EQ(2100000, plugin_->last_pts());
  // The window closes at 2000000, more than 999999 us after it opened: 11 frames over 1 s.
  EXPECT_EQ(11, plugin_->fps());
}

}  // namespace
}  // namespace avcore
