/*
 * Converts between a list of lost sequence numbers and the 4-byte items sent on the wire, and
 * keeps both forms. Setting ids fills packet_ids_ and derives packed_ from it; parsing fills
 * packed_ and derives packet_ids_ from that. Sizing and writing read packed_ alone, so a change to
 * the ids must pass through Pack first.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/nack.h"

#include <algorithm>
#include <utility>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {

bool Nack::Parse(const CommonHeader& packet) {
  // At least one item is required, 8 + 4 bytes, which also keeps the subtraction below from
  // wrapping.
  if (packet.payload_size_bytes() < kCommonFeedbackLength + kNackItemLength) {
    HOVT_LOG(LS_WARNING) << "Payload length " << packet.payload_size_bytes()
                         << " is too small for a Nack.";
    return false;
  }
  // The division drops a partial last item: 14 payload bytes give (14 - 8) / 4 = 1.
  const size_t nack_items = (packet.payload_size_bytes() - kCommonFeedbackLength) / kNackItemLength;
  ParseCommonFeedback(packet.payload());
  const uint8_t* next_nack = packet.payload() + kCommonFeedbackLength;
  packed_.resize(nack_items);
  for (size_t i = 0; i < nack_items; ++i) {
    packed_[i].first_pid = ReadU16(next_nack);
    packed_[i].bitmask = ReadU16(next_nack + 2);
    next_nack += kNackItemLength;
  }
  Unpack();
  return true;
}

size_t Nack::BlockLength() const {
  return CommonHeader::kHeaderSizeBytes + kCommonFeedbackLength + packed_.size() * kNackItemLength;
}

bool Nack::Create(uint8_t* packet, size_t* index, size_t max_length,
                  PacketReadyCallback* callback) const {
  // A NACK without items would be one that Parse refuses.
  if (packed_.empty()) return false;
  const size_t kNackHeaderLength = CommonHeader::kHeaderSizeBytes + kCommonFeedbackLength;
  for (size_t nack_index = 0; nack_index < packed_.size();) {
    size_t bytes_left_in_buffer = max_length - *index;
    // The subtraction above wraps when *index is past max_length, so that case is tested first.
    // After a flush the loop starts over to measure the room again.
    if (*index > max_length || bytes_left_in_buffer < kNackHeaderLength + kNackItemLength) {
      if (!OnBufferFull(packet, index, callback)) return false;
      continue;
    }
    // With 28 bytes left, (28 - 12) / 4 = 4 items fit; of 6 items, the other 2 go into another
    // packet with its own header.
    const size_t num_nack_fields = std::min(
        (bytes_left_in_buffer - kNackHeaderLength) / kNackItemLength, packed_.size() - nack_index);
    const size_t payload_size_bytes = kCommonFeedbackLength + num_nack_fields * kNackItemLength;
    const size_t payload_size_32bits = payload_size_bytes / 4;
    CreateHeader(kFeedbackMessageType, kPacketType, payload_size_32bits, packet, index);
    CreateCommonFeedback(packet + *index);
    *index += kCommonFeedbackLength;
    const size_t end_index = nack_index + num_nack_fields;
    for (; nack_index < end_index; ++nack_index) {
      const PackedNack& item = packed_[nack_index];
      WriteU16(packet + *index + 0, item.first_pid);
      WriteU16(packet + *index + 2, item.bitmask);
      *index += kNackItemLength;
    }
  }
  return true;
}

void Nack::SetPacketIds(const uint16_t* nack_list, size_t length) {
  packet_ids_.assign(nack_list, nack_list + length);
  Pack();
}

void Nack::SetPacketIds(std::vector<uint16_t> nack_list) {
  packet_ids_ = std::move(nack_list);
  Pack();
}

void Nack::Pack() {
  packed_.clear();
  auto it = packet_ids_.begin();
  const auto end = packet_ids_.end();
  while (it != end) {
    PackedNack item;
    item.first_pid = *it++;
    item.bitmask = 0;
    while (it != end) {
      // Unsigned 16-bit arithmetic carries the distance across the wrap: after 65535, id 0 gives
      // shift 0. A repeat of first_pid or an older id gives a large shift and starts a new item.
      // For 10, 11, 13 the shifts are 0 and 2, so the bitmask is 0x0005.
      const uint16_t shift = static_cast<uint16_t>(*it - item.first_pid - 1);
      if (shift <= 15) {
        item.bitmask |= static_cast<uint16_t>(1 << shift);
        ++it;
      } else {
        break;
      }
    }
    packed_.push_back(item);
  }
}

void Nack::Unpack() {
  packet_ids_.clear();
  for (const PackedNack& item : packed_) {
    packet_ids_.push_back(item.first_pid);
    uint16_t pid = item.first_pid + 1;
    // Bit 0 stands for first_pid + 1; the loop ends once no set bits remain, and pid wraps past
    // 65535 as in Pack.
    for (uint16_t bitmask = item.bitmask; bitmask != 0; bitmask >>= 1, ++pid) {
      if (bitmask & 1) packet_ids_.push_back(pid);
    }
  }
}

}  // namespace rtcp
}  // namespace mrtc_qos
