/*
 * Turns send and arrival times into one test, TooLate, on two sliding minima: the quickest
 * capture-to-send and the quickest transit. The newest packet's transit above its minimum stands
 * for the present queue. OnFirstSend and OnArrival feed the minima, and one mutex guards them.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/resend_deadline.h"

#include <algorithm>

namespace mrtc_qos {

void ResendDeadline::SpanMin::Add(int64_t value, int64_t now_ms) {
  if (!have_) {
    have_ = true;
    span_start_ms_ = now_ms;
    current_ = previous_ = value;
    return;
  }
  if (now_ms - span_start_ms_ >= kWindowMs) {
    // A gap of more than a span leaves nothing of the old spans worth keeping.
    previous_ = now_ms - span_start_ms_ >= 2 * kWindowMs ? value : current_;
    current_ = value;
    span_start_ms_ = now_ms;
    return;
  }
  current_ = std::min(current_, value);
}

int64_t ResendDeadline::SpanMin::value() const { return std::min(current_, previous_); }

void ResendDeadline::OnFirstSend(int64_t capture_ms, int64_t now_ms) {
  if (capture_ms <= 0 || now_ms < capture_ms) return;
  std::lock_guard<std::mutex> lock(lock_);
  capture_to_send_.Add(now_ms - capture_ms, now_ms);
}

void ResendDeadline::OnArrival(int64_t sent_ms, int64_t arrival_ms) {
  const int64_t transit = arrival_ms - sent_ms;
  std::lock_guard<std::mutex> lock(lock_);
  transit_.Add(transit, sent_ms);
  // An older packet may still lower the minimum above, but it does not replace the queue reading.
  if (sent_ms < newest_sent_ms_) return;
  newest_sent_ms_ = sent_ms;
  newest_queue_ms_ = transit - transit_.value();
}

bool ResendDeadline::TooLate(int64_t capture_ms, int64_t now_ms) const {
  if (capture_ms <= 0) return false;
  std::lock_guard<std::mutex> lock(lock_);
  if (!capture_to_send_.have()) return false;
  // With a quickest send of 30 ms and a queue of 60 ms, a copy is late from an age of 171 ms.
  return now_ms + newest_queue_ms_ - capture_ms > capture_to_send_.value() + kPlayoutDelayMs;
}

}  // namespace mrtc_qos
