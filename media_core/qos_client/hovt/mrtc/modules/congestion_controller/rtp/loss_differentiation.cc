/*
 * Sorts losses one feedback at a time. Lost packets only lengthen run_, which carries over into
 * the next feedback; the next received packet's delay and spacing decide how the run is split. The
 * split counts enter the window, whose totals feed the smoothed fractions, and those give one
 * decision per call. The loss_rate argument is only logged.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/loss_differentiation.h"

#include <algorithm>
#include <cmath>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {

void LossDifferentiation::UpdateInterArrival(double t) {
  // The deviation is taken against the mean just updated: mean 10, deviation 0 and t 42 give 11
  // and 1.9375.
  iat_mean_ = 0.96875 * iat_mean_ + 0.03125 * t;
  iat_deviation_ = 0.9375 * iat_deviation_ + 0.0625 * std::fabs(t - iat_mean_);
}

void LossDifferentiation::OnPacketFeedbackVector(const std::vector<PacketFeedback>& vector,
                                                 int64_t now_ms, float loss_rate) {
  int64_t congestion = 0;
  int64_t background = 0;
  for (const PacketFeedback& p : vector) {
    if (p.arrival_time_ms == PacketFeedback::kNotReceived) {
      ++run_;
      HOVT_LOG(LS_VERBOSE) << "LDA, seq:" << p.sequence_number << ", send:" << p.send_time_ms
                           << " loss";
      continue;
    }
    const double d = static_cast<double>(p.arrival_time_ms - p.send_time_ms);
    delay_mean_ = has_delay_ ? 0.96875 * delay_mean_ + 0.03125 * d : d;
    has_delay_ = true;
    const double e = d - delay_mean_;
    delay_deviation_ = 0.9375 * delay_deviation_ + 0.0625 * std::fabs(e);
    double t = has_arrival_ ? static_cast<double>(p.arrival_time_ms - previous_arrival_ms_) : 0;
    previous_arrival_ms_ = p.arrival_time_ms;
    has_arrival_ = true;
    const int64_t n = run_;
    run_ = 0;
    const char* type = "bg";
    if (n == 0) {
      if (hold_ > 0) UpdateInterArrival(t);
    } else {
      // A run of n losses leaves n + 1 gaps: 40 ms around three losses is 10 ms a packet.
      t /= static_cast<double>(n + 1);
      const double v = delay_deviation_;
      // With v at 10, one loss is background only if e is below -10, two below -5, three below 0,
      // and more below 5.
      const bool is_background = v <= 5 || (n == 1 && e < -v) || (n == 2 && e < -0.5 * v) ||
                                 (n == 3 && e < 0) || (n > 3 && e < 0.5 * v);
      const int64_t k = n < 2 ? n : n / 2;
      if (!is_background) {
        type = "con";
        hold_ = kCongestionHoldFeedbacks;
        UpdateInterArrival(t);
        // A regular run of 5 counts 3 as congestion and 2 as background; a single loss moves over
        // whole.
        const bool regular = std::fabs(t - iat_mean_) <= 0.75 * iat_deviation_;
        // Evenly spaced arrivals around a congestion run look like random loss in part.
        congestion += regular ? n - k : n;
        background += regular ? k : 0;
      } else if (hold_ > 0) {
        UpdateInterArrival(t);
        // Only runs of 4 or more can shift here: 5 irregular losses count as 4 background and 1
        // congestion.
        const bool irregular = std::fabs(t - iat_mean_) > 0.75 * iat_deviation_;
        background += irregular ? n - k / 2 : n;
        congestion += irregular ? k / 2 : 0;
      } else {
        background += n;
      }
    }
    HOVT_LOG(LS_VERBOSE) << "LDA, seq:" << p.sequence_number << ", arrival:" << p.arrival_time_ms
                         << ", rott:" << d << ", diff:" << e << ", mean:" << delay_mean_
                         << ", dev:" << delay_deviation_ << ", iat:" << t
                         << ", iat mean:" << iat_mean_ << ", iat dev:" << iat_deviation_
                         << ", loss:" << n << ", type:" << type;
  }
  // A hold of 6 covers the feedback that set it and the next five.
  if (hold_ > 0) --hold_;

  window_.push_back({static_cast<int64_t>(vector.size()), congestion, background, now_ms});
  if (!window_.empty() && now_ms - window_.front().time_ms > kWindowMs) window_.pop_front();
  int64_t packets = 0, con = 0, bg = 0;
  for (const FeedbackLosses& f : window_) {
    packets += f.packets;
    con += f.congestion;
    bg += f.background;
  }
  if (packets > 0) {
    congestion_fraction_ = 0.85 * congestion_fraction_ + 0.15 * con / static_cast<double>(packets);
    background_fraction_ = 0.85 * background_fraction_ + 0.15 * bg / static_cast<double>(packets);
  }
  // From 0.05 up to 0.18 the background fraction decides: at 0.10, a background of 0.13 clears the
  // path and 0.11 does not.
  const bool congested =
      !(congestion_fraction_ < 0.05 ||
        (congestion_fraction_ < 0.18 && background_fraction_ > 1.2 * congestion_fraction_));
  decisions_.push_back(congested);
  if (decisions_.size() > kDecisions) decisions_.pop_front();
  // It takes 8 congested decisions, so the first seven feedbacks cannot set this.
  in_congestion_ = std::count(decisions_.begin(), decisions_.end(), true) > 7;
  HOVT_LOG(LS_VERBOSE) << "LDA"
                       << ", loss_rate:" << loss_rate << ", con ratio:" << congestion_fraction_
                       << ", con loss:" << con << ", bg loss:" << bg;
}

}  // namespace mrtc_qos
