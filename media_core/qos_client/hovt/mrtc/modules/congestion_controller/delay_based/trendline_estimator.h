// The delay trend of the delay-based estimate: accumulates the difference between arrival and
// send spacing of group pairs, smooths it, and fits a least-squares line through the last
// window of smoothed values against arrival time. The slope, scaled, is what the over-use
// detector judges.
//
// Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_TRENDLINE_ESTIMATOR_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_TRENDLINE_ESTIMATOR_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace mrtc_qos {

class TrendlineEstimator {
 public:
  TrendlineEstimator(size_t window_size, double smoothing_coef, double threshold_gain);

  // One group pair; returns the accumulated delay (ms).
  double Update(double recv_delta_ms, double send_delta_ms, int64_t arrival_time_ms);

  double trendline_slope() const { return trendline_; }
  double threshold_gain() const { return threshold_gain_; }
  unsigned int num_of_deltas() const { return num_of_deltas_; }

 private:
  const size_t window_size_;
  const double smoothing_coef_;
  const double threshold_gain_;
  unsigned int num_of_deltas_;
  int64_t first_arrival_time_ms_;
  double accumulated_delay_;
  double smoothed_delay_;
  std::deque<std::pair<double, double>> delay_hist_;
  double trendline_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_TRENDLINE_ESTIMATOR_H_
