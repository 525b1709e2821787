// mrtc_qos::rtcp::RtcpPacket: the base of every RTCP packet the QoS engine builds. A packet
// writes itself into a caller's buffer; when the buffer cannot take it, the packets already in
// the buffer are handed out as one run through the PacketReadyCallback and writing starts over
// at the front.
//
// Packet objects are thread-compatible plain values.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RTCP_PACKET_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RTCP_PACKET_H_

#include <cstddef>
#include <cstdint>

#include "media_core/common/mrtc/bits/buffer.h"

namespace mrtc_qos {
namespace rtcp {

class RtcpPacket {
 public:
  // Receives finished runs of packets. The bytes are valid only during the call.
  class PacketReadyCallback {
   public:
    virtual ~PacketReadyCallback() = default;
    virtual void OnPacketReady(uint8_t* data, size_t length) = 0;
  };

  virtual ~RtcpPacket() = default;

  // Size in bytes as written, header included; a multiple of 4.
  virtual size_t BlockLength() const = 0;

  // Writes the packet at packet + *index and advances *index by what was written. When the
  // packet does not fit before max_length the bytes before *index are flushed through
  // `callback` first (null: nothing can be flushed). False when it cannot be written; the
  // buffer keeps what was written before.
  virtual bool Create(uint8_t* packet, size_t* index, size_t max_length,
                      PacketReadyCallback* callback) const = 0;

  // A buffer of exactly BlockLength() bytes holding the packet. Building a packet that cannot
  // be created is a programming error.
  rtc::BufferT Build() const;

  // Writes the packet into `buffer` and hands everything written to `callback`. False when it
  // cannot be written or nothing was written.
  [[nodiscard]] bool BuildExternalBuffer(uint8_t* buffer, size_t max_length,
                                         PacketReadyCallback* callback) const;

 protected:
  RtcpPacket() = default;

  // The RTCP length field: (BlockLength() - 4) / 4.
  size_t HeaderLength() const;

  static void CreateHeader(size_t count_or_format, uint8_t packet_type, size_t length,
                           uint8_t* buffer, size_t* pos);
  // The same with the padding bit set when `padding` is.
  static void CreateHeader(size_t count_or_format, uint8_t packet_type, size_t length, bool padding,
                           uint8_t* buffer, size_t* pos);

  // Hands the bytes before *index to the callback and sets *index to 0. False when there is
  // nothing to hand out or no callback to take it.
  bool OnBufferFull(uint8_t* packet, size_t* index, PacketReadyCallback* callback) const;

  // Flushes until BlockLength() fits behind *index; false when it never will.
  bool MakeRoom(uint8_t* packet, size_t* index, size_t max_length,
                PacketReadyCallback* callback) const;
};

// True for a datagram of at least 4 bytes with version 2 and an RTCP packet type (192, 195,
// 200 to 207); everything else is RTP.
bool IsRtcpPacket(const uint8_t* data, size_t length);

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RTCP_PACKET_H_
