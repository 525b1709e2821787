/*
 * Runs the sharpening plugin between a handler and a frame sink and checks what comes out against
 * the filter called directly. Each test sends items through Deliver and then looks at the sink or
 * at the frame itself, which works because the plugin edits the frame it was given instead of a
 * copy. The cases cover sharpened formats, items that must stay as they are, a missing link and a
 * buffer that is too small.
 */
#include "media_core/plugin_qel/video_sharp/video_sharp_process_plugin.h"

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/plugin_qel/video_capture/testing/frame_sink.h"
#include "tests/support/test_kit.h"

namespace avcore {
namespace {

std::shared_ptr<qel::VideoFrame> RandomFrame(ImageFormat format, int width, int height) {
  int strides[4] = {width, width / 2, width / 2, 0};
  // I444 keeps its colour planes at full width, so the halved strides set above don't fit it.
  if (format == I444) strides[1] = strides[2] = width;
  auto frame = std::make_shared<qel::VideoFrame>(width, height, strides, format, 0, 0);
  std::mt19937 rng(qx::test::TestSeed(11));
  // Random bytes make it practically certain that sharpening changes something, which the tests'
  // "not equal" checks rely on.
  for (int i = 0; i < frame->size_; ++i) frame->data_[i] = static_cast<uint8_t>(rng());
  return frame;
}

class VideoSharpPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = std::make_shared<VideoSharpProcessPlugin>(&handler_);
    ASSERT_EQ(0, plugin_->CommonInit());
    sink_ = std::make_shared<test::FrameSink>(&handler_, 20);
    ASSERT_EQ(0, sink_->CommonInit());
  }
  void TearDown() override {
    // Both plugins were built with the handler's address, so they are shut down before it.
    sink_->CommonUnInit();
    plugin_->CommonUnInit();
    handler_.UnInit();
  }
  // Tests read results right after this call, so they count on Drain to let the plugin finish the
  // item.
  void Deliver(std::shared_ptr<PluginData> item) {
    ASSERT_EQ(0, handler_.SendData(plugin_, std::move(item)));
    test::Drain(plugin_);
  }
  MicroCoreHandler handler_;
  std::shared_ptr<VideoSharpProcessPlugin> plugin_;
  std::shared_ptr<test::FrameSink> sink_;
};

TEST_F(VideoSharpPluginTest, SharpensLumaOnlyAndForwardsTheSameFrame) {
  test::LinkAndWait(&handler_, plugin_, sink_);
  for (ImageFormat format : {I420, NV21, NV12}) {
    auto frame = RandomFrame(format, 64, 32);
    // The plugin overwrites the frame, so the original bytes must be saved before delivery.
    const std::vector<uint8_t> before(frame->data_, frame->data_ + frame->size_);
    const int luma = 64 * 32;
    // What the filter makes of the luma plane on its own.
    tulvo::Cas* cas = tulvo::CreateCas(0.75f);
    std::vector<uint8_t> expected(luma);
    ASSERT_EQ(0, tulvo::process_luma(cas, before.data(), 64, expected.data(), 64, 64, 32));
    tulvo::DestroyCas(cas);

    Deliver(frame);
    auto frames = sink_->frames();
    ASSERT_EQ(1u, frames.size());
    // Comparing addresses shows that the frame was passed on, not copied.
    EXPECT_EQ(frame.get(), frames[0].get());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame->data_)) << format;
    EXPECT_NE(0, std::memcmp(before.data(), frame->data_, luma));
    // Luma takes the first 64 * 32 = 2048 bytes; everything behind it is colour and must be
    // unchanged.
    EXPECT_EQ(0, std::memcmp(before.data() + luma, frame->data_ + luma, frame->size_ - luma));
    // Without this the next format would find two frames in the sink and fail the count check.
    sink_->Clear();
  }
}

TEST_F(VideoSharpPluginTest, OtherItemsPassUntouched) {
  test::LinkAndWait(&handler_, plugin_, sink_);
  // This one is a VideoFrame, so it passes the plugin's cast and is turned away by the format
  // check; the plain PluginData below already fails the cast.
  auto texture = std::make_shared<qel::VideoFrame>(3, 64, 32, TEXTURE_RGBA, 0);
  Deliver(texture);
  auto i444 = RandomFrame(I444, 16, 8);
  const std::vector<uint8_t> before(i444->data_, i444->data_ + i444->size_);
  Deliver(i444);
  auto other = std::make_shared<PluginData>(kPluginDataEncodedVideo);
  Deliver(other);
  ASSERT_EQ(3u, sink_->count());
  EXPECT_EQ(texture.get(), sink_->items()[0].get());
  EXPECT_EQ(before, std::vector<uint8_t>(i444->data_, i444->data_ + i444->size_));
  EXPECT_EQ(other.get(), sink_->items()[2].get());
}

TEST_F(VideoSharpPluginTest, WithoutLinkFramesAreSharpenedAndReleased) {
  auto frame = RandomFrame(I420, 64, 32);
  const std::vector<uint8_t> before(frame->data_, frame->data_ + 64 * 32);
  std::weak_ptr<qel::VideoFrame> watch = frame;
  Deliver(frame);
  EXPECT_NE(0, std::memcmp(before.data(), frame->data_, 64 * 32));
  frame.reset();
  // Expiry after the test drops its own reference proves that the plugin kept none.
  EXPECT_TRUE(watch.expired());
}

// Stride 64 times 32 rows asks for 2048 bytes and the buffer has 512, so the plugin's size check
// skips the filter and the last byte keeps its 9.
TEST_F(VideoSharpPluginTest, ShortFrameIsForwardedUnread) {
  test::LinkAndWait(&handler_, plugin_, sink_);
  const int strides[4] = {64, 32, 32, 0};
  auto* bytes = static_cast<uint8_t*>(std::malloc(64 * 8));
  std::memset(bytes, 9, 64 * 8);
  // Claims 32 rows, has 8.
  auto frame = std::make_shared<qel::VideoFrame>(bytes, 64 * 8, 64, 32, strides, I420, 0, 0);
  Deliver(frame);
  ASSERT_EQ(1u, sink_->count());
  EXPECT_EQ(9, frame->data_[64 * 8 - 1]);
}

}  // namespace
}  // namespace avcore
