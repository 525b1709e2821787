/*
 * Turns periodic audio buffer statistics into device error codes and acts on those codes to
 * recover the device. The detector adds up how long each fault has lasted, and once a limit is
 * reached it clears that direction and signals a code. The monitor, connected as a slot, picks an
 * action for the code under its mutex, then carries it out with the mutex released: a reset or
 * restart is posted to the module's thread and arrives in OnMessage, while a used-up reset budget
 * becomes a failure event. Device events also update the ready flags that later decisions read,
 * and reach the listener as records. startMonitor must run before errors can lead to any action,
 * and closeMonitor ends that.
 */
#include "media_core/common/audio/audio_device/audio_device_anomaly.h"

#include <math.h>

#include "media_core/common/audio/audio_device/audio_device_log.h"
#include "media_core/common/audio/audio_device/audio_device_module.h"
#include "media_core/common/audio/audio_device/property_database.h"
#include "media_core/common/mrtc/thread/thread.h"

namespace mrtc {

namespace {
constexpr char kDetector[] = "AudioDeviceAnomalyDetector";
constexpr char kMonitor[] = "AudioDeviceMonitor";
// Every statistics report adds this fixed amount to a fault's counter and no time is measured, so
// OnStates has to be called at this interval. A limit of 12 s, for example, would be met on the
// third bad report, at 15 s.
constexpr uint64_t kReportSeconds = 5;
// A record reset within this long after a device change would fight the route switch.
constexpr int64_t kDeviceChangeGuardMs = 10000;
// Restarts have their own budget, separate from the reset count. It is refilled when opening the
// microphone fails during an interruption.
constexpr uint32_t kMaxRestartsAfterInterruption = 3;
}  // namespace

// ---- detector -------------------------------------------------------------------------------

AudioDeviceAnomalyDetector::AudioDeviceAnomalyDetector() = default;

// The caller must hold record_lock_. Dropping the primed flag along with the counters means that
// the next report only serves as a baseline, unless OnStates primes the direction again in the
// same pass.
void AudioDeviceAnomalyDetector::ClearRecordLocked() {
  record_primed_ = false;
  rec_no_callback_s_ = 0;
  rec_silence_s_ = 0;
  rec_low_level_s_ = 0;
  rec_rate_s_ = 0;
}

// Needs playout_lock_ held, and works for playout as ClearRecordLocked does for recording.
void AudioDeviceAnomalyDetector::ClearPlayoutLocked() {
  playout_primed_ = false;
  play_no_callback_s_ = 0;
  play_rate_s_ = 0;
}

void AudioDeviceAnomalyDetector::SetRecordingActive(bool active) {
  rtc::CritScope lock(&record_lock_);
  // Only a real change clears the state, so setting the same value again does not interrupt a
  // fault that is still being timed.
  if (active != record_active_) ClearRecordLocked();
  record_active_ = active;
}

void AudioDeviceAnomalyDetector::SetPlayoutActive(bool active) {
  rtc::CritScope lock(&playout_lock_);
  if (active != playout_active_) ClearPlayoutLocked();
  playout_active_ = active;
}

void AudioDeviceAnomalyDetector::Connect(AudioDeviceAnomalySlot* slot) {
  SignalRecordError.connect(slot, &AudioDeviceAnomalySlot::onRecordErrorReported);
  SignalPlayoutError.connect(slot, &AudioDeviceAnomalySlot::onPlayoutErrorReported);
  SignalDeviceEvent.connect(slot, &AudioDeviceAnomalySlot::onAudioDeviceEventReported);
}

void AudioDeviceAnomalyDetector::Disconnect(AudioDeviceAnomalySlot* slot) {
  SignalRecordError.disconnect(slot);
  SignalPlayoutError.disconnect(slot);
  SignalDeviceEvent.disconnect(slot);
}

void AudioDeviceAnomalyDetector::OnStates(const AudioDeviceBufferStats& cur,
                                          const AudioDeviceBufferStats& prev,
                                          uint32_t rec_sample_rate, uint32_t play_sample_rate,
                                          size_t rec_channels, size_t play_channels,
                                          float measured_rec_rate, float measured_play_rate) {
  // These copies serve only the early return below. The flags can change once the locks are
  // released, so each direction's block reads its flag again under its own lock.
  bool record_active, playout_active;
  {
    rtc::CritScope lock(&record_lock_);
    record_active = record_active_;
  }
  {
    rtc::CritScope lock(&playout_lock_);
    playout_active = playout_active_;
  }
  if (!record_active && !playout_active) return;

  // Each direction's state is worked on under its lock, because the active setters clear it
  // from the module's thread; the signals go out after the lock is released.
  int record_code = -1;
  {
    rtc::CritScope lock(&record_lock_);
    // The stored format starts at zero, so the first report with a real rate counts as a change
    // too. A new format makes the earlier counters meaningless, so timing starts over.
    if (static_cast<int32_t>(rec_sample_rate) != last_rec_sample_rate_ ||
        rec_channels != last_rec_channels_) {
      last_rec_sample_rate_ = static_cast<int32_t>(rec_sample_rate);
      last_rec_channels_ = rec_channels;
      AD_LOG(LS_INFO, kDetector) << "new rec_sample_rate: " << rec_sample_rate
                                 << " , rec_channels: " << rec_channels;
      ClearRecordLocked();
    }
    // An unprimed direction is skipped, because the previous statistics may date from before the
    // start or the format change and would give a false verdict.
    if (record_primed_) {
      record_code = UpdateTimeStatsOfRecord(cur, prev, measured_rec_rate,
                                            static_cast<float>(rec_sample_rate));
    }
    // This runs after the update on purpose. The current report becomes the baseline for the next
    // one, and a direction just cleared by a signal is primed again at once, so a lasting fault
    // signals again after another full limit.
    if (record_active_) record_primed_ = true;
  }
  int playout_code = -1;
  {
    rtc::CritScope lock(&playout_lock_);
    if (static_cast<int32_t>(play_sample_rate) != last_play_sample_rate_ ||
        play_channels != last_play_channels_) {
      last_play_sample_rate_ = static_cast<int32_t>(play_sample_rate);
      last_play_channels_ = play_channels;
      AD_LOG(LS_INFO, kDetector) << "new play_sample_rate: " << play_sample_rate
                                 << " , play_channels: " << play_channels;
      ClearPlayoutLocked();
    }
    if (playout_primed_) {
      playout_code = UpdateTimeStatsOfPlayout(cur, prev, measured_play_rate,
                                              static_cast<float>(play_sample_rate));
    }
    if (playout_active_) playout_primed_ = true;
  }
  // Zero is a real code (no callbacks), so "nothing to report" is -1 and the test has to be >= 0.
  if (record_code >= 0) {
    SignalRecordError(static_cast<AudioDeviceAnomalySlot::RecordErrorCode>(record_code));
  }
  if (playout_code >= 0) SignalPlayoutError(playout_code);
}

// Runs under record_lock_. It moves the counters on by one report and returns the code to signal,
// or -1 when checking is off, the rate is unusable or no limit has been reached.
int AudioDeviceAnomalyDetector::UpdateTimeStatsOfRecord(const AudioDeviceBufferStats& cur,
                                                        const AudioDeviceBufferStats& prev,
                                                        float measured, float rate) {
  if (!record_checking_enabled_) return -1;
  // The rate is the divisor further down, so zero must not get past this point. The counters keep
  // their values.
  if (rate <= 0) {
    AD_LOG(LS_ERROR, kDetector) << "UpdateTimeStatsOfRecord , rec sample rate:" << rate
                                << ", rec channels:" << last_rec_channels_;
    return -1;
  }
  // The callback counter is cumulative, so an unchanged value means that none arrived since the
  // last report. Level and rate say nothing without callbacks, so their timers go back to zero.
  if (cur.rec_callbacks == 0 || cur.rec_callbacks == prev.rec_callbacks) {
    rec_no_callback_s_ += kReportSeconds;
    rec_silence_s_ = 0;
    rec_low_level_s_ = 0;
    rec_rate_s_ = 0;
  } else {
    // Silence and low level exclude each other: counting one clears the other, so at most one of
    // the two timers is above zero.
    if (cur.max_rec_level == 0) {
      rec_silence_s_ += kReportSeconds;
      rec_low_level_s_ = 0;
    } else if (cur.max_rec_level < threshold_.low_level_threshold) {
      rec_low_level_s_ += kReportSeconds;
      rec_silence_s_ = 0;
    }
    rec_no_callback_s_ = 0;
    // Compares the relative deviation in either direction. With 44100 measured against a nominal
    // 48000, the ratio is 0.91875 and the deviation about 0.081, which counts as wrong if the
    // tolerance is smaller than that.
    if (fabsf(1.0f - measured / rate) <= threshold_.rate_tolerance) {
      rec_rate_s_ = 0;
    } else {
      rec_rate_s_ += kReportSeconds;
    }
  }
  return CheckRecordAnomaly();
}

// Picks one code by priority: missing callbacks, then silence, then low level, then rate. A wrong
// rate that has also reached its limit is merged into the silence or low-level code, so one report
// never yields two record signals.
int AudioDeviceAnomalyDetector::CheckRecordAnomaly() {
  if (!record_active_) return -1;
  const AnomalyThreshold& t = threshold_;
  const bool wrong_rate = rec_rate_s_ >= t.record_rate_limit_s;
  int code = -1;
  if (rec_no_callback_s_ >= t.record_no_callback_limit_s) {
    code = AudioDeviceAnomalySlot::kRecordNoCallback;
  } else if (rec_silence_s_ >= t.record_silence_limit_s) {
    code = wrong_rate ? AudioDeviceAnomalySlot::kRecordSilenceAndWrongRate
                      : AudioDeviceAnomalySlot::kRecordSilence;
  } else if (rec_low_level_s_ >= t.record_low_level_limit_s) {
    code = wrong_rate ? AudioDeviceAnomalySlot::kRecordLowLevelAndWrongRate
                      : AudioDeviceAnomalySlot::kRecordLowLevel;
  } else if (wrong_rate) {
    code = AudioDeviceAnomalySlot::kRecordWrongRate;
  }
  // Clearing the counters here makes the fault build up from zero before it can be signalled
  // again.
  if (code >= 0) TriggerRecordSignal(code);
  return code;
}

int AudioDeviceAnomalyDetector::UpdateTimeStatsOfPlayout(const AudioDeviceBufferStats& cur,
                                                         const AudioDeviceBufferStats& prev,
                                                         float measured, float rate) {
  if (!playout_checking_enabled_) return -1;
  if (rate <= 0) {
    AD_LOG(LS_ERROR, kDetector) << "UpdateTimeStatsOfPlayout , play sample rate:" << rate
                                << ", play channels:" << last_play_channels_;
    return -1;
  }
  // Playout has only two timers, and each branch zeroes at least one of them, so a stall and a
  // wrong rate are never timed together.
  if (cur.play_callbacks == 0 || cur.play_callbacks == prev.play_callbacks) {
    play_no_callback_s_ += kReportSeconds;
    play_rate_s_ = 0;
  } else if (fabsf(1.0f - measured / rate) <= threshold_.rate_tolerance) {
    play_no_callback_s_ = 0;
    play_rate_s_ = 0;
  } else {
    play_no_callback_s_ = 0;
    play_rate_s_ += kReportSeconds;
  }
  return CheckPlayoutAnomaly();
}

int AudioDeviceAnomalyDetector::CheckPlayoutAnomaly() {
  if (!playout_active_) return -1;
  int code = -1;
  if (play_no_callback_s_ >= threshold_.playout_no_callback_limit_s) {
    code = AudioDeviceAnomalySlot::kPlayoutNoCallback;
  } else if (play_rate_s_ >= threshold_.playout_rate_limit_s) {
    code = AudioDeviceAnomalySlot::kPlayoutWrongRate;
  }
  if (code >= 0) TriggerPlayoutSignal(code);
  return code;
}

// Clears the direction and logs; the caller emits the signal once the lock is released.
void AudioDeviceAnomalyDetector::TriggerRecordSignal(int code) {
  ClearRecordLocked();
  AD_LOG(LS_WARNING, kDetector) << "Audio Device Anomaly, REC :" << code;
}

// Runs under playout_lock_, so it only clears and logs. OnStates emits the signal after the lock
// is released.
void AudioDeviceAnomalyDetector::TriggerPlayoutSignal(int code) {
  ClearPlayoutLocked();
  AD_LOG(LS_WARNING, kDetector) << "Audio Device Anomaly, PLAY:" << code;
}

// ---- monitor --------------------------------------------------------------------------------

AudioDeviceMonitor::AudioDeviceMonitor(rtc::Thread* thread) : thread_(thread) {}

AudioDeviceMonitor::~AudioDeviceMonitor() {
  // Cleared first, so that an event arriving while the monitor is still disconnecting finds no
  // listener and returns early.
  listener_ = nullptr;
  closeMonitor();
  // The message-handler and has_slots destructors drop queued messages and connections.
}

void AudioDeviceMonitor::startMonitor(AudioDeviceModule* module) {
  AD_MONITOR_LOG(LS_INFO, kMonitor) << "startMonitor, adm: " << static_cast<const void*>(module);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second start is ignored until closeMonitor has cleared the pointer, which keeps the slot
    // from being connected twice. The reset counts are not cleared here, so their limit covers the
    // monitor's whole lifetime.
    if (module_ != nullptr) return;
    module_ = module;
    failure_flags_ = 0;
  }
  AD_MONITOR_LOG(LS_INFO, kMonitor)
      << "ConnectAudioDeviceAnomalySlot, adm: " << static_cast<const void*>(module);
  // Outside the mutex: a signal holds its own lock while it calls the handlers, which take
  // the mutex, so connecting under it would invert the order.
  module->ConnectAudioDeviceAnomalySlot(this);
}

