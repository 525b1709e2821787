/*
 * Turns a compound RTCP datagram into typed records. ParseRtcp walks the datagram header by
 * header, asks IsHandled whether a packet is of interest, and passes it to the Read function for
 * its type. That function parses the wire class and copies its values into a new record,
 * converting units where needed, or returns null if the packet is malformed. Each record is stored
 * together with a buffer of its packet's bytes, so the two lists grow in step. Extended reports
 * additionally need the parser's clock, for arrival and round-trip times.
 */
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_parser.h"

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_feedback_packets.h"
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_report_packets.h"

namespace oxunet {

namespace {

// Copies the wire blocks in order and stamps each with the SSRC of the enclosing report, which the
// block itself does not carry on the wire. SR and RR share it.
std::vector<ReportBlockInformation> Blocks(uint32_t sender,
                                           const std::vector<rtcp::ReportBlock>& blocks) {
  std::vector<ReportBlockInformation> out;
  for (const rtcp::ReportBlock& block : blocks) {
    ReportBlockInformation info;
    info.sender_ssrc = sender;
    info.source_ssrc = block.source_ssrc_;
    info.fraction_lost = block.fraction_lost_;
    info.cumulative_lost = block.cumulative_lost_;
    info.extended_highest_sequence = block.extended_high_seq_num_;
    info.jitter = block.jitter_;
    info.last_sr = block.last_sr_;
    info.delay_since_last_sr = block.delay_since_last_sr_;
    out.push_back(info);
  }
  return out;
}

// The braces fill TmmbItemInformation by position, so reordering that struct's fields would break
// this conversion.
std::vector<TmmbItemInformation> Items(const std::vector<TmmbItem>& items) {
  std::vector<TmmbItemInformation> out;
  for (const TmmbItem& item : items)
    out.push_back({item.ssrc, item.bitrate_bps, item.packet_overhead});
  return out;
}

// Like the other Read functions, returns null when the wire class rejects the packet; ParseRtcp
// then stores neither a record nor a buffer for it.
std::unique_ptr<PacketInformation> ReadSr(const rtcp::CommonHeader& header) {
  SenderReport packet;
  if (!packet.Parse(header)) return nullptr;
  auto record = std::make_unique<SenderReportInformation>();
  record->sender_ssrc_ = packet.sender_ssrc_;
  record->ntp_seconds_ = packet.ntp_seconds_;
  record->ntp_fractions_ = packet.ntp_fractions_;
  record->rtp_timestamp_ = packet.rtp_timestamp_;
  record->sender_packet_count_ = packet.sender_packet_count_;
  record->sender_octet_count_ = packet.sender_octet_count_;
  record->report_blocks_ = Blocks(packet.sender_ssrc_, packet.report_blocks_);
  return record;
}

std::unique_ptr<PacketInformation> ReadRr(const rtcp::CommonHeader& header) {
  ReceiverReport packet;
  if (!packet.Parse(header)) return nullptr;
  auto record = std::make_unique<ReceiveReportInformation>();
  record->sender_ssrc_ = packet.sender_ssrc_;
  record->report_blocks_ = Blocks(packet.sender_ssrc_, packet.report_blocks_);
  return record;
}

std::unique_ptr<PacketInformation> ReadSdes(const rtcp::CommonHeader& header) {
  Sdes packet;
  if (!packet.Parse(header)) return nullptr;
  auto record = std::make_unique<SdesInformation>();
  record->cnames_ = packet.chunks_;
  // SDES has no sender field of its own, so the first chunk's SSRC stands in. The check matters
  // because front() on an empty vector is undefined.
  if (!packet.chunks_.empty()) record->sender_ssrc_ = packet.chunks_.front().first;
  return record;
}

std::unique_ptr<PacketInformation> ReadBye(const rtcp::CommonHeader& header) {
  Bye packet;
  if (!packet.Parse(header)) return nullptr;
  auto record = std::make_unique<ByeInformation>();
  record->sender_ssrc_ = packet.sender_ssrc_;
  record->csrcs_ = packet.csrcs_;
  record->reason_ = packet.reason_;
  return record;
}

// Dispatches transport feedback by format number. The cases must stay in line with the list in
// IsHandled: a format added only here is never reached, and one added only there falls to the
// default and yields null.
std::unique_ptr<PacketInformation> ReadRtpfb(const rtcp::CommonHeader& header) {
  switch (header.fmt()) {
    case 1: {
      Nack packet;
      if (!packet.Parse(header)) return nullptr;
      auto record = std::make_unique<NackInformation>();
      record->sender_ssrc_ = packet.sender_ssrc_;
      record->media_ssrc_ = packet.media_ssrc_;
      record->lost_sequence_numbers_ = packet.packet_ids();
      return record;
    }
    case 3: {
      Tmmbr packet;
      if (!packet.Parse(header)) return nullptr;
      auto record = std::make_unique<TmmbrInfomation>();
      record->sender_ssrc_ = packet.sender_ssrc_;
      // The items carry their own SSRCs, so the record has no media SSRC.
      record->items_ = Items(packet.items_);
      return record;
    }
    case 4: {
      Tmmbn packet;
      if (!packet.Parse(header)) return nullptr;
      auto record = std::make_unique<TmmbnInfomation>();
      record->sender_ssrc_ = packet.sender_ssrc_;
      record->items_ = Items(packet.items_);
      return record;
    }
    case 5: {
      RapidResyncRequest packet;
      if (!packet.Parse(header)) return nullptr;
      auto record = std::make_unique<SrseqInfomation>();
      record->sender_ssrc_ = packet.sender_ssrc_;
      record->media_ssrc_ = packet.media_ssrc_;
      return record;
    }
    case 15: {
      TransportFeedback packet;
      if (!packet.Parse(header)) return nullptr;
      auto record = std::make_unique<FeedbackTransportInformation>();
      record->sender_ssrc_ = packet.sender_ssrc_;
      record->media_ssrc_ = packet.media_ssrc_;
      record->base_sequence_ = packet.base_seq_;
      record->packet_status_count_ = packet.status_count_;
      // One reference tick is 64 ms. Widening before the multiplication is essential: 0x7FFFFF
      // ticks give 536870848000 us, far past 32 bits. Negative times work too: -5 ticks become
      // -320000 us.
      record->reference_time_us_ = static_cast<int64_t>(packet.base_time_ticks_) * 64000;
      for (const auto& received : packet.received_) {
        // Deltas count 250 us steps and may be negative when packets arrived out of order: 4
        // becomes 1000 us and -8 becomes -2000 us.
        record->received_.emplace_back(received.first, received.second * 250);
      }
      return record;
    }
    default:
      return nullptr;
  }
}

// Dispatches payload-specific feedback by format number, under the same agreement with IsHandled
// as ReadRtpfb.
std::unique_ptr<PacketInformation> ReadPsfb(const rtcp::CommonHeader& header) {
  switch (header.fmt()) {
    case 1: {
      Pli packet;
      if (!packet.Parse(header)) return nullptr;
      auto record = std::make_unique<PliInfomation>();
      record->sender_ssrc_ = packet.sender_ssrc_;
      record->media_ssrc_ = packet.media_ssrc_;
      return record;
    }
    case 3: {
      Rpsi packet;
      if (!packet.Parse(header)) return nullptr;
      auto record = std::make_unique<RpsiInfomation>();
      record->sender_ssrc_ = packet.sender_ssrc_;
      record->media_ssrc_ = packet.media_ssrc_;
      record->payload_type_ = packet.payload_type_;
      const uint64_t id = packet.picture_id_;
      // The size of the picture id selects one of two layouts. Below 2^47, bits 8 to 15 are the
      // index and bits 16 to 31 the second value: 0x01020304 gives index 0x03 and second value
      // 0x0102, and the low byte is not kept. Otherwise the low 16 bits are the first value and
      // bits 32 to 39 the index.
      if (id < (1ull << 47)) {
        record->index_ = static_cast<uint8_t>(id >> 8);
        record->second_value_ = static_cast<uint16_t>(id >> 16);
      } else {
        record->first_value_ = static_cast<uint16_t>(id);
        record->index_ = static_cast<uint8_t>(id >> 32);
      }
      return record;
    }
    case 4: {
      Fir packet;
      if (!packet.Parse(header)) return nullptr;
      auto record = std::make_unique<FirInfomation>();
      record->sender_ssrc_ = packet.sender_ssrc_;
      for (const Fir::Request& request : packet.requests_) {
        record->requests_.emplace_back(request.ssrc, request.seq_nr);
      }
      return record;
    }
    case 7: {
      Vbcm packet;
      if (!packet.Parse(header)) return nullptr;
      auto record = std::make_unique<VbcmInfomation>();
      record->sender_ssrc_ = packet.sender_ssrc_;
      record->media_ssrc_ = packet.media_ssrc_;
      // Only one-octet messages are interpreted; a longer one still yields a record, with state_
      // and flag_ left at 0.
      if (packet.length_ == 1) {
        if (packet.payload_type_ == 6 && packet.vbcm_string_ == 0) record->flag_ = 1;
        if (packet.payload_type_ == 5 && packet.vbcm_string_ <= 1) {
          // Shifted up by one so that 0 stays free for "no state received": octet 0 gives 1, octet
          // 1 gives 2.
          record->state_ = packet.vbcm_string_ == 1 ? 2 : 1;
        }
      }
      return record;
    }
    case 15: {
      Remb packet;
      if (!packet.Parse(header)) return nullptr;
      auto record = std::make_unique<PsfbInfomation>();
      record->sender_ssrc_ = packet.sender_ssrc_;
      record->bitrate_bps_ = packet.bitrate_bps_;
      record->ssrcs_ = packet.ssrcs_;
      return record;
    }
    case 16: {
      Snfs packet;
      if (!packet.Parse(header)) return nullptr;
      auto record = std::make_unique<SnfsInfomation>();
      record->sender_ssrc_ = packet.sender_ssrc_;
      record->media_ssrc_ = packet.media_ssrc_;
      record->msg_id_ = packet.msg_id_;
      record->kind_ = packet.kind_;
      record->has_bitmask_ = packet.has_bitmask_;
      record->bitmask_ = packet.bitmask_;
      record->has_small_level_ = packet.has_small_level_;
      record->small_level_ = packet.small_level_;
      record->has_screen_weak_ = packet.has_screen_weak_;
      record->screen_weak_ = packet.screen_weak_;
      record->text_ = packet.text_;
      // Only whether the value is non-zero is passed on, not the value itself.
      record->value_set_ = packet.value_ != 0;
      return record;
    }
    default:
      return nullptr;
  }
}

// Builds one record from all blocks of an extended report, adding a flag for each kind that gave a
// result. `clock` is dereferenced unconditionally and must not be null.
std::unique_ptr<PacketInformation> ReadXr(const rtcp::CommonHeader& header,
                                          const mrtc::Clock* clock) {
  ExtendedReports packet;
  if (!packet.Parse(header)) return nullptr;
  auto record = std::make_unique<XrInformation>();
  record->sender_ssrc_ = packet.sender_ssrc_;
  // Read once, so the arrival time and every round trip in this report refer to the same instant.
  const mrtc::NtpTime now = clock->CurrentNtpTime();
  if (packet.rrtr_) {
    record->packet_type_flags_ |= kRtcpXrReceiverReferenceTime;
    record->rrtr_sender_ssrc_ = packet.sender_ssrc_;
    record->rrtr_compact_ntp_ = packet.rrtr_->compact_ntp();
    record->receive_ntp_seconds_ = now.seconds();
    record->receive_ntp_fractions_ = now.fractions();
  }
  const uint32_t compact_now = now.ToCompact();
  for (const rtcp::ReceiveTimeInfo& info : packet.dlrr_) {
    // A zero last_rr means the peer has not yet received a reference time from this side, so there
    // is nothing to measure against.
    if (info.last_rr == 0) continue;
    // Compact NTP counts 1/65536 s, and the unsigned subtraction stays right when the 32-bit value
    // wraps, about every 18 hours. If the reference was sent 0x18000 units ago and the peer held
    // it for 0x8000, 0x10000 remain, which is 1000 ms. A later usable item replaces the result of
    // an earlier one.
    record->rtt_ms_ = CompactNtpRttToMs(compact_now - info.last_rr - info.delay_since_last_rr);
    record->packet_type_flags_ |= kRtcpXrDlrrReportBlock;
  }
  if (packet.target_bitrate_) HandleXrTargetBitrate(*packet.target_bitrate_, record.get());
  return record;
}

// Names the packets that have a Read function. Telling them apart beforehand lets ParseRtcp pass
// over an unknown type or format without counting it as a parse failure.
bool IsHandled(const rtcp::CommonHeader& header) {
  switch (header.type()) {
    case rtcp::kPtSr:
    case rtcp::kPtRr:
    case rtcp::kPtSdes:
    case rtcp::kPtBye:
    case rtcp::kPtXr:
      return true;
    case rtcp::kPtRtpfb: {
      const uint8_t f = header.fmt();
      return f == 1 || f == 3 || f == 4 || f == 5 || f == 15;
    }
    case rtcp::kPtPsfb: {
      const uint8_t f = header.fmt();
      return f == 1 || f == 3 || f == 4 || f == 7 || f == 15 || f == 16;
    }
    default:
      return false;
  }
}

}  // namespace

void HandleXrTargetBitrate(const std::vector<rtcp::TargetBitrateItem>& items,
                           XrInformation* record) {
  for (const rtcp::TargetBitrateItem& item : items) {
    // The layers come straight from the packet and later select an entry of the allocation, so
    // they must be checked before SetLayerBitrate. Spatial 4 with temporal 3 is the highest
    // accepted pair.
    if (item.spatial_layer > 4 || item.temporal_layer > 3) {
      NETSDK_WARN(
          "Invalid layer in XR target bitrate pack: spatial index %d, temporal index %d, "
          "dropping.",
          item.spatial_layer, item.temporal_layer);
      continue;
    }
    SetLayerBitrate(&record->target_bitrate_, item.spatial_layer, item.temporal_layer,
                    item.target_bitrate_kbps * 1000);
  }
  // Set even when every item was dropped: the flag says that the block was present, not that it
  // held a usable rate.
  record->packet_type_flags_ |= kRtcpXrTargetBitrate;
}

bool RtcpParser::ParseRtcp(const uint8_t* packet, size_t size, RtcpRecords* records,
                           RtcpBuffers* buffers) const {
  // Both output lists are required; they are appended to, not cleared, so a caller that reuses
  // them sees earlier records too.
  if (packet == nullptr || size == 0 || records == nullptr || buffers == nullptr) {
    NETSDK_INFO("null ptr in func packet %p packet_size %d", static_cast<const void*>(packet),
                static_cast<int32_t>(size));
    return false;
  }
  const uint8_t* position = packet;
  const uint8_t* const end = packet + size;
  int32_t last_result = 0;
  bool first = true;
  rtcp::CommonHeader header;
  // Parse gets only the bytes that remain, so a packet cannot claim data past the datagram.
  // Leftovers shorter than a header end the loop here.
  while (header.Parse(position, static_cast<size_t>(end - position))) {
    first = false;
    std::unique_ptr<PacketInformation> record;
    if (IsHandled(header)) {
      switch (header.type()) {
        case rtcp::kPtSr:
          record = ReadSr(header);
          break;
        case rtcp::kPtRr:
          record = ReadRr(header);
          break;
        case rtcp::kPtSdes:
          record = ReadSdes(header);
          break;
        case rtcp::kPtBye:
          record = ReadBye(header);
          break;
        case rtcp::kPtRtpfb:
          record = ReadRtpfb(header);
          break;
        case rtcp::kPtPsfb:
          record = ReadPsfb(header);
          break;
        case rtcp::kPtXr:
          record = ReadXr(header, clock_);
          break;
        default:
          break;
      }
      last_result = record ? 0 : -1;
    }
    const uint8_t* next = header.NextPacket();
    // Both lists grow under the same condition, so entry i of one belongs to entry i of the other.
    // The buffer spans header, payload and padding.
    if (record) {
      records->push_back(std::move(record));
      buffers->emplace_back(
          new avbase::RefCountedBuffer(position, static_cast<uint32_t>(next - position), false));
    }
    // Equality is enough: Parse has bounded the packet's length by what was left, so next cannot
    // pass the end.
    if (next == end) return last_result == 0;
    position = next;
  }
  // A broken first header means the datagram is not RTCP at all, whereas broken bytes after a
  // valid packet merely end the walk and the records read so far are kept.
  if (first) {
    NETSDK_ERROR("failed to parse 1st header");
    return false;
  }
  return last_result == 0;
}

}  // namespace oxunet
