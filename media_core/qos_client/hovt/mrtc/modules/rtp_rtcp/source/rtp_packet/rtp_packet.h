// The one in-memory form of an outgoing RTP packet: the 12-byte fixed header, up to 15 one-byte
// header extensions (profile 0xBEDE), the payload and RTP padding, kept serialised in one
// copy-on-write buffer as the fields are set, so the bytes handed to the transport are always the
// wire form. Copies share the bytes until one side writes.
//
// Thread-compatible: a packet is used by one thread at a time; only the shared buffer's reference
// count is atomic, so copies may be released on different threads.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_PACKET_RTP_PACKET_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_PACKET_RTP_PACKET_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media_core/common/mrtc/bits/copy_on_write_buffer.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extension_map.h"

namespace mrtc_qos {

// The 64-bit xorshift* generator that supplies padding bytes; the caller owns the state.
class XorShiftRandom {
 public:
  static uint64_t Next(uint64_t* state);
};

namespace rtp {

class Packet {
 public:
  static constexpr size_t kFixedHeaderSize = 12;
  static constexpr size_t kMaxExtensions = 15;
  static constexpr size_t kDefaultCapacity = 1500;

  // No extension map, room for kDefaultCapacity bytes, mode 1.
  Packet();
  // Entry k takes its type from the map's type for id k + 1 (none without a map). `capacity`
  // bounds the serialised packet; `mode` is the creating sender's mode word.
  Packet(const RtpHeaderExtensionMap* extensions, size_t capacity, int mode = 1);
  Packet(const Packet&) = default;
  Packet& operator=(const Packet&) = default;
  virtual ~Packet();

  // Back to a bare 12-byte header 80 00 .. 00; extension types stay.
  void Clear();
  // Takes the other packet's header (fields, extension entries and their bytes), with no payload
  // and no padding.
  void CopyHeaderFrom(const Packet& other);

  bool Marker() const { return marker_; }
  uint8_t PayloadType() const { return payload_type_; }
  uint16_t SequenceNumber() const { return sequence_number_; }
  uint32_t Timestamp() const { return timestamp_; }
  uint32_t Ssrc() const { return ssrc_; }
  size_t padding_size() const { return padding_size_; }
  size_t headers_size() const { return payload_offset_; }
  size_t payload_size() const { return payload_size_; }
  // Null when there is no payload.
  const uint8_t* payload() const;
  size_t size() const { return payload_offset_ + payload_size_ + padding_size_; }
  const uint8_t* data() const { return buffer_.cdata(); }
  size_t capacity() const { return buffer_.capacity(); }
  int mode() const { return mode_; }
  const rtc::CopyOnWriteBuffer& Buffer() const { return buffer_; }

  void SetMarker(bool marker_bit);
  void SetPayloadType(uint8_t payload_type);
  void SetSequenceNumber(uint16_t seq_no);
  void SetTimestamp(uint32_t timestamp);
  void SetSsrc(uint32_t ssrc);
  // At most 15, and only before extensions or payload are added.
  void SetCsrcs(const std::vector<uint32_t>& csrcs);

  // The value of the first entry of `type`; false when it is absent (not registered or not
  // written).
  bool FindExtension(RTPExtensionType type, const uint8_t** data, size_t* length) const;
  bool HasExtension(RTPExtensionType type) const;
  // Room for a value of `length` bytes for the registered `type`, or null (not registered, or
  // refused as AllocateRawExtension says). The bytes stay valid until the packet next changes.
  uint8_t* AllocateExtension(RTPExtensionType type, size_t length);
  // Room for extension `id` (1-15) of `length` (1-16) bytes. The same id again with the same
  // length gives the same bytes; another length, a new id after payload or padding, or a block
  // that would not fit the capacity is refused with an error line (null, nothing changes).
  uint8_t* AllocateRawExtension(int id, size_t length);

  // Sets the payload size and returns its bytes, or null with a warning when it would not fit
  // (nothing changes). Padding set before is dropped.
  uint8_t* SetPayloadSize(size_t size_bytes);
  // Size 0, then `size_bytes`: the bytes are left for the caller to fill.
  uint8_t* AllocatePayload(size_t size_bytes);
  // Ends the packet with `size_bytes` of padding (random bytes, the last one the size) and sets
  // the padding bit, or clears both for 0; false with a warning when it would not fit.
  bool SetPadding(uint8_t size_bytes, uint64_t* random_state);

 private:
  struct ExtensionInfo {
    RTPExtensionType type = kRtpExtensionNone;
    uint16_t offset = 0;
    uint8_t length = 0;
  };

  uint8_t* WriteAt(size_t offset) { return buffer_.MutableData() + offset; }
  size_t CsrcCount() const { return buffer_.cdata()[0] & 0x0F; }

  bool marker_;
  uint8_t payload_type_;
  uint8_t padding_size_;
  uint16_t sequence_number_;
  uint32_t timestamp_;
  uint32_t ssrc_;
  size_t payload_offset_;
  size_t payload_size_;
  ExtensionInfo extension_entries_[kMaxExtensions];
  uint16_t extensions_size_;
  rtc::CopyOnWriteBuffer buffer_;
  int mode_;
};

}  // namespace rtp

// What the RTP sender allocates, the packetizers fill, the pacer queues and the packet history
// keeps.
class RtpPacketToSend : public rtp::Packet {
 public:
  RtpPacketToSend();
  RtpPacketToSend(const RtpHeaderExtensionMap* extensions, size_t capacity, int mode = 1);

  // The sender's own fields.
  int32_t sender_value() const { return sender_value_; }
  void set_sender_value(int32_t value) { sender_value_ = value; }
  int64_t sender_time() const { return sender_time_; }
  void set_sender_time(int64_t value) { sender_time_ = value; }
  // The frame kind the video sender stamps.
  int32_t frame_kind() const { return frame_kind_; }
  void set_frame_kind(int32_t kind) { frame_kind_ = kind; }
  // Milliseconds; 0 while unset (the packet history sets it then).
  int64_t capture_time_ms() const { return capture_time_ms_; }
  void set_capture_time_ms(int64_t time_ms) { capture_time_ms_ = time_ms; }

 private:
  int32_t sender_value_ = 0;
  int64_t sender_time_ = 0;
  int32_t frame_kind_ = 0;
  int64_t capture_time_ms_ = 0;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_PACKET_RTP_PACKET_H_
