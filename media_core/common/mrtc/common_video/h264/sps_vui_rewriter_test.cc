/*
 * Checks SPS parsing and VUI rewriting on payloads built bit by bit, with no recorded streams. A
 * test adjusts a few SpsFields, SpsBits turns them into syntax, and Escaped gives the form that
 * ParseSps and ParseAndRewriteSps take. The rewriter's output is also fed back into the parser and
 * into the rewriter itself. Where several causes could give the same result, a captured log
 * message shows which path was taken.
 */
#include "media_core/common/mrtc/common_video/h264/sps_vui_rewriter.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/bits/bit_buffer.h"
#include "media_core/common/mrtc/common_video/h264/h264_common.h"
#include "media_core/common/mrtc/common_video/h264/h264_test_util.h"
#include "media_core/common/mrtc/common_video/h264/sps_parser.h"
#include "tests/support/log_capture.h"

namespace mrtc {
namespace {

using test::Bits;
using test::SpsBits;
using test::SpsFields;

// Yields the payload alone, without the start code and NAL header byte that AnnexBNal adds,
// because the parser and the rewriter both expect to start after that byte.
std::vector<uint8_t> Escaped(const std::vector<uint8_t>& rbsp) {
  rtc::Buffer out;
  H264::EscapeRbsp(rbsp.data(), rbsp.size(), &out);
  return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

TEST(SpsParserTest, ReadsSizeAndFields) {
  // The values differ from the SpsState defaults where possible, so a field that was skipped or
  // read out of step shows up. With pic_order_cnt_type 0 the extra lsb-length code is also in the
  // path.
  SpsFields f;
  f.width_mbs = 120;
  f.height_mbs = 68;
  f.crop_bottom = 4;  // 1088 - 8 = 1080
  f.log2_max_frame_num_minus4 = 11;
  f.pic_order_cnt_type = 0;
  f.max_num_ref_frames = 4;
  const std::vector<uint8_t> sps = Escaped(SpsBits(f).Rbsp());
  std::optional<SpsParser::SpsState> state = SpsParser::ParseSps(sps.data(), sps.size());
  ASSERT_TRUE(state);
  EXPECT_EQ(1920u, state->width);
  EXPECT_EQ(1080u, state->height);
  EXPECT_EQ(11u, state->log2_max_frame_num_minus4);
  EXPECT_EQ(0u, state->pic_order_cnt_type);
  EXPECT_EQ(4u, state->max_num_ref_frames);
  EXPECT_EQ(1u, state->frame_mbs_only_flag);
  EXPECT_EQ(0u, state->vui_params_present);
  // Baseline has no chroma syntax and so is 4:2:0.
  EXPECT_EQ(1u, state->chroma_array_type);
}

TEST(SpsParserTest, HighProfileScalingListsAreRefused) {
  qx::test::LogCapture sink(rtc::LS_WARNING);
  SpsFields f;
  f.profile_idc = 100;
  // Sets the matrix flag and marks the first list as present, which is enough for the parser to
  // stop; no list data is needed.
  f.scaling_list = true;
  const std::vector<uint8_t> sps = Escaped(SpsBits(f).Rbsp());
  EXPECT_FALSE(SpsParser::ParseSps(sps.data(), sps.size()));
  EXPECT_NE(std::string::npos,
            sink.last().find("SPS contains scaling lists, which are unsupported."));

  // The same profile without the matrix must parse, which shows that the refusal comes from the
  // list and not from profile 100. The size is the default 11 by 9 macroblocks, so 176x144.
  f.scaling_list = false;
  const std::vector<uint8_t> plain = Escaped(SpsBits(f).Rbsp());
  std::optional<SpsParser::SpsState> state = SpsParser::ParseSps(plain.data(), plain.size());
  ASSERT_TRUE(state);
  EXPECT_EQ(176u, state->width);
  EXPECT_EQ(144u, state->height);
}

TEST(SpsParserTest, EveryTruncationFails) {
  // The default fields take 51 bits, so 7 bytes with the stop bit and alignment. The loop tries
  // prefixes of 0 to 5 bytes, and each one ends before the VUI flag.
  const std::vector<uint8_t> sps = Escaped(SpsBits(SpsFields()).Rbsp());
  // The last byte holds only the VUI flag's tail and the stop bit.
  for (size_t length = 0; length + 1 < sps.size(); ++length) {
    EXPECT_FALSE(SpsParser::ParseSps(sps.data(), length)) << length;
  }
}

// poc_type is both the input written to the SPS and the value expected back in the parsed state.
struct RewriteCase {
  const char* name;
  uint32_t poc_type;
  SpsVuiRewriter::ParseResult expected;
};

TEST(SpsVuiRewriterTest, ResultsTable) {
  const RewriteCase cases[] = {
      {"poc type 2 passes unchanged", 2, SpsVuiRewriter::kPocOk},
      {"poc type 0 without VUI is rewritten", 0, SpsVuiRewriter::kVuiRewritten},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    SpsFields f;
    f.pic_order_cnt_type = c.poc_type;
    const std::vector<uint8_t> sps = Escaped(SpsBits(f).Rbsp());
    std::optional<SpsParser::SpsState> state;
    rtc::Buffer out;
    EXPECT_EQ(c.expected, SpsVuiRewriter::ParseAndRewriteSps(sps.data(), sps.size(), &state, &out));
    ASSERT_TRUE(state);
    EXPECT_EQ(c.poc_type, state->pic_order_cnt_type);
    // The output is checked in both directions: kPocOk is returned before anything is written, so
    // the buffer must stay empty.
    EXPECT_EQ(c.expected == SpsVuiRewriter::kVuiRewritten, out.size() > 0);
  }
  std::optional<SpsParser::SpsState> state;
  rtc::Buffer out;
  // One byte is enough for profile_idc, but the read of the constraint flags then fails. The state
  // is assigned only after a successful parse, so it stays empty.
  const uint8_t garbage[] = {0x42};
  EXPECT_EQ(SpsVuiRewriter::kFailure,
            SpsVuiRewriter::ParseAndRewriteSps(garbage, sizeof(garbage), &state, &out));
  EXPECT_FALSE(state);
}

// The rewritten SPS parses to the same state, carries the wanted restriction, and a second
// rewrite finds nothing to do.
TEST(SpsVuiRewriterTest, RewriteIsStableAndKeepsTheSps) {
  // 23 macroblock rows make 368, and cropping 4 units of 2 rows leaves 360. Size and cropping lie
  // before the VUI, so the rewrite has to carry them over untouched.
  SpsFields f;
  f.pic_order_cnt_type = 0;
  f.max_num_ref_frames = 3;
  f.width_mbs = 40;
  f.height_mbs = 23;
  f.crop_bottom = 4;
  const std::vector<uint8_t> sps = Escaped(SpsBits(f).Rbsp());
  std::optional<SpsParser::SpsState> first;
  rtc::Buffer rewritten;
  ASSERT_EQ(SpsVuiRewriter::kVuiRewritten,
            SpsVuiRewriter::ParseAndRewriteSps(sps.data(), sps.size(), &first, &rewritten));

  std::optional<SpsParser::SpsState> reparsed =
      SpsParser::ParseSps(rewritten.data(), rewritten.size());
  ASSERT_TRUE(reparsed);
  EXPECT_EQ(640u, reparsed->width);
  EXPECT_EQ(360u, reparsed->height);
  EXPECT_EQ(1u, reparsed->vui_params_present);
  EXPECT_EQ(first->max_num_ref_frames, reparsed->max_num_ref_frames);

  // The first pass wrote max_num_reorder_frames 0 and max_dec_frame_buffering 3. As 3 does not
  // exceed max_num_ref_frames, the second pass returns kVuiOk before it appends any output.
  std::optional<SpsParser::SpsState> second;
  rtc::Buffer again;
  qx::test::LogCapture sink(rtc::LS_INFO);
  EXPECT_EQ(SpsVuiRewriter::kVuiOk, SpsVuiRewriter::ParseAndRewriteSps(
                                        rewritten.data(), rewritten.size(), &second, &again));
  EXPECT_EQ(0u, again.size());
  EXPECT_NE(std::string::npos, sink.last().find("VUI bitstream already contains an optimal VUI."));
}

TEST(SpsVuiRewriterTest, TruncatedVuiFails) {
  SpsFields f;
  // Type 0 is needed to reach the VUI code, since the default type 2 would return kPocOk first.
  f.pic_order_cnt_type = 0;
  Bits b = SpsBits(f);
  std::vector<uint8_t> rbsp = b.Rbsp();
  // Claim a VUI (the flag is the last bit before the stop bit) and give none.
  const size_t flag_bit = b.size() - 1;
  // The SPS has 50 bits here, so the flag is bit 49: byte 6, mask 0x40. Once it is set, the stop
  // bit behind it is read as aspect_ratio_info_present_flag, and the 5 zero bits left are too few
  // for the 8-bit aspect_ratio_idc.
  rbsp[flag_bit / 8] |= static_cast<uint8_t>(0x80 >> (flag_bit % 8));
  rbsp.resize((flag_bit + 8) / 8);
  const std::vector<uint8_t> sps = Escaped(rbsp);
  std::optional<SpsParser::SpsState> state;
  rtc::Buffer out;
  // The failed read logs its own error first. The message checked below is logged after it by
  // ParseAndRewriteSps, which shows that the SPS fields parsed and the VUI copy failed.
  qx::test::LogCapture sink(rtc::LS_ERROR);
  EXPECT_EQ(SpsVuiRewriter::kFailure,
            SpsVuiRewriter::ParseAndRewriteSps(sps.data(), sps.size(), &state, &out));
  EXPECT_NE(std::string::npos, sink.last().find("Failed to parse/copy SPS VUI."));
}

}  // namespace
}  // namespace mrtc
