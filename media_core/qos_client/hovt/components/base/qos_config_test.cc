/*
 * Checks the process-wide switch record through the values it holds at load, the updates applied
 * with UnpackGrayConfig, and the line built by DumpGrayConfig. A global test environment copies
 * the load-time values before any test body runs, since every update changes the one live record.
 * Tests that look at defaults read that copy, while the others unpack their own update first and
 * then read the live record, so no test relies on what an earlier one left behind. The dump is
 * compared as a list of numbers split out by a fixed label table, which pins the label text, their
 * order and the values together.
 */
#include "media_core/qos_client/hovt/components/base/qos_config.h"

#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace mrtc_qos {
namespace {

// Returns the live record by reference, so a value read through it is the one left by the latest
// update, not the load-time one.
QosConfig& Config() { return OxuGlobalConfig::qos_config; }

// The record as the process loaded it, taken before the first test runs: the tests that unpack
// updates rewrite it for good (it cannot be copied back), and the binary runs them in any order.
struct LoadTimeRecord : public ::testing::Environment {
  void SetUp() override {
    enable_bbr = Config().enable_bbr;
    switch_level = Config().v_stg_ex.enable_hardware_software_switch_level;
    // The resend limit and the raw words have no label in the dump, so they need fields of their
    // own here; the printed keys are all covered by the dump string.
    resend_timeout_ms = Config().resend_timeout_ms;
    raw_video_switch_word = Config().raw_video_switch_word;
    dump = DumpGrayConfig();
  }
  int32_t enable_bbr = 0;
  int32_t switch_level = 0;
  int32_t resend_timeout_ms = 0;
  uint32_t raw_video_switch_word = 0;
  std::string dump;
};
// Registration runs during static initialization, before main can start the tests, and only SetUp
// reads the record, so the construction order of the globals does not matter. googletest owns the
// object and deletes it; this pointer is only for reading.
LoadTimeRecord* const g_load_time =
    static_cast<LoadTimeRecord*>(::testing::AddGlobalTestEnvironment(new LoadTimeRecord));

// The labels of the dump line in their order; log readers split the line on these.
const std::vector<std::string> kDumpLabels = {
    "global config: enable_audio_25k_3red_nack: ",
    " enable_audio_arq_lag_opt: ",
    " enable_audio_bw_adpt: ",
    " enable_audio_arq_delay_red_opt: ",
    " enable_dtx_and_vad: ",
    " enable_red_60ms_packet: ",
    " dtx_delay_opt_begin_target_level: ",
    " dtx_delay_opt_not_cng_times: ",
    " enable_audio_video_latency_opti: ",
    " enable_stream_mode_min_target_level: ",
    " enable_stream_mode_option: ",
    " enable_48khz_32kps_support: ",
    " enable_use_down_info: ",
    " enable_48khz_can_low_bitrate: ",
    " enable_audio_red_use_max_lr_window: ",
    " enable_red_use_max_continual_loss: ",
    " enable_red_rtt_adjust_opt: ",
    " enable_red_loss_use_short_peroid:",
    " enable_avsync_opt: ",
    " enable_bw_alloc_adjust: ",
    " enable_gcc_padding: ",
    " enable_neteq_optimize: ",
    " use_oxu_congestion_control: ",
    " enable_video_adapt_nack_rs: ",
    " enable_video_lumo264_scc = ",
    " enable_video_lumo264_tlweights: ",
    " enable_video_bruvex_sccopt: ",
    " enable_video_adapt_start_bitrate: ",
    " enable_video_bruvex_camera_maxqp ",
    " disable_fast_bwe ",
    " enable_video_min_resolution ",
    " adapt_resolution_framerate ",
    " video_quality_mode ",
    " enable_bwe_loss_base_min_bps ",
    " qos_optimize_h5 ",
    " enable_rr_real_sn_private_protocal ",
    " enable_padding_opt ",
    " enable_sync_video_delay_to_audio ",
    " enable_content_adaptive_fps ",
    " min_content_adaptive_fps ",
    " bruvex_screen_maxqp ",
    " enable_bbr ",
    " disable_audio_change_to_video_bw_opt ",
    " disable_video_change_to_video_bw_opt ",
    " enable_limit_for_bbr_startup ",
    " enable_out_of_order_bbr_opt ",
    " downstream_congestion_delay_compensate ",
    " enable_low_bw_for_min_pacing ",
    " disable_short_peroid_lossrate_for_fec ",
    " enable_1v1_num_temp_layer = ",
    " enable_adaptive_num_temp_layer ",
    " enable_dropframebpsx2_when_net_ok ",
    " enable_hardware_software_switch_level ",
    " enable_video_320_240_low_resolution ",
    " min_rtt_20s_timeout ",
    " feedback_lost_fast_drain ",
    " max_min_rtt ",
    " fast_rtt_param ",
    " fast_rtt_ext_param ",
    " feedback_lost_fast_drain_rtt_thre ",
    " feedback_lost_fast_drain_times ",
    " feedback_lost_fast_drain_big_rtt_times ",
    " enable_down_nack_optimize_ ",
    " enable_push_3stream_ ",
};

// Splits the dump into its values, checking that the labels come in order, each right after the
// previous value.
std::vector<long> DumpValues(const std::string& dump) {
  // Works with a cursor that steps over a label, then over the number behind it. For a dump
  // starting with the first label and "0", the label takes 43 characters, the value is the
  // character at 43, and the next label must start at 44 with its leading space. The checks are
  // EXPECT ones because googletest allows ASSERT only in functions returning void.
  std::vector<long> values;
  size_t pos = 0;
  for (const std::string& label : kDumpLabels) {
    EXPECT_EQ(dump.compare(pos, label.size(), label), 0) << "label '" << label << "' at " << pos;
    pos += label.size();
    size_t end = pos;
    // A minus sign is taken as part of the number, because many keys are signed integers.
    if (end < dump.size() && dump[end] == '-') ++end;
    while (end < dump.size() && isdigit(static_cast<unsigned char>(dump[end]))) ++end;
    EXPECT_GT(end, pos) << "no value after '" << label << "'";
    values.push_back(std::stol(dump.substr(pos, end - pos)));
    pos = end;
  }
  // Catches a key added at the end of the dump without a matching entry in the label table, which
  // the loop alone would not notice.
  EXPECT_EQ(pos, dump.size()) << "text after the last value";
  return values;
}

// The match is exact, including the leading space and the closing punctuation, which differs
// between labels (": ", " = ", " " or a bare ":"). An unknown label fails the test but still
// yields index 0, so the caller goes on with the first key.
size_t LabelIndex(const std::string& label) {
  for (size_t i = 0; i < kDumpLabels.size(); ++i) {
    if (kDumpLabels[i] == label) return i;
  }
  ADD_FAILURE() << label;
  return 0;
}

TEST(QosConfigTest, DefaultsAtLoad) {
  EXPECT_EQ(g_load_time->enable_bbr, 1);
  EXPECT_EQ(g_load_time->switch_level, 1);
  EXPECT_EQ(g_load_time->resend_timeout_ms, 1500);
  // The raw words hold only what a server update carried, so this one is 0 at load even though the
  // keys start from the nonzero default video word.
  EXPECT_EQ(g_load_time->raw_video_switch_word, 0u);
  const std::string& dump = g_load_time->dump;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(dump.rfind("global config: enable_audio_25k_3red_nack: 0 enable_audio_arq_lag_opt: 1 "
                       "enable_audio_bw_adpt: 1 enable_audio_arq_delay_red_opt: 1",
                       0),
            0u)
      << dump;
  std::vector<long> values = DumpValues(dump);
  // Fatal, because the lines below index into the list.
  ASSERT_EQ(values.size(), 64u);
  EXPECT_EQ(values[LabelIndex(" enable_red_loss_use_short_peroid:")], 0);
  EXPECT_EQ(values[LabelIndex(" enable_hardware_software_switch_level ")], 1);
  EXPECT_EQ(values[LabelIndex(" dtx_delay_opt_begin_target_level: ")], 2);
}

TEST(QosConfigTest, AllZeroUpdateKeepsTheForcedKeys) {
  GrayClientConfig client;
  GrayQosConfig qos;
  // A default-constructed record carries the load-time switches, so an all-zero update has to
  // clear the words and the plain fields explicitly.
  qos.video_switch_word = qos.cc_switch_word = qos.audio_switch_word = 0;
  qos.video_ex_switch_word = qos.bbr_switch_word = 0;
  qos.neteq_optimize = qos.avsync_opt = qos.audio_bw_adpt = 0;
  qos.audio_arq_lag_opt = qos.bw_alloc_adjust = 0;
  qos.lumo264_scc = qos.stream_switch_byte = 0;
  UnpackGrayConfig(client, qos);
  EXPECT_EQ(Config().enable_bbr, 1);
  EXPECT_TRUE(Config().use_oxu_congestion_control);
  EXPECT_TRUE(Config().v_stg.enable_adapt_bitrate_framerate_resolution);
  EXPECT_EQ(Config().enable_video_adapt_nack_rs, 1);
  EXPECT_FALSE(Config().enable_dtx_and_vad);
  EXPECT_FALSE(Config().v_stg.enable_video_min_resolution);
  EXPECT_FALSE(Config().v_stg_ex.enable_video_320_240_low_resolution);
  EXPECT_EQ(Config().resend_timeout_ms, 10000);
  EXPECT_FALSE(Config().enable_avsync_opt);
}

TEST(QosConfigTest, DefaultRecordsReproduceTheLoadTimeKeys) {
  // Only the forced keys may differ: the resend limit (not printed) and the switch level, whose
  // load value 1 no update can carry.
  std::vector<long> before = DumpValues(g_load_time->dump);
  // An update rewrites every key, so the result is the same whatever the tests before this one
  // unpacked.
  UnpackGrayConfig(GrayClientConfig(), GrayQosConfig());
  std::vector<long> after = DumpValues(DumpGrayConfig());
  ASSERT_EQ(before.size(), after.size());
  const size_t switch_level = LabelIndex(" enable_hardware_software_switch_level ");
  for (size_t i = 0; i < before.size(); ++i) {
    if (i == switch_level) continue;
    EXPECT_EQ(before[i], after[i]) << kDumpLabels[i];
  }
  // The default extra video word has only bits 10, 11 and 16 set, while the switch level is read
  // from bits 14 and 15, so it becomes 0.
  EXPECT_EQ(after[switch_level], 0);
  EXPECT_EQ(Config().resend_timeout_ms, 10000);
  EXPECT_EQ(Config().raw_audio_switch_word, GrayQosConfig::kDefaultAudioSwitchWord);
}

// One row sets a single flag word and names the key expected to change. The member pointer accepts
// only the uint32_t words, so the stream switch byte is tested elsewhere.
struct FieldCase {
  const char* name;
  uint32_t GrayQosConfig::*word;
  uint32_t value;
  // A lambda converts to this pointer only if it returns exactly int32_t, hence the explicit
  // load() calls and the cast on the bool key.
  int32_t (*read)();
  int32_t expected;
};

TEST(QosConfigTest, BitFieldsOfTheFlagWords) {
  // Several fields are not stored as sent. The not-cng count is capped, so 7 reads as 4 while 3
  // stays 3; the quality mode is stored one lower, so 2 reads as 1; stream mode level 5 reads as
  // 32000. The switch level bits move down by one place only, so bit 15 (32768) reads as 16384 and
  // bit 14 as 8192.
  const FieldCase cases[] = {
      {"not-cng times 7 capped at 4", &GrayQosConfig::audio_switch_word, 7u << 5,
       [] { return Config().dtx_delay_opt_not_cng_times.load(); }, 4},
      {"not-cng times 3", &GrayQosConfig::audio_switch_word, 3u << 5,
       [] { return Config().dtx_delay_opt_not_cng_times.load(); }, 3},
      {"stream mode min level 5", &GrayQosConfig::audio_switch_word, 5u << 8,
       [] { return Config().enable_stream_mode_min_target_level.load(); }, 32000},
      {"begin target level 7", &GrayQosConfig::audio_switch_word, 7u << 2,
       [] { return Config().dtx_delay_opt_begin_target_level.load(); }, 7},
      {"lr window 3", &GrayQosConfig::audio_switch_word, 3u << 22,
       [] { return Config().enable_audio_red_use_max_lr_window.load(); }, 3},
      {"quality mode 1", &GrayQosConfig::video_switch_word, 1u << 7,
       [] { return Config().v_stg.enable_video_quality_mode.load(); }, 0},
      {"quality mode 2", &GrayQosConfig::video_switch_word, 2u << 7,
       [] { return Config().v_stg.enable_video_quality_mode.load(); }, 1},
      {"quality mode 3", &GrayQosConfig::video_switch_word, 3u << 7,
       [] { return Config().v_stg.enable_video_quality_mode.load(); }, 2},
      {"h5 bit 16", &GrayQosConfig::video_switch_word, 1u << 16,
       [] { return Config().v_stg.qos_optimize_h5.load(); }, 1},
      {"switch level bit 15", &GrayQosConfig::video_ex_switch_word, 1u << 15,
       [] { return Config().v_stg_ex.enable_hardware_software_switch_level.load(); }, 16384},
      {"switch level bit 14", &GrayQosConfig::video_ex_switch_word, 1u << 14,
       [] { return Config().v_stg_ex.enable_hardware_software_switch_level.load(); }, 8192},
      {"delay compensate 3", &GrayQosConfig::cc_switch_word, 3u << 6,
       [] { return Config().downstream_congestion_delay_compensate.load(); }, 3},
      {"option level 2", &GrayQosConfig::cc_switch_word, 2u << 12,
       [] { return Config().congestion_option_level_2.load(); }, 2},
      {"min pacing bit 8", &GrayQosConfig::cc_switch_word, 1u << 8,
       [] { return static_cast<int32_t>(Config().enable_low_bw_for_min_pacing.load()); }, 1},
      {"rtt threshold 5", &GrayQosConfig::bbr_switch_word, 5u << 11,
       [] { return Config().feedback_lost_fast_drain_rtt_thre.load(); }, 5},
      {"big rtt times 6", &GrayQosConfig::bbr_switch_word, 6u << 16,
       [] { return Config().feedback_lost_fast_drain_big_rtt_times.load(); }, 6},
      {"fast rtt ext 7", &GrayQosConfig::bbr_switch_word, 7u << 8,
       [] { return Config().fast_rtt_ext_param.load(); }, 7},
  };
  for (const FieldCase& c : cases) {
    GrayQosConfig qos;
    // Assigns the whole word instead of or-ing into it, so the defaults of its other fields are
    // cleared while the other four words keep theirs.
    qos.*(c.word) = c.value;
    UnpackGrayConfig(GrayClientConfig(), qos);
    EXPECT_EQ(c.read(), c.expected) << c.name;
    EXPECT_EQ(Config().enable_bbr, 1) << c.name;
  }
}

TEST(QosConfigTest, PlainFieldsAndAvsync) {
  // The switch is on only for values above zero; the -1 row would fail if any nonzero value
  // counted.
  const struct {
    int32_t avsync;
    bool expected;
  } cases[] = {{-1, false}, {0, false}, {5, true}};
  for (const auto& c : cases) {
    GrayQosConfig qos;
    qos.avsync_opt = c.avsync;
    UnpackGrayConfig(GrayClientConfig(), qos);
    EXPECT_EQ(Config().enable_avsync_opt, c.expected) << c.avsync;
  }
  GrayClientConfig client;
  client.gcc_padding = 1;
  client.audio_25k_3red_nack = 1;
  GrayQosConfig qos;
  // This field is kept as a number, so 7 must come back as 7 and not as 1.
  qos.bw_alloc_adjust = 7;
  // 0x30 sets bits 4 and 5, which switch on the two keys checked last.
  qos.stream_switch_byte = 0x30;
  UnpackGrayConfig(client, qos);
  EXPECT_EQ(Config().enable_gcc_padding, 1);
  EXPECT_EQ(Config().enable_audio_25k_3red_nack, 1);
  EXPECT_EQ(Config().enable_bw_alloc_adjust, 7);
  EXPECT_TRUE(Config().enable_down_nack_optimize_);
  EXPECT_TRUE(Config().enable_push_3stream_);
}

TEST(QosConfigTest, SecondUpdateWins) {
  GrayQosConfig first;
  first.cc_switch_word = 0xFFFFFFFF;
  // Differs from the default of 1, so the later check shows that a key set by the first update is
  // rewritten by the second, not merged with it.
  first.audio_bw_adpt = 0;
  UnpackGrayConfig(GrayClientConfig(), first);
  EXPECT_TRUE(Config().enable_low_bw_for_min_pacing);
  GrayQosConfig second;
  second.cc_switch_word = 0;
  UnpackGrayConfig(GrayClientConfig(), second);
  EXPECT_FALSE(Config().enable_low_bw_for_min_pacing);
  // This switch is on in the default congestion word, so false here shows that the explicit 0 was
  // applied.
  EXPECT_FALSE(Config().enable_limit_for_bbr_startup);
  EXPECT_EQ(Config().enable_audio_bw_adpt, 1);
  EXPECT_EQ(Config().raw_cc_switch_word, 0u);
  EXPECT_EQ(Config().resend_timeout_ms, 10000);
}

TEST(QosConfigTest, SideFlags) {
  EXPECT_FALSE(IsTestPostPacketsEnabled());
  EXPECT_FALSE(IsStaticImageValid());
  EXPECT_TRUE(IsMediaExtensionDataEnabled());
  EXPECT_TRUE(IsModeThreeOrFour(3));
  EXPECT_TRUE(IsModeThreeOrFour(4));
  EXPECT_FALSE(IsModeThreeOrFour(1));
  // 5 pins the upper end of the range; a test for 3 or more would accept it.
  EXPECT_FALSE(IsModeThreeOrFour(5));
}

}  // namespace
}  // namespace mrtc_qos
