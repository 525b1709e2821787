/*
 * Walks an Annex B buffer one NAL unit at a time, keeps the newest SPS and PPS that parsed, and
 * decodes slice headers field by field up to slice_qp_delta. H.264 headers have no field offsets,
 * so values of no interest are still read to find where the next one starts. A slice needs both
 * parameter sets held beforehand, which makes the order of units matter. State carries over
 * between calls: the frame number and reference level of one slice decide how the next is
 * renumbered, and the QP query combines the stored delta with the held PPS. With a writable
 * buffer, renumbering patches the escaped bytes directly, without changing their count.
 */
#include "media_core/common/mrtc/common_video/h264/h264_bitstream_parser.h"

#include <vector>

#include "media_core/common/log/logging.h"
#include "media_core/common/mrtc/bits/bit_buffer.h"
#include "media_core/common/mrtc/common_video/h264/h264_common.h"

namespace mrtc {
namespace {

constexpr int kMaxAbsQpDeltaValue = 51;
constexpr int kMinQpValue = 0;
constexpr int kMaxQpValue = 51;
// Positions of emulation-prevention bytes remembered per NAL unit; the frame_num rewrite only
// needs to know whether one lies in the first bytes of the slice header.
constexpr int kMaxEpbPositions = 5;
// frame_num is rewritten only in streams whose frame_num is 15 bits (log2 minus 4 = 11).
constexpr uint32_t kRewritableLog2MaxFrameNumMinus4 = 11;
// The largest 15-bit value, 2^15 - 1; a renumbered frame_num that would pass it restarts at 0.
constexpr int32_t kMaxFrameNum = 32767;

// The condition is evaluated once and its text goes into the log, so a read can be passed
// directly. It returns an unqualified kInvalidStream and therefore only works inside members of
// the parser.
#define RETURN_INV_ON_FAIL(x)                                                              \
  if (!(x)) {                                                                              \
    RTC_LOG(LS_ERROR) << "ParseNonParameterSetNalu (line:" << __LINE__ << ") FAILED: " #x; \
    return kInvalidStream;                                                                 \
  }

// Returns without a log entry; ParseSlice logs one warning for the whole PPS.
#define PPS_RETURN_ON_FAIL(x) \
  if (!(x)) return std::nullopt

// The NAL unit without emulation-prevention bytes, and the input positions of the first few of
// them (-1 where there are fewer).
std::vector<uint8_t> UnescapeAndRecord(const uint8_t* data, size_t length,
                                       int64_t epb_positions[kMaxEpbPositions]) {
  // Positions are stored in ascending input order, so the first entry is the lowest one.
  for (int i = 0; i < kMaxEpbPositions; ++i) epb_positions[i] = -1;
  std::vector<uint8_t> out;
  out.reserve(length);
  int found = 0;
  size_t i = 0;
  while (i < length) {
    // Skipping all three bytes keeps these zeros from pairing with the ones that follow. Input 00
    // 00 03 00 00 03 gives four zeros and records positions 2 and 5. The loop condition keeps i
    // below length, so the subtraction can't wrap.
    if (length - i >= 3 && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 3) {
      out.push_back(0);
      out.push_back(0);
      if (found < kMaxEpbPositions) epb_positions[found++] = static_cast<int64_t>(i + 2);
      i += 3;
    } else {
      out.push_back(data[i]);
      ++i;
    }
  }
  return out;
}

// Writes the 15 bits of `value` at bit `bit_offset` (0..7) of bytes[0..2], keeping the bits
// before and after.
void Write15Bits(uint8_t* bytes, size_t bit_offset, uint32_t value) {
  // The three bytes are joined big-endian so that the field can be replaced with one mask,
  // wherever it starts. With bit_offset 7 the shift is 24 - 7 - 15 = 2: the top 7 bits and the
  // lowest 2 bits of the 24 survive. Offset 0 gives a shift of 9, and the largest offset still
  // fits in three bytes.
  uint32_t word =
      (static_cast<uint32_t>(bytes[0]) << 16) | (static_cast<uint32_t>(bytes[1]) << 8) | bytes[2];
  const uint32_t shift = static_cast<uint32_t>(24 - bit_offset - 15);
  const uint32_t mask = 0x7FFFu << shift;
  word = (word & ~mask) | ((value & 0x7FFFu) << shift);
  bytes[0] = static_cast<uint8_t>(word >> 16);
  bytes[1] = static_cast<uint8_t>(word >> 8);
  bytes[2] = static_cast<uint8_t>(word);
}

// ref_pic_list_modification() for one list (7.3.3.1).
bool SkipRefPicListModification(rtc::BitBuffer* reader) {
  uint32_t flag = 0;
  if (!reader->ReadBits(&flag, 1)) return false;
  if (!flag) return true;
  uint32_t idc = 0;
  uint32_t golomb = 0;
  // Operations 0, 1 and 2 each carry one operand, 3 ends the list, and a larger value is an error
  // because its operands, and so the position of the next field, would be unknown.
  do {
    if (!reader->ReadExponentialGolomb(&idc)) return false;
    if (idc == 0 || idc == 1 || idc == 2) {
      // abs_diff_pic_num_minus1 or long_term_pic_num.
      if (!reader->ReadExponentialGolomb(&golomb)) return false;
    } else if (idc != 3) {
      return false;
    }
  } while (idc != 3);
  return true;
}

}  // namespace

H264BitstreamParser::H264BitstreamParser() = default;
H264BitstreamParser::~H264BitstreamParser() = default;

// Expects the payload after the NAL header byte. Fields are collected in a local PpsState that is
// returned only when every read succeeds, so a truncated PPS can't partly overwrite the one the
// parser holds.
std::optional<H264BitstreamParser::PpsState> H264BitstreamParser::ParsePps(const uint8_t* data,
                                                                           size_t length,
                                                                           bool extended) {
  std::vector<uint8_t> rbsp = H264::UnescapeRbsp(data, length);
  rtc::BitBuffer reader(rbsp.data(), rbsp.size());
  PpsState pps;
  uint32_t bits = 0;
  uint32_t golomb = 0;
  int32_t signed_golomb = 0;

  PPS_RETURN_ON_FAIL(reader.ReadExponentialGolomb(&pps.pic_parameter_set_id));
  PPS_RETURN_ON_FAIL(reader.ReadExponentialGolomb(&pps.seq_parameter_set_id));
  PPS_RETURN_ON_FAIL(reader.ReadBits(&bits, 1));
  pps.entropy_coding_mode_flag = bits != 0;
  PPS_RETURN_ON_FAIL(reader.ReadBits(&bits, 1));
  pps.bottom_field_pic_order_in_frame_present_flag = bits != 0;
  // These extra fields sit in the middle of the PPS, so the flag has to match the stream: with the
  // wrong setting every later field, including the QP base, is read from the wrong bits.
  if (extended) {
    PPS_RETURN_ON_FAIL(reader.ReadExponentialGolomb(&pps.extension_value1));
    PPS_RETURN_ON_FAIL(reader.ReadExponentialGolomb(&pps.extension_value2));
    PPS_RETURN_ON_FAIL(reader.ReadBits(&bits, 1));
    if (bits) {
      for (int i = 0; i < 4; ++i) PPS_RETURN_ON_FAIL(reader.ReadExponentialGolomb(&golomb));
    }
  }
  uint32_t num_slice_groups_minus1 = 0;
  PPS_RETURN_ON_FAIL(reader.ReadExponentialGolomb(&num_slice_groups_minus1));
  // Nothing from the slice group map is kept; it is decoded only to reach the reference counts and
  // QP after it. The operands depend on the map type, and type 1 has none.
  if (num_slice_groups_minus1 > 0) {
    uint32_t slice_group_map_type = 0;
    PPS_RETURN_ON_FAIL(reader.ReadExponentialGolomb(&slice_group_map_type));
    if (slice_group_map_type == 0) {
      // run_length_minus1 per group.
      for (uint64_t i = 0; i <= num_slice_groups_minus1; ++i) {
        // The 64-bit counter matters for the inclusive bound: a 32-bit one could never exceed
        // 0xFFFFFFFF and the loop would not end by itself.
        PPS_RETURN_ON_FAIL(reader.ReadExponentialGolomb(&golomb));
      }
    } else if (slice_group_map_type == 2) {
      // top_left and bottom_right per group but the last.
      for (uint64_t i = 0; i < num_slice_groups_minus1; ++i) {
        PPS_RETURN_ON_FAIL(reader.ReadExponentialGolomb(&golomb));
        PPS_RETURN_ON_FAIL(reader.ReadExponentialGolomb(&golomb));
      }
    } else if (slice_group_map_type >= 3 && slice_group_map_type <= 5) {
      // slice_group_change_direction_flag, slice_group_change_rate_minus1.
      PPS_RETURN_ON_FAIL(reader.ReadBits(&bits, 1));
      PPS_RETURN_ON_FAIL(reader.ReadExponentialGolomb(&golomb));
    } else if (slice_group_map_type == 6) {
      uint32_t pic_size_in_map_units_minus1 = 0;
      PPS_RETURN_ON_FAIL(reader.ReadExponentialGolomb(&pic_size_in_map_units_minus1));
      // slice_group_id: Ceil(Log2(num_slice_groups_minus1 + 1)) bits each.
      size_t id_bits = 0;
      // Widened before adding 1 so that the largest count doesn't wrap to 0. For
      // num_slice_groups_minus1 = 2 there are 3 groups, and the loop tries 1, 2 and 4, giving
      // id_bits = 2.
      uint64_t groups = static_cast<uint64_t>(num_slice_groups_minus1) + 1;
      while ((uint64_t{1} << id_bits) < groups) ++id_bits;
      // At least two groups exist here, so id_bits is 1 or more and each pass uses up data; an
      // absurd map size stops when the payload runs out.
      for (uint64_t i = 0; i <= pic_size_in_map_units_minus1; ++i) {
        PPS_RETURN_ON_FAIL(reader.ConsumeBits(id_bits));
      }
    }
  }
  PPS_RETURN_ON_FAIL(reader.ReadExponentialGolomb(&pps.num_ref_idx_l0_default_active_minus1));
  PPS_RETURN_ON_FAIL(reader.ReadExponentialGolomb(&pps.num_ref_idx_l1_default_active_minus1));
  PPS_RETURN_ON_FAIL(reader.ReadBits(&bits, 1));
  pps.weighted_pred_flag = bits != 0;
  PPS_RETURN_ON_FAIL(reader.ReadBits(&pps.weighted_bipred_idc, 2));
  PPS_RETURN_ON_FAIL(reader.ReadSignedExponentialGolomb(&pps.pic_init_qp_minus26));
  // Accepts -26..25, which keeps the initial QP, 26 plus this value, within 0..51.
  if (pps.pic_init_qp_minus26 > kMaxQpValue - 26 || pps.pic_init_qp_minus26 < -26) {
    return std::nullopt;
  }
  // pic_init_qs_minus26, chroma_qp_index_offset.
  PPS_RETURN_ON_FAIL(reader.ReadSignedExponentialGolomb(&signed_golomb));
  PPS_RETURN_ON_FAIL(reader.ReadSignedExponentialGolomb(&signed_golomb));
  // deblocking_filter_control_present_flag, constrained_intra_pred_flag.
  PPS_RETURN_ON_FAIL(reader.ConsumeBits(2));
  // The last field needed for slice headers; whatever follows it in the PPS is left unread.
  PPS_RETURN_ON_FAIL(reader.ReadBits(&pps.redundant_pic_cnt_present_flag, 1));
  return pps;
}

// Reads the slice header in syntax order, using the held SPS and PPS to decide which optional
// fields are present and how wide they are. Both frame_num tracking and any rewrite happen midway,
// before the remaining fields are read, while the QP delta is stored only at the very end. Running
// out of data at any field gives kInvalidStream.
H264BitstreamParser::Result H264BitstreamParser::ParseNonParameterSetNalu(const uint8_t* source,
                                                                          size_t source_length,
                                                                          uint8_t nalu_type,
                                                                          uint8_t* writable) {
  if (!sps_ || !pps_) return kInvalidStream;
  // Cleared before anything is read, so after a failed parse GetLastSliceQp reports no value
  // instead of the QP of an earlier slice.
  mmco6_seen_ = false;
  last_slice_qp_delta_ = std::nullopt;

  int64_t epb_positions[kMaxEpbPositions];
  const std::vector<uint8_t> unescaped = UnescapeAndRecord(source, source_length, epb_positions);
  if (unescaped.empty()) return kInvalidStream;
  const uint8_t header = unescaped[0];
  // The reader starts after the header byte, which is why 8 is added when the bit position of
  // frame_num is computed below.
  rtc::BitBuffer slice_reader(unescaped.data() + 1, unescaped.size() - 1);
  is_idr_ = nalu_type == H264::kIdr;

  uint32_t golomb_tmp = 0;
  uint32_t bits_tmp = 0;
  int32_t signed_golomb_tmp = 0;
  int32_t first_mb_length = 0;
  int32_t slice_type_length = 0;
  int32_t pps_id_length = 0;

  // first_mb_in_slice, slice_type, pic_parameter_set_id.
  RETURN_INV_ON_FAIL(slice_reader.ReadExponentialGolombWithLength(&golomb_tmp, &first_mb_length));
  uint32_t slice_type = 0;
  RETURN_INV_ON_FAIL(slice_reader.ReadExponentialGolombWithLength(&slice_type, &slice_type_length));
  // Values 5..9 mean the same types as 0..4, with the added promise that all slices of the picture
  // share the type. A 7 becomes 2, so the comparisons below need only one constant per type.
  slice_type %= 5;
  RETURN_INV_ON_FAIL(slice_reader.ReadExponentialGolombWithLength(&golomb_tmp, &pps_id_length));
  // Bit position of frame_num from the start of the header byte.
  size_t frame_num_bit_pos = 8 + first_mb_length + slice_type_length + pps_id_length;
  if (sps_->separate_colour_plane_flag == 1) {
    // colour_plane_id.
    RETURN_INV_ON_FAIL(slice_reader.ReadBits(&bits_tmp, 2));
    frame_num_bit_pos += 2;
  }

  // The SPS stores the width minus 4, so a stored 11 means 15 bits.
  const size_t frame_num_bits = static_cast<size_t>(sps_->log2_max_frame_num_minus4) + 4;
  uint32_t frame_num = 0;
  // The width is tested first, so an oversized value from the SPS never reaches ReadBits, whose
  // target holds 32 bits.
  RETURN_INV_ON_FAIL(frame_num_bits <= 32 && slice_reader.ReadBits(&frame_num, frame_num_bits));
  const uint32_t first_read_frame_num = frame_num;
  int32_t new_frame_num = static_cast<int32_t>(frame_num);
  if (is_idr_) {
    // An IDR restarts the numbering, so its own frame_num is left alone. Later gaps are closed
    // only after SetFrameNumRewriteArmed(true) is called again.
    frame_num_rewrite_armed_ = false;
    rewrite_in_progress_ = false;
  } else if (frame_num_rewrite_armed_ &&
             (static_cast<int64_t>(frame_num) > static_cast<int64_t>(last_frame_num_) + 5 ||
              rewrite_in_progress_)) {
    // A jump of more than 5 starts the renumbering: after 10, a 15 is accepted and a 16 is
    // rewritten. From then on the flag keeps it going for following slices without a jump, because
    // their original numbers no longer continue the rewritten ones.
    rewrite_in_progress_ = true;
    // last_nal_ref_idc_ still describes the previous slice here. After a reference slice numbered
    // 10 the new number is 11; after a non-reference slice it stays 10. The initial -1 in both
    // members gives 0.
    new_frame_num = last_nal_ref_idc_ != 0 ? last_frame_num_ + 1 : last_frame_num_;
    // Wraps at the end of the 15-bit range: 32767 + 1 becomes 0.
    if (new_frame_num < 0 || new_frame_num > kMaxFrameNum) new_frame_num = 0;
    // Write15Bits handles exactly 15 bits; with another width it would overwrite neighbouring
    // fields or leave part of the number unchanged.
    if (sps_->log2_max_frame_num_minus4 != kRewritableLog2MaxFrameNumMinus4) {
      RTC_LOG(LS_INFO) << "frame_num bits != 15, cannot change it, not generated by our software "
                          "encoder!";
      return kInvalidStream;
    }
    // Counted in the unescaped data. It is also the index in the escaped buffer only while no
    // emulation-prevention byte has been removed ahead of it, which the loop below makes sure of.
    // With field lengths of 1, 5 and 1 bits and no colour plane, frame_num starts at bit 15: byte
    // 1, bit 7.
    const size_t byte_pos = frame_num_bit_pos / 8;
    for (int epos = 0; epos < kMaxEpbPositions; ++epos) {
      // The limit reaches one byte past the four examined later. An emulation-prevention byte at
      // byte_pos + 4 exists because of zeros at byte_pos + 2 and + 3, and the first of those is
      // about to be rewritten. One at byte_pos + 5 depends only on bytes that stay as they are.
      if (epb_positions[epos] >= 0 && epb_positions[epos] <= static_cast<int64_t>(byte_pos + 4)) {
        RTC_LOG(LS_INFO) << "emulation prevention code around org fn=" << first_read_frame_num
                         << ", has 00, epos=" << epos << ", epCodePos[epos]=" << epb_positions[epos]
                         << ", not change the frame num!";
        return kInvalidStream;
      }
    }
    // Three bytes are rewritten and the byte after them is looked at.
    if (writable == nullptr || byte_pos + 4 > source_length) return kInvalidStream;
    // The length check above makes bytes[3] readable: byte_pos 1 needs a unit of at least 5 bytes.
    // A null writable, as passed by the const overload, has already ended the parse with an error.
    uint8_t* bytes = writable + byte_pos;
    const uint8_t saved[3] = {bytes[0], bytes[1], bytes[2]};
    Write15Bits(bytes, frame_num_bit_pos % 8, static_cast<uint32_t>(new_frame_num));
    // A rewrite that would make a start code or need an emulation-prevention byte is undone.
    if ((bytes[0] == 0 && bytes[1] == 0) || (bytes[2] == 0 && (bytes[1] == 0 || bytes[3] == 0))) {
      // Two adjacent zero bytes are enough to give up, whatever comes next. Writing 256 at bit
      // offset 7 makes bytes[1] 0x04 and leaves only the two kept bits in bytes[2]; if those and
      // bytes[3] are zero, the original bytes go back. last_frame_num_ is not updated on this
      // path.
      bytes[0] = saved[0];
      bytes[1] = saved[1];
      bytes[2] = saved[2];
      RTC_LOG(LS_INFO) << "emulation prevention code around modified fn=" << new_frame_num
                       << ", has 00, revert to org fn=" << first_read_frame_num;
      return kInvalidStream;
    }
    RTC_LOG(LS_VERBOSE) << "rem=" << frame_num_bit_pos % 8 << ", idx=" << byte_pos
                        << ", framenum changed from " << first_read_frame_num << ", to "
                        << new_frame_num;
  }
  // Holds the number as it now stands in the buffer, so the next slice is compared with the
  // rewritten sequence. This and last_nal_ref_idc_ must be updated after the rewrite, which relies
  // on the previous slice's values.
  last_frame_num_ = new_frame_num;
  // Bits 5 and 6 of the header byte: 0x65 gives 3 and 0x01 gives 0. Zero marks a slice not used
  // for reference, which has no dec_ref_pic_marking() below.
  const uint32_t nal_ref_idc = (header >> 5) & 0x3;
  last_nal_ref_idc_ = static_cast<int32_t>(nal_ref_idc);

  // Stays 0 for streams with frames only, which the picture order count fields below treat as a
  // frame.
  uint32_t field_pic_flag = 0;
  if (sps_->frame_mbs_only_flag == 0) {
    RETURN_INV_ON_FAIL(slice_reader.ReadBits(&field_pic_flag, 1));
    if (field_pic_flag != 0) {
      // bottom_field_flag.
      RETURN_INV_ON_FAIL(slice_reader.ReadBits(&bits_tmp, 1));
    }
  }
  if (is_idr_) {
    // idr_pic_id.
    RETURN_INV_ON_FAIL(slice_reader.ReadExponentialGolomb(&golomb_tmp));
  }
  // Types 0 and 1 have different fields in the slice header; type 2 has none, so neither block
  // runs.
  if (sps_->pic_order_cnt_type == 0) {
    // pic_order_cnt_lsb.
    const size_t lsb_bits = static_cast<size_t>(sps_->log2_max_pic_order_cnt_lsb_minus4) + 4;
    RETURN_INV_ON_FAIL(lsb_bits <= 32 && slice_reader.ReadBits(&bits_tmp, lsb_bits));
    if (pps_->bottom_field_pic_order_in_frame_present_flag && field_pic_flag == 0) {
      // delta_pic_order_cnt_bottom.
      RETURN_INV_ON_FAIL(slice_reader.ReadSignedExponentialGolomb(&signed_golomb_tmp));
    }
  }
  if (sps_->pic_order_cnt_type == 1 && !sps_->delta_pic_order_always_zero_flag) {
    // delta_pic_order_cnt[0] and, for frames with a bottom-field offset, [1].
    RETURN_INV_ON_FAIL(slice_reader.ReadSignedExponentialGolomb(&signed_golomb_tmp));
    if (pps_->bottom_field_pic_order_in_frame_present_flag && !field_pic_flag) {
      RETURN_INV_ON_FAIL(slice_reader.ReadSignedExponentialGolomb(&signed_golomb_tmp));
    }
  }
  if (pps_->redundant_pic_cnt_present_flag) {
    // redundant_pic_cnt.
    RETURN_INV_ON_FAIL(slice_reader.ReadExponentialGolomb(&golomb_tmp));
  }
  if (slice_type == H264::kB) {
    // direct_spatial_mv_pred_flag.
    RETURN_INV_ON_FAIL(slice_reader.ReadBits(&bits_tmp, 1));
  }
  // The PPS defaults apply unless the slice overrides them. The counts are kept because they set
  // the number of entries in pred_weight_table().
  uint32_t num_ref_idx_l0_active_minus1 = pps_->num_ref_idx_l0_default_active_minus1;
  uint32_t num_ref_idx_l1_active_minus1 = pps_->num_ref_idx_l1_default_active_minus1;
  if (slice_type == H264::kP || slice_type == H264::kSp || slice_type == H264::kB) {
    uint32_t num_ref_idx_active_override_flag = 0;
    RETURN_INV_ON_FAIL(slice_reader.ReadBits(&num_ref_idx_active_override_flag, 1));
    if (num_ref_idx_active_override_flag != 0) {
      RETURN_INV_ON_FAIL(slice_reader.ReadExponentialGolomb(&num_ref_idx_l0_active_minus1));
      if (slice_type == H264::kB) {
        RETURN_INV_ON_FAIL(slice_reader.ReadExponentialGolomb(&num_ref_idx_l1_active_minus1));
      }
    }
  }
  // The frame_num state has already been updated at this point, but no QP delta is stored.
  if (nalu_type == H264::kSliceExtension || nalu_type == H264::kSliceExtensionDepth) {
    RTC_LOG(LS_ERROR) << "Unsupported nal unit type.";
    return kUnsupportedStream;
  }
  // ref_pic_list_modification().
  if (slice_type != H264::kI && slice_type != H264::kSi) {
    RETURN_INV_ON_FAIL(SkipRefPicListModification(&slice_reader));
  }
  // B slices carry a second list, with its own flag and operations, directly after the first.
  if (slice_type == H264::kB) {
    RETURN_INV_ON_FAIL(SkipRefPicListModification(&slice_reader));
  }
  // pred_weight_table().
  if ((pps_->weighted_pred_flag && (slice_type == H264::kP || slice_type == H264::kSp)) ||
      (pps_->weighted_bipred_idc == 1 && slice_type == H264::kB)) {
    // luma_log2_weight_denom, chroma_log2_weight_denom.
    RETURN_INV_ON_FAIL(slice_reader.ReadExponentialGolomb(&golomb_tmp));
    // Without chroma (chroma_array_type 0) both the denominator and the per-entry chroma weights
    // are absent; reading them anyway would shift everything after them.
    if (sps_->chroma_array_type != 0) {
      RETURN_INV_ON_FAIL(slice_reader.ReadExponentialGolomb(&golomb_tmp));
    }
    const int lists = slice_type == H264::kB ? 2 : 1;
    for (int list = 0; list < lists; ++list) {
      // The counts are stored minus 1. Widening before the addition keeps 0xFFFFFFFF from turning
      // into zero entries.
      const uint64_t count =
          uint64_t{list == 0 ? num_ref_idx_l0_active_minus1 : num_ref_idx_l1_active_minus1} + 1;
      // Every entry reads at least one bit, so a bogus count ends at the end of the data.
      for (uint64_t i = 0; i < count; ++i) {
        uint32_t luma_weight_flag = 0;
        RETURN_INV_ON_FAIL(slice_reader.ReadBits(&luma_weight_flag, 1));
        if (luma_weight_flag) {
          // luma_weight, luma_offset.
          RETURN_INV_ON_FAIL(slice_reader.ReadSignedExponentialGolomb(&signed_golomb_tmp));
          RETURN_INV_ON_FAIL(slice_reader.ReadSignedExponentialGolomb(&signed_golomb_tmp));
        }
        if (sps_->chroma_array_type != 0) {
          uint32_t chroma_weight_flag = 0;
          RETURN_INV_ON_FAIL(slice_reader.ReadBits(&chroma_weight_flag, 1));
          if (chroma_weight_flag) {
            // chroma_weight and chroma_offset of Cb and Cr.
            for (int j = 0; j < 2; ++j) {
              RETURN_INV_ON_FAIL(slice_reader.ReadSignedExponentialGolomb(&signed_golomb_tmp));
              RETURN_INV_ON_FAIL(slice_reader.ReadSignedExponentialGolomb(&signed_golomb_tmp));
            }
          }
        }
      }
    }
  }
  // dec_ref_pic_marking().
  if (nal_ref_idc != 0) {
    if (is_idr_) {
      // no_output_of_prior_pics_flag, long_term_reference_flag.
      RETURN_INV_ON_FAIL(slice_reader.ReadBits(&bits_tmp, 2));
    } else {
      uint32_t adaptive_ref_pic_marking_mode_flag = 0;
      RETURN_INV_ON_FAIL(slice_reader.ReadBits(&adaptive_ref_pic_marking_mode_flag, 1));
      if (adaptive_ref_pic_marking_mode_flag) {
        uint32_t mmco = 0;
        do {
          RETURN_INV_ON_FAIL(slice_reader.ReadExponentialGolomb(&mmco));
          // Separate tests instead of an else chain, because operation 3 has two operands: it
          // matches here and again at the long_term_frame_idx test. Operation 5 has none and
          // matches no test.
          if (mmco == 1 || mmco == 3) {
            // difference_of_pic_nums_minus1.
            RETURN_INV_ON_FAIL(slice_reader.ReadExponentialGolomb(&golomb_tmp));
          }
          if (mmco == 2) {
            // long_term_pic_num.
            RETURN_INV_ON_FAIL(slice_reader.ReadExponentialGolomb(&golomb_tmp));
          }
          if (mmco == 3 || mmco == 6) {
            // long_term_frame_idx.
            RETURN_INV_ON_FAIL(slice_reader.ReadExponentialGolomb(&golomb_tmp));
          }
          if (mmco == 4) {
            // max_long_term_frame_idx_plus1.
            RETURN_INV_ON_FAIL(slice_reader.ReadExponentialGolomb(&golomb_tmp));
          }
          // Set as soon as the operation is read, so it stays true even if a later field fails;
          // the next slice parse clears it.
          if (mmco == 6) mmco6_seen_ = true;
        } while (mmco != 0);
      }
    }
  }
  if (pps_->entropy_coding_mode_flag && slice_type != H264::kI && slice_type != H264::kSi) {
    // cabac_init_idc.
    RETURN_INV_ON_FAIL(slice_reader.ReadExponentialGolomb(&golomb_tmp));
  }
  // Read into a local first, so an out-of-range delta never reaches the member that GetLastSliceQp
  // uses.
  int32_t last_slice_qp_delta = 0;
  RETURN_INV_ON_FAIL(slice_reader.ReadSignedExponentialGolomb(&last_slice_qp_delta));
  if (last_slice_qp_delta > kMaxAbsQpDeltaValue || last_slice_qp_delta < -kMaxAbsQpDeltaValue) {
    RTC_LOG(LS_WARNING) << "Parsed QP value out of range.";
    return kInvalidStream;
  }
  last_slice_qp_delta_ = last_slice_qp_delta;
  return kOk;
}

// Dispatches on the type in the header byte. Parameter sets are passed on without that byte, while
// slices keep it because their parser takes nal_ref_idc from it. Both failure results become false
// here; which one it was shows only in the log.
bool H264BitstreamParser::ParseSlice(const uint8_t* slice, size_t length, uint8_t* writable) {
  if (length == 0) return false;
  const uint8_t nalu_type = H264::NaluTypeOf(slice[0]);
  switch (nalu_type) {
    case H264::kSps: {
      std::optional<SpsParser::SpsState> sps = SpsParser::ParseSps(slice + 1, length - 1);
      if (!sps) {
        RTC_LOG(LS_WARNING) << "Unable to parse SPS from H264 bitstream.";
        return false;
      }
      // Replaced only after a successful parse, so a damaged SPS leaves the previous one in use.
      sps_ = sps;
      return true;
    }
    case H264::kPps: {
      std::optional<PpsState> pps = ParsePps(slice + 1, length - 1, extended_pps_);
      if (!pps) {
        RTC_LOG(LS_WARNING) << "Unable to parse PPS from H264 bitstream.";
        return false;
      }
      pps_ = pps;
      return true;
    }
    // Accepted without being read, so these units leave the held QP and frame number untouched.
    case H264::kSei:
    case H264::kAud:
      return true;
    // Every type without a case of its own is read as a slice, and fails if no SPS and PPS have
    // been taken in yet.
    default: {
      const Result result = ParseNonParameterSetNalu(slice, length, nalu_type, writable);
      if (result != kOk) {
        RTC_LOG(LS_INFO) << "Failed to parse bitstream. Error: " << static_cast<int>(result);
        return false;
      }
      return true;
    }
  }
}

// A non-null writable is the same buffer as bitstream, so one offset serves both. Units are
// handled strictly in order, since parameter sets must be held before the slices that use them. A
// buffer in which no unit is found returns true.
bool H264BitstreamParser::ParseBitstreamInternal(const uint8_t* bitstream, size_t length,
                                                 uint8_t* writable) {
  // The positions are found once, before any rewrite. They stay valid because a rewrite replaces
  // bytes in place and refuses results with adjacent zeros among the bytes it checks.
  const std::vector<H264::NaluIndex> indices = H264::FindNaluStartIndices(bitstream, length);
  for (const H264::NaluIndex& index : indices) {
    const size_t offset = static_cast<size_t>(index.payload_start_offset);
    if (!ParseSlice(bitstream + offset, static_cast<size_t>(index.payload_size),
                    writable != nullptr ? writable + offset : nullptr)) {
      return false;
    }
  }
  return true;
}

// Chosen for const buffers. A slice whose frame_num would have to be rewritten fails here, because
// there is nowhere to write.
bool H264BitstreamParser::ParseBitstream(const uint8_t* bitstream, size_t length) {
  return ParseBitstreamInternal(bitstream, length, nullptr);
}

// Overload resolution picks this for any non-const pointer, so a caller opts out of rewriting by
// passing a const one.
bool H264BitstreamParser::ParseBitstream(uint8_t* bitstream, size_t length) {
  return ParseBitstreamInternal(bitstream, length, bitstream);
}

bool H264BitstreamParser::GetLastSliceQp(int* qp) const {
  if (!last_slice_qp_delta_ || !pps_) return false;
  // For example, pic_init_qp_minus26 = 2 and a delta of -3 give 25. Each part was range-checked
  // when parsed, but the sum can still leave the range: 25 and 51 give 102. *qp is written only on
  // success.
  const int parsed_qp = 26 + pps_->pic_init_qp_minus26 + *last_slice_qp_delta_;
  if (parsed_qp < kMinQpValue || parsed_qp > kMaxQpValue) {
    RTC_LOG(LS_ERROR) << "Parsed invalid QP from bitstream.";
    return false;
  }
  *qp = parsed_qp;
  return true;
}

#undef PPS_RETURN_ON_FAIL
#undef RETURN_INV_ON_FAIL

}  // namespace mrtc
