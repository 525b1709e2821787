/*
 * Forwards audio device operations to the platform device, most of them gated on initialized_, and
 * keeps the device buffer and the anomaly monitor in step with it. Create builds the object in
 * stages, and Init then opens the gate that Terminate closes again. Starting arms the buffer
 * before the device, and stopping goes the other way round, so callbacks meet a buffer that is
 * already counting. Life-cycle results and their cost go through CollectAudioDeviceEvents to the
 * slots connected to the buffer. Events from the platform device come back through the On...
 * methods and go on to the external listener, with route changes also reaching the monitor.
 */
#include "media_core/common/audio/audio_device/audio_device_module_impl.h"

#include "media_core/common/audio/audio_device/android/audio_device_android.h"
#include "media_core/common/audio/audio_device/audio_device_log.h"
#include "media_core/common/audio/audio_device/property_database.h"
#include "media_core/common/audio/common/metrics.h"
#include "media_core/common/audio/common/signal_processing_library.h"
#include "media_core/common/base/checks.h"

namespace mrtc {

namespace {
constexpr char kClass[] = "AudioDeviceModuleImpl";
}  // namespace

// The entry line: the operation's name as the text.
#define ADM_ENTRY() AD_LOG(LS_INFO, kClass) << __FUNCTION__
// Returns from the enclosing function with a value that fits its type: -1 for status calls, false
// for yes/no calls. It stands after the entry line, so a rejected call still shows in the log.
#define CHECK_INITIALIZED(value) \
  if (!initialized_) return value
// The failed check reads "Check failed: _ptrAudioDevice".
#define CHECK_DEVICE()                                               \
  do {                                                               \
    const AudioDeviceGeneric* _ptrAudioDevice = audio_device_.get(); \
    RTC_CHECK(_ptrAudioDevice);                                      \
  } while (0)

// Query pattern: the platform fills a zeroed local; the caller's output changes only on
// success. `log_out` adds the "output: " line.
#define ADM_QUERY(type, out, call, log_out)                      \
  do {                                                           \
    type value{};                                                \
    if (audio_device_->call(value) == -1) return -1;             \
    *(out) = value;                                              \
    if (log_out) AD_LOG(LS_INFO, kClass) << "output: " << value; \
    return 0;                                                    \
  } while (0)

rtc::scoped_refptr<AudioDeviceModule> AudioDeviceModule::Create(int32_t id, int32_t audio_layer,
                                                                rtc::Thread* thread) {
  // Default options leave the task runner and the back-end factory empty, so the constructor picks
  // the standard runner.
  return Create(id, audio_layer, thread, AudioDeviceModuleOptions());
}

rtc::scoped_refptr<AudioDeviceModule> AudioDeviceModule::Create(int32_t id, int32_t audio_layer,
                                                                rtc::Thread* thread,
                                                                AudioDeviceModuleOptions options) {
  RTC_LOG(LS_INFO) << "<Audio><"
                   << "Device"
                   << "> ["
                   << "AudioDeviceModule"
                   << ":"
                   << "static"
                   << "] [Func:"
                   << "Create"
                   << "] "
                   << "Create";
  // Taken out before options is moved into the constructor below; the factory is needed later, by
  // CreatePlatformSpecificObjects, and options must not be read after the move.
  AudioBackendFactory backends = std::move(options.backends);
  // RefCountedObject supplies the reference counting that the implementation class leaves open.
  // The scoped_refptr holds the module from here on, so an early return of nullptr below also
  // destroys it.
  rtc::scoped_refptr<rtc::RefCountedObject<AudioDeviceModuleImpl>> module(
      new rtc::RefCountedObject<AudioDeviceModuleImpl>(id, audio_layer, thread,
                                                       std::move(options)));
  if (module->CheckPlatform() == -1) return nullptr;
  if (module->CreatePlatformSpecificObjects(thread, std::move(backends)) == -1) return nullptr;
  // The device gets its buffer before the caller sees the module, so no Init or Start can reach a
  // device without one.
  module->AttachAudioBuffer();
  SignalProcessingInit();
  return module;
}

// The thread is not used here; Create passes it to CreatePlatformSpecificObjects for the monitor.
// last_process_time_ms_ is read from the buffer's clock, and members are initialised in
// declaration order, so audio_device_buffer_ must stay declared before it. Starting at the current
// time makes the first Process due 1000 ms after construction.
AudioDeviceModuleImpl::AudioDeviceModuleImpl(int32_t id, int32_t audio_layer,
                                             rtc::Thread* /*thread*/,
                                             AudioDeviceModuleOptions options)
    : audio_device_buffer_(options.task_runner ? std::move(options.task_runner)
                                               : CreateAudioDeviceTaskRunner()),
      id_(id),
      audio_layer_(audio_layer),
      last_process_time_ms_(audio_device_buffer_.TimeMillis()) {
  AD_LOG(LS_INFO, kClass) << "AudioDeviceModuleImpl";
}

AudioDeviceModuleImpl::~AudioDeviceModuleImpl() {
  AD_LOG(LS_INFO, kClass) << "~AudioDeviceModuleImpl";
  // No statistics task may run while the monitor and the device go away.
  audio_device_buffer_.StopTaskRunner();
  // Released by hand so that the order does not hang on how the members are declared: monitor
  // first, then device. The buffer is a member and is destroyed after this body, so the address
  // given to the device in AttachAudioBuffer stays good until the device is gone.
  audio_device_monitor_.reset();
  audio_device_.reset();
}

// Uses the buffer's clock for all costs and process times, so a task runner supplied through the
// options controls this module's time as well.
int64_t AudioDeviceModuleImpl::Now() const { return audio_device_buffer_.TimeMillis(); }

// No detection takes place: the result is fixed, and the -1 branch in Create is not taken for this
// step.
int32_t AudioDeviceModuleImpl::CheckPlatform() {
  AD_LOG(LS_INFO, kClass) << "CheckPlatform";
  AD_LOG(LS_INFO, kClass) << "current platform is Android";
  platform_type_ = 5;
  return 0;
}

// The device takes over the back-end factory, while the thread goes to the monitor, which runs
// resets on it. Both objects must exist before AttachAudioBuffer and the forwarding calls, which
// use audio_device_ without a null check.
int32_t AudioDeviceModuleImpl::CreatePlatformSpecificObjects(rtc::Thread* thread,
                                                             AudioBackendFactory backends) {
  AD_LOG(LS_INFO, kClass) << "CreatePlatformSpecificObjects";
  audio_device_.reset(new AudioDeviceAndroid(id_, std::move(backends)));
  AD_LOG(LS_INFO, kClass) << "Android Audio APIs will be utilized";
  audio_device_monitor_.reset(new AudioDeviceMonitor(thread));
  // Shares the buffer's clock so that the monitor, the statistics and the costs measured here are
  // on one time scale.
  audio_device_monitor_->SetClock(audio_device_buffer_.clock());
  return 0;
}

int32_t AudioDeviceModuleImpl::AttachAudioBuffer() {
  AD_LOG(LS_INFO, kClass) << "AttachAudioBuffer";
  audio_device_->AttachAudioBuffer(&audio_device_buffer_);
  return 0;
}

// Process is due once every 1000 ms. With the last pass at 5000, a call at 5300 gives 700 and a
// call at 6200 gives -200, meaning 200 ms overdue.
int64_t AudioDeviceModuleImpl::NextProcessDelayMs() { return last_process_time_ms_ + 1000 - Now(); }

// Polls four flags of the platform device and turns each one that is set into an observer call.
// The time is stamped first, so the next pass is counted from the start of this one and not from
// the end of the callbacks.
void AudioDeviceModuleImpl::Process() {
  last_process_time_ms_ = Now();
  if (audio_device_->PlayoutWarning()) {
    // The lock is held during the callback. RegisterEventObserver takes the same lock, so when
    // another thread replaces the observer, its call returns after a running callback has finished
    // and the old observer is not used again.
    rtc::CritScope lock(&crit_sect_event_cb_);
    if (event_observer_ != nullptr) {
      AD_LOG(LS_WARNING, kClass) << "=> OnWarningIsReported(kPlayoutWarning)";
      event_observer_->OnWarningIsReported(AudioDeviceEventObserver::kPlayoutWarning);
    }
    // Cleared whether or not an observer is registered. A warning raised before registration is
    // therefore dropped and not delivered late; the three blocks below follow the same rule.
    audio_device_->ClearPlayoutWarning();
  }
  if (audio_device_->PlayoutError()) {
    rtc::CritScope lock(&crit_sect_event_cb_);
    if (event_observer_ != nullptr) {
      AD_LOG(LS_ERROR, kClass) << "=> OnErrorIsReported(kPlayoutError)";
      event_observer_->OnErrorIsReported(AudioDeviceEventObserver::kPlayoutError);
    }
    audio_device_->ClearPlayoutError();
  }
  if (audio_device_->RecordingWarning()) {
    rtc::CritScope lock(&crit_sect_event_cb_);
    if (event_observer_ != nullptr) {
      AD_LOG(LS_WARNING, kClass) << "=> OnWarningIsReported(kRecordingWarning)";
      event_observer_->OnWarningIsReported(AudioDeviceEventObserver::kRecordingWarning);
    }
    audio_device_->ClearRecordingWarning();
  }
  if (audio_device_->RecordingError()) {
    rtc::CritScope lock(&crit_sect_event_cb_);
    if (event_observer_ != nullptr) {
      AD_LOG(LS_ERROR, kClass) << "=> OnErrorIsReported(kRecordingError)";
      event_observer_->OnErrorIsReported(AudioDeviceEventObserver::kRecordingError);
    }
    audio_device_->ClearRecordingError();
  }
}

// Works before Init, since it has no initialised check. The caller's value is written after the
// device has answered, so a -1 leaves it untouched.
int32_t AudioDeviceModuleImpl::ActiveAudioLayer(int32_t* layer) const {
  ADM_ENTRY();
  int32_t value = 0;
  if (audio_device_->ActiveAudioLayer(value) == -1) return -1;
  *layer = value;
  return 0;
}

// The value is set to 1 by the two device-name calls when name is null. Failures of the platform
// device do not change it, and nothing here sets it back after a later success.
int32_t AudioDeviceModuleImpl::LastError() const {
  ADM_ENTRY();
  return last_error_;
}

// Passing null removes the observer; Process tests for that before calling it.
int32_t AudioDeviceModuleImpl::RegisterEventObserver(AudioDeviceEventObserver* observer) {
  ADM_ENTRY();
  rtc::CritScope lock(&crit_sect_event_cb_);
  event_observer_ = observer;
  return 0;
}

// Goes straight to the buffer without an initialised check, so a transport can be in place before
// Init and before the first callback.
int32_t AudioDeviceModuleImpl::RegisterAudioCallback(AudioTransport* transport) {
  ADM_ENTRY();
  return audio_device_buffer_.RegisterAudioCallback(transport);
}

int32_t AudioDeviceModuleImpl::UnRegisterAudioCallback(AudioTransport* transport) {
  ADM_ENTRY();
  return audio_device_buffer_.UnRegisterAudioCallback(transport);
}

// The listener is kept in two places because events reach it by two routes: route changes,
// interruptions and source changes through this object, and anomaly events through the monitor.
// Both copies must change together, and null turns off the relays in this class.
void AudioDeviceModuleImpl::SetAudioDeviceEventListener(AudioDeviceListenerInterface* listener) {
  AD_LOG(LS_INFO, kClass) << "listener: " << static_cast<const void*>(listener);
  CHECK_DEVICE();
  device_listener_ = listener;
  if (audio_device_monitor_) audio_device_monitor_->SetEventListener(listener);
}

// Open before Init, so that the device can hold the configuration by the time it is initialised.
// The complete configuration goes to the log first, which leaves a record even if the device
// refuses it.
int32_t AudioDeviceModuleImpl::SetConfig(const AudioDeviceConfig& config) {
  AD_LOG(LS_INFO, kClass) << "start, AudioDeviceConfig: " << config.ToString();
  CHECK_DEVICE();
  return audio_device_->SetConfig(config);
}

// Opens the gate for the other operations. The steps run in order: listener, device, monitor,
// flag. The flag is set last, so a failed device Init leaves the gated calls rejecting and lets
// the caller try Init again.
int32_t AudioDeviceModuleImpl::Init() {
  const int64_t start = Now();
  ADM_ENTRY();
  // A repeated Init is a success that does nothing: no histogram sample, no second monitor start
  // and no change to the stored cost.
  if (initialized_) return 0;
  CHECK_DEVICE();
  // Set before the device's own Init so that events raised while it initialises already have a
  // receiver.
  audio_device_->SetAudioDeviceEventListener(this);
  const int32_t result = audio_device_->Init();
  // Recorded before the result is tested, so failures are counted too. After this point the
  // device's code is lost to the caller, since every nonzero value becomes -1.
  RTC_HISTOGRAM_ENUMERATION_CACHED("MRTC.Audio.InitializationResult", result, 4);
  if (result != 0) {
    RTC_LOG(LS_ERROR) << "Audio device initialization failed.";
    return -1;
  }
  if (audio_device_monitor_) audio_device_monitor_->startMonitor(this);
  initialized_ = true;
  // Kept for later: CollectAudioDeviceEvents sends this cost as event 0 after the first event it
  // reports.
  init_cost_ms_ = Now() - start;
  AD_LOG_TAG(LS_INFO, kClass, "adm_time_cost")
      << "AudioDeviceModuleImpl::Init Cost Time(ms): " << init_cost_ms_
      << ", Create&Init Cost Time(ms): " << init_cost_ms_;
  return 0;
}

// Terminating a module that is not initialised succeeds without touching the device. If the device
// reports -1, initialized_ stays true and Terminate can be called again.
int32_t AudioDeviceModuleImpl::Terminate() {
  ADM_ENTRY();
  if (!initialized_) return 0;
  // The monitor is closed first so that it is no longer watching while the device is taken down.
  if (audio_device_monitor_) audio_device_monitor_->closeMonitor();
  if (audio_device_->Terminate() == -1) return -1;
  initialized_ = false;
  return 0;
}

bool AudioDeviceModuleImpl::Initialized() const {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << ": " << initialized_;
  return initialized_;
}

int16_t AudioDeviceModuleImpl::PlayoutDevices() {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  const int16_t count = audio_device_->PlayoutDevices();
  AD_LOG(LS_INFO, kClass) << "output: " << count;
  // An exact zero is what gets reported as event 8. A negative count from the device goes back to
  // the caller without an event, unlike on the recording side.
  if (count == 0) {
    CollectAudioDeviceEvents(8, -1, 0);
    return 0;
  }
  return count;
}

int16_t AudioDeviceModuleImpl::RecordingDevices() {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  const int16_t count = audio_device_->RecordingDevices();
  AD_LOG(LS_INFO, kClass) << "output: " << count;
  // Zero and negative counts are both reported, as event 1, and the device's number is still
  // returned as it is.
  if (count <= 0) CollectAudioDeviceEvents(1, -1, 0);
  return count;
}

// name is required and guid is optional, though guid is handed to the device even when null. The
// initialised check comes first, so a null name sets last_error_ just on an initialised module. On
// success name is logged as a C string, so the device must have terminated it.
int32_t AudioDeviceModuleImpl::PlayoutDeviceName(uint16_t index, char* name, char* guid) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << index << ", ...)";
  CHECK_INITIALIZED(-1);
  if (name == nullptr) {
    last_error_ = 1;
    return -1;
  }
  if (audio_device_->PlayoutDeviceName(index, name, guid) == -1) return -1;
  AD_LOG(LS_INFO, kClass) << "output: name = " << name;
  if (guid != nullptr) AD_LOG(LS_INFO, kClass) << "output: guid = " << guid;
  return 0;
}

