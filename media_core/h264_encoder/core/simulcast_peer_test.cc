// Simulcast: every spatial layer is a stream of its own (its own parameter sets, IDRs and
// references) coded from the input scaled to the layer's size. Each layer's units, taken from the
// frames by their spatial id, must decode in ffmpeg to exactly that layer's reconstruction dump
// and show the input at the layer's size.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/annexb_test_util.h"
#include "media_core/h264_encoder/core/peer_test_util.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

namespace lumo {
namespace {

// Feeds a synthetic ffmpeg test source to one encoder set to simulcast and sorts the coded units
// by spatial id into one byte stream per layer. ffmpeg then decodes each stream alone, and the
// result is compared with the dump the encoder wrote for that layer. The parameterized test takes
// its layers, entropy coder and rate mode from a case; the half-rate test has one fixed setup. In
// both, the dump option is set after initialization and before the first picture, so that the dump
// holds the whole run, and is read only once the encoder is destroyed.
struct LayerSize {
  // Bitrate is in bits per second; the fixed-QP case leaves it 0, as the bitrate check runs only
  // in RC_BITRATE_MODE.
  int32_t width, height, bitrate;
};

struct SimulcastCase {
  const char* name;
  std::vector<LayerSize> layers;  // lowest first; the last is the input's size
  bool cabac;
  int32_t rc_mode;
  int32_t frames;
  // Index of the picture to force as an IDR; -1 matches no index, so that only picture 0 is one.
  int32_t force_idr_at;
};

// Average PSNR in dB of two raw I420 files, read from the summary ffmpeg's psnr filter logs to
// stderr at info level; a quieter log level would lose it. Raw files carry no header, so each
// input needs its own size and format. Identical files give "inf", which stod reads as infinity;
// without a summary the result is 0, which fails the caller's lower bound.
double Psnr(const std::string& a, const std::string& b, int32_t width, int32_t height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const CommandResult r =
      RunCommand({"ffmpeg", "-v", "info", "-f",     "rawvideo", "-pix_fmt", "yuv420p", "-s",
                  size,     "-i", a,      "-f",     "rawvideo", "-pix_fmt", "yuv420p", "-s",
                  size,     "-i", b,      "-lavfi", "psnr",     "-f",       "null",    "-"});
  const size_t at = r.err.find("average:");
  return at == std::string::npos ? 0 : std::stod(r.err.substr(at + 8));
}

class SimulcastPeerTest : public ::testing::TestWithParam<SimulcastCase> {};

TEST_P(SimulcastPeerTest, EveryLayerDecodesToItsReconstruction) {
  const SimulcastCase& c = GetParam();
  const int32_t n = static_cast<int32_t>(c.layers.size());
  const LayerSize& top = c.layers.back();
  TempDir dir;
  const std::string source = test::LavfiI420(
      dir, "source.yuv",
      "testsrc2=s=" + std::to_string(top.width) + "x" + std::to_string(top.height) + ":r=30",
      c.frames);
  // Pictures are taken from this buffer by index, so a short source must stop the test here. A
  // 320x192 I420 picture has 320 * 192 * 3 / 2 = 92160 bytes.
  ASSERT_EQ(source.size(), static_cast<size_t>(top.width) * top.height * 3 / 2 * c.frames);

  CLumoH264SVCEncoder* encoder = nullptr;
  ASSERT_EQ(CreateH264SVCEncoder(&encoder), 0);
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iPicWidth = top.width;
  p.iPicHeight = top.height;
  p.fMaxFrameRate = 30;
  p.iSpatialLayerNum = n;
  p.bSimulcastAVC = true;
  p.iRCMode = c.rc_mode;
  p.iEntropyCodingModeFlag = c.cabac ? 1 : 0;
  // No periodic IDRs and no skipped pictures: the loop below expects an IDR only at picture 0 and
  // the forced one, and a slice from every layer in every picture.
  p.uiIntraPeriod = 0;
  p.bEnableFrameSkip = false;
  p.iTargetBitrate = 0;
  for (int32_t did = 0; did < n; ++did) {
    SSpatialLayerConfig& layer = p.sSpatialLayers[did];
    layer.iVideoWidth = c.layers[did].width;
    layer.iVideoHeight = c.layers[did].height;
    layer.fFrameRate = 30;
    layer.iSpatialBitrate = c.layers[did].bitrate;
    layer.iDLayerQp = 28;
    // CABAC is not part of the Baseline profile, so these layers need at least Main.
    if (c.cabac) layer.uiProfileIdc = PRO_MAIN;
    // The total is the sum over the layers, 1050000 in the three-layer case.
    p.iTargetBitrate += c.layers[did].bitrate;
  }
  ASSERT_EQ(encoder->InitializeExt(&p), 0);
  std::vector<std::string> dumps, streams(n);
  for (int32_t did = 0; did < n; ++did) {
    dumps.push_back(dir.File("recon" + std::to_string(did) + ".yuv"));
    SDumpLayer dump{did, dumps.back().c_str()};
    ASSERT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &dump), 0);
  }
  std::vector<int64_t> layer_bytes(n, 0);
  for (int32_t i = 0; i < c.frames; ++i) {
    SSourcePicture pic = test::PackedI420Picture(source, i, top.width, top.height);
    // Forced before the picture is handed over, so that this very picture becomes the IDR.
    if (i == c.force_idr_at) {
      ASSERT_EQ(encoder->ForceIntraFrame(true), 0);
    }
    FrameBsInfo info;
    ASSERT_EQ(encoder->EncodeFrame(&pic, &info), 0) << i;
    const bool idr = i == 0 || i == c.force_idr_at;
    EXPECT_EQ(info.eFrameType, idr ? videoFrameTypeIDR : videoFrameTypeP) << i;
    std::vector<int32_t> slices_of(n, 0), sets_of(n, 0);
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      const LayerBsInfo& layer = info.sLayerInfo[l];
      // The id indexes the per-layer vectors below, so it is checked first.
      ASSERT_LT(layer.uiSpatialId, n);
      const std::string bytes = LayerBytes(layer);
      streams[layer.uiSpatialId] += bytes;
      if (layer.uiLayerType == 1) {
        ++slices_of[layer.uiSpatialId];
        // Only slice data counts towards the bitrate; parameter sets go into the stream but not
        // into this sum.
        layer_bytes[layer.uiSpatialId] += static_cast<int64_t>(bytes.size());
        EXPECT_EQ(layer.eFrameType, info.eFrameType) << i;
      } else {
        // Counted in NAL units, so the SPS and PPS add up to 2 whether they come in one entry or
        // two.
        sets_of[layer.uiSpatialId] += layer.iNalCount;
      }
    }
    for (int32_t did = 0; did < n; ++did) {
      EXPECT_EQ(slices_of[did], 1) << "frame " << i << " layer " << did;
      // Each layer's own SPS and PPS ahead of each of its IDRs, and only there.
      EXPECT_EQ(sets_of[did], idr ? 2 : 0) << "frame " << i << " layer " << did;
    }
  }
  DestroyH264SVCEncoder(encoder);

  for (int32_t did = 0; did < n; ++did) {
    SCOPED_TRACE(testing::Message() << "layer " << did);
    const LayerSize& size = c.layers[did];
    const std::string tag = "layer" + std::to_string(did);
    const std::string h264 = dir.File(tag + ".h264");
    ASSERT_TRUE(WriteFile(h264, streams[did]));
    const CommandResult probe = RunCommand(
        {"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", h264});
    ASSERT_TRUE(Succeeded(probe));
    EXPECT_EQ(probe.out, std::to_string(size.width) + "," + std::to_string(size.height) + "\n");
    ASSERT_NO_FATAL_FAILURE(test::ExpectDecodesToTheDump(dir, streams[did], dumps[did], size.width,
                                                         size.height, c.frames, tag));
    const std::string decoded = dir.File(tag + "_decoded.yuv");
    // The layer shows the input at its size: near ffmpeg's own scaling of the input.
    const std::string scaled = dir.File("scaled" + std::to_string(did) + ".yuv");
    ASSERT_TRUE(Succeeded(RunCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
         std::to_string(top.width) + "x" + std::to_string(top.height), "-i", dir.File("source.yuv"),
         "-vf",
         "scale=" + std::to_string(size.width) + ":" + std::to_string(size.height) + ":flags=area",
         "-f", "rawvideo", "-pix_fmt", "yuv420p", scaled})));
    // Matching the dump only shows that encoder and decoder agree; this ties the picture to the
    // input. The bound is loose because it has to allow for coding loss and a different scaler.
    EXPECT_GT(Psnr(decoded, scaled, size.width, size.height), 24.0);
    if (c.rc_mode == RC_BITRATE_MODE) {
      // With 30 pictures at 30 fps the run lasts one second: the 150000 bit/s layer must land
      // between 75 and 225 kbps, that is 9375 to 28125 slice bytes.
      const double kbps = layer_bytes[did] * 8.0 * 30 / c.frames / 1000;
      EXPECT_GT(kbps, size.bitrate / 1000 * 0.5);
      EXPECT_LT(kbps, size.bitrate / 1000 * 1.5);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layers, SimulcastPeerTest,
    ::testing::Values(
        SimulcastCase{
            "halves_cavlc_fixed_qp", {{160, 96, 0}, {320, 192, 0}}, false, RC_OFF_MODE, 12, 7},
        SimulcastCase{"three_layers_cabac_bitrate",
                      {{160, 96, 150000}, {240, 144, 300000}, {320, 192, 600000}},
                      true,
                      RC_BITRATE_MODE,
                      30,
                      -1}),
    [](const ::testing::TestParamInfo<SimulcastCase>& info) {
      // gtest allows only letters, digits and underscores here, and the names must be unique.
      return std::string(info.param.name);
    });

