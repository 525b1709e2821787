// CABAC streams of the encoder object against ffmpeg's decoder: I and P pictures, with and
// without the 8x8 transform, with and without trellis, one and several slices, must decode
// without a complaint to exactly the reconstruction dump, and come out smaller than CAVLC at the
// same QP; the CAVLC streams with the 8x8 transform must decode exactly too.
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/peer_test_util.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

namespace lumo {
namespace {

struct CabacCase {
  const char* name;
  const char* filter;
  int32_t width, height, frames, qp;
  uint32_t intra_period;  // 1: every picture an IDR
  bool trans8x8;
  int32_t sub_pel;
  uint32_t slice_num = 1;
  int32_t bitrate = 0;  // rate control on when set
  int32_t usage = CAMERA_VIDEO_REAL_TIME;
  bool trellis = false;
  bool background = true;  // background detection (on by default)
};

// Encodes the source; returns the stream and writes the reconstruction to dump; the bytes of
// each picture go to frame_sizes when given.
std::string Encode(const CabacCase& c, bool cabac, const std::string& source,
                   const std::string& dump, bool trellis,
                   std::vector<size_t>* frame_sizes = nullptr) {
  CLumoH264SVCEncoder* encoder = nullptr;
  EXPECT_EQ(CreateH264SVCEncoder(&encoder), 0);
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = c.width;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = c.height;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 30;
  p.iUsageType = c.usage;
  p.iRCMode = c.bitrate > 0 ? RC_BITRATE_MODE : RC_OFF_MODE;
  p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = c.bitrate;
  p.bEnableFrameSkip = false;
  p.bEnableBackgroundDetection = c.background;
  p.sSpatialLayers[0].iDLayerQp = c.qp;
  if (c.slice_num > 1) {
    p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
    p.sSpatialLayers[0].sSliceArgument.uiSliceNum = c.slice_num;
  }
  p.uiIntraPeriod = c.intra_period;
  p.iComplexityMode = 2;
  p.iSubPelRefine = c.sub_pel;
  p.iEntropyCodingModeFlag = cabac ? 1 : 0;
  p.bTrans8x8 = c.trans8x8;
  p.bTrellis = p.bIntraTrellis = cabac && trellis;
  if (cabac || c.trans8x8) p.sSpatialLayers[0].uiProfileIdc = PRO_HIGH;
  EXPECT_EQ(encoder->InitializeExt(&p), 0);
  SDumpLayer dump_layer{0, dump.c_str()};
  EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &dump_layer), 0);
  std::string stream;
  for (int32_t i = 0; i < c.frames; ++i) {
    SSourcePicture pic = test::PackedI420Picture(source, i, c.width, c.height);
    FrameBsInfo info;
    EXPECT_EQ(encoder->EncodeFrame(&pic, &info), 0) << i;
    const size_t before = stream.size();
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      const LayerBsInfo& layer = info.sLayerInfo[l];
      int32_t size = 0;
      for (int32_t n = 0; n < layer.iNalCount; ++n) size += layer.pNalLengthInByte[n];
      stream.append(reinterpret_cast<const char*>(layer.pBsBuf), static_cast<size_t>(size));
    }
    if (frame_sizes != nullptr) frame_sizes->push_back(stream.size() - before);
  }
  DestroyH264SVCEncoder(encoder);
  return stream;
}

// ffmpeg reads the High profile and decodes the stream without a complaint to exactly the
// reconstruction dump.
void ExpectHighDecodesToTheDump(const TempDir& dir, const CabacCase& c, const std::string& stream,
                                const std::string& dump, const std::string& tag) {
  const std::string h264 = dir.File(tag + ".h264");
  ASSERT_TRUE(WriteFile(h264, stream));
  const CommandResult probe = RunCommand(
      {"ffprobe", "-v", "error", "-show_streams", "-show_entries", "stream=profile", h264});
  EXPECT_NE(probe.out.find("profile=High"), std::string::npos) << probe.out;
  test::ExpectDecodesToTheDump(dir, stream, dump, c.width, c.height, c.frames, tag);
}

class CabacPeerTest : public ::testing::TestWithParam<CabacCase> {};

