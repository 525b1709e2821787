#include "media_core/common/mrtc/common_video/h264/sps_vui_rewriter.h"

#include <cstring>
#include <vector>

#include "media_core/common/base/checks.h"
#include "media_core/common/log/logging.h"
#include "media_core/common/mrtc/bits/bit_buffer.h"
#include "media_core/common/mrtc/common_video/h264/h264_common.h"

namespace mrtc {
namespace {

// A VUI rewrite adds at most the bitstream restriction (a few dozen bits); generous headroom.
constexpr size_t kMaxVuiSpsIncrease = 64;

#define RETURN_FALSE_ON_FAIL(x)                                                \
  if (!(x)) {                                                                  \
    RTC_LOG(LS_ERROR) << __func__ << " (line:" << __LINE__ << ") FAILED: " #x; \
    return false;                                                              \
  }

#define COPY_UINT8(src, dest, tmp)                             \
  do {                                                         \
    RETURN_FALSE_ON_FAIL((src)->ReadBits(&tmp, 8));            \
    if (dest) RETURN_FALSE_ON_FAIL((dest)->WriteBits(tmp, 8)); \
  } while (0)

#define COPY_EXP_GOLOMB(src, dest, tmp)                                  \
  do {                                                                   \
    RETURN_FALSE_ON_FAIL((src)->ReadExponentialGolomb(&tmp));            \
    if (dest) RETURN_FALSE_ON_FAIL((dest)->WriteExponentialGolomb(tmp)); \
  } while (0)

#define COPY_BITS(src, dest, tmp, bits)                           \
  do {                                                            \
    RETURN_FALSE_ON_FAIL((src)->ReadBits(&tmp, bits));            \
    if (dest) RETURN_FALSE_ON_FAIL((dest)->WriteBits(tmp, bits)); \
  } while (0)

bool CopyHrdParameters(rtc::BitBuffer* source, rtc::BitBufferWriter* destination) {
  uint32_t golomb_tmp = 0;
  uint32_t bits_tmp = 0;
  // cpb_cnt_minus1.
  uint32_t cpb_cnt_minus1 = 0;
  RETURN_FALSE_ON_FAIL(source->ReadExponentialGolomb(&cpb_cnt_minus1));
  RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(cpb_cnt_minus1));
  // bit_rate_scale, cpb_size_scale.
  COPY_BITS(source, destination, bits_tmp, 4);
  COPY_BITS(source, destination, bits_tmp, 4);
  // The count is at most 31 in a valid stream; a larger one runs out of data.
  for (uint64_t i = 0; i <= cpb_cnt_minus1; ++i) {
    // bit_rate_value_minus1, cpb_size_value_minus1, cbr_flag.
    COPY_EXP_GOLOMB(source, destination, golomb_tmp);
    COPY_EXP_GOLOMB(source, destination, golomb_tmp);
    COPY_BITS(source, destination, bits_tmp, 1);
  }
  // initial_cpb_removal_delay_length_minus1, cpb_removal_delay_length_minus1,
  // dpb_output_delay_length_minus1, time_offset_length.
  COPY_BITS(source, destination, bits_tmp, 5);
  COPY_BITS(source, destination, bits_tmp, 5);
  COPY_BITS(source, destination, bits_tmp, 5);
  COPY_BITS(source, destination, bits_tmp, 5);
  return true;
}

// motion_vectors_over_pic_boundaries_flag 1, max_bytes_per_pic_denom 2, max_bits_per_mb_denom 1,
// both log2 motion-vector limits 16, no reordering, a buffer of the reference count.
bool AddBitstreamRestriction(rtc::BitBufferWriter* destination, uint32_t max_num_ref_frames) {
  RETURN_FALSE_ON_FAIL(destination->WriteBits(1, 1));
  RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(2));
  RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(1));
  RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(16));
  RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(16));
  RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(0));
  RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(max_num_ref_frames));
  return true;
}

