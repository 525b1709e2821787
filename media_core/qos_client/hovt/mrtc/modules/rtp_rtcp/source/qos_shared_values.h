// Process-wide figures that the congestion controller writes and the RTCP sender and receiver
// read without locks: the transport-wide feedback's RTT and loss rate (-1 while unknown), the
// low-uplink flag (bit 0), the last target bitrate, whether the network is good (1 at load), and
// the pacer lengths (ms) that the congestion controller's control handler publishes and the RTP
// senders compare against their video-buffer limits.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_QOS_SHARED_VALUES_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_QOS_SHARED_VALUES_H_

#include <atomic>
#include <cstdint>

namespace mrtc_qos {

extern std::atomic<int32_t> global_twcc_rtt_;        // ms
extern std::atomic<int32_t> global_twcc_loss_rate_;  // percent
extern std::atomic<uint32_t> g_hovt_uplink_net_is_low_bw;
extern std::atomic<int32_t> g_last_target_bitrate_bps;
extern std::atomic<uint8_t> g_is_network_ok;
// The last raw audio-video pacer length (the latest camera queue length), the length held
// against the control handler's current tier (the camera queue level) and the screen length
// floor of the tier (the screen queue level).
extern std::atomic<int32_t> g_pacer_len_ms_;
extern std::atomic<int32_t> g_pacer_len_limit_ms_;
extern std::atomic<int32_t> g_screen_pacer_len_ms_;
// 1 when the published video stream's descriptor asks for long-term-reference recovery.
extern std::atomic<uint8_t> g_hovt_video_ltr_enabled;

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_QOS_SHARED_VALUES_H_