TEST_P(CabacPeerTest, FfmpegDecodesToTheReconstructionAndCabacIsSmaller) {
  const CabacCase& c = GetParam();
  TempDir dir;
  const std::string source = test::LavfiI420(dir, "source.yuv", c.filter, c.frames);
  ASSERT_EQ(source.size(), static_cast<size_t>(c.width) * c.height * 3 / 2 * c.frames);

  const std::string dump = dir.File("recon.yuv");
  const std::string stream = Encode(c, true, source, dump, c.trellis);
  ExpectHighDecodesToTheDump(dir, c, stream, dump, "cabac");

  // The same pictures at the same QP in CAVLC: the same reconstruction is not required (the
  // decisions weigh bits), but more bytes are.
  const std::string cavlc_dump = dir.File("recon_cavlc.yuv");
  const std::string cavlc = Encode(c, false, source, cavlc_dump, false);
  EXPECT_LT(stream.size(), cavlc.size());
  // CAVLC writes the 8x8 transform's levels as four interleaved 4x4 blocks.
  if (c.trans8x8) ExpectHighDecodesToTheDump(dir, c, cavlc, cavlc_dump, "cavlc");
}

double PsnrY(const std::string& a, const std::string& b, int32_t width, int32_t height) {
  const size_t frame = static_cast<size_t>(width) * height * 3 / 2;
  double sse = 0;
  size_t n = 0;
  for (size_t base = 0; base + frame <= a.size() && base + frame <= b.size(); base += frame) {
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
      const double d = static_cast<uint8_t>(a[base + i]) - static_cast<uint8_t>(b[base + i]);
      sse += d * d;
      ++n;
    }
  }
  return n == 0 || sse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / sse);
}

// Trellis quantisation at a fixed QP: no larger a stream for less than 0.1 dB of luma PSNR.
class CabacTrellisPeerTest : public ::testing::TestWithParam<CabacCase> {};

TEST_P(CabacTrellisPeerTest, NoLargerAndKeepsThePsnr) {
  // Background macroblocks are judged against the reconstruction, which the trellis changes: off,
  // so that both streams differ by the quantisation alone.
  CabacCase c = GetParam();
  c.background = false;
  TempDir dir;
  const std::string source = test::LavfiI420(dir, "source.yuv", c.filter, c.frames);
  const std::string plain = Encode(c, true, source, dir.File("plain.yuv"), false);
  const std::string trellis = Encode(c, true, source, dir.File("trellis.yuv"), true);
  const double psnr_plain =
      PsnrY(ReadFile(dir.File("plain.yuv")).value_or(""), source, c.width, c.height);
  const double psnr_trellis =
      PsnrY(ReadFile(dir.File("trellis.yuv")).value_or(""), source, c.width, c.height);
  EXPECT_LE(trellis.size(), plain.size());
  EXPECT_GT(psnr_trellis, psnr_plain - 0.1);
  std::printf("%s: %zu -> %zu bytes, %.3f -> %.3f dB\n", c.name, plain.size(), trellis.size(),
              psnr_plain, psnr_trellis);
}

// A still screen (one picture of text, gradients and graphics repeated): every P picture after the
// IDR takes under 5 % of the IDR's bytes, in CABAC and CAVLC.
TEST(CabacScreenTest, AStillScreenCostsUnderFivePercentOfItsIdr) {
  TempDir dir;
  const std::string picture = test::LavfiI420(dir, "still.yuv", "testsrc2=size=352x288:rate=30", 1);
  ASSERT_EQ(picture.size(), 352u * 288 * 3 / 2);
  std::string source;
  for (int i = 0; i < 8; ++i) source += picture;
  for (bool cabac : {true, false}) {
    const CabacCase c{"still", "", 352, 288, 8, 28, 0, false, 4, 1, 0, SCREEN_CONTENT_REAL_TIME};
    std::vector<size_t> sizes;
    Encode(c, cabac, source, dir.File("still_recon.yuv"), false, &sizes);
    ASSERT_EQ(sizes.size(), 8u);
    for (size_t i = 1; i < sizes.size(); ++i) {
      EXPECT_LT(sizes[i] * 20, sizes[0]) << (cabac ? "CABAC" : "CAVLC") << " picture " << i << ": "
                                         << sizes[i] << " of " << sizes[0] << " bytes";
    }
  }
}

