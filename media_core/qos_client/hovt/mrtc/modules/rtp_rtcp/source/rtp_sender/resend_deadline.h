// Whether a copy of a lost video packet sent now can still reach a receiver before it plays the
// packet's frame. A receiver's jitter buffer plays each frame a fixed delay after the earliest
// arrival its frames have shown, and the earliest is the frame that left the publisher soonest
// after its capture; a copy leaving later than that delay after the frame's capture (plus the
// quickest capture-to-send the stream shows) arrives after the frame was played or given up.
// Such a loss only a key frame mends, and waiting for the receiver's key-frame request (after
// its jitter buffer gives up, in its next report) costs several broken pictures more.
//
// A copy also waits behind what queues at the bottleneck: the transport-wide feedback's arrival
// times show how much longer than the quickest way the latest packets took, and a copy sent now
// is taken to take as long.
//
// Thread-safe: first sends are noted on the pacer's thread, losses on the RTCP path.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RESEND_DEADLINE_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RESEND_DEADLINE_H_

#include <cstdint>
#include <mutex>

namespace mrtc_qos {

class ResendDeadline {
 public:
  // The playout delay of a standard receiver's jitter buffer (GStreamer's rtpjitterbuffer
  // default; a media server forwarding to viewers holds no more).
  static constexpr int64_t kPlayoutDelayMs = 200;
  // The quickest capture-to-send is taken over two spans of this length, so it follows an
  // encoder whose delay changed.
  static constexpr int64_t kWindowMs = 5000;

  // A packet left for the first time: captured at `capture_ms`, sent at `now_ms`.
  void OnFirstSend(int64_t capture_ms, int64_t now_ms);
  // The feedback reported a packet sent at `sent_ms` arrived at `arrival_ms` (the receiver's
  // clock), in send order.
  void OnArrival(int64_t sent_ms, int64_t arrival_ms);
  // Whether a copy of a packet captured at `capture_ms`, sent at `now_ms`, comes too late.
  // False before any first send was noted, or without a capture time.
  bool TooLate(int64_t capture_ms, int64_t now_ms) const;

 private:
  // The least of a value over the current span of kWindowMs and the one before it.
  class SpanMin {
   public:
    void Add(int64_t value, int64_t now_ms);
    bool have() const { return have_; }
    int64_t value() const;

   private:
    bool have_ = false;
    int64_t span_start_ms_ = 0;
    int64_t current_ = 0;   // in the current span
    int64_t previous_ = 0;  // in the span before it (the current one's when none)
  };

  mutable std::mutex lock_;
  SpanMin capture_to_send_;
  // The one-way transit (the receiver's clock less ours: an offset that does not change).
  SpanMin transit_;
  int64_t newest_sent_ms_ = -1;
  int64_t newest_queue_ms_ = 0;  // the newest reported packet's transit over the quickest
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RESEND_DEADLINE_H_
