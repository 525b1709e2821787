/*
 * Cuts the H.265 NAL units of one frame into RTP payloads and hands them out one packet per call.
 * SetPayloadData drops what was left of the previous frame, lists the usable units and plans every
 * packet through PacketizeFu before the first is fetched; NextPacket then writes the entry at the
 * front of the plan. The plan points into the caller's frame and copies nothing, so that buffer
 * must stay alive and unchanged until the last packet has been written.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer_hevc.h"

#include <cstring>

#include "media_core/common/base/checks.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {

namespace {

constexpr size_t kHevcNalHeaderSize = 2;
constexpr size_t kHevcFuHeaderSize = 3;
constexpr uint8_t kHevcFuType = 49;
constexpr uint8_t kSBit = 0x80;
constexpr uint8_t kEBit = 0x40;

}  // namespace

RtpPacketizerHEVC::RtpPacketizerHEVC(size_t max_payload_len, size_t last_packet_reduction_len)
    : max_payload_len_(max_payload_len),
      last_packet_reduction_len_(last_packet_reduction_len),
      num_packets_left_(0) {
  RTC_CHECK_GT(max_payload_len, last_packet_reduction_len);
}

RtpPacketizerHEVC::~RtpPacketizerHEVC() = default;

void RtpPacketizerHEVC::Reset() {
  input_fragments_.clear();
  packets_ = std::queue<PacketUnit>();
  num_packets_left_ = 0;
}

size_t RtpPacketizerHEVC::SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                                         const RTPFragmentationHeader* fragmentation) {
  Reset();
  if (!rtp_format::FragmentationFitsFrame(payload_data, payload_size, fragmentation,
                                          "RtpPacketizerHEVC")) {
    return 0;
  }
  // With 3 bytes or fewer, taking the fragment header off the limit in PacketizeFu would give 0 or
  // wrap around.
  if (max_payload_len_ <= kHevcFuHeaderSize) {
    HOVT_LOG(LS_ERROR) << "RtpPacketizerHEVC: payload limit " << max_payload_len_
                       << " leaves no room for a fragment; frame refused";
    return 0;
  }
  for (size_t i = 0; i < fragmentation->fragmentationVectorSize; ++i) {
    const uint64_t offset = fragmentation->fragmentationOffset[i];
    const uint64_t length = fragmentation->fragmentationLength[i];
    // Keeps the read of nalu[0] below and the header subtraction in PacketizeFu inside the unit.
    if (length < kHevcNalHeaderSize) continue;
    const uint8_t* nalu = payload_data + offset;
    input_fragments_.push_back(Fragment{nalu, static_cast<size_t>(length)});
    HOVT_LOG(LS_VERBOSE) << "SetPayloadData "
                         << " nalut " << ((nalu[0] >> 1) & 0x3F) << " fragoff " << offset
                         << " fraglen " << length;
  }
  HOVT_LOG(LS_VERBOSE) << "RtpPacketizerHEVC::GeneratePackets packetization_mode " << 0
                       << " max_payload_len " << max_payload_len_;
  // Runs after the list is complete, because PacketizeFu recognises the last unit by its index and
  // applies the reduction there.
  for (size_t i = 0; i < input_fragments_.size(); ++i) PacketizeFu(i);
  return num_packets_left_;
}

void RtpPacketizerHEVC::PacketizeFu(size_t fragment_index) {
  const Fragment& fragment = input_fragments_[fragment_index];
  const size_t extra =
      fragment_index + 1 == input_fragments_.size() ? last_packet_reduction_len_ : 0;
  const size_t payload_left = fragment.length - kHevcNalHeaderSize;
  size_t offset = kHevcNalHeaderSize;
  // With both flags set, NextPacket takes its whole-unit path and sends just the 2 header bytes.
  if (payload_left == 0) {
    // A bare header goes whole.
    packets_.push(PacketUnit{fragment.data + offset, 0, true, true, fragment.data});
    ++num_packets_left_;
    return;
  }
  // The 2-byte NAL header is not repeated in fragmentation units.
  std::vector<size_t> lengths =
      rtp_format::SplitAboutEqually(payload_left, extra, max_payload_len_ - kHevcFuHeaderSize, 1);
  // A 3000-byte unit at a limit of 1200 has 2998 bytes to place, at most 1197 in each piece, and
  // becomes 999, 999 and 1000. A lone piece is sent as a whole unit, not as a fragment.
  num_packets_left_ += lengths.size();
  for (size_t i = 0; i < lengths.size(); ++i) {
    HOVT_LOG(LS_VERBOSE) << "PacketizeFuA off " << offset << " length " << lengths[i] << " header "
                         << static_cast<int>(fragment.data[0]);
    packets_.push(PacketUnit{fragment.data + offset, lengths[i], i == 0, i + 1 == lengths.size(),
                             fragment.data});
    offset += lengths[i];
  }
}

bool RtpPacketizerHEVC::NextPacket(RtpPacketToSend* rtp_packet) {
  RTC_DCHECK(rtp_packet != nullptr);
  if (packets_.empty()) return false;
  const PacketUnit packet = packets_.front();
  if (packet.first_fragment && packet.last_fragment) {
    uint8_t* buffer = rtp_packet->AllocatePayload(kHevcNalHeaderSize + packet.length);
    // Nothing has been popped yet, so after a failed allocation the next call tries the same
    // packet again.
    if (buffer == nullptr) return false;
    buffer[0] = packet.header[0];
    buffer[1] = packet.header[1];
    std::memcpy(buffer + kHevcNalHeaderSize, packet.data, packet.length);
    packets_.pop();
    input_fragments_.pop_front();
  } else {
    uint8_t* buffer = rtp_packet->AllocatePayload(kHevcFuHeaderSize + packet.length);
    if (buffer == nullptr) return false;
    // Forbidden bit 0, type 49, the layer id's top bit kept.
    buffer[0] = static_cast<uint8_t>((kHevcFuType << 1) | (packet.header[0] & 0x01));
    buffer[1] = packet.header[1];
    // A first header byte of 0xA7 holds type 19 and a low bit of 1: the payload starts with 0x63,
    // and this byte ends up as 0x93 in the first piece, 0x13 in a middle one and 0x53 in the last.
    uint8_t fu_header = static_cast<uint8_t>((packet.header[0] >> 1) & 0x3F);
    if (packet.first_fragment) fu_header |= kSBit;
    if (packet.last_fragment) fu_header |= kEBit;
    buffer[2] = fu_header;
    std::memcpy(buffer + kHevcFuHeaderSize, packet.data, packet.length);
    if (packet.last_fragment) input_fragments_.pop_front();
    HOVT_LOG(LS_VERBOSE) << "NextFragmentPacket " << kHevcFuHeaderSize + packet.length;
    packets_.pop();
  }
  // Tested after the pop, so only the packet that empties the plan carries the marker.
  rtp_packet->SetMarker(packets_.empty());
  --num_packets_left_;
  return true;
}

}  // namespace mrtc_qos
