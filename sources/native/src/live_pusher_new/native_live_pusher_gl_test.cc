// The engine with video plugins but without a JVM: the custom input mode previews through the
// render on Mesa, so settings from another thread meet live capture-side plugins.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "gtest/gtest.h"
#include "sources/native/src/live_pusher_new/native_live_pusher.h"
#include "tests/support/gl_fixture.h"

// Mesa's gallium driver is unloaded at exit with allocations of its own still held, which the
// leak checker reports from an unknown module; the engine's own leaks are checked by the tests
// without GL.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "detect_leaks=0";
}

namespace engine {
namespace {

void IgnoreEvent(int, avcore::LivePusherCallbackData&, void*) {}

avcore::LivePusherConfig CustomVideoConfig() {
  avcore::LivePusherConfig config;
  config.enableCrashHandler = false;
  config.resolutionWidth = 320;
  config.resolutionHeight = 240;
  config.videoFormat = 5;  // I420
  config.qualityMode = -1;
  return config;
}

// Settings run on the Java thread while the queue starts and releases the render, the custom
// source, the detector and the encoders: they must never reach a released plugin or race the
// configuration (the sanitizer builds check both), and they do meet a previewing engine.
TEST(NativeLivePusherGlTest, SettingsRaceAVideoEngineStartingAndStopping) {
  ASSERT_NE(qx::test::GlDisplay(), EGL_NO_DISPLAY);
  NativeLivePusher engine;
  std::atomic<bool> stop{false};
  std::atomic<int> previewing_infos{0};
  std::thread settings([&] {
    bool mirror = false;
    while (!stop.load()) {
      mirror = !mirror;
      engine.ChangeResolution(320, 240);
      engine.SetPushMirror(mirror);
      engine.SetPreviewMirror(mirror);
      engine.SetDisplayMode(mirror ? 2 : 1);
      engine.NotifySurfaceChanged(320, 240);
      engine.SetVideoBitrate(300);
      engine.Snapshot(1, 0);
      engine.AddSeiInfo("sei", 3, 1, 0, false, false);
      engine.IsNetworkPushing();
      engine.SwitchCamera();
      const size_t size = 320 * 240 * 3 / 2;
      auto* picture = static_cast<uint8_t*>(std::malloc(size));
      std::memset(picture, 128, size);
      engine.InputStreamVideoData(picture, static_cast<int32_t>(size), 0, 320, 240, 320, 0);
      auto* pcm = static_cast<uint8_t*>(std::calloc(882, 1));
      engine.InputStreamAudioData(pcm, 882, 44100, 1, 0);
      LiveInfo info;
      if (engine.GetLiveInfo(&info) == kOk && engine.PluginAt(NativeLivePusher::kVideoRender)) {
        ++previewing_infos;
      }
    }
  });
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(engine.InitStream(CustomVideoConfig(), &IgnoreEvent, nullptr, nullptr), kOk);
    ASSERT_EQ(engine.StartPreviewStream(nullptr, 0, 0), kOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    engine.RunMonitorTickForTest();
    ASSERT_EQ(engine.UnInit(), kOk);
  }
  stop.store(true);
  settings.join();
  EXPECT_GT(previewing_infos.load(), 0);
}

}  // namespace
}  // namespace engine
