// The back ends of the Android audio device in this build: AndroidAudioBackendFactory() makes
// the Java recorder and player (AudioRecordJni, AudioTrackJni), the OpenSL ES ones
// (OpenSLESRecorder, OpenSLESPlayer, sharing one OpenSLESCommon engine holder that lives as
// long as the factory) and the virtual ones, and the JNI audio manager. Pass it as
// AudioDeviceModuleOptions::backends (or to AudioDeviceAndroid) so the layer choice gets real
// pairs.
//
// The Java back ends and the audio manager need mrtc::JVM::Initialize to have run; without it
// the factory makes no Java back end and answers with the default audio manager.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_BACKENDS_ANDROID_AUDIO_BACKENDS_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_BACKENDS_ANDROID_AUDIO_BACKENDS_H_

#include "media_core/common/audio/audio_device/android/audio_device_android.h"

namespace mrtc {

AudioBackendFactory AndroidAudioBackendFactory();

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_BACKENDS_ANDROID_AUDIO_BACKENDS_H_
