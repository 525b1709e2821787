// Full intra request (payload-specific feedback, format 4, RFC 5104): one entry per media
// sender asked for a key frame. Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_FIR_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_FIR_H_

#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/psfb.h"

namespace mrtc_qos {
namespace rtcp {

class Fir : public Psfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 4;
  struct Request {
    Request() = default;
    Request(uint32_t ssrc, uint8_t seq_nr) : ssrc(ssrc), seq_nr(seq_nr) {}
    uint32_t ssrc = 0;
    uint8_t seq_nr = 0;
  };

  Fir() = default;

  // False (logged) below 16 payload bytes or for a payload that is not whole entries.
  bool Parse(const CommonHeader& packet);

  void AddRequestTo(uint32_t ssrc, uint8_t seq_num) { items_.emplace_back(ssrc, seq_num); }
  const std::vector<Request>& requests() const { return items_; }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  static constexpr size_t kFciLength = 8;
  std::vector<Request> items_;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_FIR_H_
