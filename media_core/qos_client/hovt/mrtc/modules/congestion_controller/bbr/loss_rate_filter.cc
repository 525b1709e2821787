/*
 * Accumulates lost and sent counts across feedbacks and turns them into a loss rate when enough
 * packets and time have passed. Each estimate restarts the interval counts and enters a short
 * history, while the totals run on.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/loss_rate_filter.h"

#include <algorithm>

namespace mrtc_qos {
namespace bbr {
namespace {

constexpr int kLimitNumPackets = 20;
constexpr int64_t kUpdateIntervalMs = 1000;

}  // namespace

void LossRateFilter::UpdateWithLossStatus(int64_t feedback_time_ms, int packets_sent,
                                          int packets_lost) {
  lost_packets_since_last_loss_update_ += packets_lost;
  expected_packets_since_last_loss_update_ += packets_sent;
  lost_packets_total_ += packets_lost;
  expected_packets_total_ += packets_sent;
  // An early return keeps the counts, so 12 packets and then 10 give one estimate over 22. The
  // packet minimum also keeps the divisor below from being zero.
  if (expected_packets_since_last_loss_update_ < kLimitNumPackets ||
      feedback_time_ms < next_loss_update_ms_) {
    return;
  }
  last_lost_packets_ = lost_packets_since_last_loss_update_;
  last_expected_packets_ = expected_packets_since_last_loss_update_;
  next_loss_update_ms_ = feedback_time_ms + kUpdateIntervalMs;
  loss_rate_estimate_ = static_cast<double>(lost_packets_since_last_loss_update_) /
                        expected_packets_since_last_loss_update_;
  lost_packets_since_last_loss_update_ = 0;
  expected_packets_since_last_loss_update_ = 0;
  if (!history_filled_) {
    std::fill(history_, history_ + kHistorySize, loss_rate_estimate_);
    history_filled_ = true;
  } else {
    // The ranges overlap, so the shift must run from the back; the oldest estimate drops out.
    std::copy_backward(history_, history_ + kHistorySize - 1, history_ + kHistorySize);
    history_[0] = loss_rate_estimate_;
  }
}

double LossRateFilter::GetLossRate() const { return std::min(loss_rate_estimate_, 1.0); }

}  // namespace bbr
}  // namespace mrtc_qos
