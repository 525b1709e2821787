#include "sources/native/src/live_pusher_new/native_live_pusher.h"

#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/crash/crash_signal_handler.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/audio_encoder/audio_encoder_plugin.h"
#include "media_core/plugin_qel/audio_process/audio_process_plugin2.h"
#include "media_core/plugin_qel/live_player/live_player_plugin.h"
#include "media_core/plugin_qel/video_encoder/video_encoder_plugin.h"
#include "sources/native/src/live_pusher_new/event_texts.h"
#include "sources/native/src/live_pusher_new/push_url_check.h"
#include "sources/native/src/live_pusher_new/testing/virtual_audio_for_engines.h"
#include "tests/support/event_log.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tools.h"

namespace engine {
namespace {

// The events an engine delivers, with their data and the name of the thread that delivered each.
using EventLog = qx::test::EventLog<uint32_t, avcore::LivePusherCallbackData>;

void OnEvent(int code, avcore::LivePusherCallbackData& payload, void* user) {
  static_cast<EventLog*>(user)->Add(static_cast<uint32_t>(code), payload);
}

// Without a JVM there is no Java microphone: every engine of these tests records from the
// virtual devices.
test::VirtualAudioForEngines g_virtual_audio;

// Without a JVM the camera cannot open, so the state machine is driven with an audio-only
// configuration, whose preview starts no capture (the camera path runs in the JVM tests).
avcore::LivePusherConfig TestConfig() {
  avcore::LivePusherConfig config;
  config.enableCrashHandler = false;
  config.audioOnly = true;
  return config;
}

// An initialisation refused for its missing event callback keeps nothing of the call: the
// engine is destroyed without calling the release callback it was offered and without events.
TEST(NativeLivePusherTest, NeverInitialisedEngineIsDestroyedQuietly) {
  static int releases = 0;
  EventLog log;
  auto engine = std::make_unique<NativeLivePusher>();
  EXPECT_EQ(engine->state(), kStateCreated);
  EXPECT_EQ(engine->InitWithConfig(
                TestConfig(), nullptr, [](void*, void*) { ++releases; }, &log),
            kInvalidParam);
  EXPECT_FALSE(engine->release_pending());
  EXPECT_EQ(engine->UnInit(), kInvalidState);
  engine.reset();
  EXPECT_EQ(releases, 0);
  EXPECT_TRUE(log.Codes().empty());
}

TEST(NativeLivePusherTest, InitChecksCallbackAndState) {
  EventLog log;
  NativeLivePusher engine;
  EXPECT_EQ(engine.InitWithConfig(TestConfig(), nullptr, nullptr, &log), kInvalidParam);
  ASSERT_EQ(engine.InitWithConfig(TestConfig(), &OnEvent, nullptr, &log), kOk);
  EXPECT_EQ(engine.InitWithConfig(TestConfig(), &OnEvent, nullptr, &log), kInvalidState);
  EXPECT_EQ(engine.state(), kStateInitialised);
  ASSERT_TRUE(log.WaitFor(kEventInitDone));
  EXPECT_EQ(log.Threads()[0], "live_pusher_tid");
}

TEST(NativeLivePusherTest, AudioProfile23ForcesSampleRate) {
  EventLog log;
  NativeLivePusher engine;
  auto config = TestConfig();
  config.audioProfile = 23;
  config.audioSample = 48000;
  ASSERT_EQ(engine.InitWithConfig(config, &OnEvent, nullptr, &log), kOk);
  EXPECT_EQ(engine.ConfigSnapshot().audioSample, 44100);
}

TEST(NativeLivePusherTest, NonPositiveRatesFallBackToDefaults) {
  EventLog log;
  NativeLivePusher engine;
  auto config = TestConfig();
  config.fps = 0;
  config.resolutionWidth = -5;
  config.qualityMode = 7;  // no table: the sizes stay as given
  ASSERT_EQ(engine.InitWithConfig(config, &OnEvent, nullptr, &log), kOk);
  EXPECT_EQ(engine.ConfigSnapshot().fps, 25);
  EXPECT_EQ(engine.ConfigSnapshot().resolutionWidth, 720);
}

TEST(NativeLivePusherTest, WatermarksReachTheRenderOnlyWithAReadablePicture) {
  qx::test::TempDir dir;
  const std::string png = dir.File("mark.png");
  {
    // A red 16x8 RGBA picture.
    std::vector<uint8_t> pixels(16 * 8 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = 255;
      pixels[i + 3] = 255;
    }
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = 16;
    image.height = 8;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_NE(png_image_write_to_file(&image, png.c_str(), 0, pixels.data(), 0, nullptr), 0);
  }
  const std::string missing = dir.File("missing.png");
  EventLog log;
  NativeLivePusher engine;
  struct Case {
    bool inited;
    const char* path;
    int32_t expected;
  } cases[] = {
      {false, png.c_str(), kInvalidState},    {true, png.c_str(), kOk},
      {true, missing.c_str(), kInvalidParam}, {true, "", kInvalidParam},
      {true, nullptr, kInvalidParam},
  };
  for (const Case& c : cases) {
    if (c.inited && !engine.inited()) {
      ASSERT_EQ(engine.InitWithConfig(TestConfig(), &OnEvent, nullptr, &log), kOk);
    }
    SCOPED_TRACE(c.path == nullptr ? "null" : c.path);
    EXPECT_EQ(engine.AddWaterMark(c.path, 0.5f, 0.5f, 0.2f, 0.1f), c.expected);
    EXPECT_EQ(engine.AddPushImage(c.path, c.path), c.expected);
  }
  EXPECT_EQ(engine.AddPushImage(nullptr, png.c_str()), kOk);  // one picture is enough
  EXPECT_EQ(engine.AddPushImage(png.c_str(), missing.c_str()), kInvalidParam);
  EXPECT_EQ(engine.SetWaterMarkVisible(false), kOk);
  EXPECT_EQ(engine.RemovePushImage(), kOk);
  EXPECT_EQ(engine.UnInit(), kOk);
  EXPECT_EQ(engine.SetWaterMarkVisible(true), kInvalidState);
}

// A PNG file that claims `width` x `height` pixels with no picture data behind its header:
// enough for what reads the size alone.
std::string PngHeaderOnly(uint32_t width, uint32_t height) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  auto chunk = [&be32](const std::string& type_and_data) {
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(type_and_data.data()), type_and_data.size()));
    return be32(static_cast<uint32_t>(type_and_data.size() - 4)) + type_and_data + be32(crc);
  };
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         chunk("IHDR" + be32(width) + be32(height) + std::string("\x08\x06\0\0\0", 5)) +
         chunk("IDAT") + chunk("IEND");
}

