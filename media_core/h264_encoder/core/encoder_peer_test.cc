// The encoder object end to end: lavfi pictures in, an H.264 stream out; ffmpeg must decode it
// without a complaint to exactly the encoder's reconstruction dump, in intra-only streams with
// every deblocking mode and in IPPP streams with motion.
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/svc_encoder.h"
#include "tests/support/media_tools.h"

namespace lumo {
namespace {

using qx::test::CommandResult;
using qx::test::ReadFile;
using qx::test::RunCommand;
using qx::test::Succeeded;
using qx::test::TempDir;
using qx::test::WriteFile;

std::string MakeSource(const TempDir& dir, const std::string& filter, int32_t width, int32_t height,
                       int32_t frames) {
  const std::string path = dir.File("source.yuv");
  EXPECT_TRUE(Succeeded(RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    filter + ",scale=" + std::to_string(width) + ":" +
                                        std::to_string(height) + ",format=yuv420p",
                                    "-frames:v", std::to_string(frames), "-f", "rawvideo", path})));
  return ReadFile(path).value_or("");
}

struct EncodeCase {
  const char* name;
  const char* filter;
  int32_t width, height, frames;
  int32_t qp;
  int32_t idc, alpha, beta;  // slice_alpha_c0_offset_div2 and beta
  uint32_t intra_period;     // 1: every picture an IDR
  int32_t sub_pel;
  double p_ratio;  // bound of the average P picture against the IDR picture
};

struct EncodeResult {
  std::string stream;
  std::vector<int32_t> frame_bytes;
  std::vector<int32_t> frame_types;
};

EncodeResult Encode(const EncodeCase& c, const std::string& source, const std::string& dump) {
  EncodeResult out;
  CLumoH264SVCEncoder* encoder = nullptr;
  EXPECT_EQ(CreateH264SVCEncoder(&encoder), 0);
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = c.width;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = c.height;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 30;
  p.iRCMode = RC_OFF_MODE;
  p.sSpatialLayers[0].iDLayerQp = c.qp;
  p.uiIntraPeriod = c.intra_period;
  p.iLoopFilterDisableIdc = c.idc;
  p.iLoopFilterAlphaC0Offset = c.alpha;
  p.iLoopFilterBetaOffset = c.beta;
  p.iComplexityMode = 2;
  p.iSubPelRefine = c.sub_pel;
  EXPECT_EQ(encoder->InitializeExt(&p), 0);
  SDumpLayer dump_layer{0, dump.c_str()};
  EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &dump_layer), 0);
  const size_t frame_bytes = static_cast<size_t>(c.width) * c.height * 3 / 2;
  for (int32_t i = 0; i < c.frames; ++i) {
    SSourcePicture pic{};
    pic.iColorFormat = videoFormatI420;
    pic.iPicWidth = c.width;
    pic.iPicHeight = c.height;
    auto* base = reinterpret_cast<uint8_t*>(const_cast<char*>(source.data())) + i * frame_bytes;
    pic.pData[0] = base;
    pic.pData[1] = base + c.width * c.height;
    pic.pData[2] = pic.pData[1] + c.width * c.height / 4;
    pic.iStride[0] = c.width;
    pic.iStride[1] = pic.iStride[2] = c.width / 2;
    pic.uiTimeStamp = i * 33;
    FrameBsInfo info;
    EXPECT_EQ(encoder->EncodeFrame(&pic, &info), 0) << i;
    int32_t bytes = 0;
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      const LayerBsInfo& layer = info.sLayerInfo[l];
      int32_t size = 0;
      for (int32_t n = 0; n < layer.iNalCount; ++n) size += layer.pNalLengthInByte[n];
      out.stream.append(reinterpret_cast<const char*>(layer.pBsBuf), static_cast<size_t>(size));
      if (layer.uiLayerType == 1) bytes += size;
    }
    EXPECT_EQ(info.iFrameSizeInBytes >= bytes, true);
    out.frame_bytes.push_back(bytes);
    out.frame_types.push_back(info.eFrameType);
  }
  DestroyH264SVCEncoder(encoder);
  return out;
}

double Psnr(const TempDir& dir, const std::string& decoded, const std::string& source,
            int32_t width, int32_t height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const CommandResult r =
      RunCommand({"ffmpeg", "-v", "info",  "-f",     "rawvideo", "-pix_fmt", "yuv420p", "-s",
                  size,     "-i", decoded, "-f",     "rawvideo", "-pix_fmt", "yuv420p", "-s",
                  size,     "-i", source,  "-lavfi", "psnr",     "-f",       "null",    "-"});
  const size_t at = r.err.find("average:");
  if (at == std::string::npos) return 0;
  (void)dir;
  return std::stod(r.err.substr(at + 8));
}

class EncoderPeerTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncoderPeerTest, FfmpegDecodesToTheReconstruction) {
  const EncodeCase& c = GetParam();
  TempDir dir;
  const std::string source = MakeSource(dir, c.filter, c.width, c.height, c.frames);
  ASSERT_EQ(source.size(), static_cast<size_t>(c.width) * c.height * 3 / 2 * c.frames);
  const std::string dump = dir.File("recon.yuv");
  const EncodeResult result = Encode(c, source, dump);
  const std::string h264 = dir.File("stream.h264");
  ASSERT_TRUE(WriteFile(h264, result.stream));

  // ffprobe reads the configured profile, level and size from the parameter sets.
  const CommandResult probe =
      RunCommand({"ffprobe", "-v", "error", "-show_streams", "-show_entries",
                  "stream=profile,level,width,height", "-of", "default=nw=1", h264});
  ASSERT_TRUE(Succeeded(probe));
  EXPECT_NE(probe.out.find("profile=Constrained Baseline"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("width=" + std::to_string(c.width)), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("height=" + std::to_string(c.height)), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find(c.width == 1280 ? "level=31" : "level=30"), std::string::npos)
      << probe.out;

  const std::string decoded = dir.File("decoded.yuv");
  const CommandResult decode =
      RunCommand({"ffmpeg", "-v", "error", "-xerror", "-err_detect", "explode", "-i", h264, "-f",
                  "rawvideo", "-pix_fmt", "yuv420p", decoded});
  ASSERT_TRUE(Succeeded(decode));
  EXPECT_EQ(decode.err, "");
  const std::string frames = ReadFile(decoded).value_or("");
  const std::string recon = ReadFile(dump).value_or("");
  ASSERT_EQ(recon.size(), source.size());
  ASSERT_EQ(frames.size(), recon.size());
  if (frames != recon) {
    size_t first = 0;
    while (first < frames.size() && frames[first] == recon[first]) ++first;
    ADD_FAILURE() << "decoded pictures differ from the reconstruction from byte " << first
                  << " (frame " << first / (static_cast<size_t>(c.width) * c.height * 3 / 2) << ")";
  }
  if (c.intra_period != 1) {
    EXPECT_EQ(result.frame_types[0], videoFrameTypeIDR);
    for (size_t i = 1; i < result.frame_types.size(); ++i) {
      EXPECT_EQ(result.frame_types[i], videoFrameTypeP) << i;
    }
    int64_t p_sum = 0;
    for (size_t i = 1; i < result.frame_bytes.size(); ++i) p_sum += result.frame_bytes[i];
    const double p_average = static_cast<double>(p_sum) / (result.frame_bytes.size() - 1);
    EXPECT_LT(p_average, c.p_ratio * result.frame_bytes[0])
        << ::testing::PrintToString(result.frame_bytes);
  }
  if (c.qp == 26) {
    const double psnr = Psnr(dir, decoded, dir.File("source.yuv"), c.width, c.height);
    EXPECT_GT(psnr, 35.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, EncoderPeerTest,
    ::testing::Values(EncodeCase{"intra_idc0_qp26", "testsrc2=size=642x362:rate=30", 642, 362, 3,
                                 26, 0, 0, 0, 1, 1, 0},
                      EncodeCase{"intra_idc1_qp0", "smptehdbars=size=642x362:rate=30", 642, 362, 2,
                                 0, 1, 0, 0, 1, 1, 0},
                      EncodeCase{"intra_idc2_qp51_offsets", "testsrc2=size=642x362:rate=30", 642,
                                 362, 3, 51, 2, 2, -2, 1, 1, 0},
                      EncodeCase{"intra_idc0_offsets_720p", "testsrc2=size=1280x720:rate=30", 1280,
                                 720, 2, 26, 0, -2, 2, 1, 1, 0},
                      EncodeCase{"ippp_testsrc2_subpel1", "testsrc2=size=1280x720:rate=30", 1280,
                                 720, 8, 26, 0, 0, 0, 0, 1, 0.75},
                      EncodeCase{"ippp_mandelbrot_subpel4", "mandelbrot=size=642x362:rate=30", 642,
                                 362, 8, 26, 0, 0, 0, 0, 4, 0.3},
                      EncodeCase{"ippp_scrolled_subpel7",
                                 "testsrc2=size=1280x720:rate=30,crop=642:362:t*40:t*20", 642, 362,
                                 8, 26, 2, 1, -1, 0, 7, 0.3}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumo
