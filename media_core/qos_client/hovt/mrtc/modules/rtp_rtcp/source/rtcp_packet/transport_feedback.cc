/*
 * Builds, reads and writes transport feedback packets while keeping a running byte count. When
 * building, SetBase comes first, then AddReceivedPacket in sequence order; each packet or gap
 * becomes a symbol of 0, 1 or 2, which is also the number of bytes its delta takes. Symbols gather
 * in last_chunk_ and move to encoded_chunks_ when no more fit, while the deltas wait in packets_.
 * Parse fills the same state from a payload, so Create can write out either kind.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

#include <algorithm>

#include "media_core/common/base/checks.h"
#include "media_core/common/log/trace_event.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sequence_number.h"

namespace mrtc_qos {
namespace rtcp {
namespace {

// Header, common feedback, base sequence, status count, reference time and feedback count.
constexpr size_t kMinPayloadSizeBytes = 8 + 8;
// At least one status chunk must follow the fixed fields, which makes 18 bytes.
constexpr size_t kMinPayloadSizeWithChunk = kMinPayloadSizeBytes + 2;
// The padding that rounds a packet up to whole 32-bit words.
constexpr size_t kMaxTrailingPaddingBytes = 3;

}  // namespace

// ---- the chunk under construction ---------------------------------------------------------

TransportFeedback::LastChunk::LastChunk() { Clear(); }

void TransportFeedback::LastChunk::Clear() {
  size_ = 0;
  all_same_ = true;
  has_large_delta_ = false;
}

// Tells whether some layout can still hold all the symbols plus this one: seven of any kind,
// fourteen without a large one, or a run of equal ones. After 1,1,0,1,1,0,1 another 0 or 1 fits,
// but a 2 does not.
bool TransportFeedback::LastChunk::CanAdd(DeltaSize delta_size) const {
  RTC_DCHECK_LE(delta_size, 2);
  if (size_ < kMaxTwoBitCapacity) return true;
  if (size_ < kMaxOneBitCapacity && !has_large_delta_ && delta_size != kLarge) return true;
  if (size_ < kMaxRunLengthCapacity && all_same_ && delta_sizes_[0] == delta_size) return true;
  return false;
}

void TransportFeedback::LastChunk::Add(DeltaSize delta_size) {
  RTC_DCHECK(CanAdd(delta_size));
  // Symbols past the fourteenth are not stored. CanAdd admits them for a run alone, where the
  // first slot stands for them all.
  if (size_ < kMaxVectorCapacity) delta_sizes_[size_] = delta_size;
  size_++;
  all_same_ = all_same_ && delta_size == delta_sizes_[0];
  has_large_delta_ = has_large_delta_ || delta_size == kLarge;
}

// Called when the next symbol does not fit. A run or a full one-bit vector leaves the chunk empty;
// a two-bit vector leaves at most 6 symbols, so the refused symbol fits afterwards.
uint16_t TransportFeedback::LastChunk::Emit() {
  RTC_DCHECK(!CanAdd(0) || !CanAdd(1) || !CanAdd(2));
  if (all_same_) {
    uint16_t chunk = EncodeRunLength();
    Clear();
    return chunk;
  }
  // A mixed chunk gets past seven symbols only without a large one, so fourteen mixed symbols fit
  // one bit each.
  if (size_ == kMaxOneBitCapacity) {
    uint16_t chunk = EncodeOneBit();
    Clear();
    return chunk;
  }
  RTC_DCHECK_GE(size_, kMaxTwoBitCapacity);
  // For example, ten mixed symbols of 0 and 1 followed by a 2: the first seven are written here
  // and three stay behind to share the next chunk with the 2.
  uint16_t chunk = EncodeTwoBit(kMaxTwoBitCapacity);
  // The symbols the two-bit chunk did not take move to the front.
  size_ -= kMaxTwoBitCapacity;
  all_same_ = true;
  has_large_delta_ = false;
  // Both flags must describe the remaining symbols alone, or CanAdd would refuse or accept the
  // wrong ones.
  for (size_t i = 0; i < size_; ++i) {
    DeltaSize delta_size = delta_sizes_[kMaxTwoBitCapacity + i];
    delta_sizes_[i] = delta_size;
    all_same_ = all_same_ && delta_size == delta_sizes_[0];
    has_large_delta_ = has_large_delta_ || delta_size == kLarge;
  }
  return chunk;
}

uint16_t TransportFeedback::LastChunk::EncodeLast() const {
  RTC_DCHECK_GT(size_, 0);
  if (all_same_) return EncodeRunLength();
  // More than seven mixed symbols cannot include a large one, so the one-bit form below holds
  // them. Unused positions stay 0, and the packet's status count tells the reader where to stop.
  if (size_ <= kMaxTwoBitCapacity) return EncodeTwoBit(size_);
  return EncodeOneBit();
}

void TransportFeedback::LastChunk::AppendTo(std::vector<DeltaSize>* deltas) const {
  if (all_same_) {
    deltas->insert(deltas->end(), size_, delta_sizes_[0]);
  } else {
    deltas->insert(deltas->end(), delta_sizes_.begin(), delta_sizes_.begin() + size_);
  }
}

// The top bits choose the layout. max_size cuts off the unused positions of a final chunk, so that
// they do not count as lost packets.
void TransportFeedback::LastChunk::Decode(uint16_t chunk, size_t max_size) {
  if ((chunk & 0x8000) == 0) {
    DecodeRunLength(chunk, max_size);
  } else if ((chunk & 0x4000) == 0) {
    DecodeOneBit(chunk, max_size);
  } else {
    DecodeTwoBit(chunk, max_size);
  }
}

//  One-bit vector: T = 1, S = 0, then 14 one-bit symbols, the first in bit 13.
uint16_t TransportFeedback::LastChunk::EncodeOneBit() const {
  RTC_DCHECK(!has_large_delta_);
  RTC_DCHECK_LE(size_, kMaxOneBitCapacity);
  uint16_t chunk = 0x8000;
  for (size_t i = 0; i < size_; ++i) {
    // Symbols 1,0,1 set bits 13 and 11 and give 0xa800.
    chunk |= static_cast<uint16_t>(delta_sizes_[i] << (kMaxOneBitCapacity - 1 - i));
  }
  return chunk;
}

void TransportFeedback::LastChunk::DecodeOneBit(uint16_t chunk, size_t max_size) {
  size_ = static_cast<uint16_t>(std::min(kMaxOneBitCapacity, max_size));
  has_large_delta_ = false;
  // The flags follow from the layout, not from the symbols, so even equal symbols are copied one
  // by one in AppendTo.
  all_same_ = false;
  for (size_t i = 0; i < size_; ++i) {
    delta_sizes_[i] = (chunk >> (kMaxOneBitCapacity - 1 - i)) & 0x01;
  }
}

//  Two-bit vector: T = 1, S = 1, then 7 two-bit symbols, the first in bits 13-12.
uint16_t TransportFeedback::LastChunk::EncodeTwoBit(size_t size) const {
  RTC_DCHECK_LE(size, size_);
  uint16_t chunk = 0xc000;
  for (size_t i = 0; i < size; ++i) {
    // Symbols 1,0,2 put 1 in bits 13-12 and 2 in bits 9-8, giving 0xd200.
    chunk |= static_cast<uint16_t>(delta_sizes_[i] << 2 * (kMaxTwoBitCapacity - 1 - i));
  }
  return chunk;
}

void TransportFeedback::LastChunk::DecodeTwoBit(uint16_t chunk, size_t max_size) {
  size_ = static_cast<uint16_t>(std::min(kMaxTwoBitCapacity, max_size));
  // Set even if no symbol is large, which keeps CanAdd from extending the chunk as a one-bit
  // vector.
  has_large_delta_ = true;
  all_same_ = false;
  for (size_t i = 0; i < size_; ++i) {
    delta_sizes_[i] = (chunk >> 2 * (kMaxTwoBitCapacity - 1 - i)) & 0x03;
  }
}

//  Run length: T = 0, the symbol in bits 14-13, the run in the low 13 bits.
uint16_t TransportFeedback::LastChunk::EncodeRunLength() const {
  RTC_DCHECK(all_same_);
  RTC_DCHECK_LE(size_, kMaxRunLengthCapacity);
  // A run of 20 small deltas is (1 << 13) | 20 = 0x2014.
  return static_cast<uint16_t>((delta_sizes_[0] << 13) | size_);
}

void TransportFeedback::LastChunk::DecodeRunLength(uint16_t chunk, size_t max_count) {
  RTC_DCHECK_EQ(chunk & 0x8000, 0);
  // A run length of 0 is accepted and yields no symbols.
  size_ = static_cast<uint16_t>(std::min<size_t>(chunk & 0x1fff, max_count));
  DeltaSize delta_size = (chunk >> 13) & 0x03;
  has_large_delta_ = delta_size >= kLarge;
  all_same_ = true;
  // The vector-based decoders read the first slot; keep it valid for them.
  delta_sizes_[0] = delta_size;
}

// ---- the packet ---------------------------------------------------------------------------

TransportFeedback::TransportFeedback()
    : base_seq_no_(0),
      num_seq_no_(0),
      base_time_ticks_(0),
      feedback_seq_(0),
      last_timestamp_us_(0),
      size_bytes_(kTransportFeedbackHeaderSizeBytes) {}

void TransportFeedback::SetBase(uint16_t base_sequence, int64_t ref_timestamp_us) {
  RTC_DCHECK_EQ(num_seq_no_, 0);
  base_seq_no_ = base_sequence;
  // The time is cut to whole 64 ms units. A reference of 1000000 us gives tick 15, or 960000 us,
  // and a first arrival at 1000000 us is then a delta of 160 units.
  base_time_ticks_ =
      static_cast<int32_t>((ref_timestamp_us % kTimeWrapPeriodUs) / kBaseScaleFactor);
  last_timestamp_us_ = GetBaseTimeUs();
}

bool TransportFeedback::AddReceivedPacket(uint16_t sequence_number, int64_t timestamp_us) {
  // Arrival times may wrap with the reference time: take the shorter way round.
  int64_t delta_full = (timestamp_us - last_timestamp_us_) % kTimeWrapPeriodUs;
  if (delta_full > kTimeWrapPeriodUs / 2) delta_full -= kTimeWrapPeriodUs;
  // Division truncates toward zero, so half a unit is added away from zero first to round to the
  // nearest: 374 us gives 1 unit, 375 gives 2 and -375 gives -2.
  delta_full += delta_full < 0 ? -(kDeltaScaleFactor / 2) : kDeltaScaleFactor / 2;
  delta_full /= kDeltaScaleFactor;

  const int16_t delta = static_cast<int16_t>(delta_full);
  // The cast changes values outside -32768 to 32767, about 8.19 seconds either way. This is tested
  // before any symbol is added, so the packet is still unchanged.
  if (delta != delta_full) {
    HOVT_LOG(LS_WARNING) << "Delta value too large ( >= 2^16 ticks )";
    return false;
  }

  // Wraps at 16 bits: base 65535 with one symbol covered expects 0 next.
  uint16_t next_seq_no = static_cast<uint16_t>(base_seq_no_ + num_seq_no_);
  if (sequence_number != next_seq_no) {
    const uint16_t last_seq_no = static_cast<uint16_t>(next_seq_no - 1);
    if (!IsNewerSequenceNumber(sequence_number, last_seq_no)) return false;
    for (; next_seq_no != sequence_number; ++next_seq_no) {
      // If the packet fills up inside a gap, the zeros added so far remain counted.
      if (!AddDeltaSize(0)) return false;
    }
  }

  // One unsigned byte holds 0 to 255 units, up to 63.75 ms. A longer or negative delta needs two
  // bytes.
  const LastChunk::DeltaSize delta_size = (delta >= 0 && delta <= 0xff) ? 1 : 2;
  if (!AddDeltaSize(delta_size)) return false;

  packets_.emplace_back(sequence_number, delta);
  // Advances by the rounded delta and not to timestamp_us, because a reader adds up the same
  // rounded deltas; rounding errors therefore do not accumulate.
  last_timestamp_us_ += delta * kDeltaScaleFactor;
  // AddDeltaSize made sure these bytes fit but counted the chunk bytes alone.
  size_bytes_ += delta_size;
  return true;
}

bool TransportFeedback::AddDeltaSize(LastChunk::DeltaSize delta_size) {
  if (num_seq_no_ == kMaxReportedPackets) return false;
  // A chunk's two bytes are counted when its first symbol goes in, so size_bytes_ already covers
  // the chunk under construction.
  const size_t add_chunk_size = last_chunk_.Empty() ? kChunkSizeBytes : 0;
  if (size_bytes_ + delta_size + add_chunk_size > kMaxSizeBytes) return false;

  if (last_chunk_.CanAdd(delta_size)) {
    size_bytes_ += add_chunk_size;
    last_chunk_.Add(delta_size);
    ++num_seq_no_;
    return true;
  }
  // The emitted chunk is already paid for; these two bytes are for the one that takes its place.
  if (size_bytes_ + delta_size + kChunkSizeBytes > kMaxSizeBytes) return false;

  encoded_chunks_.push_back(last_chunk_.Emit());
  size_bytes_ += kChunkSizeBytes;
  last_chunk_.Add(delta_size);
  ++num_seq_no_;
  return true;
}

// Drops the packets and symbols but keeps the base sequence, reference time and feedback count.
// The last timestamp goes back to the reference time.
void TransportFeedback::Clear() {
  num_seq_no_ = 0;
  last_timestamp_us_ = GetBaseTimeUs();
  packets_.clear();
  encoded_chunks_.clear();
  last_chunk_.Clear();
  size_bytes_ = kTransportFeedbackHeaderSizeBytes;
}

bool TransportFeedback::Parse(const CommonHeader& packet) {
  ScopedTraceEvent trace("mrtc", "TransportFeedback::Parse");
  if (packet.payload_size_bytes() < kMinPayloadSizeWithChunk) {
    HOVT_LOG(LS_WARNING) << "Buffer too small (" << packet.payload_size_bytes()
                         << " bytes) to fit a FeedbackPacket. Minimum size = "
                         << kMinPayloadSizeWithChunk;
    return false;
  }
  const uint8_t* const payload = packet.payload();
  ParseCommonFeedback(payload);
  base_seq_no_ = ReadU16(&payload[8]);
  const uint16_t status_count = ReadU16(&payload[10]);
  // The reference time is a signed 24-bit value.
  base_time_ticks_ = static_cast<int32_t>(ReadU24(&payload[12]) << 8) >> 8;
  feedback_seq_ = payload[15];
  // Must follow the reading of the reference time, from which Clear sets the timestamp that the
  // deltas build on.
  Clear();

  if (status_count == 0) {
    HOVT_LOG(LS_WARNING) << "Empty feedback messages not allowed.";
    return false;
  }
  const size_t end_index = packet.payload_size_bytes();
  size_t index = kMinPayloadSizeBytes;

  std::vector<LastChunk::DeltaSize> delta_sizes;
  delta_sizes.reserve(status_count);
  while (delta_sizes.size() < status_count) {
    if (index + kChunkSizeBytes > end_index) {
      HOVT_LOG(LS_WARNING) << "Buffer overflow while parsing packet.";
      Clear();
      return false;
    }
    const uint16_t chunk = ReadU16(&payload[index]);
    index += kChunkSizeBytes;
    encoded_chunks_.push_back(chunk);
    // Passing the symbols still missing keeps the list from growing beyond status_count.
    last_chunk_.Decode(chunk, status_count - delta_sizes.size());
    last_chunk_.AppendTo(&delta_sizes);
  }
  // The last chunk stays as the chunk under construction.
  encoded_chunks_.pop_back();
  // The loop ends right after a chunk that supplied the missing symbols, so that chunk holds at
  // least one.
  RTC_DCHECK(!last_chunk_.Empty());

  uint16_t seq_no = base_seq_no_;
  for (LastChunk::DeltaSize delta_size : delta_sizes) {
    // A two-bit symbol can also be 3, which has no delta length.
    if (delta_size > 2) {
      HOVT_LOG(LS_WARNING) << "Invalid delta_size for seq_no " << seq_no;
      Clear();
      return false;
    }
    // The symbol doubles as the byte length, so a 0 needs no room and passes even at the end of
    // the payload.
    if (index + delta_size > end_index) {
      HOVT_LOG(LS_WARNING) << "Buffer overflow while parsing packet.";
      Clear();
      return false;
    }
    switch (delta_size) {
      case 0:
        break;
      case 1: {
        // The one-byte form is unsigned, 0 to 255, while the two-byte form below is signed and can
        // go back in time.
        const int16_t delta = payload[index];
        packets_.emplace_back(seq_no, delta);
        last_timestamp_us_ += delta * kDeltaScaleFactor;
        index += delta_size;
        break;
      }
      case 2: {
        const int16_t delta = ReadI16(&payload[index]);
        packets_.emplace_back(seq_no, delta);
        last_timestamp_us_ += delta * kDeltaScaleFactor;
        index += delta_size;
        break;
      }
    }
    ++seq_no;
  }
  // What follows the deltas is padding to a 32-bit word. More means the chunks do not describe
  // the packet (a sender that wrote more chunks than its count covers): the deltas were read
  // from the wrong bytes, and their arrival times would be seconds off.
  if (end_index - index > kMaxTrailingPaddingBytes) {
    HOVT_LOG(LS_WARNING) << "Feedback with " << end_index - index
                         << " bytes after its deltas: its chunks do not match its length.";
    Clear();
    return false;
  }
  // Set after all checks, so a failed parse leaves the count at 0 and Create refuses the object.
  num_seq_no_ = status_count;
  // Padding is left out, as BlockLength rounds up itself. One chunk and one small delta end at
  // index 19, so the size is 23 and the block 24.
  size_bytes_ = CommonHeader::kHeaderSizeBytes + index;
  return true;
}

size_t TransportFeedback::BlockLength() const {
  // Round up to whole 32-bit words.
  return (size_bytes_ + 3) & ~static_cast<size_t>(3);
}

bool TransportFeedback::Create(uint8_t* packet, size_t* position, size_t max_length,
                               PacketReadyCallback* callback) const {
  // Parse rejects a status count of 0, so such a packet is not produced either.
  if (num_seq_no_ == 0) return false;
  if (!MakeRoom(packet, position, max_length, callback)) return false;
  // Taken before the writes below move position; the zero padding at the end runs up to here.
  const size_t position_end = *position + BlockLength();

  CreateHeader(kFeedbackMessageType, kPacketType, HeaderLength(), packet, position);
  CreateCommonFeedback(packet + *position);
  *position += kCommonFeedbackLength;

  WriteU16(&packet[*position], base_seq_no_);
  *position += 2;
  WriteU16(&packet[*position], num_seq_no_);
  *position += 2;
  WriteU24(&packet[*position], static_cast<uint32_t>(base_time_ticks_) & 0xFFFFFF);
  *position += 3;
  packet[(*position)++] = feedback_seq_;

  for (uint16_t chunk : encoded_chunks_) {
    WriteU16(&packet[*position], chunk);
    *position += 2;
  }
  // The unfinished chunk is encoded without being changed, so a packet can be written and then
  // extended.
  if (!last_chunk_.Empty()) {
    WriteU16(&packet[*position], last_chunk_.EncodeLast());
    *position += 2;
  }
  for (const ReceivedPacket& received_packet : packets_) {
    const int16_t delta = received_packet.delta_ticks();
    // The same range test as in AddReceivedPacket, so a delta added there takes as many bytes as
    // its symbol announces; otherwise a reader would take later deltas from the wrong place.
    if (delta >= 0 && delta <= 0xFF) {
      packet[(*position)++] = static_cast<uint8_t>(delta);
    } else {
      WriteU16(&packet[*position], static_cast<uint16_t>(delta));
      *position += 2;
    }
  }
  while (*position < position_end) packet[(*position)++] = 0;
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
