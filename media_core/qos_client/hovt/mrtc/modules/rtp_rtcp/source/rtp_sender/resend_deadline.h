// Whether a copy of a lost video packet sent now can still reach a receiver before it plays the
// packet's frame. A receiver's jitter buffer plays each frame a fixed delay after the earliest
// arrival its frames have shown, and the earliest is the frame that left the publisher soonest
// after its capture; a copy leaving later than that delay after the frame's capture (plus the
// quickest capture-to-send the stream shows) arrives after the frame was played or given up.
// Such a loss only a key frame mends, and waiting for the receiver's key-frame request (after
// its jitter buffer gives up, in its next report) costs several broken pictures more.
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
  // Whether a copy of a packet captured at `capture_ms`, sent at `now_ms`, comes too late.
  // False before any first send was noted, or without a capture time.
  bool TooLate(int64_t capture_ms, int64_t now_ms) const;

 private:
  mutable std::mutex lock_;
  bool have_ = false;
  int64_t span_start_ms_ = 0;
  int64_t current_min_ms_ = 0;   // quickest capture-to-send in the current span
  int64_t previous_min_ms_ = 0;  // in the span before it (the current one's when none)
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RESEND_DEADLINE_H_
