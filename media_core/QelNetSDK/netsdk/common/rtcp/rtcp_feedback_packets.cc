/*
 * Parses and serialises RTCP feedback messages, which share an 8-byte block of common fields
 * followed by a message-specific part, the FCI. Each Parse checks the payload size first, then
 * reads the common fields and its own; after a false return an object may hold a mix of old and
 * new values. For writing, FeedbackPacket::Create reserves BlockLength() bytes, writes the header
 * and common fields and lets CreateFci fill the rest, so BlockLength and CreateFci of a class must
 * agree to the byte. TransportFeedback and Snfs have their own Create because their content may
 * need RTCP padding.
 */
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_feedback_packets.h"

#include <cstring>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {

using rtcp::ReadU16;
using rtcp::ReadU24;
using rtcp::ReadU32;
using rtcp::WriteU16;
using rtcp::WriteU32;

namespace {

// The literal 12 in the length sums is the 4-byte RTCP header plus these common bytes.
constexpr size_t kCommon = rtcp::FeedbackCommon::kCommonFeedbackLength;

// mantissa x 2^exponent, or false when it does not fit in 64 bits.
bool ScaleBitrate(uint64_t mantissa, uint32_t exponent, uint64_t* bitrate) {
  // Zero is accepted with any exponent, so it must be handled before the range check below.
  if (mantissa == 0) {
    *bitrate = 0;
    return true;
  }
  // The exponent is tested first because shifting a 64-bit value by 64 or more is undefined.
  // Shifting back reveals lost high bits: mantissa 0x1FFFF fits with exponent 47 but not with 48.
  if (exponent > 63 || (mantissa << exponent) >> exponent != mantissa) return false;
  *bitrate = mantissa << exponent;
  return true;
}

// The smallest exponent that brings `bitrate` under 2^mantissa_bits.
void SplitBitrate(uint64_t bitrate, int mantissa_bits, uint32_t* mantissa, uint32_t* exponent) {
  // Low bits are dropped, so the coded rate is never above the given one. With 17 mantissa bits,
  // 1000000 becomes 125000 x 2^3. A 64-bit rate needs an exponent of at most 47 there, which fits
  // the 6-bit wire field.
  uint32_t exp = 0;
  while ((bitrate >> exp) >= (1ull << mantissa_bits)) ++exp;
  *exponent = exp;
  *mantissa = static_cast<uint32_t>(bitrate >> exp);
}

}  // namespace

bool FeedbackPacket::Create(uint8_t* buffer, size_t* index, size_t max_length,
                            const PacketReadyCallback& callback) const {
  // The lower bound protects the unsigned BlockLength() - 12 further down from wrapping.
  if (!CanCreate() || BlockLength() < 12) return false;
  if (!OnBufferFull(buffer, index, max_length, BlockLength(), callback)) return false;
  CreateHeader(fmt_, packet_type_, BlockLength() / 4 - 1, false, buffer, index);
  CreateCommonFeedback(buffer + *index);
  *index += kCommon;
  // CreateFci gets no size, and the index then advances by BlockLength() - 12 whatever was
  // written. An override must therefore fill exactly that many bytes.
  CreateFci(buffer + *index);
  *index += BlockLength() - 12;
  return true;
}

bool Nack::Parse(const rtcp::CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  if (size < kCommon + 4) {
    NETSDK_WARN("Payload length %d is too small for a Nack.", static_cast<int32_t>(size));
    return false;
  }
  ParseCommonFeedback(packet.payload());
  pairs_.clear();
  // The size check above guarantees at least one pair. Trailing bytes that do not make up a whole
  // pair are ignored.
  const size_t count = (size - kCommon) / 4;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* item = packet.payload() + kCommon + 4 * i;
    pairs_.emplace_back(ReadU16(item), ReadU16(item + 2));
  }
  return true;
}

