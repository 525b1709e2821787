#include "media_core/common/audio/audio_device/android/jni/audio_track_jni.h"

#include "media_core/common/audio/audio_device/android/jni/java_audio_natives.h"
#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_log.h"
#include "media_core/common/base/checks.h"

namespace mrtc {

namespace {
constexpr char kClass[] = "AudioTrackJni";
constexpr char kJavaClass[] = "AudioTrackJni::JavaAudioTrack";
}  // namespace

AudioTrackJni::JavaAudioTrack::JavaAudioTrack(NativeRegistration* native_reg,
                                              std::unique_ptr<GlobalRef> audio_track)
    : audio_track_(std::move(audio_track)),
      init_playout_(native_reg->MethodId("initPlayout", "(III)Z")),
      start_playout_(native_reg->MethodId("startPlayout", "()Z")),
      stop_playout_(native_reg->MethodId("stopPlayout", "()Z")),
      set_stream_volume_(native_reg->MethodId("setStreamVolume", "(I)Z")),
      get_stream_max_volume_(native_reg->MethodId("getStreamMaxVolume", "()I")),
      get_stream_volume_(native_reg->MethodId("getStreamVolume", "()I")) {
  AD_LOG_OBJ(LS_INFO, kJavaClass, this, "JavaAudioTrack") << "ctor";
}

AudioTrackJni::JavaAudioTrack::~JavaAudioTrack() {
  AD_LOG_OBJ(LS_INFO, kJavaClass, this, "~JavaAudioTrack") << "dtor";
}

bool AudioTrackJni::JavaAudioTrack::InitPlayout(int stream_type, int sample_rate, size_t channels) {
  AD_LOG_OBJ(LS_INFO, kJavaClass, this, "InitPlayout")
      << "[audio]::JavaAudioTrack::InitPlayout, streamType: " << stream_type
      << ", sampleRate: " << sample_rate << ", channels: " << channels;
  return audio_track_->CallBooleanMethod(init_playout_, stream_type, sample_rate,
                                         static_cast<jint>(channels));
}

bool AudioTrackJni::JavaAudioTrack::StartPlayout() {
  return audio_track_->CallBooleanMethod(start_playout_);
}

bool AudioTrackJni::JavaAudioTrack::StopPlayout() {
  return audio_track_->CallBooleanMethod(stop_playout_);
}

bool AudioTrackJni::JavaAudioTrack::SetStreamVolume(int volume) {
  return audio_track_->CallBooleanMethod(set_stream_volume_, volume);
}

int AudioTrackJni::JavaAudioTrack::GetStreamMaxVolume() {
  return audio_track_->CallIntMethod(get_stream_max_volume_);
}

int AudioTrackJni::JavaAudioTrack::GetStreamVolume() {
  return audio_track_->CallIntMethod(get_stream_volume_);
}

AudioTrackJni::AudioTrackJni() {
  AD_LOG(LS_INFO, kClass) << "[audio]::AudioTrackJni ctor";
  j_environment_ = JVM::Instance()->environment();
  RTC_CHECK(j_environment_);
  audio_parameters_ = AudioParameters(44100, 1, 882, 441);
  j_native_registration_ =
      RegisterJavaAudioNatives(j_environment_.get(), "org/mrtc/oxu/voiceengine/MrtcAudioTrack",
                               &AudioTrackJni::CacheDirectBufferAddress, "nativeGetPlayoutData",
                               &AudioTrackJni::GetPlayoutData);
  j_audio_track_.reset(new JavaAudioTrack(j_native_registration_.get(),
                                          NewJavaAudioObject(j_native_registration_.get(), this)));
}

AudioTrackJni::~AudioTrackJni() {
  AD_LOG(LS_INFO, kClass) << "[audio]::AudioTrackJni dtor";
  Terminate();
  j_audio_track_.reset();
  j_native_registration_.reset();
  j_environment_.reset();
}

int32_t AudioTrackJni::Init() {
  AD_LOG(LS_INFO, kClass) << "[audio]::Init";
  return 0;
}

int32_t AudioTrackJni::Terminate() {
  AD_LOG(LS_INFO, kClass) << "[audio]::Terminate";
  StopPlayout();
  return 0;
}

int32_t AudioTrackJni::SetPlayoutParameters(int32_t stream_type,
                                            const AudioParameters& parameters) {
  AD_LOG(LS_INFO, kClass) << "streamType: " << stream_type
                          << ", sampleRate: " << parameters.sample_rate()
                          << ", channels: " << parameters.channels();
  stream_type_ = stream_type;
  audio_parameters_ = parameters;
  return 0;
}

void AudioTrackJni::UpdateAudioBuffer() {
  RTC_CHECK(audio_device_buffer_);
  audio_device_buffer_->SetPlayoutSampleRate(audio_parameters_.sample_rate());
  audio_device_buffer_->SetPlayoutChannels(audio_parameters_.channels());
  AD_LOG(LS_INFO, kClass) << "[audio]::UpdateAudioBuffer, SetPlayoutSampleRate: "
                          << audio_parameters_.sample_rate()
                          << ", SetPlayoutChannels: " << audio_parameters_.channels();
}

bool AudioTrackJni::BufferHoldsOneBlock() const {
  const size_t frames_per_10ms = static_cast<size_t>(audio_parameters_.sample_rate() / 100);
  return audio_parameters_.channels() > 0 && frames_per_10ms > 0 &&
         frames_per_buffer_ == frames_per_10ms &&
         direct_buffer_capacity_in_bytes_ == frames_per_10ms * audio_parameters_.channels() * 2;
}

int32_t AudioTrackJni::InitPlayout() {
  AD_LOG(LS_INFO, kClass) << "[audio]::InitPlayout";
  UpdateAudioBuffer();
  if (!j_audio_track_->InitPlayout(stream_type_, audio_parameters_.sample_rate(),
                                   audio_parameters_.channels())) {
    AD_LOG(LS_ERROR, kClass) << "[audio]::InitPlayout failed!";
    return -1;
  }
  // The device buffer writes one whole 10 ms block per request, so a shared buffer of any
  // other size would either overflow or play stale samples.
  if (!direct_buffer_address_ || !BufferHoldsOneBlock()) {
    AD_LOG(LS_ERROR, kClass) << "[audio]::InitPlayout failed! direct buffer capacity "
                             << direct_buffer_capacity_in_bytes_
                             << " does not hold one 10 ms block of "
                             << (audio_parameters_.sample_rate() / 100) << " frames x "
                             << audio_parameters_.channels() << " channels";
    return -1;
  }
  initialized_ = true;
  return 0;
}

int32_t AudioTrackJni::StartPlayout() {
  AD_LOG(LS_INFO, kClass) << "[audio]::StartPlayout";
  // Held across the start: a first request from Java's new playout thread waits until the
  // device buffer knows that playout runs.
  std::lock_guard<std::mutex> lock(callback_lock_);
  if (!j_audio_track_->StartPlayout()) {
    AD_LOG(LS_ERROR, kClass) << "[audio]::StartPlayout failed!";
    return -1;
  }
  audio_device_buffer_->StartPlayout();
  playing_ = true;
  return 0;
}

int32_t AudioTrackJni::StopPlayout() {
  AD_LOG(LS_INFO, kClass) << "[audio]::StopPlayout";
  if (!initialized_ || !playing_) return 0;
  if (!j_audio_track_->StopPlayout()) {
    AD_LOG(LS_ERROR, kClass) << "[audio]::StopPlayout failed!";
    return -1;
  }
  // Java has ended the callbacks; the lock orders their last one before what follows (and
  // cannot be held during the stop, which waits for a callback that may need it).
  std::lock_guard<std::mutex> lock(callback_lock_);
  audio_device_buffer_->StopPlayout();
  initialized_ = false;
  playing_ = false;
  direct_buffer_address_ = nullptr;
  return 0;
}

int32_t AudioTrackJni::SpeakerVolumeIsAvailable(bool& available) {
  available = true;
  return 0;
}

int32_t AudioTrackJni::SetSpeakerVolume(uint32_t volume) {
  AD_LOG(LS_INFO, kClass) << "[audio]::SetSpeakerVolume, volume: " << volume;
  return j_audio_track_->SetStreamVolume(static_cast<int>(volume)) ? 0 : -1;
}

int32_t AudioTrackJni::SpeakerVolume(uint32_t& volume) const {
  volume = static_cast<uint32_t>(j_audio_track_->GetStreamVolume());
  AD_LOG(LS_INFO, kClass) << "[audio]::SpeakerVolume, volume: " << volume;
  return 0;
}

int32_t AudioTrackJni::MaxSpeakerVolume(uint32_t& max_volume) const {
  max_volume = static_cast<uint32_t>(j_audio_track_->GetStreamMaxVolume());
  AD_LOG(LS_INFO, kClass) << "[audio]::MaxSpeakerVolume, max volume: " << max_volume;
  return 0;
}

int32_t AudioTrackJni::MinSpeakerVolume(uint32_t& min_volume) const {
  min_volume = 0;
  return 0;
}

void AudioTrackJni::AttachAudioBuffer(AudioDeviceBuffer* audio_buffer) {
  AD_LOG(LS_INFO, kClass);
  RTC_CHECK(audio_buffer);
  audio_device_buffer_ = audio_buffer;
  audio_device_buffer_->SetPlayoutSampleRate(audio_parameters_.sample_rate());
  audio_device_buffer_->SetPlayoutChannels(audio_parameters_.channels());
  AD_LOG(LS_INFO, kClass) << "[audio]::AttachAudioBuffer, SetPlayoutSampleRate: "
                          << audio_parameters_.sample_rate()
                          << ", SetPlayoutChannels: " << audio_parameters_.channels();
}

void JNICALL AudioTrackJni::CacheDirectBufferAddress(JNIEnv* env, jobject, jobject byte_buffer,
                                                     jlong native_audio_track) {
  JavaLongToPointer<AudioTrackJni>(native_audio_track)
      ->OnCacheDirectBufferAddress(env, byte_buffer);
}

void AudioTrackJni::OnCacheDirectBufferAddress(JNIEnv* env, jobject byte_buffer) {
  AD_LOG(LS_INFO, kClass) << "[audio]::OnCacheDirectBufferAddress";
  const DirectBuffer buffer = GetDirectBuffer(env, byte_buffer);
  direct_buffer_address_ = buffer.address;
  direct_buffer_capacity_in_bytes_ = buffer.capacity_in_bytes;
  const size_t channels = audio_parameters_.channels();
  frames_per_buffer_ = channels == 0 ? 0 : direct_buffer_capacity_in_bytes_ / (channels * 2);
  AD_LOG(LS_INFO, kClass) << "[audio]::OnCacheDirectBufferAddress, direct buffer capacity: "
                          << direct_buffer_capacity_in_bytes_
                          << ", frames_per_buffer: " << frames_per_buffer_;
}

void JNICALL AudioTrackJni::GetPlayoutData(JNIEnv*, jobject, jint length,
                                           jlong native_audio_track) {
  JavaLongToPointer<AudioTrackJni>(native_audio_track)
      ->OnGetPlayoutData(static_cast<size_t>(length));
}

void AudioTrackJni::OnGetPlayoutData(size_t /*length*/) {
  std::lock_guard<std::mutex> lock(callback_lock_);
  if (!audio_device_buffer_) {
    AD_LOG(LS_ERROR, kClass) << "[audio]::AudioDeviceBuffer has not been called!";
    return;
  }
  // Never let the device buffer write a block into a buffer that cannot hold it.
  if (!initialized_ || !direct_buffer_address_ || !BufferHoldsOneBlock()) {
    AD_LOG(LS_ERROR, kClass) << "[audio]::OnGetPlayoutData refused, direct buffer capacity: "
                             << direct_buffer_capacity_in_bytes_;
    return;
  }
  const int32_t samples = audio_device_buffer_->RequestPlayoutData(frames_per_buffer_);
  if (samples <= 0) {
    AD_LOG(LS_ERROR, kClass) << "[audio]::AudioDeviceBuffer::RequestPlayoutData failed!";
    return;
  }
  audio_device_buffer_->ReadPlayoutData(direct_buffer_address_);
}

}  // namespace mrtc