void AudioDeviceMonitor::closeMonitor() {
  AudioDeviceModule* module;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The pointer is taken and cleared in one step. Error handlers still running then choose no
    // action, messages already queued are dropped in OnMessage, and a second close returns early.
    module = module_;
    module_ = nullptr;
  }
  AD_MONITOR_LOG(LS_INFO, kMonitor) << "closeMonitor, adm: " << static_cast<const void*>(module);
  if (module == nullptr) return;
  AD_MONITOR_LOG(LS_INFO, kMonitor)
      << "DisconnectAudioDeviceAnomalySlot, begin: " << static_cast<const void*>(module);
  // Waits for a running emission to finish, which never waits for this thread.
  module->DisconnectAudioDeviceAnomalySlot(this);
  AD_MONITOR_LOG(LS_INFO, kMonitor)
      << "DisconnectAudioDeviceAnomalySlot, end: " << static_cast<const void*>(nullptr);
}

void AudioDeviceMonitor::onAudioDeviceChanged() {
  AD_MONITOR_LOG(LS_INFO, kMonitor) << "onAudioDeviceChanged";
  // The value is atomic because it is written without the mutex, while ProcessRecordError_Android
  // reads it from the thread that emits the signal.
  last_device_change_ms_ = clock_->TimeInMilliseconds();
}