// A layer configured at half the input's frame rate codes every second picture (those of the
// lowest temporal level), as a stream of its own that decodes to its dump; the full-rate layer
// codes every picture.
TEST(SimulcastHalfRateTest, HalfRateLayerCodesEverySecondPicture) {
  constexpr int32_t kFrames = 12;
  TempDir dir;
  const std::string source = test::LavfiI420(dir, "source.yuv", "testsrc2=s=320x192:r=30", kFrames);
  ASSERT_EQ(source.size(), static_cast<size_t>(320) * 192 * 3 / 2 * kFrames);
  CLumoH264SVCEncoder* encoder = nullptr;
  ASSERT_EQ(CreateH264SVCEncoder(&encoder), 0);
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iPicWidth = 320;
  p.iPicHeight = 192;
  p.fMaxFrameRate = 30;
  p.iSpatialLayerNum = 2;
  p.bSimulcastAVC = true;
  // Two temporal levels put every second picture on the lowest one, which is what the 15 fps layer
  // codes.
  p.iTemporalLayerNum = 2;
  p.iRCMode = RC_OFF_MODE;
  p.uiIntraPeriod = 0;
  const LayerSize sizes[2] = {{160, 96, 100000}, {320, 192, 300000}};
  const float rates[2] = {15, 30};
  p.iTargetBitrate = 400000;
  for (int32_t did = 0; did < 2; ++did) {
    SSpatialLayerConfig& layer = p.sSpatialLayers[did];
    layer.iVideoWidth = sizes[did].width;
    layer.iVideoHeight = sizes[did].height;
    layer.fFrameRate = rates[did];
    layer.iSpatialBitrate = sizes[did].bitrate;
    layer.iDLayerQp = 28;
  }
  ASSERT_EQ(encoder->InitializeExt(&p), 0);
  const std::string dump = dir.File("recon0.yuv");
  SDumpLayer dump_layer{0, dump.c_str()};
  ASSERT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &dump_layer), 0);
  std::string low;
  std::vector<int32_t> coded(2, 0);
  for (int32_t i = 0; i < kFrames; ++i) {
    SSourcePicture pic = test::PackedI420Picture(source, i, 320, 192);
    FrameBsInfo info;
    ASSERT_EQ(encoder->EncodeFrame(&pic, &info), 0) << i;
    std::vector<bool> has(2, false);
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      const LayerBsInfo& layer = info.sLayerInfo[l];
      ASSERT_LT(layer.uiSpatialId, 2);
      // All of layer 0's units are kept, parameter sets included, so that the stream decodes
      // without the other layer.
      if (layer.uiSpatialId == 0) low += LayerBytes(layer);
      if (layer.uiLayerType == 1) has[layer.uiSpatialId] = true;
    }
    EXPECT_EQ(has[0], i % 2 == 0) << i;
    EXPECT_TRUE(has[1]) << i;
    for (int32_t did = 0; did < 2; ++did) coded[did] += has[did] ? 1 : 0;
  }
  DestroyH264SVCEncoder(encoder);
  EXPECT_EQ(coded[0], kFrames / 2);
  EXPECT_EQ(coded[1], kFrames);
  CommandResult decode;
  const std::string decoded = test::DecodeToI420(dir, low, "low", test::Decoding::kStrict, &decode);
  EXPECT_TRUE(Succeeded(decode)) << decode.err;
  // Six pictures of 160 * 96 * 3 / 2 = 23040 bytes, 138240 in all.
  EXPECT_EQ(decoded.size(), static_cast<size_t>(160) * 96 * 3 / 2 * kFrames / 2);
  // The fallback "x" keeps an unreadable dump from equaling an empty decode. Comparing inside
  // EXPECT_TRUE keeps raw picture data out of the failure message.
  EXPECT_TRUE(decoded == ReadFile(dump).value_or("x"))
      << "decoded pictures differ from the reconstruction";
}

}  // namespace
}  // namespace lumo
