// The listing strategies in a whole stream: a size change through a new parameter record lists
// a second SPS, the way back finds the first one again, and every IDR carries all listed sets.
// ffmpeg reads the identifiers, and each part of the stream decodes on its own exactly to the
// encoder's reconstruction.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"
#include "media_core/h264_encoder/core/trace_headers_test_util.h"
#include "tests/support/media_tools.h"

namespace lumo {
namespace {

using qx::test::CommandResult;
using qx::test::ReadFile;
using qx::test::RunCommand;
using qx::test::Succeeded;
using qx::test::TempDir;
using qx::test::WriteFile;

constexpr int32_t kFramesPerPart = 3;

struct Size {
  int32_t width, height;
  size_t FrameBytes() const { return static_cast<size_t>(width) * height * 3 / 2; }
};

std::string Raw(const TempDir& dir, const Size& s) {
  const std::string path = dir.File("src" + std::to_string(s.width) + ".yuv");
  const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
  EXPECT_TRUE(Succeeded(RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc2=s=" + size + ":r=30,format=yuv420p", "-frames:v",
                                    std::to_string(kFramesPerPart), "-f", "rawvideo", path})));
  return ReadFile(path).value_or("");
}

std::vector<long> Values(const std::multimap<std::string, long>& fields, const std::string& name) {
  std::vector<long> out;
  for (auto [it, end] = fields.equal_range(name); it != end; ++it) out.push_back(it->second);
  return out;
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
  DestroyH264SVCEncoder(encoder);

  // The identifiers as ffmpeg reads them (the first IDR's sets twice: ffmpeg shows them as the
  // stream's extradata first): the second size gets SPS 1, the third finds SPS 0 again, and from
  // the second IDR on both are sent.
  const std::string h264 = dir.File("all.h264");
  ASSERT_TRUE(WriteFile(h264, parts[0] + parts[1] + parts[2]));
  const CommandResult traced = RunCommand({"ffmpeg", "-v", "trace", "-i", h264, "-c:v", "copy",
                                           "-bsf:v", "trace_headers", "-f", "null", "-"});
  ASSERT_TRUE(Succeeded(traced)) << traced.err;
  const auto fields = TraceHeaderFields(traced.err);
  EXPECT_EQ(Values(fields, "pic_width_in_mbs_minus1"), (std::vector<long>{10, 10, 10, 9, 10, 9}));
  // Each SPS's id, then each PPS's and the SPS it names, in stream order.
  // With listed PPSs too, the second PPS (of SPS 1) is sent beside the first from then on.
  const std::vector<long> sps_ids = Values(fields, "seq_parameter_set_id");
  if (strategy == SPS_PPS_LISTING) {
    EXPECT_EQ(sps_ids, (std::vector<long>{0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1})) << traced.err;
  } else {
    EXPECT_EQ(sps_ids, (std::vector<long>{0, 0, 0, 0, 0, 1, 1, 0, 1, 0})) << traced.err;
  }

  // Each part alone holds what it needs; it decodes exactly to its share of the dump.
  const std::string recon = ReadFile(dump).value_or("");
  size_t offset = 0;
  for (int32_t part = 0; part < 3; ++part) {
    SCOPED_TRACE(part);
    const std::string file = dir.File("part.h264");
    ASSERT_TRUE(WriteFile(file, parts[part]));
    const std::string decoded = dir.File("part.yuv");
    const CommandResult decode =
        RunCommand({"ffmpeg", "-v", "error", "-y", "-xerror", "-err_detect", "explode", "-i", file,
                    "-f", "rawvideo", "-pix_fmt", "yuv420p", decoded});
    ASSERT_TRUE(Succeeded(decode)) << decode.err;
    const size_t bytes = sizes[part].FrameBytes() * kFramesPerPart;
    ASSERT_GE(recon.size(), offset + bytes);
    EXPECT_TRUE(ReadFile(decoded).value_or("") == recon.substr(offset, bytes));
    offset += bytes;
  }
  EXPECT_EQ(offset, recon.size());
}

INSTANTIATE_TEST_SUITE_P(Strategies, ParasetListingPeerTest,
                         ::testing::Values(SPS_LISTING, SPS_LISTING_AND_PPS_INCREASING,
                                           SPS_PPS_LISTING));

}  // namespace
}  // namespace lumo
