/*
 * Converts a bitrate and its SSRC list to and from a REMB packet. On the wire the bitrate is an
 * 18-bit mantissa and a 6-bit exponent, so large values lose their low bits when written. Parse
 * checks the whole packet before it stores anything, so a refused packet leaves the object
 * unchanged.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/remb.h"

#include <utility>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {

bool Remb::Parse(const CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  // Covers the fixed part, so the reads up to payload[15] below stay in bounds.
  if (size < 16) {
    HOVT_LOG(LS_WARNING) << "Payload length " << size << " is too small for Remb packet.";
    return false;
  }
  const uint8_t* const payload = packet.payload();
  if (ReadU32(&payload[8]) != kUniqueIdentifier) {
    HOVT_LOG(LS_WARNING) << "REMB identifier not found, not a REMB packet.";
    return false;
  }
  const uint8_t number_of_ssrcs = payload[12];
  // Must match exactly: 2 SSRCs need 24 bytes. This also bounds the loop that reads the list.
  if (size != 16 + 4u * number_of_ssrcs) {
    HOVT_LOG(LS_WARNING) << "Payload size " << size << " does not match "
                         << static_cast<int>(number_of_ssrcs) << " ssrcs.";
    return false;
  }
  const uint8_t exponent = payload[13] >> 2;
  const uint64_t mantissa =
      (static_cast<uint32_t>(payload[13] & 0x03) << 16) | ReadU16(&payload[14]);
  const uint64_t bitrate_bps = mantissa << exponent;
  // Shifting back reveals bits lost off the top: 0x3ffff with exponent 46 just fits 64 bits, with
  // 47 it does not.
  if ((bitrate_bps >> exponent) != mantissa) {
    HOVT_LOG(LS_ERROR) << "Invalid remb bitrate value : " << mantissa << "*2^"
                       << static_cast<int>(exponent);
    return false;
  }
  ParseCommonFeedback(payload);
  bitrate_bps_ = bitrate_bps;
  ssrcs_.resize(number_of_ssrcs);
  for (size_t i = 0; i < number_of_ssrcs; ++i) ssrcs_[i] = ReadU32(&payload[16 + 4 * i]);
  return true;
}

bool Remb::SetSsrcs(std::vector<uint32_t> ssrcs) {
  // The count is written as a single byte.
  if (ssrcs.size() > kMaxNumberOfSsrcs) {
    HOVT_LOG(LS_WARNING) << "Not enough space for all given SSRCs.";
    return false;
  }
  ssrcs_ = std::move(ssrcs);
  return true;
}

size_t Remb::BlockLength() const {
  return CommonHeader::kHeaderSizeBytes + kCommonFeedbackLength + 8 + 4 * ssrcs_.size();
}

bool Remb::Create(uint8_t* packet, size_t* index, size_t max_length,
                  PacketReadyCallback* callback) const {
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  CreateHeader(kFeedbackMessageType, kPacketType, HeaderLength(), packet, index);
  // The media SSRC is always 0; the list names the streams.
  WriteU32(packet + *index, sender_ssrc_);
  WriteU32(packet + *index + 4, 0);
  *index += kCommonFeedbackLength;
  WriteU32(packet + *index, kUniqueIdentifier);
  *index += 4;
  const uint64_t kMaxMantissa = 0x3ffff;
  uint64_t mantissa = bitrate_bps_;
  uint8_t exponent = 0;
  // Halves the value until it fits 18 bits, rounding down. For 1000000 bps this gives mantissa
  // 250000 and exponent 2. The largest 64-bit value needs 46 steps, which fits the 6-bit exponent.
  while (mantissa > kMaxMantissa) {
    mantissa >>= 1;
    ++exponent;
  }
  packet[(*index)++] = static_cast<uint8_t>(ssrcs_.size());
  // The exponent shares its byte with the top two mantissa bits: for 1000000 bps the byte is (2 <<
  // 2) | 3 = 0x0b, followed by 0xd090.
  packet[(*index)++] = static_cast<uint8_t>((exponent << 2) | (mantissa >> 16));
  WriteU16(packet + *index, static_cast<uint16_t>(mantissa & 0xffff));
  *index += 2;
  for (uint32_t ssrc : ssrcs_) {
    WriteU32(packet + *index, ssrc);
    *index += 4;
  }
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
