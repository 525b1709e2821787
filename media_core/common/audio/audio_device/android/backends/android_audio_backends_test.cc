#include "media_core/common/audio/audio_device/android/backends/android_audio_backends.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "media_core/common/audio/audio_device/android/jni/jni_test_util.h"
#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_test_support.h"
#include "media_core/common/audio/audio_device/property_database.h"
#include "platform/host/opensles/opensles_host.h"

namespace mrtc {
namespace {

// The layer choice of the Android audio device gets real pairs from the factory, which run
// capture and playout against the Java stand-ins and the host OpenSL ES engine.
TEST(AndroidAudioBackendsTest, EveryLayerRunsCaptureAndPlayout) {
  test::AudioJvmEnv();
  // The arguments are the sample rate, output and input channels, then output and input buffer
  // frames: here 48000 Hz mono with 480 frames, or 10 ms, each way.
  test::CallHost("MrtcAudioManager", "hostSetParameters", "(IIIII)V", 48000, 1, 1, 480, 480);
  const struct {
    bool manual;
    int api_type;
    bool external_recorder;
    bool external_player;
    int32_t layer;
  } cases[] = {
      {true, 0, false, false, kJavaRecordJavaPlay},
      {true, 1, false, false, kOpenSLESRecordOpenSLESPlay},
      {true, 1, true, false, kVirtualRecordOpenSLESPlay},
      {true, 0, false, true, kJavaRecordVirtualPlay},
  };
  // An external flag overrides the API type for its own direction only. The third row asks for
  // type 1 with an external recorder, so capture is virtual while playout stays on OpenSL ES.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "layer " << c.layer);
    // Clears the host engine's state so that the object count read at the end belongs to this case
    // alone.
    qx::opensles_host::Reset();
    AudioDeviceBuffer device_buffer(std::make_unique<test::ManualTaskRunner>());
    test::CountingTransport transport;
    device_buffer.RegisterAudioCallback(&transport);
    {
      AudioDeviceAndroid device(0, AndroidAudioBackendFactory());
      AudioDeviceConfig config;
      config.manual_config_audio_api_type = c.manual;
      config.audio_api_type = c.api_type;
      config.use_external_audio_recorder = c.external_recorder;
      config.use_external_audio_player = c.external_player;
      config.external_audio_record_samplerate = 48000;
      config.external_audio_play_samplerate = 48000;
      device.SetConfig(config);
      device.AttachAudioBuffer(&device_buffer);
      ASSERT_EQ(0, device.Init());
      int32_t layer = -1;
      device.ActiveAudioLayer(layer);
      EXPECT_EQ(c.layer, layer);
      ASSERT_EQ(0, device.InitRecording());
      ASSERT_EQ(0, device.StartRecording());
      ASSERT_EQ(0, device.InitPlayout());
      ASSERT_EQ(0, device.StartPlayout());
      EXPECT_TRUE(device.Recording());
      EXPECT_TRUE(device.Playing());
      // Callbacks arrive in real time, so the test polls until each direction has made ten calls.
      // A back end that starts but moves no audio fails here.
      ASSERT_TRUE(test::WaitUntil(
          [&] { return transport.record_calls >= 10 && transport.playout_calls >= 10; }));
      EXPECT_EQ(0, device.StopRecording());
      EXPECT_EQ(0, device.StopPlayout());
      EXPECT_EQ(0, device.Terminate());
    }
    device_buffer.UnRegisterAudioCallback(&transport);
    // Read after the inner block has destroyed the device, and with it the factory and the shared
    // engine holder. An object still alive at this point was leaked by a player, a recorder or the
    // holder.
    EXPECT_EQ(0, qx::opensles_host::GetStats().live_objects);
  }
}

TEST(AndroidAudioBackendsTest, DeniedRecordPermissionLeavesErrorCode3) {
  test::AudioJvmEnv();
  test::CallHost("MrtcAudioManager", "hostSetParameters", "(IIIII)V", 48000, 1, 1, 480, 480);
  // Makes the Java recorder's initialization return -2, which the device must turn into a negative
  // result and the stored code 3.
  test::CallHost("MrtcAudioRecord", "hostSetInitResult", "(I)V", -2);
  AudioDeviceBuffer device_buffer(std::make_unique<test::ManualTaskRunner>());
  {
    AudioDeviceAndroid device(0, AndroidAudioBackendFactory());
    AudioDeviceConfig config;
    config.manual_config_audio_api_type = true;
    config.audio_api_type = 0;
    device.SetConfig(config);
    device.AttachAudioBuffer(&device_buffer);
    ASSERT_EQ(0, device.Init());
    // The expected bound comes first, so this asserts that InitRecording returned a value below
    // zero.
    EXPECT_GT(0, device.InitRecording());
    EXPECT_EQ(3, rtc::PropertyDatabase::Instance()->GetIntValue(true, "mic.iErrorCode", -1));
    EXPECT_EQ(0, device.Terminate());
  }
  // The result is kept on the Java side beyond this device, so it is put back to 0 for tests that
  // run later in the process.
  test::CallHost("MrtcAudioRecord", "hostSetInitResult", "(I)V", 0);
}

}  // namespace
}  // namespace mrtc
