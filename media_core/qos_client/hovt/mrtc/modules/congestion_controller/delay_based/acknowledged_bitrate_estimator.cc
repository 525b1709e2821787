/*
 * Turns acknowledged packets into a bitrate in two stages: a window over arrival times yields raw
 * samples, and a variance-weighted update blends them into the estimate. Rates are held in kbit/s,
 * which is what bits per millisecond amount to, and become bps only in the getters. A negative
 * rate means no value yet, both for samples and for the stored estimates.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/acknowledged_bitrate_estimator.h"

#include <algorithm>
#include <cmath>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {

namespace {
constexpr int kInitialRateWindowMs = 500;
constexpr int kRateWindowMs = 150;
constexpr float kInitialVariance = 50.0f;
constexpr float kVarianceGrowth = 5.0f;
constexpr float kUncertaintyScale = 10.0f;
}  // namespace

AcknowledgedBitrateEstimator::AcknowledgedBitrateEstimator(bool no_loss_scaling)
    : sum_(0),
      current_win_ms_(0),
      prev_time_ms_(-1),
      bitrate_estimate_(-1.0f),
      bitrate_estimate_var_(kInitialVariance),
      loss_rate_(0),
      no_loss_scaling_(no_loss_scaling),
      max_bitrate_estimate_(-1.0f) {}

void AcknowledgedBitrateEstimator::IncomingPacketFeedbackVector(
    const std::vector<PacketFeedback>& packet_feedback_vector, float loss_rate) {
  // Stored before the loop because Update() reads it for each packet. The packets must come in
  // arrival order, since a step back in time restarts the window.
  loss_rate_ = loss_rate;
  for (const PacketFeedback& packet : packet_feedback_vector) {
    if (packet.send_time_ms < 0) continue;
    Update(packet.arrival_time_ms, static_cast<int>(packet.payload_size));
  }
  HOVT_LOG(LS_VERBOSE) << "oxutwcc Acknowledge bitrate " << bitrate_estimate_;
}

void AcknowledgedBitrateEstimator::Update(int64_t now_ms, int bytes) {
  const int rate_window_ms = bitrate_estimate_ < 0.f ? kInitialRateWindowMs : kRateWindowMs;
  float sample = UpdateWindow(now_ms, bytes, rate_window_ms);
  // A loss of 0.2 scales by 1.2. The factor stays between 1.05 and 1.6, and falls to 1.05 when
  // loss exceeds 0.9. Being positive, it leaves the -1 of an unfinished window negative for the
  // check below.
  if (!no_loss_scaling_) {
    // What was lost was sent at this rate too.
    const float factor =
        loss_rate_ > 0.9f ? 1.05f : std::min(std::max(1.0f + loss_rate_, 1.05f), 1.6f);
    sample *= factor;
  }
  if (sample < 0.0f) return;
  // The first sample is taken whole and leaves the maximum unset, so the maximum starts with the
  // second sample.
  if (bitrate_estimate_ < 0.0f) {
    bitrate_estimate_ = sample;
    return;
  }
  // The further a sample lies from the estimate, the less it is trusted.
  const float uncertainty =
      kUncertaintyScale * std::fabs(bitrate_estimate_ - sample) / bitrate_estimate_;
  float sample_var = uncertainty * uncertainty;
  if (!no_loss_scaling_) sample_var *= 0.9f;
  // The growth keeps this variance above zero even after a sample that equals the estimate, so the
  // division below has a nonzero divisor.
  const float pred_bitrate_estimate_var = bitrate_estimate_var_ + kVarianceGrowth;
  // Each side is weighted by the other's variance. Without loss scaling, an estimate of 800 at
  // variance 50 and a sample of 640 give a sample variance of 4 and a predicted one of 55, so the
  // new estimate is about 651.
  bitrate_estimate_ = (sample_var * bitrate_estimate_ + pred_bitrate_estimate_var * sample) /
                      (sample_var + pred_bitrate_estimate_var);
  bitrate_estimate_var_ =
      sample_var * pred_bitrate_estimate_var / (sample_var + pred_bitrate_estimate_var);
  HOVT_LOG(LS_VERBOSE) << "#BWE Kalman Ack bitrate, bitrate_estimate " << sample
                       << ", bitrate_estimate_ " << bitrate_estimate_ << ", max_bitrate_estimate_"
                       << max_bitrate_estimate_ << ", sample var " << sample_var << ", pred var "
                       << pred_bitrate_estimate_var << ", loss_rate " << loss_rate_;
  if (max_bitrate_estimate_ < 0.0f || sample > max_bitrate_estimate_) {
    max_bitrate_estimate_ = sample;
  } else if (sample < max_bitrate_estimate_) {
    // A lower sample pulls the maximum down by a tenth of the difference: 1000 and 800 give 980.
    max_bitrate_estimate_ = 0.9f * max_bitrate_estimate_ + 0.1f * sample;
  }
}

// Returns a rate in kbit/s when this packet closes a window, otherwise -1.
float AcknowledgedBitrateEstimator::UpdateWindow(int64_t now_ms, int bytes, int rate_window_ms) {
  if (now_ms < prev_time_ms_) {
    // The arrival clock went back: start over.
    prev_time_ms_ = -1;
    sum_ = 0;
    current_win_ms_ = 0;
  }
  if (prev_time_ms_ >= 0) {
    current_win_ms_ += now_ms - prev_time_ms_;
    // A gap longer than a window: the bytes before it say nothing about the rate now.
    if (now_ms - prev_time_ms_ > rate_window_ms) {
      sum_ = 0;
      // The remainder is below a full window, so a packet after such a gap cannot close one
      // itself. With a 500 ms window, 900 ms becomes 400.
      current_win_ms_ %= rate_window_ms;
    }
  }
  prev_time_ms_ = now_ms;
  float bitrate_sample = -1.0f;
  if (current_win_ms_ >= rate_window_ms) {
    bitrate_sample = 8.0f * sum_ / static_cast<float>(rate_window_ms);
    // Time past the window carries over: closing a 150 ms window at 160 ms leaves 10.
    current_win_ms_ -= rate_window_ms;
    sum_ = 0;
  }
  // Added after the window closes, so the closing packet's bytes count towards the next one.
  sum_ += bytes;
  return bitrate_sample;
}

std::optional<uint32_t> AcknowledgedBitrateEstimator::bitrate_bps() const {
  if (bitrate_estimate_ < 0.f) return std::nullopt;
  return static_cast<uint32_t>(bitrate_estimate_ * 1000);
}

std::optional<uint32_t> AcknowledgedBitrateEstimator::max_bitrate_bps() const {
  if (max_bitrate_estimate_ < 0.f) return std::nullopt;
  return static_cast<uint32_t>(max_bitrate_estimate_ * 1000);
}

void AcknowledgedBitrateEstimator::reset_bitrate_estimate(int target_bps) {
  // With no estimate yet, the stored -1 loses to a non-negative target, which then becomes the
  // estimate and switches Update() to the shorter window.
  bitrate_estimate_ = std::max(bitrate_estimate_, target_bps / 1000.0f);
  HOVT_LOG(LS_VERBOSE)
      << "#padding_opt: AcknowledgedBitrateEstimator::reset_bitrate_estimate  target_reset_kbps "
      << target_bps / 1000.0f << " bitrate_estimate_ " << bitrate_estimate_ << " handle " << this;
}

}  // namespace mrtc_qos
