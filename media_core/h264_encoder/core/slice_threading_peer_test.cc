// Four slices on four threads: ffmpeg decodes the stream without a complaint to exactly the
// encoder's reconstruction, and the stream is the one a single thread writes; also when the
// slice boundaries move from picture to picture by the slices' coding times.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/deblocking.h"
#include "media_core/h264_encoder/core/encoder_context.h"
#include "media_core/h264_encoder/core/layer_coder.h"
#include "media_core/h264_encoder/core/peer_test_util.h"
#include "media_core/h264_encoder/core/slice_threading_test_util.h"

namespace lumo {
namespace {

TEST(SliceThreadingPeerTest, FfmpegDecodesFourThreadedSlicesToTheReconstruction) {
  constexpr int32_t kW = 640, kH = 368, kFrames = 12;
  TempDir dir;
  const std::string source =
      test::LavfiI420(dir, "source.yuv", "testsrc2=size=640x368:rate=30", kFrames);
  ASSERT_EQ(source.size(), static_cast<size_t>(kW) * kH * 3 / 2 * kFrames);

  const std::string dump = dir.File("recon.yuv");
  const test::ThreadedStream four = test::EncodeThreaded(source, kW, kH, kFrames, 4, 4, dump);
  const test::ThreadedStream one = test::EncodeThreaded(source, kW, kH, kFrames, 1, 4);
  EXPECT_TRUE(four.stream == one.stream) << four.stream.size() << " " << one.stream.size();
  for (int32_t i = 0; i < kFrames; ++i) EXPECT_EQ(four.slice_nals[i], 4) << i;

  test::ExpectDecodesToTheDump(dir, four.stream, dump, kW, kH, kFrames);
}

// With a filter that stays inside slices, each slice thread filters its own slice as it ends
// and the picture is not filtered again afterwards; one thread filters the whole picture.
TEST(SliceThreadingPeerTest, SlicesFilteredInTheirThreadsDecodeToTheReconstruction) {
  constexpr int32_t kW = 320, kH = 192, kFrames = 6;
  TempDir dir;
  const std::string source =
      test::LavfiI420(dir, "source.yuv", "testsrc2=size=320x192:rate=30", kFrames);
  test::SliceSettings settings;
  settings.loop_filter_idc = 2;
  settings.qp = 36;  // strong enough a quantiser for the filter to change many samples
  std::vector<PGenericFunc> entries;
  settings.before_frame = [&](CLumoH264SVCEncoder* encoder, int32_t frame) {
    if (frame > 0) entries.push_back(encoder->context()->pLayerCoder->sFuncs.pfDeblockSlice);
  };
  const std::string dump = dir.File("recon.yuv");
  const test::ThreadedStream four =
      test::EncodeThreaded(source, kW, kH, kFrames, 4, 4, dump, settings);
  for (PGenericFunc entry : entries) {
    EXPECT_EQ(entry, reinterpret_cast<PGenericFunc>(DeblockSliceMbs));
  }
  entries.clear();
  const test::ThreadedStream one =
      test::EncodeThreaded(source, kW, kH, kFrames, 1, 4, "", settings);
  for (PGenericFunc entry : entries) {
    EXPECT_EQ(entry, reinterpret_cast<PGenericFunc>(DeblockSliceNone));
  }
  EXPECT_TRUE(four.stream == one.stream);
  test::ExpectDecodesToTheDump(dir, four.stream, dump, kW, kH, kFrames);
}

// The last slice takes three times as long as the others.
int64_t SlowLastSliceClock(int32_t slice_idx) {
  thread_local bool started = false;
  started = !started;
  return started ? 0 : (slice_idx == 3 ? 30000 : 10000);
}

TEST(SliceThreadingPeerTest, FfmpegDecodesReBalancedSlicesToTheReconstruction) {
  constexpr int32_t kW = 640, kH = 368, kFrames = 8;
  TempDir dir;
  const std::string source =
      test::LavfiI420(dir, "source.yuv", "testsrc2=size=640x368:rate=30", kFrames);
  ASSERT_EQ(source.size(), static_cast<size_t>(kW) * kH * 3 / 2 * kFrames);

  test::SliceSettings settings;
  settings.load_balancing = true;
  std::vector<int32_t> first_slice_mbs;
  settings.before_frame = [&](CLumoH264SVCEncoder* encoder, int32_t frame) {
    SLayerCoder& lc = *encoder->context()->pLayerCoder;
    if (frame == 0) lc.pTaskScheduler->SetSliceClock(SlowLastSliceClock);
    first_slice_mbs.push_back(lc.vMbCountOfSlice[3]);
  };
  const std::string dump = dir.File("recon.yuv");
  const test::ThreadedStream four =
      test::EncodeThreaded(source, kW, kH, kFrames, 4, 4, dump, settings);
  ASSERT_EQ(first_slice_mbs.size(), static_cast<size_t>(kFrames));
  EXPECT_LT(first_slice_mbs[1], first_slice_mbs[0]);  // the slow slice gave macroblocks away

  test::ExpectDecodesToTheDump(dir, four.stream, dump, kW, kH, kFrames);
}

}  // namespace
}  // namespace lumo
