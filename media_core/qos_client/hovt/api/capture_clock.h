// Puts the capture times the publisher hands in (milliseconds since its push started) on the
// engine's clock. The RTCP sender extrapolates a sender report's RTP time from the last frame's
// capture time and its own clock; given push-relative times it ran ahead by the clock's whole
// age. One offset serves every stream of a handle, so that audio and video captured at the same
// moment map to the same engine time and a receiver that synchronises on the reports keeps them
// together.
//
// The offset is the smallest delay seen between a capture and its arrival here over the first
// 2 s, then it holds. A receiver places the streams on one another through their latest reports,
// and the audio's come 2.5-7.5 s apart: an offset that moved in mid-push moved the video's next
// report at once and the sound's only seconds later, the sound off by the step until then. A
// capture that arrives quicker than any in those 2 s maps a few ms into the engine's future (its
// transmission offset is then negative, as that extension allows). A capture time that maps more
// than 5 s into the past (the publisher restarted its count) takes a new offset, learnt afresh.
//
// Thread-compatible: the handle's send mutex serialises the calls.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_API_CAPTURE_CLOCK_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_API_CAPTURE_CLOCK_H_

#include <cstdint>
#include <optional>

namespace hovt_qos {

class CaptureClock {
 public:
  static constexpr int64_t kRestartMs = 5000;
  static constexpr int64_t kSettleMs = 2000;

  // The engine time of a frame captured at `capture_ms` (push-relative) that arrives now.
  int64_t ToEngineMs(int64_t capture_ms, int64_t now_ms);

 private:
  std::optional<int64_t> offset_ms_;
  int64_t first_arrival_ms_ = 0;  // on the engine's clock, of the offset's first capture
};

}  // namespace hovt_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_API_CAPTURE_CLOCK_H_