int32_t AudioDeviceModuleImpl::RecordingDeviceName(uint16_t index, char* name, char* guid) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << index << ", ...)";
  CHECK_INITIALIZED(-1);
  if (name == nullptr) {
    last_error_ = 1;
    return -1;
  }
  if (audio_device_->RecordingDeviceName(index, name, guid) == -1) return -1;
  AD_LOG(LS_INFO, kClass) << "output: name = " << name;
  if (guid != nullptr) AD_LOG(LS_INFO, kClass) << "output: guid = " << guid;
  return 0;
}

// A plain pass-through: no initialised check, no log line, and the device's result is returned
// unchanged.
int32_t AudioDeviceModuleImpl::PlayoutDeviceQuery(int32_t a, int32_t b) {
  return audio_device_->PlayoutDeviceQuery(a, b);
}

int32_t AudioDeviceModuleImpl::RecordingDeviceQuery(int32_t a, int32_t b) {
  return audio_device_->RecordingDeviceQuery(a, b);
}

// Selects by position in the device list. The overload below takes a device type, and a literal
// such as SetPlayoutDevice(0) picks that one because 0 is an int; to choose by index the argument
// must really be a uint16_t.
int32_t AudioDeviceModuleImpl::SetPlayoutDevice(uint16_t index) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << index << ")";
  CHECK_INITIALIZED(-1);
  return audio_device_->SetPlayoutDevice(index);
}