std::vector<uint16_t> Nack::packet_ids() const {
  std::vector<uint16_t> ids;
  for (const auto& pair : pairs_) {
    ids.push_back(pair.first);
    // Bit n of the mask stands for the packet n + 1 after the first: (10, 0x0005) expands to 10,
    // 11 and 13. The cast lets numbers wrap from 65535 to 0.
    for (int bit = 0; bit < 16; ++bit) {
      if (pair.second & (1u << bit)) ids.push_back(static_cast<uint16_t>(pair.first + bit + 1));
    }
  }
  return ids;
}

void Nack::SetPacketIds(const std::vector<uint16_t>& ids) {
  pairs_.clear();
  for (uint16_t id : ids) {
    if (!pairs_.empty()) {
      // The 16-bit difference handles wrap-around: 0 after 65535 gives 1. The input 10, 11, 13, 30
      // becomes (10, 0x0005) and (30, 0), since 30 is 20 away and a mask reaches only 16. A
      // repeated number right after its pair's first gives 0 and starts a new pair.
      const uint16_t diff = static_cast<uint16_t>(id - pairs_.back().first);
      if (diff >= 1 && diff <= 16) {
        pairs_.back().second = static_cast<uint16_t>(pairs_.back().second | (1u << (diff - 1)));
        continue;
      }
    }
    pairs_.emplace_back(id, 0);
  }
}

void Nack::CreateFci(uint8_t* fci) const {
  for (const auto& pair : pairs_) {
    WriteU16(fci, pair.first);
    WriteU16(fci + 2, pair.second);
    fci += 4;
  }
}

// Reads exactly kLength bytes; the caller must have checked that they are there. On failure ssrc
// and packet_overhead are already set, while bitrate_bps keeps its former value.
bool TmmbItem::Parse(const uint8_t* buffer) {
  ssrc = ReadU32(buffer);
  const uint32_t word = ReadU32(buffer + 4);
  // The second word holds, from the top, a 6-bit exponent, a 17-bit mantissa and a 9-bit overhead.
  const uint32_t exponent = word >> 26;
  const uint64_t mantissa = (word >> 9) & 0x1FFFF;
  packet_overhead = static_cast<uint16_t>(word & 0x1FF);
  if (!ScaleBitrate(mantissa, exponent, &bitrate_bps)) {
    NETSDK_WARN("Invalid tmmb bitrate value : %lld *2^%d", static_cast<long long>(mantissa),
                exponent);
    return false;
  }
  return true;
}

bool TmmbItem::Create(uint8_t* buffer) const {
  uint32_t mantissa, exponent;
  SplitBitrate(bitrate_bps, 17, &mantissa, &exponent);
  // An overhead above 511 would run into the mantissa bits, so the item is refused before anything
  // is written.
  if (exponent > 63 || packet_overhead > 0x1FF) return false;
  WriteU32(buffer, ssrc);
  WriteU32(buffer + 4, (exponent << 26) | (mantissa << 9) | packet_overhead);
  return true;
}

namespace {

// The caller must have made sure that the payload holds at least the common fields, or the
// subtraction would wrap. When an item fails, those before it remain in the list.
bool ParseTmmbItems(const rtcp::CommonHeader& packet, std::vector<TmmbItem>* items) {
  items->clear();
  const size_t count = (packet.payload_size_bytes() - kCommon) / TmmbItem::kLength;
  for (size_t i = 0; i < count; ++i) {
    TmmbItem item;
    if (!item.Parse(packet.payload() + kCommon + TmmbItem::kLength * i)) return false;
    items->push_back(item);
  }
  return true;
}

void CreateTmmbItems(const std::vector<TmmbItem>& items, uint8_t* fci) {
  for (const TmmbItem& item : items) {
    // BlockLength has already counted this item, so one that cannot be coded still fills its 8
    // bytes, as zeros, and the following items keep their places.
    if (!item.Create(fci)) memset(fci, 0, TmmbItem::kLength);
    fci += TmmbItem::kLength;
  }
}

}  // namespace

