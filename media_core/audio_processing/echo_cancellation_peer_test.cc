// Echo cancellation on made echo scenes: espeak-ng speech played through a delayed, decaying
// room response with a little noise, cancelled with the module's settings.
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/audio_processing/echo_scene.h"
#include "tests/support/media_tools.h"

namespace tesmar_apm {
namespace {

void Show(const char* name, const EchoScene& scene, const std::vector<int16_t>& out) {
  std::printf("%s:", name);
  for (int s = 0; s < 20; s += 1) std::printf(" %.0f", Erle(scene, out, s, s + 1));
  std::printf(" | 5-20 %.1f\n", Erle(scene, out, 5, 20));
}

TEST(EchoCancellationPeerTest, Explore) {
  qx::test::TempDir dir("aec-scene");
  struct C { const char* name; int rate; double delay, erl, change, after; bool music; } cases[] = {
    {"16k d40 erl6", 16000, 40, 6, -1, -1, false},
    {"16k d200 erl12", 16000, 200, 12, -1, -1, false},
    {"16k change", 16000, 120, 8, 10, -1, false},
    {"48k change", 48000, 120, 8, 10, -1, false},
    {"16k change delay", 16000, 80, 8, 10, 180, false},
    {"16k music", 16000, 120, 8, -1, -1, true},
  };
  for (const C& c : cases) {
    EchoSceneSpec spec;
    spec.rate = c.rate; spec.delay_ms = c.delay; spec.erl_db = c.erl; spec.change_at_s = c.change;
    spec.delay_after_ms = c.after; spec.music = c.music;
    EchoScene scene = MakeEchoScene(dir.path(), spec);
    ASSERT_FALSE(scene.mic.empty());
    Show(c.name, scene, RunEchoCanceller(scene));
  }
  EchoSceneSpec spec;
  spec.near_talk = true;
  EchoScene scene = MakeEchoScene(dir.path(), spec);
  auto out = RunEchoCanceller(scene);
  spec.far_silent = true;
  EchoScene alone = MakeEchoScene(dir.path(), spec);
  auto out_alone = RunEchoCanceller(alone);
  auto dt = NearTalkFrames(scene, true);
  for (size_t f = 0; f < 500; ++f) dt[f] = false;
  std::printf("double talk: out %.2f dB, alone %.2f dB, near %.2f\n", FramesRmsDb(out, 16000, dt),
              FramesRmsDb(out_alone, 16000, dt), FramesRmsDb(scene.near, 16000, dt));
}

}  // namespace
}  // namespace tesmar_apm
