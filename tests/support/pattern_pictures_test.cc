#include "tests/support/pattern_pictures.h"

#include <algorithm>

#include "gtest/gtest.h"

namespace qx {
namespace test {
namespace {

constexpr int kW = 640;
constexpr int kH = 360;

TEST(PatternPicturesTest, TheFrameNumberReadsBackFromThePicture) {
  for (int64_t index : {0, 1, 56, 1023, 4095, 4096 + 77}) {
    SCOPED_TRACE(index);
    const std::vector<uint8_t> picture = PatternLuma(kW, kH, index);
    EXPECT_EQ(ReadPatternCode(picture.data(), kW, kH), index % 4096);
    EXPECT_LT(PatternError(picture.data(), kW, kH, index), 0.5);
  }
}

// A decoder's output in video range (16-235) with coding noise is still intact; the same picture
// read as another frame (a stale area, the marker elsewhere, the ramp shifted), or with a slice
// replaced by grey, is far off.
TEST(PatternPicturesTest, BrokenOrStalePicturesAreFarFromTheirPattern) {
  std::vector<uint8_t> picture = PatternLuma(kW, kH, 300);
  for (size_t i = 0; i < picture.size(); ++i)
    picture[i] = static_cast<uint8_t>(16 + picture[i] * 219 / 255 + static_cast<int>(i % 5) - 2);
  EXPECT_EQ(ReadPatternCode(picture.data(), kW, kH), 300);
  EXPECT_LT(PatternError(picture.data(), kW, kH, 300), 4);
  EXPECT_GT(PatternError(picture.data(), kW, kH, 299), 24);

  std::vector<uint8_t> broken = PatternLuma(kW, kH, 300);
  std::fill(broken.begin() + kW * 200, broken.begin() + kW * 216, 128);
  EXPECT_GT(PatternError(broken.data(), kW, kH, 300), 24);

  // A slice from the frame before in the ramp only.
  std::vector<uint8_t> stale = PatternLuma(kW, kH, 300);
  const std::vector<uint8_t> before = PatternLuma(kW, kH, 296);
  std::copy(before.begin() + kW * 300, before.begin() + kW * 316, stale.begin() + kW * 300);
  EXPECT_GT(PatternError(stale.data(), kW, kH, 300), 12);
}

// A busy camera's noise rows are left out of the check, and only they: a picture broken or stale
// above them is still far off.
TEST(PatternPicturesTest, ABusyPicturesNoiseRowsAreNotChecked) {
  const int rows = PatternCheckedRows(kH, true);
  EXPECT_EQ(PatternCheckedRows(kH, false), kH);
  ASSERT_EQ(rows, kH - kH / 4);
  std::vector<uint8_t> busy = PatternLuma(kW, kH, 300);
  uint32_t state = 12345;
  for (size_t i = static_cast<size_t>(rows) * kW; i < busy.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    busy[i] = static_cast<uint8_t>(124 + (state >> 24) % 9);
  }
  EXPECT_EQ(ReadPatternCode(busy.data(), kW, kH), 300);
  EXPECT_GT(PatternError(busy.data(), kW, kH, 300), 24);
  EXPECT_LT(PatternError(busy.data(), kW, kH, 300, rows), 0.5);
  EXPECT_GT(PatternError(busy.data(), kW, kH, 299, rows), 24);

  std::vector<uint8_t> broken = busy;
  std::fill(broken.begin() + kW * 200, broken.begin() + kW * 216, 128);
  EXPECT_GT(PatternError(broken.data(), kW, kH, 300, rows), 24);
  // A slice of the ramp from the frame before, just above the noise.
  std::vector<uint8_t> stale = busy;
  const std::vector<uint8_t> before = PatternLuma(kW, kH, 296);
  std::copy(before.begin() + kW * 240, before.begin() + kW * 256, stale.begin() + kW * 240);
  EXPECT_GT(PatternError(stale.data(), kW, kH, 300, rows), 12);
}

TEST(PatternPicturesTest, AnUnclearCodeCellGivesNoFrameNumber) {
  std::vector<uint8_t> picture = PatternLuma(kW, kH, 4095);
  // The band's code row in grey: neither dark nor bright.
  std::fill(picture.begin() + kW * (kH / 4 - kH / 16), picture.begin() + kW * (kH / 4), 128);
  EXPECT_EQ(ReadPatternCode(picture.data(), kW, kH), -1);
}

}  // namespace
}  // namespace test
}  // namespace qx
