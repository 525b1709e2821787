// Any frame split into equal slices behind a one-byte header (0x02 on the frame's first packet,
// 0x01 for a key frame), the last packet kept shorter by the last-packet reduction.
//
// Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_RTP_PACKETIZER_GENERIC_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_RTP_PACKETIZER_GENERIC_H_

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer.h"

namespace mrtc_qos {

class RtpPacketizerGeneric : public RtpPacketizer {
 public:
  static constexpr uint8_t kKeyFrameBit = 0x01;
  static constexpr uint8_t kFirstPacketBit = 0x02;

  RtpPacketizerGeneric(int frame_type, size_t max_payload_len, size_t last_packet_reduction_len);
  ~RtpPacketizerGeneric() override;

  // The NAL unit list is not used.
  size_t SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                        const RTPFragmentationHeader* fragmentation) override;
  bool NextPacket(RtpPacketToSend* packet) override;
  std::string ToString() override { return "RtpPacketizerGeneric"; }

 private:
  const uint8_t* payload_data_;
  size_t payload_size_;
  const size_t max_payload_len_;
  const size_t last_packet_reduction_len_;
  const int frame_type_;
  size_t payload_length_;
  uint8_t generic_header_;
  size_t num_packets_left_;
  size_t num_larger_packets_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_RTP_PACKETIZER_GENERIC_H_
