// Turns one transport-wide feedback into per-packet records: the feedback's reference time is
// placed on the sender's clock (anchored at the first feedback, following the wrapping reference
// time the short way round), every number from the base up to the last received packet yields an
// entry (not-received ones with arrival -1), and so does every number a report skips past
// since the last one (lost between two reports), and each is joined with the sender's history by
// the caller's lookup. Shared by both feedback adapters. Not thread-safe.
//
// A receiver may report on some of the streams only (GStreamer's rtpbin reports the packets of
// its own RTP session, so the audio that another receiver takes is never reported arrived, and
// its packets between two video packets of one report are marked not received). A packet marked
// not received counts as lost only when its stream is one the receiver reports on: one of whose
// packets a feedback has reported arrived. The others are left out of the vector, as numbers
// the feedback never covered are.
//
// Numbers a report skips past count as lost only when the report directly follows the one
// before it (by their feedback packet counts): a missing report in between may have reported
// them arrived.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_PACKET_FEEDBACK_VECTOR_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_PACKET_FEEDBACK_VECTOR_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/packet_feedback.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/feedback_count.h"

namespace mrtc_qos {

namespace rtcp {
class TransportFeedback;
}

class PacketFeedbackVectorBuilder {
 public:
  // Fills the record from the history (keeping its arrival time); false when it is not held.
  // `remove` is set for received packets.
  using Lookup = std::function<bool(PacketFeedback* packet, bool remove)>;

  // Entries whose network ids differ from the given ones are left out; lookups that fail are
  // counted and logged.
  std::vector<PacketFeedback> Build(const rtcp::TransportFeedback& feedback, int64_t now_ms,
                                    uint16_t local_net_id, uint16_t remote_net_id,
                                    const Lookup& lookup);

  int64_t current_offset_ms() const { return current_offset_ms_; }

 private:
  // Whether a feedback has reported a packet of the stream arrived.
  bool ReportedOn(uint32_t ssrc) const;

  // At most this many streams are remembered; a transport carries a handful.
  static constexpr size_t kMaxStreams = 32;

  // A report that begins further than this past the last one is taken as a restart or a jump,
  // not as losses between the two.
  static constexpr uint16_t kMaxSkipped = 1000;

  int64_t current_offset_ms_ = -1;
  int64_t last_timestamp_us_ = -1;
  std::vector<uint32_t> reported_streams_;
  // The number after the newest one a report covered.
  uint16_t next_uncovered_ = 0;
  bool have_next_uncovered_ = false;
  rtcp::FeedbackCount feedback_count_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_PACKET_FEEDBACK_VECTOR_H_
