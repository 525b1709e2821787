// The listing strategies in a whole stream: a size change through a new parameter record lists
// a second SPS, the way back finds the first one again, and every IDR carries all listed sets;
// the encoder's parameter-set call gives every listed set. ffmpeg reads the identifiers, and each
// part of the stream decodes on its own exactly to the encoder's reconstruction.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/annexb_test_util.h"
#include "media_core/h264_encoder/core/peer_test_util.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"
#include "media_core/h264_encoder/core/trace_headers_test_util.h"

namespace lumo {
namespace {

constexpr int32_t kFramesPerPart = 3;

struct Size {
  int32_t width, height;
  size_t FrameBytes() const { return static_cast<size_t>(width) * height * 3 / 2; }
};

std::string Raw(const TempDir& dir, const Size& s) {
  const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
  return test::LavfiI420(dir, "src" + std::to_string(s.width) + ".yuv",
                         "testsrc2=s=" + size + ":r=30", kFramesPerPart);
}

std::vector<long> Values(const std::multimap<std::string, long>& fields, const std::string& name) {
  std::vector<long> out;
  for (auto [it, end] = fields.equal_range(name); it != end; ++it) out.push_back(it->second);
  return out;
}

// The header fields ffmpeg's trace_headers shows of stream (a stream of parameter sets alone
// shows them, though ffmpeg then ends with an error: it found no picture).
std::multimap<std::string, long> TracedFields(const TempDir& dir, const std::string& stream,
                                              bool pictures = true) {
  const std::string file = dir.File("traced.h264");
  EXPECT_TRUE(WriteFile(file, stream));
  const CommandResult traced = RunCommand({"ffmpeg", "-v", "trace", "-i", file, "-c:v", "copy",
                                           "-bsf:v", "trace_headers", "-f", "null", "-"});
  EXPECT_TRUE(!pictures || Succeeded(traced)) << traced.err;
  return TraceHeaderFields(traced.err);
}

// Whether ffmpeg decodes stream without an error to exactly want.
bool DecodedExactly(const TempDir& dir, const std::string& stream, const std::string& want) {
  CommandResult decode;
  const std::string decoded =
      test::DecodeToI420(dir, stream, "part", test::Decoding::kStrict, &decode);
  EXPECT_TRUE(Succeeded(decode)) << decode.err;
  return decoded == want;
}

class ParasetListingPeerTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(ParasetListingPeerTest, EveryIdrCarriesEveryListedSps) {
  const int32_t strategy = GetParam();
  TempDir dir;
  const Size sizes[3] = {{176, 144}, {160, 96}, {176, 144}};
  const std::string sources[2] = {Raw(dir, sizes[0]), Raw(dir, sizes[1])};
  ASSERT_EQ(sources[1].size(), sizes[1].FrameBytes() * kFramesPerPart);
  const std::string dump = dir.File("recon.yuv");

