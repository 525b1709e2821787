/*
 * Decodes an H.264 sequence parameter set field by field into an SpsState. ParseSps first strips
 * the emulation-prevention bytes, then hands a bit reader over the result to ParseSpsUpToVui,
 * which reads in strict syntax order and derives the cropped picture size at the end. A read that
 * fails gives an empty result instead of a half-filled state. The VUI itself is not read: the
 * reader is left just after its presence flag, so that a caller with its own reader can go on from
 * there.
 */
#include "media_core/common/mrtc/common_video/h264/sps_parser.h"

#include <vector>

#include "media_core/common/log/logging.h"
#include "media_core/common/mrtc/common_video/h264/h264_common.h"

namespace mrtc {
namespace {

// Profiles whose SPS carries chroma_format_idc, bit depths and the scaling-matrix flag.
bool HasChromaSyntax(uint32_t profile_idc) {
  // The answer decides how the bits after the SPS id are read. With a wrong one, chroma_format_idc
  // would be taken for log2_max_frame_num_minus4, or the reverse, and the fields after it would be
  // out of step.
  switch (profile_idc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Leaves the enclosing function with an empty optional, so it fits only functions that return one.
// It expands to a bare if, so an else written straight after it would bind to that if; keep its
// uses inside braces.
#define SPS_READ_OR_FAIL(x) \
  if (!(x)) return std::nullopt

std::optional<SpsParser::SpsState> SpsParser::ParseSps(const uint8_t* data, size_t length) {
  // Unescaping comes first because an inserted 03 byte would shift the bits of the fields after
  // it. The vector must outlive the reader built over its storage.
  std::vector<uint8_t> unescaped = H264::UnescapeRbsp(data, length);
  rtc::BitBuffer buffer(unescaped.data(), unescaped.size());
  return ParseSpsUpToVui(&buffer);
}

// Exp-Golomb codes have no fixed length, so a field's position is known only once everything
// before it has been read. Fields that nobody needs are therefore still consumed.
std::optional<SpsParser::SpsState> SpsParser::ParseSpsUpToVui(rtc::BitBuffer* buffer) {
  SpsState sps;
  int32_t signed_value = 0;
  // Takes codes that are read only to move past them, as signed_value does for the signed ones.
  uint32_t golomb = 0;

  uint32_t profile_idc = 0;
  SPS_READ_OR_FAIL(buffer->ReadBits(&profile_idc, 8));
  // constraint_set0..5 and reserved_zero_2bits, then level_idc.
  SPS_READ_OR_FAIL(buffer->ConsumeBits(8));
  SPS_READ_OR_FAIL(buffer->ConsumeBits(8));
  SPS_READ_OR_FAIL(buffer->ReadExponentialGolomb(&sps.id));

  // Keeps the value 1 for profiles without the chroma syntax; both chroma_array_type and the crop
  // units below rely on it.
  uint32_t chroma_format_idc = 1;
  sps.chroma_array_type = 0;
  if (HasChromaSyntax(profile_idc)) {
    SPS_READ_OR_FAIL(buffer->ReadExponentialGolomb(&chroma_format_idc));
    // Only 4:4:4 has this flag. In the other formats it stays 0, so chroma_array_type follows
    // chroma_format_idc.
    if (chroma_format_idc == 3) {
      SPS_READ_OR_FAIL(buffer->ReadBits(&sps.separate_colour_plane_flag, 1));
    }
    // bit_depth_luma_minus8, bit_depth_chroma_minus8.
    SPS_READ_OR_FAIL(buffer->ReadExponentialGolomb(&golomb));
    SPS_READ_OR_FAIL(buffer->ReadExponentialGolomb(&golomb));
    // qpprime_y_zero_transform_bypass_flag.
    SPS_READ_OR_FAIL(buffer->ConsumeBits(1));
    uint32_t seq_scaling_matrix_present_flag = 0;
    SPS_READ_OR_FAIL(buffer->ReadBits(&seq_scaling_matrix_present_flag, 1));
    // The matrix flag alone does not refuse the SPS. If each list flag is 0, the loop just steps
    // over 8 bits (12 for 4:4:4) and parsing goes on.
    if (seq_scaling_matrix_present_flag) {
      // Parsing the lists themselves is not needed by any user: an SPS with any list present
      // is refused.
      const int list_count = chroma_format_idc != 3 ? 8 : 12;
      for (int i = 0; i < list_count; ++i) {
        uint32_t seq_scaling_list_present_flag = 0;
        SPS_READ_OR_FAIL(buffer->ReadBits(&seq_scaling_list_present_flag, 1));
        if (seq_scaling_list_present_flag) {
          RTC_LOG(LS_WARNING) << "SPS contains scaling lists, which are unsupported.";
          return std::nullopt;
        }
      }
    }
  }
  // Profiles without the chroma syntax are 4:2:0 (chroma_format_idc inferred as 1), so their
  // slices do carry chroma weights: ChromaArrayType is 1 for them, not 0.
  sps.chroma_array_type = sps.separate_colour_plane_flag ? 0 : chroma_format_idc;

  // Stored as coded, without the 4 added: a value of 11 means that frame_num takes 15 bits in the
  // slice headers.
  SPS_READ_OR_FAIL(buffer->ReadExponentialGolomb(&sps.log2_max_frame_num_minus4));
  SPS_READ_OR_FAIL(buffer->ReadExponentialGolomb(&sps.pic_order_cnt_type));
  // Type 2 has no fields of its own, so neither branch runs and the values that belong to types 0
  // and 1 stay 0.
  if (sps.pic_order_cnt_type == 0) {
    SPS_READ_OR_FAIL(buffer->ReadExponentialGolomb(&sps.log2_max_pic_order_cnt_lsb_minus4));
  } else if (sps.pic_order_cnt_type == 1) {
    SPS_READ_OR_FAIL(buffer->ReadBits(&sps.delta_pic_order_always_zero_flag, 1));
    // offset_for_non_ref_pic, offset_for_top_to_bottom_field.
    SPS_READ_OR_FAIL(buffer->ReadSignedExponentialGolomb(&signed_value));
    SPS_READ_OR_FAIL(buffer->ReadSignedExponentialGolomb(&signed_value));
    // Number of per-frame offsets that follow. They are discarded, but must be consumed to reach
    // max_num_ref_frames.
    uint32_t cycle_length = 0;
    SPS_READ_OR_FAIL(buffer->ReadExponentialGolomb(&cycle_length));
    // Every code is at least one bit, so a bogus count ends at the end of the data.
    for (uint32_t i = 0; i < cycle_length; ++i) {
      SPS_READ_OR_FAIL(buffer->ReadSignedExponentialGolomb(&signed_value));
    }
  }
  SPS_READ_OR_FAIL(buffer->ReadExponentialGolomb(&sps.max_num_ref_frames));
  // gaps_in_frame_num_value_allowed_flag.
  SPS_READ_OR_FAIL(buffer->ConsumeBits(1));
  uint32_t pic_width_in_mbs_minus1 = 0;
  uint32_t pic_height_in_map_units_minus1 = 0;
  SPS_READ_OR_FAIL(buffer->ReadExponentialGolomb(&pic_width_in_mbs_minus1));
  SPS_READ_OR_FAIL(buffer->ReadExponentialGolomb(&pic_height_in_map_units_minus1));
  SPS_READ_OR_FAIL(buffer->ReadBits(&sps.frame_mbs_only_flag, 1));
  if (!sps.frame_mbs_only_flag) {
    // mb_adaptive_frame_field_flag.
    SPS_READ_OR_FAIL(buffer->ConsumeBits(1));
  }
  // direct_8x8_inference_flag.
  SPS_READ_OR_FAIL(buffer->ConsumeBits(1));
  // Without the flag the four offsets stay 0 and the size formulas below subtract nothing.
  uint32_t frame_cropping_flag = 0;
  uint32_t crop_left = 0;
  uint32_t crop_right = 0;
  uint32_t crop_top = 0;
  uint32_t crop_bottom = 0;
  SPS_READ_OR_FAIL(buffer->ReadBits(&frame_cropping_flag, 1));
  if (frame_cropping_flag) {
    SPS_READ_OR_FAIL(buffer->ReadExponentialGolomb(&crop_left));
    SPS_READ_OR_FAIL(buffer->ReadExponentialGolomb(&crop_right));
    SPS_READ_OR_FAIL(buffer->ReadExponentialGolomb(&crop_top));
    SPS_READ_OR_FAIL(buffer->ReadExponentialGolomb(&crop_bottom));
  }
  // Has to remain the last read: SpsVuiRewriter steps one bit back from here to overwrite this
  // flag, then continues in the source with the VUI.
  SPS_READ_OR_FAIL(buffer->ReadBits(&sps.vui_params_present, 1));

  // Crop units of clause 7.4.2.1.1: luma samples per cropping step.
  uint32_t crop_unit_x = 1;
  // Start values for monochrome or separately coded planes, where no chroma subsampling limits the
  // step: one column, and one row, or two when field coding is possible.
  uint32_t crop_unit_y = 2 - sps.frame_mbs_only_flag;
  if (sps.chroma_array_type != 0) {
    // For 4:2:0 frames this gives steps of 2 columns and 2 rows, for 4:2:2 frames 2 and 1, and for
    // 4:4:4 frames 1 and 1. Field coding doubles the row step.
    const uint32_t sub_width_c = chroma_format_idc == 3 ? 1 : 2;
    const uint32_t sub_height_c = chroma_format_idc == 1 ? 2 : 1;
    crop_unit_x = sub_width_c;
    crop_unit_y = sub_height_c * (2 - sps.frame_mbs_only_flag);
  }
  sps.width = 16 * (pic_width_in_mbs_minus1 + 1) - crop_unit_x * (crop_left + crop_right);
  // When frame_mbs_only_flag is 0, a map unit covers two macroblock rows. So 34 units give 16 * 2
  // * 34 = 1088 rows, and a crop_bottom of 2 in 4:2:0 takes off 4 * 2 = 8, leaving 1080.
  sps.height = 16 * (2 - sps.frame_mbs_only_flag) * (pic_height_in_map_units_minus1 + 1) -
               crop_unit_y * (crop_top + crop_bottom);
  return sps;
}

#undef SPS_READ_OR_FAIL

}  // namespace mrtc