int32_t AudioDeviceModuleImpl::SetPlayoutDevice(int32_t device_type) {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  return audio_device_->SetPlayoutDevice(device_type);
}

// The same overload rule applies as for playout: a uint16_t selects by index, an int selects by
// type.
int32_t AudioDeviceModuleImpl::SetRecordingDevice(uint16_t index) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << index << ")";
  CHECK_INITIALIZED(-1);
  return audio_device_->SetRecordingDevice(index);
}

int32_t AudioDeviceModuleImpl::SetRecordingDevice(int32_t device_type) {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  return audio_device_->SetRecordingDevice(device_type);
}

// ADM_QUERY returns on both of its paths, which is why no return statement follows it here or in
// the other queries. When the device answers -1, the caller's value keeps what it had.
int32_t AudioDeviceModuleImpl::PlayoutIsAvailable(bool* available) {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(bool, available, PlayoutIsAvailable, true);
}

// The name is passed in because __FUNCTION__ in this method would say LogCost, which is what the
// line's [Func:] prefix shows. The cost is measured again from start_ms, so it can be slightly
// higher than the cost in the event sent just before.
void AudioDeviceModuleImpl::LogCost(const char* name, int32_t result, int64_t start_ms) {
  AD_LOG_TAG(LS_INFO, kClass, "adm_time_cost")
      << "AudioDeviceModuleImpl::" << name << " result: " << result
      << " Cost: Time(ms): " << Now() - start_ms;
}

// Reports the outcome in four forms: log line, histogram, event 9 with its cost, and cost line.
// All four are produced on failure as well, and the device's own code is returned.
int32_t AudioDeviceModuleImpl::InitPlayout() {
  const int64_t start = Now();
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  // Already initialised counts as success and is left out of the histogram and the events, so
  // those describe real attempts.
  if (PlayoutIsInitialized()) return 0;
  const int32_t result = audio_device_->InitPlayout();
  AD_LOG(LS_INFO, kClass) << "output: " << result;
  RTC_HISTOGRAM_BOOLEAN_CACHED("MRTC.Audio.InitPlayoutSuccess", result == 0);
  CollectAudioDeviceEvents(9, result, Now() - start);
  LogCost(__FUNCTION__, result, start);
  return result;
}

// Before Init this says false without asking the device, so false can also mean that the module
// itself is not initialised.
bool AudioDeviceModuleImpl::PlayoutIsInitialized() const {
  ADM_ENTRY();
  CHECK_INITIALIZED(false);
  return audio_device_->PlayoutIsInitialized();
}

