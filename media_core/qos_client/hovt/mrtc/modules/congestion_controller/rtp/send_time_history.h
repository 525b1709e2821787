// The delay/loss road's record of every packet with a transport-wide number, from registration
// until its feedback, kept for a limited age.
//
// Thread-safe: one lock around every access.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_SEND_TIME_HISTORY_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_SEND_TIME_HISTORY_H_

#include <cstdint>
#include <map>
#include <mutex>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/packet_feedback.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/seq_num_unwrapper.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class SendTimeHistory {
 public:
  SendTimeHistory(const mrtc::Clock* clock, int64_t packet_age_limit_ms);

  void AddAndRemoveOld(const PacketFeedback& packet);
  // Sets the send time of a held packet; false when it is not held.
  bool OnSentPacket(uint16_t sequence_number, int64_t send_time_ms);
  // Copies the held record into *packet, keeping the caller's arrival time; false when it is not
  // held. `remove` drops it.
  bool GetFeedback(PacketFeedback* packet, bool remove);

 private:
  const mrtc::Clock* const clock_;
  const int64_t packet_age_limit_ms_;
  std::mutex lock_;
  SeqNumUnwrapper seq_num_unwrapper_;
  std::map<int64_t, PacketFeedback> history_;
  // Registration figures nothing reads yet.
  int64_t first_registration_ms_ = -1;
  int64_t last_registration_ms_ = -1;
  float registered_bytes_ = 0.0f;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_SEND_TIME_HISTORY_H_