bool Tmmbr::Parse(const rtcp::CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  if (size < kCommon + TmmbItem::kLength) {
    NETSDK_WARN("Payload length %d is too small for a TMMBR.", static_cast<int32_t>(size));
    return false;
  }
  // Unlike Nack, a remainder is an error here: a payload of 16 or 24 bytes passes, 20 does not.
  if ((size - kCommon) % TmmbItem::kLength != 0) {
    NETSDK_WARN("Payload length %d is not valid for a TMMBR.", static_cast<int32_t>(size));
    return false;
  }
  ParseCommonFeedback(packet.payload());
  return ParseTmmbItems(packet, &items_);
}

void Tmmbr::CreateFci(uint8_t* fci) const { CreateTmmbItems(items_, fci); }

bool Tmmbn::Parse(const rtcp::CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  // An empty list is valid for this message, so only the common fields are required; Tmmbr asks
  // for at least one item.
  if (size < kCommon) {
    NETSDK_WARN("Payload length %d is too small for TMMBN.", static_cast<int32_t>(size));
    return false;
  }
  if ((size - kCommon) % TmmbItem::kLength != 0) {
    NETSDK_WARN("Payload length %d is not valid for TMMBN.", static_cast<int32_t>(size));
    return false;
  }
  ParseCommonFeedback(packet.payload());
  return ParseTmmbItems(packet, &items_);
}

void Tmmbn::CreateFci(uint8_t* fci) const { CreateTmmbItems(items_, fci); }

bool RapidResyncRequest::Parse(const rtcp::CommonHeader& packet) {
  // There is no FCI, so the size must match exactly. Pli::Parse, also without one, accepts a
  // longer payload.
  if (packet.payload_size_bytes() != kCommon) {
    NETSDK_WARN(
        "Packet payload size should be %d instead of %d to be a valid Rapid Resynchronisation "
        "Request",
        static_cast<int32_t>(kCommon), static_cast<int32_t>(packet.payload_size_bytes()));
    return false;
  }
  ParseCommonFeedback(packet.payload());
  return true;
}

