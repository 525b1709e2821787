// Scalable streams of two and three spatial layers in one access unit, also with slices on
// threads. ffmpeg decodes the base layer of the whole stream (it passes over prefix units, subset
// SPSs and scalable-extension slices) exactly to the base layer's reconstruction dump. No decoder
// here reads scalable-extension slices; with inter-layer prediction off and the restricted slice
// header, enhancement slices carry plain slice syntax, so each enhancement layer, its subset SPS
// made an SPS and its slices plain slices (only the NAL headers change), must decode exactly to
// that layer's dump.
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/annexb_test_util.h"
#include "media_core/h264_encoder/core/encoder_context.h"
#include "media_core/h264_encoder/core/layer_coder.h"
#include "media_core/h264_encoder/core/peer_test_util.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

namespace lumo {
namespace {

struct ScalableCase {
  const char* name;
  std::vector<std::pair<int32_t, int32_t>> sizes;  // lowest layer first; the last is the input's
  bool cabac;
  int32_t rc_mode;
  int32_t temporal_layers;
  int32_t frames;
  int32_t force_idr_at;
  int32_t slices = 1;  // fixed slices per layer, each on its own thread
};

// Enhancement layer did as a plain stream: its subset SPS as an SPS, its PPS, its slices as
// slices of type 5 or 1 (the extension's IDR flag); all else dropped. The sets come in layer
// order: the subset SPSs of layers 1, 2, ..., and the PPSs of layers 0, 1, ...
std::string EnhancementAsPlainStream(const std::string& stream, int32_t did) {
  std::string out;
  int32_t subset_of_layer = 0, pps_of_layer = 0;
  for (const std::string& unit : SplitAnnexB(stream)) {
    const int type = NalType(unit);
    const uint8_t ref_idc = static_cast<uint8_t>(unit[4]) & 0x60;
    if (type == 7) {
      subset_of_layer = pps_of_layer = 0;
    } else if (type == 15) {
      if (++subset_of_layer == did) {
        out += unit.substr(0, 4) + static_cast<char>(ref_idc | 7) + unit.substr(5);
      }
    } else if (type == 8) {
      if (pps_of_layer++ == did) out += unit;
    } else if (type == 20 && ((static_cast<uint8_t>(unit[6]) >> 4) & 7) == did) {
      const bool idr = (static_cast<uint8_t>(unit[5]) & 0x40) != 0;
      out += unit.substr(0, 4) + static_cast<char>(ref_idc | (idr ? 5 : 1)) + unit.substr(8);
    }
  }
  return out;
}

// With strict, any error the decoder meets fails the decoding.
std::string Decode(const TempDir& dir, const std::string& stream, const std::string& name,
                   bool strict) {
  CommandResult decode;
  const std::string pictures = test::DecodeToI420(
      dir, stream, name, strict ? test::Decoding::kStrict : test::Decoding::kConcealing, &decode);
  EXPECT_TRUE(Succeeded(decode)) << decode.err;
  return pictures;
}

class ScalablePeerTest : public ::testing::TestWithParam<ScalableCase> {};

TEST_P(ScalablePeerTest, BothLayersDecodeToTheirReconstructions) {
  const ScalableCase& c = GetParam();
  TempDir dir;
  const int32_t n = static_cast<int32_t>(c.sizes.size());
  const int32_t width = c.sizes.back().first, height = c.sizes.back().second;
  const std::string source = test::LavfiI420(
      dir, "source.yuv",
      "testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=30", c.frames);
  ASSERT_EQ(source.size(), static_cast<size_t>(width) * height * 3 / 2 * c.frames);

  CLumoH264SVCEncoder* encoder = nullptr;
  ASSERT_EQ(CreateH264SVCEncoder(&encoder), 0);
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iPicWidth = width;
  p.iPicHeight = height;
  p.fMaxFrameRate = 30;
  p.iSpatialLayerNum = n;
  p.iRCMode = c.rc_mode;
  p.iTemporalLayerNum = c.temporal_layers;
  p.iEntropyCodingModeFlag = c.cabac ? 1 : 0;
  p.uiIntraPeriod = 0;
  p.bEnableFrameSkip = false;
  p.iMultipleThreadIdc = static_cast<uint16_t>(c.slices);
  p.iTargetBitrate = 0;
  for (int32_t did = 0; did < n; ++did) {
    SSpatialLayerConfig& layer = p.sSpatialLayers[did];
    layer.iVideoWidth = c.sizes[did].first;
    layer.iVideoHeight = c.sizes[did].second;
    layer.fFrameRate = 30;
    layer.iSpatialBitrate = 200000 * (did + 1);
    layer.iDLayerQp = 28;
    if (c.slices > 1) {
      layer.sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
      layer.sSliceArgument.uiSliceNum = static_cast<uint32_t>(c.slices);
    }
    if (c.cabac) layer.uiProfileIdc = did == 0 ? PRO_HIGH : PRO_SCALABLE_HIGH;
    p.iTargetBitrate += layer.iSpatialBitrate;
  }
  ASSERT_EQ(encoder->InitializeExt(&p), 0);
  // The top layer codes plain slice syntax only without inter-layer prediction (tested on its
  // own): with it, no decoder here could read that layer.
  SLayerCoder* top = LayerCoderOf(encoder->context(), n - 1);
  ASSERT_NE(top, nullptr);
  top->bUseInterLayerPred = false;
  std::vector<std::string> dumps;
  for (int32_t did = 0; did < n; ++did) {
    dumps.push_back(dir.File("recon" + std::to_string(did) + ".yuv"));
    SDumpLayer dump{did, dumps.back().c_str()};
    ASSERT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &dump), 0);
  }
  std::string stream;
  for (int32_t i = 0; i < c.frames; ++i) {
    if (i == c.force_idr_at) {
      ASSERT_EQ(encoder->ForceIntraFrame(true), 0);
    }
    SSourcePicture pic = test::PackedI420Picture(source, i, width, height);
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
      const std::string bytes = LayerBytes(layer);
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
          EXPECT_EQ(x[1], 0x80 | (layer.uiSpatialId << 4)) << i;
          EXPECT_EQ(x[2] >> 5, layer.uiTemporalId) << i;
          EXPECT_EQ(type == 20, layer.uiSpatialId > 0);
        }
      }
    }
    std::string want;
    if (idr) {
      want = "7 ";
      for (int32_t did = 1; did < n; ++did) want += "15 ";
      for (int32_t did = 0; did < n; ++did) want += "8 ";
    }
    for (int32_t k = 0; k < c.slices; ++k) want += idr ? "14 5 " : "14 1 ";
    for (int32_t k = 0; k < c.slices * (n - 1); ++k) want += "20 ";
    EXPECT_EQ(unit_types, want) << i;
    if (c.temporal_layers > 1 && i == 1) {
      EXPECT_GT(base_tid, 0);
    }
  }
  DestroyH264SVCEncoder(encoder);

  // The whole stream, as an ordinary decoder sees it: the base layer at its size.
  const std::string whole = dir.File("whole.h264");
  ASSERT_TRUE(WriteFile(whole, stream));
  const CommandResult probe = RunCommand(
      {"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", whole});
  ASSERT_TRUE(Succeeded(probe));
  EXPECT_EQ(probe.out,
            std::to_string(c.sizes[0].first) + "," + std::to_string(c.sizes[0].second) + "\n");
  for (int32_t did = 0; did < n; ++did) {
    SCOPED_TRACE(testing::Message() << "layer " << did);
    const std::string recon = ReadFile(dumps[did]).value_or("");
    ASSERT_EQ(recon.size(),
              static_cast<size_t>(c.sizes[did].first) * c.sizes[did].second * 3 / 2 * c.frames);
    const std::string layer_stream = did == 0 ? stream : EnhancementAsPlainStream(stream, did);
    // From the third layer on, ffmpeg reads a PPS that names a subset SPS id for which it has
    // no SPS; it reports that and decodes on, so the base layer is decoded without strictness.
    const bool strict = did > 0 || n < 3;
    EXPECT_TRUE(Decode(dir, layer_stream, "layer" + std::to_string(did), strict) == recon)
        << "decoded pictures differ from the reconstruction";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layers, ScalablePeerTest,
    ::testing::Values(
        ScalableCase{
            "halves_cavlc_fixed_qp", {{176, 144}, {352, 288}}, false, RC_OFF_MODE, 1, 8, 5},
        ScalableCase{"cabac_bitrate_three_temporal",
                     {{160, 96}, {320, 192}},
                     true,
                     RC_BITRATE_MODE,
                     3,
                     12,
                     -1},
        ScalableCase{
            "two_thirds_cavlc", {{224, 128}, {336, 192}}, false, RC_QUALITY_MODE, 1, 6, -1},
        ScalableCase{"three_slices_on_threads",
                     {{176, 144}, {352, 288}},
                     false,
                     RC_BITRATE_MODE,
                     1,
                     6,
                     3,
                     3},
        ScalableCase{"three_layers_cabac",
                     {{96, 64}, {192, 128}, {384, 256}},
                     true,
                     RC_BITRATE_MODE,
                     1,
                     6,
                     3}),
    [](const ::testing::TestParamInfo<ScalableCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace lumo
