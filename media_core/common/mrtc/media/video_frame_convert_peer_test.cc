// Conversions to I420 against ffmpeg: frames that ffmpeg makes in each pixel format, converted by
// VideoFrameToI420, compared with ffmpeg's own conversion of the same frame to yuv420p. Plane
// reorderings must match byte for byte; conversions that resample must reach 35 dB PSNR.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/media/video_frame_utils.h"
#include "tests/support/media_tools.h"

namespace avbase {
namespace {

using qx::test::RunCommand;
using qx::test::Succeeded;
using qx::test::TempDir;

struct ConvertCase {
  const char* name;
  int32_t format;       // our pixel format
  const char* pix_fmt;  // ffmpeg's name of the same memory layout
  // ffmpeg filters to make the frame / to read it back as yuv420p (YV12 is yuv420p with the
  // chroma planes exchanged, which ffmpeg has no name for).
  const char* make_filter;
  const char* reference_filter;
  bool exact;
};

const ConvertCase kCases[] = {
    {"I420", 0, "yuv420p", nullptr, nullptr, true},
    {"NV12", 1, "nv12", nullptr, nullptr, true},
    {"NV21", 2, "nv21", nullptr, nullptr, true},
    {"YV12", 3, "yuv420p", "format=yuv420p,shuffleplanes=0:2:1", "shuffleplanes=0:2:1", true},
    {"YV12_5", 5, "yuv420p", "format=yuv420p,shuffleplanes=0:2:1", "shuffleplanes=0:2:1", true},
    {"YUY2", 4, "yuyv422", nullptr, nullptr, false},
    {"UYVY", 6, "uyvy422", nullptr, nullptr, false},
    {"RGBA", 7, "abgr", nullptr, nullptr, false},
    {"BGRA", 8, "argb", nullptr, nullptr, false},
    // ffmpeg's direct bgr24 path is itself 33 dB off its rgb24 one; it is read back via rgb24.
    {"24BG", 9, "bgr24", nullptr, "format=rgb24", false},
    {"ABGR", 10, "rgba", nullptr, nullptr, false},
    {"ARGB", 11, "bgra", nullptr, nullptr, false},
    {"RGBP", 12, "rgb565le", nullptr, nullptr, false},
    {"I422", 18, "yuv422p", nullptr, nullptr, false},
    {"RAW", 19, "rgb24", nullptr, nullptr, false},
};

struct Size {
  int width;
  int height;
};

double Psnr(const uint8_t* a, const uint8_t* b, size_t count) {
  double squared = 0;
  for (size_t i = 0; i < count; ++i) {
    const double diff = static_cast<double>(a[i]) - b[i];
    squared += diff * diff;
  }
  if (squared == 0) return 100.0;
  const double mse = squared / static_cast<double>(count);
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

class VideoFrameConvertPeerTest : public ::testing::TestWithParam<std::tuple<ConvertCase, Size>> {};

TEST_P(VideoFrameConvertPeerTest, MatchesFfmpeg) {
  const ConvertCase& test_case = std::get<0>(GetParam());
  const Size size = std::get<1>(GetParam());
  const std::string dimensions = std::to_string(size.width) + "x" + std::to_string(size.height);
  TempDir dir("qx-to-i420");
  ASSERT_FALSE(dir.path().empty());
  const std::string input = dir.File("input.raw");
  const std::string reference = dir.File("reference.yuv");

  std::vector<std::string> make = {"ffmpeg",
                                   "-hide_banner",
                                   "-nostdin",
                                   "-v",
                                   "error",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc=size=" + dimensions,
                                   "-frames",
                                   "1"};
  if (test_case.make_filter != nullptr) {
    make.insert(make.end(), {"-vf", test_case.make_filter});
  }
  make.insert(make.end(), {"-pix_fmt", test_case.pix_fmt, "-f", "rawvideo", input});
  ASSERT_TRUE(Succeeded(RunCommand(make)));

  std::vector<std::string> convert = {
      "ffmpeg",   "-hide_banner",    "-nostdin", "-v",       "error", "-f", "rawvideo",
      "-pix_fmt", test_case.pix_fmt, "-s",       dimensions, "-i",    input};
  if (test_case.reference_filter != nullptr) {
    convert.insert(convert.end(), {"-vf", test_case.reference_filter});
  }
  convert.insert(convert.end(), {"-pix_fmt", "yuv420p", "-f", "rawvideo", reference});
  ASSERT_TRUE(Succeeded(RunCommand(convert)));

  const auto input_bytes = qx::test::ReadFile(input);
  const auto reference_bytes = qx::test::ReadFile(reference);
  ASSERT_TRUE(input_bytes.has_value());
  ASSERT_TRUE(reference_bytes.has_value());
  const size_t i420_size = CalcBufferSize(VideoType::kI420, size.width, size.height);
  ASSERT_EQ(i420_size, reference_bytes->size());

  // Exactly the bytes ffmpeg wrote, in a block of that size: any over-read shows under ASan.
  uint8_t* block = static_cast<uint8_t*>(std::malloc(input_bytes->size()));
  ASSERT_NE(nullptr, block);
  std::memcpy(block, input_bytes->data(), input_bytes->size());
  VideoFrame frame(block, static_cast<int32_t>(input_bytes->size()), size.width, size.height,
                   test_case.format, 0);
  std::shared_ptr<VideoFrame> converted = frame.ToI420();
  ASSERT_TRUE(converted);
  ASSERT_EQ(static_cast<int32_t>(i420_size), converted->size);

  const auto* expected = reinterpret_cast<const uint8_t*>(reference_bytes->data());
  if (test_case.exact) {
    EXPECT_EQ(0, std::memcmp(expected, converted->buffer, i420_size));
    return;
  }
  const size_t luma = static_cast<size_t>(size.width) * size.height;
  const size_t chroma = (i420_size - luma) / 2;
  const double psnr_y = Psnr(expected, converted->DataY(), luma);
  const double psnr_u = Psnr(expected + luma, converted->DataU(), chroma);
  const double psnr_v = Psnr(expected + luma + chroma, converted->DataV(), chroma);
  EXPECT_GE(psnr_y, 35.0);
  EXPECT_GE(psnr_u, 35.0);
  EXPECT_GE(psnr_v, 35.0);
  std::printf("%s %dx%d PSNR Y %.2f U %.2f V %.2f dB\n", test_case.name, size.width, size.height,
              psnr_y, psnr_u, psnr_v);
}

// Odd sizes only where ffmpeg's own reference is sound: its 4:2:2 and RGB conversions to
// yuv420p leave the last chroma row zero when the height is odd.
std::vector<std::tuple<ConvertCase, Size>> AllCases() {
  std::vector<std::tuple<ConvertCase, Size>> cases;
  for (const ConvertCase& test_case : kCases) {
    cases.emplace_back(test_case, Size{320, 240});
    cases.emplace_back(test_case, test_case.exact ? Size{161, 121} : Size{322, 242});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoFrameConvertPeerTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<std::tuple<ConvertCase, Size>>& info) {
                           const Size size = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(size.width) + "x" + std::to_string(size.height);
                         });

}  // namespace
}  // namespace avbase