// Works in two passes: the status chunks are first expanded to one symbol per packet, then the
// symbols tell how many delta bytes to read for each. The deltas start only after the last chunk,
// so the passes cannot be merged.
bool TransportFeedback::Parse(const rtcp::CommonHeader& packet) {
  constexpr size_t kMinPayload = kCommon + 8;
  const size_t size = packet.payload_size_bytes();
  if (size < kMinPayload) {
    NETSDK_WARN("Buffer too small (%d bytes) to fit a FeedbackPacket. Minimum size = %d",
                static_cast<int32_t>(size), static_cast<int32_t>(kMinPayload));
    return false;
  }
  const uint8_t* p = packet.payload();
  ParseCommonFeedback(p);
  base_seq_ = ReadU16(p + 8);
  status_count_ = ReadU16(p + 10);
  // The top bit of the 24 is the sign, so 0xFFFFFF becomes -1.
  const uint32_t ticks = ReadU24(p + 12);
  // A signed 24-bit count of 64 ms units.
  base_time_ticks_ =
      (ticks & 0x800000u) ? static_cast<int32_t>(ticks | 0xFF000000u) : static_cast<int32_t>(ticks);
  feedback_seq_ = p[15];
  received_.clear();
  if (status_count_ == 0) {
    NETSDK_WARN("Empty feedback messages not allowed.");
    return false;
  }
  std::vector<uint8_t> symbols;
  symbols.reserve(status_count_);
  size_t pos = kMinPayload;
  while (symbols.size() < status_count_) {
    // pos never exceeds size, so the subtraction cannot wrap. Each round consumes two bytes, so
    // even chunks with a run of 0 end the loop here at the latest.
    if (size - pos < 2) {
      NETSDK_WARN("Buffer overflow while parsing packet.");
      return false;
    }
    const uint16_t chunk = ReadU16(p + pos);
    pos += 2;
    const size_t left = status_count_ - symbols.size();
    // Run-length chunk: a 2-bit symbol and a 13-bit count. 0x2014 means symbol 1 for 20 packets.
    // The run is clipped to the packets still missing, which bounds the vector by status_count_.
    if ((chunk & 0x8000) == 0) {
      const uint8_t symbol = static_cast<uint8_t>((chunk >> 13) & 0x3);
      const size_t run = chunk & 0x1FFF;
      symbols.insert(symbols.end(), run < left ? run : left, symbol);
    } else if ((chunk & 0x4000) == 0) {
      // Vector chunk with fourteen 1-bit symbols, first packet in the highest bit. It can only say
      // 0 or 1; unused bits of the last chunk are skipped.
      for (int i = 13; i >= 0 && symbols.size() < status_count_; --i) {
        symbols.push_back(static_cast<uint8_t>((chunk >> i) & 0x1));
      }
    } else {
      // Vector chunk with seven 2-bit symbols, again from the top down.
      for (int i = 6; i >= 0 && symbols.size() < status_count_; --i) {
        symbols.push_back(static_cast<uint8_t>((chunk >> (2 * i)) & 0x3));
      }
    }
  }
  for (size_t i = 0; i < symbols.size(); ++i) {
    // Sequence numbers wrap at 16 bits: base 65535 with i = 1 gives 0.
    const uint16_t seq = static_cast<uint16_t>(base_seq_ + i);
    switch (symbols[i]) {
      // Symbol 0 is a packet that was not received: it has no delta and gets no entry in
      // received_.
      case 0:
        break;
      case 1:
        if (size - pos < 1) {
          NETSDK_WARN("Buffer overflow while parsing packet.");
          return false;
        }
        // A one-byte delta is unsigned, 0 to 255 ticks.
        received_.emplace_back(seq, static_cast<int64_t>(p[pos]));
        pos += 1;
        break;
      case 2:
        if (size - pos < 2) {
          NETSDK_WARN("Buffer overflow while parsing packet.");
          return false;
        }
        // The two-byte form is signed. The cast through int16_t makes 0xFFFF a delta of -1 rather
        // than 65535.
        received_.emplace_back(seq, static_cast<int64_t>(static_cast<int16_t>(ReadU16(p + pos))));
        pos += 2;
        break;
      default:
        NETSDK_WARN("Invalid delta_size for seq_no %d", seq);
        return false;
    }
  }
  return true;
}

std::vector<uint8_t> TransportFeedback::Symbols() const {
  std::vector<uint8_t> symbols(status_count_, 0);
  for (const auto& received : received_) {
    const uint16_t offset = static_cast<uint16_t>(received.first - base_seq_);
    // A number before base_seq_ wraps to a large offset and normally fails the range test. A
    // symbol already set means a duplicate. Either way the empty result makes Create refuse the
    // whole packet.
    if (offset >= status_count_ || symbols[offset] != 0) return {};
    // The smallest form that holds the delta is chosen: 255 takes one byte, 256 and -1 take two.
    // Anything beyond 16 signed bits has no form.
    if (received.second >= 0 && received.second <= 255) {
      symbols[offset] = 1;
    } else if (received.second >= -32768 && received.second <= 32767) {
      symbols[offset] = 2;
    } else {
      return {};
    }
  }
  return symbols;
}

size_t TransportFeedback::UnpaddedLength(const std::vector<uint8_t>& symbols) const {
  // Header and common fields, the 8 fixed bytes, then one 2-byte chunk for every seven packets,
  // rounded up.
  size_t length = 12 + 8 + 2 * ((symbols.size() + 6) / 7);
  // A symbol's value is also its delta size in bytes. Ten packets with three 1s and one 2 take 20
  // + 4 + 5 = 29 bytes, padded to 32.
  for (uint8_t symbol : symbols) length += symbol;
  return length;
}

size_t TransportFeedback::BlockLength() const {
  const std::vector<uint8_t> symbols = Symbols();
  // Zero tells that the fields cannot be written, which includes a status_count_ of 0.
  if (symbols.empty()) return 0;
  return (UnpaddedLength(symbols) + 3) / 4 * 4;
}

