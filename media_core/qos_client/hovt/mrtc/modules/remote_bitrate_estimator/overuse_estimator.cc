/*
 * Splits the difference between the arrival and send spacing of packet groups into a part
 * proportional to their size difference and a plain offset. Update widens the covariance, takes
 * the residual against the old state, refreshes the noise variance from it, and only then derives
 * the gain that corrects slope and offset. That order matters, because the gain divides by the
 * variance just refreshed. The detector's verdict feeds back in: it decides how fast the offset
 * may move and whether noise is learnt.
 */
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/overuse_estimator.h"

#include <algorithm>
#include <cmath>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {

namespace {
constexpr size_t kMinFramePeriodHistoryLength = 60;
constexpr uint16_t kDeltaCounterMax = 1000;
}  // namespace

OveruseEstimator::OveruseEstimator(const OverUseDetectorOptions& options)
    : options_(options),
      num_of_deltas_(0),
      slope_(options.initial_slope),
      offset_(options.initial_offset),
      prev_offset_(options.initial_offset),
      E_{{options.initial_e[0][0], options.initial_e[0][1]},
         {options.initial_e[1][0], options.initial_e[1][1]}},
      process_noise_{options.initial_process_noise[0], options.initial_process_noise[1]},
      avg_noise_(options.initial_avg_noise),
      var_noise_(options.initial_var_noise) {}

void OveruseEstimator::Update(int64_t t_delta_ms, double ts_delta_ms, int size_delta,
                              BandwidthUsage current_hypothesis, int64_t /*now_ms*/) {
  const double min_frame_period = UpdateMinFramePeriod(ts_delta_ms);
  const double t_ts_delta = static_cast<double>(t_delta_ms) - ts_delta_ms;
  const double fs_delta = size_delta;

  // The count saturates at 1000, still above the 300 at which UpdateNoiseEstimate turns to its
  // slower filter, so that choice does not flip back.
  if (num_of_deltas_ < kDeltaCounterMax) ++num_of_deltas_;

  E_[0][0] += process_noise_[0];
  E_[1][1] += process_noise_[1];
  // While the detector's verdict and the offset's direction disagree, the offset is allowed to
  // move faster, so the filter catches up with a change it has not followed yet.
  if ((current_hypothesis == kBwOverusing && offset_ < prev_offset_) ||
      (current_hypothesis == kBwUnderusing && offset_ > prev_offset_)) {
    E_[1][1] += 10 * process_noise_[1];
  }

  const double h[2] = {fs_delta, 1.0};
  const double Eh[2] = {E_[0][0] * h[0] + E_[0][1] * h[1], E_[1][0] * h[0] + E_[1][1] * h[1]};
  const double residual = t_ts_delta - slope_ * h[0] - offset_;

  const bool in_stable_state = current_hypothesis == kBwNormal;
  const double max_residual = 3.0 * std::sqrt(var_noise_);
  // A residual beyond three deviations is an outlier: it moves the noise estimate only as far
  // as the bound.
  if (std::fabs(residual) < max_residual) {
    UpdateNoiseEstimate(residual, min_frame_period, in_stable_state);
  } else {
    UpdateNoiseEstimate(residual < 0 ? -max_residual : max_residual, min_frame_period,
                        in_stable_state);
  }

  // With default options, a first update with spacings of 22 and 20 ms and equal sizes has a
  // residual of 2 ms; the offset's gain is about 0.002, so the offset moves to about 0.004.
  const double denom = var_noise_ + h[0] * Eh[0] + h[1] * Eh[1];
  const double K[2] = {Eh[0] / denom, Eh[1] / denom};
  const double IKh[2][2] = {{1.0 - K[0] * h[0], -K[0] * h[1]}, {-K[1] * h[0], 1.0 - K[1] * h[1]}};
  // The old first row is saved because it is overwritten before the second row, which still needs
  // it, is computed.
  const double e00 = E_[0][0];
  const double e01 = E_[0][1];
  E_[0][0] = e00 * IKh[0][0] + E_[1][0] * IKh[0][1];
  E_[0][1] = e01 * IKh[0][0] + E_[1][1] * IKh[0][1];
  E_[1][0] = e00 * IKh[1][0] + E_[1][0] * IKh[1][1];
  E_[1][1] = e01 * IKh[1][0] + E_[1][1] * IKh[1][1];

  const bool positive_semi_definite =
      E_[0][0] + E_[1][1] >= 0 && E_[0][0] * E_[1][1] - E_[0][1] * E_[1][0] >= 0 && E_[0][0] >= 0;
  if (!positive_semi_definite) {
    HOVT_LOG(LS_ERROR) << "The over-use estimator's covariance matrix is no longer semi-definite.";
  }

  slope_ = slope_ + K[0] * residual;
  prev_offset_ = offset_;
  offset_ = offset_ + K[1] * residual;
}

double OveruseEstimator::UpdateMinFramePeriod(double ts_delta_ms) {
  double min_frame_period = ts_delta_ms;
  // Dropping the oldest entry before the scan limits the minimum to 59 past spacings plus the
  // current one.
  if (ts_delta_hist_.size() >= kMinFramePeriodHistoryLength) ts_delta_hist_.pop_front();
  for (const double old : ts_delta_hist_) min_frame_period = std::min(old, min_frame_period);
  ts_delta_hist_.push_back(ts_delta_ms);
  return min_frame_period;
}

void OveruseEstimator::UpdateNoiseEstimate(double residual, double ts_delta_ms, bool stable_state) {
  // Outside the normal state the residuals reflect a changing queue, so they must not inflate the
  // noise level.
  if (!stable_state) return;
  // Faster filter during start-up, so the first few hundred deltas settle the noise level.
  const double alpha = num_of_deltas_ > 10 * 30 ? 0.002 : 0.01;
  // The decay is scaled to 1/30 s of spacing: 20 ms with alpha 0.01 gives 0.99 to the power 0.6,
  // about 0.994.
  const double beta = std::pow(1 - alpha, ts_delta_ms * 30.0 / 1000.0);
  avg_noise_ = beta * avg_noise_ + (1 - beta) * residual;
  var_noise_ = beta * var_noise_ + (1 - beta) * (avg_noise_ - residual) * (avg_noise_ - residual);
  // The floor keeps the outlier bound in Update at 3 ms or more.
  if (var_noise_ < 1) var_noise_ = 1;
}

}  // namespace mrtc_qos