int32_t AudioDeviceModuleImpl::RecordingIsAvailable(bool* available) {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(bool, available, RecordingIsAvailable, true);
}

// The recording twin of InitPlayout: the same early return when nothing is to be done, and the
// result is sent as event 2.
int32_t AudioDeviceModuleImpl::InitRecording() {
  const int64_t start = Now();
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  if (RecordingIsInitialized()) return 0;
  const int32_t result = audio_device_->InitRecording();
  AD_LOG(LS_INFO, kClass) << "output: " << result;
  RTC_HISTOGRAM_BOOLEAN_CACHED("MRTC.Audio.InitRecordingSuccess", result == 0);
  CollectAudioDeviceEvents(2, result, Now() - start);
  LogCost(__FUNCTION__, result, start);
  return result;
}

bool AudioDeviceModuleImpl::RecordingIsInitialized() const {
  ADM_ENTRY();
  CHECK_INITIALIZED(false);
  return audio_device_->RecordingIsInitialized();
}

int32_t AudioDeviceModuleImpl::StartPlayout() {
  const int64_t start = Now();
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  if (Playing()) return 0;
  // The buffer starts first because the device may call back as soon as it runs. The buffer
  // measures the time to the first callback from this moment, so a later start would give a wrong
  // figure.
  audio_device_buffer_.StartPlayout();
  const int32_t result = audio_device_->StartPlayout();
  AD_LOG(LS_INFO, kClass) << "output: " << result;
  RTC_HISTOGRAM_BOOLEAN_CACHED("MRTC.Audio.StartPlayoutSuccess", result == 0);
  CollectAudioDeviceEvents(10, result, Now() - start);
  LogCost(__FUNCTION__, result, start);
  return result;
}

int32_t AudioDeviceModuleImpl::StopPlayout() {
  const int64_t start = Now();
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  // Read before the stop, because stopping may clear the device's initialised state. Without it, a
  // stop on idle playout could not be told from a real one.
  const bool was_initialized = PlayoutIsInitialized();
  const int32_t result = audio_device_->StopPlayout();
  // Stopped after the device, so callbacks that arrive while the device winds down still find a
  // started buffer. It runs whatever the device returned.
  audio_device_buffer_.StopPlayout();
  AD_LOG(LS_INFO, kClass) << "output: " << result;
  RTC_HISTOGRAM_BOOLEAN_CACHED("MRTC.Audio.StopPlayoutSuccess", result == 0);
  // A stop with nothing initialised still reaches the device and the histogram, but sends no event
  // 11 and writes no cost line.
  if (was_initialized) {
    CollectAudioDeviceEvents(11, result, Now() - start);
    LogCost(__FUNCTION__, result, start);
  }
  return result;
}

bool AudioDeviceModuleImpl::Playing() const {
  ADM_ENTRY();
  CHECK_INITIALIZED(false);
  return audio_device_->Playing();
}

int32_t AudioDeviceModuleImpl::StartRecording() {
  const int64_t start = Now();
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  if (Recording()) return 0;
  // Starts before the device for the same reason as in StartPlayout: the first record block must
  // find the statistics already running.
  audio_device_buffer_.StartRecording();
  const int32_t result = audio_device_->StartRecording();
  // The property follows successful changes only: it turns true here and false in StopRecording,
  // and a failed start or stop leaves the previous value in place.
  if (result == 0) rtc::PropertyDatabase::Instance()->SetBoolValue(true, "mic.bOpen", true);
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "output: " << result;
  RTC_HISTOGRAM_BOOLEAN_CACHED("MRTC.Audio.StartRecordingSuccess", result == 0);
  CollectAudioDeviceEvents(3, result, Now() - start);
  LogCost(__FUNCTION__, result, start);
  return result;
}

// Stops in the order device, property, buffer. The initialised state is read beforehand, since the
// stop may clear it, and it decides whether event 4 and the cost line are produced.
int32_t AudioDeviceModuleImpl::StopRecording() {
  const int64_t start = Now();
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  const bool was_initialized = RecordingIsInitialized();
  const int32_t result = audio_device_->StopRecording();
  if (result == 0) rtc::PropertyDatabase::Instance()->SetBoolValue(true, "mic.bOpen", false);
  // Runs even if the device failed to stop. This call also closes the recording session for the
  // buffer's statistics, including the all-zeros histogram that the buffer test checks.
  audio_device_buffer_.StopRecording();
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "output: " << result;
  RTC_HISTOGRAM_BOOLEAN_CACHED("MRTC.Audio.StopRecordingSuccess", result == 0);
  if (was_initialized) {
    CollectAudioDeviceEvents(4, result, Now() - start);
    LogCost(__FUNCTION__, result, start);
  }
  return result;
}

bool AudioDeviceModuleImpl::Recording() const {
  ADM_ENTRY();
  CHECK_INITIALIZED(false);
  return audio_device_->Recording();
}

int32_t AudioDeviceModuleImpl::ReservedQueryA() { return 0; }
int32_t AudioDeviceModuleImpl::ReservedQueryB() { return 0; }

int32_t AudioDeviceModuleImpl::SetAGC(bool enable) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << enable << ")";
  CHECK_INITIALIZED(-1);
  return audio_device_->SetAGC(enable);
}

bool AudioDeviceModuleImpl::AGC() const {
  ADM_ENTRY();
  CHECK_INITIALIZED(false);
  return audio_device_->AGC();
}

int32_t AudioDeviceModuleImpl::SetWaveOutVolume(uint16_t left, uint16_t right) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << left << ", " << right << ")";
  CHECK_INITIALIZED(-1);
  return audio_device_->SetWaveOutVolume(left, right);
}

// Two values come back from one call, which ADM_QUERY cannot do, so the pattern is written out.
// Both outputs are written or neither is.
int32_t AudioDeviceModuleImpl::WaveOutVolume(uint16_t* left, uint16_t* right) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  uint16_t l = 0, r = 0;
  if (audio_device_->WaveOutVolume(l, r) == -1) return -1;
  *left = l;
  *right = r;
  AD_LOG(LS_INFO, kClass) << "output: " << l << ", " << r;
  return 0;
}

int32_t AudioDeviceModuleImpl::InitSpeaker() {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  return audio_device_->InitSpeaker();
}

bool AudioDeviceModuleImpl::SpeakerIsInitialized() const {
  ADM_ENTRY();
  CHECK_INITIALIZED(false);
  const bool value = audio_device_->SpeakerIsInitialized();
  AD_LOG(LS_INFO, kClass) << "output: " << value;
  return value;
}