uint32_t AudioDeviceMonitor::record_reset_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return record_reset_count_;
}

uint32_t AudioDeviceMonitor::playout_reset_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playout_reset_count_;
}

void AudioDeviceMonitor::onRecordErrorReported(RecordErrorCode code) {
  Action action;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    AD_MONITOR_LOG(LS_INFO, kMonitor)
        << "onRecordErrorReported... error: " << static_cast<int>(code)
        << ", EnableResetAudioDevice_: " << EnableResetAudioDevice_
        << ", AudioDeviceErrorMaxResetCount_: " << AudioDeviceErrorMaxResetCount_
        << ", reset count: " << record_reset_count_;
    // Only the decision is made under the mutex. std::mutex is not recursive and the failure
    // report locks it again, so acting inside this block would deadlock.
    action = ProcessRecordError_Android(code);
  }
  // Every action happens with the mutex released: posting never blocks, and the failure
  // report calls the listener.
  switch (action) {
    case Action::kPostReset:
      thread_->Post(RTC_FROM_HERE, this, kResetRecording);
      break;
    case Action::kPostRestart:
      thread_->Post(RTC_FROM_HERE, this, kRestartRecording);
      break;
    case Action::kReportFailure:
      // Event 17 has no descriptive record. Its negative result makes the handler send just an
      // error record, carrying the code saved in failed_record_code_.
      onAudioDeviceEventReported(17, -1, 0);
      break;
    case Action::kNone:
      break;
  }
}

