/*
 * Runs H264BitstreamParser on small generated Annex B streams and checks which slice QP it
 * reports, which input it refuses and when it rewrites frame_num in the caller's buffer. The
 * helpers put an SPS and a PPS ahead of the slices, because a slice header can only be read once
 * the parser knows both. The last test feeds damaged input to the parser, the NAL unit finder and
 * the SPS parsers.
 */
#include "media_core/common/mrtc/common_video/h264/h264_bitstream_parser.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/bits/bit_buffer.h"
#include "media_core/common/mrtc/common_video/h264/h264_common.h"
#include "media_core/common/mrtc/common_video/h264/h264_test_util.h"
#include "media_core/common/mrtc/common_video/h264/sps_vui_rewriter.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_kit.h"

namespace mrtc {
namespace {

using Bytes = std::vector<uint8_t>;
using test::AnnexBNal;
using test::PpsRbsp;
using test::SliceRbsp;
using test::SpsBits;
using test::SpsFields;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The argument sets the width of frame_num in the slices that follow: 0 gives 4 bits and 11 gives
// 15. The third argument of SliceRbsp has to match that width.
Bytes Sps(uint32_t log2_max_frame_num_minus4 = 0) {
  SpsFields f;
  f.log2_max_frame_num_minus4 = log2_max_frame_num_minus4;
  return AnnexBNal(3, 7, SpsBits(f).Rbsp());
}
Bytes Pps(int32_t pic_init_qp_minus26) { return AnnexBNal(3, 8, PpsRbsp(pic_init_qp_minus26)); }

TEST(H264BitstreamParserTest, SliceBeforeParameterSetsGivesNoQp) {
  H264BitstreamParser parser;
  qx::test::LogCapture sink(rtc::LS_INFO);
  const Bytes idr = AnnexBNal(3, 5, SliceRbsp(true, 0, 4, 0));
  EXPECT_FALSE(parser.ParseBitstream(idr.data(), idr.size()));
  EXPECT_NE(std::string::npos, sink.last().find("Failed to parse bitstream. Error: 1"));
  // -1 is no valid QP, so finding it still there shows that a failed GetLastSliceQp leaves the
  // output alone.
  int qp = -1;
  EXPECT_FALSE(parser.GetLastSliceQp(&qp));
  EXPECT_EQ(-1, qp);
}

// The two flags are separate because a delta can be acceptable by itself and still lead to a QP
// outside 0..51, which is not reported.
struct QpCase {
  int32_t pic_init_qp_minus26;
  int32_t slice_qp_delta;
  bool parsed;  // the slice header is accepted
  bool valid;   // a QP comes out
  int qp;
};

TEST(H264BitstreamParserTest, QpTable) {
  // The QP is 26 + pic_init_qp_minus26 + slice_qp_delta, so {-3, 5} gives 28. {25, 1} gives 52 and
  // {-26, -1} gives -1: the header parses but no QP comes out. Deltas of 52 and -52 fail the
  // header itself, while 51 fails only on the sum of 77.
  const QpCase cases[] = {
      {0, 0, true, true, 26},  {-3, 5, true, true, 28},  {0, -26, true, true, 0},
      {25, 0, true, true, 51}, {25, 1, true, false, 0},  {-26, -1, true, false, 0},
      {0, 51, true, false, 0}, {0, 52, false, false, 0}, {0, -52, false, false, 0},
  };
  for (const QpCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.pic_init_qp_minus26) + " " + std::to_string(c.slice_qp_delta));
    H264BitstreamParser parser;
    const Bytes stream = Concat({Sps(), Pps(c.pic_init_qp_minus26),
                                 AnnexBNal(3, 5, SliceRbsp(true, 0, 4, c.slice_qp_delta))});
    EXPECT_EQ(c.parsed, parser.ParseBitstream(stream.data(), stream.size()));
    int qp = -1;
    EXPECT_EQ(c.valid, parser.GetLastSliceQp(&qp));
    if (c.valid) {
      EXPECT_EQ(c.qp, qp);
    }
  }
}

TEST(H264BitstreamParserTest, ParameterSetsPersistAcrossCalls) {
  H264BitstreamParser parser;
  const Bytes headers = Concat({Sps(), Pps(-4)});
  ASSERT_TRUE(parser.ParseBitstream(headers.data(), headers.size()));
  // The P slice comes in a call of its own, so it depends on the SPS and PPS kept from the first
  // call. The expected QP is 26 - 4 + 7 = 29.
  const Bytes p = AnnexBNal(2, 1, SliceRbsp(false, 1, 4, 7));
  ASSERT_TRUE(parser.ParseBitstream(p.data(), p.size()));
  int qp = 0;
  ASSERT_TRUE(parser.GetLastSliceQp(&qp));
  EXPECT_EQ(29, qp);
}