int32_t AudioDeviceModuleImpl::InitMicrophone() {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  return audio_device_->InitMicrophone();
}

bool AudioDeviceModuleImpl::MicrophoneIsInitialized() const {
  ADM_ENTRY();
  CHECK_INITIALIZED(false);
  const bool value = audio_device_->MicrophoneIsInitialized();
  AD_LOG(LS_INFO, kClass) << "output: " << value;
  return value;
}

int32_t AudioDeviceModuleImpl::SpeakerVolumeIsAvailable(bool* available) {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(bool, available, SpeakerVolumeIsAvailable, true);
}

int32_t AudioDeviceModuleImpl::SetSpeakerVolume(uint32_t volume) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << volume << ")";
  CHECK_INITIALIZED(-1);
  return audio_device_->SetSpeakerVolume(volume);
}

int32_t AudioDeviceModuleImpl::SpeakerVolume(uint32_t* volume) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(uint32_t, volume, SpeakerVolume, true);
}

// Quieter than the current-volume query: there is no entry line, and the false argument leaves out
// the output line too. The minimum and the microphone limits below do the same.
int32_t AudioDeviceModuleImpl::MaxSpeakerVolume(uint32_t* max_volume) const {
  CHECK_INITIALIZED(-1);
  ADM_QUERY(uint32_t, max_volume, MaxSpeakerVolume, false);
}

int32_t AudioDeviceModuleImpl::MinSpeakerVolume(uint32_t* min_volume) const {
  CHECK_INITIALIZED(-1);
  ADM_QUERY(uint32_t, min_volume, MinSpeakerVolume, false);
}

// Written out instead of using ADM_QUERY so that a failure leaves an error line before the -1.
int32_t AudioDeviceModuleImpl::SpeakerVolumeStepSize(uint16_t* step_size) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  uint16_t value = 0;
  if (audio_device_->SpeakerVolumeStepSize(value) == -1) {
    AD_LOG(LS_ERROR, kClass) << "failed to retrieve the speaker-volume step size";
    return -1;
  }
  *step_size = value;
  AD_LOG(LS_INFO, kClass) << "output: " << value;
  return 0;
}

int32_t AudioDeviceModuleImpl::MicrophoneVolumeIsAvailable(bool* available) {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(bool, available, MicrophoneVolumeIsAvailable, true);
}

int32_t AudioDeviceModuleImpl::SetMicrophoneVolume(uint32_t volume) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << volume << ")";
  CHECK_INITIALIZED(-1);
  return audio_device_->SetMicrophoneVolume(volume);
}

int32_t AudioDeviceModuleImpl::MicrophoneVolume(uint32_t* volume) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(uint32_t, volume, MicrophoneVolume, true);
}

int32_t AudioDeviceModuleImpl::MaxMicrophoneVolume(uint32_t* max_volume) const {
  CHECK_INITIALIZED(-1);
  ADM_QUERY(uint32_t, max_volume, MaxMicrophoneVolume, false);
}

int32_t AudioDeviceModuleImpl::MinMicrophoneVolume(uint32_t* min_volume) const {
  CHECK_INITIALIZED(-1);
  ADM_QUERY(uint32_t, min_volume, MinMicrophoneVolume, false);
}

int32_t AudioDeviceModuleImpl::MicrophoneVolumeStepSize(uint16_t* step_size) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(uint16_t, step_size, MicrophoneVolumeStepSize, true);
}

int32_t AudioDeviceModuleImpl::SpeakerMuteIsAvailable(bool* available) {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(bool, available, SpeakerMuteIsAvailable, true);
}

int32_t AudioDeviceModuleImpl::SetSpeakerMute(bool enable) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << enable << ")";
  CHECK_INITIALIZED(-1);
  return audio_device_->SetSpeakerMute(enable);
}

int32_t AudioDeviceModuleImpl::SpeakerMute(bool* enabled) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(bool, enabled, SpeakerMute, true);
}

int32_t AudioDeviceModuleImpl::MicrophoneMuteIsAvailable(bool* available) {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(bool, available, MicrophoneMuteIsAvailable, true);
}

int32_t AudioDeviceModuleImpl::SetMicrophoneMute(bool enable) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << enable << ")";
  CHECK_INITIALIZED(-1);
  return audio_device_->SetMicrophoneMute(enable);
}

int32_t AudioDeviceModuleImpl::MicrophoneMute(bool* enabled) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(bool, enabled, MicrophoneMute, true);
}

int32_t AudioDeviceModuleImpl::MicrophoneBoostIsAvailable(bool* available) {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(bool, available, MicrophoneBoostIsAvailable, true);
}

int32_t AudioDeviceModuleImpl::SetMicrophoneBoost(bool enable) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << enable << ")";
  CHECK_INITIALIZED(-1);
  return audio_device_->SetMicrophoneBoost(enable);
}

int32_t AudioDeviceModuleImpl::MicrophoneBoost(bool* enabled) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(bool, enabled, MicrophoneBoost, true);
}

// Differs from ADM_QUERY in three ways: any negative code is a failure and is returned as it is,
// so -2 stays -2; positive codes become 0; and the output pointer may be null. Its entry goes to
// the verbose log.
int32_t AudioDeviceModuleImpl::MicrophoneBoostLevel(int32_t* level) const {
  RTC_LOG(LS_VERBOSE) << __FUNCTION__;
  CHECK_INITIALIZED(-1);
  int32_t value = 0;
  const int32_t result = audio_device_->MicrophoneBoostLevel(value);
  if (result < 0) return result;
  if (level != nullptr) *level = value;
  return 0;
}

// Each output may be null on its own, so a caller can ask for one of the three values. The locals
// are filled first, so a negative result changes none of the outputs.
int32_t AudioDeviceModuleImpl::MicrophoneBoostLevelRange(int32_t* first, int32_t* second,
                                                         int32_t* third) const {
  RTC_LOG(LS_VERBOSE) << __FUNCTION__;
  CHECK_INITIALIZED(-1);
  int32_t a = 0, b = 0, c = 0;
  const int32_t result = audio_device_->MicrophoneBoostLevelRange(a, b, c);
  if (result < 0) return result;
  if (first != nullptr) *first = a;
  if (second != nullptr) *second = b;
  if (third != nullptr) *third = c;
  return 0;
}

int32_t AudioDeviceModuleImpl::SetMicrophoneBoostLevel(int32_t level) {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  return audio_device_->SetMicrophoneBoostLevel(level);
}

int32_t AudioDeviceModuleImpl::StereoPlayoutIsAvailable(bool* available) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(bool, available, StereoPlayoutIsAvailable, true);
}

