// mrtc::AudioTrackJni: the player over the Java class "org/mrtc/oxu/voiceengine/MrtcAudioTrack",
// which owns the platform's audio track and its playout thread. Whenever Java needs audio it
// calls "nativeGetPlayoutData"; one 10 ms block is pulled from the device buffer and copied into
// the direct byte buffer shared with Java.
//
// Thread contract: the IAudioPlayer operations run on the thread that built the player;
// "nativeGetPlayoutData" runs on the Java playout thread. StopPlayout relies on Java's
// "stopPlayout" having ended the callbacks; a lock taken by every callback orders them against
// the start and the stop.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_AUDIO_TRACK_JNI_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_AUDIO_TRACK_JNI_H_

#include <jni.h>

#include <memory>
#include <mutex>

#include "media_core/common/audio/audio_device/android/audio_common.h"
#include "media_core/common/audio/audio_device/android/jni/jvm_android.h"

namespace mrtc {

class AudioTrackJni : public IAudioPlayer {
 public:
  class JavaAudioTrack {
   public:
    JavaAudioTrack(NativeRegistration* native_registration, std::unique_ptr<GlobalRef> audio_track);
    ~JavaAudioTrack();

    bool InitPlayout(int stream_type, int sample_rate, size_t channels);
    bool StartPlayout();
    bool StopPlayout();
    bool SetStreamVolume(int volume);
    int GetStreamMaxVolume();
    int GetStreamVolume();

   private:
    std::unique_ptr<GlobalRef> audio_track_;
    jmethodID init_playout_;
    jmethodID start_playout_;
    jmethodID stop_playout_;
    jmethodID set_stream_volume_;
    jmethodID get_stream_max_volume_;
    jmethodID get_stream_volume_;
  };

  // Needs JVM::Initialize to have run.
  AudioTrackJni();
  ~AudioTrackJni() override;
  AudioTrackJni(const AudioTrackJni&) = delete;
  AudioTrackJni& operator=(const AudioTrackJni&) = delete;

  int32_t Init() override;
  int32_t Terminate() override;
  int32_t SetPlayoutParameters(int32_t stream_type, const AudioParameters& parameters) override;
  // -1 when Java refused, or when the buffer Java shares does not hold exactly one 10 ms block
  // (the device buffer always writes one whole block into it).
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override { return initialized_; }
  int32_t StartPlayout() override;
  int32_t StopPlayout() override;
  bool Playing() const override { return playing_; }
  int32_t SpeakerVolumeIsAvailable(bool& available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t& volume) const override;
  int32_t MaxSpeakerVolume(uint32_t& max_volume) const override;
  int32_t MinSpeakerVolume(uint32_t& min_volume) const override;
  void AttachAudioBuffer(AudioDeviceBuffer* audio_buffer) override;

  void OnCacheDirectBufferAddress(JNIEnv* env, jobject byte_buffer);
  void OnGetPlayoutData(size_t length);

  size_t frames_per_buffer() const { return frames_per_buffer_; }

 private:
  static void JNICALL CacheDirectBufferAddress(JNIEnv* env, jobject obj, jobject byte_buffer,
                                               jlong native_audio_track);
  static void JNICALL GetPlayoutData(JNIEnv* env, jobject obj, jint length,
                                     jlong native_audio_track);
  void UpdateAudioBuffer();
  // Whether the shared buffer holds exactly one 10 ms block of the current format.
  bool BufferHoldsOneBlock() const;

  AttachCurrentThreadIfNeeded attach_thread_if_needed_;
  std::unique_ptr<JNIEnvironment> j_environment_;
  std::unique_ptr<NativeRegistration> j_native_registration_;
  std::unique_ptr<JavaAudioTrack> j_audio_track_;
  AudioParameters audio_parameters_;
  int stream_type_ = 0;
  void* direct_buffer_address_ = nullptr;
  size_t direct_buffer_capacity_in_bytes_ = 0;
  size_t frames_per_buffer_ = 0;
  bool initialized_ = false;
  bool playing_ = false;
  AudioDeviceBuffer* audio_device_buffer_ = nullptr;
  // Taken by each data callback, by the start, and after Java's stop; uncontended while
  // playout runs.
  std::mutex callback_lock_;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_AUDIO_TRACK_JNI_H_
