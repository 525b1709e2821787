// The packetizer interface: one encoded frame in, the payloads of a run of RTP packets out. The
// video sender makes one per frame, reads its packet count, then pulls packets one by one into
// packets that already carry their header and extensions; the last one gets the marker.
//
// Thread-compatible: made, filled and drained on the encoder's sending thread.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_RTP_PACKETIZER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_RTP_PACKETIZER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_packet.h"

namespace mrtc_qos {

// Where each NAL unit of a frame lies in its payload (each starts at its header byte, no start
// code).
struct RTPFragmentationHeader {
  uint16_t fragmentationVectorSize = 0;
  std::vector<uint64_t> fragmentationOffset;
  std::vector<uint64_t> fragmentationLength;

  void Add(uint64_t offset, uint64_t length) {
    fragmentationOffset.push_back(offset);
    fragmentationLength.push_back(length);
    fragmentationVectorSize = static_cast<uint16_t>(fragmentationOffset.size());
  }
};

enum class H264PacketizationMode : int {
  NonInterleaved = 0,  // single NAL unit packets, STAP-A and FU-A
  SingleNalUnit = 1,   // single NAL unit packets only
};
const char* ToString(H264PacketizationMode mode);

struct RTPVideoHeaderH264 {
  H264PacketizationMode packetization_mode = H264PacketizationMode::NonInterleaved;
};

enum RtpVideoCodecTypes { kRtpVideoGeneric = 1, kRtpVideoH264 = 4, kRtpVideoH265 = 5 };
// The frame type of a key frame, as the encoder reports it.
constexpr int kVideoFrameKey = 3;

enum ProtectionType { kUnprotectedPacket = 0, kProtectedPacket = 1 };
enum StorageType { kDontRetransmit = 0, kAllowRetransmission = 1 };

class RtpPacketizer {
 public:
  // Generic, H.264 (needs `rtp_type_header`, a null one stops the process) or HEVC; null for any
  // other codec type. `last_packet_reduction_len` is the room the frame's last packet leaves for
  // extensions written late.
  static std::unique_ptr<RtpPacketizer> Create(int codec_type, size_t max_payload_len,
                                               size_t last_packet_reduction_len,
                                               const RTPVideoHeaderH264* rtp_type_header,
                                               int frame_type);

  virtual ~RtpPacketizer() = default;

  // Takes the frame (borrowed until the last packet is produced); returns the number of packets.
  virtual size_t SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                                const RTPFragmentationHeader* fragmentation) = 0;
  // Writes the next packet's payload into `packet`; false when none is left.
  virtual bool NextPacket(RtpPacketToSend* packet) = 0;
  virtual ProtectionType GetProtectionType() { return kProtectedPacket; }
  virtual StorageType GetStorageType(uint32_t /*retransmission_settings*/) {
    return kAllowRetransmission;
  }
  virtual std::string ToString() = 0;
};

// Shared by the NAL-unit packetizers.
namespace rtp_format {

// True when the frame has bytes and every listed unit lies inside it; otherwise logs why,
// naming `packetizer`.
bool FragmentationFitsFrame(const uint8_t* payload_data, size_t payload_size,
                            const RTPFragmentationHeader* fragmentation, const char* packetizer);

// How a unit's `payload_left` bytes are cut when a packet carries at most `capacity` of them and
// the frame's last packet must leave `extra` bytes free: the fewest packets that hold payload and
// extra (at least `min_packets`), as even as possible with the larger ones last, the last packet
// keeping at least one byte. `capacity` must be positive.
std::vector<size_t> SplitAboutEqually(size_t payload_left, size_t extra, size_t capacity,
                                      size_t min_packets);

}  // namespace rtp_format

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_RTP_PACKETIZER_H_