// The trellis cases: decoded with the others, and measured against the same pictures without.
// The trellis saves well under 1 %, while any change of the reconstruction moves later motion
// decisions: a small window's P pictures of a few hundred bytes swing by a quarter either way,
// so the scrolled window is a 720p one, whose many macroblocks average that out.
const CabacCase kTrellisCases[] = {
    CabacCase{"ippp_trellis", "mandelbrot=size=352x288:rate=30", 352, 288, 6, 26, 0, false, 4, 1, 0,
              CAMERA_VIDEO_REAL_TIME, true},
    CabacCase{"ippp_trellis_testsrc2_qp30", "testsrc2=size=352x288:rate=30", 352, 288, 6, 30, 0,
              true, 4, 1, 0, CAMERA_VIDEO_REAL_TIME, true},
    // A panned window at a mid QP: at QP 36 the 16x16 diamond search's later decisions swing
    // the stream's size by a percent or two either way, more than the trellis saves.
    CabacCase{"ippp_trellis_scrolled_qp32",
              "testsrc2=size=1920x1080:rate=30,crop=1280:720:t*40:t*20", 1280, 720, 6, 32, 0, false,
              7, 1, 0, CAMERA_VIDEO_REAL_TIME, true},
    CabacCase{"ippp_trellis_life_qp20", "life=size=352x288:rate=30:mold=10:seed=7", 352, 288, 5, 20,
              0, false, 4, 2, 0, CAMERA_VIDEO_REAL_TIME, true},
    CabacCase{"intra_trellis_8x8_pps", "testsrc2=size=352x288:rate=30", 352, 288, 2, 22, 1, true, 1,
              1, 0, CAMERA_VIDEO_REAL_TIME, true}};

std::vector<CabacCase> AllCases() {
  std::vector<CabacCase> cases = {
      CabacCase{"intra_qp26", "testsrc2=size=352x288:rate=30", 352, 288, 2, 26, 1, false, 1},
      CabacCase{"intra_qp0_noise", "nullsrc=size=176x144:rate=30,noise=alls=100:allf=t", 176, 144,
                1, 0, 1, false, 1},
      CabacCase{"intra_qp51", "testsrc2=size=352x288:rate=30", 352, 288, 2, 51, 1, false, 1},
      CabacCase{"intra_8x8_pps", "smptehdbars=size=352x288:rate=30", 352, 288, 2, 22, 1, true, 1},
      CabacCase{"ippp_mandelbrot", "mandelbrot=size=352x288:rate=30", 352, 288, 8, 26, 0, true, 4},
      CabacCase{"ippp_scrolled_8x8_pps", "testsrc2=size=1280x720:rate=30,crop=352:288:t*40:t*20",
                352, 288, 8, 26, 0, true, 7},
      CabacCase{"ippp_life_slices", "life=size=352x288:rate=30:mold=10", 352, 288, 6, 30, 0, false,
                4, 3},
      // Rate control moves the QP from picture to picture; screen content.
      CabacCase{"ippp_rate_control", "testsrc2=size=352x288:rate=30", 352, 288, 12, 26, 0, false, 4,
                1, 300000},
      CabacCase{"ippp_screen_content", "testsrc2=size=1280x720:rate=30,crop=352:288:0:t*32", 352,
                288, 6, 28, 0, false, 4, 1, 0, SCREEN_CONTENT_REAL_TIME},
      // A window jumping 40 and 20 samples a picture: the feature search finds it.
      CabacCase{"ippp_screen_jumps", "testsrc2=size=1280x720:rate=30,crop=352:288:t*1200:t*600",
                352, 288, 8, 28, 0, false, 4, 1, 0, SCREEN_CONTENT_REAL_TIME},
      CabacCase{"ippp_testsrc2_qp18", "testsrc2=size=352x288:rate=30", 352, 288, 6, 18, 0, true, 2},
  };
  cases.insert(cases.end(), std::begin(kTrellisCases), std::end(kTrellisCases));
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<CabacCase>& info) {
  return std::string(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(Streams, CabacPeerTest, ::testing::ValuesIn(AllCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Streams, CabacTrellisPeerTest, ::testing::ValuesIn(kTrellisCases),
                         CaseName);

}  // namespace
}  // namespace lumo
