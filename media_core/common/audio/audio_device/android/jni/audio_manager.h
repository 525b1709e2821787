// mrtc::AudioManager: the native side of the Java class
// "org/mrtc/oxu/voiceengine/MrtcAudioManager". It opens and closes the Java audio manager,
// passes the push's audio settings down, switches the audio mode and the speakerphone, and
// keeps the audio parameters Java measured (reported through a native). Route changes and
// interruptions reported by Java go into the property database and to the listener.
//
// Thread contract: the members run on the audio device's calling thread (the one that built
// the manager); the natives run on whichever Java thread reports and call the listener there.
// The parameter fields are plain fields: Java reports before the device reads them.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_AUDIO_MANAGER_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_AUDIO_MANAGER_H_

#include <jni.h>

#include <memory>

#include "media_core/common/audio/audio_device/android/audio_common.h"
#include "media_core/common/audio/audio_device/android/audio_manager_interface.h"
#include "media_core/common/audio/audio_device/android/jni/jvm_android.h"

namespace mrtc {

class AudioManager : public AudioManagerInterface {
 public:
  // The Java peer and its method identifiers.
  class JavaAudioManager {
   public:
    JavaAudioManager(NativeRegistration* native_registration,
                     std::unique_ptr<GlobalRef> audio_manager);
    ~JavaAudioManager();

    bool Init();
    void Close();
    void setMode(int mode);
    void setMinVolumeThreshold(int threshold);
    int GetAudioMode();
    void ResetSpeakerphone();
    void EnableSpeakerphone(bool enable);
    void UpdateAudioParameters(bool manual_sample_rate, int sample_rate, bool manual_aec,
                               bool use_hardware_aec, bool use_java_audio, bool stereo_output);

   private:
    std::unique_ptr<GlobalRef> audio_manager_;
    jmethodID init_;
    jmethodID dispose_;
    jmethodID set_mode_;
    jmethodID set_min_volume_threshold_;
    jmethodID get_audio_mode_;
    jmethodID reset_speakerphone_;
    jmethodID enable_speakerphone_;
    jmethodID update_audio_parameters_;
    jmethodID get_output_buffer_size_;
  };

  // Needs JVM::Initialize to have run; attaches the calling thread for the manager's lifetime
  // when it was not attached.
  AudioManager();
  ~AudioManager() override;
  AudioManager(const AudioManager&) = delete;
  AudioManager& operator=(const AudioManager&) = delete;

  // False when the Java manager did not start (state unchanged).
  bool Init(IAudioDeviceEventListener* listener) override;
  // Always true.
  bool Close() override;
  void UpdateAudioParameters(bool manual_sample_rate, int sample_rate, bool manual_aec,
                             bool use_hardware_aec, bool use_java_audio,
                             bool stereo_output) override;
  bool IsLowLatencyRecordSupported() override;
  bool IsLowLatencyPlayoutSupported() override;
  bool IsAcousticEchoCancelerSupported() override;
  bool IsAutomaticGainControlSupported() override;
  bool IsNoiseSuppressorSupported() override;
  int32_t GetAudioMode() override;
  void setMode(int32_t mode) override;
  // Clamped to 0..10 for Java.
  void setMinVolumeThreshold(int32_t threshold) override;
  int32_t EnableSpeakerphone(bool enable) override;
  void ResetSpeakerphone() override;
  // Fatal unless Java has reported valid parameters.
  const AudioParameters& GetPlayoutAudioParameters() override;
  const AudioParameters& GetRecordAudioParameters() override;

  // What the natives do.
  void OnCacheAudioParameters(jint sample_rate, jint output_channels, jint input_channels,
                              jboolean hardware_aec, jboolean hardware_agc, jboolean hardware_ns,
                              jboolean low_latency_output, jboolean low_latency_input,
                              jboolean pro_audio, jint output_buffer_size, jint input_buffer_size);
  void OnAudioRouteChanged(jint audio_route_type);
  void OnAudioDeviceInterrupted(jboolean interrupted);

 private:
  static void JNICALL CacheAudioParameters(JNIEnv* env, jobject obj, jint sample_rate,
                                           jint output_channels, jint input_channels,
                                           jboolean hardware_aec, jboolean hardware_agc,
                                           jboolean hardware_ns, jboolean low_latency_output,
                                           jboolean low_latency_input, jboolean pro_audio,
                                           jint output_buffer_size, jint input_buffer_size,
                                           jlong native_audio_manager);
  static void JNICALL AudioRouteChanged(JNIEnv* env, jobject obj, jint audio_route_type,
                                        jlong native_audio_manager);
  static void JNICALL AudioInterrupted(JNIEnv* env, jobject obj, jboolean interrupted,
                                       jlong native_audio_manager);

  AttachCurrentThreadIfNeeded attach_thread_if_needed_;
  std::unique_ptr<JNIEnvironment> j_environment_;
  std::unique_ptr<NativeRegistration> j_native_registration_;
  std::unique_ptr<JavaAudioManager> j_audio_manager_;
  bool initialized_ = false;
  bool hardware_aec_ = false;
  bool hardware_agc_ = false;
  bool hardware_ns_ = false;
  bool low_latency_playout_ = false;
  bool low_latency_record_ = false;
  bool pro_audio_ = false;
  int sample_rate_ = 0;
  int output_channels_ = 0;
  int input_channels_ = 0;
  AudioParameters playout_parameters_;
  AudioParameters record_parameters_;
  IAudioDeviceEventListener* listener_ = nullptr;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_AUDIO_MANAGER_H_
