// Scalable streams of two spatial layers in one access unit. ffmpeg decodes the base layer of
// the whole stream (it passes over prefix units, subset SPSs and scalable-extension slices)
// exactly to the base layer's reconstruction dump. No decoder here reads scalable-extension
// slices; as this encoder codes its enhancement layers without inter-layer prediction and with
// the restricted slice header, their slices carry plain slice syntax, so the enhancement layer,
// its subset SPS made an SPS and its slices plain slices (only the NAL headers change), must
// decode exactly to the enhancement layer's dump.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/annexb_test_util.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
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

struct ScalableCase {
  const char* name;
  int32_t base_width, base_height, width, height;
  bool cabac;
  int32_t rc_mode;
  int32_t temporal_layers;
  int32_t frames;
  int32_t force_idr_at;
};

// The enhancement layer as a plain stream: its subset SPS as an SPS, its PPS, its slices as
// slices of type 5 or 1 (the extension's IDR flag); base units and the base PPS (the first of
// the sets' PPSs, which come in layer order) dropped.
std::string EnhancementAsPlainStream(const std::string& stream) {
  std::string out;
  int32_t pps_of_layer = 0;
  for (const std::string& unit : SplitAnnexB(stream)) {
    const int type = NalType(unit);
    const uint8_t ref_idc = static_cast<uint8_t>(unit[4]) & 0x60;
    if (type == 15) {
      out += unit.substr(0, 4) + static_cast<char>(ref_idc | 7) + unit.substr(5);
      pps_of_layer = 0;
    } else if (type == 8) {
      if (pps_of_layer++ == 1) out += unit;
    } else if (type == 20) {
      const bool idr = (static_cast<uint8_t>(unit[5]) & 0x40) != 0;
      out += unit.substr(0, 4) + static_cast<char>(ref_idc | (idr ? 5 : 1)) + unit.substr(8);
    }
  }
  return out;
}

std::string Decode(const TempDir& dir, const std::string& stream, const std::string& name) {
  const std::string in = dir.File(name + ".h264");
  const std::string out = dir.File(name + ".yuv");
  EXPECT_TRUE(WriteFile(in, stream));
  const CommandResult decode =
      RunCommand({"ffmpeg", "-v", "error", "-y", "-xerror", "-err_detect", "explode", "-i", in,
                  "-f", "rawvideo", "-pix_fmt", "yuv420p", out});
  EXPECT_TRUE(Succeeded(decode)) << decode.err;
  return ReadFile(out).value_or("");
}

class ScalablePeerTest : public ::testing::TestWithParam<ScalableCase> {};

TEST_P(ScalablePeerTest, BothLayersDecodeToTheirReconstructions) {
  const ScalableCase& c = GetParam();
  TempDir dir;
  const std::string source_path = dir.File("source.yuv");
  ASSERT_TRUE(Succeeded(RunCommand(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
       "testsrc2=s=" + std::to_string(c.width) + "x" + std::to_string(c.height) + ":r=30", "-vf",
       "format=yuv420p", "-frames:v", std::to_string(c.frames), "-f", "rawvideo", source_path})));
  const std::string source = ReadFile(source_path).value_or("");
  ASSERT_EQ(source.size(), static_cast<size_t>(c.width) * c.height * 3 / 2 * c.frames);

  CLumoH264SVCEncoder* encoder = nullptr;
  ASSERT_EQ(CreateH264SVCEncoder(&encoder), 0);
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iPicWidth = c.width;
  p.iPicHeight = c.height;
  p.fMaxFrameRate = 30;
  p.iSpatialLayerNum = 2;
  p.iRCMode = c.rc_mode;
  p.iTemporalLayerNum = c.temporal_layers;
  p.iEntropyCodingModeFlag = c.cabac ? 1 : 0;
  p.uiIntraPeriod = 0;
  p.bEnableFrameSkip = false;
  const int32_t sizes[2][2] = {{c.base_width, c.base_height}, {c.width, c.height}};
  p.iTargetBitrate = 0;
  for (int32_t did = 0; did < 2; ++did) {
    SSpatialLayerConfig& layer = p.sSpatialLayers[did];
    layer.iVideoWidth = sizes[did][0];
    layer.iVideoHeight = sizes[did][1];
    layer.fFrameRate = 30;
    layer.iSpatialBitrate = 200000 * (did + 1);
    layer.iDLayerQp = 28;
    if (c.cabac) layer.uiProfileIdc = did == 0 ? PRO_HIGH : PRO_SCALABLE_HIGH;
    p.iTargetBitrate += layer.iSpatialBitrate;
  }
  ASSERT_EQ(encoder->InitializeExt(&p), 0);
  std::vector<std::string> dumps;
  for (int32_t did = 0; did < 2; ++did) {
    dumps.push_back(dir.File("recon" + std::to_string(did) + ".yuv"));
    SDumpLayer dump{did, dumps.back().c_str()};
    ASSERT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &dump), 0);
  }
  std::string stream;
  for (int32_t i = 0; i < c.frames; ++i) {
    if (i == c.force_idr_at) {
      ASSERT_EQ(encoder->ForceIntraFrame(true), 0);
    }
    SSourcePicture pic = test::PackedI420Picture(source, i, c.width, c.height);
    FrameBsInfo info;
    ASSERT_EQ(encoder->EncodeFrame(&pic, &info), 0) << i;
    const bool idr = i == 0 || i == c.force_idr_at;
    EXPECT_EQ(info.eFrameType, idr ? videoFrameTypeIDR : videoFrameTypeP) << i;
    // In the access unit: the sets on an IDR, then per base slice its prefix unit, then the
    // enhancement slices; the extensions carry the IDR flag, the layer and the temporal id.
    std::string unit_types;
    int32_t base_tid = -1;
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      const LayerBsInfo& layer = info.sLayerInfo[l];
      int32_t size = 0;
      for (int32_t k = 0; k < layer.iNalCount; ++k) size += layer.pNalLengthInByte[k];
      const std::string bytes(reinterpret_cast<const char*>(layer.pBsBuf),
                              static_cast<size_t>(size));
      stream += bytes;
      if (layer.uiLayerType == 1) {
        EXPECT_EQ(layer.eFrameType, info.eFrameType);
      }
      if (layer.uiLayerType == 1 && layer.uiSpatialId == 0) base_tid = layer.uiTemporalId;
      for (const std::string& unit : SplitAnnexB(bytes)) {
        const int type = NalType(unit);
        unit_types += std::to_string(type) + " ";
        if (type == 14 || type == 20) {
          ASSERT_GE(unit.size(), 8u);
          const uint8_t* x = reinterpret_cast<const uint8_t*>(unit.data()) + 5;
          EXPECT_EQ(x[0], idr ? 0xC0 : 0x80) << i;
          EXPECT_EQ(x[1], type == 20 ? 0x90 : 0x80) << i;
          EXPECT_EQ(x[2] >> 5, layer.uiTemporalId) << i;
          EXPECT_EQ(layer.uiSpatialId, type == 20 ? 1 : 0);
        }
      }
    }
    const std::string slices = idr ? "14 5 20 " : "14 1 20 ";
    EXPECT_EQ(unit_types, (idr ? std::string("7 15 8 8 ") : std::string()) + slices) << i;
    if (c.temporal_layers > 1 && i == 1) {
      EXPECT_GT(base_tid, 0);
    }
  }
  DestroyH264SVCEncoder(encoder);

  const size_t base_bytes = static_cast<size_t>(c.base_width) * c.base_height * 3 / 2 * c.frames;
  const size_t top_bytes = static_cast<size_t>(c.width) * c.height * 3 / 2 * c.frames;
  const std::string base_recon = ReadFile(dumps[0]).value_or("");
  const std::string top_recon = ReadFile(dumps[1]).value_or("");
  ASSERT_EQ(base_recon.size(), base_bytes);
  ASSERT_EQ(top_recon.size(), top_bytes);

  // The whole stream, as an ordinary decoder sees it: the base layer at its size.
  const std::string whole = dir.File("whole.h264");
  ASSERT_TRUE(WriteFile(whole, stream));
  const CommandResult probe = RunCommand(
      {"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", whole});
  ASSERT_TRUE(Succeeded(probe));
  EXPECT_EQ(probe.out, std::to_string(c.base_width) + "," + std::to_string(c.base_height) + "\n");
  EXPECT_TRUE(Decode(dir, stream, "base") == base_recon) << "base layer differs";
  EXPECT_TRUE(Decode(dir, EnhancementAsPlainStream(stream), "top") == top_recon)
      << "enhancement layer differs";
}

INSTANTIATE_TEST_SUITE_P(Layers, ScalablePeerTest,
                         ::testing::Values(ScalableCase{"halves_cavlc_fixed_qp", 176, 144, 352, 288,
                                                        false, RC_OFF_MODE, 1, 8, 5},
                                           ScalableCase{"cabac_bitrate_three_temporal", 160, 96,
                                                        320, 192, true, RC_BITRATE_MODE, 3, 12, -1},
                                           ScalableCase{"two_thirds_cavlc", 224, 128, 336, 192,
                                                        false, RC_QUALITY_MODE, 1, 6, -1}),
                         [](const ::testing::TestParamInfo<ScalableCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace lumo