// Requests the engine refuses reach the app as a "requestRefused" report naming the request,
// also those whose Java call returns nothing; the engine takes the next request as before.
TEST(NativeLivePusherTest, RefusedRequestsAreReportedToTheApp) {
  qx::test::TempDir dir;
  const std::string huge = dir.File("huge.png");
  {
    std::ofstream out(huge, std::ios::binary);
    out << PngHeaderOnly(20000, 20000);
  }
  const std::string missing = dir.File("missing.png");
  EventLog log;
  NativeLivePusher engine;
  ASSERT_EQ(engine.InitWithConfig(TestConfig(), &OnEvent, nullptr, &log), kOk);
  ASSERT_TRUE(log.WaitFor(kEventInitDone));
  const struct {
    const char* request;
    std::function<void()> call;
  } cases[] = {
      {"addLiveWaterMark",
       [&] { EXPECT_NE(engine.AddWaterMark(huge.c_str(), 0.5f, 0.5f, 0.2f, 0.2f), kOk); }},
      {"addLiveWaterMark",
       [&] { EXPECT_NE(engine.AddWaterMark(missing.c_str(), 0.5f, 0.5f, 0.2f, 0.2f), kOk); }},
      {"addNativePushImage", [&] { EXPECT_NE(engine.AddPushImage(huge.c_str(), nullptr), kOk); }},
      {"addNativeAddons",
       [&] {
         EXPECT_LT(engine.AddAnimatedImages(dir.path().c_str(), 0, 1000, 0.5f, 0.5f, 0.2f, 0.2f, 0,
                                            false),
                   0);
       }},
      {"changeNativeResolution", [&] { engine.ChangeResolution(-2, 720); }},
      {"snapshotNative", [&] { engine.Snapshot(0, 100); }},
      // I420 pictures while videoFormat keeps its default 0: reported once, not per picture.
      {"inputNativeStreamVideoData",
       [&] {
         for (int i = 0; i < 3; ++i) {
           engine.InputStreamVideoData(static_cast<uint8_t*>(std::calloc(320 * 240 * 3 / 2, 1)),
                                       320 * 240 * 3 / 2, 0, 320, 240, 320, 0);
         }
       }},
  };
  constexpr uint32_t kMarker = 0x1235;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const size_t before = log.Events().size();
    c.call();
    engine.PluginMsgProcess(
        std::make_shared<avcore::ExEventMsg>(kMarker, 0, 0, 0, 0, 0, 0, "", ""));
    ASSERT_TRUE(log.WaitFor(kMarker, static_cast<int>(&c - cases) + 1));
    const auto events = log.Events();
    int refusals = 0;
    for (size_t i = before; i < events.size(); ++i) {
      if (events[i].code != avcore::kEventReportCode) continue;
      ++refusals;
      EXPECT_EQ(events[i].payload.text1, "requestRefused");
      EXPECT_NE(events[i].payload.text2.find(std::string("\"request\":\"") + c.request + "\""),
                std::string::npos)
          << events[i].payload.text2;
    }
    EXPECT_EQ(refusals, 1);
  }
  // The engine goes on: a readable watermark is taken.
  const std::string small = dir.File("small.png");
  {
    std::vector<uint8_t> pixels(4 * 4 * 4, 255);
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = 4;
    image.height = 4;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_NE(png_image_write_to_file(&image, small.c_str(), 0, pixels.data(), 0, nullptr), 0);
  }
  EXPECT_EQ(engine.AddWaterMark(small.c_str(), 0.5f, 0.5f, 0.2f, 0.2f), kOk);
  EXPECT_EQ(engine.UnInit(), kOk);
}

