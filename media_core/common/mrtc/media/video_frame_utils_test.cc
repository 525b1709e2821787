#include "media_core/common/mrtc/media/video_frame_utils.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace avbase {
namespace {

// A frame over an exactly sized malloc copy of `bytes`, so reads past it show up under ASan.
std::unique_ptr<VideoFrame> MemoryFrame(const std::vector<uint8_t>& bytes, int width, int height,
                                        int32_t format, int32_t rotation = 0) {
  uint8_t* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(block, bytes.data(), bytes.size());
  return std::make_unique<VideoFrame>(block, static_cast<int32_t>(bytes.size()), width, height,
                                      format, rotation);
}

// Bytes that end right before an inaccessible page, so that a read past them faults. libyuv is
// not built with the sanitizers, so this is what shows its over-reads.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::vector<uint8_t>& bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    length_ = (bytes.size() + page - 1) / page * page + page;
    void* map = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(MAP_FAILED, map);
    base_ = static_cast<uint8_t*>(map);
    EXPECT_EQ(0, mprotect(base_ + length_ - page, page, PROT_NONE));
    data_ = base_ + length_ - page - bytes.size();
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  ~GuardedBytes() { munmap(base_, length_); }

  uint8_t* data() const { return data_; }

 private:
  size_t length_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

std::string FourCCText(uint32_t fourcc) {
  if (fourcc == static_cast<uint32_t>(-1)) return "none";
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
  return text;
}

TEST(VideoFrameUtilsTest, I420FrameLayout) {
  std::shared_ptr<VideoFrame> frame = AllocateI420Frame(3, 3);
  ASSERT_TRUE(frame);
  EXPECT_EQ(kVideoFormatI420, frame->format);
  EXPECT_EQ(9 + 4 + 4, frame->size);
  EXPECT_EQ(3, frame->lineSize_[0]);
  EXPECT_EQ(2, frame->lineSize_[1]);
  EXPECT_EQ(2, frame->lineSize_[2]);
  EXPECT_EQ(frame->buffer, frame->DataY());
  EXPECT_EQ(frame->DataY() + 9, frame->DataU());
  EXPECT_EQ(frame->DataU() + 4, frame->DataV());

  std::shared_ptr<VideoFrame> strided = AllocateI420FrameWithStrides(5, 3, 8, 4, 6);
  ASSERT_TRUE(strided);
  EXPECT_EQ(8 * 3 + 4 * 2 + 6 * 2, strided->size);
  EXPECT_EQ(strided->DataY() + 24, strided->DataU());
  EXPECT_EQ(strided->DataU() + 8, strided->DataV());

  EXPECT_FALSE(AllocateI420Frame(0, 4));
  EXPECT_FALSE(AllocateI420Frame(4, -1));
  EXPECT_FALSE(AllocateI420FrameWithStrides(8, 2, 7, 4, 4));  // stride below the width
}

TEST(VideoFrameUtilsTest, CalcBufferSize) {
  const struct {
    VideoType type;
    int width;
    int height;
    size_t size;
  } cases[] = {
      {VideoType::kI420, 1280, 720, 1382400}, {VideoType::kI420, 3, 3, 17},
      {VideoType::kNV21, 5, 1, 5 + 2 * 3},    {VideoType::kYUY2, 3, 2, 16},
      {VideoType::kRGB565, 4, 4, 32},         {VideoType::kRGB24, 2, 2, 12},
      {VideoType::kBGRA, 2, 3, 24},           {VideoType::kMJPEG, 16, 16, 0},
      {VideoType::kI420, 0, 16, 0},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(test_case.size, CalcBufferSize(test_case.type, test_case.width, test_case.height))
        << static_cast<int>(test_case.type) << " " << test_case.width << "x" << test_case.height;
  }
}

TEST(VideoFrameUtilsTest, FourCCPerPixelFormat) {
  const char* const expected[] = {"I420", "NV12", "NV21", "YV12", "YUY2", "YV12", "UYVY",
                                  "RGBA", "BGRA", "24BG", "ABGR", "ARGB", "RGBP", "MJPG",
                                  "none", "none", "none", "none", "I422", "raw ", "none"};
  for (int format = 0; format < static_cast<int>(std::size(expected)); ++format) {
    EXPECT_EQ(expected[format], FourCCText(FourCCForPixelFormat(format))) << format;
  }
  EXPECT_EQ("none", FourCCText(FourCCForPixelFormat(-1)));
  EXPECT_EQ("none", FourCCText(FourCCForPixelFormat(1000)));
}

TEST(VideoFrameUtilsTest, ToI420RefusesShortBuffers) {
  const struct {
    int32_t format;
    int width;
    int height;
    size_t needed;
  } cases[] = {
      {0, 4, 4, 24},  {1, 5, 3, 15 + 12}, {2, 4, 4, 24},  {3, 2, 2, 6},  {4, 3, 2, 16},
      {6, 4, 2, 16},  {7, 2, 2, 16},      {8, 2, 2, 16},  {9, 2, 2, 12}, {10, 2, 2, 16},
      {11, 2, 2, 16}, {12, 2, 2, 8},      {18, 4, 2, 16}, {19, 3, 1, 9},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.format);
    const std::vector<uint8_t> short_bytes(test_case.needed - 1, 0x80);
    EXPECT_FALSE(
        MemoryFrame(short_bytes, test_case.width, test_case.height, test_case.format)->ToI420());
    // Exactly enough converts, reading nothing beyond.
    GuardedBytes bytes(std::vector<uint8_t>(test_case.needed, 0x80));
    VideoFrame frame(bytes.data(), static_cast<int32_t>(test_case.needed), test_case.width,
                     test_case.height, test_case.format, 0);
    std::shared_ptr<VideoFrame> converted = frame.ToI420();
    frame.buffer = nullptr;  // the mapping is not the frame's to free
    ASSERT_TRUE(converted);
    EXPECT_EQ(test_case.width, converted->width);
    EXPECT_EQ(test_case.height, converted->height);
    EXPECT_EQ(kVideoFormatI420, converted->format);
  }
}

