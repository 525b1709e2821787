/*
 * Update carries each group pair through the whole chain: the delay difference joins a running
 * sum, the sum is smoothed, and the smoothed value enters a history of bounded length. Once that
 * history is full, each call refits the slope, and the accessors expose the latest result. State
 * carries over from call to call, so pairs must be fed in arrival order.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/trendline_estimator.h"

#include <algorithm>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {

namespace {

constexpr unsigned int kDeltaCounterMax = 1000;

// The least-squares slope of y over x; none when all x are equal.
bool LinearFitSlope(const std::deque<std::pair<double, double>>& points, double* slope) {
  double sum_x = 0;
  double sum_y = 0;
  for (const auto& point : points) {
    sum_x += point.first;
    sum_y += point.second;
  }
  const double x_avg = sum_x / points.size();
  const double y_avg = sum_y / points.size();
  double numerator = 0;
  double denominator = 0;
  for (const auto& point : points) {
    numerator += (point.first - x_avg) * (point.second - y_avg);
    denominator += (point.first - x_avg) * (point.first - x_avg);
  }
  if (denominator == 0) return false;
  *slope = numerator / denominator;
  return true;
}

}  // namespace

TrendlineEstimator::TrendlineEstimator(size_t window_size, double smoothing_coef,
                                       double threshold_gain)
    : window_size_(window_size),
      smoothing_coef_(smoothing_coef),
      threshold_gain_(threshold_gain),
      num_of_deltas_(0),
      first_arrival_time_ms_(-1),
      accumulated_delay_(0),
      smoothed_delay_(0),
      trendline_(0) {}

double TrendlineEstimator::Update(double recv_delta_ms, double send_delta_ms,
                                  int64_t arrival_time_ms) {
  const double delta_ms = recv_delta_ms - send_delta_ms;
  // The count saturates at 1000 and does not wrap.
  num_of_deltas_ = std::min(num_of_deltas_ + 1, kDeltaCounterMax);
  // Times are stored relative to the first arrival, so the fit works on small numbers; -1 marks
  // that none has come yet.
  if (first_arrival_time_ms_ == -1) first_arrival_time_ms_ = arrival_time_ms;
  accumulated_delay_ += delta_ms;
  // With a coefficient of 0.9, a first accumulated delay of 10 ms moves the smoothed value from 0
  // to 1 ms. A larger coefficient reacts more slowly.
  smoothed_delay_ = smoothing_coef_ * smoothed_delay_ + (1 - smoothing_coef_) * accumulated_delay_;
  delay_hist_.emplace_back(static_cast<double>(arrival_time_ms - first_arrival_time_ms_),
                           smoothed_delay_);
  // Each call adds one point, so dropping one is enough to hold the window size.
  if (delay_hist_.size() > window_size_) delay_hist_.pop_front();
  // Until the window fills, the slope stays at its initial 0.
  if (delay_hist_.size() == window_size_) {
    double slope = 0;
    // With every point at one time the previous slope stays.
    if (LinearFitSlope(delay_hist_, &slope)) trendline_ = slope;
  }
  HOVT_LOG(LS_VERBOSE) << "#BWE delay_trend accumulated_delay_  " << accumulated_delay_
                       << " smoothed_delay_ " << smoothed_delay_;
  return accumulated_delay_;
}

}  // namespace mrtc_qos
