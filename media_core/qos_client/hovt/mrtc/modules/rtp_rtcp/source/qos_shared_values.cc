/*
 * Defines the shared atomics with constant initialisers, so they hold their starting values before
 * any dynamic initialiser runs and can be read from the very start.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"

namespace mrtc_qos {

std::atomic<int32_t> global_twcc_rtt_{-1};
std::atomic<int32_t> global_twcc_loss_rate_{-1};
std::atomic<uint32_t> g_hovt_uplink_net_is_low_bw{0};
std::atomic<int32_t> g_last_target_bitrate_bps{0};
std::atomic<uint8_t> g_is_network_ok{1};
std::atomic<int32_t> g_pacer_len_ms_{0};
std::atomic<int32_t> g_pacer_len_limit_ms_{0};
std::atomic<int32_t> g_screen_pacer_len_ms_{0};
std::atomic<uint8_t> g_hovt_video_ltr_enabled{0};

}  // namespace mrtc_qos
