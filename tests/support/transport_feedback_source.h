// The receive side of an emulated link as far as congestion control sees it: packets that
// arrived (by transport-wide sequence number and arrival time) are reported at a fixed
// interval in transport-wide feedback, which goes through its wire form, so a sender under
// test reads what the engine's RTCP parser makes of real feedback bytes.
//
//   TransportFeedbackSource source(100000);
//   for (const auto& a : link.PopArrivals(now)) source.OnPacketArrived(a.id, a.arrival_time_us);
//   for (auto& feedback : source.MaybeBuild(now)) sender.OnTransportFeedback(feedback);
//
// Not thread-safe.
#ifndef TESTS_SUPPORT_TRANSPORT_FEEDBACK_SOURCE_H_
#define TESTS_SUPPORT_TRANSPORT_FEEDBACK_SOURCE_H_

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace qx_test {

class TransportFeedbackSource {
 public:
  explicit TransportFeedbackSource(int64_t interval_us, uint32_t sender_ssrc = 0x11111111,
                                   uint32_t media_ssrc = 0x22222222);

  // sequence_number: the packet's transport-wide number (only its low 16 bits go on the wire).
  // A packet older than one already reported is ignored.
  void OnPacketArrived(int64_t sequence_number, int64_t arrival_time_us);

  // Once an interval has passed since the last feedback: the feedback for every packet that
  // arrived since, parsed back from its bytes (more than one when a packet cannot hold them all).
  std::vector<mrtc_qos::rtcp::TransportFeedback> MaybeBuild(int64_t now_us);

  int64_t feedbacks_sent() const { return feedback_count_; }

 private:
  std::optional<mrtc_qos::rtcp::TransportFeedback> BuildOne(size_t* next);

  const int64_t interval_us_;
  const uint32_t sender_ssrc_;
  const uint32_t media_ssrc_;
  std::optional<int64_t> last_feedback_us_;
  std::optional<int64_t> highest_reported_;
  std::vector<std::pair<int64_t, int64_t>> pending_;  // sequence number, arrival time
  uint8_t feedback_sequence_ = 0;
  int64_t feedback_count_ = 0;
};

}  // namespace qx_test

#endif  // TESTS_SUPPORT_TRANSPORT_FEEDBACK_SOURCE_H_
