// The QoS engine's process-wide switch record, `OxuGlobalConfig::qos_config`: switches and small
// levels that every part of the engine (send streams, pacer, RTP sender, packet history, RTCP
// builder, congestion control, audio and video dynamic control) reads at the moment it decides.
// It holds its defaults from load until the media server pushes an update (`UnpackGrayConfig`);
// an update is process-wide and takes effect at the next read, with no notification.
//
// Thread-safe: every key is a relaxed atomic byte or word. Updates take no lock and readers take
// none; a reader may see some keys of an update before others, and every reader tolerates that.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_QOS_CONFIG_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_QOS_CONFIG_H_

#include <cstdint>
#include <string>

#include "media_core/qos_client/hovt/components/base/relaxed_atomic.h"

namespace mrtc_qos {

using QosBool = RelaxedAtomic<bool>;
using QosByte = RelaxedAtomic<uint8_t>;
using QosInt = RelaxedAtomic<int32_t>;
using QosWord = RelaxedAtomic<uint32_t>;

// The server's client switches. Default-constructed, it carries the values the record has at
// load, so unpacking an untouched record changes only the keys every update forces.
struct GrayClientConfig {
  uint8_t audio_25k_3red_nack = 0;
  uint8_t gcc_padding = 0;
};

// The server's QoS switches: plain values and five flag words (bit 0 is the least significant).
// Default-constructed, the words encode the load-time values (see GrayClientConfig).
struct GrayQosConfig {
  int32_t neteq_optimize = 0;
  int32_t avsync_opt = 1;
  uint8_t lumo264_scc = 0;
  int32_t audio_bw_adpt = 1;
  int32_t audio_arq_lag_opt = 1;
  int32_t bw_alloc_adjust = 1;
  uint32_t video_switch_word = kDefaultVideoSwitchWord;
  uint32_t cc_switch_word = kDefaultCcSwitchWord;
  uint32_t audio_switch_word = kDefaultAudioSwitchWord;
  uint8_t stream_switch_byte = 0;
  uint32_t video_ex_switch_word = kDefaultVideoExSwitchWord;
  uint32_t bbr_switch_word = 0;

  // dtx/vad, arq delay red, begin target level 2, not-cng times 1, latency, red 60 ms, 48 kHz
  // at 32 kbit/s.
  static constexpr uint32_t kDefaultAudioSwitchWord =
      (1u << 0) | (1u << 1) | (2u << 2) | (1u << 5) | (1u << 13) | (1u << 18) | (1u << 19);
  // adapt start bitrate, min resolution, loss-based min bps, h5, real sn, padding, a/v delay
  // sync, content adaptive fps and its minimum.
  static constexpr uint32_t kDefaultVideoSwitchWord = (1u << 6) | (1u << 11) | (1u << 13) |
                                                      (1u << 16) | (1u << 21) | (1u << 25) |
                                                      (1u << 26) | (1u << 29) | (1u << 30);
  // dropframe x2, adaptive temporal layers, 320x240.
  static constexpr uint32_t kDefaultVideoExSwitchWord = (1u << 10) | (1u << 11) | (1u << 16);
  // BBR start-up limit, out-of-order option.
  static constexpr uint32_t kDefaultCcSwitchWord = (1u << 4) | (1u << 5);
};

struct VideoStrategyConfig {
  VideoStrategyConfig();
  QosInt enable_video_lumo264_tlweights;
  QosBool enable_video_bruvex_sccopt;
  QosBool enable_video_adapt_start_bitrate;
  QosBool enable_adapt_bitrate_framerate_resolution;  // printed as adapt_resolution_framerate
  QosInt enable_video_quality_mode;                   // printed as video_quality_mode
  QosBool enable_video_bruvex_camera_maxqp;
  QosBool enable_video_min_resolution;
  QosBool enable_bwe_loss_base_min_bps;
  QosBool disable_fast_bwe;
  QosInt qos_optimize_h5;
  QosBool enable_rr_real_sn_private_protocal;
  QosBool enable_padding_opt;
  QosBool enable_sync_video_delay_to_audio;
  QosBool bruvex_screen_maxqp;
  QosBool enable_content_adaptive_fps;
  QosBool min_content_adaptive_fps;
};

struct VideoStrategyConfigEx {
  QosBool enable_dropframebpsx2_when_net_ok{true};
  QosBool enable_adaptive_num_temp_layer{true};
  QosBool enable_video_320_240_low_resolution{true};
  QosInt enable_hardware_software_switch_level{1};
  QosBool enable_1v1_num_temp_layer{false};
};

struct QosConfig {
  QosConfig();

