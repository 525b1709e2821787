/*
 * Turns the NAL units of one H.264 frame into RTP payloads: whole units, small ones gathered in a
 * STAP-A, or a large one cut into FU-A pieces. SetPayloadData plans the whole frame: it checks the
 * unit list, fills input_fragments_ and has GeneratePackets queue a PacketUnit per unit or piece.
 * NextPacket drains that queue and copies the bytes only then, so the frame must stay alive until
 * the last packet. Both containers are consumed in the same order, while num_packets_left_ counts
 * RTP packets, not queue entries. A frame that cannot be planned completely yields no packets.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer_h264.h"

#include <cstring>
#include <optional>
#include <utility>

#include "media_core/common/audio/common/metrics.h"
#include "media_core/common/base/checks.h"
#include "media_core/common/mrtc/common_video/h264/h264_common.h"
#include "media_core/common/mrtc/common_video/h264/sps_vui_rewriter.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {

namespace {

constexpr uint8_t kStapA = 24;
constexpr uint8_t kFuA = 28;
// The NAL header byte is F (1 bit), NRI (2 bits) and type (5 bits); kSBit and kEBit below belong
// to the FU header, whose low five bits are again the type.
constexpr uint8_t kFBit = 0x80;
constexpr uint8_t kNriMask = 0x60;
constexpr uint8_t kTypeMask = 0x1F;
constexpr uint8_t kSBit = 0x80;
constexpr uint8_t kEBit = 0x40;
constexpr size_t kFuAHeaderSize = 2;
constexpr size_t kLengthFieldSize = 2;
constexpr size_t kNalHeaderSize = 1;

// Samples of "MRTC.Video.H264.SpsValid" by rewriter result.
int SpsValidSample(mrtc::SpsVuiRewriter::ParseResult result) {
  // The samples stay below the bound of 8 passed to the histogram, and an unknown result counts as
  // a failure.
  switch (result) {
    case mrtc::SpsVuiRewriter::kPocOk:
      return 4;
    case mrtc::SpsVuiRewriter::kVuiOk:
      return 5;
    case mrtc::SpsVuiRewriter::kVuiRewritten:
      return 6;
    case mrtc::SpsVuiRewriter::kFailure:
    default:
      return 7;
  }
}

}  // namespace

const char* ToString(H264PacketizationMode mode) {
  return mode == H264PacketizationMode::NonInterleaved ? "NonInterleaved" : "SingleNalUnit";
}

RtpPacketizerH264::Fragment::Fragment(rtc::Buffer rewritten)
    : data(nullptr), length(0), buffer(std::move(rewritten)) {
  // Taken from the member after the move, as `data` must point into the buffer this fragment owns.
  data = buffer.data();
  length = buffer.size();
}

RtpPacketizerH264::RtpPacketizerH264(size_t max_payload_len, size_t last_packet_reduction_len,
                                     H264PacketizationMode packetization_mode)
    : max_payload_len_(max_payload_len),
      last_packet_reduction_len_(last_packet_reduction_len),
      num_packets_left_(0),
      packetization_mode_(packetization_mode) {
  RTC_CHECK(packetization_mode == H264PacketizationMode::NonInterleaved ||
            packetization_mode == H264PacketizationMode::SingleNalUnit);
  // Keeps the subtraction of the reduction in NextAggregatePacket from wrapping and leaves at
  // least one byte there.
  RTC_CHECK_GT(max_payload_len, last_packet_reduction_len);
}

RtpPacketizerH264::~RtpPacketizerH264() = default;

// Runs before each new frame, so undelivered packets of an earlier one do not mix in, and again
// when planning fails halfway.
void RtpPacketizerH264::Reset() {
  input_fragments_.clear();
  packets_ = std::queue<PacketUnit>();
  num_packets_left_ = 0;
}

size_t RtpPacketizerH264::SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                                         const RTPFragmentationHeader* fragmentation) {
  Reset();
  if (!rtp_format::FragmentationFitsFrame(payload_data, payload_size, fragmentation,
                                          "RtpPacketizerH264")) {
    return 0;
  }
  for (size_t i = 0; i < fragmentation->fragmentationVectorSize; ++i) {
    const uint64_t offset = fragmentation->fragmentationOffset[i];
    const uint64_t length = fragmentation->fragmentationLength[i];
    if (length == 0) {
      // Nothing to send; an empty unit in a packet would be invalid.
      HOVT_LOG(LS_WARNING) << "RtpPacketizerH264: empty NAL unit " << i << " skipped";
      continue;
    }
    const uint8_t* nalu = payload_data + offset;
    const uint8_t type = mrtc::H264::NaluTypeOf(nalu[0]);
    if (type == mrtc::H264::kSps) {
      // The rewriter is given the bytes after the NAL header, so that header is put into `output`
      // first to make it a complete unit.
      rtc::Buffer output;
      output.AppendByte(nalu[0]);
      std::optional<mrtc::SpsParser::SpsState> sps;
      mrtc::SpsVuiRewriter::ParseResult result = mrtc::SpsVuiRewriter::ParseAndRewriteSps(
          nalu + kNalHeaderSize, static_cast<size_t>(length) - kNalHeaderSize, &sps, &output);
      HOVT_LOG(LS_VERBOSE) << "SpsVuiRewriter::ParseAndRewriteSps result " << result
                           << " payload_size " << payload_size;
      RTC_HISTOGRAM_ENUMERATION_CACHED("MRTC.Video.H264.SpsValid", SpsValidSample(result), 8);
      // Only a rewritten SPS replaces the original. For other results, a parse failure included,
      // `output` is dropped and the unit goes out unchanged.
      if (result == mrtc::SpsVuiRewriter::kVuiRewritten) {
        input_fragments_.emplace_back(std::move(output));
        HOVT_LOG(LS_VERBOSE) << "VuiRewrite fragoff " << offset << " fraglen "
                             << input_fragments_.back().length << " nalut " << 7;
        continue;
      }
    }
    input_fragments_.emplace_back(nalu, static_cast<size_t>(length));
    HOVT_LOG(LS_VERBOSE) << "SetPayloadData "
                         << " nalut " << static_cast<int>(type) << " fragoff " << offset
                         << " fraglen " << length;
  }
  // Units before the failing one may already be queued; the reset removes them so that NextPacket
  // has nothing to send after a return of 0.
  if (!GeneratePackets()) {
    Reset();
    return 0;
  }
  return num_packets_left_;
}

bool RtpPacketizerH264::GeneratePackets() {
  HOVT_LOG(LS_VERBOSE) << "RtpPacketizerH264::GeneratePackets packetization_mode "
                       << static_cast<int>(packetization_mode_) << " max_payload_len "
                       << max_payload_len_;
  // The loop does not advance by itself, because PacketizeStapA may consume several units and
  // returns the next index.
  for (size_t i = 0; i < input_fragments_.size();) {
    if (packetization_mode_ == H264PacketizationMode::SingleNalUnit) {
      if (!PacketizeSingleNalu(i)) return false;
      ++i;
      continue;
    }
    const size_t length = input_fragments_[i].length + Reduction(i);
    // A unit that would not fit one packet is fragmented even below the aggregation threshold,
    // so a small payload limit never meets a unit it cannot carry.
    if (length < kAggregationThreshold && length <= max_payload_len_) {
      i = PacketizeStapA(i);
    } else {
      // The two FU-A bytes would use up the limit, and SplitAboutEqually stops the process on a
      // capacity of zero.
      if (max_payload_len_ <= kFuAHeaderSize) {
        HOVT_LOG(LS_ERROR) << "RtpPacketizerH264: payload limit " << max_payload_len_
                           << " leaves no room for a fragment; frame refused";
        return false;
      }
      PacketizeFuA(i);
      ++i;
    }
  }
  return true;
}

void RtpPacketizerH264::PacketizeFuA(size_t fragment_index) {
  // A minimum of two pieces is requested because FU-A forbids start and end in one packet. A
  // 1501-byte unit with limit 1000 and no reduction leaves 1500 bytes for packets of 998, cut into
  // 750 and 750.
  const Fragment& fragment = input_fragments_[fragment_index];
  // The NAL header byte is not sent: the FU header carries its type.
  std::vector<size_t> lengths =
      rtp_format::SplitAboutEqually(fragment.length - kNalHeaderSize, Reduction(fragment_index),
                                    max_payload_len_ - kFuAHeaderSize, 2);
  num_packets_left_ += lengths.size();
  size_t offset = kNalHeaderSize;
  for (size_t i = 0; i < lengths.size(); ++i) {
    HOVT_LOG(LS_VERBOSE) << "PacketizeFuA off " << offset << " length " << lengths[i] << " header "
                         << static_cast<int>(fragment.data[0]);
    // Every piece keeps the unit's header byte, from which NextFragmentPacket builds both FU-A
    // bytes.
    packets_.push(PacketUnit{fragment.data + offset, lengths[i], i == 0, i + 1 == lengths.size(),
                             false, fragment.data[0]});
    offset += lengths[i];
  }
}

size_t RtpPacketizerH264::PacketizeStapA(size_t fragment_index) {
  size_t payload_size_left = max_payload_len_;
  RTC_CHECK_GE(payload_size_left, input_fragments_[fragment_index].length);
  // One RTP packet, however many units join it below.
  ++num_packets_left_;
  size_t aggregated_fragments = 0;
  size_t fragment_headers_length = 0;
  while (fragment_index < input_fragments_.size()) {
    const Fragment& fragment = input_fragments_[fragment_index];
    const bool is_last = fragment_index + 1 == input_fragments_.size();
    // With limit 100 and units of 30, 40 and 20: 30 leaves 70, 40 + 5 leaves 25, and 20 + 2 leaves
    // 3. That matches the wire size of 1 + 32 + 42 + 22 = 97.
    if (payload_size_left < fragment.length + fragment_headers_length) break;
    // The frame's last unit must also leave the reduction free. With a reduction of 5, the 20-byte
    // unit above needs 27 of the 25 bytes left and starts a packet of its own.
    if (is_last && payload_size_left <
                       fragment.length + fragment_headers_length + last_packet_reduction_len_) {
      break;
    }
    RTC_CHECK_GT(fragment.length, 0u);
    packets_.push(PacketUnit{fragment.data, fragment.length, aggregated_fragments == 0, false, true,
                             fragment.data[0]});
    HOVT_LOG(LS_VERBOSE) << "PacketizeStapA "
                         << " fragidx " << fragment_index << " fraglen " << fragment.length
                         << " header " << static_cast<int>(fragment.data[0]);
    payload_size_left -= fragment.length + fragment_headers_length;
    // The STAP-A header byte and the first unit's length field come with the second unit.
    fragment_headers_length = kLengthFieldSize;
    if (aggregated_fragments == 0) fragment_headers_length += kNalHeaderSize + kLengthFieldSize;
    ++aggregated_fragments;
    ++fragment_index;
  }
  RTC_CHECK_GT(aggregated_fragments, 0u);
  // Known only once the loop has stopped. A lone unit now has both flags set, so NextPacket sends
  // it as a plain single NAL unit; that is why the first unit was charged no header bytes.
  packets_.back().last_fragment = true;
  return fragment_index;
}

bool RtpPacketizerH264::PacketizeSingleNalu(size_t fragment_index) {
  const size_t payload_size_left = max_payload_len_ - Reduction(fragment_index);
  const Fragment& fragment = input_fragments_[fragment_index];
  if (fragment.length > payload_size_left) {
    // A unit that cannot go whole cannot go at all in this mode; sending the rest of the frame
    // would only give the receiver a broken picture.
    HOVT_LOG(LS_ERROR) << "Payload size left " << payload_size_left << ", fragment length "
                       << fragment.length << ", packetization mode "
                       << mrtc_qos::ToString(packetization_mode_) << "; frame refused";
    return false;
  }
  // First and last at once marks a whole unit, and the packet payload is exactly its bytes.
  packets_.push(PacketUnit{fragment.data, fragment.length, true, true, false, fragment.data[0]});
  ++num_packets_left_;
  return true;
}

bool RtpPacketizerH264::NextPacket(RtpPacketToSend* rtp_packet) {
  RTC_DCHECK(rtp_packet != nullptr);
  if (packets_.empty()) return false;
  // A copy, so its fields stay valid after the pop. If AllocatePayload fails on any of the paths
  // below, nothing has been popped yet and the queue is unchanged.
  PacketUnit packet = packets_.front();
  if (packet.first_fragment && packet.last_fragment) {
    uint8_t* buffer = rtp_packet->AllocatePayload(packet.length);
    if (buffer == nullptr) return false;
    std::memcpy(buffer, packet.data, packet.length);
    packets_.pop();
    // Goes after the memcpy: a rewritten SPS lives in the fragment's own buffer, which is freed
    // here.
    input_fragments_.pop_front();
  } else if (packet.aggregated) {
    RTC_CHECK(H264PacketizationMode::NonInterleaved == packetization_mode_);
    // The count still includes the current packet, so 1 means that this is the frame's last.
    if (!NextAggregatePacket(rtp_packet, num_packets_left_ == 1)) return false;
  } else {
    RTC_CHECK(H264PacketizationMode::NonInterleaved == packetization_mode_);
    if (!NextFragmentPacket(rtp_packet)) return false;
  }
  // Tested after the pops, so the marker lands on the packet that emptied the queue.
  rtp_packet->SetMarker(packets_.empty());
  --num_packets_left_;
  return true;
}

bool RtpPacketizerH264::NextAggregatePacket(RtpPacketToSend* rtp_packet, bool last) {
  size_t payload_capacity = max_payload_len_ - (last ? last_packet_reduction_len_ : 0);
  // The final size is not known yet, so the full capacity is reserved and SetPayloadSize cuts it
  // to `index` at the end.
  uint8_t* buffer = rtp_packet->AllocatePayload(payload_capacity);
  if (buffer == nullptr) return false;
  PacketUnit* packet = &packets_.front();
  RTC_CHECK(packet->first_fragment);
  buffer[0] = static_cast<uint8_t>((packet->header & (kFBit | kNriMask)) | kStapA);
  size_t index = kNalHeaderSize;
  // Read before the pop, which destroys the entry `packet` points to.
  bool is_last_fragment = packet->last_fragment;
  while (packet->aggregated) {
    // The length is written high byte first and covers the unit with its NAL header: 300 bytes
    // become 0x01 0x2C.
    buffer[index] = static_cast<uint8_t>(packet->length >> 8);
    buffer[index + 1] = static_cast<uint8_t>(packet->length);
    index += kLengthFieldSize;
    std::memcpy(buffer + index, packet->data, packet->length);
    index += packet->length;
    packets_.pop();
    input_fragments_.pop_front();
    if (is_last_fragment) break;
    RTC_CHECK(!packets_.empty()) << "is_last_fragment";
    packet = &packets_.front();
    is_last_fragment = packet->last_fragment;
  }
  RTC_CHECK(is_last_fragment);
  HOVT_LOG(LS_VERBOSE) << "NextAggregatePacket aggregated_size " << index;
  rtp_packet->SetPayloadSize(index);
  return true;
}

bool RtpPacketizerH264::NextFragmentPacket(RtpPacketToSend* rtp_packet) {
  PacketUnit* packet = &packets_.front();
  uint8_t* buffer = rtp_packet->AllocatePayload(kFuAHeaderSize + packet->length);
  if (buffer == nullptr) return false;
  // For a unit header of 0x65 the indicator is 0x7C, and the FU header is 0x85 on the first piece,
  // 0x05 in the middle and 0x45 on the last.
  const uint8_t fu_indicator = static_cast<uint8_t>((packet->header & (kFBit | kNriMask)) | kFuA);
  uint8_t fu_header = 0;
  fu_header |= packet->first_fragment ? kSBit : 0;
  fu_header |= packet->last_fragment ? kEBit : 0;
  fu_header |= static_cast<uint8_t>(packet->header & kTypeMask);
  buffer[0] = fu_indicator;
  buffer[1] = fu_header;
  std::memcpy(buffer + kFuAHeaderSize, packet->data, packet->length);
  // The pieces share one fragment, so it is released only with the last of them; earlier, the
  // queued pointers of a rewritten SPS would dangle.
  if (packet->last_fragment) input_fragments_.pop_front();
  HOVT_LOG(LS_VERBOSE) << "NextFragmentPacket " << kFuAHeaderSize + packet->length;
  // Popped at the very end, since `packet` points into the queue and is read until here.
  packets_.pop();
  return true;
}

}  // namespace mrtc_qos
