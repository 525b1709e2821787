// Big-endian reads and writes of RTP and RTCP wire fields. The caller guarantees the bytes exist.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_BYTE_IO_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_BYTE_IO_H_

#include <cstdint>

namespace mrtc_qos {
namespace rtcp {

// Bytes 0x12 0x34 give 0x1234, whatever the byte order or alignment rules of the host, since only
// single bytes are loaded.
inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t ReadU24(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}
inline uint32_t ReadU32(const uint8_t* p) {
  // The cast comes before the shift because a plain uint8_t promotes to signed int, where a first
  // byte of 0x80 or more would reach the sign bit.
  return (static_cast<uint32_t>(p[0]) << 24) | ReadU24(p + 1);
}
inline uint64_t ReadU64(const uint8_t* p) {
  return (static_cast<uint64_t>(ReadU32(p)) << 32) | ReadU32(p + 4);
}
// Reinterprets the 16 bits as two's complement: 0xFFFE reads as -2.
inline int16_t ReadI16(const uint8_t* p) { return static_cast<int16_t>(ReadU16(p)); }

inline void WriteU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
// Bits 24 to 31 of the value are dropped silently; WriteU32 relies on this when it passes its
// whole value on after writing the top byte.
inline void WriteU24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}
inline void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  WriteU24(p + 1, v);
}
// High word first, matching ReadU64.
inline void WriteU64(uint8_t* p, uint64_t v) {
  WriteU32(p, static_cast<uint32_t>(v >> 32));
  WriteU32(p + 4, static_cast<uint32_t>(v));
}

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_BYTE_IO_H_
