/*
 * Provides the shared steps of writing RTCP packets and a test that tells RTCP datagrams from RTP.
 * The two build functions drive the virtual Create(), which depends on BlockLength() being exact
 * for allocation, fitting and the length field. The write index is the shared state: header
 * writing advances it, and a flush returns it to zero.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_packet.h"

#include "media_core/common/base/checks.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {

rtc::BufferT RtcpPacket::Build() const {
  rtc::BufferT packet(BlockLength());
  size_t length = 0;
  // No callback is needed, because the buffer is sized for this packet and nothing has to be
  // flushed.
  bool created = Create(packet.data(), &length, packet.capacity(), nullptr);
  RTC_DCHECK(created) << "Invalid packet is not supported.";
  RTC_DCHECK_EQ(length, packet.size());
  return packet;
}

bool RtcpPacket::BuildExternalBuffer(uint8_t* buffer, size_t max_length,
                                     PacketReadyCallback* callback) const {
  size_t index = 0;
  if (!Create(buffer, &index, max_length, callback)) return false;
  return OnBufferFull(buffer, &index, callback);
}

bool RtcpPacket::OnBufferFull(uint8_t* packet, size_t* index, PacketReadyCallback* callback) const {
  if (*index == 0 || callback == nullptr) return false;
  callback->OnPacketReady(packet, *index);
  *index = 0;
  return true;
}

bool RtcpPacket::MakeRoom(uint8_t* packet, size_t* index, size_t max_length,
                          PacketReadyCallback* callback) const {
  // At most one flush happens. With a limit of 100 and 80 bytes written, a 40-byte packet fits
  // after it. A 120-byte packet still does not, and the second flush fails on index 0, which ends
  // the loop.
  while (*index + BlockLength() > max_length) {
    if (!OnBufferFull(packet, index, callback)) return false;
  }
  return true;
}

size_t RtcpPacket::HeaderLength() const {
  size_t length_in_bytes = BlockLength();
  RTC_DCHECK_GT(length_in_bytes, 0u);
  RTC_DCHECK_EQ(length_in_bytes % 4, 0u);
  return (length_in_bytes - 4) / 4;
}

void RtcpPacket::CreateHeader(size_t count_or_format, uint8_t packet_type, size_t length,
                              uint8_t* buffer, size_t* pos) {
  CreateHeader(count_or_format, packet_type, length, false, buffer, pos);
}

void RtcpPacket::CreateHeader(size_t count_or_format, uint8_t packet_type, size_t length,
                              bool padding, uint8_t* buffer, size_t* pos) {
  RTC_DCHECK_LE(length, 0xffffu);
  RTC_DCHECK_LE(count_or_format, 0x1fu);
  const uint8_t version_bits = padding ? 0xA0 : 0x80;
  buffer[*pos] = static_cast<uint8_t>(version_bits | count_or_format);
  buffer[*pos + 1] = packet_type;
  WriteU16(buffer + *pos + 2, static_cast<uint16_t>(length));
  *pos += 4;
}

bool IsRtcpPacket(const uint8_t* data, size_t length) {
  if (data == nullptr || length < 4) return false;
  if ((data[0] >> 6) != 2) return false;
  const uint8_t type = data[1];
  // RTP also uses version 2, so the second byte decides. RTP packets with the marker bit set and
  // payload type 64, 67 or 72 to 79 give the same byte values and count as RTCP.
  return type == 192 || type == 195 || (type >= 200 && type <= 207);
}

}  // namespace rtcp
}  // namespace mrtc_qos
