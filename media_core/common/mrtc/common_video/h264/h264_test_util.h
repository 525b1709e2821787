// Hand-made H.264 syntax for the bitstream helpers' tests: fields written bit by bit, then framed
// as Annex B NAL units with emulation prevention.
#ifndef MEDIA_CORE_COMMON_MRTC_COMMON_VIDEO_H264_H264_TEST_UTIL_H_
#define MEDIA_CORE_COMMON_MRTC_COMMON_VIDEO_H264_H264_TEST_UTIL_H_

#include <cstdint>
#include <vector>

#include "media_core/common/mrtc/bits/buffer.h"
#include "media_core/common/mrtc/common_video/h264/h264_common.h"

namespace mrtc {
namespace test {

class Bits {
 public:
  Bits& U(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) != 0);
    return *this;
  }
  Bits& Ue(uint32_t value) {
    const uint64_t code = uint64_t{value} + 1;
    int length = 0;
    while ((code >> length) > 1) ++length;
    U(0, length);
    return U(code, length + 1);
  }
  Bits& Se(int32_t value) {
    return Ue(value > 0 ? static_cast<uint32_t>(2 * value - 1) : static_cast<uint32_t>(-2 * value));
  }
  size_t size() const { return bits_.size(); }
  // The bits with the RBSP stop bit and zero alignment.
  std::vector<uint8_t> Rbsp() const {
    std::vector<bool> bits = bits_;
    bits.push_back(true);
    while (bits.size() % 8 != 0) bits.push_back(false);
    std::vector<uint8_t> bytes(bits.size() / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
      if (bits[i]) bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
    return bytes;
  }

 private:
  std::vector<bool> bits_;
};

// 00 00 00 01, the header byte, the escaped RBSP.
inline std::vector<uint8_t> AnnexBNal(int nal_ref_idc, int nal_unit_type,
                                      const std::vector<uint8_t>& rbsp) {
  rtc::Buffer escaped;
  H264::EscapeRbsp(rbsp.data(), rbsp.size(), &escaped);
  // Byte by byte: GCC 12 sees a bogus bound in a range insert here under -fsanitize=thread.
  std::vector<uint8_t> out;
  out.reserve(5 + escaped.size());
  for (uint8_t b : {uint8_t{0}, uint8_t{0}, uint8_t{0}, uint8_t{1}}) out.push_back(b);
  out.push_back(static_cast<uint8_t>((nal_ref_idc << 5) | nal_unit_type));
  for (size_t i = 0; i < escaped.size(); ++i) out.push_back(escaped[i]);
  return out;
}

struct SpsFields {
  int profile_idc = 66;
  uint32_t log2_max_frame_num_minus4 = 0;
  uint32_t pic_order_cnt_type = 2;
  uint32_t max_num_ref_frames = 1;
  uint32_t width_mbs = 11;
  uint32_t height_mbs = 9;
  uint32_t crop_bottom = 0;   // in 2-row units (4:2:0 frames)
  bool scaling_list = false;  // high profile only
};

// The SPS payload after the header byte; no VUI.
inline Bits SpsBits(const SpsFields& f) {
  Bits b;
  b.U(f.profile_idc, 8).U(0, 8).U(31, 8).Ue(0);
  if (f.profile_idc == 100) {
    b.Ue(1).Ue(0).Ue(0).U(0, 1).U(f.scaling_list ? 1 : 0, 1);
    if (f.scaling_list) b.U(1, 1).U(0, 7);  // first list present, then none
  }
  b.Ue(f.log2_max_frame_num_minus4).Ue(f.pic_order_cnt_type);
  if (f.pic_order_cnt_type == 0) b.Ue(0);
  b.Ue(f.max_num_ref_frames).U(0, 1).Ue(f.width_mbs - 1).Ue(f.height_mbs - 1).U(1, 1).U(1, 1);
  if (f.crop_bottom != 0) {
    b.U(1, 1).Ue(0).Ue(0).Ue(0).Ue(f.crop_bottom);
  } else {
    b.U(0, 1);
  }
  b.U(0, 1);  // vui_parameters_present_flag
  return b;
}

// A CAVLC PPS with the given initial QP.
inline std::vector<uint8_t> PpsRbsp(int32_t pic_init_qp_minus26) {
  Bits b;
  b.Ue(0).Ue(0).U(0, 1).U(0, 1).Ue(0).Ue(0).Ue(0).U(0, 1).U(0, 2);
  b.Se(pic_init_qp_minus26).Se(0).Se(0).U(1, 1).U(0, 1).U(0, 1);
  return b.Rbsp();
}

// Slice header of an IDR (type 5) or P slice (type 1) for an SPS with pic_order_cnt_type 2 and
// a CAVLC PPS, followed by a few bytes standing for macroblock data.
inline std::vector<uint8_t> SliceRbsp(bool idr, uint32_t frame_num, int frame_num_bits,
                                      int32_t slice_qp_delta) {
  Bits b;
  b.Ue(0).Ue(idr ? 7 : 5).Ue(0).U(frame_num, frame_num_bits);
  if (idr) {
    b.Ue(0).U(0, 2);
  } else {
    b.U(0, 1).U(0, 1).U(0, 1);  // no override, no list modification, no adaptive marking
  }
  b.Se(slice_qp_delta).Ue(1);
  b.U(0xA5C3E1, 24);
  return b.Rbsp();
}

}  // namespace test
}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_MRTC_COMMON_VIDEO_H264_H264_TEST_UTIL_H_
