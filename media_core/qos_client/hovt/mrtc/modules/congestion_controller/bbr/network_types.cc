/*
 * Filters packet feedback by whether a packet was received, and converts pacer windows from bytes
 * per microseconds to bits per second.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/network_types.h"

namespace mrtc_qos {
namespace bbr {

std::vector<PacketResult> TransportPacketsFeedback::ReceivedWithSendInfo() const {
  std::vector<PacketResult> out;
  for (const PacketResult& p : packet_feedbacks) {
    if (p.IsReceived()) out.push_back(p);
  }
  return out;
}

std::vector<PacketResult> TransportPacketsFeedback::LostWithSendInfo() const {
  std::vector<PacketResult> out;
  for (const PacketResult& p : packet_feedbacks) {
    if (!p.IsReceived()) out.push_back(p);
  }
  return out;
}

std::vector<PacketResult> TransportPacketsFeedback::PacketsWithFeedback() const {
  return packet_feedbacks;
}

// Multiplying before dividing keeps integer precision: 1500 bytes per 10000 us give 1200000 bps. A
// time window of zero or less gives 0.
int64_t PacerConfig::data_rate() const {
  return time_window > 0 ? data_window * 8 * 1000000 / time_window : 0;
}

int64_t PacerConfig::pad_rate() const {
  return time_window > 0 ? pad_window * 8 * 1000000 / time_window : 0;
}

}  // namespace bbr
}  // namespace mrtc_qos
