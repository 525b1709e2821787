// Four slices on four threads: ffmpeg decodes the stream without a complaint to exactly the
// encoder's reconstruction, and the stream is the one a single thread writes; also when the
// slice boundaries move from picture to picture by the slices' coding times.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/encoder_context.h"
#include "media_core/h264_encoder/core/slice_threading_test_util.h"
#include "tests/support/media_tools.h"

namespace lumo {
namespace {

using qx::test::CommandResult;
using qx::test::ReadFile;
using qx::test::RunCommand;
using qx::test::Succeeded;
using qx::test::TempDir;
using qx::test::WriteFile;

TEST(SliceThreadingPeerTest, FfmpegDecodesFourThreadedSlicesToTheReconstruction) {
  constexpr int32_t kW = 640, kH = 368, kFrames = 12;
  TempDir dir;
  const std::string yuv = dir.File("source.yuv");
  ASSERT_TRUE(Succeeded(RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc2=size=640x368:rate=30,format=yuv420p", "-frames:v",
                                    std::to_string(kFrames), "-f", "rawvideo", yuv})));
  const std::string source = ReadFile(yuv).value_or("");
  ASSERT_EQ(source.size(), static_cast<size_t>(kW) * kH * 3 / 2 * kFrames);

  const std::string dump = dir.File("recon.yuv");
  const test::ThreadedStream four = test::EncodeThreaded(source, kW, kH, kFrames, 4, 4, dump);
  const test::ThreadedStream one = test::EncodeThreaded(source, kW, kH, kFrames, 1, 4);
  EXPECT_TRUE(four.stream == one.stream) << four.stream.size() << " " << one.stream.size();
  for (int32_t i = 0; i < kFrames; ++i) EXPECT_EQ(four.slice_nals[i], 4) << i;

  const std::string h264 = dir.File("stream.h264");
  ASSERT_TRUE(WriteFile(h264, four.stream));
  const std::string decoded = dir.File("decoded.yuv");
  const CommandResult decode =
      RunCommand({"ffmpeg", "-v", "error", "-xerror", "-err_detect", "explode", "-i", h264, "-f",
                  "rawvideo", "-pix_fmt", "yuv420p", decoded});
  ASSERT_TRUE(Succeeded(decode));
  EXPECT_EQ(decode.err, "");
  const std::string frames = ReadFile(decoded).value_or("");
  const std::string recon = ReadFile(dump).value_or("");
  ASSERT_EQ(recon.size(), source.size());
  EXPECT_TRUE(frames == recon) << "decoded pictures differ from the reconstruction";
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
  const std::string yuv = dir.File("source.yuv");
  ASSERT_TRUE(Succeeded(RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc2=size=640x368:rate=30,format=yuv420p", "-frames:v",
                                    std::to_string(kFrames), "-f", "rawvideo", yuv})));
  const std::string source = ReadFile(yuv).value_or("");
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

  const std::string h264 = dir.File("stream.h264");
  ASSERT_TRUE(WriteFile(h264, four.stream));
  const std::string decoded = dir.File("decoded.yuv");
  const CommandResult decode =
      RunCommand({"ffmpeg", "-v", "error", "-xerror", "-err_detect", "explode", "-i", h264, "-f",
                  "rawvideo", "-pix_fmt", "yuv420p", decoded});
  ASSERT_TRUE(Succeeded(decode));
  EXPECT_EQ(decode.err, "");
  EXPECT_TRUE(ReadFile(decoded).value_or("") == ReadFile(dump).value_or(""))
      << "decoded pictures differ from the reconstruction";
}

}  // namespace
}  // namespace lumo
