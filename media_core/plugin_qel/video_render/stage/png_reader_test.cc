/*
 * Checks PngReader against real files: pictures are encoded by the ffmpeg command, then read back
 * whole or after deliberate damage. One test compares exact premultiplied bytes; the other expects
 * a null result plus a log text that tells at which decoding stage the file was refused. Both need
 * ffmpeg to be runnable on the test machine.
 */
#include "media_core/plugin_qel/video_render/stage/png_reader.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tools.h"

namespace avcore {
namespace {

class PngReaderTest : public ::testing::Test {
 protected:
  // A PNG made by ffmpeg from RGBA pixels.
  std::string MakePng(const std::string& name, int width, int height,
                      const std::vector<uint8_t>& rgba) {
    const std::string raw = dir_.File(name + ".rgba");
    const std::string png = dir_.File(name + ".png");
    // EXPECT is used because gtest's ASSERT macros need a function returning void. A failed step
    // therefore still returns the path, and the test goes on to fail at the read.
    EXPECT_TRUE(qx::test::WriteFile(raw, std::string(rgba.begin(), rgba.end())));
    // Raw video has no header, so pixel format and size must be given ahead of the input file.
    EXPECT_TRUE(qx::test::Succeeded(
        qx::test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt",
                              "rgba", "-s", std::to_string(width) + "x" + std::to_string(height),
                              "-i", raw, "-frames:v", "1", "-pix_fmt", "rgba", "-y", png})));
    return png;
  }

  qx::test::TempDir dir_{"qx-png"};
};

TEST_F(PngReaderTest, ReadsRgbaPremultipliedTopRowFirst) {
  const std::vector<uint8_t> pixels = {
      255, 255, 255, 128,  // half-transparent white
      200, 100, 50,  0,    // fully transparent
      10,  20,  30,  255,  // opaque
      255, 0,   0,   64,   // quarter red
  };
  const std::string path = MakePng("premul", 2, 2, pixels);
  std::shared_ptr<DrawBitmap> bitmap = PngReader::Read(path);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width_, 2);
  EXPECT_EQ(bitmap->height_, 2);
  EXPECT_EQ(bitmap->row_length_, 2);
  EXPECT_EQ(bitmap->format_, 0);
  // Four pixels of four bytes; a row length equal to the width means no padding lies between the
  // rows.
  const std::vector<uint8_t> read(bitmap->pixels_, bitmap->pixels_ + 16);
  EXPECT_EQ(read,
            (std::vector<uint8_t>{128, 128, 128, 128, 0, 0, 0, 0, 10, 20, 30, 255, 64, 0, 0, 64}));
}

// Bad files are refused with a log line: nothing decoded, nothing crashes (this table also runs
// under AddressSanitizer).
TEST_F(PngReaderTest, BadFilesAreRefused) {
  std::vector<uint8_t> pixels(64 * 64 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  const std::string good_path = MakePng("good", 64, 64, pixels);
  const std::string good = *qx::test::ReadFile(good_path);
  // The edits below index bytes up to 23 and cut 14 off the end, so a tiny or empty file must stop
  // the test here.
  ASSERT_GT(good.size(), 100u);

  // The header stays intact in this copy, so libpng gets past the first call and fails in the
  // second, which logs a different text.
  std::string bad_crc = good;
  bad_crc[good.size() / 2] ^= 0x5a;  // inside the image data
  std::string bad_header = good;
  bad_header[20] ^= 0x7f;  // the IHDR width
  std::string huge = good;
  // IHDR width and height of 0x7fffffff: the header's checksum no longer matches either.
  for (int i = 16; i < 24; ++i) huge[i] = static_cast<char>(i % 4 == 0 ? 0x7f : 0xff);
  struct Case {
    const char* name;
    std::string bytes;
    const char* log;
  };
  // Cutting 14 bytes removes the 12-byte IEND chunk and the last 2 bytes before it, so the header
  // still parses and the failure comes while decoding.
  const Case cases[] = {
      {"empty", "", "read png head failed!!"},
      {"text", "this is not a picture at all, only words", "read png head failed!!"},
      {"signature only", good.substr(0, 8), "read png head failed!!"},
      {"cut in the header", good.substr(0, 20), "read png head failed!!"},
      {"cut in the data", good.substr(0, good.size() / 2), "read png failed!!"},
      {"cut in the last checksum", good.substr(0, good.size() - 14), "read png failed!!"},
      {"corrupt data", bad_crc, "read png failed!!"},
      {"corrupt header", bad_header, "read png head failed!!"},
      {"huge header", huge, "read png head failed!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The position in the table makes each file name distinct; c must stay a reference for this
    // subtraction to work.
    const std::string path = dir_.File(std::string("bad-") + std::to_string(&c - cases) + ".png");
    ASSERT_TRUE(qx::test::WriteFile(path, c.bytes));
    // A new capture for each case, so that a line logged by an earlier one cannot satisfy the
    // check.
    qx::test::LogCapture log;
    EXPECT_EQ(PngReader::Read(path), nullptr);
    EXPECT_TRUE(log.Contains(c.log)) << (log.lines().empty() ? "" : log.lines().front());
  }
  qx::test::LogCapture log;
  EXPECT_EQ(PngReader::Read(dir_.File("missing.png")), nullptr);
  EXPECT_TRUE(log.Contains("read png head failed!! " + dir_.File("missing.png")));
  EXPECT_NE(PngReader::Read(good_path), nullptr);  // the source itself is fine
}

}  // namespace
}  // namespace avcore
