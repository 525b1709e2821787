#include "media_core/common/audio/audio_device/android/audio_device_android.h"

#include <gtest/gtest.h>
#include <sys/system_properties.h>

#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_test_support.h"
#include "tests/support/log_capture.h"

namespace mrtc {
namespace {

using test::FakeAudioManager;
using test::FakePlayer;
using test::FakeRecorder;

// A device whose back ends are fakes of whatever type it asks for.
struct DeviceHarness {
  explicit DeviceHarness(bool fake_backends = true) {
    AudioBackendFactory factory = DefaultAudioBackendFactory();
    factory.create_audio_manager = [this] {
      auto m = std::make_unique<FakeAudioManager>();
      manager = m.get();
      if (configure) configure(manager);
      return std::unique_ptr<AudioManagerInterface>(std::move(m));
    };
    if (fake_backends) {
      factory.create_recorder = [this](AudioRecorderType type, const AudioDeviceConfig&) {
        recorder_type = type;
        auto r = std::make_unique<FakeRecorder>();
        recorder = r.get();
        return std::unique_ptr<IAudioRecorder>(std::move(r));
      };
      factory.create_player = [this](AudioPlayerType type, const AudioDeviceConfig&) {
        player_type = type;
        auto p = std::make_unique<FakePlayer>();
        player = p.get();
        return std::unique_ptr<IAudioPlayer>(std::move(p));
      };
    }
    factory_ = factory;
  }
  std::unique_ptr<AudioDeviceAndroid> Make() {
    auto device = std::make_unique<AudioDeviceAndroid>(0, factory_);
    device->AttachAudioBuffer(&buffer);
    return device;
  }

