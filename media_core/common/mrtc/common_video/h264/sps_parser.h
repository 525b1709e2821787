// Reads an H.264 sequence parameter set (clause 7.3.2.1.1) up to its VUI flag: what the slice
// header parser and the VUI rewriter need of it.
//
// Stateless, so thread-safe.
#ifndef MEDIA_CORE_COMMON_MRTC_COMMON_VIDEO_H264_SPS_PARSER_H_
#define MEDIA_CORE_COMMON_MRTC_COMMON_VIDEO_H264_SPS_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "media_core/common/mrtc/bits/bit_buffer.h"

namespace mrtc {

class SpsParser {
 public:
  struct SpsState {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t delta_pic_order_always_zero_flag = 0;
    uint32_t separate_colour_plane_flag = 0;
    // 0 with separate colour planes, else chroma_format_idc (1 for profiles without it).
    uint32_t chroma_array_type = 0;
    uint32_t frame_mbs_only_flag = 0;
    uint32_t log2_max_frame_num_minus4 = 0;
    uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    uint32_t pic_order_cnt_type = 0;
    uint32_t max_num_ref_frames = 0;
    uint32_t vui_params_present = 0;
    uint32_t id = 0;
  };

  // `data` is the SPS payload after the NAL header byte, with its emulation-prevention bytes.
  // Empty when any field cannot be read or the SPS carries scaling lists.
  static std::optional<SpsState> ParseSps(const uint8_t* data, size_t length);

 protected:
  // Reads from an unescaped payload; on success the buffer stands just after
  // vui_parameters_present_flag, where the VUI rewriter goes on.
  static std::optional<SpsState> ParseSpsUpToVui(rtc::BitBuffer* buffer);
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_MRTC_COMMON_VIDEO_H264_SPS_PARSER_H_
