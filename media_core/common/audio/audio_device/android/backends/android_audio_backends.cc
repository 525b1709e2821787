/*
 * Fills an AudioBackendFactory with three closures that the audio device calls later, so the
 * shared OpenSL ES holder is the only audio object made here. The recorder and player closures
 * switch on the requested type and hand the caller sole ownership of a new object, or null when
 * they cannot serve the type. Whether a JVM exists is tested on each call and not when the factory
 * is built, so the JVM may be initialized after the factory is made.
 */
#include "media_core/common/audio/audio_device/android/backends/android_audio_backends.h"

#include <memory>

#include "media_core/common/audio/audio_device/android/jni/audio_manager.h"
#include "media_core/common/audio/audio_device/android/jni/audio_record_jni.h"
#include "media_core/common/audio/audio_device/android/jni/audio_track_jni.h"
#include "media_core/common/audio/audio_device/android/jni/jvm_android.h"
#include "media_core/common/audio/audio_device/android/opensles/opensles_common.h"
#include "media_core/common/audio/audio_device/android/opensles/opensles_player.h"
#include "media_core/common/audio/audio_device/android/opensles/opensles_recorder.h"
#include "media_core/common/audio/audio_device/dummy/virtual_audio_device.h"

namespace mrtc {

AudioBackendFactory AndroidAudioBackendFactory() {
  // One engine holder per device; the device keeps the factory (and so the holder) until after
  // its pair is gone.
  std::shared_ptr<OpenSLESCommon> opensles = std::make_shared<OpenSLESCommon>();
  AudioBackendFactory factory;
  // The closure captures the shared_ptr by value, while the back ends get only the raw pointer. A
  // recorder or player therefore does not keep the holder alive and must be destroyed before the
  // last copy of the factory.
  factory.create_recorder =
      [opensles](AudioRecorderType type,
                 const AudioDeviceConfig& config) -> std::unique_ptr<IAudioRecorder> {
    switch (type) {
      case kJavaAudio:
        if (!JVM::Instance()) return nullptr;
        return std::make_unique<AudioRecordJni>();
      case kOpenSLESAudio:
        return std::make_unique<OpenSLESRecorder>(opensles.get());
      case kVirtualAudio:
        return std::make_unique<VirtualAudioRecorder>(config.external_audio_record_samplerate,
                                                      config.external_audio_record_channels);
    }
    // Reached when the type matches none of the cases; the caller gets null, the same answer as
    // for a Java type without a JVM.
    return nullptr;
  };
  factory.create_player = [opensles](
                              AudioPlayerType type,
                              const AudioDeviceConfig& config) -> std::unique_ptr<IAudioPlayer> {
    switch (type) {
      case kJavaAudio:
        if (!JVM::Instance()) return nullptr;
        return std::make_unique<AudioTrackJni>();
      case kOpenSLESAudio:
        return std::make_unique<OpenSLESPlayer>(opensles.get());
      case kVirtualAudio:
        return std::make_unique<VirtualAudioPlayer>(config.external_audio_play_samplerate,
                                                    config.external_audio_play_channels);
    }
    return nullptr;
  };
  factory.create_audio_manager = []() -> std::unique_ptr<AudioManagerInterface> {
    // This closure has a fallback where the other two return null. The test must come first
    // because the AudioManager constructor dereferences JVM::Instance().
    if (!JVM::Instance()) return CreateDefaultAudioManager();
    return std::make_unique<AudioManager>();
  };
  return factory;
}

}  // namespace mrtc
