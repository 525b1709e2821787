/*
 * Holds the engine's process-wide configuration: the constructors set the defaults,
 * UnpackGrayConfig replaces them with what the server's switch words say, and DumpGrayConfig
 * prints the result as one line. All of them work on the single object
 * OxuGlobalConfig::qos_config. Fields are stored and loaded one at a time and no lock is taken
 * here, so a dump made during an unpack can mix old and new values. The small functions at the end
 * don't depend on this configuration.
 */
#include "media_core/qos_client/hovt/components/base/qos_config.h"

#include <sstream>

namespace mrtc_qos {

namespace {

// Bit 0 is the lowest: for the word 0x20, bit 5 is set and bit 4 is not. `bit` must lie between 0
// and 31, since a wider shift of a 32-bit word is undefined.
bool Bit(uint32_t word, int bit) { return ((word >> bit) & 1u) != 0; }

// The unsigned field of `bits` bits starting at `low`.
int32_t Field(uint32_t word, int low, int bits) {
  // The shift moves the field to the bottom and the mask cuts off what lies above it. For word
  // 0x1C, low 2 and bits 3, this is 7 & 7 = 7. `bits` must stay below 32 for the mask's shift to
  // be defined.
  return static_cast<int32_t>((word >> low) & ((1u << bits) - 1u));
}

}  // namespace

// These defaults hold only until the first unpack, which assigns all of these fields. A video word
// of 0 then means off for the switches read from it, not "keep the default": enable_padding_opt,
// for one, goes from true to false.
VideoStrategyConfig::VideoStrategyConfig()
    : enable_video_lumo264_tlweights(0),
      enable_video_bruvex_sccopt(false),
      enable_video_adapt_start_bitrate(true),
      enable_adapt_bitrate_framerate_resolution(true),
      enable_video_quality_mode(0),
      enable_video_bruvex_camera_maxqp(false),
      enable_video_min_resolution(true),
      enable_bwe_loss_base_min_bps(true),
      disable_fast_bwe(false),
      qos_optimize_h5(1),
      enable_rr_real_sn_private_protocal(true),
      enable_padding_opt(true),
      enable_sync_video_delay_to_audio(true),
      bruvex_screen_maxqp(false),
      enable_content_adaptive_fps(true),
      min_content_adaptive_fps(true) {}

// Defaults in force before any server configuration arrives. Some differ from what an unpack
// leaves behind whatever the server sends: resend_timeout_ms starts at 1500 here and becomes 10000
// there. A new field that the server controls needs a default here as well as a line in
// UnpackGrayConfig.
QosConfig::QosConfig()
    : enable_down_nack_optimize_(false),
      enable_push_3stream_(false),
      enable_dtx_and_vad(true),
      enable_audio_arq_delay_red_opt(true),
      enable_audio_video_latency_opti(true),
      enable_red_60ms_packet(true),
      enable_48khz_32kps_support(true),
      enable_use_down_info(false),
      enable_48khz_can_low_bitrate(false),
      enable_stream_mode_option(false),
      dtx_delay_opt_begin_target_level(2),
      dtx_delay_opt_not_cng_times(1),
      enable_stream_mode_min_target_level(0),
      enable_audio_red_use_max_lr_window(0),
      enable_red_use_max_continual_loss(false),
      enable_red_rtt_adjust_opt(false),
      enable_red_loss_use_short_peroid(false),
      enable_bbr(1),
      downstream_congestion_delay_compensate(0),
      congestion_option_level_1(0),
      pacer_len_level(0),
      congestion_option_level_2(0),
      congestion_option_level_3(0),
      disable_audio_change_to_video_bw_opt(false),
      disable_video_change_to_video_bw_opt(false),
      enable_limit_for_bbr_startup(true),
      enable_out_of_order_bbr_opt(true),
      enable_low_bw_for_min_pacing(false),
      disable_short_peroid_lossrate_for_fec(false),
      min_rtt_20s_timeout(false),
      feedback_lost_fast_drain(false),
      feedback_lost_fast_drain_rtt_thre(0),
      feedback_lost_fast_drain_times(0),
      feedback_lost_fast_drain_big_rtt_times(0),
      max_min_rtt(0),
      fast_rtt_param(0),
      fast_rtt_ext_param(0),
      raw_audio_switch_word(0),
      raw_video_switch_word(0),
      raw_video_ex_switch_word(0),
      raw_cc_switch_word(0),
      raw_bbr_switch_word(0),
      enable_bw_alloc_adjust(1),
      resend_timeout_ms(1500),
      enable_audio_25k_3red_nack(0),
      enable_audio_arq_lag_opt(1),
      enable_audio_bw_adpt(1),
      enable_neteq_optimize(0),
      enable_video_adapt_nack_rs(1),
      enable_video_lumo264_scc(0),
      enable_gcc_padding(0),
      use_oxu_congestion_control(true),
      enable_avsync_opt(true) {}

// The one shared instance. It is updated in place and not replaced, so references to it stay valid
// across an unpack.
QosConfig OxuGlobalConfig::qos_config;

// Each field is computed from the arguments alone, never from its earlier value, so a second call
// fully overrides the first and repeating a call changes nothing.
void UnpackGrayConfig(const GrayClientConfig& client, const GrayQosConfig& qos) {
  QosConfig& c = OxuGlobalConfig::qos_config;
  const uint32_t audio = qos.audio_switch_word;
  const uint32_t video = qos.video_switch_word;
  const uint32_t video_ex = qos.video_ex_switch_word;
  const uint32_t cc = qos.cc_switch_word;
  const uint32_t bbr = qos.bbr_switch_word;

  // The words are also kept undecoded, so bits that have no field below, such as bit 12 of the
  // audio word, can still be read from the configuration.
  c.raw_audio_switch_word = audio;
  c.raw_video_switch_word = video;
  c.raw_video_ex_switch_word = video_ex;
  c.raw_cc_switch_word = cc;
  c.raw_bbr_switch_word = bbr;

  // These two switches come from a separate byte, not from the words: 0x30 sets both, 0x10 only
  // enable_push_3stream_.
  c.enable_down_nack_optimize_ = Bit(qos.stream_switch_byte, 5);
  c.enable_push_3stream_ = Bit(qos.stream_switch_byte, 4);
  c.enable_dtx_and_vad = Bit(audio, 0);
  c.enable_audio_arq_delay_red_opt = Bit(audio, 1);
  c.enable_audio_video_latency_opti = Bit(audio, 13);
  c.enable_red_60ms_packet = Bit(audio, 18);
  c.enable_48khz_32kps_support = Bit(audio, 19);
  c.enable_use_down_info = Bit(audio, 20);
  c.enable_48khz_can_low_bitrate = Bit(audio, 21);
  c.enable_stream_mode_option = Bit(audio, 11);
  // Bits 2 to 4, so the level ranges from 0 to 7.
  c.dtx_delay_opt_begin_target_level = Field(audio, 2, 3);
  int32_t not_cng_times = Field(audio, 5, 3);
  // Three bits can hold up to 7, but the result is capped at 4: an audio word of 0x60 gives 3,
  // while 0xC0 gives 6 and is stored as 4.
  c.dtx_delay_opt_not_cng_times = not_cng_times > 4 ? 4 : not_cng_times;
  // Bits 8 to 10 count steps of 6400: the word 0x300 gives 3 * 6400 = 19200, and the largest
  // possible value is 7 * 6400 = 44800.
  c.enable_stream_mode_min_target_level = Field(audio, 8, 3) * 6400;
  c.enable_audio_red_use_max_lr_window = Field(audio, 22, 2);
  c.enable_red_use_max_continual_loss = Bit(audio, 24);
  c.enable_red_rtt_adjust_opt = Bit(audio, 25);
  c.enable_red_loss_use_short_peroid = Bit(audio, 26);

  // A reference into the shared object, so the assignments below take effect there directly. A
  // copy would lose them.
  VideoStrategyConfig& v = c.v_stg;
  v.enable_video_lumo264_tlweights = Bit(video, 1) ? 1 : 0;
  v.enable_video_bruvex_sccopt = Bit(video, 5);
  v.enable_video_adapt_start_bitrate = Bit(video, 6);
  int32_t quality = Field(video, 7, 2);
  // The two-bit setting is moved down by one, with 0 and 1 both giving mode 0. Setting 2 gives
  // mode 1, and a video word of 0x180 holds setting 3, which gives mode 2.
  v.enable_video_quality_mode = quality <= 1 ? 0 : quality - 1;
  v.enable_video_bruvex_camera_maxqp = Bit(video, 9);
  v.enable_video_min_resolution = Bit(video, 11);
  v.enable_bwe_loss_base_min_bps = Bit(video, 13);
  v.disable_fast_bwe = Bit(video, 15);
  v.qos_optimize_h5 = Bit(video, 16) ? 1 : 0;
  v.enable_rr_real_sn_private_protocal = Bit(video, 21);
  v.enable_padding_opt = Bit(video, 25);
  v.enable_sync_video_delay_to_audio = Bit(video, 26);
  v.bruvex_screen_maxqp = Bit(video, 28);
  v.enable_content_adaptive_fps = Bit(video, 29);
  v.min_content_adaptive_fps = Bit(video, 30);

  VideoStrategyConfigEx& vx = c.v_stg_ex;
  vx.enable_dropframebpsx2_when_net_ok = Bit(video_ex, 10);
  vx.enable_adaptive_num_temp_layer = Bit(video_ex, 11);
  vx.enable_video_320_240_low_resolution = Bit(video_ex, 16);
  // Keeps bits 14 and 15 of the word, moved down by one place but not down to bit 0. The result is
  // 0, 0x2000, 0x4000 or 0x6000 and not 0 to 3: a word of 0x8000 gives 0x4000. Code that compares
  // this level must use those values.
  vx.enable_hardware_software_switch_level = static_cast<int32_t>((video_ex >> 1) & 0x6000u);
  vx.enable_1v1_num_temp_layer = Bit(video_ex, 12);

  c.downstream_congestion_delay_compensate = Field(cc, 6, 2);
  // Bits 10 and 11 feed this field and pacer_len_level alike, so the server can't set them apart:
  // a word of 0xC00 makes both 3.
  c.congestion_option_level_1 = Field(cc, 10, 2);
  c.pacer_len_level = Field(cc, 10, 2);
  c.congestion_option_level_2 = Field(cc, 12, 2);
  c.congestion_option_level_3 = Field(cc, 14, 2);
  c.disable_audio_change_to_video_bw_opt = Bit(cc, 2);
  c.disable_video_change_to_video_bw_opt = Bit(cc, 3);
  c.enable_limit_for_bbr_startup = Bit(cc, 4);
  c.enable_out_of_order_bbr_opt = Bit(cc, 5);
  c.enable_low_bw_for_min_pacing = Bit(cc, 8);
  c.disable_short_peroid_lossrate_for_fec = Bit(cc, 16);
  // From here the switches come from the bbr word, whose bits 0 to 18 are all taken by the fields
  // below. They are not listed in bit order, so a new field has to start at bit 19 or above.
  c.min_rtt_20s_timeout = Bit(bbr, 0);
  c.feedback_lost_fast_drain = Bit(bbr, 1);
  // Bits 11 to 13: a bbr word of 0x1800 gives 3 here and leaves feedback_lost_fast_drain_times,
  // which starts at bit 14, at 0.
  c.feedback_lost_fast_drain_rtt_thre = Field(bbr, 11, 3);
  c.feedback_lost_fast_drain_times = Field(bbr, 14, 2);
  c.feedback_lost_fast_drain_big_rtt_times = Field(bbr, 16, 3);
  c.max_min_rtt = Field(bbr, 2, 3);
  c.fast_rtt_param = Field(bbr, 5, 3);
  c.fast_rtt_ext_param = Field(bbr, 8, 3);

  // The values from here on are whole members of the two structs and need no decoding. Two of
  // them, audio_25k_3red_nack and gcc_padding, come from the client part.
  c.enable_bw_alloc_adjust = qos.bw_alloc_adjust;
  c.enable_audio_25k_3red_nack = client.audio_25k_3red_nack;
  c.enable_audio_arq_lag_opt = qos.audio_arq_lag_opt;
  c.enable_audio_bw_adpt = qos.audio_bw_adpt;
  c.enable_neteq_optimize = qos.neteq_optimize;
  c.enable_video_lumo264_scc = qos.lumo264_scc;
  c.enable_gcc_padding = client.gcc_padding;
  // The number is reduced to a switch: 0 turns it off, 1 or more turns it on.
  c.enable_avsync_opt = qos.avsync_opt > 0;

  // Switches the server may not turn off.
  v.enable_adapt_bitrate_framerate_resolution = true;
  c.enable_bbr = 1;
  c.enable_video_adapt_nack_rs = 1;
  c.use_oxu_congestion_control = true;
  // A fixed value rather than a switch; it replaces the constructor's 1500 on every unpack.
  c.resend_timeout_ms = 10000;
}

// Prints the configuration as it stands at the call, so before any unpack it shows the defaults.
// The raw words, the three congestion option levels, pacer_len_level and resend_timeout_ms are not
// part of the line.
std::string DumpGrayConfig() {
  const QosConfig& c = OxuGlobalConfig::qos_config;
  const VideoStrategyConfig& v = c.v_stg;
  const VideoStrategyConfigEx& vx = c.v_stg_ex;
  std::ostringstream out;
  // Bytes and bools print as numbers.
  auto n = [](auto value) { return static_cast<int64_t>(value); };
  // A stream writes an 8-bit integer as a character, so without `n` a value of 1 would put an
  // unprintable character in the line. The labels are not uniform: some end in a colon, some in an
  // equals sign and some in a plain space, and a few are shorter than the field's name, such as
  // "video_quality_mode". Whatever searches the log has to match them as they are printed.
  out << "global config: enable_audio_25k_3red_nack: " << n(c.enable_audio_25k_3red_nack.load())
      << " enable_audio_arq_lag_opt: " << n(c.enable_audio_arq_lag_opt.load())
      << " enable_audio_bw_adpt: " << n(c.enable_audio_bw_adpt.load())
      << " enable_audio_arq_delay_red_opt: " << n(c.enable_audio_arq_delay_red_opt.load())
      << " enable_dtx_and_vad: " << n(c.enable_dtx_and_vad.load())
      << " enable_red_60ms_packet: " << n(c.enable_red_60ms_packet.load())
      << " dtx_delay_opt_begin_target_level: " << n(c.dtx_delay_opt_begin_target_level.load())
      << " dtx_delay_opt_not_cng_times: " << n(c.dtx_delay_opt_not_cng_times.load())
      << " enable_audio_video_latency_opti: " << n(c.enable_audio_video_latency_opti.load())
      << " enable_stream_mode_min_target_level: " << n(c.enable_stream_mode_min_target_level.load())
      << " enable_stream_mode_option: " << n(c.enable_stream_mode_option.load())
      << " enable_48khz_32kps_support: " << n(c.enable_48khz_32kps_support.load())
      << " enable_use_down_info: " << n(c.enable_use_down_info.load())
      << " enable_48khz_can_low_bitrate: " << n(c.enable_48khz_can_low_bitrate.load())
      << " enable_audio_red_use_max_lr_window: " << n(c.enable_audio_red_use_max_lr_window.load())
      << " enable_red_use_max_continual_loss: " << n(c.enable_red_use_max_continual_loss.load())
      << " enable_red_rtt_adjust_opt: " << n(c.enable_red_rtt_adjust_opt.load())
      << " enable_red_loss_use_short_peroid:" << n(c.enable_red_loss_use_short_peroid.load())
      << " enable_avsync_opt: " << n(c.enable_avsync_opt.load())
      << " enable_bw_alloc_adjust: " << n(c.enable_bw_alloc_adjust.load())
      << " enable_gcc_padding: " << n(c.enable_gcc_padding.load())
      << " enable_neteq_optimize: " << n(c.enable_neteq_optimize.load())
      << " use_oxu_congestion_control: " << n(c.use_oxu_congestion_control.load())
      << " enable_video_adapt_nack_rs: " << n(c.enable_video_adapt_nack_rs.load())
      << " enable_video_lumo264_scc = " << n(c.enable_video_lumo264_scc.load())
      << " enable_video_lumo264_tlweights: " << n(v.enable_video_lumo264_tlweights.load())
      << " enable_video_bruvex_sccopt: " << n(v.enable_video_bruvex_sccopt.load())
      << " enable_video_adapt_start_bitrate: " << n(v.enable_video_adapt_start_bitrate.load())
      << " enable_video_bruvex_camera_maxqp " << n(v.enable_video_bruvex_camera_maxqp.load())
      << " disable_fast_bwe " << n(v.disable_fast_bwe.load()) << " enable_video_min_resolution "
      << n(v.enable_video_min_resolution.load()) << " adapt_resolution_framerate "
      << n(v.enable_adapt_bitrate_framerate_resolution.load()) << " video_quality_mode "
      << n(v.enable_video_quality_mode.load()) << " enable_bwe_loss_base_min_bps "
      << n(v.enable_bwe_loss_base_min_bps.load()) << " qos_optimize_h5 "
      << n(v.qos_optimize_h5.load()) << " enable_rr_real_sn_private_protocal "
      << n(v.enable_rr_real_sn_private_protocal.load()) << " enable_padding_opt "
      << n(v.enable_padding_opt.load()) << " enable_sync_video_delay_to_audio "
      << n(v.enable_sync_video_delay_to_audio.load()) << " enable_content_adaptive_fps "
      << n(v.enable_content_adaptive_fps.load()) << " min_content_adaptive_fps "
      << n(v.min_content_adaptive_fps.load()) << " bruvex_screen_maxqp "
      << n(v.bruvex_screen_maxqp.load()) << " enable_bbr " << n(c.enable_bbr.load())
      << " disable_audio_change_to_video_bw_opt "
      << n(c.disable_audio_change_to_video_bw_opt.load())
      << " disable_video_change_to_video_bw_opt "
      << n(c.disable_video_change_to_video_bw_opt.load()) << " enable_limit_for_bbr_startup "
      << n(c.enable_limit_for_bbr_startup.load()) << " enable_out_of_order_bbr_opt "
      << n(c.enable_out_of_order_bbr_opt.load()) << " downstream_congestion_delay_compensate "
      << n(c.downstream_congestion_delay_compensate.load()) << " enable_low_bw_for_min_pacing "
      << n(c.enable_low_bw_for_min_pacing.load()) << " disable_short_peroid_lossrate_for_fec "
      << n(c.disable_short_peroid_lossrate_for_fec.load())
      << " enable_1v1_num_temp_layer = " << n(vx.enable_1v1_num_temp_layer.load())
      << " enable_adaptive_num_temp_layer " << n(vx.enable_adaptive_num_temp_layer.load())
      << " enable_dropframebpsx2_when_net_ok " << n(vx.enable_dropframebpsx2_when_net_ok.load())
      << " enable_hardware_software_switch_level "
      << n(vx.enable_hardware_software_switch_level.load())
      << " enable_video_320_240_low_resolution " << n(vx.enable_video_320_240_low_resolution.load())
      << " min_rtt_20s_timeout " << n(c.min_rtt_20s_timeout.load()) << " feedback_lost_fast_drain "
      << n(c.feedback_lost_fast_drain.load()) << " max_min_rtt " << n(c.max_min_rtt.load())
      << " fast_rtt_param " << n(c.fast_rtt_param.load()) << " fast_rtt_ext_param "
      << n(c.fast_rtt_ext_param.load()) << " feedback_lost_fast_drain_rtt_thre "
      << n(c.feedback_lost_fast_drain_rtt_thre.load()) << " feedback_lost_fast_drain_times "
      << n(c.feedback_lost_fast_drain_times.load()) << " feedback_lost_fast_drain_big_rtt_times "
      << n(c.feedback_lost_fast_drain_big_rtt_times.load()) << " enable_down_nack_optimize_ "
      << n(c.enable_down_nack_optimize_.load()) << " enable_push_3stream_ "
      << n(c.enable_push_3stream_.load());
  return out.str();
}

// These three answers are constants: neither the server's words nor the defaults above change
// them, so a caller that branches on one always takes the same path.
bool IsTestPostPacketsEnabled() { return false; }
bool IsStaticImageValid() { return false; }
bool IsMediaExtensionDataEnabled() { return true; }

// ServerNotifyContext starts in mode 1, for which this is false; it becomes true only once the
// mode is set to 3 or 4.
bool IsModeThreeOrFour(int mode) { return mode == 3 || mode == 4; }

}  // namespace mrtc_qos
