/*
 * Checks that splitting the half-pel work changes nothing: one picture is built as a single band,
 * a second in three bands taken in reverse order, and the resulting buffers must match byte for
 * byte. Both pictures have to start from identical luma samples for the comparison to mean
 * anything.
 */
#include "media_core/h264_encoder/core/half_pel_bands.h"

#include <cstdint>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/test_kit.h"

namespace lumo {
namespace {

constexpr int32_t kBorder = 32;

// A luma plane of w x h inside a 32-sample border, and three half-pel planes of its geometry.
struct Planes {
  Planes(int32_t w, int32_t h) : stride(w + 2 * kBorder) {
    const size_t bytes = static_cast<size_t>(stride) * (h + 2 * kBorder);
    for (auto& b : buf) b.assign(bytes, 0);
    pic.iWidthInPixel = w;
    pic.iHeightInPixel = h;
    pic.iLineSize[0] = stride;
    // The picture pointers lead into buf, past 32 border rows and columns, so buf must not be
    // resized or replaced afterwards.
    pic.pData[0] = buf[0].data() + kBorder * stride + kBorder;
    for (int k = 1; k < 4; ++k) pic.pHalfPelPlanes[k] = buf[k].data() + kBorder * stride + kBorder;
    uint32_t seed = qx::test::TestSeed(12345);
    // The border gets random samples too, so no border expansion is needed before building.
    for (uint8_t& v : buf[0]) {
      seed = seed * 1103515245u + 12345u;
      v = static_cast<uint8_t>(seed >> 24);
    }
  }
  int32_t stride;
  std::vector<uint8_t> buf[4];
  SEncPicture pic;
};

TEST(HalfPelBandsTest, BandsAndPlanesBuiltApartEqualTheWholeRegion) {
  SLumoFuncPtrList funcs{};
  ASSERT_EQ(InitEncoderFunctionList(&funcs, 0), 0);
  constexpr int32_t kW = 80, kH = 48;  // region 96 x 64: four 16-row units
  Planes whole(kW, kH), banded(kW, kH);
  std::vector<int16_t> row(static_cast<size_t>(HalfPelRegionWidth(whole.pic)) + 8);
  BuildHalfPelBand(funcs, &whole.pic, 0, HalfPelRegionRows(whole.pic), row.data());
  for (int32_t plane = 1; plane < 4; ++plane) PadHalfPelPlaneBorders(&whole.pic, plane);
  FinishHalfPelPlanes(&whole.pic);

  // Four entries are enough even for the request of 9 bands below, as the region has only four
  // units.
  int32_t first[4], rows[4];
  ASSERT_EQ(SplitHalfPelBands(banded.pic, 3, first, rows), 3);
  EXPECT_EQ(first[1], 32);  // units 2, 1, 1
  EXPECT_EQ(rows[2], 16);
  for (int32_t b = 2; b >= 0; --b) {  // in any order
    // A separate scratch buffer per band mirrors what bands on different threads would need.
    std::vector<int16_t> own(row.size());
    BuildHalfPelBand(funcs, &banded.pic, first[b], rows[b], own.data());
  }
  for (int32_t plane = 3; plane >= 1; --plane) PadHalfPelPlaneBorders(&banded.pic, plane);
  FinishHalfPelPlanes(&banded.pic);
  // Whole buffers are compared, so the padding is checked along with the built region.
  for (int k = 1; k < 4; ++k) EXPECT_TRUE(whole.buf[k] == banded.buf[k]) << "plane " << k;
  EXPECT_TRUE(banded.pic.bHalfPelPlanesValid);
  EXPECT_EQ(banded.pic.pHalfPelPlanes[0], banded.pic.pData[0]);
  // No more bands than 16-row units.
  EXPECT_EQ(SplitHalfPelBands(banded.pic, 9, first, rows), 4);
}

}  // namespace
}  // namespace lumo
