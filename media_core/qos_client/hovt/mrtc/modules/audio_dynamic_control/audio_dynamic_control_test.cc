/*
 * Checks the static mode and RED tables directly, then runs whole controls on a simulated clock
 * and compares the bitrate, RED count and RED bitrate they hand out. The configuration switches
 * are global and shared by the tests, so a test that changes one sets it back before it ends. The
 * infos leave the downlink RTT at -1, so the uplink figures alone decide the bitrate.
 */
#include "media_core/qos_client/hovt/mrtc/modules/audio_dynamic_control/audio_dynamic_control.h"

#include <gtest/gtest.h>

#include "media_core/qos_client/hovt/components/base/qos_config.h"

namespace mrtc_qos {
namespace {

using Format = AudioDynamicControl::AudioFormat;
using Info = AudioDynamicControl::AudioDynamicInfo;
using Result = AudioDynamicControl::UpdateResult;

TEST(AudioDynamicControlTest, EngineModeByFormat) {
  struct Case {
    int channels;
    int rate;
    int bitrate;
    int mode;
  } cases[] = {
      {1, 8000, 32000, 0},    {2, 48000, 12000, 0},   {1, 16000, 32000, 1},  {2, 48000, 24000, 1},
      {2, 48000, 32000, 16},  {1, 48000, 128000, 16}, {2, 48000, 64000, 17}, {2, 44100, 96000, 18},
      {2, 48000, 128000, 19}, {2, 48000, 127000, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.mode, AudioDynamicControl::EngineModeFor(Format{c.channels, c.rate, c.bitrate}))
        << c.channels << " ch " << c.rate << " Hz " << c.bitrate;
  }
}

TEST(AudioDynamicControlTest, RedCountByLossAndRtt) {
  struct Case {
    float loss;
    int rtt;
    int red;
  } cases[] = {{0.0f, 100, 1},   {0.1f, 100, 1}, {0.15f, 499, 2}, {0.35f, 600, 5},
               {0.45f, 1000, 7}, {0.6f, 0, 7},   {0.25f, 1500, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.red, AudioDynamicControl::RedCountFor(c.loss, c.rtt)) << c.loss << " " << c.rtt;
  }
  OxuGlobalConfig::qos_config.enable_red_rtt_adjust_opt = true;
  // The same low loss has a base count of 1, so the expected values show the RTT steps alone: +1,
  // +3 and +4.
  EXPECT_EQ(2, AudioDynamicControl::RedCountFor(0.05f, 80));
  EXPECT_EQ(4, AudioDynamicControl::RedCountFor(0.05f, 230));
  EXPECT_EQ(5, AudioDynamicControl::RedCountFor(0.05f, 300));
  OxuGlobalConfig::qos_config.enable_red_rtt_adjust_opt = false;
}

// One update of a fresh control with the given format and figures, at the default switches.
struct TableCase {
  const char* name;
  Format format;
  float uplink_loss;
  int rtt_ms;
  int target;
  int red;
  int red_bitrate;
};

TEST(AudioDynamicControlTest, TargetAndRedTable) {
  // In the 35 % stereo row, 266400 gives 666 - 16 = 650 units. The loss asks for 4 copies, and 650
  // / 5 x 400 - 2000 = 50000 is raised to the floor of 64000. There 650 / 165 = 3 copies fit,
  // which leaves a RED count of 2.
  const TableCase cases[] = {
      {"mono 16 kHz 32 kbit/s, clean link", {1, 16000, 32000}, 0.0f, 100, 24576, 1, 59200},
      {"stereo 48 kHz 128 kbit/s, clean link", {2, 48000, 128000}, 0.0f, 100, 128000, 0, 136400},
      {"mono 16 kHz, 35 % loss at 600 ms", {1, 16000, 32000}, 0.35f, 600, 16000, 5, 114400},
      {"mono 16 kHz, 60 % loss at 1200 ms", {1, 16000, 32000}, 0.6f, 1200, 17600, 7, 163200},
      {"stereo 48 kHz 128 kbit/s, 35 % loss", {2, 48000, 128000}, 0.35f, 100, 64000, 2, 204400},
  };
  for (const TableCase& c : cases) {
    mrtc::SimulatedClock clock(1000000);
    AudioDynamicControl control(c.format, nullptr, &clock);
    Info info;
    info.ssrc = 77;
    info.twcc_lossrate = c.uplink_loss;
    info.twcc_rtt = c.rtt_ms;
    info.twcc_bandwidth = 90000;
    info.audio_avaliable_bandwidth = 300000;
    info.video_avaliable_bandwidth = 500000;
    Result result;
    ASSERT_TRUE(control.UpdateAudioDynamicInfo(info, &result)) << c.name;
    EXPECT_EQ(77u, result.ssrc) << c.name;
    EXPECT_EQ(c.target, result.audio_target_bitrate) << c.name;
    EXPECT_EQ(c.red, result.audio_target_red_count) << c.name;
    EXPECT_EQ(c.red_bitrate, result.audio_target_red_bitrate) << c.name;
    // The same pair is reported once only.
    clock.AdvanceTimeMilliseconds(600);
    EXPECT_FALSE(control.UpdateAudioDynamicInfo(info, &result)) << c.name;
    Result status;
    control.GetStatus(&status);
    EXPECT_EQ(c.target, status.audio_target_bitrate) << c.name;
    EXPECT_EQ(c.red, status.audio_target_red_count) << c.name;
  }
}

TEST(AudioDynamicControlTest, AdaptationOffHoldsTheFixedBitrate) {
  OxuGlobalConfig::qos_config.enable_audio_bw_adpt = 0;
  mrtc::SimulatedClock clock(1000000);
  AudioDynamicControl control(Format{1, 16000, 32000}, nullptr, &clock);
  // Switched back on before the update, which shows that the control keeps the state it read when
  // constructed.
  OxuGlobalConfig::qos_config.enable_audio_bw_adpt = 1;
  Info info;
  info.twcc_lossrate = 0.4f;
  info.audio_avaliable_bandwidth = 20000;
  Result result;
  ASSERT_TRUE(control.UpdateAudioDynamicInfo(info, &result));
  EXPECT_EQ(24576, result.audio_target_bitrate);
  EXPECT_EQ(3, result.audio_target_red_count);
  // (3 x 5 + 4 x 61) x 400 + 8400, with 24576 / 400 = 61.
  EXPECT_EQ(112000, result.audio_target_red_bitrate);
}

TEST(AudioDynamicControlTest, LossFallsSlowlyAndDecisionsWaitHalfASecond) {
  mrtc::SimulatedClock clock(1000000);
  AudioDynamicControl control(Format{1, 16000, 32000}, nullptr, &clock);
  Info info;
  info.twcc_rtt = 100;
  info.audio_avaliable_bandwidth = 300000;
  info.video_avaliable_bandwidth = 500000;
  info.twcc_lossrate = 0.25f;
  Result result;
  ASSERT_TRUE(control.UpdateAudioDynamicInfo(info, &result));
  // The wanted count is 3, and the recent loss raises the allowance to 4, but 270 units hold just
  // 4 encodings of 66 units, the primary among them.
  EXPECT_EQ(3, result.audio_target_red_count);
  // The loss clears: no decision is taken within 500 ms, the smoothed loss falls by 1 % per
  // update (below 0.2 after 23), and the 20 s loss maximum keeps one copy more until it forgets
  // the loss.
  info.twcc_lossrate = 0.0f;
  clock.AdvanceTimeMilliseconds(100);
  EXPECT_FALSE(control.UpdateAudioDynamicInfo(info, &result));
  int updates = 0;
  bool changed = false;
  while (!changed && updates < 200) {
    // Each step equals the decision interval, so every update in the loop also decides.
    clock.AdvanceTimeMilliseconds(500);
    changed = control.UpdateAudioDynamicInfo(info, &result);
    ++updates;
  }
  ASSERT_TRUE(changed);
  // The bitrate stays at its 24576 cap throughout, so the RED count is what makes the update
  // report a change.
  EXPECT_EQ(2, result.audio_target_red_count);
  // 100 ms + 40 x 500 ms: the first decision after the 20 s window has passed.
  EXPECT_EQ(40, updates);
}

}  // namespace
}  // namespace mrtc_qos
