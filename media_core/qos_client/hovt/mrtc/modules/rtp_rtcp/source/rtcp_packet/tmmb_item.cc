/*
 * Converts one 8-byte item between its wire form and an SSRC, a bitrate and an overhead, at the
 * cost of a bitrate's low bits when it needs more than 17.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmb_item.h"

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {

TmmbItem::TmmbItem(uint32_t ssrc, uint64_t bitrate_bps, uint16_t overhead)
    : ssrc_(ssrc), bitrate_bps_(bitrate_bps), packet_overhead_(overhead & 0x1FF) {}

bool TmmbItem::Parse(const uint8_t* buffer) {
  ssrc_ = ReadU32(&buffer[0]);
  // Exponent (6 bits), mantissa (17 bits), overhead (9 bits).
  const uint32_t compact = ReadU32(&buffer[4]);
  const uint8_t exponent = compact >> 26;
  const uint64_t mantissa = (compact >> 9) & 0x1ffff;
  const uint16_t overhead = compact & 0x1ff;
  const uint64_t bitrate_bps = mantissa << exponent;
  // The exponent can reach 63, so the shift may push bits out of the 64-bit value: mantissa 3 with
  // exponent 63 shifts back as 1 and is refused. ssrc_ is already replaced by then; bitrate and
  // overhead are not.
  if ((bitrate_bps >> exponent) != mantissa) {
    HOVT_LOG(LS_ERROR) << "Invalid tmmb bitrate value : " << mantissa << "*2^"
                       << static_cast<int>(exponent);
    return false;
  }
  bitrate_bps_ = bitrate_bps;
  packet_overhead_ = overhead;
  return true;
}

void TmmbItem::Create(uint8_t* buffer) const {
  const uint64_t kMaxMantissa = 0x1ffff;
  uint64_t mantissa = bitrate_bps_;
  uint32_t exponent = 0;
  // Each halving drops the lowest bit, so the written bitrate is rounded down: 200001 becomes
  // mantissa 100000 with exponent 1, which reads back as 200000.
  while (mantissa > kMaxMantissa) {
    mantissa >>= 1;
    ++exponent;
  }
  WriteU32(&buffer[0], ssrc_);
  const uint32_t compact =
      (exponent << 26) | (static_cast<uint32_t>(mantissa) << 9) | (packet_overhead_ & 0x1ff);
  WriteU32(&buffer[4], compact);
}

}  // namespace rtcp
}  // namespace mrtc_qos
