// One temporary maximum media bitrate item of TMMBR and TMMBN: SSRC, a bitrate as
// mantissa << exponent and a per-packet overhead. A plain value.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMB_ITEM_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMB_ITEM_H_

#include <cstddef>
#include <cstdint>

namespace mrtc_qos {
namespace rtcp {

class TmmbItem {
 public:
  static constexpr size_t kLength = 8;

  TmmbItem() = default;
  TmmbItem(uint32_t ssrc, uint64_t bitrate_bps, uint16_t overhead);

  // Reads 8 bytes; false (logged) when the mantissa does not survive the exponent's shift.
  bool Parse(const uint8_t* buffer);
  void Create(uint8_t* buffer) const;

  void set_ssrc(uint32_t ssrc) { ssrc_ = ssrc; }
  void set_bitrate_bps(uint64_t bitrate_bps) { bitrate_bps_ = bitrate_bps; }
  // Only 9 bits go on the wire.
  void set_packet_overhead(uint16_t overhead) { packet_overhead_ = overhead & 0x1FF; }

  uint32_t ssrc() const { return ssrc_; }
  uint64_t bitrate_bps() const { return bitrate_bps_; }
  uint16_t packet_overhead() const { return packet_overhead_; }

 private:
  uint32_t ssrc_ = 0;
  uint64_t bitrate_bps_ = 0;
  uint16_t packet_overhead_ = 0;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMB_ITEM_H_
