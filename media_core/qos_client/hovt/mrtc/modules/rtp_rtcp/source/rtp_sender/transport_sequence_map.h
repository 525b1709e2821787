// Which media packet of one RTP sender went out under which transport-wide sequence number, so
// that the receiver's transport-wide feedback, which only names those numbers, can tell the
// sender which of its packets arrived, which were lost, and which sends it has not reported on
// yet. The numbers are shared by every sender of the transport: a sender looks up only the
// numbers it recorded itself, for a few seconds.
//
// Thread-safe.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_TRANSPORT_SEQUENCE_MAP_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_TRANSPORT_SEQUENCE_MAP_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/feedback_count.h"

namespace mrtc_qos {

class TransportSequenceMap {
 public:
  // Slots, indexed by the low bits of the transport-wide number: more than a sender sends
  // between two feedback reports at any rate the road carries.
  static constexpr size_t kSlots = 4096;
  // An entry older than this is not trusted: its number may have come round again.
  static constexpr int64_t kMaxAgeMs = 5000;
  // A number the feedback leaves out counts as lost only once a packet sent this much later, or
  // this many later packets, have arrived: a link that reorders delivers the one left out a
  // little later.
  static constexpr int64_t kReorderMs = 15;
  static constexpr int64_t kReorderPackets = 3;
  // Feedback older than this no longer flows: the receiver's NACKs are answered again.
  static constexpr int64_t kFeedbackFreshMs = 500;
  // Numbers left out of the feedback, waiting for a later send's arrival to count as lost.
  static constexpr size_t kMaxSuspects = 256;

  TransportSequenceMap();

  // `retransmission`: the send answers a NACK.
  void Record(uint16_t transport_sequence_number, uint16_t media_sequence_number, int64_t now_ms,
              bool retransmission);
  // The media sequence number sent under `transport_sequence_number`, when this sender sent it
  // within the last kMaxAgeMs; `sent_ms`, when given, takes when.
  std::optional<uint16_t> Lookup(uint16_t transport_sequence_number, int64_t now_ms,
                                 int64_t* sent_ms = nullptr) const;

  // A feedback report (its feedback packet count `feedback_count`) covered the numbers from
  // `base` on, `count` of them, and said these (`received`, ascending in send order) arrived.
  // Returns the media packets whose last send the feedback so far shows lost, each loss once:
  // left out (marked not received, or skipped between the newest number covered before and
  // `base` by a report that directly follows the one before it), while a packet sent kReorderMs
  // or more later, or kReorderPackets later ones, arrived.
  std::vector<uint16_t> OnFeedback(uint16_t base, uint16_t count, uint8_t feedback_count,
                                   const std::vector<uint16_t>& received, int64_t now_ms);
  // Whether feedback still has to report on the last send of the media packet: feedback flows
  // (one came within kFeedbackFreshMs) and none has covered that send's number yet. A NACK for
  // such a packet needs no answer: the packet is on its way, or the feedback will show it lost.
  // False when the packet is unknown or no feedback flows (a receiver without it).
  bool AwaitingFeedback(uint16_t media_sequence_number, int64_t now_ms) const;

 private:
  struct Entry {
    bool used = false;
    uint16_t transport_sequence_number = 0;
    uint16_t media_sequence_number = 0;
    int64_t sent_ms = 0;
    bool retransmission = false;
    bool lost = false;  // feedback reported this send lost
  };

  mutable std::mutex lock_;
  std::vector<Entry> entries_;
  // The same records by media sequence number: the last send of each.
  std::vector<Entry> by_media_;
  bool have_covered_ = false;
  uint16_t covered_end_ = 0;  // one past the newest number a report covered
  int64_t covered_ms_ = 0;    // when the last report came
  rtcp::FeedbackCount feedback_count_;
  int64_t newest_arrival_sent_ms_ = -1;  // the latest send of ours reported arrived
  struct Suspect {
    uint16_t number = 0;
    int64_t arrivals_before = 0;  // arrivals_ when it was left out
  };
  std::vector<Suspect> suspects_;  // numbers left out, oldest first
  int64_t arrivals_ = 0;           // every number reported arrived, in order
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_TRANSPORT_SEQUENCE_MAP_H_
