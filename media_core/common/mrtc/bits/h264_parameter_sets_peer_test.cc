// H.264 parameter sets and an IDR picture written with rtc::BitBufferWriter, checked by
// ffmpeg: its trace_headers filter must see every field with the value written, the picture
// must decode to the declared size, and rtc::BitBuffer must read the same values back from the
// file.
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/bits/bit_buffer.h"
#include "tests/support/media_tools.h"

namespace rtc {
namespace {

using qx::test::CommandResult;
using qx::test::RunCommand;
using qx::test::TempDir;

enum class Coding { kBits, kUe, kSe };

struct Field {
  std::string name;
  Coding coding;
  size_t bits;  // for kBits
  int64_t value;
};

Field U(const std::string& name, size_t bits, int64_t value) {
  return {name, Coding::kBits, bits, value};
}
Field Ue(const std::string& name, int64_t value) { return {name, Coding::kUe, 0, value}; }
Field Se(const std::string& name, int64_t value) { return {name, Coding::kSe, 0, value}; }

// Signed values go out in their unsigned code: k > 0 -> 2k - 1, k <= 0 -> -2k.
uint32_t SignedToCode(int64_t value) {
  return static_cast<uint32_t>(value > 0 ? 2 * value - 1 : -2 * value);
}

[[nodiscard]] bool WriteField(BitBufferWriter& writer, const Field& field) {
  switch (field.coding) {
    case Coding::kBits:
      return writer.WriteBits(static_cast<uint64_t>(field.value), field.bits);
    case Coding::kUe:
      return writer.WriteExponentialGolomb(static_cast<uint32_t>(field.value));
    case Coding::kSe:
      return writer.WriteExponentialGolomb(SignedToCode(field.value));
  }
  return false;
}

[[nodiscard]] bool ReadField(BitBuffer& reader, const Field& field, int64_t* value) {
  uint32_t bits = 0;
  int32_t signed_value = 0;
  bool ok = false;
  switch (field.coding) {
    case Coding::kBits:
      ok = reader.ReadBits(&bits, field.bits);
      *value = bits;
      break;
    case Coding::kUe:
      ok = reader.ReadExponentialGolomb(&bits);
      *value = bits;
      break;
    case Coding::kSe:
      ok = reader.ReadSignedExponentialGolomb(&signed_value);
      *value = signed_value;
      break;
  }
  return ok;
}

std::vector<Field> NalHeader(int nal_ref_idc, int nal_unit_type) {
  return {U("forbidden_zero_bit", 1, 0), U("nal_ref_idc", 2, nal_ref_idc),
          U("nal_unit_type", 5, nal_unit_type)};
}

struct Picture {
  int width;
  int height;
};

// Baseline profile, level 3.1 (4.0 for 1080p), frame-only, picture order type 2.
std::vector<Field> SpsFields(const Picture& picture) {
  const int width_mbs = (picture.width + 15) / 16;
  const int height_mbs = (picture.height + 15) / 16;
  const int crop_bottom = (height_mbs * 16 - picture.height) / 2;  // in 2-row units for 4:2:0
  const int crop_right = (width_mbs * 16 - picture.width) / 2;
  std::vector<Field> fields = NalHeader(3, 7);
  const std::vector<Field> body = {
      U("profile_idc", 8, 66),
      U("constraint_set0_flag", 1, 1),
      U("constraint_set1_flag", 1, 1),
      U("constraint_set2_flag", 1, 0),
      U("constraint_set3_flag", 1, 0),
      U("constraint_set4_flag", 1, 0),
      U("constraint_set5_flag", 1, 0),
      U("reserved_zero_2bits", 2, 0),
      U("level_idc", 8, picture.height > 720 ? 40 : 31),
      Ue("seq_parameter_set_id", 0),
      Ue("log2_max_frame_num_minus4", 0),
      Ue("pic_order_cnt_type", 2),
      Ue("max_num_ref_frames", 1),
      U("gaps_in_frame_num_allowed_flag", 1, 0),
      Ue("pic_width_in_mbs_minus1", width_mbs - 1),
      Ue("pic_height_in_map_units_minus1", height_mbs - 1),
      U("frame_mbs_only_flag", 1, 1),
      U("direct_8x8_inference_flag", 1, 1),
  };
  fields.insert(fields.end(), body.begin(), body.end());
  if (crop_bottom != 0 || crop_right != 0) {
    const std::vector<Field> crop = {
        U("frame_cropping_flag", 1, 1),
        Ue("frame_crop_left_offset", 0),
        Ue("frame_crop_right_offset", crop_right),
        Ue("frame_crop_top_offset", 0),
        Ue("frame_crop_bottom_offset", crop_bottom),
    };
    fields.insert(fields.end(), crop.begin(), crop.end());
  } else {
    fields.push_back(U("frame_cropping_flag", 1, 0));
  }
  fields.push_back(U("vui_parameters_present_flag", 1, 0));
  return fields;
}

std::vector<Field> PpsFields() {
  std::vector<Field> fields = NalHeader(3, 8);
  const std::vector<Field> body = {
      Ue("pic_parameter_set_id", 0),
      Ue("seq_parameter_set_id", 0),
      U("entropy_coding_mode_flag", 1, 0),
      U("bottom_field_pic_order_in_frame_present_flag", 1, 0),
      Ue("num_slice_groups_minus1", 0),
      Ue("num_ref_idx_l0_default_active_minus1", 0),
      Ue("num_ref_idx_l1_default_active_minus1", 0),
      U("weighted_pred_flag", 1, 0),
      U("weighted_bipred_idc", 2, 0),
      Se("pic_init_qp_minus26", -3),
      Se("pic_init_qs_minus26", 0),
      Se("chroma_qp_index_offset", -2),
      U("deblocking_filter_control_present_flag", 1, 1),
      U("constrained_intra_pred_flag", 1, 0),
      U("redundant_pic_cnt_present_flag", 1, 0),
  };
  fields.insert(fields.end(), body.begin(), body.end());
  return fields;
}

std::vector<Field> SliceHeaderFields() {
  std::vector<Field> fields = NalHeader(3, 5);
  const std::vector<Field> body = {
      Ue("first_mb_in_slice", 0),
      Ue("slice_type", 7),  // I, and every slice of the picture is I
      Ue("pic_parameter_set_id", 0),
      U("frame_num", 4, 0),
      Ue("idr_pic_id", 0),
      U("no_output_of_prior_pics_flag", 1, 0),
      U("long_term_reference_flag", 1, 0),
      Se("slice_qp_delta", 2),
      Ue("disable_deblocking_filter_idc", 1),
  };
  fields.insert(fields.end(), body.begin(), body.end());
  return fields;
}

// Every macroblock I_16x16 with DC prediction, no coded coefficients: mb_type 3,
// intra_chroma_pred_mode 0 (DC), mb_qp_delta 0, an empty luma DC block (coeff_token "1").
// Without neighbours DC predicts 128, so the picture decodes to mid-grey.
[[nodiscard]] bool WriteGreyMacroblocks(BitBufferWriter& writer, int macroblocks) {
  for (int i = 0; i < macroblocks; ++i) {
    if (!writer.WriteExponentialGolomb(3) || !writer.WriteExponentialGolomb(0) ||
        !writer.WriteExponentialGolomb(0) || !writer.WriteBits(1, 1)) {
      return false;
    }
  }
  return true;
}

// The stop bit and zero bits up to the byte boundary; returns the RBSP size in bytes.
[[nodiscard]] bool WriteTrailingBits(BitBufferWriter& writer, size_t* size) {
  if (!writer.WriteBits(1, 1)) return false;
  size_t byte_offset = 0;
  size_t bit_offset = 0;
  writer.GetCurrentOffset(&byte_offset, &bit_offset);
  if (bit_offset != 0 && !writer.WriteBits(0, 8 - bit_offset)) return false;
  writer.GetCurrentOffset(&byte_offset, &bit_offset);
  *size = byte_offset;
  return true;
}

// Start code, then the RBSP with emulation-prevention bytes.
void AppendAnnexB(const std::vector<uint8_t>& rbsp, std::string* stream) {
  stream->append("\x00\x00\x00\x01", 4);
  int zeros = 0;
  for (uint8_t byte : rbsp) {
    if (zeros >= 2 && byte <= 3) {
      stream->push_back(3);
      zeros = 0;
    }
    stream->push_back(static_cast<char>(byte));
    zeros = byte == 0 ? zeros + 1 : 0;
  }
}

// The RBSPs of an Annex B stream: split at the start codes, emulation-prevention bytes
// removed. A unit never ends in a zero byte (its last byte holds the stop bit), so zeros before
// a start code belong to the start code.
std::vector<std::vector<uint8_t>> SplitAnnexB(const std::string& stream) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) starts.push_back(i + 3);
  }
  std::vector<std::vector<uint8_t>> units;
  for (size_t n = 0; n < starts.size(); ++n) {
    const size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : stream.size();
    std::vector<uint8_t> unit;
    int zeros = 0;
    for (size_t i = starts[n]; i < end; ++i) {
      const uint8_t byte = static_cast<uint8_t>(stream[i]);
      if (zeros >= 2 && byte == 3) {
        zeros = 0;
        continue;
      }
      unit.push_back(byte);
      zeros = byte == 0 ? zeros + 1 : 0;
    }
    while (!unit.empty() && unit.back() == 0) unit.pop_back();
    units.push_back(std::move(unit));
  }
  return units;
}