// The device must accept the mode before the buffer changes its channel count; otherwise the two
// would disagree about the size of a frame. Any nonzero device result counts as a refusal, and the
// buffer then keeps its count.
int32_t AudioDeviceModuleImpl::SetStereoPlayout(bool enable) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << enable << ")";
  CHECK_INITIALIZED(-1);
  // An initialised player already has its format, so the mode has to be chosen before InitPlayout
  // or after playout has been stopped.
  if (audio_device_->PlayoutIsInitialized()) {
    AD_LOG(LS_ERROR, kClass) << "unable to set stereo mode while playing side is initialized";
    return -1;
  }
  if (audio_device_->SetStereoPlayout(enable) != 0) {
    AD_LOG(LS_WARNING, kClass) << "stereo playout is not supported";
    return -1;
  }
  audio_device_buffer_.SetPlayoutChannels(enable ? 2 : 1);
  return 0;
}

int32_t AudioDeviceModuleImpl::StereoPlayout(bool* enabled) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(bool, enabled, StereoPlayout, true);
}

int32_t AudioDeviceModuleImpl::StereoRecordingIsAvailable(bool* available) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(bool, available, StereoRecordingIsAvailable, true);
}

// Follows SetStereoPlayout, with the device first and the buffer second, but here the device
// refuses with -1 alone. It has to be called before InitRecording, since the first test turns it
// away once recording is initialised.
int32_t AudioDeviceModuleImpl::SetStereoRecording(bool enable) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << enable << ")";
  CHECK_INITIALIZED(-1);
  if (audio_device_->RecordingIsInitialized()) {
    AD_LOG(LS_WARNING, kClass) << "recording in stereo is not supported";
    return -1;
  }
  if (audio_device_->SetStereoRecording(enable) == -1) {
    AD_LOG(LS_WARNING, kClass) << "failed to change stereo recording";
    return -1;
  }
  audio_device_buffer_.SetRecordingChannels(enable ? 2 : 1);
  return 0;
}

int32_t AudioDeviceModuleImpl::StereoRecording(bool* enabled) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  ADM_QUERY(bool, enabled, StereoRecording, true);
}

// In the log, 2 reads as both, 0 as left and any other number as right. The number is not checked
// here but passed to the buffer, whose result is the result of this call.
int32_t AudioDeviceModuleImpl::SetRecordingChannel(int32_t channel) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__
                          << (channel == 2   ? "(both)"
                              : channel == 0 ? "(left)"
                                             : "(right)");
  CHECK_INITIALIZED(-1);
  bool stereo = false;
  // A probe: it asks whether the device can answer the stereo question at all. The value received
  // is not used, so a device that answers "mono" passes as well.
  if (audio_device_->StereoRecording(stereo) == -1) {
    AD_LOG(LS_WARNING, kClass) << "recording in stereo is not supported";
    return -1;
  }
  return audio_device_buffer_.SetRecordingChannel(channel);
}

int32_t AudioDeviceModuleImpl::RecordingChannel(int32_t* channel) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  const int32_t value = audio_device_buffer_.RecordingChannel();
  // The buffer signals that it has no answer with -1, and the caller's value is then left alone.
  if (value == -1) return -1;
  *channel = value;
  AD_LOG(LS_INFO, kClass) << (value == 2   ? "output: both"
                              : value == 0 ? "output: left"
                                           : "output: right");
  return 0;
}

// Types 0 and 1 are named in the log as fixed and adaptive; another type is shown as "?" and still
// goes to the device, which decides. Device results other than -1 are returned unchanged.
int32_t AudioDeviceModuleImpl::SetPlayoutBuffer(int32_t type, uint16_t size_ms) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__
                          << (type == 0   ? "(fixed buffer, "
                              : type == 1 ? "(adaptive buffer, "
                                          : "(?, ")
                          << size_ms << "ms)";
  CHECK_INITIALIZED(-1);
  if (audio_device_->PlayoutIsInitialized()) {
    AD_LOG(LS_ERROR, kClass)
        << "unable to modify the playout buffer while playing side is initialized";
    return -1;
  }
  // The range of 10 to 250 ms, both ends included, applies to type 0. A request (0, 9) is refused
  // here, (0, 250) goes through, and (1, 9) reaches the device without a size check.
  if (type == 0 && (size_ms < 10 || size_ms > 250)) {
    AD_LOG(LS_ERROR, kClass) << "size parameter is out of range";
    return -1;
  }
  const int32_t result = audio_device_->SetPlayoutBuffer(type, size_ms);
  if (result == -1) {
    AD_LOG(LS_ERROR, kClass) << "failed to set the playout buffer (error: " << LastError() << ")";
    return -1;
  }
  return result;
}

int32_t AudioDeviceModuleImpl::PlayoutBuffer(int32_t* type, uint16_t* size_ms) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  int32_t t = 0;
  uint16_t s = 0;
  if (audio_device_->PlayoutBuffer(t, s) == -1) {
    AD_LOG(LS_ERROR, kClass) << "failed to retrieve the buffer type and size";
    return -1;
  }
  *type = t;
  *size_ms = s;
  AD_LOG(LS_INFO, kClass) << "output: type = " << t << ", sizeMS = " << s;
  return 0;
}

// Silent on success: there is no entry line, and a line is written just when the device fails. The
// function name is given as text, but the line has the same form as elsewhere.
int32_t AudioDeviceModuleImpl::PlayoutDelay(uint16_t* delay_ms) const {
  CHECK_INITIALIZED(-1);
  uint16_t value = 0;
  if (audio_device_->PlayoutDelay(value) == -1) {
    AD_LOG_OBJ(LS_ERROR, kClass, this, "PlayoutDelay") << "failed to retrieve the playout delay";
    return -1;
  }
  *delay_ms = value;
  return 0;
}

int32_t AudioDeviceModuleImpl::RecordingDelay(uint16_t* delay_ms) const {
  CHECK_INITIALIZED(-1);
  uint16_t value = 0;
  if (audio_device_->RecordingDelay(value) == -1) {
    AD_LOG_OBJ(LS_ERROR, kClass, this, "RecordingDelay")
        << "failed to retrieve the recording delay";
    return -1;
  }
  *delay_ms = value;
  return 0;
}

int32_t AudioDeviceModuleImpl::CPULoad(uint16_t* load) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  uint16_t value = 0;
  if (audio_device_->CPULoad(value) == -1) {
    AD_LOG(LS_ERROR, kClass) << "failed to retrieve the CPU load";
    return -1;
  }
  *load = value;
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "output: " << value;
  return 0;
}