TEST(NativeLivePusherTest, BackgroundMusicOperationsReachThePlayer) {
  EventLog log;
  NativeLivePusher engine;
  EXPECT_EQ(engine.setBGMLoop(true), kInvalidState);
  EXPECT_EQ(engine.pauseBGM(), kInvalidState);
  EXPECT_EQ(engine.startBGMAsync("/tmp/music.mp3"), kInvalidState);
  ASSERT_EQ(engine.InitWithConfig(TestConfig(), &OnEvent, nullptr, &log), kOk);
  // Nothing was started: the player answers for its own state.
  EXPECT_EQ(engine.setBGMLoop(true), kOk);
  EXPECT_EQ(engine.pauseBGM(), avcore::kBGMWrongState);
  EXPECT_EQ(engine.resumeBGM(), avcore::kBGMWrongState);
  EXPECT_EQ(engine.stopBGM(), avcore::kBGMWrongState);
  EXPECT_EQ(engine.startBGMAsync(nullptr), kInvalidParam);
  EXPECT_EQ(engine.startBGMAsync(""), kInvalidParam);
  EXPECT_EQ(engine.UnInit(), kOk);
}

TEST(NativeLivePusherTest, MixedStreamsNeedAnInitialisedRender) {
  EventLog log;
  NativeLivePusher engine;
  MixVideoStreamInfo info;
  info.width = 64;
  info.height = 32;
  info.w = 0.25f;
  info.h = 0.25f;
  EXPECT_EQ(engine.AddMixVideoStream(info), kInvalidState);
  EXPECT_EQ(engine.MixVideoRequireMain(11, true), kInvalidState);
  EXPECT_EQ(engine.MixVideoChangePosition(11, 0, 0, 1, 1), kInvalidState);
  ASSERT_EQ(engine.InitWithConfig(TestConfig(), &OnEvent, nullptr, &log), kOk);
  // An audio-only engine never initialises its render: no flow is made.
  EXPECT_EQ(engine.AddMixVideoStream(info), -1);
  // Pictures for streams nobody takes are released (the sanitizer builds see a leak).
  engine.InputMixVideoStreamData(11, static_cast<uint8_t*>(std::malloc(64 * 32 * 3 / 2)),
                                 64 * 32 * 3 / 2, 1000, 64, 32, 64, 0);
  engine.InputStreamVideoData(static_cast<uint8_t*>(std::malloc(16)), 16, 1000, 4, 2, 4, 0);
  EXPECT_EQ(engine.UnInit(), kOk);
}