// Must be called with mutex_ held. It chooses the action and updates the budgets but carries
// nothing out itself.
AudioDeviceMonitor::Action AudioDeviceMonitor::ProcessRecordError_Android(RecordErrorCode code) {
  // Low level alone leads to no action, but low level combined with a wrong rate has its own code
  // and goes on.
  if (code == kRecordLowLevel || module_ == nullptr || thread_ == nullptr) return Action::kNone;
  const int64_t since_change = clock_->TimeInMilliseconds() - last_device_change_ms_.load();
  // With a change at 50000 ms, an error at 57000 gives 7000 and is ignored, while one at 60000
  // gives 10000 and is handled. Ignored errors use up no budget.
  if (since_change < kDeviceChangeGuardMs) {
    AD_MONITOR_LOG(LS_INFO, kMonitor)
        << "should not reset audio device, because audio device changed does not exceed 10s, "
           "time since change: "
        << since_change;
    return Action::kNone;
  }
  rtc::PropertyDatabase* db = rtc::PropertyDatabase::Instance();
  const bool interrupted = db->GetBoolValue(true, "mic.bInterrupt", false);
  const bool background = db->GetBoolValue(true, "app.bBackground", false);
  // A microphone that failed to open needs initialising and starting, not a reset. Once three
  // restarts have been spent without success, later errors fall through to the reset path below.
  if (!interrupted && !microphone_ready_ &&
      restarts_after_interruption_ < kMaxRestartsAfterInterruption) {
    AD_MONITOR_LOG(LS_INFO, kMonitor) << "should restart rec after interruption end";
    ++restarts_after_interruption_;
    return Action::kPostRestart;
  }
  if (!interrupted && !background) {
    // The count is raised when the reset is posted, not when it has run. Counts 0 to 7 each allow
    // a reset; the ninth error finds 8 and reports failure, as does each eligible error after it.
    if (record_reset_count_ < static_cast<uint32_t>(AudioDeviceErrorMaxResetCount_)) {
      ++record_reset_count_;
      return Action::kPostReset;
    }
    failure_flags_ |= 1u;
    failed_record_code_ = static_cast<int32_t>(code);
    return Action::kReportFailure;
  }
  AD_MONITOR_LOG(LS_INFO, kMonitor)
      << " Interrupt: " << interrupted << ", Background: " << background;
  return Action::kNone;
}