  // Audio part.
  QosBool enable_down_nack_optimize_;
  QosBool enable_push_3stream_;
  QosBool enable_dtx_and_vad;
  QosBool enable_audio_arq_delay_red_opt;
  QosBool enable_audio_video_latency_opti;
  QosBool enable_red_60ms_packet;
  QosBool enable_48khz_32kps_support;
  QosBool enable_use_down_info;
  QosBool enable_48khz_can_low_bitrate;
  QosBool enable_stream_mode_option;
  QosInt dtx_delay_opt_begin_target_level;
  QosInt dtx_delay_opt_not_cng_times;
  QosInt enable_stream_mode_min_target_level;
  QosInt enable_audio_red_use_max_lr_window;
  QosBool enable_red_use_max_continual_loss;
  QosBool enable_red_rtt_adjust_opt;
  QosBool enable_red_loss_use_short_peroid;

  VideoStrategyConfig v_stg;
  VideoStrategyConfigEx v_stg_ex;

  // Congestion part.
  QosInt enable_bbr;
  QosInt downstream_congestion_delay_compensate;
  QosInt congestion_option_level_1;
  // The control handler's pacer-length tier offset (0-3): the same bits as
  // congestion_option_level_1, under the name the handler reads; not printed by the dump.
  QosInt pacer_len_level;
  QosInt congestion_option_level_2;
  QosInt congestion_option_level_3;
  QosBool disable_audio_change_to_video_bw_opt;
  QosBool disable_video_change_to_video_bw_opt;
  QosBool enable_limit_for_bbr_startup;
  QosBool enable_out_of_order_bbr_opt;
  QosBool enable_low_bw_for_min_pacing;
  QosBool disable_short_peroid_lossrate_for_fec;
  QosBool min_rtt_20s_timeout;
  QosBool feedback_lost_fast_drain;
  QosInt feedback_lost_fast_drain_rtt_thre;
  QosInt feedback_lost_fast_drain_times;
  QosInt feedback_lost_fast_drain_big_rtt_times;
  QosInt max_min_rtt;
  QosInt fast_rtt_param;
  QosInt fast_rtt_ext_param;

  // The server's last flag words, for the status report.
  QosWord raw_audio_switch_word;
  QosWord raw_video_switch_word;
  QosWord raw_video_ex_switch_word;
  QosWord raw_cc_switch_word;
  QosWord raw_bbr_switch_word;

  // Plain part.
  QosInt enable_bw_alloc_adjust;
  // Age limit of a retransmission: 1500 ms until the first server update, 10000 ms after it.
  QosInt resend_timeout_ms;
  QosByte enable_audio_25k_3red_nack;
  QosInt enable_audio_arq_lag_opt;
  // Also written by the RTP sender when the server takes no part in audio transport feedback.
  QosInt enable_audio_bw_adpt;
  QosInt enable_neteq_optimize;
  QosInt enable_video_adapt_nack_rs;
  QosByte enable_video_lumo264_scc;
  QosByte enable_gcc_padding;
  QosBool use_oxu_congestion_control;
  QosBool enable_avsync_opt;
};

class OxuGlobalConfig {
 public:
  // Built with its defaults at load, never destroyed or copied.
  static QosConfig qos_config;
};

// Applies one server update to `OxuGlobalConfig::qos_config`: every key and raw word is rewritten
// (multi-bit fields read as unsigned bit fields), and `adapt_resolution_framerate`, `enable_bbr`,
// `enable_video_adapt_nack_rs`, `use_oxu_congestion_control` (1) and `resend_timeout_ms` (10000)
// are forced whatever the update carries. Every bit pattern is valid; it cannot fail.
void UnpackGrayConfig(const GrayClientConfig& client, const GrayQosConfig& qos);

// The one-line dump of the 64 printed keys, beginning "global config: ".
std::string DumpGrayConfig();

// Flags beside the record that nothing sets.
bool IsTestPostPacketsEnabled();
bool IsStaticImageValid();
bool IsMediaExtensionDataEnabled();

// True for the module modes 3 and 4 (the 8-byte picture-id extension and their padding split).
bool IsModeThreeOrFour(int mode);

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_QOS_CONFIG_H_