bool TransportFeedback::Create(uint8_t* buffer, size_t* index, size_t max_length,
                               const PacketReadyCallback& callback) const {
  const std::vector<uint8_t> symbols = Symbols();
  if (symbols.empty()) return false;
  const size_t unpadded = UnpaddedLength(symbols);
  const size_t length = (unpadded + 3) / 4 * 4;
  if (!OnBufferFull(buffer, index, max_length, length, callback)) return false;
  const size_t padding = length - unpadded;
  // Taken after OnBufferFull, which receives index by pointer, so that a change made there is
  // counted. The final index is computed from it.
  const size_t start = *index;
  CreateHeader(15, rtcp::kPtRtpfb, length / 4 - 1, padding > 0, buffer, index);
  CreateCommonFeedback(buffer + *index);
  uint8_t* p = buffer + *index + kCommon;
  WriteU16(p, base_seq_);
  WriteU16(p + 2, status_count_);
  // Keeps the low 24 bits of the two's complement value, the form that Parse sign-extends again.
  const uint32_t ticks = static_cast<uint32_t>(base_time_ticks_) & 0xFFFFFFu;
  p[4] = static_cast<uint8_t>(ticks >> 16);
  p[5] = static_cast<uint8_t>(ticks >> 8);
  p[6] = static_cast<uint8_t>(ticks);
  p[7] = feedback_seq_;
  p += 8;
  for (size_t i = 0; i < symbols.size(); i += 7) {
    // The two top bits mark a chunk of 2-bit symbols, the one kind written here. Symbols 1 and 2
    // alone give 0xD800; unused places at the end stay 0.
    uint16_t chunk = 0xC000;
    for (size_t k = 0; k < 7 && i + k < symbols.size(); ++k) {
      chunk = static_cast<uint16_t>(chunk | (symbols[i + k] << (2 * (6 - k))));
    }
    WriteU16(p, chunk);
    p += 2;
  }
  // Deltas in sequence order, whatever the order of received_.
  std::vector<int64_t> deltas(symbols.size(), 0);
  // The offsets need no check here because Symbols has already rejected those outside the range as
  // well as duplicates.
  for (const auto& received : received_) {
    deltas[static_cast<uint16_t>(received.first - base_seq_)] = received.second;
  }
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (symbols[i] == 1) {
      *p++ = static_cast<uint8_t>(deltas[i]);
    } else if (symbols[i] == 2) {
      WriteU16(p, static_cast<uint16_t>(static_cast<int16_t>(deltas[i])));
      p += 2;
    }
  }
  // RTCP padding ends with its own length, counting that byte too: three bytes are 0, 0, 3. The
  // padding flag in the header was set from the same value.
  if (padding > 0) {
    memset(p, 0, padding);
    p[padding - 1] = static_cast<uint8_t>(padding);
  }
  *index = start + length;
  return true;
}

bool Pli::Parse(const rtcp::CommonHeader& packet) {
  if (packet.payload_size_bytes() < kCommon) {
    NETSDK_WARN("Packet is too small to be a valid PLI packet");
    return false;
  }
  ParseCommonFeedback(packet.payload());
  return true;
}

bool Rpsi::Parse(const rtcp::CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  if (size < kCommon + 4) {
    NETSDK_WARN("Packet is too small to be a valid RPSI packet.");
    return false;
  }
  const uint8_t* p = packet.payload();
  ParseCommonFeedback(p);
  const uint8_t padding_bits = p[kCommon];
  // The first FCI byte counts unused bits at the end of the string. Only whole bytes are
  // supported, so 16 passes and 12 is rejected.
  if (padding_bits % 8 != 0) {
    NETSDK_WARN("Unknown rpsi packet with fractional number of bytes.");
    return false;
  }
  const size_t padding_bytes = padding_bits / 8;
  // The two bytes taken off are the padding count and the payload type. The size check above
  // leaves at least two string bytes.
  const size_t string_bytes = size - kCommon - 2;
  if (padding_bytes > string_bytes) {
    NETSDK_WARN("Too many padding bytes in a RPSI packet.");
    return false;
  }
  payload_type_ = p[kCommon + 1] & 0x7F;
  picture_id_ = 0;
  const uint8_t* bits = p + kCommon + 2;
  // Big-endian: bytes 0x01, 0x02 give 0x0102. If padding covers the entire string the id stays 0.
  for (size_t i = 0; i < string_bytes - padding_bytes; ++i) {
    picture_id_ = (picture_id_ << 8) | bits[i];
  }
  return true;
}