void AudioDeviceMonitor::onPlayoutErrorReported(int code) {
  Action action;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    AD_MONITOR_LOG(LS_INFO, kMonitor)
        << "onPlayoutErrorReported... error: " << code
        << ", EnableResetAudioDevice_: " << EnableResetAudioDevice_
        << ", AudioDeviceErrorMaxResetCount_: " << AudioDeviceErrorMaxResetCount_
        << ", reset count: " << playout_reset_count_;
    action = ProcessPlayoutError_Android(code);
  }
  // ProcessPlayoutError_Android never asks for a restart, so only these two actions need handling.
  if (action == Action::kPostReset) {
    thread_->Post(RTC_FROM_HERE, this, kResetPlayout);
  } else if (action == Action::kReportFailure) {
    onAudioDeviceEventReported(18, -1, 0);
  }
}

// Needs mutex_ held. Playout has a reset budget of its own, so recording errors do not use it up.
AudioDeviceMonitor::Action AudioDeviceMonitor::ProcessPlayoutError_Android(int code) {
  if (module_ == nullptr || thread_ == nullptr) return Action::kNone;
  rtc::PropertyDatabase* db = rtc::PropertyDatabase::Instance();
  // The microphone's interruption flag holds back playout resets as well. Such errors are dropped
  // without being counted.
  if (db->GetBoolValue(true, "mic.bInterrupt", false) ||
      db->GetBoolValue(true, "app.bBackground", false)) {
    return Action::kNone;
  }
  if (playout_reset_count_ < static_cast<uint32_t>(AudioDeviceErrorMaxResetCount_)) {
    ++playout_reset_count_;
    return Action::kPostReset;
  }
  failure_flags_ |= 2u;
  failed_playout_code_ = code;
  return Action::kReportFailure;
}