// Copies the VUI (E.1.1) from `source` to `destination` with the bitstream restriction
// rewritten. *out_vui_rewritten is false when the source already restricts as wanted (the
// destination then holds a partial copy that the caller discards).
bool CopyAndRewriteVui(const SpsParser::SpsState& sps, rtc::BitBuffer* source,
                       rtc::BitBufferWriter* destination, bool* out_vui_rewritten) {
  uint32_t golomb_tmp = 0;
  uint32_t bits_tmp = 0;
  *out_vui_rewritten = true;

  // The VUI is always written, also when the source had none.
  RETURN_FALSE_ON_FAIL(destination->WriteBits(1, 1));
  if (sps.vui_params_present) {
    // aspect_ratio_info_present_flag, aspect_ratio_idc, sar_width, sar_height.
    uint32_t aspect_ratio_info_present_flag = 0;
    RETURN_FALSE_ON_FAIL(source->ReadBits(&aspect_ratio_info_present_flag, 1));
    RETURN_FALSE_ON_FAIL(destination->WriteBits(aspect_ratio_info_present_flag, 1));
    if (aspect_ratio_info_present_flag) {
      uint32_t aspect_ratio_idc = 0;
      RETURN_FALSE_ON_FAIL(source->ReadBits(&aspect_ratio_idc, 8));
      RETURN_FALSE_ON_FAIL(destination->WriteBits(aspect_ratio_idc, 8));
      if (aspect_ratio_idc == 255) {  // Extended_SAR
        COPY_BITS(source, destination, bits_tmp, 16);
        COPY_BITS(source, destination, bits_tmp, 16);
      }
    }
    // overscan_info_present_flag, overscan_appropriate_flag.
    uint32_t overscan_info_present_flag = 0;
    RETURN_FALSE_ON_FAIL(source->ReadBits(&overscan_info_present_flag, 1));
    RETURN_FALSE_ON_FAIL(destination->WriteBits(overscan_info_present_flag, 1));
    if (overscan_info_present_flag) COPY_BITS(source, destination, bits_tmp, 1);
    // video_signal_type_present_flag: video_format, video_full_range_flag,
    // colour_description_present_flag and the three colour codes.
    uint32_t video_signal_type_present_flag = 0;
    RETURN_FALSE_ON_FAIL(source->ReadBits(&video_signal_type_present_flag, 1));
    RETURN_FALSE_ON_FAIL(destination->WriteBits(video_signal_type_present_flag, 1));
    if (video_signal_type_present_flag) {
      COPY_BITS(source, destination, bits_tmp, 3);
      COPY_BITS(source, destination, bits_tmp, 1);
      uint32_t colour_description_present_flag = 0;
      RETURN_FALSE_ON_FAIL(source->ReadBits(&colour_description_present_flag, 1));
      RETURN_FALSE_ON_FAIL(destination->WriteBits(colour_description_present_flag, 1));
      if (colour_description_present_flag) {
        COPY_UINT8(source, destination, bits_tmp);
        COPY_UINT8(source, destination, bits_tmp);
        COPY_UINT8(source, destination, bits_tmp);
      }
    }
    // chroma_loc_info_present_flag and the two locations.
    uint32_t chroma_loc_info_present_flag = 0;
    RETURN_FALSE_ON_FAIL(source->ReadBits(&chroma_loc_info_present_flag, 1));
    RETURN_FALSE_ON_FAIL(destination->WriteBits(chroma_loc_info_present_flag, 1));
    if (chroma_loc_info_present_flag) {
      COPY_EXP_GOLOMB(source, destination, golomb_tmp);
      COPY_EXP_GOLOMB(source, destination, golomb_tmp);
    }
    // timing_info_present_flag: num_units_in_tick, time_scale, fixed_frame_rate_flag.
    uint32_t timing_info_present_flag = 0;
    RETURN_FALSE_ON_FAIL(source->ReadBits(&timing_info_present_flag, 1));
    RETURN_FALSE_ON_FAIL(destination->WriteBits(timing_info_present_flag, 1));
    if (timing_info_present_flag) {
      COPY_BITS(source, destination, bits_tmp, 32);
      COPY_BITS(source, destination, bits_tmp, 32);
      COPY_BITS(source, destination, bits_tmp, 1);
    }
    uint32_t nal_hrd_parameters_present_flag = 0;
    RETURN_FALSE_ON_FAIL(source->ReadBits(&nal_hrd_parameters_present_flag, 1));
    RETURN_FALSE_ON_FAIL(destination->WriteBits(nal_hrd_parameters_present_flag, 1));
    if (nal_hrd_parameters_present_flag) {
      RETURN_FALSE_ON_FAIL(CopyHrdParameters(source, destination));
    }
    uint32_t vcl_hrd_parameters_present_flag = 0;
    RETURN_FALSE_ON_FAIL(source->ReadBits(&vcl_hrd_parameters_present_flag, 1));
    RETURN_FALSE_ON_FAIL(destination->WriteBits(vcl_hrd_parameters_present_flag, 1));
    if (vcl_hrd_parameters_present_flag) {
      RETURN_FALSE_ON_FAIL(CopyHrdParameters(source, destination));
    }
    if (nal_hrd_parameters_present_flag || vcl_hrd_parameters_present_flag) {
      // low_delay_hrd_flag.
      COPY_BITS(source, destination, bits_tmp, 1);
    }
    // pic_struct_present_flag.
    COPY_BITS(source, destination, bits_tmp, 1);

    uint32_t bitstream_restriction_flag = 0;
    RETURN_FALSE_ON_FAIL(source->ReadBits(&bitstream_restriction_flag, 1));
    if (bitstream_restriction_flag) {
      RETURN_FALSE_ON_FAIL(destination->WriteBits(1, 1));
      // motion_vectors_over_pic_boundaries_flag, max_bytes_per_pic_denom,
      // max_bits_per_mb_denom, log2_max_mv_length_horizontal, log2_max_mv_length_vertical.
      COPY_BITS(source, destination, bits_tmp, 1);
      COPY_EXP_GOLOMB(source, destination, golomb_tmp);
      COPY_EXP_GOLOMB(source, destination, golomb_tmp);
      COPY_EXP_GOLOMB(source, destination, golomb_tmp);
      COPY_EXP_GOLOMB(source, destination, golomb_tmp);
      uint32_t max_num_reorder_frames = 0;
      uint32_t max_dec_frame_buffering = 0;
      RETURN_FALSE_ON_FAIL(source->ReadExponentialGolomb(&max_num_reorder_frames));
      RETURN_FALSE_ON_FAIL(source->ReadExponentialGolomb(&max_dec_frame_buffering));
      if (max_num_reorder_frames == 0 && max_dec_frame_buffering <= sps.max_num_ref_frames) {
        RTC_LOG(LS_INFO) << "VUI bitstream already contains an optimal VUI.";
        *out_vui_rewritten = false;
        return true;
      }
      RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(0));
      RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(sps.max_num_ref_frames));
      return true;
    }
    // bitstream_restriction_flag, then the restriction.
    RETURN_FALSE_ON_FAIL(destination->WriteBits(1, 1));
    RETURN_FALSE_ON_FAIL(AddBitstreamRestriction(destination, sps.max_num_ref_frames));
    return true;
  }

  // No VUI in the source: every presence flag 0 (aspect ratio, overscan, signal type, chroma
  // location, timing, NAL HRD, VCL HRD, pic_struct), then the restriction.
  for (int i = 0; i < 8; ++i) RETURN_FALSE_ON_FAIL(destination->WriteBits(0, 1));
  RETURN_FALSE_ON_FAIL(destination->WriteBits(1, 1));
  RETURN_FALSE_ON_FAIL(AddBitstreamRestriction(destination, sps.max_num_ref_frames));
  return true;
}

