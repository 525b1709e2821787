/*
 * Connects the audio device to its Java audio manager in both directions. Calls going down pass
 * through JavaAudioManager, which holds the Java object and the method identifiers looked up at
 * construction. Reports coming up enter static natives, which turn the long that Java carries back
 * into the AudioManager pointer and call the matching On... method. Those methods fill the cached
 * parameters and capabilities that the getters return, or write the property database and then
 * tell the listener. The constructor registers the natives before it creates the Java object, and
 * the destructor takes things down in the opposite order.
 */
#include "media_core/common/audio/audio_device/android/jni/audio_manager.h"

#include "media_core/common/audio/audio_device/android/audio_device_generic.h"
#include "media_core/common/audio/audio_device/audio_device_log.h"
#include "media_core/common/audio/audio_device/property_database.h"
#include "media_core/common/base/checks.h"

namespace mrtc {

namespace {
constexpr char kClass[] = "AudioManager";
constexpr char kJavaClass[] = "AudioManager::JavaAudioManager";
}  // namespace

// Takes ownership of the Java object and looks up each method once, so later calls need only the
// stored identifier. Names and signatures must match the Java class exactly: "(ZIZZZZ)V" stands
// for a boolean, an int and four booleans with no result. native_reg is used only during
// construction and is not kept.
AudioManager::JavaAudioManager::JavaAudioManager(NativeRegistration* native_reg,
                                                 std::unique_ptr<GlobalRef> audio_manager)
    : audio_manager_(std::move(audio_manager)),
      init_(native_reg->MethodId("init", "()Z")),
      dispose_(native_reg->MethodId("dispose", "()V")),
      set_mode_(native_reg->MethodId("setMode", "(I)V")),
      set_min_volume_threshold_(native_reg->MethodId("setMinVolumeThreshold", "(I)V")),
      get_audio_mode_(native_reg->MethodId("getAudioMode", "()I")),
      reset_speakerphone_(native_reg->MethodId("resetSpeakerphone", "()V")),
      enable_speakerphone_(native_reg->MethodId("enableSpeakerphone", "(Z)V")),
      update_audio_parameters_(native_reg->MethodId("updateAudioParameters", "(ZIZZZZ)V")),
      get_output_buffer_size_(native_reg->MethodId("getOutputBufferSize", "(I)I")) {
  AD_LOG_OBJ(LS_INFO, kJavaClass, this, "JavaAudioManager") << "ctor";
}

AudioManager::JavaAudioManager::~JavaAudioManager() {
  AD_LOG_OBJ(LS_INFO, kJavaClass, this, "~JavaAudioManager") << "dtor";
}

bool AudioManager::JavaAudioManager::Init() { return audio_manager_->CallBooleanMethod(init_); }

void AudioManager::JavaAudioManager::Close() { audio_manager_->CallVoidMethod(dispose_); }

void AudioManager::JavaAudioManager::setMode(int mode) {
  audio_manager_->CallVoidMethod(set_mode_, mode);
}

void AudioManager::JavaAudioManager::setMinVolumeThreshold(int threshold) {
  audio_manager_->CallVoidMethod(set_min_volume_threshold_, threshold);
}

int AudioManager::JavaAudioManager::GetAudioMode() {
  return audio_manager_->CallIntMethod(get_audio_mode_);
}

void AudioManager::JavaAudioManager::ResetSpeakerphone() {
  audio_manager_->CallVoidMethod(reset_speakerphone_);
}

void AudioManager::JavaAudioManager::EnableSpeakerphone(bool enable) {
  // The cast gives the argument the JNI type that the Z in "(Z)V" stands for.
  audio_manager_->CallVoidMethod(enable_speakerphone_, static_cast<jboolean>(enable));
}

void AudioManager::JavaAudioManager::UpdateAudioParameters(bool manual_sample_rate, int sample_rate,
                                                           bool manual_aec, bool use_hardware_aec,
                                                           bool use_java_audio,
                                                           bool stereo_output) {
  // The arguments must follow the order of "(ZIZZZZ)V": the manual-rate flag, the rate, then the
  // two echo canceler flags, the Java audio flag and the stereo flag. Four neighbouring booleans
  // look alike to the compiler, so a swapped pair would go unnoticed.
  audio_manager_->CallVoidMethod(
      update_audio_parameters_, static_cast<jboolean>(manual_sample_rate),
      static_cast<jint>(sample_rate), static_cast<jboolean>(manual_aec),
      static_cast<jboolean>(use_hardware_aec), static_cast<jboolean>(use_java_audio),
      static_cast<jboolean>(stereo_output));
}

// Leaves a manager that can already answer for its parameters, since Java reports them while its
// object is being constructed; Init is not needed for that. The three steps depend on each other:
// the environment registers the natives, and the registration creates the object.
AudioManager::AudioManager() {
  AD_LOG(LS_INFO, kClass) << "ctor";
  // JVM::Instance() must not be null here; the back-end factory tests it before it builds this
  // class.
  j_environment_ = JVM::Instance()->environment();
  RTC_CHECK(j_environment_);
  // Each entry pairs a Java native with its handler, and the signature must agree with the
  // handler's parameters after JNIEnv and jobject. "(IIIZZZZZZIIJ)V" reads as three ints, six
  // booleans, two ints and a long. The closing J in each entry is the pointer to this manager.
  static const JNINativeMethod native_methods[] = {
      {const_cast<char*>("nativeCacheAudioParameters"), const_cast<char*>("(IIIZZZZZZIIJ)V"),
       reinterpret_cast<void*>(&AudioManager::CacheAudioParameters)},
      {const_cast<char*>("nativeOnAudioRouteChanged"), const_cast<char*>("(IJ)V"),
       reinterpret_cast<void*>(&AudioManager::AudioRouteChanged)},
      {const_cast<char*>("nativeOnAudioInterrupted"), const_cast<char*>("(ZJ)V"),
       reinterpret_cast<void*>(&AudioManager::AudioInterrupted)},
  };
  // The 3 is the number of entries in the table and has to change with it.
  j_native_registration_ = j_environment_->RegisterNatives(
      "org/mrtc/oxu/voiceengine/MrtcAudioManager", native_methods, 3);
  // Java receives this object's address as a long and passes it back with each report. The first
  // report can arrive before NewObject returns, while j_audio_manager_ is still null, so the
  // handler for cached parameters must not use that member.
  j_audio_manager_.reset(new JavaAudioManager(
      j_native_registration_.get(),
      j_native_registration_->NewObject("<init>", "(J)V", PointerToJavaLong(this))));
}

// Closes the Java manager while its object still exists, then releases the object before the
// registration and the environment it came from. attach_thread_if_needed_ is declared before these
// members, so it is destroyed after them and the thread stays attached throughout.
AudioManager::~AudioManager() {
  AD_LOG(LS_INFO, kClass) << "dtor";
  Close();
  j_audio_manager_.reset();
  j_native_registration_.reset();
  j_environment_.reset();
}

bool AudioManager::Init(IAudioDeviceEventListener* listener) {
  AD_LOG(LS_INFO, kClass) << "start";
  if (!j_audio_manager_->Init()) {
    AD_LOG(LS_ERROR, kClass) << "Init failed!";
    return false;
  }
  // Stored only once Java has started, so after a first Init that fails, reports still update the
  // property database but reach no listener.
  listener_ = listener;
  initialized_ = true;
  return true;
}

bool AudioManager::Close() {
  AD_LOG(LS_INFO, kClass);
  // The flag pairs each successful Init with one dispose in Java. A second Close, or the
  // destructor after an explicit Close, stops here.
  if (!initialized_) return true;
  j_audio_manager_->Close();
  initialized_ = false;
  return true;
}

void AudioManager::setMode(int32_t mode) {
  AD_LOG(LS_INFO, kClass) << "AudioMode: " << mode;
  j_audio_manager_->setMode(mode);
}

void AudioManager::setMinVolumeThreshold(int32_t threshold) {
  AD_LOG(LS_INFO, kClass) << "MinVolumeThreshold: " << threshold;
  // Limits the value to 0..10: -3 becomes 0, 25 becomes 10 and 7 passes unchanged. The log line
  // above shows the value as the caller gave it.
  const int32_t clamped = threshold < 0 ? 0 : (threshold > 10 ? 10 : threshold);
  j_audio_manager_->setMinVolumeThreshold(clamped);
}

int32_t AudioManager::GetAudioMode() {
  AD_LOG(LS_INFO, kClass);
  // Asks Java on each call and keeps no native copy of the mode.
  return j_audio_manager_->GetAudioMode();
}

void AudioManager::ResetSpeakerphone() {
  AD_LOG(LS_INFO, kClass);
  j_audio_manager_->ResetSpeakerphone();
}

int32_t AudioManager::EnableSpeakerphone(bool enable) {
  AD_LOG(LS_INFO, kClass) << "enable: " << (enable ? 1 : 0);
  j_audio_manager_->EnableSpeakerphone(enable);
  // The Java method returns nothing, so 0 tells the caller only that the call was made.
  return 0;
}

void AudioManager::UpdateAudioParameters(bool manual_sample_rate, int sample_rate, bool manual_aec,
                                         bool use_hardware_aec, bool use_java_audio,
                                         bool stereo_output) {
  AD_LOG(LS_INFO, kClass) << "Origin Parameters["
                          << "ManualConfigSampleRate: " << manual_sample_rate
                          << "sampleRate: " << sample_rate << "isManualConfigAEC: " << manual_aec
                          << "isUseHardwareAEC: " << use_hardware_aec
                          << "isUseJavaAudioClass: " << use_java_audio
                          << "enableStereoOutput: " << stereo_output;
  // Java may answer with a fresh report through nativeCacheAudioParameters, which replaces the
  // cached values. After a manual rate of 44100, for example, the getters give 441 frames per 10
  // ms.
  j_audio_manager_->UpdateAudioParameters(manual_sample_rate, sample_rate, manual_aec,
                                          use_hardware_aec, use_java_audio, stereo_output);
}

// Generates a getter that logs and returns one cached flag without calling Java. The flag is false
// until Java has reported, so false can also mean that nothing is known yet. #name turns the
// method name into the text of the log line.
#define REPORT_CAPABILITY(name, field)                \
  bool AudioManager::name() {                         \
    AD_LOG(LS_INFO, kClass);                          \
    AD_LOG(LS_INFO, kClass) << #name ": " << (field); \
    return field;                                     \
  }
REPORT_CAPABILITY(IsAcousticEchoCancelerSupported, hardware_aec_)
REPORT_CAPABILITY(IsAutomaticGainControlSupported, hardware_agc_)
REPORT_CAPABILITY(IsNoiseSuppressorSupported, hardware_ns_)
REPORT_CAPABILITY(IsLowLatencyPlayoutSupported, low_latency_playout_)
REPORT_CAPABILITY(IsLowLatencyRecordSupported, low_latency_record_)
#undef REPORT_CAPABILITY

const AudioParameters& AudioManager::GetPlayoutAudioParameters() {
  AD_LOG(LS_INFO, kClass);
  // Stops the process when the parameters are unusable, as with a reported sample rate of 0,
  // before a caller can size buffers from them.
  RTC_CHECK(playout_parameters_.is_valid());
  // The reference is to the member itself, so a later report from Java changes what a caller sees
  // through it.
  return playout_parameters_;
}

const AudioParameters& AudioManager::GetRecordAudioParameters() {
  AD_LOG(LS_INFO, kClass);
  RTC_CHECK(record_parameters_.is_valid());
  return record_parameters_;
}

void JNICALL AudioManager::CacheAudioParameters(JNIEnv*, jobject, jint sample_rate,
                                                jint output_channels, jint input_channels,
                                                jboolean hardware_aec, jboolean hardware_agc,
                                                jboolean hardware_ns, jboolean low_latency_output,
                                                jboolean low_latency_input, jboolean pro_audio,
                                                jint output_buffer_size, jint input_buffer_size,
                                                jlong native_audio_manager) {
  // The long is the address the constructor gave to Java, so the manager has to be alive whenever
  // a report arrives.
  JavaLongToPointer<AudioManager>(native_audio_manager)
      ->OnCacheAudioParameters(sample_rate, output_channels, input_channels, hardware_aec,
                               hardware_agc, hardware_ns, low_latency_output, low_latency_input,
                               pro_audio, output_buffer_size, input_buffer_size);
}

void AudioManager::OnCacheAudioParameters(jint sample_rate, jint output_channels,
                                          jint input_channels, jboolean hardware_aec,
                                          jboolean hardware_agc, jboolean hardware_ns,
                                          jboolean low_latency_output, jboolean low_latency_input,
                                          jboolean pro_audio, jint output_buffer_size,
                                          jint input_buffer_size) {
  AD_LOG(LS_INFO, kClass) << "[audio]::OnCacheAudioParameters, hardware_aec: "
                          << static_cast<int>(hardware_aec)
                          << ", hardware_agc: " << static_cast<int>(hardware_agc)
                          << ", hardware_ns: " << static_cast<int>(hardware_ns)
                          << ", low_latency_output: " << static_cast<int>(low_latency_output)
                          << ", low_latency_input: " << static_cast<int>(low_latency_input)
                          << ", pro_audio: " << static_cast<int>(pro_audio)
                          << ", sample_rate: " << sample_rate
                          << ", input_channels: " << input_channels
                          << ", input_buffer_size: " << input_buffer_size
                          << ", output_channels: " << output_channels
                          << ", output_buffer_size: " << output_buffer_size;
  hardware_aec_ = hardware_aec;
  hardware_agc_ = hardware_agc;
  hardware_ns_ = hardware_ns;
  low_latency_playout_ = low_latency_output;
  low_latency_record_ = low_latency_input;
  pro_audio_ = pro_audio;
  sample_rate_ = sample_rate;
  output_channels_ = output_channels;
  input_channels_ = input_channels;
  // The two frame counts are independent: the buffer size comes from Java, while the 10 ms count
  // is derived from the rate. 48000 / 100 gives 480 and 44100 / 100 gives 441; the division is
  // integral, so 22050 would give 220. A device buffer of 960 frames then spans two 10 ms blocks.
  playout_parameters_ = AudioParameters(sample_rate, static_cast<size_t>(output_channels),
                                        static_cast<size_t>(output_buffer_size),
                                        static_cast<size_t>(sample_rate / 100));
  // Both directions share the one reported rate; only the channels and the buffer size differ.
  record_parameters_ = AudioParameters(sample_rate, static_cast<size_t>(input_channels),
                                       static_cast<size_t>(input_buffer_size),
                                       static_cast<size_t>(sample_rate / 100));
}

void JNICALL AudioManager::AudioRouteChanged(JNIEnv*, jobject, jint audio_route_type,
                                             jlong native_audio_manager) {
  JavaLongToPointer<AudioManager>(native_audio_manager)->OnAudioRouteChanged(audio_route_type);
}

void AudioManager::OnAudioRouteChanged(jint audio_route_type) {
  AD_LOG(LS_INFO, kClass) << "audio_route_type: " << audio_route_type;
  // Indexed by route type, with the microphone's port type first and the speaker's second. Route 1
  // gives 3 and 3, route 3 gives 0 and 6. Row 0 only keeps the indexes aligned, since the range
  // test below starts at 1.
  static const int32_t kPortTypes[7][2] = {{0, 0}, {3, 3}, {0, 4}, {0, 6}, {0, 5}, {0, 0}, {1, 1}};
  // Guards the array index: routes such as 0, 7 or -2 store port type 0 for both. A new row in the
  // table needs a higher upper bound here too.
  const bool known = audio_route_type >= 1 && audio_route_type <= 6;
  const int32_t mic = known ? kPortTypes[audio_route_type][0] : 0;
  const int32_t speaker = known ? kPortTypes[audio_route_type][1] : 0;
  rtc::PropertyDatabase::Instance()->SetIntValue(true, "mic.iPortType", mic);
  rtc::PropertyDatabase::Instance()->SetIntValue(true, "speaker.iPortType", speaker);
  // Called after the database is written, so a listener that reads the port types finds the new
  // ones. It receives the route number as Java sent it, even one outside the table, and is null
  // until an Init succeeds.
  if (listener_) listener_->OnAudioDeviceChanged(audio_route_type);
}

void JNICALL AudioManager::AudioInterrupted(JNIEnv*, jobject, jboolean interrupted,
                                            jlong native_audio_manager) {
  JavaLongToPointer<AudioManager>(native_audio_manager)->OnAudioDeviceInterrupted(interrupted);
}

void AudioManager::OnAudioDeviceInterrupted(jboolean interrupted) {
  AD_LOG(LS_INFO, kClass) << "interrupted: " << (interrupted ? 1 : 0);
  // Stored even without a listener, so the interruption state can be read from the database before
  // Init.
  rtc::PropertyDatabase::Instance()->SetBoolValue(true, "mic.bInterrupt", interrupted != 0);
  if (listener_) listener_->OnAudioDeviceInterrupted(interrupted != 0);
}

}  // namespace mrtc
