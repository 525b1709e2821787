// The strategies on pictures ffmpeg makes: a scene cut between two clips, and halving against
// ffmpeg's own area scaler.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media_core/h264_encoder/processing/vp_dispatcher.h"
#include "media_core/h264_encoder/processing/vp_scene_change.h"
#include "tests/support/media_tools.h"

namespace lumo {
namespace {

constexpr int32_t kW = 320;
constexpr int32_t kH = 240;
// Luma plus two quarter-size chroma planes: 76800 * 3 / 2 = 115200 bytes.
constexpr size_t kFrame = kW * kH * 3 / 2;

// Runs ffmpeg with the caller's inputs and filters, followed by the raw 4:2:0 output options, and
// returns the file's bytes. A failed run is recorded without stopping the test, and an unreadable
// file gives an empty string, so callers assert the size before using the frames.
std::string FfmpegYuv(qx::test::TempDir* dir, const std::vector<std::string>& args) {
  const std::string file = dir->File("out.yuv");
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"-pix_fmt", "yuv420p", "-f", "rawvideo", "-y", file});
  EXPECT_TRUE(qx::test::Succeeded(qx::test::RunCommand(argv)));
  return qx::test::ReadFile(file).value_or("");
}

// Describes one frame inside the string without copying, so the string has to outlive the picture.
// The const_cast lets the same helper describe a destination that is written through. At 320x240
// the chroma planes start at 76800 and 96000.
VpPicture Frame(const std::string& video, size_t index, int32_t w, int32_t h) {
  uint8_t* base =
      reinterpret_cast<uint8_t*>(const_cast<char*>(video.data())) + index * w * h * 3 / 2;
  VpPicture p{};
  p.pPlane[0] = base;
  p.pPlane[1] = base + w * h;
  p.pPlane[2] = base + w * h * 5 / 4;
  p.iLineStride[0] = w;
  p.iLineStride[1] = p.iLineStride[2] = w / 2;
  p.iSampleBits = 8;
  p.iWidth = w;
  p.iHeight = h;
  p.iFormat = kVpFormatI420;
  return p;
}

TEST(VpProcessingPeerTest, SceneCutBetweenTwoClipsIsTheOnlyLargeChange) {
  qx::test::TempDir dir("vp-scene");
  const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
  // 12 frames of a moving test pattern, then 12 of a slowly zooming fractal.
  const std::string video = FfmpegYuv(
      &dir, {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-f", "lavfi", "-i",
             "mandelbrot=size=" + size + ":rate=25", "-filter_complex",
             "[0:v]trim=end_frame=12[a];[1:v]trim=end_frame=12[b];[a][b]concat=n=2:v=1[v]", "-map",
             "[v]", "-frames:v", "24"});
  ASSERT_EQ(video.size(), 24 * kFrame);
  for (int32_t method : {VpMethodSceneChangeVideo, VpMethodSceneChangeScreen}) {
    // A new dispatcher for each method, so the second run starts without state from the first.
    VpDispatcher vp;
    std::vector<uint8_t> kinds((kW / 8) * (kH / 8));
    std::vector<int32_t> large;
    // Starts at 1 because each frame is compared with the one before; the cut lies between frames
    // 11 and 12.
    for (size_t i = 1; i < 24; ++i) {
      VpSceneChangeResult r{};
      // One byte for each 8x8 block, 40 * 30 = 1200 here. The pointer has to be in the record
      // before SetMethodParam passes it on.
      r.pBlockStaticKind = kinds.data();
      ASSERT_EQ(vp.SetMethodParam(method, &r), VpOk);
      VpPicture cur = Frame(video, i, kW, kH), ref = Frame(video, i - 1, kW, kH);
      ASSERT_EQ(vp.ProcessMethod(method, &cur, &ref), VpOk);
      ASSERT_EQ(vp.GetMethodResult(method, &r), VpOk);
      if (r.eSceneChangeKind == kVpLargeSceneChange) large.push_back(static_cast<int32_t>(i));
    }
    // Comparing the whole list catches a missed cut as well as a false one.
    EXPECT_EQ(large, std::vector<int32_t>{12}) << "method " << method;
  }
}

TEST(VpProcessingPeerTest, HalvingMatchesTheAreaScaler) {
  qx::test::TempDir dir("vp-down");
  const std::string source =
      FfmpegYuv(&dir, {"-f", "lavfi", "-i", "testsrc2=size=640x360", "-frames:v", "1"});
  ASSERT_EQ(source.size(), 640u * 360 * 3 / 2);
  // Saved under another name, because the second FfmpegYuv call overwrites out.yuv.
  const std::string in = dir.File("in.yuv");
  ASSERT_TRUE(qx::test::WriteFile(in, source));
  const std::string reference =
      FfmpegYuv(&dir, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "640x360", "-i", in, "-vf",
                       "scale=320:180:flags=area"});
  ASSERT_EQ(reference.size(), 320u * 180 * 3 / 2);
  // Sized beforehand, since the destination picture points into this string.
  std::string out(reference.size(), '\0');
  VpDispatcher vp;
  VpPicture src = Frame(source, 0, 640, 360), dst = Frame(out, 0, 320, 180);
  ASSERT_EQ(vp.ProcessMethod(VpMethodDownsample, &src, &dst), VpOk);
  // The area scaler rounds the four-sample mean once, ours per pair: at most one apart.
  int32_t worst = 0;
  int64_t differing = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    // Plain char may be signed: without the casts, 127 and 128 would come out 255 apart instead of
    // 1.
    const int32_t d = std::abs(static_cast<uint8_t>(out[i]) - static_cast<uint8_t>(reference[i]));
    worst = std::max(worst, d);
    differing += d != 0;
  }
  EXPECT_LE(worst, 1);
  // Fewer than 21600 of the 86400 samples may differ, so a general shift by one would fail even
  // though it passes the check above.
  EXPECT_LT(differing, static_cast<int64_t>(out.size() / 4));
}

}  // namespace
}  // namespace lumo
