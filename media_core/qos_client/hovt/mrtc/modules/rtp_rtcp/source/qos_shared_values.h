// Process-wide figures that the congestion controller writes and the RTCP sender and receiver
// read without locks: the transport-wide feedback's RTT and loss rate (-1 while unknown), the
// low-uplink flag (bit 0), the last target bitrate and the QoS switch record.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_QOS_SHARED_VALUES_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_QOS_SHARED_VALUES_H_

#include <atomic>
#include <cstdint>

namespace mrtc_qos {

extern std::atomic<int32_t> global_twcc_rtt_;        // ms
extern std::atomic<int32_t> global_twcc_loss_rate_;  // percent
extern std::atomic<uint32_t> g_hovt_uplink_net_is_low_bw;
extern std::atomic<int32_t> g_last_target_bitrate_bps;

// The QoS switches the server's configuration sets (only those the RTCP layer reads); written
// by the configuration update only, read without locks.
struct QosConfig {
  uint8_t enable_rr_real_sn_private_protocal = 0;
};
extern QosConfig qos_config;

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_QOS_SHARED_VALUES_H_
