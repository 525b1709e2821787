/*
 * Writes real PNG files of chosen sizes into a temporary directory and checks that the file and
 * memory readers both report the written size. A second test feeds sources that are not PNGs and
 * expects failure.
 */
#include "media_core/plugin_qel/video_render/png/png_header.h"

#include <string>

#include "gtest/gtest.h"
#include "media_core/plugin_qel/video_render/png/testing/png_files.h"
#include "tests/support/media_tools.h"

namespace avcore {
namespace {

TEST(PngHeader, SizeFromTheHeaderAndTheDrawableBound) {
  qx::test::TempDir dir("qx-png-header");
  struct Case {
    uint32_t width, height;
    bool drawable;
  };
  // The bound is inclusive and holds for each side separately: 4096 x 3 is drawable, while 4097 x
  // 1 is not, though it has fewer pixels.
  const Case cases[] = {{1, 1, true},     {4096, 3, true},  {3, 4096, true},
                        {4097, 1, false}, {1, 4097, false}, {10000, 10000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string path = dir.File(std::to_string(c.width) + "x" + std::to_string(c.height));
    ASSERT_TRUE(test::WriteGreyPng(path, c.width, c.height));
    PngSize size;
    ASSERT_TRUE(ReadPngSize(path, &size));
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
    EXPECT_EQ(size.Drawable(), c.drawable);
    const auto bytes = qx::test::ReadFile(path);
    ASSERT_TRUE(bytes.has_value());
    PngSize from_memory;
    ASSERT_TRUE(
        ReadPngSize(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), &from_memory));
    EXPECT_EQ(from_memory.width, c.width);
    EXPECT_EQ(from_memory.height, c.height);
  }
}

TEST(PngHeader, MissingAndForeignFilesHaveNoSize) {
  qx::test::TempDir dir("qx-png-header");
  PngSize size;
  EXPECT_FALSE(ReadPngSize(dir.File("missing.png"), &size));
  const std::string text = "not a picture at all";
  EXPECT_FALSE(ReadPngSize(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &size));
  // Null data is turned away before libpng is called.
  EXPECT_FALSE(ReadPngSize(nullptr, 0, &size));
  // Three failed reads into the same size must not have written to it, so the default zero
  // remains.
  EXPECT_EQ(size.width, 0u);
}

}  // namespace
}  // namespace avcore
