// Source description (packet type 202) with CNAME items only. Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SDES_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SDES_H_

#include <string>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_packet.h"

namespace mrtc_qos {
namespace rtcp {

class Sdes : public RtcpPacket {
 public:
  struct Chunk {
    uint32_t ssrc;
    std::string cname;
  };
  static constexpr uint8_t kPacketType = 202;
  static constexpr size_t kMaxNumberOfChunks = 0x1f;
  static constexpr size_t kMaxCnameLength = 255;

  Sdes() = default;

  // Adds a chunk; false (logged) for the 32nd chunk or a CNAME longer than 255 bytes.
  bool AddCName(uint32_t ssrc, std::string cname);
  // Reads a received SDES; on failure (logged) the object keeps its previous chunks.
  bool Parse(const CommonHeader& packet);

  const std::vector<Chunk>& chunks() const { return chunks_; }

  size_t BlockLength() const override { return block_length_; }
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  std::vector<Chunk> chunks_;
  size_t block_length_ = CommonHeader::kHeaderSizeBytes;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SDES_H_
