// The vocabulary shared by the delay-based estimators: the over-use detector's verdict, the rate
// controller's states and regions, the input of one rate-control update, and the congestion
// controller's bitrate floor.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_BWE_DEFINES_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_BWE_DEFINES_H_

#include <cstdint>
#include <optional>

namespace mrtc_qos {

// The lowest bitrate any estimate may fall to.
constexpr uint32_t kCongestionControllerMinBitrateBps = 10000;

// Ordered: a larger value is the more severe verdict.
enum BandwidthUsage { kBwNormal = 0, kBwUnderusing = 1, kBwOverusing = 2 };

enum RateControlState { kRcHold = 0, kRcIncrease = 1, kRcDecrease = 2 };

enum RateControlRegion { kRcNearMax = 0, kRcAboveMax = 1, kRcMaxUnknown = 2 };

// One update of the rate controller. The loss rate and the flag ride along for the logs; they
// do not move the rate.
struct RateControlInput {
  RateControlInput(BandwidthUsage bw_state, std::optional<uint32_t> incoming_bitrate,
                   std::optional<uint32_t> second_bitrate, double noise_var, float loss_rate = 0,
                   float exceed_sent_ratio = 0, bool flag = false)
      : bw_state(bw_state),
        incoming_bitrate(incoming_bitrate),
        second_bitrate(second_bitrate),
        noise_var(noise_var),
        loss_rate(loss_rate),
        exceed_sent_ratio(exceed_sent_ratio),
        flag(flag) {}

  BandwidthUsage bw_state;
  std::optional<uint32_t> incoming_bitrate;
  std::optional<uint32_t> second_bitrate;
  double noise_var;
  float loss_rate;
  float exceed_sent_ratio;
  bool flag;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_BWE_DEFINES_H_
