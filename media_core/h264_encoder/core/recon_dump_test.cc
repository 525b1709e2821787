#include "media_core/h264_encoder/core/recon_dump.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/media_tools.h"

namespace lumo {
namespace {

// A coded 1280x720 picture whose every sample tells its plane, column and row.
struct Picture {
  Picture(int w, int h) : w(w), h(h) {
    for (int p = 0; p < 3; ++p) {
      const int pw = p == 0 ? w : w / 2, ph = p == 0 ? h : h / 2;
      stride[p] = pw + 64;
      planes[p].resize(static_cast<size_t>(stride[p]) * ph);
      for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
          planes[p][y * stride[p] + x] = static_cast<uint8_t>(p * 80 + x * 3 + y * 7);
    }
  }
  SReconPicture Recon() const {
    return {{planes[0].data(), planes[1].data(), planes[2].data()},
            {stride[0], stride[1], stride[2]},
            w,
            h};
  }
  int w, h;
  int32_t stride[3];
  std::vector<uint8_t> planes[3];
};

TEST(ReconDumpTest, CroppedLayerAndAppending) {
  qx::test::TempDir dir("h264-dump");
  const Picture pic(1280, 720);
  const SReconPicture recon = pic.Recon();
  const SFrameCropping sps{true, 0, 5, 0, 0};  // a 1270x720 layer: 5 chroma columns, 10 luma
  const SFrameCropping none{};
  const std::string file = dir.File("layer0.yuv");
  DumpReconstructedFrame(&recon, file.c_str(), 0, false, sps, none, false);
  const int64_t frame = 1270 * 720 + 2 * 635 * 360;
  EXPECT_EQ(qx::test::FileSize(file), frame);
  DumpReconstructedFrame(&recon, file.c_str(), 0, true, sps, none, false);
  EXPECT_EQ(qx::test::FileSize(file), 2 * frame);
  const std::string bytes = *qx::test::ReadFile(file);
  // Row 1 of luma starts at column 0 of row 1; the Cr plane follows Cb.
  EXPECT_EQ(static_cast<uint8_t>(bytes[1270]), pic.planes[0][pic.stride[0]]);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1270 * 720 + 635 * 360 + 1]), pic.planes[2][1]);
  // Layer 1 takes the subset SPS's cropping (none here): the whole coded picture.
  const std::string other = dir.File("layer1.yuv");
  DumpReconstructedFrame(&recon, other.c_str(), 1, false, sps, none, false);
  EXPECT_EQ(qx::test::FileSize(other), 1280 * 720 * 3 / 2);
  // A top-left crop moves the start.
  const SFrameCropping corner{true, 2, 2, 3, 1};
  DumpReconstructedFrame(&recon, other.c_str(), 0, false, corner, none, false);
  const std::string moved = *qx::test::ReadFile(other);
  EXPECT_EQ(static_cast<int64_t>(moved.size()), (1280 - 8) * (720 - 8) * 3 / 2);
  EXPECT_EQ(static_cast<uint8_t>(moved[0]), pic.planes[0][6 * pic.stride[0] + 4]);
}

TEST(ReconDumpTest, NothingForBadArgumentsAndTheDefaultName) {
  qx::test::TempDir dir("h264-dump");
  const Picture pic(32, 16);
  const SReconPicture recon = pic.Recon();
  const SFrameCropping none{};
  const std::string file = dir.File("x.yuv");
  DumpReconstructedFrame(&recon, file.c_str(), 4, false, none, none, false);
  DumpReconstructedFrame(nullptr, file.c_str(), 0, false, none, none, false);
  EXPECT_EQ(qx::test::FileSize(file), -1);
  // Appending to a file that does not exist writes nothing.
  DumpReconstructedFrame(&recon, file.c_str(), 0, true, none, none, false);
  EXPECT_EQ(qx::test::FileSize(file), -1);
  // An empty name writes rec<layer>.yuv in the working directory.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  DumpReconstructedFrame(&recon, "", 2, false, none, none, false);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(qx::test::FileSize(dir.File("rec2.yuv")), 32 * 16 * 3 / 2);
}

}  // namespace
}  // namespace lumo
