#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/resend_deadline.h"

#include <algorithm>

namespace mrtc_qos {

void ResendDeadline::OnFirstSend(int64_t capture_ms, int64_t now_ms) {
  if (capture_ms <= 0 || now_ms < capture_ms) return;
  const int64_t delay = now_ms - capture_ms;
  std::lock_guard<std::mutex> lock(lock_);
  if (!have_) {
    have_ = true;
    span_start_ms_ = now_ms;
    current_min_ms_ = previous_min_ms_ = delay;
    return;
  }
  if (now_ms - span_start_ms_ >= kWindowMs) {
    // A gap of more than a span leaves nothing of the old spans worth keeping.
    previous_min_ms_ = now_ms - span_start_ms_ >= 2 * kWindowMs ? delay : current_min_ms_;
    current_min_ms_ = delay;
    span_start_ms_ = now_ms;
    return;
  }
  current_min_ms_ = std::min(current_min_ms_, delay);
}

bool ResendDeadline::TooLate(int64_t capture_ms, int64_t now_ms) const {
  if (capture_ms <= 0) return false;
  std::lock_guard<std::mutex> lock(lock_);
  if (!have_) return false;
  const int64_t quickest = std::min(current_min_ms_, previous_min_ms_);
  return now_ms - capture_ms > quickest + kPlayoutDelayMs;
}

}  // namespace mrtc_qos
