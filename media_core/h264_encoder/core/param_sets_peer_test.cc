// The parameter sets as NAL units, parsed by ffmpeg's own H.264 header parser (the
// trace_headers bitstream filter), which prints every syntax element it reads.
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/common/nal_unit.h"
#include "media_core/h264_encoder/common/param_sets.h"
#include "media_core/h264_encoder/core/trace_headers_test_util.h"
#include "tests/support/media_tools.h"

namespace lumo {
namespace {

// Wraps one payload in a NAL unit and adds it to the stream. Twice the payload plus 16 bytes
// leaves room for escape bytes, which add at most one per two payload bytes, and for the start
// code and header. A failed ASSERT returns from this helper alone, so the test goes on with the
// unit missing from the stream.
void AppendNal(std::string* stream, int32_t type, const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out(rbsp.size() * 2 + 16);
  int32_t length = 0;
  const SNalUnit nal{type, 3, rbsp.data(), static_cast<int32_t>(rbsp.size())};
  ASSERT_EQ(EncodeNalUnit(nal, static_cast<int32_t>(out.size()), out.data(), &length), 0);
  stream->append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(length));
}

template <typename Write>
std::vector<uint8_t> Rbsp(Write write) {
  std::vector<uint8_t> buf(256);
  SBitWriter bs;
  InitBits(&bs, buf.data(), static_cast<int32_t>(buf.size()));
  EXPECT_EQ(write(&bs), 0);
  // The length is taken from the writer's byte pointer, so the write callback must have flushed
  // its last bits before it returns.
  buf.resize(static_cast<size_t>(bs.pCurBuf - buf.data()));
  return buf;
}

// Returns -9999 for a name the trace did not print. The test expects no negative value, so a
// missing element fails its check instead of passing as 0.
long First(const std::multimap<std::string, long>& f, const std::string& name) {
  const auto it = f.find(name);
  return it == f.end() ? -9999 : it->second;
}

TEST(ParamSetsPeerTest, FfmpegParsesTheWrittenSpsAndPps) {
  SLayerParamConfig layer{};
  layer.iVideoWidth = 1270;
  layer.iVideoHeight = 720;
  layer.fFrameRate = 30;
  layer.iSpatialBitrate = 2500000;
  layer.uiProfileIdc = 100;
  layer.sVui.bVuiParamPresentFlag = true;
  layer.sVui.bVideoSignalTypePresent = true;
  layer.sVui.uiVideoFormat = 5;
  layer.sVui.bFullRange = true;
  layer.sVui.bColorDescriptionPresent = true;
  layer.sVui.uiColorPrimaries = 1;
  layer.sVui.uiTransferCharacteristics = 1;
  layer.sVui.uiColorMatrix = 1;
  SLumoSps sps;
  InitSequenceParameterSet(&sps, &layer, 1270, 720, 2, 0, true, 1, false);
  SLumoPps pps;
  ASSERT_EQ(InitPictureParameterSet(&pps, &sps, nullptr, 0, true, false, true, false, true), 0);
  std::string stream;
  AppendNal(&stream, NAL_UNIT_SPS, Rbsp([&](SBitWriter* bs) { return WriteSpsRbsp(bs, sps); }));
  AppendNal(&stream, NAL_UNIT_PPS, Rbsp([&](SBitWriter* bs) { return WritePpsRbsp(bs, pps); }));

  qx::test::TempDir dir("h264-paramsets");
  const std::string file = dir.File("sets.h264");
  ASSERT_TRUE(qx::test::WriteFile(file, stream));
  // The stream is copied, not decoded, and ffmpeg logs to stderr, so the trace is read from r.err.
  // Just the start of the command is asserted, not its exit status.
  const qx::test::CommandResult r = qx::test::RunCommand(
      {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "verbose", "-f", "h264", "-i", file, "-c",
       "copy", "-bsf:v", "trace_headers", "-f", "null", "-"});
  ASSERT_TRUE(r.started) << r.error;
  const std::multimap<std::string, long> f = TraceHeaderFields(r.err);
  // Both units parsed, without a complaint of the parser (the null output has no picture to
  // open with, which is not the parser's concern).
  EXPECT_NE(r.err.find("Sequence Parameter Set"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Picture Parameter Set"), std::string::npos) << r.err;
  for (const char* complaint :
       {"Failed to read", "Invalid value", "out of range", "Decomposition unimplemented"}) {
    EXPECT_EQ(r.err.find(complaint), std::string::npos) << complaint << "\n" << r.err;
  }
  EXPECT_EQ(First(f, "profile_idc"), 100);
  // The layer sets no level, so this one is derived: 80 x 45 = 3600 macroblocks at 30 pictures a
  // second make 108000 a second, exactly the limits of level 3.1.
  EXPECT_EQ(First(f, "level_idc"), 31);
  EXPECT_EQ(First(f, "chroma_format_idc"), 1);
  EXPECT_EQ(First(f, "log2_max_frame_num_minus4"), 11);
  EXPECT_EQ(First(f, "log2_max_pic_order_cnt_lsb_minus4"), 12);
  EXPECT_EQ(First(f, "max_num_ref_frames"), 2);
  // A width of 1270 rounds up to 80 macroblocks, written as 79; 720 lines are 45 rows, written as
  // 44.
  EXPECT_EQ(First(f, "pic_width_in_mbs_minus1"), 79);
  EXPECT_EQ(First(f, "pic_height_in_map_units_minus1"), 44);
  EXPECT_EQ(First(f, "frame_cropping_flag"), 1);
  // The coded width of 1280 exceeds the picture by 10 samples, and 4:2:0 cropping counts in units
  // of two, hence 5.
  EXPECT_EQ(First(f, "frame_crop_right_offset"), 5);
  EXPECT_EQ(First(f, "video_format"), 5);
  EXPECT_EQ(First(f, "video_full_range_flag"), 1);
  EXPECT_EQ(First(f, "colour_primaries"), 1);
  EXPECT_EQ(First(f, "max_dec_frame_buffering"), 2);
  EXPECT_EQ(First(f, "entropy_coding_mode_flag"), 1);
  EXPECT_EQ(First(f, "deblocking_filter_control_present_flag"), 1);
  EXPECT_EQ(First(f, "transform_8x8_mode_flag"), 1);
  EXPECT_EQ(First(f, "pic_init_qp_minus26"), 0);
}

}  // namespace
}  // namespace lumo