  CLumoH264SVCEncoder* encoder = nullptr;
  ASSERT_EQ(CreateH264SVCEncoder(&encoder), 0);
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = sizes[0].width;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = sizes[0].height;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 30;
  p.iRCMode = RC_OFF_MODE;
  p.sSpatialLayers[0].iDLayerQp = 28;
  p.eSpsPpsIdStrategy = strategy;
  ASSERT_EQ(encoder->InitializeExt(&p), 0);
  SDumpLayer dump_layer{0, dump.c_str()};
  ASSERT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &dump_layer), 0);
  std::string parts[3];
  for (int32_t part = 0; part < 3; ++part) {
    if (part > 0) {
      SEncParamExt now;
      ASSERT_EQ(encoder->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &now), 0);
      now.iPicWidth = now.sSpatialLayers[0].iVideoWidth = sizes[part].width;
      now.iPicHeight = now.sSpatialLayers[0].iVideoHeight = sizes[part].height;
      ASSERT_EQ(encoder->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &now), 0);
    }
    for (int32_t i = 0; i < kFramesPerPart; ++i) {
      SSourcePicture pic = test::PackedI420Picture(sources[part == 1 ? 1 : 0], i, sizes[part].width,
                                                   sizes[part].height);
      FrameBsInfo info;
      ASSERT_EQ(encoder->EncodeFrame(&pic, &info), 0);
      for (int32_t l = 0; l < info.iLayerNum; ++l) {
        const LayerBsInfo& layer = info.sLayerInfo[l];
        int32_t size = 0;
        for (int32_t n = 0; n < layer.iNalCount; ++n) size += layer.pNalLengthInByte[n];
        parts[part].append(reinterpret_cast<const char*>(layer.pBsBuf), static_cast<size_t>(size));
      }
    }
  }
  // Every listed set on request, as one record.
  FrameBsInfo sets_info;
  ASSERT_EQ(encoder->EncodeParamSets(&sets_info), 0);
  ASSERT_EQ(sets_info.iLayerNum, 1);
  EXPECT_EQ(sets_info.eFrameType, videoFrameTypeIDR);
  const LayerBsInfo& sets_layer = sets_info.sLayerInfo[0];
  EXPECT_EQ(sets_layer.uiLayerType, 0);
  const std::string sets(reinterpret_cast<const char*>(sets_layer.pBsBuf),
                         static_cast<size_t>(sets_info.iFrameSizeInBytes));
  DestroyH264SVCEncoder(encoder);

  // The identifiers as ffmpeg reads them (the first IDR's sets twice: ffmpeg shows them as the
  // stream's extradata first): the second size gets SPS 1, the third finds SPS 0 again, and from
  // the second IDR on both are sent.
  const auto fields = TracedFields(dir, parts[0] + parts[1] + parts[2]);
  EXPECT_EQ(Values(fields, "pic_width_in_mbs_minus1"), (std::vector<long>{10, 10, 10, 9, 10, 9}));
  // Each SPS's id, then each PPS's and the SPS it names, in stream order.
  // With listed PPSs too, the second PPS (of SPS 1) is sent beside the first from then on.
  const std::vector<long> sps_ids = Values(fields, "seq_parameter_set_id");
  if (strategy == SPS_PPS_LISTING) {
    EXPECT_EQ(sps_ids, (std::vector<long>{0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1}));
  } else {
    EXPECT_EQ(sps_ids, (std::vector<long>{0, 0, 0, 0, 0, 1, 1, 0, 1, 0}));
  }
  // The requested sets name both sizes' SPSs (and, listed, both PPSs).
  EXPECT_EQ(Values(TracedFields(dir, sets, false), "pic_width_in_mbs_minus1"),
            (std::vector<long>{10, 9}));
  const int32_t pps_count = strategy == SPS_PPS_LISTING ? 2 : 1;
  EXPECT_EQ(SplitAnnexB(sets).size(), static_cast<size_t>(2 + pps_count));

  // Each part alone holds what it needs; it decodes exactly to its share of the dump. With the
  // requested sets in front, the last part decodes without its own sets, and with listed PPSs
  // every part does. (Each part on its own: ffmpeg would scale a size change to the first size.)
  const std::string recon = ReadFile(dump).value_or("");
  size_t offset = 0;
  for (int32_t part = 0; part < 3; ++part) {
    SCOPED_TRACE(part);
    const size_t bytes = sizes[part].FrameBytes() * kFramesPerPart;
    ASSERT_GE(recon.size(), offset + bytes);
    const std::string want = recon.substr(offset, bytes);
    EXPECT_TRUE(DecodedExactly(dir, parts[part], want));
    if (part == 2 || strategy == SPS_PPS_LISTING) {
      EXPECT_TRUE(DecodedExactly(dir, sets + WithoutParameterSets(parts[part]), want));
    }
    offset += bytes;
  }
  EXPECT_EQ(offset, recon.size());
}

INSTANTIATE_TEST_SUITE_P(Strategies, ParasetListingPeerTest,
                         ::testing::Values(SPS_LISTING, SPS_LISTING_AND_PPS_INCREASING,
                                           SPS_PPS_LISTING));

}  // namespace
}  // namespace lumo
