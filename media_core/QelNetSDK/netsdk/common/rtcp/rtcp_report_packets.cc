/*
 * Converts RTCP sender reports, receiver reports, source descriptions and BYE packets between
 * payload bytes and member fields. Each Parse takes a CommonHeader that has already been read and
 * checks the payload size against the header's count before it reads fields. Each Create rejects
 * contents the wire fields cannot hold, asks OnBufferFull for BlockLength() bytes, writes the
 * header and then appends the body while advancing *index. BlockLength and Create must therefore
 * agree byte for byte, since the header's length field comes from the former.
 */
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_report_packets.h"

#include <cstring>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {

using rtcp::ReadU16;
using rtcp::ReadU24;
using rtcp::ReadU32;
using rtcp::WriteU32;

namespace rtcp {

bool ReportBlock::Parse(const uint8_t* buffer, size_t length) {
  if (length != kLength) {
    NETSDK_WARN("Report Block should be 24 bytes long");
    return false;
  }
  source_ssrc_ = ReadU32(buffer);
  fraction_lost_ = buffer[4];
  // The loss count is a signed 24-bit number, so bit 23 is its sign and must be copied into the
  // top byte. For example, 0xFFFFFE has that bit set, becomes 0xFFFFFFFE and is stored as -2,
  // while 0x000005 stays 5.
  const uint32_t lost = ReadU24(buffer + 5);
  cumulative_lost_ =
      (lost & 0x800000u) ? static_cast<int32_t>(lost | 0xFF000000u) : static_cast<int32_t>(lost);
  extended_high_seq_num_ = ReadU32(buffer + 8);
  jitter_ = ReadU32(buffer + 12);
  last_sr_ = ReadU32(buffer + 16);
  delay_since_last_sr_ = ReadU32(buffer + 20);
  return true;
}

// Writes exactly kLength bytes without a bounds check; the report classes reserve the room through
// BlockLength first.
void ReportBlock::Create(uint8_t* buffer) const {
  WriteU32(buffer, source_ssrc_);
  // The mask drops the sign-extended top byte, which would otherwise overwrite the fraction. With
  // fraction 25 and loss -2 the word is 0x19FFFFFE. The loss has to fit in 24 signed bits to
  // survive a round trip.
  WriteU32(buffer + 4, (static_cast<uint32_t>(fraction_lost_) << 24) |
                           (static_cast<uint32_t>(cumulative_lost_) & 0xFFFFFFu));
  WriteU32(buffer + 8, extended_high_seq_num_);
  WriteU32(buffer + 12, jitter_);
  WriteU32(buffer + 16, last_sr_);
  WriteU32(buffer + 20, delay_since_last_sr_);
}

}  // namespace rtcp

