/*
 * Chains the appended packets by letting each write itself at the shared index, in the order they
 * were added.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/compound_packet.h"

#include "media_core/common/base/checks.h"

namespace mrtc_qos {
namespace rtcp {

void CompoundPacket::Append(RtcpPacket* packet) {
  RTC_CHECK(packet);
  appended_packets_.push_back(packet);
}

// Sums the members' sizes; with none appended it is 0, and Create then succeeds without writing
// anything.
size_t CompoundPacket::BlockLength() const {
  size_t block_length = 0;
  for (const RtcpPacket* packet : appended_packets_) block_length += packet->BlockLength();
  return block_length;
}

bool CompoundPacket::Create(uint8_t* packet, size_t* index, size_t max_length,
                            PacketReadyCallback* callback) const {
  for (const RtcpPacket* appended : appended_packets_) {
    // Each member gets the same limit and callback and advances the index for the next.
    if (!appended->Create(packet, index, max_length, callback)) return false;
  }
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
