/*
 * Supplies the fallback bodies a platform device inherits when it does not override an operation.
 * Apart from the listener setter, each ignores its arguments, logs an error and returns -1, or
 * false for the bool query. AudioDeviceAndroid overrides none of them, so these bodies are what
 * run on Android.
 */
#include "media_core/common/audio/audio_device/android/audio_device_generic.h"

#include "media_core/common/audio/audio_device/audio_device_log.h"

namespace mrtc {

namespace {
constexpr char kClass[] = "AudioDeviceGeneric";
}  // namespace

void AudioDeviceGeneric::SetAudioDeviceEventListener(IAudioDeviceEventListener* listener) {
  // The store comes before the log line, so the listener is registered even though an error is
  // logged.
  event_listener_ = listener;
  AD_LOG(LS_ERROR, kClass) << "Not supported on this platform";
}

int32_t AudioDeviceGeneric::SetRecordingSampleRate(uint32_t) {
  AD_LOG(LS_ERROR, kClass) << "Not supported on this platform";
  return -1;
}

int32_t AudioDeviceGeneric::ResetAudioDevice() {
  AD_LOG(LS_ERROR, kClass) << "Not supported on this platform";
  return -1;
}

int32_t AudioDeviceGeneric::SoundDeviceControl(uint32_t, uint32_t, uint32_t, uint32_t) {
  AD_LOG(LS_ERROR, kClass) << "Not supported on this platform";
  return -1;
}

// The struct is never written, so a caller must check for -1 before reading it; a null pointer is
// harmless here.
int32_t AudioDeviceGeneric::GetPlayoutAudioParameters(AudioParameters*) const {
  AD_LOG(LS_ERROR, kClass) << "Not supported on this platform";
  return -1;
}

int32_t AudioDeviceGeneric::GetRecordAudioParameters(AudioParameters*) const {
  AD_LOG(LS_ERROR, kClass) << "Not supported on this platform";
  return -1;
}

int32_t AudioDeviceGeneric::SetDefaultAudioRouteToSpeakerphone(bool) {
  // From here on __FUNCTION__ puts the method name in the message; the messages above share one
  // identical text.
  AD_LOG(LS_ERROR, kClass) << __FUNCTION__ << "Not supported on this platform";
  return -1;
}

int32_t AudioDeviceGeneric::ResetSpeakerphone(bool) {
  AD_LOG(LS_ERROR, kClass) << __FUNCTION__ << "Not supported on this platform";
  return -1;
}

bool AudioDeviceGeneric::IsSpeakerphoneEnabled() {
  AD_LOG(LS_ERROR, kClass) << __FUNCTION__ << "Not supported on this platform";
  // A fixed answer: false cannot be told apart from a speakerphone that is off.
  return false;
}

int32_t AudioDeviceGeneric::SetAudioSessionOperationRestriction(int32_t) {
  AD_LOG(LS_ERROR, kClass) << __FUNCTION__ << "Not supported on this platform";
  return -1;
}

int32_t AudioDeviceGeneric::SetDeviceVolumeType(int32_t) {
  AD_LOG(LS_ERROR, kClass) << __FUNCTION__ << "Not supported on this platform";
  return -1;
}

}  // namespace mrtc
