// Keeps the last SPS and PPS seen in an encoded H.264 Annex B stream and reads slice headers far
// enough to give the QP of the last slice. When frame_num rewriting is armed, the slice-header
// parse also closes frame_num gaps of P slices in place in the caller's buffer (only for the
// 15-bit frame_num our software encoder writes).
//
// Thread-compatible: one parser per encoder, used on the caller's thread only.
#ifndef MEDIA_CORE_COMMON_MRTC_COMMON_VIDEO_H264_H264_BITSTREAM_PARSER_H_
#define MEDIA_CORE_COMMON_MRTC_COMMON_VIDEO_H264_H264_BITSTREAM_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "media_core/common/mrtc/common_video/h264/sps_parser.h"

namespace mrtc {

class H264BitstreamParser {
 public:
  struct PpsState {
    bool bottom_field_pic_order_in_frame_present_flag = false;
    bool weighted_pred_flag = false;
    bool entropy_coding_mode_flag = false;
    uint32_t weighted_bipred_idc = 0;
    uint32_t redundant_pic_cnt_present_flag = 0;
    uint32_t num_ref_idx_l0_default_active_minus1 = 0;
    uint32_t num_ref_idx_l1_default_active_minus1 = 0;
    int32_t pic_init_qp_minus26 = 0;
    uint32_t pic_parameter_set_id = 0;
    uint32_t seq_parameter_set_id = 0;
    // Only read by the extended PPS syntax.
    uint32_t extension_value1 = 0;
    uint32_t extension_value2 = 0;
  };

  // Results of ParseNonParameterSetNalu.
  enum Result { kOk = 0, kInvalidStream = 1, kUnsupportedStream = 2 };

  H264BitstreamParser();
  virtual ~H264BitstreamParser();
  H264BitstreamParser(const H264BitstreamParser&) = delete;
  H264BitstreamParser& operator=(const H264BitstreamParser&) = delete;

  // Parses every NAL unit of an Annex B buffer in order; false at the first unit that fails
  // (the units before it have been taken in). Never writes into `bitstream`.
  bool ParseBitstream(const uint8_t* bitstream, size_t length);
  // The same; with rewriting armed, frame_num fields may be rewritten in `bitstream`.
  bool ParseBitstream(uint8_t* bitstream, size_t length);

  // True with *qp = 26 + pic_init_qp_minus26 + slice_qp_delta when a PPS and a slice QP are
  // held and the sum lies in 0..51 (outside it an error is logged and false returned). False
  // without a log when either is missing.
  bool GetLastSliceQp(int* qp) const;

  // Arms (or disarms) frame_num gap rewriting; an IDR slice disarms it again.
  void SetFrameNumRewriteArmed(bool armed) { frame_num_rewrite_armed_ = armed; }
  // Selects the extended PPS syntax of our own encoder's streams.
  void SetExtendedPpsSyntax(bool extended) { extended_pps_ = extended; }
  // Whether the last slice held memory_management_control_operation 6.
  bool last_slice_had_mmco6() const { return mmco6_seen_; }

 protected:
  // `writable` is the escaped NAL unit for frame_num rewriting, or null when it may not change.
  Result ParseNonParameterSetNalu(const uint8_t* source, size_t length, uint8_t nalu_type,
                                  uint8_t* writable);

 private:
  bool ParseBitstreamInternal(const uint8_t* bitstream, size_t length, uint8_t* writable);
  bool ParseSlice(const uint8_t* slice, size_t length, uint8_t* writable);
  static std::optional<PpsState> ParsePps(const uint8_t* data, size_t length, bool extended);

  std::optional<SpsParser::SpsState> sps_;
  std::optional<PpsState> pps_;
  std::optional<int32_t> last_slice_qp_delta_;
  bool extended_pps_ = false;
  bool is_idr_ = false;
  int32_t last_frame_num_ = -1;
  int32_t last_nal_ref_idc_ = -1;
  bool frame_num_rewrite_armed_ = false;
  bool mmco6_seen_ = false;
  bool rewrite_in_progress_ = false;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_MRTC_COMMON_VIDEO_H264_H264_BITSTREAM_PARSER_H_
