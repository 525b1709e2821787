// The audio sender's queue of telephone events waiting to be sent, oldest first, at most 20.
//
// Thread-safe.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_DTMF_QUEUE_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_DTMF_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

namespace mrtc_qos {

class DtmfQueue {
 public:
  static constexpr size_t kMaxEvents = 20;

  struct Event {
    uint8_t key = 0;
    uint16_t duration_ms = 0;
    uint8_t level = 0;
    uint8_t payload_type = 0;
  };

  // False, and nothing queued, when 20 events wait.
  bool AddDtmf(const Event& event);
  // Takes the oldest; false when none waits.
  bool NextDtmf(Event* event);
  bool PendingDtmf() const;

 private:
  mutable std::mutex lock_;
  std::list<Event> queue_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_DTMF_QUEUE_H_
