// Test support: without a JVM there is no Java microphone, so the engines of a test binary
// record from (and play to) the virtual devices, which run the whole audio road without
// hardware. A test binary holds one of these as a global, set up before any engine is made.
#ifndef SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_TESTING_VIRTUAL_AUDIO_FOR_ENGINES_H_
#define SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_TESTING_VIRTUAL_AUDIO_FOR_ENGINES_H_

#include <memory>

#include "media_core/common/audio/audio_device/android/audio_device_android.h"
#include "media_core/common/audio/audio_device/dummy/virtual_audio_device.h"
#include "sources/native/src/live_pusher_new/native_live_pusher.h"

namespace engine {
namespace test {

struct VirtualAudioForEngines {
  VirtualAudioForEngines() {
    mrtc::AudioBackendFactory backends = mrtc::DefaultAudioBackendFactory();
    backends.create_recorder = [](mrtc::AudioRecorderType, const mrtc::AudioDeviceConfig&) {
      return std::unique_ptr<mrtc::IAudioRecorder>(
          std::make_unique<mrtc::VirtualAudioRecorder>(48000, 1));
    };
    backends.create_player = [](mrtc::AudioPlayerType, const mrtc::AudioDeviceConfig&) {
      return std::unique_ptr<mrtc::IAudioPlayer>(
          std::make_unique<mrtc::VirtualAudioPlayer>(48000, 1));
    };
    NativeLivePusher::SetAudioBackends(&backends);
  }
};

}  // namespace test
}  // namespace engine

#endif  // SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_TESTING_VIRTUAL_AUDIO_FOR_ENGINES_H_
