// mrtc::AudioRecordJni: the recorder over the Java class
// "org/mrtc/oxu/voiceengine/MrtcAudioRecord", which owns the platform's audio record and its
// capture thread. Java fills one direct byte buffer shared with the native side with exactly
// 10 ms of 16-bit PCM and calls "nativeDataIsRecorded"; the block goes to the device buffer.
//
// Thread contract: the IAudioRecorder operations run on the thread that built the recorder
// (its JNI environment belongs to that thread); "nativeDataIsRecorded" runs on the Java
// capture thread. StopRecording relies on Java's "stopRecording" having ended the callbacks;
// a lock taken by every callback orders them against the start and the stop.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_AUDIO_RECORD_JNI_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_AUDIO_RECORD_JNI_H_

#include <jni.h>

#include <memory>
#include <mutex>

#include "media_core/common/audio/audio_device/android/audio_common.h"
#include "media_core/common/audio/audio_device/android/jni/jvm_android.h"

namespace mrtc {

class AudioRecordJni : public IAudioRecorder {
 public:
  class JavaAudioRecord {
   public:
    JavaAudioRecord(NativeRegistration* native_registration,
                    std::unique_ptr<GlobalRef> audio_record);
    ~JavaAudioRecord();

    // The frames per block, or negative; -2 (missing permission) also records the error in
    // the property database.
    int InitRecording(int audio_source, int sample_rate, size_t channels);
    bool StartRecording();
    bool StopRecording();
    bool EnableBuiltInAEC(bool enable);
    bool EnableBuiltInNS(bool enable);

   private:
    std::unique_ptr<GlobalRef> audio_record_;
    jmethodID init_recording_;
    jmethodID start_recording_;
    jmethodID stop_recording_;
    jmethodID enable_built_in_aec_;
    jmethodID enable_built_in_ns_;
  };

  // Needs JVM::Initialize to have run.
  AudioRecordJni();
  ~AudioRecordJni() override;
  AudioRecordJni(const AudioRecordJni&) = delete;
  AudioRecordJni& operator=(const AudioRecordJni&) = delete;

  int32_t Init() override;
  int32_t Terminate() override;
  int32_t SetRecordingParameters(int32_t audio_source, const AudioParameters& parameters) override;
  // -1 when Java refused; Java breaking the 10 ms block contract is fatal.
  int32_t InitRecording() override;
  bool RecordingIsInitialized() const override { return initialized_; }
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool Recording() const override { return recording_; }
  int32_t EnableBuiltInAEC(bool enable) override;
  // Not available on this back end: fatal.
  int32_t EnableBuiltInAGC(bool enable) override;
  int32_t EnableBuiltInNS(bool enable) override;
  void AttachAudioBuffer(AudioDeviceBuffer* audio_buffer) override;

  void OnCacheDirectBufferAddress(JNIEnv* env, jobject byte_buffer);
  void OnDataIsRecorded(int length);

 private:
  static void JNICALL CacheDirectBufferAddress(JNIEnv* env, jobject obj, jobject byte_buffer,
                                               jlong native_audio_record);
  static void JNICALL DataIsRecorded(JNIEnv* env, jobject obj, jint length,
                                     jlong native_audio_record);
  void UpdateAudioBuffer();

  AttachCurrentThreadIfNeeded attach_thread_if_needed_;
  std::unique_ptr<JNIEnvironment> j_environment_;
  std::unique_ptr<NativeRegistration> j_native_registration_;
  std::unique_ptr<JavaAudioRecord> j_audio_record_;
  AudioParameters audio_parameters_;
  int audio_source_ = 7;
  int total_delay_in_milliseconds_ = 0;
  void* direct_buffer_address_ = nullptr;
  size_t direct_buffer_capacity_in_bytes_ = 0;
  size_t frames_per_buffer_ = 0;
  bool initialized_ = false;
  bool recording_ = false;
  AudioDeviceBuffer* audio_device_buffer_ = nullptr;
  // Taken by each data callback, by the start, and after Java's stop; uncontended while
  // capture runs.
  std::mutex callback_lock_;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_AUDIO_RECORD_JNI_H_