std::vector<uint8_t> WriteUnit(const std::vector<Field>& fields, int grey_macroblocks) {
  std::vector<uint8_t> bytes(64 + static_cast<size_t>(grey_macroblocks), 0);
  BitBufferWriter writer(bytes.data(), bytes.size());
  for (const Field& field : fields) {
    EXPECT_TRUE(WriteField(writer, field)) << field.name;
  }
  EXPECT_TRUE(WriteGreyMacroblocks(writer, grey_macroblocks));
  size_t size = 0;
  EXPECT_TRUE(WriteTrailingBits(writer, &size));
  bytes.resize(size);
  return bytes;
}

// (name, value) of every traced syntax element, in order, per NAL unit.
std::vector<std::vector<std::pair<std::string, int64_t>>> ParseTrace(const std::string& log) {
  std::vector<std::vector<std::pair<std::string, int64_t>>> units;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tag = line.find("[trace_headers @ ");
    if (tag == std::string::npos) continue;
    const std::string text = line.substr(line.find(']', tag) + 2);
    std::istringstream words(text);
    std::string position, name, bits, equals;
    int64_t value = 0;
    if (words >> position >> name >> bits >> equals >> value && equals == "=" &&
        position.find_first_not_of("0123456789") == std::string::npos) {
      if (name == "forbidden_zero_bit") units.emplace_back();
      if (!units.empty()) units.back().emplace_back(name, value);
    }
  }
  return units;
}