TEST(H264BitstreamParserTest, BadPpsQpIsRefused) {
  H264BitstreamParser parser;
  qx::test::LogCapture sink(rtc::LS_WARNING);
  const Bytes stream = Concat({Sps(), Pps(26)});
  EXPECT_FALSE(parser.ParseBitstream(stream.data(), stream.size()));
  EXPECT_NE(std::string::npos, sink.last().find("Unable to parse PPS from H264 bitstream."));
}

// Reads the 15 bits at the frame_num position of a P slice made by SliceRbsp (after the header
// byte: ue(0) = 1 bit, ue(5) = 5 bits, ue(0) = 1 bit).
uint32_t FrameNumOf(const Bytes& nal_with_start_code) {
  // Skips four start code bytes and the NAL header byte, then unescapes, since an inserted 03
  // would shift the bits behind it.
  const Bytes rbsp =
      H264::UnescapeRbsp(nal_with_start_code.data() + 5, nal_with_start_code.size() - 5);
  rtc::BitBuffer reader(rbsp.data(), rbsp.size());
  uint32_t value = 0;
  EXPECT_TRUE(reader.ConsumeBits(7));
  EXPECT_TRUE(reader.ReadBits(&value, 15));
  return value;
}

TEST(H264BitstreamParserTest, ArmedRewriteClosesFrameNumGaps) {
  H264BitstreamParser parser;
  Bytes headers = Concat({Sps(11), Pps(0)});
  ASSERT_TRUE(parser.ParseBitstream(headers.data(), headers.size()));
  Bytes idr = AnnexBNal(3, 5, SliceRbsp(true, 0, 15, 0));
  ASSERT_TRUE(parser.ParseBitstream(idr.data(), idr.size()));
  // Arming comes after the IDR because an IDR disarms the rewrite. The later slices count on from
  // the IDR's frame_num of 0.
  parser.SetFrameNumRewriteArmed(true);

  Bytes p1 = AnnexBNal(2, 1, SliceRbsp(false, 1, 15, 0));
  ASSERT_TRUE(parser.ParseBitstream(p1.data(), p1.size()));
  EXPECT_EQ(1u, FrameNumOf(p1));  // no gap: unchanged

  Bytes p2 = AnnexBNal(2, 1, SliceRbsp(false, 300, 15, 0));
  const Bytes before = p2;
  ASSERT_TRUE(parser.ParseBitstream(p2.data(), p2.size()));
  EXPECT_EQ(2u, FrameNumOf(p2));
  // Only the three bytes of the field may change.
  size_t changed = 0;
  for (size_t i = 0; i < p2.size(); ++i) changed += p2[i] != before[i] ? 1 : 0;
  EXPECT_LE(changed, 3u);

  // Once in progress every later slice is renumbered.
  Bytes p3 = AnnexBNal(2, 1, SliceRbsp(false, 301, 15, 0));
  // 301 follows 300 directly in the incoming numbering, yet it has to become 3, since the previous
  // slice now carries 2.
  ASSERT_TRUE(parser.ParseBitstream(p3.data(), p3.size()));
  EXPECT_EQ(3u, FrameNumOf(p3));

  // The const entry never writes: the slice stays as it came.
  Bytes p4 = AnnexBNal(2, 1, SliceRbsp(false, 302, 15, 0));
  const Bytes p4_copy = p4;
  // p4 is not const, so p4.data() would pick the writing overload. The pointer to const selects
  // the read-only one, which fails where a rewrite would be needed.
  const uint8_t* read_only = p4.data();
  EXPECT_FALSE(parser.ParseBitstream(read_only, p4.size()));
  EXPECT_EQ(p4_copy, p4);

  // An IDR disarms.
  Bytes idr2 = AnnexBNal(3, 5, SliceRbsp(true, 0, 15, 0));
  ASSERT_TRUE(parser.ParseBitstream(idr2.data(), idr2.size()));
  Bytes p5 = AnnexBNal(2, 1, SliceRbsp(false, 200, 15, 0));
  ASSERT_TRUE(parser.ParseBitstream(p5.data(), p5.size()));
  EXPECT_EQ(200u, FrameNumOf(p5));
}

TEST(H264BitstreamParserTest, RewriteNeedsFifteenBitFrameNum) {
  H264BitstreamParser parser;
  Bytes stream = Concat({Sps(0), Pps(0), AnnexBNal(3, 5, SliceRbsp(true, 0, 4, 0))});
  ASSERT_TRUE(parser.ParseBitstream(stream.data(), stream.size()));
  parser.SetFrameNumRewriteArmed(true);
  qx::test::LogCapture sink(rtc::LS_INFO);
  // 9 after 0 is a gap, so a rewrite is due, but the field is only 4 bits wide. The call has to
  // fail and leave each byte as it was.
  Bytes p = AnnexBNal(2, 1, SliceRbsp(false, 9, 4, 0));
  const Bytes before = p;
  EXPECT_FALSE(parser.ParseBitstream(p.data(), p.size()));
  EXPECT_EQ(before, p);
  // Counts the matching lines instead of looking at the last one, so a message logged twice fails
  // too.
  EXPECT_EQ(1, [&] {
    int n = 0;
    for (const std::string& line : sink.lines()) {
      n += line.find("frame_num bits != 15, cannot change it") != std::string::npos;
    }
    return n;
  }());
}