// At sizes where libyuv's vector paths run, with tails of odd widths and heights, the size a
// format needs is all that libyuv reads.
TEST(VideoFrameUtilsTest, ToI420ReadsNoMoreThanTheFormatNeeds) {
  const int32_t formats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 18, 19};
  const struct {
    int width;
    int height;
  } sizes[] = {{64, 48}, {33, 17}, {130, 3}};
  for (int32_t format : formats) {
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::to_string(format) + " " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      const int64_t needed = RequiredBufferSize(format, size.width, size.height);
      ASSERT_GT(needed, 0);
      GuardedBytes bytes(std::vector<uint8_t>(static_cast<size_t>(needed), 0x40));
      VideoFrame frame(bytes.data(), static_cast<int32_t>(needed), size.width, size.height, format,
                       0);
      EXPECT_TRUE(frame.ToI420());
      frame.buffer = nullptr;
    }
  }
}

TEST(VideoFrameUtilsTest, ToI420RefusesFramesWithoutPicture) {
  const std::vector<uint8_t> bytes(64, 0);
  EXPECT_FALSE(MemoryFrame(bytes, 0, 4, 0)->ToI420());
  EXPECT_FALSE(MemoryFrame(bytes, 4, -4, 0)->ToI420());
  VideoFrame texture(7, 16, 16, nullptr, kVideoFormatTexture, 0);
  EXPECT_FALSE(texture.ToI420());
}

TEST(VideoFrameUtilsTest, ToI420FailedConversionGivesNoFrame) {
  // Not a JPEG: libyuv cannot decode it, and the untouched planes must not pass for a picture.
  const std::vector<uint8_t> not_jpeg(256, 0x5A);
  EXPECT_FALSE(MemoryFrame(not_jpeg, 8, 8, 13)->ToI420());
}

