// Counts of NACK requests: every request, and those for a sequence number newer than any
// requested before. Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_NACK_STATS_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_NACK_STATS_H_

#include <cstdint>

namespace mrtc_qos {
namespace rtcp {

class NackStats {
 public:
  NackStats() = default;

  void AddRequest(uint16_t sequence_number);

  uint32_t requests() const { return requests_; }
  uint32_t unique_requests() const { return unique_requests_; }
  uint16_t max_sequence_number() const { return max_sequence_number_; }

 private:
  uint16_t max_sequence_number_ = 0;
  uint32_t requests_ = 0;
  uint32_t unique_requests_ = 0;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_NACK_STATS_H_
