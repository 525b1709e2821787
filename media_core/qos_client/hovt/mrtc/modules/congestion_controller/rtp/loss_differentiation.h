// Tells congestion losses from background (random) losses in feedback vectors: a run of lost
// packets counts as background when the one-way delay around it does not stand out from its
// usual spread, and the spacing of the arrivals around it can move part of a run from one class
// to the other. Over the last 3 s the two loss fractions are smoothed, and the path is judged
// congested when most of the last 15 feedbacks were. Times in ms. Not thread-safe.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_LOSS_DIFFERENTIATION_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_LOSS_DIFFERENTIATION_H_

#include <cstdint>
#include <deque>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/packet_feedback.h"

namespace mrtc_qos {

class LossDifferentiation {
 public:
  static constexpr int kCongestionHoldFeedbacks = 6;
  static constexpr int64_t kWindowMs = 3000;
  static constexpr size_t kDecisions = 15;

  void OnPacketFeedbackVector(const std::vector<PacketFeedback>& vector, int64_t now_ms,
                              float loss_rate);
  void Reset() { *this = LossDifferentiation(); }

  double congestion_fraction() const { return congestion_fraction_; }
  double background_fraction() const { return background_fraction_; }
  bool in_congestion() const { return in_congestion_; }

 private:
  struct FeedbackLosses {
    int64_t packets;
    int64_t congestion;
    int64_t background;
    int64_t time_ms;
  };

  void UpdateInterArrival(double t);

  bool has_delay_ = false;
  double delay_mean_ = 0;
  double delay_deviation_ = 0;
  bool has_arrival_ = false;
  int64_t previous_arrival_ms_ = 0;
  double iat_mean_ = 0;
  double iat_deviation_ = 0;
  int64_t run_ = 0;
  int hold_ = 0;
  std::deque<FeedbackLosses> window_;
  double congestion_fraction_ = 0;
  double background_fraction_ = 0;
  std::deque<bool> decisions_;
  bool in_congestion_ = false;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_LOSS_DIFFERENTIATION_H_