// Runs on the module's thread for messages posted by the error handlers. The module is read again
// here because closeMonitor may have run since the post, and it is copied so that the calls below
// happen with the mutex free.
void AudioDeviceMonitor::OnMessage(rtc::Message* message) {
  AudioDeviceModule* module;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    module = module_;
  }
  if (message == nullptr || module == nullptr || thread_ == nullptr) return;
  // Already on the module's thread, so the module is called directly.
  AudioDeviceListenerInterface* listener = listener_;
  switch (message->message_id) {
    case kResetPlayout:
      AD_MONITOR_LOG(LS_INFO, kMonitor) << "OnMessage, ResetPlayout begin...";
      module->ResetPlayout();
      if (listener != nullptr) listener->OnAudioDeviceReset();
      AD_MONITOR_LOG(LS_INFO, kMonitor) << "OnMessage, ResetPlayout end...";
      break;
    case kResetRecording:
      AD_MONITOR_LOG(LS_INFO, kMonitor) << "OnMessage, ResetRecording begin...";
      module->ResetRecording();
      if (listener != nullptr) listener->OnAudioDeviceReset();
      AD_MONITOR_LOG(LS_INFO, kMonitor) << "OnMessage, ResetRecording end...";
      break;
    case kRestartRecording: {
      // StartRecording is tried only if InitRecording returned 0. If either fails,
      // microphone_ready_ stays as it was, so a later error can ask for another restart while the
      // budget lasts.
      bool ok = module->InitRecording() == 0 && module->StartRecording() == 0;
      if (ok) {
        std::lock_guard<std::mutex> lock(mutex_);
        microphone_ready_ = true;
      }
      break;
    }
    default:
      AD_MONITOR_LOG(LS_INFO, kMonitor) << "OnMessage, code:" << message->message_id;
      break;
  }
}

// Recording events are numbered from 2 and playout events from 9, in the same order, so both
// directions share one mapping from the event's position to the reported kind.
void AudioDeviceMonitor::DescribeDirectionEvent(bool recording, int step, int result,
                                                AudioDeviceEventInfo* info) {
  // The step indexes this table unchecked, so callers must keep it within 0 to 5. Event 11, for
  // example, is playout step 2 and gives kind 3 on device 2.
  static constexpr int32_t kKinds[] = {1, 2, 3, 4, 8, 9};
  info->kind = kKinds[step];
  info->device = recording ? 1 : 2;
  // The first event of each direction carries the outcome of opening the device. For recording,
  // the flag decides whether the next error leads to a restart or a reset.
  if (step == 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    (recording ? microphone_ready_ : speaker_ready_) = result == 0;
  } else if (step == 1) {
    AudioDeviceModule* module;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      module = module_;
    }
    // Without a module, or if the query fails, the record is still sent and its sample rate keeps
    // the default.
    if (module == nullptr) return;
    uint32_t rate = 0;
    if (recording) {
      if (module->RecordingSampleRate(&rate) == 0) {
        info->record_sample_rate = static_cast<int32_t>(rate);
      }
    } else if (module->PlayoutSampleRate(&rate) == 0) {
      info->playout_sample_rate = static_cast<int32_t>(rate);
    }
  }
}