void Rpsi::CreateFci(uint8_t* fci) const {
  NETSDK_WARN("Rpsi::Create() picture_id_= %lld, BlockLength()= %d, pt=%d",
              static_cast<long long>(picture_id_), static_cast<int32_t>(BlockLength()),
              payload_type_);
  fci[0] = 0;
  fci[1] = payload_type_ & 0x7F;
  // Writes the low 48 bits, highest byte first. With the two bytes before them they fill the 8 FCI
  // bytes in the fixed BlockLength of 20, so no padding bits are declared.
  for (int i = 0; i < 6; ++i) fci[2 + i] = static_cast<uint8_t>(picture_id_ >> (8 * (5 - i)));
}

bool Fir::Parse(const rtcp::CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  if (size < kCommon + 8) {
    NETSDK_WARN("Packet is too small to be a valid FIR packet.");
    return false;
  }
  // Each request takes 8 bytes, so after this check the loop below ends exactly at size and never
  // reads part of an entry.
  if ((size - kCommon) % 8 != 0) {
    NETSDK_WARN("Invalid size for a valid FIR packet.");
    return false;
  }
  ParseCommonFeedback(packet.payload());
  requests_.clear();
  for (size_t pos = kCommon; pos < size; pos += 8) {
    Request request;
    request.ssrc = ReadU32(packet.payload() + pos);
    request.seq_nr = packet.payload()[pos + 4];
    requests_.push_back(request);
  }
  return true;
}

void Fir::CreateFci(uint8_t* fci) const {
  for (const Request& request : requests_) {
    WriteU32(fci, request.ssrc);
    fci[4] = request.seq_nr;
    // The last three bytes of an entry are reserved; they are cleared because the buffer may hold
    // old data.
    fci[5] = fci[6] = fci[7] = 0;
    fci += 8;
  }
}

bool Vbcm::Parse(const rtcp::CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  // FCI SSRC, sequence number, payload type and the octet-string length must all be there.
  if (size < kCommon + 8) {
    NETSDK_WARN("Packet is too small to be a valid VBCM packet.");
    return false;
  }
  const uint8_t* p = packet.payload();
  ParseCommonFeedback(p);
  fci_ssrc_ = ReadU32(p + kCommon);
  seq_nr_ = p[kCommon + 4];
  payload_type_ = p[kCommon + 5];
  length_ = ReadU16(p + kCommon + 6);
  // The length comes from the packet, so it is compared with the bytes really present before the
  // loop uses it. The size check above keeps the right side from wrapping.
  if (length_ > size - kCommon - 8) {
    NETSDK_WARN("VBCM octet string of %d bytes runs past the packet.", length_);
    return false;
  }
  uint32_t value = 0;
  for (size_t i = 0; i < length_; ++i) value = (value << 8) | p[kCommon + 8 + i];
  vbcm_string_ = value;
  return true;
}

// The string length is rounded up to a whole word: a length_ of 5 counts as 8, for a total of 28.
size_t Vbcm::BlockLength() const { return 12 + 4 + (length_ + 3u) / 4 * 4 + 4; }

void Vbcm::CreateFci(uint8_t* fci) const {
  NETSDK_WARN("Vbcm::Create() vbcm_string= %lld , BlockLength()= %d",
              static_cast<long long>(vbcm_string_), static_cast<int32_t>(BlockLength()));
  memset(fci, 0, 4);
  const size_t n = BlockLength() - 16;
  for (size_t i = 0; i < n; ++i) {
    const size_t shift = 8 * (n - 1 - i);
    // Shifting by 64 or more is undefined, so bytes above the 64-bit value are written as 0. With
    // n = 12 that concerns the first four.
    fci[4 + i] = shift < 64 ? static_cast<uint8_t>(vbcm_string_ >> shift) : 0;
  }
}