// Copies what is left of the SPS after the VUI: the RBSP trailing bits (and whatever an
// extension put there), bit by bit while unaligned, then in bytes.
bool CopyRemainingBits(rtc::BitBuffer* source, rtc::BitBufferWriter* destination) {
  uint32_t bits_tmp = 0;
  size_t byte_offset = 0;
  size_t bit_offset = 0;
  source->GetCurrentOffset(&byte_offset, &bit_offset);
  if (source->RemainingBitCount() > 0 && bit_offset != 0) {
    const size_t misaligned_bits = 8 - bit_offset;
    const size_t bits = misaligned_bits < source->RemainingBitCount()
                            ? misaligned_bits
                            : static_cast<size_t>(source->RemainingBitCount());
    RETURN_FALSE_ON_FAIL(source->ReadBits(&bits_tmp, bits));
    RETURN_FALSE_ON_FAIL(destination->WriteBits(bits_tmp, bits));
  }
  while (source->RemainingBitCount() >= 8) {
    RETURN_FALSE_ON_FAIL(source->ReadBits(&bits_tmp, 8));
    RETURN_FALSE_ON_FAIL(destination->WriteBits(bits_tmp, 8));
  }
  const uint64_t left = source->RemainingBitCount();
  if (left > 0) {
    RETURN_FALSE_ON_FAIL(source->ReadBits(&bits_tmp, static_cast<size_t>(left)));
    RETURN_FALSE_ON_FAIL(destination->WriteBits(bits_tmp, static_cast<size_t>(left)));
  }
  return true;
}

