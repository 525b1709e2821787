// H.265 payloads after RFC 7798: each NAL unit whole when it fits one packet, else fragmentation
// units (type 49); never aggregated. Units shorter than their 2-byte header are skipped.
//
// Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_RTP_PACKETIZER_HEVC_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_RTP_PACKETIZER_HEVC_H_

#include <deque>
#include <queue>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer.h"

namespace mrtc_qos {

class RtpPacketizerHEVC : public RtpPacketizer {
 public:
  // Stops the process unless `max_payload_len` exceeds the reduction.
  RtpPacketizerHEVC(size_t max_payload_len, size_t last_packet_reduction_len);
  ~RtpPacketizerHEVC() override;

  size_t SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                        const RTPFragmentationHeader* fragmentation) override;
  bool NextPacket(RtpPacketToSend* packet) override;
  std::string ToString() override { return "RtpPacketizerHEVC"; }

 private:
  struct Fragment {
    const uint8_t* data;
    size_t length;
  };
  struct PacketUnit {
    const uint8_t* data;
    size_t length;
    bool first_fragment;
    bool last_fragment;
    // The unit's 2-byte NAL header.
    const uint8_t* header;
  };

  void PacketizeFu(size_t fragment_index);
  void Reset();

  const size_t max_payload_len_;
  const size_t last_packet_reduction_len_;
  size_t num_packets_left_;
  std::deque<Fragment> input_fragments_;
  std::queue<PacketUnit> packets_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_RTP_PACKETIZER_HEVC_H_
