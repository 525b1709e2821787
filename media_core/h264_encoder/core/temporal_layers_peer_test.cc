// Temporal layers in whole streams: a receiver or server that drops the pictures above a
// temporal level keeps a stream that ffmpeg decodes strictly, each of its pictures exactly as in
// the whole stream, which itself decodes to the encoder's reconstruction dump. With one to four
// levels, with and without long-term references.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/encoder_params_test_util.h"
#include "media_core/h264_encoder/core/peer_test_util.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

namespace lumo {
namespace {

constexpr int32_t kWidth = 176, kHeight = 144;
constexpr int32_t kFrames = 24;
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;

// One layer record of the output: its bytes and the temporal id it is tagged with; parameter
// sets (layer type 0) go with every level.
struct Record {
  std::string bytes;
  int32_t temporal_id = 0;
  bool video = false;
};

struct LayersCase {
  const char* name;
  int32_t temporal_layers;
  bool ltr;
  bool cabac;
};

std::vector<Record> Encode(const LayersCase& c, const std::string& source,
                           const std::string& dump) {
  std::vector<Record> out;
  CLumoH264SVCEncoder* encoder = nullptr;
  EXPECT_EQ(CreateH264SVCEncoder(&encoder), 0);
  SEncParamExt p = test::FixedQpParams(encoder, kWidth, kHeight, c.cabac);
  p.iTemporalLayerNum = c.temporal_layers;
  EXPECT_EQ(encoder->InitializeExt(&p), 0);
  if (c.ltr) {
    SLtrConfig ltr{true, 2};
    EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_LTR, &ltr), 0);
  }
  SDumpLayer dump_layer{0, dump.c_str()};
  EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &dump_layer), 0);
  for (int32_t i = 0; i < kFrames; ++i) {
    SSourcePicture pic = test::PackedI420Picture(source, i, kWidth, kHeight);
    FrameBsInfo info;
    EXPECT_EQ(encoder->EncodeFrame(&pic, &info), 0) << i;
    EXPECT_NE(info.eFrameType, videoFrameTypeSkip) << i;
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      const LayerBsInfo& layer = info.sLayerInfo[l];
      int32_t size = 0;
      for (int32_t n = 0; n < layer.iNalCount; ++n) size += layer.pNalLengthInByte[n];
      out.push_back(
          {std::string(reinterpret_cast<const char*>(layer.pBsBuf), static_cast<size_t>(size)),
           layer.uiTemporalId, layer.uiLayerType == 1});
    }
  }
  DestroyH264SVCEncoder(encoder);
  return out;
}

class TemporalLayersPeerTest : public ::testing::TestWithParam<LayersCase> {};

TEST_P(TemporalLayersPeerTest, EachLevelsSubstreamDecodesToTheWholeStreamsPictures) {
  const LayersCase& c = GetParam();
  TempDir dir;
  const std::string source = test::LavfiI420(
      dir, "source.yuv",
      "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=30",
      kFrames);
  ASSERT_EQ(source.size(), kFrameBytes * kFrames);
  const std::string dump = dir.File("recon.yuv");
  const std::vector<Record> records = Encode(c, source, dump);
  std::string whole;
  for (const Record& r : records) whole += r.bytes;
  ASSERT_NO_FATAL_FAILURE(
      test::ExpectDecodesToTheDump(dir, whole, dump, kWidth, kHeight, kFrames, "whole"));
  const std::string recon = ReadFile(dump).value_or("");

  for (int32_t level = 0; level < c.temporal_layers; ++level) {
    SCOPED_TRACE(level);
    std::string sub;
    std::vector<int32_t> kept;  // the whole stream's picture numbers in the substream
    int32_t picture = 0;
    for (const Record& r : records) {
      if (!r.video) {
        sub += r.bytes;
        continue;
      }
      if (r.temporal_id <= level) {
        sub += r.bytes;
        kept.push_back(picture);
      }
      ++picture;
    }
    ASSERT_EQ(picture, kFrames);
    // Each level halves the pictures: 24 / 2^(levels - 1 - level) of them remain.
    EXPECT_EQ(static_cast<int32_t>(kept.size()), kFrames >> (c.temporal_layers - 1 - level));
    CommandResult decode;
    const std::string frames = test::DecodeToI420(dir, sub, "level" + std::to_string(level),
                                                  test::Decoding::kStrict, &decode);
    ASSERT_TRUE(Succeeded(decode)) << decode.err;
    EXPECT_EQ(decode.err, "");
    ASSERT_EQ(frames.size(), kept.size() * kFrameBytes);
    for (size_t k = 0; k < kept.size(); ++k) {
      const size_t at = static_cast<size_t>(kept[k]) * kFrameBytes;
      EXPECT_TRUE(frames.compare(k * kFrameBytes, kFrameBytes, recon, at, kFrameBytes) == 0)
          << "picture " << kept[k] << " (" << k << " of the substream) differs";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TemporalLayersPeerTest,
    ::testing::Values(LayersCase{"one", 1, false, false}, LayersCase{"two", 2, false, false},
                      LayersCase{"three", 3, false, false}, LayersCase{"four", 4, false, false},
                      LayersCase{"three_ltr", 3, true, false},
                      LayersCase{"three_cabac", 3, false, true},
                      LayersCase{"four_ltr", 4, true, false}),
    [](const ::testing::TestParamInfo<LayersCase>& info) { return info.param.name; });

}  // namespace
}  // namespace lumo
