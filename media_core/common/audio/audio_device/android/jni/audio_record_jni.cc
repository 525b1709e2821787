#include "media_core/common/audio/audio_device/android/jni/audio_record_jni.h"

#include "media_core/common/audio/audio_device/android/jni/java_audio_natives.h"
#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_log.h"
#include "media_core/common/audio/audio_device/property_database.h"
#include "media_core/common/base/checks.h"

namespace mrtc {

namespace {
constexpr char kClass[] = "AudioRecordJni";
constexpr char kJavaClass[] = "AudioRecordJni::JavaAudioRecord";
constexpr int kPermissionDenied = -2;
constexpr int kDelayMs = 150;
}  // namespace

AudioRecordJni::JavaAudioRecord::JavaAudioRecord(NativeRegistration* native_reg,
                                                 std::unique_ptr<GlobalRef> audio_record)
    : audio_record_(std::move(audio_record)),
      init_recording_(native_reg->MethodId("initRecording", "(III)I")),
      start_recording_(native_reg->MethodId("startRecording", "()Z")),
      stop_recording_(native_reg->MethodId("stopRecording", "()Z")),
      enable_built_in_aec_(native_reg->MethodId("enableBuiltInAEC", "(Z)Z")),
      enable_built_in_ns_(native_reg->MethodId("enableBuiltInNS", "(Z)Z")) {
  AD_LOG_OBJ(LS_INFO, kJavaClass, this, "JavaAudioRecord") << "ctor";
}

AudioRecordJni::JavaAudioRecord::~JavaAudioRecord() {
  AD_LOG_OBJ(LS_INFO, kJavaClass, this, "~JavaAudioRecord") << "dtor";
}

int AudioRecordJni::JavaAudioRecord::InitRecording(int audio_source, int sample_rate,
                                                   size_t channels) {
  const int result = audio_record_->CallIntMethod(init_recording_, audio_source, sample_rate,
                                                  static_cast<jint>(channels));
  if (result == kPermissionDenied) {
    AD_LOG_OBJ(LS_ERROR, kJavaClass, this, "InitRecording") << "[audio]::AudioPermission Denied";
    rtc::PropertyDatabase::Instance()->SetIntValue(true, "mic.iErrorCode", 3);
  }
  return result;
}

bool AudioRecordJni::JavaAudioRecord::StartRecording() {
  return audio_record_->CallBooleanMethod(start_recording_);
}

bool AudioRecordJni::JavaAudioRecord::StopRecording() {
  return audio_record_->CallBooleanMethod(stop_recording_);
}

bool AudioRecordJni::JavaAudioRecord::EnableBuiltInAEC(bool enable) {
  return audio_record_->CallBooleanMethod(enable_built_in_aec_, static_cast<jboolean>(enable));
}

bool AudioRecordJni::JavaAudioRecord::EnableBuiltInNS(bool enable) {
  return audio_record_->CallBooleanMethod(enable_built_in_ns_, static_cast<jboolean>(enable));
}

AudioRecordJni::AudioRecordJni() {
  AD_LOG(LS_INFO, kClass) << "[audio]::AudioRecordJni ctor";
  j_environment_ = JVM::Instance()->environment();
  RTC_CHECK(j_environment_);
  audio_parameters_ = AudioParameters(44100, 1, 882, 441);
  j_native_registration_ =
      RegisterJavaAudioNatives(j_environment_.get(), "org/mrtc/oxu/voiceengine/MrtcAudioRecord",
                               &AudioRecordJni::CacheDirectBufferAddress, "nativeDataIsRecorded",
                               &AudioRecordJni::DataIsRecorded);
  j_audio_record_.reset(new JavaAudioRecord(
      j_native_registration_.get(), NewJavaAudioObject(j_native_registration_.get(), this)));
}

AudioRecordJni::~AudioRecordJni() {
  AD_LOG(LS_INFO, kClass) << "[audio]::AudioRecordJni dtor";
  Terminate();
  j_audio_record_.reset();
  j_native_registration_.reset();
  j_environment_.reset();
}

int32_t AudioRecordJni::Init() {
  AD_LOG(LS_INFO, kClass) << "[audio]::Init";
  return 0;
}

int32_t AudioRecordJni::Terminate() {
  AD_LOG(LS_INFO, kClass) << "[audio]::Terminate";
  StopRecording();
  return 0;
}

int32_t AudioRecordJni::SetRecordingParameters(int32_t audio_source,
                                               const AudioParameters& parameters) {
  AD_LOG(LS_INFO, kClass) << "audioSource: " << audio_source
                          << ", sampleRate: " << parameters.sample_rate()
                          << ", channels: " << parameters.channels();
  audio_source_ = audio_source;
  audio_parameters_ = parameters;
  return 0;
}

void AudioRecordJni::UpdateAudioBuffer() {
  RTC_CHECK(audio_device_buffer_);
  audio_device_buffer_->SetRecordingSampleRate(audio_parameters_.sample_rate());
  audio_device_buffer_->SetRecordingChannels(audio_parameters_.channels());
  AD_LOG(LS_INFO, kClass) << "[audio]::UpdateAudioBuffer, SetRecordingSampleRate: "
                          << audio_parameters_.sample_rate()
                          << ", SetRecordingChannels: " << audio_parameters_.channels()
                          << ", total_delay_in_milliseconds: " << total_delay_in_milliseconds_;
}

int32_t AudioRecordJni::InitRecording() {
  AD_LOG(LS_INFO, kClass) << "[audio]::InitRecording";
  UpdateAudioBuffer();
  const int frames_per_buffer = j_audio_record_->InitRecording(
      audio_source_, audio_parameters_.sample_rate(), audio_parameters_.channels());
  if (frames_per_buffer < 0) {
    AD_LOG(LS_ERROR, kClass) << "InitRecording failed!";
    return -1;
  }
  frames_per_buffer_ = static_cast<size_t>(frames_per_buffer);
  AD_LOG(LS_INFO, kClass) << "[audio]::frames_per_buffer: " << frames_per_buffer_;
  const size_t bytes_per_frame = audio_parameters_.channels() * sizeof(int16_t);
  RTC_CHECK_EQ(direct_buffer_capacity_in_bytes_, frames_per_buffer_ * bytes_per_frame);
  RTC_CHECK_EQ(frames_per_buffer_, audio_parameters_.frames_per_10ms_buffer());
  initialized_ = true;
  return 0;
}

int32_t AudioRecordJni::StartRecording() {
  AD_LOG(LS_INFO, kClass) << "[audio]::StartRecording";
  // Held across the start: a first block that Java's new capture thread delivers at once
  // waits until the device buffer knows that recording runs.
  std::lock_guard<std::mutex> lock(callback_lock_);
  if (!j_audio_record_->StartRecording()) {
    AD_LOG(LS_ERROR, kClass) << "[audio]::StartRecording failed!";
    return -1;
  }
  audio_device_buffer_->StartRecording();
  recording_ = true;
  return 0;
}

int32_t AudioRecordJni::StopRecording() {
  AD_LOG(LS_INFO, kClass) << "[audio]::StopRecording";
  if (!initialized_ || !recording_) return 0;
  if (!j_audio_record_->StopRecording()) {
    AD_LOG(LS_ERROR, kClass) << "[audio]::StopRecording failed!";
    return -1;
  }
  // Java has ended the callbacks; the lock orders their last one before what follows (and
  // cannot be held during the stop, which waits for a callback that may need it).
  std::lock_guard<std::mutex> lock(callback_lock_);
  audio_device_buffer_->StopRecording();
  initialized_ = false;
  recording_ = false;
  direct_buffer_address_ = nullptr;
  return 0;
}

int32_t AudioRecordJni::EnableBuiltInAEC(bool enable) {
  AD_LOG(LS_INFO, kClass) << "[audio]::EnableBuiltInAEC, enable: " << (enable ? 1 : 0);
  return j_audio_record_->EnableBuiltInAEC(enable) ? 0 : -1;
}

int32_t AudioRecordJni::EnableBuiltInAGC(bool /*enable*/) {
  RTC_CHECK(false) << "Should never be called";
  return -1;
}

int32_t AudioRecordJni::EnableBuiltInNS(bool enable) {
  AD_LOG(LS_INFO, kClass) << "[audio]::EnableBuiltInNS, enable: " << (enable ? 1 : 0);
  return j_audio_record_->EnableBuiltInNS(enable) ? 0 : -1;
}

void AudioRecordJni::AttachAudioBuffer(AudioDeviceBuffer* audio_buffer) {
  AD_LOG(LS_INFO, kClass);
  RTC_CHECK(audio_buffer);
  audio_device_buffer_ = audio_buffer;
  audio_device_buffer_->SetRecordingSampleRate(audio_parameters_.sample_rate());
  audio_device_buffer_->SetRecordingChannels(audio_parameters_.channels());
  total_delay_in_milliseconds_ = kDelayMs;
  AD_LOG(LS_INFO, kClass) << "[audio]::AttachAudioBuffer, SetRecordingSampleRate: "
                          << audio_parameters_.sample_rate()
                          << ", SetRecordingChannels: " << audio_parameters_.channels()
                          << ", total_delay_in_milliseconds: " << total_delay_in_milliseconds_;
}

void JNICALL AudioRecordJni::CacheDirectBufferAddress(JNIEnv* env, jobject, jobject byte_buffer,
                                                      jlong native_audio_record) {
  JavaLongToPointer<AudioRecordJni>(native_audio_record)
      ->OnCacheDirectBufferAddress(env, byte_buffer);
}

void AudioRecordJni::OnCacheDirectBufferAddress(JNIEnv* env, jobject byte_buffer) {
  AD_LOG(LS_INFO, kClass) << "[audio]::OnCacheDirectBufferAddress";
  const DirectBuffer buffer = GetDirectBuffer(env, byte_buffer);
  direct_buffer_address_ = buffer.address;
  direct_buffer_capacity_in_bytes_ = buffer.capacity_in_bytes;
  AD_LOG(LS_INFO, kClass) << "[audio]::OnCacheDirectBufferAddress, direct buffer capacity: "
                          << direct_buffer_capacity_in_bytes_;
}

void JNICALL AudioRecordJni::DataIsRecorded(JNIEnv*, jobject, jint length,
                                            jlong native_audio_record) {
  JavaLongToPointer<AudioRecordJni>(native_audio_record)->OnDataIsRecorded(length);
}

void AudioRecordJni::OnDataIsRecorded(int /*length*/) {
  std::lock_guard<std::mutex> lock(callback_lock_);
  if (!audio_device_buffer_) {
    AD_LOG(LS_ERROR, kClass) << "[audio]::AttachAudioBuffer has not been called!";
    return;
  }
  audio_device_buffer_->SetRecordedBuffer(static_cast<const int16_t*>(direct_buffer_address_),
                                          frames_per_buffer_);
  audio_device_buffer_->SetDelayAndDrift(total_delay_in_milliseconds_, 0, 0);
  if (audio_device_buffer_->DeliverRecordedData() == -1) {
    AD_LOG(LS_ERROR, kClass) << "[audio]::AudioDeviceBuffer::DeliverRecordedData failed!";
  }
}

}  // namespace mrtc