  std::function<void(FakeAudioManager*)> configure;
  AudioBackendFactory factory_;
  FakeAudioManager* manager = nullptr;
  FakeRecorder* recorder = nullptr;
  FakePlayer* player = nullptr;
  int recorder_type = -1;
  int player_type = -1;
  AudioDeviceBuffer buffer{std::make_unique<test::ManualTaskRunner>()};
};

TEST(AudioDeviceAndroidTest, LayerChoice) {
  struct Case {
    bool low_latency_record;
    bool low_latency_playout;
    bool manual;
    int api_type;
    bool external_recorder;
    bool external_player;
    int layer;
    const char* text;
  };
  const Case cases[] = {
      {true, true, false, 0, false, false, 6, "<OpenSLESRecorder, OpenSLESPlayer>"},
      {false, true, false, 0, false, false, 7, "<AudioRecordJni, OpenSLESPlayer>"},
      {true, false, false, 0, false, false, 5, "<AudioRecordJni, AudioTrackJni>"},
      {false, false, false, 0, false, false, 5, "<AudioRecordJni, AudioTrackJni>"},
      {true, true, true, 0, false, false, 5, "Manual Config Java Audio"},
      {false, false, true, 2, false, false, 6, "Manual Config OpenSLES Audio"},
      {true, true, false, 0, true, false, 16, "<VirtualAudioRecorder, OpenSLESPlayer>"},
      {true, true, false, 0, false, true, 15, "<OpenSLESRecorder, VirtualAudioPlayer>"},
      {false, false, false, 0, false, true, 13, "<AudioRecordJni, VirtualAudioPlayer>"},
      {false, false, false, 0, true, false, 14, "<VirtualAudioRecorder, AudioTrackJni>"},
      {true, true, true, 1, true, true, 19, "<VirtualAudioRecorder, VirtualAudioPlayer>"},
  };
  for (const Case& c : cases) {
    qx::test::LogCapture sink;
    DeviceHarness h;
    h.configure = [&](FakeAudioManager* m) {
      m->low_latency_record = c.low_latency_record;
      m->low_latency_playout = c.low_latency_playout;
    };
    auto device = h.Make();
    AudioDeviceConfig config;
    config.manual_config_audio_api_type = c.manual;
    config.audio_api_type = c.api_type;
    config.use_external_audio_recorder = c.external_recorder;
    config.use_external_audio_player = c.external_player;
    device->SetConfig(config);
    ASSERT_EQ(0, device->Init()) << c.layer;
    int32_t layer = 0;
    device->ActiveAudioLayer(layer);
    EXPECT_EQ(c.layer, layer);
    EXPECT_EQ(1, sink.Count(c.text)) << c.text;
    EXPECT_EQ(0, device->Terminate());
  }
  EXPECT_EQ(0, AudioDeviceAndroid::LayerOf(kOpenSLESAudio, kJavaAudio));
  EXPECT_EQ(0, AudioDeviceAndroid::LayerOf(3, kJavaAudio));
}

TEST(AudioDeviceAndroidTest, JavaAndOpenSLBackEndsAreNotInThisBuild) {
  qx::test::LogCapture sink;
  DeviceHarness h(/*fake_backends=*/false);
  auto device = h.Make();
  EXPECT_EQ(1, device->Init());  // the Java player is missing
  EXPECT_EQ(1, sink.Count("back end not available in this build"));
  EXPECT_EQ(1, h.manager->close_calls);
  EXPECT_FALSE(device->Initialized());
  AudioDeviceConfig config;
  config.use_external_audio_player = true;  // virtual player, Java recorder
  device->SetConfig(config);
  EXPECT_EQ(2, device->Init());
  device->Terminate();
}

TEST(AudioDeviceAndroidTest, AudioModeSourceAndStreamType) {
  struct Case {
    bool voip;
    bool low_latency;  // both directions
    bool external;     // both directions virtual
    int32_t mode;
    int32_t source;
    int32_t stream;
  };
  const Case cases[] = {
      {false, false, false, 0, 1, 3}, {false, true, false, 0, 1, 3}, {false, false, true, 0, 7, 0},
      {true, false, false, 3, 7, 0},  {true, true, false, 3, 4, 0},  {true, false, true, 3, 7, 0},
  };
  for (const Case& c : cases) {
    DeviceHarness h;
    h.configure = [&](FakeAudioManager* m) {
      m->low_latency_record = c.low_latency;
      m->low_latency_playout = c.low_latency;
    };
    auto device = h.Make();
    AudioDeviceConfig config;
    config.enable_voip_mode = c.voip;
    config.use_external_audio_recorder = c.external;
    config.use_external_audio_player = c.external;
    device->SetConfig(config);
    ASSERT_EQ(0, device->Init());
    int32_t recorder_type, mode, source, stream;
    device->GetAudioSettings(recorder_type, mode, source, stream);
    EXPECT_EQ(c.mode, mode);
    EXPECT_EQ(c.source, source) << c.voip << c.low_latency << c.external;
    EXPECT_EQ(c.stream, stream) << c.voip << c.low_latency << c.external;
    ASSERT_EQ(0, device->InitRecording());
    EXPECT_EQ(c.source, h.recorder->audio_source);
    ASSERT_EQ(0, device->InitPlayout());
    EXPECT_EQ(c.stream, h.player->stream_type);
    device->Terminate();
  }
  // A specified device overrides the derivation.
  DeviceHarness h;
  auto device = h.Make();
  AudioDeviceConfig config;
  config.is_specified_device = true;
  config.audio_mode = 2;
  config.audio_source = 6;
  config.stream_type = 5;
  device->SetConfig(config);
  int32_t recorder_type, mode, source, stream;
  device->GetAudioSettings(recorder_type, mode, source, stream);
  EXPECT_EQ(2, mode);
  EXPECT_EQ(6, source);
  EXPECT_EQ(5, stream);
}

TEST(AudioDeviceAndroidTest, PlayoutControlAndSpecialModel) {
  qx_host_set_system_property("ro.product.model", "mi 5x");
  DeviceHarness h;
  auto device = h.Make();
  AudioDeviceConfig config;
  config.enable_volume_calibration = true;
  config.min_volume_threshold = 4;
  device->SetConfig(config);
  ASSERT_EQ(0, device->Init());
  EXPECT_EQ(0, device->StopPlayout());  // not playing: the player is not called
  EXPECT_EQ(0, h.player->stop_playout_calls.load());
  h.player->start_playout_result = -1;
  EXPECT_EQ(-1, device->StartPlayout());
  EXPECT_EQ(1, h.manager->reset_speakerphone_calls);  // even though the start failed
  EXPECT_EQ(4, h.manager->min_volume_threshold);
  EXPECT_EQ(0, h.manager->mode);  // voip off: mode 0 (the fake starts at 0: no set)
  h.player->start_playout_result = 0;
  ASSERT_EQ(0, device->StartPlayout());
  EXPECT_TRUE(device->Playing());
  uint16_t delay = 0;
  device->PlayoutDelay(delay);
  EXPECT_EQ(75, delay);
  device->Terminate();
  qx_host_reset_system_properties();
}

TEST(AudioDeviceAndroidTest, ResetRecordingReturnsTheInitFailure) {
  DeviceHarness h;
  auto device = h.Make();
  ASSERT_EQ(0, device->Init());
  ASSERT_EQ(0, device->InitRecording());
  ASSERT_EQ(0, device->StartRecording());
  h.recorder->init_recording_result = -7;
  EXPECT_EQ(-7, device->ResetRecording());
  EXPECT_EQ(1, h.recorder->start_recording_calls.load());
  device->Terminate();
}

TEST(AudioDeviceAndroidTest, SpeakerphoneWishAppliesAtInit) {
  DeviceHarness h;
  auto device = h.Make();
  EXPECT_EQ(0, device->EnableSpeakerphone(false));
  ASSERT_EQ(0, device->Init());
  EXPECT_FALSE(h.manager->speakerphone);
  device->EnableSpeakerphone(true);
  EXPECT_TRUE(h.manager->speakerphone);
  device->Terminate();
}

TEST(AudioDeviceAndroidDeathTest, BuiltInEffectWithoutSupportIsFatal) {
  DeviceHarness h;
  auto device = h.Make();
  EXPECT_DEATH(device->EnableBuiltInAEC(true),
               "Check failed: BuiltInAECIsAvailable\\(\\).*HW AEC is not available");
}

}  // namespace
}  // namespace mrtc
