// Echo cancellation on made echo scenes: espeak-ng speech (or aevalsrc chords) played through a
// delayed, decaying random room response with a little noise and cancelled with the module's
// settings (suppression mode 4, its default, and the coherence suppressor's mode 3 that
// parameter 102 selects), the delay unknown to the canceller. Measured: echo return loss
// enhancement over echo-only stretches, its recovery after the room changes, the near-end voice in
// double talk (astats against the same voice through the canceller with the far end silent), and
// the delay the core's estimator finds.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/audio_processing/echo_scene.h"
#include "media_core/audio_processing/noise_suppression_signals.h"
#include "media_core/audio_processing/tesmar_aec.h"
#include "tests/support/media_tools.h"

namespace tesmar_apm {
namespace {

void PrintWindows(const char* name, const EchoScene& scene, const std::vector<int16_t>& out) {
  std::printf("%s, ERLE per second:", name);
  for (int s = 0; s < 20; ++s) std::printf(" %.0f", Erle(scene, out, s, s + 1));
  std::printf("\n");
}

TEST(EchoCancellationPeerTest, EchoOnlyScenesReachTwentyFiveDecibels) {
  qx::test::TempDir dir("aec-scene");
  const struct {
    int rate;
    double delay_ms, erl_db;
    bool music;
    int nlp_mode;
  } cases[] = {
      {16000, 40, 6, false, 4},  {16000, 120, 8, false, 4},  {16000, 200, 12, false, 4},
      {16000, 120, 8, true, 4},  {48000, 40, 6, false, 4},   {48000, 120, 8, false, 4},
      {48000, 60, 10, false, 4}, {16000, 40, 6, false, 3},   {48000, 40, 6, false, 3},
      {16000, 120, 8, false, 3}, {48000, 200, 12, false, 3},
  };
  for (const auto& c : cases) {
    const EchoScene scene =
        MakeEchoScene(dir.path(), SceneSpec(c.rate, c.delay_ms, c.erl_db, c.music));
    ASSERT_FALSE(scene.mic.empty());
    const auto out = RunEchoCanceller(scene, c.nlp_mode);
    const double erle = Erle(scene, out, 5, 20);
    char name[96];
    std::snprintf(name, sizeof(name), "%d Hz, %s, delay %.0f ms, ERL %.0f dB, mode %d", c.rate,
                  c.music ? "chords" : "speech", c.delay_ms, c.erl_db, c.nlp_mode);
    PrintWindows(name, scene, out);
    std::printf("  5-20 s: %.1f dB\n", erle);
    EXPECT_GE(erle, 25.0) << name;
  }
}

TEST(EchoCancellationPeerTest, RecoversAfterTheRoomChanges) {
  qx::test::TempDir dir("aec-scene");
  for (int rate : {16000, 48000}) {
    for (int mode : {3, 4}) {
      const EchoScene scene = MakeEchoScene(dir.path(), SceneSpec(rate, 120, 8, false, 10));
      ASSERT_FALSE(scene.mic.empty());
      const auto out = RunEchoCanceller(scene, mode);
      char name[64];
      std::snprintf(name, sizeof(name), "%d Hz, mode %d, change at 10 s", rate, mode);
      PrintWindows(name, scene, out);
      EXPECT_GE(Erle(scene, out, 5, 10), 25.0) << name;
      const double after = Erle(scene, out, 13, 20);
      std::printf("  13-20 s: %.1f dB\n", after);
      // Above 20 dB in every second from 3 s after the change on.
      for (int t = 13; t < 20; ++t) EXPECT_GE(Erle(scene, out, t, t + 1), 20.0) << name << t;
    }
  }
}

// The core's delay estimator on speech through the room: 96 ms at 16 kHz is 12 blocks of 128.
TEST(EchoCancellationPeerTest, FindsTheEchoPathDelayWithinThreeSeconds) {
  qx::test::TempDir dir("aec-scene");
  const EchoScene scene = MakeEchoScene(dir.path(), SceneSpec(16000, 96, 8));
  ASSERT_FALSE(scene.mic.empty());
  size_t found = 0;
  int last = -2;
  RunEchoCanceller(scene, 4, [&](TesmarAec* aec, size_t frame) {
    TesmarAecInfo info;
    ASSERT_EQ(0, Aec_GetInfo(aec, &info));
    last = info.estDelay;
    if (found == 0 && last == 12) found = frame;
  });
  std::printf("12 blocks found after %zu frames\n", found);
  EXPECT_GT(found, 0u);
  EXPECT_LE(found, 300u);
  EXPECT_EQ(12, last);
}

std::vector<int16_t> Gather(const std::vector<int16_t>& x, int rate,
                            const std::vector<bool>& frames) {
  std::vector<int16_t> out;
  const int frame = rate / 100;
  for (size_t f = 0; f < frames.size(); ++f) {
    if (!frames[f]) continue;
    out.insert(out.end(), x.begin() + f * frame, x.begin() + (f + 1) * frame);
  }
  return out;
}

double AstatsRms(const qx::test::TempDir& dir, const std::string& name,
                 const std::vector<int16_t>& pcm) {
  const std::string path = dir.File(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return NAN;
  std::fwrite(pcm.data(), 2, pcm.size(), f);
  std::fclose(f);
  return AstatsOverall(path, "RMS level dB");
}

TEST(EchoCancellationPeerTest, NearEndVoiceSurvivesDoubleTalk) {
  qx::test::TempDir dir("aec-scene");
  for (int mode : {3, 4}) {
    EchoSceneSpec spec = SceneSpec(16000, 120, 8);
    spec.near_talk = true;
    const EchoScene scene = MakeEchoScene(dir.path(), spec);
    ASSERT_FALSE(scene.mic.empty());
    spec.far_silent = true;
    const EchoScene alone = MakeEchoScene(dir.path(), spec);
    ASSERT_FALSE(alone.mic.empty());
    const auto out = RunEchoCanceller(scene, mode);
    const auto out_alone = RunEchoCanceller(alone, mode);
    // Near-end stretches during far-end speech, once the canceller has converged.
    auto frames = NearTalkFrames(scene, true);
    for (size_t f = 0; f < 800 && f < frames.size(); ++f) frames[f] = false;
    size_t count = 0;
    for (bool b : frames) count += b;
    ASSERT_GT(count, 100u);
    const double with_far = AstatsRms(dir, "double_talk.pcm", Gather(out, scene.rate, frames));
    const double without = AstatsRms(dir, "near_alone.pcm", Gather(out_alone, scene.rate, frames));
    const double erle = Erle(scene, out, 8, 20);
    std::printf(
        "mode %d: near end in double talk %.2f dB, alone %.2f dB (%zu frames); ERLE "
        "outside the near-end talk %.1f dB\n",
        mode, with_far, without, count, erle);
    ASSERT_FALSE(std::isnan(with_far));
    ASSERT_FALSE(std::isnan(without));
    EXPECT_GE(with_far, without - 3.0) << mode;
    // And the echo is still taken out where the near end is silent.
    EXPECT_GE(erle, 25.0) << mode;
  }
}

// The near-end voice 2 dB above the echo, at 16 kHz (both suppression modes) and 48 kHz (the
// default mode 4): in double talk it stays within 3 dB of its level with the far end silent.
TEST(EchoCancellationPeerTest, NearVoiceTwoDecibelsAboveTheEchoSurvivesDoubleTalk) {
  qx::test::TempDir dir("aec-close");
  for (int rate : {16000, 48000}) {
    EchoSceneSpec spec = SceneSpec(rate, 120, 2);
    spec.seconds = rate == 48000 ? 14.0 : 20.0;  // the 48 kHz echo path is costly to make
    spec.near_talk = true;
    const EchoScene scene = MakeEchoScene(dir.path(), spec);
    spec.far_silent = true;
    const EchoScene alone = MakeEchoScene(dir.path(), spec);
    ASSERT_FALSE(scene.mic.empty() || alone.mic.empty());
    for (int mode : {3, 4}) {
      if (rate == 48000 && mode == 3) continue;  // the default mode is enough at 48 kHz
      const DoubleTalk d = MeasureDoubleTalk(scene, alone, mode);
      std::printf("%d Hz, mode %d: near end loses %.2f dB in double talk, ERLE %.1f dB\n", rate,
                  mode, d.loss_db(), d.erle_db);
      EXPECT_LT(d.loss_db(), 3.0) << rate << " mode " << mode;
      EXPECT_GE(d.erle_db, 25.0) << rate << " mode " << mode;
    }
  }
}

// Double talk over the scene set: the near-end voice 2 and 8 dB above the echo, two rooms and two
// delays, every suppression mode. In each the near voice keeps within 3 dB of its level with the
// far end silent, comes out no louder than that (echo left in the near-end stretches would raise
// it) and the echo is still taken out where the near end is silent.
TEST(EchoCancellationPeerTest, DoubleTalkLossPerSuppressionModeOverTheSceneSet) {
  qx::test::TempDir dir("aec-double-talk");
  const std::vector<DoubleTalkRow> rows = MeasureDoubleTalkSceneSet(dir.path());
  ASSERT_EQ(8u, rows.size());
  PrintDoubleTalkTable(rows);
  for (const DoubleTalkRow& row : rows) {
    for (int mode = 0; mode < kSuppressionModes; ++mode) {
      const DoubleTalk& d = row.modes[mode];
      const std::string name = "+" + std::to_string(static_cast<int>(row.erl_db)) + " dB, room " +
                               std::to_string(row.room) + ", " +
                               std::to_string(static_cast<int>(row.delay_ms)) + " ms, mode " +
                               std::to_string(mode);
      EXPECT_LT(d.loss_db(), 3.0) << name;
      EXPECT_GT(d.loss_db(), -0.5) << name;
      EXPECT_GE(d.erle_db, 40.0) << name;
    }
  }
}

// The comfort noise the suppressor's rule gives in echo-only stretches: to each suppressed bin it
// adds its noise estimate with a random phase, sqrt(noise_pow) x sqrt(1 - gain^2), which after the
// inverse transform's 2 / 256 and the overlap-add is a power of 2 / 65536 x the sum of noise_pow
// over bins 1 .. 128 where the gain is near 0. The estimate is a minimum of the smoothed near
// power that starts at 2000 per bin and, over a background louder than that, only rises by
// 0.02 % per block after the first 51 blocks, up to 20000; for the first 500 x 2 blocks (16 kHz)
// the noise taken is a slow average of it instead. Over a -65 dBFS background (86900 per bin)
// that rule gives far less than the background: -84 dBFS at 5 s, -81 dBFS once the minimum itself
// is taken at 8 s, -79 dBFS at 20 s, and its cap, -71.4 dBFS, only after some 90 s. So this checks
// the rule's value, not the background.
double RuleComfortNoiseDb(const std::vector<bool>& frames) {
  std::vector<double> noise;  // per 16 kHz block
  double d_min = 2000.0, d_init = 0.0;
  for (int counter = 0, block = 0; block < static_cast<int>(frames.size() * 5 / 4) + 2; ++block) {
    if (counter > 50) d_min = std::min(d_min * 1.0002, 20000.0);
    if (counter < 1000) {
      ++counter;
      d_init = d_min > d_init ? 0.999 * d_init + 0.001 * d_min : d_min;
      noise.push_back(d_init);
    } else {
      noise.push_back(d_min);
    }
  }
  double power = 0;
  size_t count = 0;
  for (size_t f = 0; f < frames.size(); ++f) {
    if (!frames[f]) continue;
    // Blocks of 128 processed after frame f: 1.25 per 10 ms frame.
    power += 2.0 / 65536.0 * 128.0 * noise[(f + 1) * 5 / 4 - 1];
    ++count;
  }
  return 10.0 * std::log10(power / count / (32768.0 * 32768.0));
}

// Comfort noise in echo-only stretches over a -65 dBFS background, over the scene set's rooms and
// delays: the suppressor's noise estimate follows its rule, the default mode 4 (which takes the
// echo stretches down to its comfort noise) outputs the rule's value within 3 dB, and mode 3,
// whose gain stays above 0 in some scenes, lies between the rule's value and the background.
TEST(EchoCancellationPeerTest, ComfortNoiseFollowsItsRuleInEchoOnlyStretches) {
  qx::test::TempDir dir("aec-comfort");
  std::printf("| scene | mode | output | background | noise estimate | rule |\n");
  for (double delay : {60.0, 120.0}) {
    for (int room : {1, 2}) {
      EchoSceneSpec spec = RoomSceneSpec(room, delay, 8);
      spec.noise_dbfs = -65.0;
      const EchoScene scene = MakeEchoScene(dir.path(), spec);
      ASSERT_FALSE(scene.mic.empty());
      const double rule = RuleComfortNoiseDb(EchoOnlyFrames(scene, 5.0));
      for (int mode : {3, 4}) {
        const ComfortNoise c = MeasureComfortNoise(scene, mode);
        std::printf(
            "| room %d, delay %.0f ms | %d | %.1f dBFS | %.1f dBFS | %.1f dBFS | %.1f dBFS |\n",
            room, delay, mode, c.output_db, c.background_db, c.formula_db, rule);
        const std::string name = "room " + std::to_string(room) + ", " +
                                 std::to_string(static_cast<int>(delay)) + " ms, mode " +
                                 std::to_string(mode);
        EXPECT_NEAR(-65.0, c.background_db, 0.5) << name;
        EXPECT_LT(rule, c.background_db - 3.0) << name;
        EXPECT_NEAR(rule, c.formula_db, 0.5) << name;
        if (mode == 4) {
          EXPECT_NEAR(rule, c.output_db, 3.0) << name;
        } else {
          EXPECT_GE(c.output_db, rule - 3.0) << name;
          EXPECT_LE(c.output_db, c.background_db + 1.0) << name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tesmar_apm