namespace {

// The caller must have checked that data holds count * kLength bytes, as nothing here knows the
// payload's end. The resize also discards blocks left from an earlier Parse.
bool ParseBlocks(const uint8_t* data, size_t count, std::vector<rtcp::ReportBlock>* blocks) {
  blocks->resize(count);
  for (size_t i = 0; i < count; ++i) {
    if (!(*blocks)[i].Parse(data + i * rtcp::ReportBlock::kLength, rtcp::ReportBlock::kLength)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool SenderReport::Parse(const rtcp::CommonHeader& packet) {
  const size_t count = packet.count();
  // 24 bytes of sender information come before the blocks, so a count of 2 needs 72 bytes. Extra
  // bytes after the last block are accepted and ignored. On a short packet the fields keep their
  // previous values.
  if (packet.payload_size_bytes() < 24 + 24 * count) {
    NETSDK_WARN("Packet is too small to contain all the data.");
    return false;
  }
  const uint8_t* p = packet.payload();
  sender_ssrc_ = ReadU32(p);
  ntp_seconds_ = ReadU32(p + 4);
  ntp_fractions_ = ReadU32(p + 8);
  rtp_timestamp_ = ReadU32(p + 12);
  sender_packet_count_ = ReadU32(p + 16);
  sender_octet_count_ = ReadU32(p + 20);
  return ParseBlocks(p + 24, count, &report_blocks_);
}

size_t SenderReport::BlockLength() const {
  return kHeaderLength + 24 + rtcp::ReportBlock::kLength * report_blocks_.size();
}

bool SenderReport::Create(uint8_t* buffer, size_t* index, size_t max_length,
                          const PacketReadyCallback& callback) const {
  // The header's count field has five bits, so 31 is the largest number of blocks one packet can
  // announce.
  if (report_blocks_.size() > 31) return false;
  if (!OnBufferFull(buffer, index, max_length, BlockLength(), callback)) return false;
  // RTCP gives the length in 32-bit words minus one. With the four-byte header, a report with one
  // block takes 4 + 24 + 24 = 52 bytes, which gives 12.
  CreateHeader(report_blocks_.size(), rtcp::kPtSr, BlockLength() / 4 - 1, false, buffer, index);
  uint8_t* p = buffer + *index;
  WriteU32(p, sender_ssrc_);
  WriteU32(p + 4, ntp_seconds_);
  WriteU32(p + 8, ntp_fractions_);
  WriteU32(p + 12, rtp_timestamp_);
  WriteU32(p + 16, sender_packet_count_);
  WriteU32(p + 20, sender_octet_count_);
  *index += 24;
  for (const rtcp::ReportBlock& block : report_blocks_) {
    block.Create(buffer + *index);
    *index += rtcp::ReportBlock::kLength;
  }
  return true;
}

bool ReceiverReport::Parse(const rtcp::CommonHeader& packet) {
  const size_t count = packet.count();
  // Only the sender's SSRC precedes the blocks here, hence 4 bytes where a sender report has 24.
  if (packet.payload_size_bytes() < 4 + 24 * count) {
    NETSDK_WARN("Packet is too small to contain all the data.");
    return false;
  }
  sender_ssrc_ = ReadU32(packet.payload());
  return ParseBlocks(packet.payload() + 4, count, &report_blocks_);
}

size_t ReceiverReport::BlockLength() const {
  return kHeaderLength + 4 + rtcp::ReportBlock::kLength * report_blocks_.size();
}

bool ReceiverReport::Create(uint8_t* buffer, size_t* index, size_t max_length,
                            const PacketReadyCallback& callback) const {
  if (report_blocks_.size() > 31) return false;
  if (!OnBufferFull(buffer, index, max_length, BlockLength(), callback)) return false;
  CreateHeader(report_blocks_.size(), rtcp::kPtRr, BlockLength() / 4 - 1, false, buffer, index);
  WriteU32(buffer + *index, sender_ssrc_);
  *index += 4;
  for (const rtcp::ReportBlock& block : report_blocks_) {
    block.Create(buffer + *index);
    *index += rtcp::ReportBlock::kLength;
  }
  return true;
}

// Walks the chunks, stepping over items other than CNAME. A malformed chunk fails the whole
// packet, but chunks stored before it remain in chunks_, so callers should use the list only after
// true is returned.
bool Sdes::Parse(const rtcp::CommonHeader& packet) {
  constexpr uint8_t kTerminator = 0;
  constexpr uint8_t kCname = 1;
  const size_t size = packet.payload_size_bytes();
  if (size % 4 != 0) {
    NETSDK_WARN(
        "Invalid payload size %d bytes for a valid Sdes packet. Size should be multiple of 4 "
        "bytes",
        static_cast<int32_t>(size));
    return false;
  }
  chunks_.clear();
  const uint8_t* p = packet.payload();
  const uint8_t* end = p + size;
  for (size_t chunk = 0; chunk < packet.count(); ++chunk) {
    // SSRC and at least one terminator byte padded to a word.
    if (end - p < 8) {
      NETSDK_WARN("Not enough space left for chunk #%d", static_cast<int32_t>(chunk + 1));
      return false;
    }
    const uint32_t ssrc = ReadU32(p);
    p += 4;
    bool have_cname = false;
    std::string cname;
    while (*p != kTerminator) {
      const uint8_t type = *p;
      // The loop condition has only shown that the type byte exists; the length byte after it
      // needs its own check.
      if (end - p < 2) {
        NETSDK_WARN(
            "Unexpected end of packet while reading chunk #%d . Expected to find size of the "
            "text.",
            static_cast<int32_t>(chunk + 1));
        return false;
      }
      const size_t length = p[1];
      p += 2;
      if (static_cast<size_t>(end - p) < length) {
        NETSDK_WARN(
            "Unexpected end of packet while reading chunk #%d . Expected to find text of size %d",
            static_cast<int32_t>(chunk + 1), static_cast<int32_t>(length));
        return false;
      }
      if (type == kCname) {
        // Only a repeat within one chunk is refused; the same SSRC may appear in several chunks.
        if (have_cname) {
          NETSDK_WARN("Found extra CNAME for same ssrc in chunk # %d",
                      static_cast<int32_t>(chunk + 1));
          return false;
        }
        have_cname = true;
        cname.assign(reinterpret_cast<const char*>(p), length);
      }
      p += length;
      // The loop condition reads *p next, so p must still be inside the payload. An item list that
      // fills the payload without a terminator ends here.
      if (p >= end) {
        NETSDK_WARN(
            "Unexpected end of packet while reading chunk #%d . Expected to find size of "
            "the text.",
            static_cast<int32_t>(chunk + 1));
        return false;
      }
    }
    // The terminator and the padding to the next word.
    const size_t used = static_cast<size_t>(p - packet.payload()) + 1;
    // Offsets count from the payload start, which keeps each chunk word-aligned. For a first chunk
    // with the CNAME "abc", p stops at offset 9, used is 10 and the next chunk starts at 12.
    const size_t padded = (used + 3) / 4 * 4;
    if (padded > size) {
      NETSDK_WARN("Not enough space left for chunk #%d", static_cast<int32_t>(chunk + 1));
      return false;
    }
    p = packet.payload() + padded;
    // A chunk without a CNAME is dropped with a warning and parsing goes on, so chunks_ can hold
    // fewer entries than the header's count.
    if (have_cname) {
      chunks_.emplace_back(ssrc, cname);
    } else {
      NETSDK_WARN("CNAME not found for ssrc %d", static_cast<int32_t>(ssrc));
    }
  }
  return true;
}

size_t Sdes::BlockLength() const {
  size_t length = kHeaderLength;
  // Per chunk: SSRC, item type and length, text, one terminator, then rounding up to a word. A
  // 3-byte name gives 13 / 4 * 4 = 12. Create repeats this formula, so change both together.
  for (const auto& chunk : chunks_) length += (4 + 2 + chunk.second.size() + 1 + 3) / 4 * 4;
  return length;
}

bool Sdes::Create(uint8_t* buffer, size_t* index, size_t max_length,
                  const PacketReadyCallback& callback) const {
  if (chunks_.size() > 31) return false;
  for (const auto& chunk : chunks_) {
    // The item length is a single byte. Checking every name before OnBufferFull means no part of a
    // packet is written for a name that is too long.
    if (chunk.second.size() > 255) return false;
  }
  if (!OnBufferFull(buffer, index, max_length, BlockLength(), callback)) return false;
  CreateHeader(chunks_.size(), rtcp::kPtSdes, BlockLength() / 4 - 1, false, buffer, index);
  for (const auto& chunk : chunks_) {
    const size_t padded = (4 + 2 + chunk.second.size() + 1 + 3) / 4 * 4;
    uint8_t* p = buffer + *index;
    // The zeros supply both the terminator after the text and the padding.
    memset(p, 0, padded);
    WriteU32(p, chunk.first);
    p[4] = 1;
    p[5] = static_cast<uint8_t>(chunk.second.size());
    memcpy(p + 6, chunk.second.data(), chunk.second.size());
    *index += padded;
  }
  return true;
}

bool Bye::Parse(const rtcp::CommonHeader& packet) {
  const size_t count = packet.count();
  const size_t size = packet.payload_size_bytes();
  if (size < 4 * count) {
    NETSDK_WARN("Packet is too small to contain CSRCs it promise to have.");
    return false;
  }
  const uint8_t* p = packet.payload();
  csrcs_.clear();
  reason_.clear();
  // The first listed SSRC is taken as the sender and the rest go to csrcs_. A BYE with a count of
  // zero is valid and leaves the sender at 0.
  sender_ssrc_ = count > 0 ? ReadU32(p) : 0;
  for (size_t i = 1; i < count; ++i) csrcs_.push_back(ReadU32(p + 4 * i));
  if (size > 4 * count) {
    const size_t length = p[4 * count];
    // The length byte itself takes one of the remaining bytes, and the enclosing condition keeps
    // the subtraction from wrapping. With count 1 and size 8, a reason of at most 3 bytes fits.
    if (length > size - 4 * count - 1) {
      NETSDK_WARN("Invalid reason length: %d", static_cast<int32_t>(length));
      return false;
    }
    reason_.assign(reinterpret_cast<const char*>(p + 4 * count + 1), length);
  }
  return true;
}

size_t Bye::BlockLength() const {
  size_t length = kHeaderLength + 4 * (1 + csrcs_.size());
  // The length byte is padded together with the text: a 4-byte reason takes 8 bytes. An empty
  // reason takes none, not even a length byte.
  if (!reason_.empty()) length += (1 + reason_.size() + 3) / 4 * 4;
  return length;
}

bool Bye::Create(uint8_t* buffer, size_t* index, size_t max_length,
                 const PacketReadyCallback& callback) const {
  // The sender uses one of the 31 places in the count, leaving 30 for csrcs_; the reason's length
  // must fit in one byte.
  if (csrcs_.size() > 30 || reason_.size() > 255) return false;
  if (!OnBufferFull(buffer, index, max_length, BlockLength(), callback)) return false;
  // Taken after OnBufferFull, which can change *index, and before the header is written, because
  // BlockLength() includes the header.
  const size_t start = *index;
  CreateHeader(1 + csrcs_.size(), rtcp::kPtBye, BlockLength() / 4 - 1, false, buffer, index);
  WriteU32(buffer + *index, sender_ssrc_);
  *index += 4;
  for (uint32_t csrc : csrcs_) {
    WriteU32(buffer + *index, csrc);
    *index += 4;
  }
  if (!reason_.empty()) {
    const size_t end = start + BlockLength();
    // Clears the whole remainder first so that the padding after the reason is zero.
    memset(buffer + *index, 0, end - *index);
    buffer[*index] = static_cast<uint8_t>(reason_.size());
    memcpy(buffer + *index + 1, reason_.data(), reason_.size());
    *index = end;
  }
  return true;
}

}  // namespace oxunet