bool Remb::Parse(const rtcp::CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  if (size < 16) {
    NETSDK_WARN("Payload length %d is too small for Remb packet.", static_cast<int32_t>(size));
    return false;
  }
  const uint8_t* p = packet.payload();
  if (memcmp(p + 8, "REMB", 4) != 0) {
    NETSDK_WARN("REMB identifier not found, not a REMB packet.");
    return false;
  }
  const size_t count = p[12];
  // The count must account for the whole payload, so trailing bytes are refused too, and the SSRC
  // loop below needs no bounds check.
  if (size != 16 + 4 * count) {
    NETSDK_WARN("Payload size %d does not match %d ssrcs.", static_cast<int32_t>(size),
                static_cast<int32_t>(count));
    return false;
  }
  ParseCommonFeedback(p);
  // One byte is shared: the upper six bits are the exponent, the lower two the top of the 18-bit
  // mantissa.
  const uint32_t exponent = p[13] >> 2;
  const uint64_t mantissa = (static_cast<uint64_t>(p[13] & 0x3) << 16) | ReadU16(p + 14);
  if (!ScaleBitrate(mantissa, exponent, &bitrate_bps_)) {
    NETSDK_WARN("Invalid remb bitrate value : %lld *2^ %d", static_cast<long long>(mantissa),
                exponent);
    return false;
  }
  // Cleared only after the rate proved valid, so a failed call leaves the former list in place.
  ssrcs_.clear();
  for (size_t i = 0; i < count; ++i) ssrcs_.push_back(ReadU32(p + 16 + 4 * i));
  return true;
}

void Remb::CreateFci(uint8_t* fci) const {
  uint32_t mantissa, exponent;
  SplitBitrate(bitrate_bps_, 18, &mantissa, &exponent);
  memcpy(fci, "REMB", 4);
  // The count has a single byte; CanCreate stops longer lists before this point.
  fci[4] = static_cast<uint8_t>(ssrcs_.size());
  // A rate of 1000000 splits into 250000 x 2^2, which gives 0x0B here and 0xD090 in the next two
  // bytes.
  fci[5] = static_cast<uint8_t>((exponent << 2) | (mantissa >> 16));
  WriteU16(fci + 6, static_cast<uint16_t>(mantissa));
  for (size_t i = 0; i < ssrcs_.size(); ++i) WriteU32(fci + 8 + 4 * i, ssrcs_[i]);
}

namespace {

// The first item with `tag` among the items in [begin, end) that carries a value byte.
const uint8_t* FindSnfsItem(const uint8_t* begin, const uint8_t* end, uint8_t tag) {
  const uint8_t* item = begin;
  // An item is a tag byte, a 16-bit length and then the value, so fewer than three bytes cannot
  // start one.
  while (end - item >= 3) {
    const size_t length = ReadU16(item + 1);
    // A matching item of length 0 is passed over and the search goes on, so a returned pointer can
    // be read for one byte.
    if (item[0] == tag && length >= 1 && end - item >= 4) return item + 3;
    // Stops when this item reaches or passes the end. Advancing first could form a pointer beyond
    // the buffer.
    if (static_cast<size_t>(end - item) <= 3 + length) break;
    item += 3 + length;
  }
  return nullptr;
}

}  // namespace

