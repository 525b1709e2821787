// H.264 payloads after RFC 6184: single NAL unit packets, STAP-A aggregation of small units and
// FU-A fragmentation of large ones (non-interleaved mode), or single NAL units only. Every SPS is
// rewritten on the way so that receivers need no reordering delay.
//
// Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_RTP_PACKETIZER_H264_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_RTP_PACKETIZER_H264_H_

#include <deque>
#include <queue>

#include "media_core/common/mrtc/bits/buffer.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer.h"

namespace mrtc_qos {

class RtpPacketizerH264 : public RtpPacketizer {
 public:
  // Units whose length (plus the reduction for the last) is below this are aggregated.
  static constexpr size_t kAggregationThreshold = 301;

  // Stops the process unless `max_payload_len` exceeds the reduction.
  RtpPacketizerH264(size_t max_payload_len, size_t last_packet_reduction_len,
                    H264PacketizationMode packetization_mode);
  ~RtpPacketizerH264() override;

  // Empty NAL units are skipped and a frame with a unit that cannot be sent in this mode is
  // refused whole (0 packets), each with a log line.
  size_t SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                        const RTPFragmentationHeader* fragmentation) override;
  bool NextPacket(RtpPacketToSend* packet) override;
  std::string ToString() override { return "RtpPacketizerH264"; }

 private:
  struct Fragment {
    Fragment(const uint8_t* data, size_t length) : data(data), length(length) {}
    // Owns the rewritten SPS it points to.
    explicit Fragment(rtc::Buffer rewritten);
    const uint8_t* data;
    size_t length;
    rtc::Buffer buffer;
  };
  // A packet's share of a fragment: all of it, or one FU-A piece.
  struct PacketUnit {
    const uint8_t* data;
    size_t length;
    bool first_fragment;
    bool last_fragment;
    bool aggregated;
    uint8_t header;
  };

  bool GeneratePackets();
  void PacketizeFuA(size_t fragment_index);
  size_t PacketizeStapA(size_t fragment_index);
  bool PacketizeSingleNalu(size_t fragment_index);
  bool NextAggregatePacket(RtpPacketToSend* packet, bool last);
  bool NextFragmentPacket(RtpPacketToSend* packet);
  size_t Reduction(size_t fragment_index) const {
    return fragment_index + 1 == input_fragments_.size() ? last_packet_reduction_len_ : 0;
  }
  void Reset();

  const size_t max_payload_len_;
  const size_t last_packet_reduction_len_;
  size_t num_packets_left_;
  const H264PacketizationMode packetization_mode_;
  std::deque<Fragment> input_fragments_;
  std::queue<PacketUnit> packets_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_RTP_PACKETIZER_H264_H_
