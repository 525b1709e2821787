// The net SDK's RTCP packet classes: the parsed common header, the packet base with its wire
// size and serialisation, and big-endian byte helpers. Every Parse bounds what it reads against
// the packet's payload and logs why it rejects one. Thread-compatible.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_PACKET_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_PACKET_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>

namespace oxunet {
namespace rtcp {

inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t ReadU24(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}
inline uint32_t ReadU32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | ReadU24(p + 1);
}
inline void WriteU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void WriteU32(uint8_t* p, uint32_t v) {
  WriteU16(p, static_cast<uint16_t>(v >> 16));
  WriteU16(p + 2, static_cast<uint16_t>(v));
}

constexpr uint8_t kPtSr = 200;
constexpr uint8_t kPtRr = 201;
constexpr uint8_t kPtSdes = 202;
constexpr uint8_t kPtBye = 203;
constexpr uint8_t kPtApp = 204;
constexpr uint8_t kPtRtpfb = 205;
constexpr uint8_t kPtPsfb = 206;
constexpr uint8_t kPtXr = 207;

// The first word of an RTCP packet.
class CommonHeader {
 public:
  static constexpr size_t kHeaderSize = 4;

  // Parses the header at `buffer` with `size` bytes left in the datagram: version 2, the length
  // within what is left, padding consistent. False (logged) otherwise.
  bool Parse(const uint8_t* buffer, size_t size);

  uint8_t type() const { return packet_type_; }
  uint8_t fmt() const { return count_or_format_; }
  uint8_t count() const { return count_or_format_; }
  bool padding() const { return padding_; }
  size_t payload_size_bytes() const { return payload_size_; }
  size_t padding_size() const { return padding_size_; }
  const uint8_t* payload() const { return payload_; }
  // Header, payload and padding.
  size_t packet_size() const { return kHeaderSize + payload_size_ + padding_size_; }
  const uint8_t* NextPacket() const { return payload_ + payload_size_ + padding_size_; }

 private:
  uint8_t packet_type_ = 0;
  uint8_t count_or_format_ = 0;
  bool padding_ = false;
  size_t payload_size_ = 0;
  size_t padding_size_ = 0;
  const uint8_t* payload_ = nullptr;
};

class RtcpPacket {
 public:
  // Receives a full buffer of serialised packets.
  typedef std::function<void(const uint8_t* data, size_t length)> PacketReadyCallback;
  static constexpr size_t kHeaderLength = 4;

  virtual ~RtcpPacket() = default;
  // Serialised size in bytes, header included.
  virtual size_t BlockLength() const = 0;
  // Writes the packet at buffer[*index]; when it does not fit in max_length, the buffer so far
  // goes to `callback` and writing restarts at 0. False when it does not fit even then.
  virtual bool Create(uint8_t* buffer, size_t* index, size_t max_length,
                      const PacketReadyCallback& callback) const = 0;

 protected:
  static void CreateHeader(size_t count_or_format, uint8_t packet_type, size_t length_in_words,
                           bool padding, uint8_t* buffer, size_t* pos);
  // Makes room for `length` bytes at *index, flushing through `callback` when needed.
  bool OnBufferFull(uint8_t* buffer, size_t* index, size_t max_length, size_t length,
                    const PacketReadyCallback& callback) const;
};

// The 8 common bytes of transport- and payload-specific feedback: sender and media SSRC.
class FeedbackCommon {
 public:
  static constexpr size_t kCommonFeedbackLength = 8;
  void ParseCommonFeedback(const uint8_t* payload);
  void CreateCommonFeedback(uint8_t* payload) const;

  uint32_t sender_ssrc_ = 0;
  uint32_t media_ssrc_ = 0;
};

}  // namespace rtcp
}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_PACKET_H_
