// Packet loss over a sliding window of registered packets: each packet is registered when it is
// sent and marked received or lost by feedback; the loss rate exists once enough packets in the
// window were reported. Sequence numbers are 16-bit and wrap. Not thread-safe.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_PACKET_LOSS_TRACKER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_PACKET_LOSS_TRACKER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/packet_feedback.h"

namespace mrtc_qos {

class PacketLossTracker {
 public:
  PacketLossTracker(int64_t window_ms, int64_t min_packets);

  void OnPacketAdded(uint16_t sequence_number, int64_t creation_time_ms);
  void OnPacketFeedbackVector(const std::vector<PacketFeedback>& vector);
  // lost / (received + lost), once at least the minimum packets were reported.
  std::optional<float> GetPacketLossRate() const;
  int64_t lost_packets() const { return lost_; }
  int64_t reported_packets() const { return received_ + lost_; }

 private:
  enum class State { kUnacked, kReceived, kLost };
  struct Entry {
    int64_t time_ms;
    State state;
  };

  void Reset();
  void Mark(uint16_t sequence_number, bool received);
  void RemoveOld();
  void Forget(std::map<int64_t, Entry>::iterator it);

  const int64_t window_ms_;
  const int64_t min_packets_;
  // By unwrapped number: the window never spans more than half the number space.
  std::map<int64_t, Entry> packets_;
  std::optional<int64_t> newest_;
  int64_t received_ = 0;
  int64_t lost_ = 0;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_PACKET_LOSS_TRACKER_H_
