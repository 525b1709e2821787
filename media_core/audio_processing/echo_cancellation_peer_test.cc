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

TEST(EchoCancellationPeerTest, Explore) {
  qx::test::TempDir dir("aec-scene");
  for (int rate : {16000, 48000}) {
    EchoSceneSpec spec;
    spec.rate = rate;
    EchoScene scene = MakeEchoScene(dir.path(), spec);
    ASSERT_FALSE(scene.mic.empty());
    auto out = RunEchoCanceller(scene);
    for (int s = 0; s < 20; s += 2)
      std::printf("rate %d %d-%d s: ERLE %.1f dB\n", rate, s, s + 2, Erle(scene, out, s, s + 2));
    std::printf("rate %d 5-20: %.1f\n", rate, Erle(scene, out, 5, 20));
  }
}

}  // namespace
}  // namespace tesmar_apm
