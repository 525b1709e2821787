// Transport-wide congestion-control feedback (transport-layer feedback, format 15): for a run
// of transport-wide sequence numbers, which packets arrived and each arrival's delta to the
// previous one in 250-microsecond units, against a 24-bit reference time in 64 ms units.
//
// The receiving side fills one with SetBase and AddReceivedPacket; symbols are packed into
// status chunks as they come, so the size is known at every step. Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TRANSPORT_FEEDBACK_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TRANSPORT_FEEDBACK_H_

#include <array>
#include <cstdint>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtpfb.h"

namespace mrtc_qos {
namespace rtcp {

class TransportFeedback : public Rtpfb {
 public:
  class ReceivedPacket {
   public:
    ReceivedPacket(uint16_t sequence_number, int16_t delta_ticks)
        : sequence_number_(sequence_number), delta_ticks_(delta_ticks) {}
    uint16_t sequence_number() const { return sequence_number_; }
    int16_t delta_ticks() const { return delta_ticks_; }
    int32_t delta_us() const { return delta_ticks_ * kDeltaScaleFactor; }

   private:
    uint16_t sequence_number_;
    int16_t delta_ticks_;
  };

  static constexpr uint8_t kFeedbackMessageType = 15;
  static constexpr int kDeltaScaleFactor = 250;  // Microseconds per delta unit.
  static constexpr int64_t kBaseScaleFactor = kDeltaScaleFactor * (1 << 8);  // 64 ms.
  static constexpr int64_t kTimeWrapPeriodUs = (int64_t{1} << 24) * kBaseScaleFactor;
  static constexpr size_t kMaxReportedPackets = 0xffff;
  static constexpr size_t kMaxSizeBytes = (1 << 16) * 4;
  static constexpr size_t kTransportFeedbackHeaderSizeBytes = 4 + 8 + 8;
  static constexpr size_t kChunkSizeBytes = 2;

  TransportFeedback();
  TransportFeedback(const TransportFeedback&) = default;
  TransportFeedback& operator=(const TransportFeedback&) = default;

  // Called once, before the first packet.
  void SetBase(uint16_t base_sequence, int64_t ref_timestamp_us);
  void SetFeedbackSequenceNumber(uint8_t feedback_sequence) { feedback_seq_ = feedback_sequence; }
  // Adds a packet that arrived at `timestamp_us`; the numbers between the last one and this are
  // marked not received. False when the delta does not fit 16 bits or the number is older
  // than the last (the packet is unchanged then), or when the packet is full.
  bool AddReceivedPacket(uint16_t sequence_number, int64_t timestamp_us);

  uint16_t GetBaseSequence() const { return base_seq_no_; }
  int64_t GetBaseTimeUs() const { return int64_t{base_time_ticks_} * kBaseScaleFactor; }
  uint8_t GetFeedbackSequenceNumber() const { return feedback_seq_; }
  // Status symbols covered, received or not.
  uint16_t GetPacketStatusCount() const { return num_seq_no_; }
  const std::vector<ReceivedPacket>& GetReceivedPackets() const { return packets_; }

  // Reads a received feedback; false (logged, object cleared) when it is too small, empty, a
  // chunk or delta runs past the payload, or more than the padding follows the deltas (the
  // chunks do not describe the packet).
  bool Parse(const CommonHeader& packet);

  size_t BlockLength() const override;
  // False for an empty feedback.
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  // The status chunk under construction: up to 14 two-bit symbols kept, or a run of up to
  // 8191 equal ones.
  class LastChunk {
   public:
    using DeltaSize = uint8_t;

    LastChunk();
    bool Empty() const { return size_ == 0; }
    void Clear();
    bool CanAdd(DeltaSize delta_size) const;
    void Add(DeltaSize delta_size);
    // Emits a full chunk; keeps what the chunk does not take.
    uint16_t Emit();
    // The chunk as written last; may hold fewer symbols than a full one.
    uint16_t EncodeLast() const;
    // Appends the symbols of `chunk` (at most max_size) to `deltas`.
    void AppendTo(std::vector<DeltaSize>* deltas) const;
    void Decode(uint16_t chunk, size_t max_size);

   private:
    static constexpr size_t kMaxRunLengthCapacity = 0x1fff;
    static constexpr size_t kMaxOneBitCapacity = 14;
    static constexpr size_t kMaxTwoBitCapacity = 7;
    static constexpr size_t kMaxVectorCapacity = kMaxOneBitCapacity;
    static constexpr DeltaSize kLarge = 2;

    uint16_t EncodeOneBit() const;
    void DecodeOneBit(uint16_t chunk, size_t max_size);
    uint16_t EncodeTwoBit(size_t size) const;
    void DecodeTwoBit(uint16_t chunk, size_t max_size);
    uint16_t EncodeRunLength() const;
    void DecodeRunLength(uint16_t chunk, size_t max_size);

    std::array<DeltaSize, kMaxVectorCapacity> delta_sizes_;
    uint16_t size_;
    bool all_same_;
    bool has_large_delta_;
  };

  void Clear();
  bool AddDeltaSize(LastChunk::DeltaSize delta_size);

  uint16_t base_seq_no_;
  uint16_t num_seq_no_;
  int32_t base_time_ticks_;
  uint8_t feedback_seq_;
  int64_t last_timestamp_us_;
  std::vector<ReceivedPacket> packets_;
  std::vector<uint16_t> encoded_chunks_;
  LastChunk last_chunk_;
  size_t size_bytes_;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TRANSPORT_FEEDBACK_H_
