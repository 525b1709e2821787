/*
 * Cuts a frame into nearly equal slices and puts a one-byte header before each. SetPayloadData
 * fixes the packet count and base slice size, treating the last-packet reduction as if it were
 * payload; NextPacket then walks the borrowed frame by moving its pointer and remaining size.
 * SetPayloadData must therefore come first, and the frame must outlive the last NextPacket call.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer_generic.h"

#include <cstring>

#include "media_core/common/base/checks.h"

namespace mrtc_qos {

RtpPacketizerGeneric::RtpPacketizerGeneric(int frame_type, size_t max_payload_len,
                                           size_t last_packet_reduction_len)
    : payload_data_(nullptr),
      payload_size_(0),
      max_payload_len_(max_payload_len > 0 ? max_payload_len - 1 : 0),
      last_packet_reduction_len_(last_packet_reduction_len),
      frame_type_(frame_type),
      payload_length_(0),
      generic_header_(0),
      num_packets_left_(0),
      num_larger_packets_(0) {}

RtpPacketizerGeneric::~RtpPacketizerGeneric() = default;

size_t RtpPacketizerGeneric::SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                                            const RTPFragmentationHeader* /*fragmentation*/) {
  payload_data_ = payload_data;
  payload_size_ = payload_data == nullptr ? 0 : payload_size;
  const size_t total_bytes = payload_size_ + last_packet_reduction_len_;
  // With 10 bytes, a reduction of 3 and a limit of 6 (5 after the header), 13 / 5 rounds up to 3
  // packets, sliced 4, 4 and 2.
  num_packets_left_ =
      max_payload_len_ == 0 ? 0 : (total_bytes + max_payload_len_ - 1) / max_payload_len_;
  if (num_packets_left_ == 0) {
    payload_length_ = 0;
    num_larger_packets_ = 0;
    return 0;
  }
  payload_length_ = total_bytes / num_packets_left_;
  num_larger_packets_ = total_bytes - payload_length_ * num_packets_left_;
  generic_header_ = kFirstPacketBit;
  if (frame_type_ == kVideoFrameKey) generic_header_ |= kKeyFrameBit;
  return num_packets_left_;
}

bool RtpPacketizerGeneric::NextPacket(RtpPacketToSend* packet) {
  RTC_DCHECK(packet != nullptr);
  if (num_packets_left_ == 0) return false;
  // From here on the remaining packets are one byte larger, which uses up the remainder of the
  // division.
  if (num_packets_left_ == num_larger_packets_) ++payload_length_;
  size_t next_packet_payload_len = payload_length_;
  if (payload_length_ >= payload_size_) {
    next_packet_payload_len = payload_size_;
    // Leaves a byte for the last packet, which carries the marker.
    if (num_packets_left_ == 2) --next_packet_payload_len;
  }
  uint8_t* out = packet->AllocatePayload(1 + next_packet_payload_len);
  if (out == nullptr) return false;
  out[0] = generic_header_;
  // The key-frame bit stays on for the following packets.
  generic_header_ &= static_cast<uint8_t>(~kFirstPacketBit);
  if (next_packet_payload_len > 0) {
    std::memcpy(out + 1, payload_data_, next_packet_payload_len);
  }
  payload_data_ += next_packet_payload_len;
  payload_size_ -= next_packet_payload_len;
  --num_packets_left_;
  packet->SetMarker(payload_size_ == 0);
  return true;
}

}  // namespace mrtc_qos
