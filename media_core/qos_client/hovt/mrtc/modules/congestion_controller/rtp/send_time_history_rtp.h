// The BBR road's record of every packet with a transport-wide number, from registration until
// its feedback: send time, size and network ids, kept for a limited age. It also counts the bytes
// in flight: packets that were sent, are not empty and lie above the highest number any feedback
// acknowledged.
//
// Thread-safe: one lock around every access (registration from the pacer thread, sent notes
// from the send path, feedback from the RTCP path).
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_SEND_TIME_HISTORY_RTP_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_SEND_TIME_HISTORY_RTP_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/packet_feedback.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/seq_num_unwrapper.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class SendTimeHistoryRtp {
 public:
  SendTimeHistoryRtp(const mrtc::Clock* clock, int64_t packet_age_limit_ms);

  // Stores the packet under its unwrapped number after dropping packets older than the limit.
  void AddAndRemoveOld(const PacketFeedback& packet);
  // False when the packet is not held.
  bool OnSentPacket(uint16_t sequence_number, int64_t send_time_ms);
  // Looks up without moving the unwrapper.
  std::optional<PacketFeedback> GetPacket(uint16_t sequence_number) const;
  // Acknowledges everything up to the packet, then copies its record into *packet (keeping the
  // caller's arrival time); false when it is not held. `remove` drops it from the history.
  bool GetFeedback(PacketFeedback* packet, bool remove);
  int64_t GetOutstandingBytes() const;
  void Reset();

 private:
  bool CountsInFlight(const PacketFeedback& packet) const;
  void AddInFlight(const PacketFeedback& packet);
  void RemoveInFlight(const PacketFeedback& packet);
  void AcknowledgeUpTo(int64_t unwrapped);

  const mrtc::Clock* const clock_;
  const int64_t packet_age_limit_ms_;
  mutable std::mutex lock_;
  SeqNumUnwrapper seq_num_unwrapper_;
  std::map<int64_t, PacketFeedback> history_;
  std::optional<int64_t> last_ack_seq_num_;
  int64_t in_flight_bytes_ = 0;
  int64_t latest_send_time_ms_ = -1;
  // Bytes to attach to the next packet sent before the limit; nothing fills them yet.
  int64_t pending_bytes_ = 0;
  int64_t pending_time_limit_ms_ = -1;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_SEND_TIME_HISTORY_RTP_H_