// Can produce up to two records: one describing the event and, for a negative result, a separate
// one of kind 6 classifying the error. Must be called without mutex_ held, since several branches
// lock it.
void AudioDeviceMonitor::onAudioDeviceEventReported(int event, int result, int64_t value) {
  // Loaded once, so both records go to the same listener even if SetEventListener changes it
  // meanwhile.
  AudioDeviceListenerInterface* listener = listener_;
  if (listener == nullptr) return;
  rtc::PropertyDatabase* db = rtc::PropertyDatabase::Instance();
  int32_t error_code = 0;
  if (result < 0) {
    if (event == 9 || event == 10) {
      error_code = db->GetIntValue(true, "speaker.iErrorCode", 0);
    } else if (event == 2 || event == 3) {
      error_code = db->GetIntValue(true, "mic.iErrorCode", 0);
      // A failure during an interruption marks the microphone as not ready and refills the restart
      // budget, so that record errors reported after the interruption lead to restarts first.
      if (db->GetBoolValue(true, "mic.bInterrupt", false)) {
        std::lock_guard<std::mutex> lock(mutex_);
        restarts_after_interruption_ = 0;
        microphone_ready_ = false;
      }
    }
  }
  AudioDeviceEventInfo info;
  info.audio_layer = db->GetIntValue(true, "adm.iLayer", 0);
  info.result = result;
  info.value = value;
  info.error_code = error_code;
  info.mic_port_type = db->GetIntValue(true, "mic.iPortType", 0);
  info.speaker_port_type = db->GetIntValue(true, "speaker.iPortType", 0);

  bool send = true;
  // The two ranges cover six events each, which matches the size of the kind table.
  if (event >= 2 && event <= 7) {
    DescribeDirectionEvent(/*recording=*/true, event - 2, result, &info);
  } else if (event >= 9 && event <= 14) {
    DescribeDirectionEvent(/*recording=*/false, event - 9, result, &info);
  } else {
    switch (event) {
      case 0:
        info.kind = 7;
        info.device = 1;
        break;
      case 15:
        info.kind = 5;
        info.device = 1;
        break;
      case 16:
        info.kind = 5;
        info.device = 2;
        break;
      // Events 1, 8, 17 and 18 end up here. They have no descriptive record and reach the listener
      // only as errors, when their result is negative.
      default:
        send = false;
        break;
    }
  }
  if (send) listener->OnAudioDeviceEvent(info);

  if (result >= 0) return;
  AudioDeviceEventInfo error;
  // In an error record, result holds an error class instead of the caller's value. A failed event
  // 9 with result -1, for example, is sent as result 5 with the speaker's error code.
  error.kind = 6;
  error.device = 1;
  error.audio_layer = info.audio_layer;
  error.mic_port_type = info.mic_port_type;
  error.speaker_port_type = info.speaker_port_type;
  switch (event) {
    case 1:
      error.result = 1;
      break;
    case 2:
    case 3:
      error.result = 2;
      error.error_code = db->GetIntValue(true, "mic.iErrorCode", 0);
      break;
    case 8:
      error.result = 4;
      break;
    case 9:
    case 10:
      error.result = 5;
      error.error_code = db->GetIntValue(true, "speaker.iErrorCode", 0);
      break;
    // The braces limit the lock to this case, so the mutex is free again before the listener is
    // called at the end.
    case 17: {
      error.result = 3;
      std::lock_guard<std::mutex> lock(mutex_);
      error.error_code = failed_record_code_;
      break;
    }
    case 18: {
      error.result = 6;
      std::lock_guard<std::mutex> lock(mutex_);
      error.error_code = failed_playout_code_;
      break;
    }
    // For these events the descriptive record above already carries the negative result, and no
    // error record follows.
    case 4:
    case 5:
    case 11:
    case 12:
      return;
    // Other failing events, such as 0, 6 or 15, are reported with the general class 0.
    default:
      error.result = 0;
      break;
  }
  listener->OnAudioDeviceEvent(error);
}

}  // namespace mrtc
