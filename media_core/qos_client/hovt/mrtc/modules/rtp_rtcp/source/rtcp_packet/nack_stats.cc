/*
 * Keeps running totals of NACK requests along with the newest sequence number seen.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/nack_stats.h"

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sequence_number.h"

namespace mrtc_qos {
namespace rtcp {

void NackStats::AddRequest(uint16_t sequence_number) {
  // The first request counts as unique whatever its number, since the initial maximum of 0 is not
  // a real one. Hence requests_ is raised only after this test.
  if (requests_ == 0 || IsNewerSequenceNumber(sequence_number, max_sequence_number_)) {
    max_sequence_number_ = sequence_number;
    ++unique_requests_;
  }
  ++requests_;
}

}  // namespace rtcp
}  // namespace mrtc_qos