class H264ParameterSetsPeerTest : public ::testing::TestWithParam<Picture> {};

TEST_P(H264ParameterSetsPeerTest, FfmpegSeesTheWrittenFields) {
  const Picture picture = GetParam();
  const int macroblocks = ((picture.width + 15) / 16) * ((picture.height + 15) / 16);
  const std::vector<std::vector<Field>> units = {SpsFields(picture), PpsFields(),
                                                 SliceHeaderFields()};
  std::string stream;
  AppendAnnexB(WriteUnit(units[0], 0), &stream);
  AppendAnnexB(WriteUnit(units[1], 0), &stream);
  AppendAnnexB(WriteUnit(units[2], macroblocks), &stream);

  TempDir dir("qx-h264-bits");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.File("picture.h264");
  ASSERT_TRUE(qx::test::WriteFile(path, stream));

  // Every written field, and nothing else before the trailing bits, as ffmpeg parses it.
  const CommandResult trace =
      RunCommand({"ffmpeg", "-hide_banner", "-nostdin", "-f", "h264", "-i", path, "-c", "copy",
                  "-bsf:v", "trace_headers", "-f", "null", "-"});
  ASSERT_TRUE(qx::test::Succeeded(trace));
  const auto traced = ParseTrace(trace.err);
  // The parameter sets are traced twice: as extradata and in the first packet.
  ASSERT_GE(traced.size(), units.size()) << trace.err;
  const auto& sps_trace = traced[traced.size() - 3];
  for (size_t u = 0; u < units.size(); ++u) {
    const auto& seen = traced[traced.size() - units.size() + u];
    ASSERT_GE(seen.size(), units[u].size()) << trace.err;
    for (size_t f = 0; f < units[u].size(); ++f) {
      EXPECT_EQ(units[u][f].name, seen[f].first) << "unit " << u;
      EXPECT_EQ(units[u][f].value, seen[f].second) << units[u][f].name;
    }
  }
  EXPECT_EQ("rbsp_stop_one_bit", sps_trace[units[0].size()].first);

  // The picture decodes at the declared size to the grey DC prediction gives.
  const std::string yuv = dir.File("picture.yuv");
  ASSERT_TRUE(
      qx::test::Succeeded(RunCommand({"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i",
                                      path, "-f", "rawvideo", "-pix_fmt", "yuv420p", yuv})));
  const auto decoded = qx::test::ReadFile(yuv);
  ASSERT_TRUE(decoded.has_value());
  const size_t expected_size = static_cast<size_t>(picture.width) * picture.height * 3 / 2;
  ASSERT_EQ(expected_size, decoded->size());
  EXPECT_EQ(std::string(expected_size, static_cast<char>(128)), *decoded);

  // The same values read back from the file.
  const auto file = qx::test::ReadFile(path);
  ASSERT_TRUE(file.has_value());
  const auto rbsps = SplitAnnexB(*file);
  ASSERT_EQ(units.size(), rbsps.size());
  for (size_t u = 0; u < units.size(); ++u) {
    BitBuffer reader(rbsps[u].data(), rbsps[u].size());
    for (const Field& field : units[u]) {
      int64_t value = -1;
      ASSERT_TRUE(ReadField(reader, field, &value)) << field.name;
      EXPECT_EQ(field.value, value) << field.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, H264ParameterSetsPeerTest,
                         ::testing::Values(Picture{1280, 720}, Picture{1920, 1080},
                                           Picture{352, 290}),
                         [](const ::testing::TestParamInfo<Picture>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace rtc