TEST(VideoFrameUtilsTest, ToI420WithoutFourCCGivesTheAllocatedFrame) {
  const std::vector<uint8_t> bytes(6, 0x11);
  std::unique_ptr<VideoFrame> frame = MemoryFrame(bytes, 2, 2, 25);
  frame->timestamp_ms = 40;
  frame->timestamp_us = 40000;
  std::shared_ptr<VideoFrame> converted = frame->ToI420();
  ASSERT_TRUE(converted);
  EXPECT_EQ(6, converted->size);
  EXPECT_EQ(40, converted->timestamp_ms);
  EXPECT_EQ(40000, converted->timestamp_us);
}

TEST(VideoFrameUtilsTest, ToI420RotatesIntoSwappedSides) {
  // 4x2 I420: Y rows 1 2 3 4 / 5 6 7 8, U 10 11, V 20 21.
  const std::vector<uint8_t> i420 = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 20, 21};
  const struct {
    int32_t rotation;
    int width;
    int height;
    std::vector<uint8_t> expected;
  } cases[] = {
      {0, 4, 2, i420},
      {90, 2, 4, {5, 1, 6, 2, 7, 3, 8, 4, 10, 11, 20, 21}},
      {180, 4, 2, {8, 7, 6, 5, 4, 3, 2, 1, 11, 10, 21, 20}},
      {270, 2, 4, {4, 8, 3, 7, 2, 6, 1, 5, 11, 10, 21, 20}},
      {45, 4, 2, i420},  // not a quarter turn: no rotation
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.rotation);
    std::shared_ptr<VideoFrame> converted =
        MemoryFrame(i420, 4, 2, kVideoFormatI420, test_case.rotation)->ToI420();
    ASSERT_TRUE(converted);
    EXPECT_EQ(test_case.width, converted->width);
    EXPECT_EQ(test_case.height, converted->height);
    EXPECT_EQ(0, converted->rotation);
    ASSERT_EQ(static_cast<int32_t>(test_case.expected.size()), converted->size);
    EXPECT_EQ(test_case.expected,
              std::vector<uint8_t>(converted->buffer, converted->buffer + converted->size));
  }
}

// One colour in each byte order converts to the same YUV, so each format reads its bytes in
// the order its FourCC names.
TEST(VideoFrameUtilsTest, ToI420ByteOrderOfPackedRgb) {
  // Orange (R 0xFF, G 0x80, B 0x00, opaque) in memory order per format (2x2 picture); every
  // order gives different bytes.
  const struct {
    int32_t format;
    std::vector<uint8_t> pixel;
  } cases[] = {
      {7, {0xFF, 0x00, 0x80, 0xFF}},   // "RGBA": A B G R
      {8, {0xFF, 0xFF, 0x80, 0x00}},   // "BGRA": A R G B
      {10, {0xFF, 0x80, 0x00, 0xFF}},  // "ABGR": R G B A
      {11, {0x00, 0x80, 0xFF, 0xFF}},  // "ARGB": B G R A
      {9, {0x00, 0x80, 0xFF}},         // "24BG": B G R
      {19, {0xFF, 0x80, 0x00}},        // "raw ": R G B
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.format);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 4; ++i) {
      bytes.insert(bytes.end(), test_case.pixel.begin(), test_case.pixel.end());
    }
    std::shared_ptr<VideoFrame> converted = MemoryFrame(bytes, 2, 2, test_case.format)->ToI420();
    ASSERT_TRUE(converted);
    // BT.601 studio range: orange is Y 146, U 53, V 193 (within rounding).
    EXPECT_NEAR(146, converted->DataY()[0], 2);
    EXPECT_NEAR(53, converted->DataU()[0], 2);
    EXPECT_NEAR(193, converted->DataV()[0], 2);
  }
}

}  // namespace
}  // namespace avbase