bool Snfs::Parse(const rtcp::CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  // 8 common bytes, 4 of fixed fields and 4 for the smallest item with a value.
  if (size < 16) {
    NETSDK_WARN("Payload length %d is too small for Snfs packet.", static_cast<int32_t>(size));
    return false;
  }
  const uint8_t* p = packet.payload();
  ParseCommonFeedback(p);
  kind_ = p[kCommon + 1];
  msg_id_ = ReadU16(p + kCommon + 2);
  if (kind_ != 0 && kind_ != 4) {
    NETSDK_WARN("Invalid SNFS packet kind %d, msgid: %d", kind_, msg_id_);
    return false;
  }
  const uint8_t* items = p + kCommon + 4;
  const uint8_t* end = p + size;
  // Reset together, as the check at the end needs to know whether this packet brought at least one
  // of them.
  has_bitmask_ = has_small_level_ = has_screen_weak_ = false;
  // Each search starts from the first item, so the items may come in any order, and unknown tags
  // are skipped by their length.
  if (const uint8_t* value = FindSnfsItem(items, end, kItemBitmask)) {
    has_bitmask_ = true;
    bitmask_ = *value;
    NETSDK_INFO(" SNFS packet,  bitmask, msgid: %d", msg_id_);
  }
  if (const uint8_t* value = FindSnfsItem(items, end, kItemSmallLevel)) {
    has_small_level_ = true;
    small_level_ = *value;
    NETSDK_INFO("SNFS packet, small level, msgid: %d small_level_:%d", msg_id_, small_level_);
  }
  if (const uint8_t* value = FindSnfsItem(items, end, kItemScreenWeak)) {
    has_screen_weak_ = true;
    screen_weak_ = *value;
    NETSDK_INFO(" SNFS packet, screen weak, msgid: %d screen_weak_:%d", msg_id_, screen_weak_);
  }
  if (!has_bitmask_ && !has_small_level_ && !has_screen_weak_) {
    NETSDK_WARN("Invalid SNFS packet, no small level no bitmask, no screen weak msgid: %d",
                msg_id_);
    return false;
  }
  return true;
}

size_t Snfs::UnpaddedLength() const {
  // These sums must match what Create writes: 16 fixed bytes, and 3 bytes of tag and length before
  // each value. A 2-character text and a bitmask give 16 + 5 + 4 = 25, which BlockLength rounds to
  // 28.
  size_t length = 16;
  if (!text_.empty()) length += 3 + text_.size();
  if (has_bitmask_) length += 4;
  if (has_value_) length += 7;
  return length;
}

size_t Snfs::BlockLength() const { return (UnpaddedLength() + 3) / 4 * 4; }

bool Snfs::Create(uint8_t* buffer, size_t* index, size_t max_length,
                  const PacketReadyCallback& callback) const {
  // The item length field has 16 bits, so a longer text could not be described.
  if (text_.size() > 0xFFFF) return false;
  const size_t length = BlockLength();
  if (!OnBufferFull(buffer, index, max_length, length, callback)) return false;
  const size_t padding = length - UnpaddedLength();
  // Marks the packet's beginning before CreateHeader moves the index; the end position is derived
  // from it.
  uint8_t* start = buffer + *index;
  CreateHeader(16, rtcp::kPtPsfb, length / 4 - 1, padding > 0, buffer, index);
  CreateCommonFeedback(buffer + *index);
  uint8_t* p = buffer + *index + kCommon;
  p[0] = 2;
  p[1] = kind_ & 0x0F;
  WriteU16(p + 2, msg_id_);
  p += 4;
  if (has_value_) {
    p[0] = kItemValue;
    WriteU16(p + 1, 4);
    WriteU32(p + 3, value_);
    p += 7;
  }
  if (!text_.empty()) {
    p[0] = kItemText;
    WriteU16(p + 1, static_cast<uint16_t>(text_.size()));
    memcpy(p + 3, text_.data(), text_.size());
    p += 3 + text_.size();
  }
  if (has_bitmask_) {
    p[0] = kItemBitmask;
    WriteU16(p + 1, 1);
    p[3] = bitmask_;
    p += 4;
  }
  if (padding > 0) {
    memset(p, 0, padding);
    p[padding - 1] = static_cast<uint8_t>(padding);
  }
  *index = static_cast<size_t>(start - buffer) + length;
  return true;
}

}  // namespace oxunet
