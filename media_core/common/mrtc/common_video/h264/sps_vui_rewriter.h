// Copies an H.264 SPS and rewrites its VUI (Annex E) so that it carries a bitstream restriction
// with max_num_reorder_frames 0 and max_dec_frame_buffering = max_num_ref_frames: a decoder
// then outputs every picture as soon as it is decoded instead of waiting to fill its buffer.
//
// Stateless, so thread-safe.
#ifndef MEDIA_CORE_COMMON_MRTC_COMMON_VIDEO_H264_SPS_VUI_REWRITER_H_
#define MEDIA_CORE_COMMON_MRTC_COMMON_VIDEO_H264_SPS_VUI_REWRITER_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "media_core/common/mrtc/bits/buffer.h"
#include "media_core/common/mrtc/common_video/h264/sps_parser.h"

namespace mrtc {

class SpsVuiRewriter : private SpsParser {
 public:
  enum ParseResult {
    kFailure = 0,
    // pic_order_cnt_type 2 or more: pictures come out in decoding order anyway; unchanged.
    kPocOk = 1,
    // The VUI already restricts reordering as wanted; unchanged.
    kVuiOk = 2,
    // A rewritten SPS payload was appended to the destination.
    kVuiRewritten = 3,
  };

  // `buffer` is the SPS payload after the NAL header byte, with emulation-prevention bytes. The
  // parsed state goes to *sps (on every result but kFailure). On kVuiRewritten the rewritten
  // payload, escaped again, is appended to `destination`, which must then exist.
  static ParseResult ParseAndRewriteSps(const uint8_t* buffer, size_t length,
                                        std::optional<SpsParser::SpsState>* sps,
                                        rtc::Buffer* destination);
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_MRTC_COMMON_VIDEO_H264_SPS_VUI_REWRITER_H_
