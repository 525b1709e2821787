// The BBR network controller's tuning record with its defaults. Times are microseconds, sizes
// bytes. The trailing fields are carried for the record's layout; no operation reads them.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_BBR_CONTROLLER_CONFIG_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_BBR_CONTROLLER_CONFIG_H_

#include <cstdint>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/network_types.h"

namespace mrtc_qos {
namespace bbr {

enum BbrRecoveryState : int32_t {
  NOT_IN_RECOVERY = 0,
  CONSERVATION = 1,
  MEDIUM_GROWTH = 2,
  GROWTH = 3,
};

struct BbrControllerConfig {
  double probe_bw_pacing_gain_offset = 0.25;
  double encoder_rate_gain = 1.0;
  double encoder_rate_gain_in_probe_rtt = 1.0;
  // STARTUP ends once the path's RTT has grown this much over its minimum: a queue that grows
  // means the bottleneck's rate is found, while the rule of rounds without growth takes three
  // rounds that the growing queue itself lengthens, and on a link slower than the start rate
  // fills its buffer up to the drops meanwhile.
  int64_t exit_startup_rtt_threshold = 100000;
  int64_t initial_congestion_window = 4300;
  int64_t min_congestion_window = 200;
  int64_t max_congestion_window = 1250000;
  double probe_rtt_congestion_window_gain = 0.75;
  bool pacing_rate_as_target = false;
  bool exit_startup_on_loss = false;
  int num_startup_rtts = 3;
  bool rate_based_recovery = true;
  double max_aggregation_bytes_multiplier = 0.0;
  bool slower_startup = false;
  bool rate_based_startup = false;
  bool fully_drain_queue = true;
  BbrRecoveryState initial_conservation_in_startup = CONSERVATION;
  double max_ack_height_window_multiplier = 1.0;
  bool probe_rtt_based_on_bdp = true;
  bool probe_rtt_skipped_if_similar_rtt = true;
  bool probe_rtt_disabled_if_app_limited = false;
  bool unused_flag_a = true;
  bool unused_flag_b = false;
  int32_t unused_int_a = 1000;
  bool unused_flag_c = false;
  int32_t unused_pair_first = 10;
  int32_t unused_pair_second = 500;
  int32_t unused_int_b = 400;
  double unused_gain = 0.9;
  int32_t unused_int_c = 2000;
  bool unused_flag_d = false;

  static BbrControllerConfig DefaultConfig() { return BbrControllerConfig(); }
};

}  // namespace bbr
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_BBR_CONTROLLER_CONFIG_H_