#undef COPY_BITS
#undef COPY_EXP_GOLOMB
#undef COPY_UINT8
#undef RETURN_FALSE_ON_FAIL

}  // namespace

SpsVuiRewriter::ParseResult SpsVuiRewriter::ParseAndRewriteSps(
    const uint8_t* buffer, size_t length, std::optional<SpsParser::SpsState>* sps,
    rtc::Buffer* destination) {
  std::vector<uint8_t> rbsp = H264::UnescapeRbsp(buffer, length);
  rtc::BitBuffer source(rbsp.data(), rbsp.size());
  std::optional<SpsState> parsed = ParseSpsUpToVui(&source);
  if (!parsed) return kFailure;
  *sps = parsed;
  if (parsed->pic_order_cnt_type >= 2) return kPocOk;

  // Everything read so far goes over in bulk; writing resumes on the VUI flag the parser has
  // just consumed, one bit back.
  std::vector<uint8_t> out(rbsp.size() + kMaxVuiSpsIncrease, 0);
  rtc::BitBufferWriter writer(out.data(), out.size());
  size_t byte_offset = 0;
  size_t bit_offset = 0;
  source.GetCurrentOffset(&byte_offset, &bit_offset);
  memcpy(out.data(), rbsp.data(), byte_offset + (bit_offset > 0 ? 1 : 0));
  if (bit_offset == 0) {
    --byte_offset;
    bit_offset = 7;
  } else {
    --bit_offset;
  }
  RTC_CHECK(writer.Seek(byte_offset, bit_offset));

  bool vui_rewritten = false;
  if (!CopyAndRewriteVui(*parsed, &source, &writer, &vui_rewritten)) {
    RTC_LOG(LS_ERROR) << "Failed to parse/copy SPS VUI.";
    return kFailure;
  }
  if (!vui_rewritten) return kVuiOk;
  if (!CopyRemainingBits(&source, &writer)) {
    RTC_LOG(LS_ERROR) << "Failed to parse/copy SPS VUI.";
    return kFailure;
  }

  // The last byte is padded with zero bits (they were zero in the work buffer already).
  writer.GetCurrentOffset(&byte_offset, &bit_offset);
  const size_t out_size = byte_offset + (bit_offset > 0 ? 1 : 0);
  RTC_CHECK(destination != nullptr);
  H264::EscapeRbsp(out.data(), out_size, destination);
  return kVuiRewritten;
}

}  // namespace mrtc