int32_t AudioDeviceModuleImpl::StartRawOutputFileRecording(const char* file_name) {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  // File calls go to the buffer and not to the platform device; a null name is stopped here.
  if (file_name == nullptr) return -1;
  return audio_device_buffer_.StartOutputFileRecording(file_name);
}

int32_t AudioDeviceModuleImpl::StopRawOutputFileRecording() {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  return audio_device_buffer_.StopOutputFileRecording();
}

// The buffer test expects StartInputFileRecording to return 0 together with a "Not implemented"
// line, so a 0 from this call does not show that a file was opened.
int32_t AudioDeviceModuleImpl::StartRawInputFileRecording(const char* file_name) {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  if (file_name == nullptr) return -1;
  return audio_device_buffer_.StartInputFileRecording(file_name);
}

int32_t AudioDeviceModuleImpl::StopRawInputFileRecording() {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  return audio_device_buffer_.StopInputFileRecording();
}

// The rate is set on the device but read back from the buffer by RecordingSampleRate, so the
// getter shows the new value once the buffer has it. Any nonzero device result becomes -1.
int32_t AudioDeviceModuleImpl::SetRecordingSampleRate(uint32_t rate_hz) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << rate_hz << ")";
  CHECK_INITIALIZED(-1);
  return audio_device_->SetRecordingSampleRate(rate_hz) != 0 ? -1 : 0;
}

int32_t AudioDeviceModuleImpl::RecordingSampleRate(uint32_t* rate_hz) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  const uint32_t value = audio_device_buffer_.RecordingSampleRate();
  // The buffer's rate is unsigned, so its failure value -1 appears as 4294967295. A rate of 0 is
  // not a failure here and is returned as it stands.
  if (value == static_cast<uint32_t>(-1)) {
    AD_LOG(LS_ERROR, kClass) << "failed to retrieve the sample rate";
    return -1;
  }
  *rate_hz = value;
  AD_LOG(LS_INFO, kClass) << "output: " << value;
  return 0;
}

int32_t AudioDeviceModuleImpl::SetPlayoutSampleRate(uint32_t rate_hz) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << rate_hz << ")";
  CHECK_INITIALIZED(-1);
  return audio_device_->SetPlayoutSampleRate(rate_hz) != 0 ? -1 : 0;
}

// Gives the device-side rate. In virtual playout the transport may run at another one: the buffer
// test has 16000 here while the transport is asked for 44100.
int32_t AudioDeviceModuleImpl::PlayoutSampleRate(uint32_t* rate_hz) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  const uint32_t value = audio_device_buffer_.PlayoutSampleRate();
  if (value == static_cast<uint32_t>(-1)) {
    AD_LOG(LS_ERROR, kClass) << "failed to retrieve the sample rate";
    return -1;
  }
  *rate_hz = value;
  AD_LOG(LS_INFO, kClass) << "output: " << value;
  return 0;
}

// RTC_FATAL ends the process, so the return is not reached. Resets go through ResetRecording and
// ResetPlayout, one direction at a time.
int32_t AudioDeviceModuleImpl::ResetAudioDevice() {
  ADM_ENTRY();
  RTC_FATAL() << "Should never be called";
  return -1;
}

int32_t AudioDeviceModuleImpl::SetLoudspeakerStatus(bool enable) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << enable << ")";
  CHECK_INITIALIZED(-1);
  return audio_device_->SetLoudspeakerStatus(enable) != 0 ? -1 : 0;
}

// The device writes straight into the caller's variable, with no local in between, so the pointer
// must not be null and the value should be used after a 0 result. The logged output is the status,
// not the loudspeaker state.
int32_t AudioDeviceModuleImpl::GetLoudspeakerStatus(bool* enabled) const {
  ADM_ENTRY();
  CHECK_INITIALIZED(-1);
  const int32_t result = audio_device_->GetLoudspeakerStatus(*enabled) != 0 ? -1 : 0;
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "output: " << result;
  return result;
}

// False before Init does not mean that the effect is missing, just that the device has not been
// asked; callers that decide on built-in processing should ask after Init. The two queries below
// behave the same way.
bool AudioDeviceModuleImpl::BuiltInAECIsAvailable() const {
  ADM_ENTRY();
  CHECK_INITIALIZED(false);
  const bool value = audio_device_->BuiltInAECIsAvailable();
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "output: " << value;
  return value;
}

bool AudioDeviceModuleImpl::BuiltInAGCIsAvailable() const {
  ADM_ENTRY();
  CHECK_INITIALIZED(false);
  const bool value = audio_device_->BuiltInAGCIsAvailable();
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "output: " << value;
  return value;
}

bool AudioDeviceModuleImpl::BuiltInNSIsAvailable() const {
  ADM_ENTRY();
  CHECK_INITIALIZED(false);
  const bool value = audio_device_->BuiltInNSIsAvailable();
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "output: " << value;
  return value;
}

// Unlike the rate setters, this returns the device's code unchanged, so callers may see failures
// other than -1.
int32_t AudioDeviceModuleImpl::EnableBuiltInAEC(bool enable) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << enable << ")";
  CHECK_INITIALIZED(-1);
  const int32_t result = audio_device_->EnableBuiltInAEC(enable);
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "output: " << result;
  return result;
}

int32_t AudioDeviceModuleImpl::EnableBuiltInAGC(bool enable) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << enable << ")";
  CHECK_INITIALIZED(-1);
  const int32_t result = audio_device_->EnableBuiltInAGC(enable);
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "output: " << result;
  return result;
}

int32_t AudioDeviceModuleImpl::EnableBuiltInNS(bool enable) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "(" << enable << ")";
  CHECK_INITIALIZED(-1);
  const int32_t result = audio_device_->EnableBuiltInNS(enable);
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "output: " << result;
  return result;
}

// Not gated on initialized_: the device answers directly, also before Init, and params is handed
// on unchecked.
int32_t AudioDeviceModuleImpl::GetPlayoutAudioParameters(AudioParameters* params) const {
  ADM_ENTRY();
  const int32_t result = audio_device_->GetPlayoutAudioParameters(params);
  AD_LOG(LS_INFO, kClass) << "output: " << result;
  return result;
}

int32_t AudioDeviceModuleImpl::GetRecordAudioParameters(AudioParameters* params) const {
  ADM_ENTRY();
  const int32_t result = audio_device_->GetRecordAudioParameters(params);
  AD_LOG(LS_INFO, kClass) << "output: " << result;
  return result;
}

// The routing calls from here to SetDeviceVolumeType have no initialised check, so a route can be
// chosen before Init; each one returns what the device returns.
int32_t AudioDeviceModuleImpl::SetDefaultAudioRouteToSpeakerphone(bool enable) {
  ADM_ENTRY();
  const int32_t result = audio_device_->SetDefaultAudioRouteToSpeakerphone(enable);
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "output: " << result;
  return result;
}

