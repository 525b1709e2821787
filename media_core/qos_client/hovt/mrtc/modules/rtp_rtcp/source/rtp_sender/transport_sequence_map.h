// Which media packet of one RTP sender went out under which transport-wide sequence number, so
// that the receiver's transport-wide feedback, which only names those numbers, can tell the
// sender which of its packets arrived, and which sends it has not reported on yet. The numbers are
// shared by every sender of the transport: a sender looks up only the numbers it recorded itself,
// for a few seconds.
//
// Thread-safe.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_TRANSPORT_SEQUENCE_MAP_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_TRANSPORT_SEQUENCE_MAP_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace mrtc_qos {

class TransportSequenceMap {
 public:
  // Slots, indexed by the low bits of the transport-wide number: more than a sender sends
  // between two feedback reports at any rate the road carries.
  static constexpr size_t kSlots = 4096;
  // An entry older than this is not trusted: its number may have come round again.
  static constexpr int64_t kMaxAgeMs = 5000;

  TransportSequenceMap();

  // `retransmission`: the send answers a NACK.
  void Record(uint16_t transport_sequence_number, uint16_t media_sequence_number, int64_t now_ms,
              bool retransmission);
  // The media sequence number sent under `transport_sequence_number`, when this sender sent it
  // within the last kMaxAgeMs.
  std::optional<uint16_t> Lookup(uint16_t transport_sequence_number, int64_t now_ms) const;

  // A feedback report covered the numbers from `base` on, `count` of them.
  void OnFeedbackCovered(uint16_t base, uint16_t count);
  // Whether the last send of the media packet was a resend still to be reported on: no
  // feedback so far has covered its transport-wide number. False when the packet is unknown, its
  // last send was its first, or no feedback has come at all (a receiver without it).
  bool AwaitingFeedback(uint16_t media_sequence_number, int64_t now_ms) const;

 private:
  struct Entry {
    bool used = false;
    uint16_t transport_sequence_number = 0;
    uint16_t media_sequence_number = 0;
    int64_t sent_ms = 0;
    bool retransmission = false;
  };

  mutable std::mutex lock_;
  std::vector<Entry> entries_;
  // The same records by media sequence number: the last send of each.
  std::vector<Entry> by_media_;
  bool have_covered_ = false;
  uint16_t covered_end_ = 0;  // one past the newest number a report covered
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_TRANSPORT_SEQUENCE_MAP_H_