TEST(NativeLivePusherTest, PreviewAndPushStates) {
  EventLog log;
  NativeLivePusher engine;
  ASSERT_EQ(engine.InitWithConfig(TestConfig(), &OnEvent, nullptr, &log), kOk);
  EXPECT_EQ(engine.StartPush("rtmp://127.0.0.1:1/live/key", true), kInvalidState);
  EXPECT_EQ(engine.StartPreview(nullptr, 0, 0, true), kOk);
  EXPECT_EQ(engine.StartPreview(nullptr, 0, 0, true), kInvalidState);
  EXPECT_EQ(engine.state(), kStatePreviewing);  // audio only: previewing, nothing started
  EXPECT_EQ(engine.StartPush(nullptr, true), kInvalidParam);
  EXPECT_EQ(engine.StartPush("http://example/live", true), kInvalidParam);
  EXPECT_FALSE(engine.IsPushing());
  // A real-time URL starts the publish (nothing answers on loopback; the stop ends it).
  EXPECT_EQ(engine.StartPush("quor://127.0.0.1/live/key?t=1@sfu_ip=127.0.0.1&sfu_port=9", true),
            kOk);
  EXPECT_TRUE(engine.IsPushing());
  EXPECT_EQ(engine.StopPush(), 0);
  for (int i = 0; i < 500 && engine.IsPushing(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(engine.IsPushing());
  EXPECT_EQ(engine.ReconnectPush("rtmp://127.0.0.1:1/live/key", true), kInvalidState);
  EXPECT_EQ(engine.Resume(true), kOk);
  EXPECT_EQ(engine.StopPreview(), 0);
  EXPECT_TRUE(log.WaitFor(kEventPreviewStopped));
  EXPECT_EQ(engine.UnInit(), kOk);
  EXPECT_EQ(engine.state(), kStateCreated);
  EXPECT_EQ(engine.UnInit(), kInvalidState);
}

// The audio settings act while previewing (the processing plugin of this build has no noise
// suppressor, so only the recorded settings are visible) and are refused, without touching a
// plugin, before the preview and once the engine is released.
TEST(NativeLivePusherTest, AudioSettingsReachTheProcessingPlugin) {
  EventLog log;
  NativeLivePusher engine;
  ASSERT_EQ(engine.InitWithConfig(TestConfig(), &OnEvent, nullptr, &log), kOk);
  auto process = std::dynamic_pointer_cast<avcore::AudioProcessPlugin2>(
      engine.PluginAt(NativeLivePusher::kAudioProcess));
  ASSERT_NE(process, nullptr);
  ASSERT_NE(engine.PluginAt(NativeLivePusher::kAudioDevice), nullptr);
  // Before the preview every setting is refused.
  EXPECT_EQ(engine.SetMute(true), kInvalidState);
  engine.SetBackgroundMusicVolume(3);
  EXPECT_EQ(engine.ConfigSnapshot().bgmVolume, -1);

  ASSERT_EQ(engine.StartPreview(nullptr, 0, 0, true), kOk);
  engine.setDenoise(true);
  engine.setDenoise(false);
  EXPECT_EQ(engine.SetMute(true), kOk);
  EXPECT_TRUE(engine.ConfigSnapshot().mute);
  engine.SetHeadSet(true);
  EXPECT_TRUE(engine.ConfigSnapshot().headSetOn);
  engine.SetCaptureAudioVolume(5);
  engine.SetBackgroundMusicVolume(3);
  EXPECT_EQ(engine.ConfigSnapshot().bgmVolume, 3);
  // Outside the mixer's steps: refused, the stored volume stays.
  engine.SetBackgroundMusicVolume(30);
  EXPECT_EQ(engine.ConfigSnapshot().bgmVolume, 3);
  engine.setEarsBack(true);
  engine.setEarsBack(false);
  engine.SetAppBackgroundState(true);
  EXPECT_EQ(engine.UnInit(), kOk);
  EXPECT_EQ(engine.PluginAt(NativeLivePusher::kAudioProcess), nullptr);
  engine.setDenoise(true);
  engine.SetCaptureAudioVolume(10);
  EXPECT_EQ(engine.SetMute(false), kInvalidState);
  EXPECT_TRUE(engine.ConfigSnapshot().mute);
}

// Configurations no encoder or stream can carry are refused at init with a log line naming
// the field; a frame rate of 0 is replaced by the default, as for the other rates.
TEST(NativeLivePusherTest, BadConfigurationsAreRefusedAtInit) {
  struct Case {
    const char* name;
    void (*change)(avcore::LivePusherConfig*);
    int32_t result;
    const char* line;
  };
  const Case cases[] = {
      {"fps 0", [](avcore::LivePusherConfig* c) { c->fps = 0; }, kOk,
       "config fps=0 is not positive, using 25"},
      {"fps 121", [](avcore::LivePusherConfig* c) { c->fps = 121; }, kInvalidParam,
       "fps=121 is above 120"},
      {"fps 100000", [](avcore::LivePusherConfig* c) { c->fps = 100000; }, kInvalidParam,
       "fps=100000 is above 120"},
      {"bitrate 0", [](avcore::LivePusherConfig* c) { c->targetBitrate = 0; }, kInvalidParam,
       "targetBitrate=0 kbit/s is outside"},
      {"bitrate -800", [](avcore::LivePusherConfig* c) { c->initialBitrate = -800; }, kInvalidParam,
       "initialBitrate=-800 kbit/s is outside"},
      {"bitrate INT_MAX", [](avcore::LivePusherConfig* c) { c->minBitrate = 2147483647; },
       kInvalidParam, "minBitrate=2147483647 kbit/s is outside"},
      {"1x1",
       [](avcore::LivePusherConfig* c) {
         c->resolutionWidth = 1;
         c->resolutionHeight = 1;
       },
       kInvalidParam, "resolution 1x1 is not"},
      {"641x361",
       [](avcore::LivePusherConfig* c) {
         c->resolutionWidth = 641;
         c->resolutionHeight = 361;
       },
       kInvalidParam, "resolution 641x361 is not"},
      {"640x361", [](avcore::LivePusherConfig* c) { c->resolutionHeight = 361; }, kInvalidParam,
       "resolution 720x361 is not"},
      {"4097x2161",
       [](avcore::LivePusherConfig* c) {
         c->resolutionWidth = 4097;
         c->resolutionHeight = 2161;
       },
       kInvalidParam, "resolution 4097x2161 is not"},
      {"4096x4096",
       [](avcore::LivePusherConfig* c) {
         c->resolutionWidth = 4096;
         c->resolutionHeight = 4096;
       },
       kInvalidParam, "resolution 4096x4096 is not"},
      {"3840x2160",
       [](avcore::LivePusherConfig* c) {
         c->resolutionWidth = 3840;
         c->resolutionHeight = 2160;
       },
       kOk, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qx::test::LogCapture sink(rtc::LS_VERBOSE);
    EventLog log;
    NativeLivePusher engine;
    avcore::LivePusherConfig config = TestConfig();
    c.change(&config);
    EXPECT_EQ(engine.InitWithConfig(config, &OnEvent, nullptr, &log), c.result);
    if (c.line != nullptr) {
      bool found = false;
      for (const std::string& line : sink.lines()) found |= line.find(c.line) != std::string::npos;
      EXPECT_TRUE(found) << c.line;
    }
    if (c.result == kOk) {
      EXPECT_EQ(engine.UnInit(), kOk);
    } else {
      EXPECT_FALSE(engine.inited());
    }
  }
}

// Bad push URLs fail at the call with -2 and an event that names the problem, before the RTMP
// pusher exists (so nothing connects), and the engine still takes a good push afterwards.
TEST(NativeLivePusherTest, BadPushUrlsAreRefusedAtTheCall) {
  EventLog log;
  NativeLivePusher engine;
  ASSERT_EQ(engine.InitWithConfig(TestConfig(), &OnEvent, nullptr, &log), kOk);
  ASSERT_EQ(engine.StartPreview(nullptr, 0, 0, true), kOk);
  const std::string base = "rtmp://127.0.0.1";
  struct Case {
    std::string url;
    bool null;
    const char* problem;
  };
  const Case cases[] = {
      {"", true, "no push url"},
      {"", false, "no push url"},
      {base + ":abc/live/s", false, "Invalid port number!"},
      {base + ":0/live/s", false, "Invalid port number!"},
      {base + ":-1/live/s", false, "Invalid port number!"},
      {base + ":65536/live/s", false, "Invalid port number!"},
      {base + ":99999/live/s", false, "Invalid port number!"},
      {base + "/live/s\r\nFCPublish", false, "control character"},
      {base + "/live/s\n", false, "control character"},
      {base + "/live/s\xc0\x80x", false, "control character"},  // a Java NUL
      {base + "/live/" + std::string(1 << 20, 'a'), false, "too long (1048598 characters"},
      {base + "/live/" + std::string(1024 - 22, 'a'), false, "too long (1024 characters"},
      {"http://127.0.0.1/live/s", false, "scheme is not rtmp or quor"},
      {"rtmpx://127.0.0.1/live/s", false, "Unknown protocol!"},
      {"rtmp://user:pw@127.0.0.1/live/s", false, "credentials"},
      {"quor://127.0.0.1/live/s@sfu_ip=127.0.0.1&sfu_port=70000", false,
       "sfu_port \"70000\" is not a number from 1 to 65535"},
      {"quor://127.0.0.1/live/s@sfu_ip=127.0.0.1&sfu_port=0", false, "sfu_port \"0\""},
      {"quor://127.0.0.1/live/s@sfu_ip=127.0.0.1&sfu_port=9000x", false, "sfu_port \"9000x\""},
      {"quor://127.0.0.1:65536/live/s", false, "url port \"65536\" is not a number"},
      {"quor://127.0.0.1:/live/s", false, "url port \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    EXPECT_EQ(engine.StartPush(c.null ? nullptr : c.url.c_str(), true), kInvalidParam);
    EXPECT_FALSE(engine.IsPushing());
    EXPECT_EQ(engine.PluginAt(NativeLivePusher::kRtmpPusher), nullptr);
    EXPECT_EQ(engine.PluginAt(NativeLivePusher::kQuorPusher), nullptr);
  }
  EXPECT_TRUE(log.WaitFor(kEventBadPushUrl, static_cast<int>(std::size(cases))));
  std::vector<avcore::LivePusherCallbackData> refused;
  for (const auto& e : log.Events()) {
    if (e.code == kEventBadPushUrl) refused.push_back(e.payload);
  }
  ASSERT_EQ(refused.size(), std::size(cases));
  for (size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(refused[i].text1, "invalidPushUrl");
    EXPECT_NE(refused[i].text2.find(cases[i].problem), std::string::npos)
        << cases[i].problem << " / " << refused[i].text2;
  }
  // A URL of 1023 characters is taken (the push itself then fails to connect: no server).
  const std::string longest = base + ":1/live/" + std::string(1023 - 24, 'a');
  ASSERT_EQ(longest.size(), 1023u);
  EXPECT_EQ(PushUrlProblem(longest), "");
  EXPECT_EQ(engine.UnInit(), kOk);
}

// The plugins of a second initialisation are released as well: the release pass is armed
// again by each initialisation.
TEST(NativeLivePusherTest, SecondInitialisationReleasesItsPlugins) {
  EventLog log;
  NativeLivePusher engine;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(engine.InitWithConfig(TestConfig(), &OnEvent, nullptr, &log), kOk);
    auto detect = engine.PluginAt(NativeLivePusher::kVideoDetect);
    ASSERT_NE(detect, nullptr) << "round " << round;
    ASSERT_EQ(engine.UnInit(), kOk);
    EXPECT_EQ(engine.PluginAt(NativeLivePusher::kVideoDetect), nullptr) << "round " << round;
    EXPECT_TRUE(detect->IsUnInited()) << "round " << round;
  }
}

// With the crash handler on, initialisation installs it and announces each report an earlier
// run left, once; UnInit puts the previous handler back. With it off nothing is installed and no
// report is touched.
TEST(NativeLivePusherTest, CrashHandlerIsInstalledAtInitAndEarlierReportsAnnouncedOnce) {
  qx::test::TempDir dir;
  const std::string reports = dir.path() + "/crash";
  ASSERT_EQ(mkdir(reports.c_str(), 0700), 0);
  const std::string report = reports + "/Crash_Signal_AbCd1234_77_20270101-120000.log";
  std::ofstream(report) << "native crash report\n";
  auto exists = [](const std::string& path) { return access(path.c_str(), F_OK) == 0; };
  auto segv_handler = [] {
    struct sigaction action;
    sigaction(SIGSEGV, nullptr, &action);
    return reinterpret_cast<void*>(action.sa_sigaction);
  };
  void* const before = segv_handler();
  const int installs = crash::CrashSignalHandlerInstalls();

  auto config = TestConfig();
  config.SDK_CACHE_PATH = dir.path();
  {
    EventLog log;
    NativeLivePusher engine;
    ASSERT_EQ(engine.InitWithConfig(config, &OnEvent, nullptr, &log), kOk);
    ASSERT_TRUE(log.WaitFor(kEventInitDone));
    EXPECT_EQ(crash::CrashSignalHandlerInstalls(), installs);
    EXPECT_EQ(segv_handler(), before);
    EXPECT_EQ(log.Count(kEventCrashReport), 0);
    EXPECT_EQ(engine.UnInit(), kOk);
  }
  EXPECT_TRUE(exists(report));

  config.enableCrashHandler = true;
  for (int round = 0; round < 2; ++round) {
    EventLog log;
    NativeLivePusher engine;
    ASSERT_EQ(engine.InitWithConfig(config, &OnEvent, nullptr, &log), kOk);
    // The announcements go out before the end of the initialisation.
    ASSERT_TRUE(log.WaitFor(kEventInitDone));
    EXPECT_EQ(crash::CrashSignalHandlerInstalls(), installs + 1) << round;
    EXPECT_NE(segv_handler(), before) << round;
    const auto announced = log.PayloadsOf(kEventCrashReport);
    if (round == 0) {
      ASSERT_EQ(announced.size(), 1u);
      EXPECT_EQ(announced[0].text1, "AbCd1234");
      EXPECT_EQ(announced[0].text2, "20270101-120000");
    } else {
      EXPECT_TRUE(announced.empty());
    }
    EXPECT_EQ(engine.UnInit(), kOk);
    EXPECT_EQ(crash::CrashSignalHandlerInstalls(), installs) << round;
    EXPECT_EQ(segv_handler(), before) << round;
  }
  EXPECT_FALSE(exists(report));
  EXPECT_TRUE(exists(reports + "/VorelLivePusher_crash_reported.dmp"));
}

// Reports go to the newest engine; destroying an older one leaves that target alone.
TEST(NativeLivePusherTest, DestroyingAnEngineKeepsAnotherEnginesReportTarget) {
  EventLog log;
  auto older = std::make_unique<NativeLivePusher>();
  NativeLivePusher newer;
  ASSERT_EQ(newer.InitWithConfig(TestConfig(), &OnEvent, nullptr, &log), kOk);
  older.reset();
  avcore::TryReportEvent(1, "still here", {});
  ASSERT_TRUE(log.WaitFor(avcore::kEventReportCode));
  EXPECT_EQ(log.Payloads().back().text1, "still here");
}

TEST(NativeLivePusherTest, ReleaseCallbackGetsConfigAndUser) {
  static void* seen_user = nullptr;
  static int calls = 0;
  EventLog log;
  {
    NativeLivePusher engine;
    ASSERT_EQ(engine.InitWithConfig(
                  TestConfig(), &OnEvent,
                  [](void* config, void* user) {
                    EXPECT_NE(config, nullptr);
                    seen_user = user;
                    ++calls;
                  },
                  &log),
              kOk);
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen_user, &log);
}

// While a restart runs, only the events that end it reach Java: a capture or pusher event in
// 0x30000000..0x30030900 (passed as it is) or the pusher's connection (passed as "restart
// connected"). Each ends the filtering, so the events after it pass unchanged.
TEST(NativeLivePusherTest, RestartFilterPassesOnlyEndingEvents) {
  constexpr uint32_t kMarker = 0x1234;
  auto capture = [](uint32_t code) {
    return std::make_shared<avcore::CaptureEventNotifyReq>(code);
  };
  auto pusher = [](uint32_t code) {
    return std::make_shared<avcore::EventNotifyReq>(code, 0, 0, 0, 0, 0, 0);
  };
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<const avcore::PluginMsg>> sent;
    std::vector<uint32_t> delivered;
  } cases[] = {
      {"capture range ends it",
       {capture(0x30030901), pusher(0xf0030902), capture(0x30030900), capture(0x30030901)},
       {0x30030900, 0x30030901}},
      {"pusher range ends it",
       {pusher(0x30030901), pusher(0x30000000), pusher(0xf0030902)},
       {0x30000000, 0xf0030902}},
      {"connection ends it as restart connected",
       {capture(0x10005001), pusher(0xf0030901), pusher(0xf0030901)},
       {kEventRestartConnected, 0xf0030901}},
      {"capture connection code does not end it",
       {capture(0xf0030901), pusher(0x30020000)},
       {0x30020000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventLog log;
    NativeLivePusher engine;
    ASSERT_EQ(engine.InitWithConfig(TestConfig(), &OnEvent, nullptr, &log), kOk);
    ASSERT_EQ(engine.StartPreview(nullptr, 0, 0, true), kOk);
    ASSERT_TRUE(log.WaitFor(kEventInitDone));
    const size_t before = log.Codes().size();
    engine.SetRestartingForTest(true);
    for (const auto& msg : c.sent) EXPECT_EQ(engine.PluginMsgProcess(msg), 0);
    engine.PluginMsgProcess(
        std::make_shared<avcore::ExEventMsg>(kMarker, 0, 0, 0, 0, 0, 0, "", ""));
    ASSERT_TRUE(log.WaitFor(kMarker));
    std::vector<uint32_t> got = log.Codes();
    got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before));
    std::vector<uint32_t> want = c.delivered;
    want.push_back(kMarker);
    EXPECT_EQ(got, want);
  }
  NativeLivePusher engine;
  EXPECT_EQ(engine.PluginMsgProcess(nullptr), -2);
}

// The video encoder's state replies: an error reaches Java as the "videoEncoderError" report,
// queue warnings change the render's rate and are no event; none is logged as unknown.
TEST(NativeLivePusherTest, VideoEncoderRepliesAreHandled) {
  constexpr uint32_t kMarker = 0x1234;
  qx::test::LogCapture sink(rtc::LS_VERBOSE);
  EventLog log;
  NativeLivePusher engine;
  ASSERT_EQ(engine.InitWithConfig(TestConfig(), &OnEvent, nullptr, &log), kOk);
  ASSERT_TRUE(log.WaitFor(kEventInitDone));
  const size_t before = log.Codes().size();
  engine.PluginMsgProcess(
      std::make_shared<avcore::VideoEncoderStateRsp>(avcore::kVideoEncoderQueueFullWarning, 12, 0));
  engine.PluginMsgProcess(
      std::make_shared<avcore::VideoEncoderStateRsp>(avcore::kVideoEncoderQueueEmptyWarning, 0, 0));
  engine.PluginMsgProcess(
      std::make_shared<avcore::VideoEncoderStateRsp>(avcore::kVideoEncoderStateError, 0, -3));
  engine.PluginMsgProcess(std::make_shared<avcore::AudioEncoderStateRsp>(0x10002001));
  // A code of another component (the render's first picture) is no encoder error.
  engine.PluginMsgProcess(std::make_shared<avcore::VideoEncoderStateRsp>(0x10004001, 0, 0));
  engine.PluginMsgProcess(std::make_shared<avcore::ExEventMsg>(kMarker, 0, 0, 0, 0, 0, 0, "", ""));
  ASSERT_TRUE(log.WaitFor(kMarker));
  const auto events = log.Events();
  ASSERT_EQ(events.size(), before + 2);
  EXPECT_EQ(events[before].code, avcore::kEventReportCode);
  EXPECT_EQ(events[before].payload.text1, "videoEncoderError");
  EXPECT_EQ(events[before].payload.text2, "{\"encoderErrorRet\":\"-3\",\"errCode\":\"" +
                                              std::to_string(avcore::kVideoEncoderStateError) +
                                              "\"}");
  EXPECT_EQ(events[before].payload.value64, 2);
  for (const std::string& line : sink.lines()) {
    EXPECT_EQ(line.find("msg type is unknow!"), std::string::npos) << line;
  }
}

TEST(NativeLivePusherTest, MonitorTickRunsOnInitialisedEngine) {
  EventLog log;
  NativeLivePusher engine;
  ASSERT_EQ(engine.InitWithConfig(TestConfig(), &OnEvent, nullptr, &log), kOk);
  engine.RunMonitorTickForTest();
  LiveInfo info;
  EXPECT_EQ(engine.GetLiveInfo(&info), kInvalidState);  // not previewing: untouched
  EXPECT_EQ(info.f6, 1);
  ASSERT_EQ(engine.StartPreview(nullptr, 0, 0, true), kOk);
  EXPECT_EQ(engine.GetLiveInfo(&info), kOk);
  EXPECT_NE(info.queue_text.find(",mvcon:"), std::string::npos) << info.queue_text;
  EXPECT_EQ(engine.SwitchCamera(), kInvalidState);  // audio only
}

TEST(UndoListTest, RunsInReverseOrder) {
  std::vector<int> order;
  {
    UndoList undo;
    for (int i = 1; i <= 3; ++i) undo.Add([&order, i] { order.push_back(i); });
  }
  EXPECT_EQ(order, std::vector<int>({3, 2, 1}));
  order.clear();
  {
    UndoList undo;
    undo.Add([&order] { order.push_back(1); });
    undo.Clear();
  }
  EXPECT_TRUE(order.empty());
}

TEST(MaskUrlTest, HidesStreamKeyAndQuery) {
  struct Case {
    const char* url;
    const char* masked;
  } cases[] = {
      {"rtmp://host:1935/live/secretkey", "rtmp://host:1935/live/***"},
      {"rtmp://host/live/key?token=abc", "rtmp://host/live/***"},
      {"rtmp://host/live?token=abc", "rtmp://host/live/***"},
      {"rtmp://host/live", "rtmp://host/live"},
      {"rtmp://user:pass@host:1935/live/key", "rtmp://***@host:1935/live/***"},
      {"rtmp://user:p@ss@host/live?k=v", "rtmp://***@host/live/***"},
      {"quor://id:secret@h?x=1", "quor://***@h?***"},
      {"quor://h?x=1", "quor://h?***"},
      {"no-scheme-key", "***"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskUrl(c.url), c.masked) << c.url;
}

TEST(EventTextTest, Table) {
  EXPECT_STREQ(EventText(0x10004003), "");
  EXPECT_STREQ(EventText(0x10006002), "unknown system error");
  EXPECT_STREQ(EventText(0xf0030201), "unknown system error");
  EXPECT_STREQ(EventText(0x10006001), " failed to create Audio output context");
  EXPECT_STREQ(EventText(0x30020301), "live pusher network too poor.");
  EXPECT_STREQ(EventText(0), "return succeed");
  EXPECT_STREQ(EventText(0x10000001), "thread exit");
  EXPECT_STREQ(EventText(0x30030900), "network rtmp start.");
  EXPECT_STREQ(EventText(0xf0030000), "live event start tag");
  EXPECT_STREQ(EventText(0xf0030906), "unknown system error");
}

}  // namespace
}  // namespace engine
