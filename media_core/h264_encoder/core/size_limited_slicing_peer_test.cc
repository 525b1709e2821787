// Size-limited slices on one and on four threads: every slice NAL unit stays within the limit,
// the pictures are cut into many slices, and ffmpeg decodes the streams without a complaint to
// exactly the encoder's reconstruction.
#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/peer_test_util.h"
#include "media_core/h264_encoder/core/slice_segment.h"
#include "media_core/h264_encoder/core/slice_threading_test_util.h"

namespace lumo {
namespace {

struct Case {
  int32_t threads;
  int32_t entropy;
};

class SizeLimitedSlicingPeerTest : public ::testing::TestWithParam<Case> {};

TEST_P(SizeLimitedSlicingPeerTest, SlicesStayWithinTheLimitAndDecodeToTheReconstruction) {
  constexpr int32_t kW = 640, kH = 368, kFrames = 10;
  constexpr uint32_t kLimit = 1200;
  TempDir dir;
  const std::string source =
      test::LavfiI420(dir, "source.yuv", "testsrc2=size=640x368:rate=30", kFrames);
  ASSERT_EQ(source.size(), static_cast<size_t>(kW) * kH * 3 / 2 * kFrames);

  test::SliceSettings settings;
  settings.mode = SM_SIZELIMITED_SLICE;
  settings.size_constraint = kLimit;
  settings.entropy = GetParam().entropy;
  const std::string dump = dir.File("recon.yuv");
  const test::ThreadedStream coded =
      test::EncodeThreaded(source, kW, kH, kFrames, GetParam().threads, 1, dump, settings);
  ASSERT_EQ(coded.slice_nals.size(), static_cast<size_t>(kFrames));
  // The IDR of this content takes about ten kilobytes: it cannot fit in a few slices.
  EXPECT_GE(coded.slice_nals[0], 6);
  for (int32_t i = 0; i < kFrames; ++i) {
    EXPECT_LE(coded.largest_slice[i], static_cast<int32_t>(kLimit)) << i;
    EXPECT_GE(coded.slice_nals[i], GetParam().threads) << i;  // a partition per thread at least
  }
  // The same thread count writes the same stream again.
  const test::ThreadedStream again =
      test::EncodeThreaded(source, kW, kH, kFrames, GetParam().threads, 1, "", settings);
  EXPECT_TRUE(again.stream == coded.stream);

  test::ExpectDecodesToTheDump(dir, coded.stream, dump, kW, kH, kFrames);
}

TEST(SizeLimitedSlicingManyTest, PicturesOfManySlicesGrowTheFrameAndDecodeToTheReconstruction) {
  // Fine quantisation and a small limit cut the IDR into far more slices than the frame's NAL
  // list holds at first (room for the most slices a fixed layout can have); the list grows while
  // the slices are written, also with a prefix unit ahead of each slice, and every slice still
  // stays within the limit and decodes exactly.
  constexpr int32_t kW = 1280, kH = 720, kFrames = 3;
  constexpr uint32_t kLimit = 600;
  TempDir dir;
  const std::string source =
      test::LavfiI420(dir, "source.yuv", "testsrc2=size=1280x720:rate=30", kFrames);
  ASSERT_EQ(source.size(), static_cast<size_t>(kW) * kH * 3 / 2 * kFrames);
  for (const bool prefix : {false, true}) {
    SCOPED_TRACE(prefix ? "prefix units" : "no prefix units");
    test::SliceSettings settings;
    settings.mode = SM_SIZELIMITED_SLICE;
    settings.size_constraint = kLimit;
    settings.qp = 12;
    settings.prefix_nal = prefix;
    const std::string dump = dir.File(prefix ? "recon_prefix.yuv" : "recon.yuv");
    const test::ThreadedStream coded =
        test::EncodeThreaded(source, kW, kH, kFrames, 2, 1, dump, settings);
    ASSERT_EQ(coded.slice_nals.size(), static_cast<size_t>(kFrames));
    EXPECT_GT(coded.slice_nals[0], 4 * MAX_SLICES_NUM);
    for (int32_t i = 0; i < kFrames; ++i) {
      EXPECT_LE(coded.largest_slice[i], static_cast<int32_t>(kLimit)) << i;
    }
    ASSERT_NO_FATAL_FAILURE(test::ExpectDecodesToTheDump(dir, coded.stream, dump, kW, kH, kFrames));
    std::printf("many slices%s: %d, %d, %d slice NAL units\n", prefix ? " with prefix units" : "",
                coded.slice_nals[0], coded.slice_nals[1], coded.slice_nals[2]);
  }
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndEntropy, SizeLimitedSlicingPeerTest,
                         ::testing::Values(Case{1, 0}, Case{4, 0}, Case{2, 1}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::to_string(info.param.threads) + "Threads" +
                                  (info.param.entropy != 0 ? "Cabac" : "Cavlc");
                         });

}  // namespace
}  // namespace lumo
