// The bitstream helpers against real streams: x264 (through ffmpeg) writes them, ffmpeg's
// trace_headers filter says what every header field holds.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/bits/bit_buffer.h"
#include "media_core/common/mrtc/common_video/h264/h264_bitstream_parser.h"
#include "media_core/common/mrtc/common_video/h264/h264_common.h"
#include "media_core/common/mrtc/common_video/h264/h264_test_util.h"
#include "media_core/common/mrtc/common_video/h264/sps_vui_rewriter.h"
#include "tests/support/media_tools.h"
#include "tests/support/test_kit.h"

namespace mrtc {
namespace {

using Bytes = std::vector<uint8_t>;
using qx::test::ReadFile;
using qx::test::RunCommand;
using qx::test::Succeeded;
using qx::test::TempDir;
using qx::test::WriteFile;

struct TraceField {
  std::string name;
  int64_t value;
};

// Every field line of `ffmpeg -bsf:v trace_headers`, in stream order.
std::vector<TraceField> TraceHeaders(const std::string& path) {
  // With -c copy the packets pass through without re-encoding, so the trace describes the bytes in
  // the file. The null output discards the media, and the field lines are read from stderr.
  const qx::test::CommandResult result =
      RunCommand({"ffmpeg", "-hide_banner", "-nostats", "-i", path, "-c", "copy", "-bsf:v",
                  "trace_headers", "-f", "null", "-"});
  EXPECT_TRUE(Succeeded(result));
  std::vector<TraceField> fields;
  std::istringstream lines(result.err);
  std::string line;
  while (std::getline(lines, line)) {
    // Other ffmpeg messages share stderr, so lines without the filter's prefix are dropped. The
    // prefix goes on with an address that can differ between runs, hence the search for the
    // closing bracket.
    const size_t prefix = line.find("[trace_headers @ ");
    if (prefix == std::string::npos) continue;
    const size_t body = line.find("] ", prefix);
    if (body == std::string::npos) continue;
    std::istringstream words(line.substr(body + 2));
    std::vector<std::string> tokens;
    std::string token;
    while (words >> token) tokens.push_back(token);
    // "<bit position> <name> <bits> = <value>"
    if (tokens.size() != 5 || tokens[3] != "=") continue;
    // From "12 slice_qp_delta 00101 = -2" the name is token 1 and the value token 4; the bit
    // position and the raw bits are dropped.
    fields.push_back({tokens[1], std::stoll(tokens[4])});
  }
  return fields;
}

// Encodes 30 frames of a generated 320x240 test picture to a raw H.264 file. A failed ffmpeg run
// is recorded as a test failure, but the path is still returned.
std::string Encode(const TempDir& dir, const std::string& name,
                   const std::vector<std::string>& options) {
  const std::string path = dir.File(name + ".h264");
  std::vector<std::string> argv = {
      "ffmpeg",    "-v", "error",    "-f",      "lavfi", "-i",     "testsrc2=size=320x240:rate=25",
      "-frames:v", "30", "-pix_fmt", "yuv420p", "-c:v",  "libx264"};
  // The case's options go between the codec choice and the output path, because ffmpeg applies
  // options to the next file named after them.
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-f", "h264", "-y", path});
  EXPECT_TRUE(Succeeded(RunCommand(argv)));
  return path;
}

Bytes ReadBytes(const std::string& path) {
  std::optional<std::string> data = ReadFile(path);
  EXPECT_TRUE(data.has_value()) << path;
  return data ? Bytes(data->begin(), data->end()) : Bytes();
}

struct EncoderCase {
  std::string name;
  std::vector<std::string> options;
  // Whether x264 codes some slice at QP 0 (the lowest value the parser must still report).
  bool reaches_qp_zero = false;
};

// Every slice's QP, read NAL unit by NAL unit, equals 26 + pic_init_qp_minus26 + slice_qp_delta
// as trace_headers shows it.
TEST(H264PeerTest, SliceQpMatchesTraceHeaders) {
  // The cases vary what comes before slice_qp_delta in the slice header, such as B slices,
  // weighted prediction, interlaced coding and CABAC or CAVLC. A field read with the wrong length
  // there would shift the QP bits and show up as a mismatch.
  const std::vector<EncoderCase> cases = {
      {"baseline_slices", {"-profile:v", "baseline", "-b:v", "400k", "-x264-params", "slices=3"}},
      {"main_cabac_b_weightp",
       {"-profile:v", "main", "-b:v", "300k", "-x264-params",
        "bframes=3:weightp=2:ref=3:b-pyramid=normal"}},
      {"high_weightb_mbaff",
       {"-profile:v", "high", "-b:v", "600k", "-flags", "+ildct", "-x264-params",
        "bframes=2:weightb=1:weightp=1:interlaced=1:slices=2"}},
      {"high_crf_cavlc",
       {"-profile:v", "high", "-crf", "30", "-x264-params", "cabac=0:bframes=1:slices=4"}},
      // The host codec's settings with one or two threads: one or two slices per picture; the
      // first at a rate that takes x264 down to QP 0 (slice_qp_delta -26), a real value.
      {"host_high_one_slice_qp0",
       {"-preset", "ultrafast", "-tune", "zerolatency", "-profile:v", "high", "-x264-params",
        "cabac=1:8x8dct=1", "-threads", "1", "-g", "10", "-keyint_min", "10", "-sc_threshold", "0",
        "-b:v", "3000k"},
       true},
      {"host_main_two_slices",
       {"-preset", "ultrafast", "-tune", "zerolatency", "-profile:v", "main", "-x264-params",
        "cabac=1", "-threads", "2", "-g", "10", "-keyint_min", "10", "-sc_threshold", "0", "-crf",
        "23"}},
      {"host_baseline_one_slice",
       {"-preset", "ultrafast", "-tune", "zerolatency", "-profile:v", "baseline", "-threads", "1",
        "-b:v", "800k", "-maxrate", "800k", "-bufsize", "800k"}},
  };
  TempDir dir("h264-qp");
  for (const EncoderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Encode(dir, c.name, c.options);
    std::vector<int> expected;
    int64_t pic_init_qp_minus26 = 0;
    // Fields come in stream order, so the last pic_init_qp_minus26 seen goes with the slices after
    // it. With 0 there and a delta of -26, the expected QP is 26 + 0 - 26 = 0.
    for (const TraceField& field : TraceHeaders(path)) {
      if (field.name == "pic_init_qp_minus26") pic_init_qp_minus26 = field.value;
      if (field.name == "slice_qp_delta") {
        expected.push_back(static_cast<int>(26 + pic_init_qp_minus26 + field.value));
      }
    }
    ASSERT_GE(expected.size(), 30u);
    if (c.reaches_qp_zero) {
      EXPECT_EQ(0, *std::min_element(expected.begin(), expected.end()));
    }

    const Bytes stream = ReadBytes(path);
    H264BitstreamParser parser;
    size_t slice = 0;
    for (const H264::NaluIndex& index : H264::FindNaluStartIndices(stream.data(), stream.size())) {
      // The parser takes Annex B data, so the unit is passed with its own start code. The size is
      // the start code length, 3 or 4, plus the payload.
      const uint8_t* nal = stream.data() + index.start_offset;
      const size_t size =
          static_cast<size_t>(index.payload_start_offset - index.start_offset + index.payload_size);
      // One parser takes the units one call at a time, so the SPS and PPS must last from call to
      // call. Units that are not slices must be accepted too.
      ASSERT_TRUE(parser.ParseBitstream(nal, size)) << "NAL unit at " << index.start_offset;
      const uint8_t type = H264::NaluTypeOf(stream[index.payload_start_offset]);
      if (type != H264::kSlice && type != H264::kIdr) continue;
      ASSERT_LT(slice, expected.size());
      int qp = -1;
      ASSERT_TRUE(parser.GetLastSliceQp(&qp));
      EXPECT_EQ(expected[slice], qp) << "slice " << slice;
      ++slice;
    }
    // Catches slices that the scan missed, which the comparison inside the loop cannot see.
    EXPECT_EQ(expected.size(), slice);

    // The whole stream in one call ends on the last slice.
    H264BitstreamParser whole;
    ASSERT_TRUE(whole.ParseBitstream(stream.data(), stream.size()));
    int qp = -1;
    ASSERT_TRUE(whole.GetLastSliceQp(&qp));
    EXPECT_EQ(expected.back(), qp);
  }
}

// Replaces the payload of every SPS NAL unit with `sps_payload` (after the header byte).
Bytes ReplaceSps(const Bytes& stream, const Bytes& sps_payload) {
  Bytes out;
  for (const H264::NaluIndex& index : H264::FindNaluStartIndices(stream.data(), stream.size())) {
    const uint8_t* start = stream.data() + index.start_offset;
    const uint8_t* payload = stream.data() + index.payload_start_offset;
    if (H264::NaluTypeOf(payload[0]) == H264::kSps) {
      // Keeps the start code and the NAL header byte of the original unit and exchanges only what
      // follows. sps_payload goes in as it is, so it must already hold its emulation-prevention
      // bytes.
      out.insert(out.end(), start, payload + 1);
      out.insert(out.end(), sps_payload.begin(), sps_payload.end());
    } else {
      out.insert(out.end(), start, payload + index.payload_size);
    }
  }
  return out;
}

// Returns the payload behind the header byte, still escaped, which is the form ParseAndRewriteSps
// is given. The result is empty when the stream has no SPS.
Bytes FirstSpsPayload(const Bytes& stream) {
  for (const H264::NaluIndex& index : H264::FindNaluStartIndices(stream.data(), stream.size())) {
    const uint8_t* payload = stream.data() + index.payload_start_offset;
    if (H264::NaluTypeOf(payload[0]) == H264::kSps) {
      return Bytes(payload + 1, payload + index.payload_size);
    }
  }
  return Bytes();
}

// The fields of the first SPS of a trace (up to the first PPS field).
std::map<std::string, int64_t> FirstSpsFields(const std::vector<TraceField>& trace) {
  std::map<std::string, int64_t> fields;
  for (const TraceField& f : trace) {
    // This is the first field of a PPS, so stopping here keeps PPS fields and those of a later SPS
    // out of the map.
    if (f.name == "pic_parameter_set_id") break;
    fields.emplace(f.name, f.value);
  }
  return fields;
}

// The rewritten SPS must promise no reordering and a buffer equal to the reference frames: with
// max_num_ref_frames 2, max_dec_frame_buffering is 2 and max_num_reorder_frames 0. A failed ASSERT
// leaves only this function, and the calling test goes on.
void ExpectRewrittenVui(const std::map<std::string, int64_t>& sps) {
  ASSERT_EQ(1,
            sps.count("vui_parameters_present_flag") ? sps.at("vui_parameters_present_flag") : 0);
  ASSERT_TRUE(sps.count("bitstream_restriction_flag"));
  EXPECT_EQ(1, sps.at("bitstream_restriction_flag"));
  EXPECT_EQ(0, sps.at("max_num_reorder_frames"));
  EXPECT_EQ(sps.at("max_num_ref_frames"), sps.at("max_dec_frame_buffering"));
}

// An SPS with B-frames, colour description, timing and NAL HRD parameters: the rewrite keeps every
// VUI field and only changes the reordering limits.
TEST(H264PeerTest, RewrittenSpsIsAcceptedWithTheWrittenVui) {
  TempDir dir("h264-vui");
  const std::string path = Encode(
      dir, "hrd",
      {"-b:v", "300k", "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
       "-x264-params", "bframes=2:ref=4:nal-hrd=vbr:vbv-maxrate=500:vbv-bufsize=1000"});
  const Bytes stream = ReadBytes(path);
  const Bytes sps = FirstSpsPayload(stream);
  ASSERT_FALSE(sps.empty());
  const std::map<std::string, int64_t> original = FirstSpsFields(TraceHeaders(path));
  // Confirms that the source does allow reordering; if this were already 0, the test could not
  // show that the rewrite changes it.
  ASSERT_EQ(2, original.at("max_num_reorder_frames"));

  std::optional<SpsParser::SpsState> state;
  rtc::Buffer rewritten;
  ASSERT_EQ(SpsVuiRewriter::kVuiRewritten,
            SpsVuiRewriter::ParseAndRewriteSps(sps.data(), sps.size(), &state, &rewritten));
  EXPECT_EQ(320u, state->width);
  EXPECT_EQ(240u, state->height);

  const std::string out_path = dir.File("rewritten.h264");
  // Each SPS in the stream is replaced, so a repeated one cannot bring the old limits back.
  const Bytes out =
      ReplaceSps(stream, Bytes(rewritten.data(), rewritten.data() + rewritten.size()));
  ASSERT_TRUE(WriteFile(out_path, std::string(out.begin(), out.end())));
  const std::map<std::string, int64_t> sps_fields = FirstSpsFields(TraceHeaders(out_path));
  ExpectRewrittenVui(sps_fields);
  // The names cover a field before the VUI, pic_width_in_mbs_minus1 (320 / 16 - 1 = 19), and VUI
  // fields ahead of the two changed limits. A copy that dropped or added a bit would garble them.
  for (const char* kept :
       {"colour_primaries", "transfer_characteristics", "matrix_coefficients", "time_scale",
        "num_units_in_tick", "nal_hrd_parameters_present_flag", "cpb_size_scale",
        "initial_cpb_removal_delay_length_minus1", "dpb_output_delay_length_minus1",
        "log2_max_mv_length_horizontal", "aspect_ratio_idc", "pic_width_in_mbs_minus1"}) {
    ASSERT_TRUE(sps_fields.count(kept)) << kept;
    EXPECT_EQ(original.at(kept), sps_fields.at(kept)) << kept;
  }
  // Decoding the whole file checks that the new SPS still fits the untouched slices.
  const qx::test::CommandResult decode =
      RunCommand({"ffmpeg", "-v", "error", "-i", out_path, "-f", "null", "-"});
  EXPECT_TRUE(Succeeded(decode));
}

// An x264 SPS cut at its VUI flag and closed without VUI: the rewrite adds a VUI holding only
// the restriction.
TEST(H264PeerTest, SpsWithoutVuiGetsOne) {
  TempDir dir("h264-novui");
  const std::string path = Encode(dir, "plain", {"-x264-params", "bframes=1:ref=2"});
  const Bytes stream = ReadBytes(path);
  const Bytes sps = FirstSpsPayload(stream);
  ASSERT_FALSE(sps.empty());
  // Bit position of vui_parameters_present_flag after the header byte, from the trace.
  int64_t flag_bit = -1;
  {
    // The trace is run again because TraceHeaders drops the bit position, which is what is needed
    // here.
    const qx::test::CommandResult result =
        RunCommand({"ffmpeg", "-hide_banner", "-nostats", "-i", path, "-c", "copy", "-bsf:v",
                    "trace_headers", "-f", "null", "-"});
    std::istringstream lines(result.err);
    std::string line;
    while (std::getline(lines, line) && flag_bit < 0) {
      const size_t at = line.find("vui_parameters_present_flag");
      if (at == std::string::npos) continue;
      std::istringstream words(line.substr(line.find("] ") + 2));
      words >> flag_bit;
      // The printed position counts the NAL header byte, which sps does not contain: bit 100 in
      // the trace would be bit 92 here.
      flag_bit -= 8;
    }
  }
  ASSERT_GT(flag_bit, 0);
  // Escape bytes have to go before bits are counted, as each one would push the flag eight bits
  // further on.
  const Bytes rbsp = H264::UnescapeRbsp(sps.data(), sps.size());
  rtc::BitBuffer reader(rbsp.data(), rbsp.size());
  test::Bits bits;
  // Copies what stands in front of the flag bit by bit, because the flag need not fall on a byte
  // boundary.
  for (int64_t i = 0; i < flag_bit; ++i) {
    uint32_t bit = 0;
    ASSERT_TRUE(reader.ReadBits(&bit, 1));
    bits.U(bit, 1);
  }
  bits.U(0, 1);
  const Bytes no_vui_rbsp = bits.Rbsp();
  rtc::Buffer no_vui;
  // Back to the escaped form, as the rewriter takes a payload the way it stands in a stream.
  H264::EscapeRbsp(no_vui_rbsp.data(), no_vui_rbsp.size(), &no_vui);

  std::optional<SpsParser::SpsState> state;
  rtc::Buffer rewritten;
  ASSERT_EQ(SpsVuiRewriter::kVuiRewritten,
            SpsVuiRewriter::ParseAndRewriteSps(no_vui.data(), no_vui.size(), &state, &rewritten));
  // The state describes the SPS that came in, so the flag reads 0 although the output now has a
  // VUI.
  EXPECT_EQ(0u, state->vui_params_present);
  const std::string out_path = dir.File("novui.h264");
  const Bytes out =
      ReplaceSps(stream, Bytes(rewritten.data(), rewritten.data() + rewritten.size()));
  ASSERT_TRUE(WriteFile(out_path, std::string(out.begin(), out.end())));
  const std::map<std::string, int64_t> fields = FirstSpsFields(TraceHeaders(out_path));
  ExpectRewrittenVui(fields);
  // These check the rest of the added VUI: no timing info, and set values for the restriction
  // fields written along with the two limits. max_num_ref_frames is 2 from ref=2 and must come
  // through unchanged.
  EXPECT_EQ(0, fields.at("timing_info_present_flag"));
  EXPECT_EQ(1, fields.at("motion_vectors_over_pic_boundaries_flag"));
  EXPECT_EQ(2, fields.at("max_bytes_per_pic_denom"));
  EXPECT_EQ(1, fields.at("max_bits_per_mb_denom"));
  EXPECT_EQ(16, fields.at("log2_max_mv_length_vertical"));
  EXPECT_EQ(2, fields.at("max_num_ref_frames"));

  // Rewriting the result again finds nothing to do.
  std::optional<SpsParser::SpsState> again_state;
  // The first output already has the wanted limits, so the second pass must report kVuiOk, not
  // kVuiRewritten.
  rtc::Buffer again;
  EXPECT_EQ(SpsVuiRewriter::kVuiOk, SpsVuiRewriter::ParseAndRewriteSps(
                                        rewritten.data(), rewritten.size(), &again_state, &again));
  // Without B-frames x264 uses picture order type 2, which needs no rewrite.
  const Bytes no_b = ReadBytes(Encode(dir, "nob", {"-x264-params", "bframes=0"}));
  const Bytes no_b_sps = FirstSpsPayload(no_b);
  EXPECT_EQ(SpsVuiRewriter::kPocOk, SpsVuiRewriter::ParseAndRewriteSps(
                                        no_b_sps.data(), no_b_sps.size(), &again_state, &again));
}

// Truncated and bit-flipped real access units never make the parsers read out of bounds (run
// under AddressSanitizer).
TEST(H264PeerTest, MutatedRealStreamIsSafe) {
  TempDir dir("h264-fuzz");
  const Bytes stream =
      ReadBytes(Encode(dir, "fuzz", {"-x264-params", "bframes=2:slices=2:weightp=2"}));
  const std::vector<H264::NaluIndex> units =
      H264::FindNaluStartIndices(stream.data(), stream.size());
  ASSERT_GT(units.size(), 10u);
  const uint32_t seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937 rng(seed);
  for (int round = 0; round < 3000; ++round) {
    // SPS and PPS first, then one random later unit, mutated.
    const H264::NaluIndex& pick = units[2 + rng() % (units.size() - 2)];
    // The units before index 2 are copied unmutated, and the pick starts at index 2, so the parser
    // has intact parameter sets when it reaches the damaged unit.
    Bytes input(stream.begin(), stream.begin() + static_cast<long>(units[2].start_offset));
    Bytes unit(stream.begin() + static_cast<long>(pick.start_offset),
               stream.begin() + static_cast<long>(pick.payload_start_offset + pick.payload_size));
    if (rng() % 2) {
      // The new length lies between 4 and the full size, so the start code survives: for 20 bytes,
      // 4 + rng() % 17 gives 4 to 20.
      unit.resize(4 + rng() % (unit.size() - 3));
    } else {
      // Flips begin at index 4, so the start code stays whole. After a four-byte start code, index
      // 4 is the NAL header, so the unit's type can change too.
      for (int k = 0; k < 4; ++k)
        unit[4 + rng() % (unit.size() - 4)] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    input.insert(input.end(), unit.begin(), unit.end());
    H264BitstreamParser parser;
    // Arming lets the frame_num rewrite take part as well. The input is built anew each round, so
    // writes into it never reach stream.
    parser.SetFrameNumRewriteArmed(true);
    parser.ParseBitstream(input.data(), input.size());
  }
}

}  // namespace
}  // namespace mrtc