TEST(H264BitstreamParserTest, EmulationPreventionNearTheHeaderBlocksTheRewrite) {
  H264BitstreamParser parser;
  Bytes headers = Concat({Sps(11), Pps(0), AnnexBNal(3, 5, SliceRbsp(true, 0, 15, 0))});
  ASSERT_TRUE(parser.ParseBitstream(headers.data(), headers.size()));
  parser.SetFrameNumRewriteArmed(true);
  // frame_num 1 << 14 leaves fourteen zero bits, the three zero flags and the six leading zeros
  // of slice_qp_delta -32 follow: 00 00 01 in the slice header, escaped with 03 right after the
  // header's first bytes.
  Bytes p = AnnexBNal(2, 1, SliceRbsp(false, 0x4000, 15, -32));
  bool has_epb = false;
  // Starts behind the start code and the header byte. The seven bits before frame_num and its
  // leading 1 make 9B, so the payload begins 9B 00 00 03 and the match is at i = 6.
  for (size_t i = 5; i + 2 < p.size() && i < 12; ++i) {
    has_epb |= p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 3;
  }
  ASSERT_TRUE(has_epb);
  const Bytes before = p;
  qx::test::LogCapture sink(rtc::LS_INFO);
  EXPECT_FALSE(parser.ParseBitstream(p.data(), p.size()));
  EXPECT_EQ(before, p);
  bool logged = false;
  for (const std::string& line : sink.lines()) {
    logged |=
        line.find("emulation prevention code around org fn=16384, has 00") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

// Random bytes, random start codes and mutations of valid units: the parsers must never read
// outside their input (the AddressSanitizer build turns that into a failure).
TEST(H264BitstreamParserTest, MalformedInputIsSafe) {
  const uint32_t seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937 rng(seed);
  const Bytes valid = Concat({Sps(11), Pps(-2), AnnexBNal(3, 5, SliceRbsp(true, 0, 15, 3)),
                              AnnexBNal(2, 1, SliceRbsp(false, 1, 15, -4))});
  // The input kind goes by round % 3 and arming by round % 2, so within six rounds each kind runs
  // both armed and unarmed.
  for (int round = 0; round < 20000; ++round) {
    Bytes input;
    switch (round % 3) {
      case 0: {  // noise with start codes and NAL types sprinkled in
        input.resize(rng() % 96);
        for (uint8_t& b : input) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 3 : rng());
        for (int k = 0; k < 3 && input.size() > 5; ++k) {
          // The largest position is size - 5, so the type byte written at at + 3 still has one
          // byte after it.
          const size_t at = rng() % (input.size() - 4);
          input[at] = 0;
          input[at + 1] = 0;
          input[at + 2] = 1;
          const uint8_t types[] = {0x67, 0x68, 0x65, 0x41, 0x06, 0x09, 0x74, 0x75};
          input[at + 3] = types[rng() % 8];
        }
        break;
      }
      case 1: {  // a truncated valid stream
        input.assign(valid.begin(), valid.begin() + static_cast<long>(rng() % (valid.size() + 1)));
        break;
      }
      default: {  // a valid stream with flipped bits
        input = valid;
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < flips; ++k)
          input[rng() % input.size()] ^= static_cast<uint8_t>(1 << (rng() % 8));
        break;
      }
    }
    // Exactly sized heap copies, so one byte too far is caught.
    Bytes copy(input);
    H264BitstreamParser parser;
    parser.SetFrameNumRewriteArmed(round % 2 == 0);
    parser.ParseBitstream(copy.data(), copy.size());
    int qp = 0;
    if (parser.GetLastSliceQp(&qp)) {
      ASSERT_GE(qp, 0);
      ASSERT_LE(qp, 51);
    }
    for (const H264::NaluIndex& index : H264::FindNaluStartIndices(copy.data(), copy.size())) {
      ASSERT_LE(index.payload_start_offset + index.payload_size, copy.size());
      // Two start codes back to back give a unit of size 0. It has no header byte to skip, and
      // size - 1 would wrap around.
      if (index.payload_size < 1) continue;
      const uint8_t* payload = copy.data() + index.payload_start_offset + 1;
      const size_t size = static_cast<size_t>(index.payload_size) - 1;
      SpsParser::ParseSps(payload, size);
      std::optional<SpsParser::SpsState> state;
      rtc::Buffer out;
      SpsVuiRewriter::ParseAndRewriteSps(payload, size, &state, &out);
    }
  }
}

}  // namespace
}  // namespace mrtc