int32_t AudioDeviceModuleImpl::EnableSpeakerphone(bool enable) {
  ADM_ENTRY();
  const int32_t result = audio_device_->EnableSpeakerphone(enable);
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "output: " << result;
  return result;
}

int32_t AudioDeviceModuleImpl::ResetSpeakerphone(bool enable) {
  ADM_ENTRY();
  const int32_t result = audio_device_->ResetSpeakerphone(enable);
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "output: " << result;
  return result;
}

bool AudioDeviceModuleImpl::IsSpeakerphoneEnabled() {
  return audio_device_->IsSpeakerphoneEnabled();
}

int32_t AudioDeviceModuleImpl::SetAudioSessionOperationRestriction(int32_t restriction) {
  ADM_ENTRY();
  const int32_t result = audio_device_->SetAudioSessionOperationRestriction(restriction);
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "output: " << result;
  return result;
}

int32_t AudioDeviceModuleImpl::SetDeviceVolumeType(int32_t volume_type) {
  ADM_ENTRY();
  const int32_t result = audio_device_->SetDeviceVolumeType(volume_type);
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << "output: " << result;
  return result;
}

// Records the state in the property database and does nothing else: the device is not told, and
// the module need not be initialised.
void AudioDeviceModuleImpl::SetBackgroundState(bool is_background) {
  AD_LOG(LS_INFO, kClass) << " isBackground: " << is_background;
  rtc::PropertyDatabase::Instance()->SetBoolValue(true, "app.bBackground", is_background);
}

// The pointers are turned into references for the device, so all four must point to real
// variables.
int32_t AudioDeviceModuleImpl::GetAudioSettings(int32_t* recorder_type, int32_t* audio_mode,
                                                int32_t* audio_source, int32_t* stream_type) {
  if (!audio_device_) return -1;
  return audio_device_->GetAudioSettings(*recorder_type, *audio_mode, *audio_source, *stream_type);
}

// Slots are held by the buffer, which is also where CollectAudioDeviceEvents sends its events. A
// slot can be connected before Init, and it should be disconnected before it is destroyed.
void AudioDeviceModuleImpl::ConnectAudioDeviceAnomalySlot(AudioDeviceAnomalySlot* slot) {
  ADM_ENTRY();
  audio_device_buffer_.ConnectAudioDeviceAnomalySlot(slot);
}

void AudioDeviceModuleImpl::DisconnectAudioDeviceAnomalySlot(AudioDeviceAnomalySlot* slot) {
  ADM_ENTRY();
  audio_device_buffer_.DisconnectAudioDeviceAnomalySlot(slot);
}

void AudioDeviceModuleImpl::ConfigAudioDeviceAnomalyThreshold(const AnomalyThreshold& threshold) {
  ADM_ENTRY();
  audio_device_buffer_.ConfigAudioDeviceAnomalyThreshold(threshold);
}

// Has no initialised check. A missing device gives -1, and that failure is still reported as event
// 5 with its cost, so each call leaves a trace in the events.
int32_t AudioDeviceModuleImpl::ResetRecording() {
  const int64_t start = Now();
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << " start...";
  const int32_t result = audio_device_ ? audio_device_->ResetRecording() : -1;
  CollectAudioDeviceEvents(5, result, Now() - start);
  LogCost(__FUNCTION__, result, start);
  return result;
}

int32_t AudioDeviceModuleImpl::ResetPlayout() {
  const int64_t start = Now();
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << " start...";
  // Playout that is not running needs no reset, so this is a success without event 12 or a cost
  // line. ResetRecording has no such test and passes the call to the device in any state.
  if (!audio_device_ || !audio_device_->Playing()) return 0;
  // The device's result, so a reset that could not restart playout is seen as a failure.
  const int32_t result = audio_device_->ResetPlayout();
  CollectAudioDeviceEvents(12, result, Now() - start);
  LogCost(__FUNCTION__, result, start);
  return result;
}

// The single path for life-cycle events. In this class, recording steps use periods 1 to 5 and
// playout steps 8 to 12; the buffer test shows the buffer itself sending 6 and 13 for the first
// callbacks.
void AudioDeviceModuleImpl::CollectAudioDeviceEvents(int32_t period, int32_t result,
                                                     int64_t cost_ms) {
  AD_LOG(LS_INFO, kClass) << "Audio Device Period: " << period << " audioLayer: " << audio_layer_
                          << " rslt: " << result << " timeCost: " << cost_ms;
  audio_device_buffer_.ReportAudioDeviceEvent(period, result, cost_ms);
  // Happens once per module, after the first event. If Init took 42 ms and InitRecording then 15
  // ms, the slots receive (2, 0, 15) followed by (0, 0, 42), and later events come alone. The flag
  // is set even if no slot was connected at the time.
  if (!init_cost_reported_) {
    audio_device_buffer_.ReportAudioDeviceEvent(0, 0, init_cost_ms_);
    init_cost_reported_ = true;
  }
}

// Called by the device, which got this object as its listener in Init. The external listener hears
// of the change first; the monitor is told even when no listener is set.
void AudioDeviceModuleImpl::OnAudioDeviceChanged(int32_t device_type) {
  AD_LOG(LS_INFO, kClass) << "deviceType: " << device_type;
  if (device_listener_ != nullptr) device_listener_->OnAudioDeviceChanged(device_type);
  if (audio_device_monitor_) audio_device_monitor_->onAudioDeviceChanged();
}

// Interruptions go to the external listener alone; the monitor is not informed from here.
void AudioDeviceModuleImpl::OnAudioDeviceInterrupted(bool interrupted) {
  AD_LOG(LS_INFO, kClass) << "interrupted: " << interrupted;
  if (device_listener_ != nullptr) device_listener_->OnAudioDeviceInterrupted(interrupted);
}

void AudioDeviceModuleImpl::OnAudioSourceChanged() {
  // Nothing is streamed after the macro, so the line consists of the prefix, which already names
  // the object and the function.
  AD_LOG(LS_INFO, kClass);
  if (device_listener_ != nullptr) device_listener_->OnAudioSourceChanged();
}

// Passes the value through without a log line, and drops it when no listener is set.
void AudioDeviceModuleImpl::RelayListenerOp7(int32_t value) {
  if (device_listener_ != nullptr) device_listener_->OnListenerOp7(value);
}

void AudioDeviceModuleImpl::RelayListenerOp8(int32_t value) {
  if (device_listener_ != nullptr) device_listener_->OnListenerOp8(value);
}

}  // namespace mrtc
