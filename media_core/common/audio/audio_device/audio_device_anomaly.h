// Watching the audio device while it runs.
//
// mrtc::AudioDeviceAnomalyDetector turns the device buffer's 5-second statistics into verdicts
// (no record callbacks, silence, too low a level, a wrong sample rate; no playout callbacks, a
// wrong playout rate) and emits a signal with an error code once a condition has lasted long
// enough. Its counters are confined to the buffer's timer queue; the two active flags are
// written by the module's thread under their own locks.
//
// mrtc::AudioDeviceMonitor receives those signals and the module's device-event report. It
// decides whether to reset the recording or playout device (at most 8 times each, never within
// 10 s of a device change, never while the microphone is interrupted or the application is in
// the background), runs resets on the module's thread, and turns device events into records
// for the module's external listener. Thread-safe: its decisions are serialised by one mutex,
// which is never held while it calls out (module, listener, other threads).
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_ANOMALY_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_ANOMALY_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <mutex>

#include "media_core/common/audio/audio_device/audio_device_defines.h"
#include "media_core/common/base/critical_section.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/common/mrtc/thread/message_queue.h"
#include "media_core/common/mrtc/thread/sigslot.h"

namespace rtc {
class Thread;
}  // namespace rtc

namespace mrtc {

class AudioDeviceModule;

// The device buffer's counters, copied whole at each statistics report.
struct AudioDeviceBufferStats {
  uint64_t rec_callbacks = 0;
  uint64_t play_callbacks = 0;
  uint64_t rec_samples = 0;
  uint64_t play_samples = 0;
  int16_t max_rec_level = 0;
  int16_t max_play_level = 0;
  uint64_t total_rec_callback_ms = 0;
  uint64_t total_play_callback_ms = 0;
  int16_t max_rec_callback_ms = 0;
  int16_t max_play_callback_ms = 0;
};

// The receiving side of the detector's signals.
class AudioDeviceAnomalySlot : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  enum RecordErrorCode {
    kRecordNoCallback = 0,
    kRecordSilence = 1,
    kRecordLowLevel = 2,
    kRecordWrongRate = 3,
    kRecordSilenceAndWrongRate = 4,
    kRecordLowLevelAndWrongRate = 5,
  };
  enum PlayoutErrorCode { kPlayoutNoCallback = 0, kPlayoutWrongRate = 1 };

  ~AudioDeviceAnomalySlot() override = default;
  virtual void onRecordErrorReported(RecordErrorCode code) = 0;
  virtual void onPlayoutErrorReported(int code) = 0;
  virtual void onAudioDeviceEventReported(int event, int result, int64_t value) = 0;
};

class AudioDeviceAnomalyDetector {
 public:
  AudioDeviceAnomalyDetector();
  AudioDeviceAnomalyDetector(const AudioDeviceAnomalyDetector&) = delete;
  AudioDeviceAnomalyDetector& operator=(const AudioDeviceAnomalyDetector&) = delete;

  // A change of the value clears that direction's primed flag and counters.
  void SetRecordingActive(bool active);
  void SetPlayoutActive(bool active);
  void SetRecordCheckingEnabled(bool enabled) { record_checking_enabled_ = enabled; }
  void SetPlayoutCheckingEnabled(bool enabled) { playout_checking_enabled_ = enabled; }

  // One statistics report; rates in Hz, measured rates in samples per second.
  void OnStates(const AudioDeviceBufferStats& cur, const AudioDeviceBufferStats& prev,
                uint32_t rec_sample_rate, uint32_t play_sample_rate, size_t rec_channels,
                size_t play_channels, float measured_rec_rate, float measured_play_rate);

  void Connect(AudioDeviceAnomalySlot* slot);
  void Disconnect(AudioDeviceAnomalySlot* slot);
  void SetThreshold(const AnomalyThreshold& threshold) { threshold_ = threshold; }
  const AnomalyThreshold& threshold() const { return threshold_; }

  sigslot::signal1<AudioDeviceAnomalySlot::RecordErrorCode> SignalRecordError;
  sigslot::signal1<int> SignalPlayoutError;
  sigslot::signal3<int, int, int64_t> SignalDeviceEvent;

 private:
  void ClearRecordLocked();
  void ClearPlayoutLocked();
  // These run under the direction's lock and return the code to signal, or -1.
  int UpdateTimeStatsOfRecord(const AudioDeviceBufferStats& cur, const AudioDeviceBufferStats& prev,
                              float measured, float rate);
  int UpdateTimeStatsOfPlayout(const AudioDeviceBufferStats& cur,
                               const AudioDeviceBufferStats& prev, float measured, float rate);
  int CheckRecordAnomaly();
  int CheckPlayoutAnomaly();
  void TriggerRecordSignal(int code);
  void TriggerPlayoutSignal(int code);

  AnomalyThreshold threshold_;
  rtc::CriticalSection record_lock_;
  rtc::CriticalSection playout_lock_;
  bool record_active_ = false;   // guarded by record_lock_
  bool playout_active_ = false;  // guarded by playout_lock_
  // The rest: used on the timer queue and cleared by the active setters, each direction under
  // its lock.
  int32_t last_rec_sample_rate_ = 0;
  int32_t last_play_sample_rate_ = 0;
  size_t last_rec_channels_ = 0;
  size_t last_play_channels_ = 0;
  bool record_primed_ = false;
  uint64_t rec_no_callback_s_ = 0;
  uint64_t rec_silence_s_ = 0;
  uint64_t rec_low_level_s_ = 0;
  uint64_t rec_rate_s_ = 0;
  bool playout_primed_ = false;
  uint64_t play_no_callback_s_ = 0;
  uint64_t play_rate_s_ = 0;
  std::atomic<bool> record_checking_enabled_{true};
  std::atomic<bool> playout_checking_enabled_{true};
};

class AudioDeviceMonitor : public AudioDeviceAnomalySlot, public rtc::MessageHandler {
 public:
  enum MessageId : uint32_t { kResetRecording = 1, kResetPlayout = 2, kRestartRecording = 3 };

  // `thread` (not owned) is the module's thread, where resets run.
  explicit AudioDeviceMonitor(rtc::Thread* thread);
  ~AudioDeviceMonitor() override;
  AudioDeviceMonitor(const AudioDeviceMonitor&) = delete;
  AudioDeviceMonitor& operator=(const AudioDeviceMonitor&) = delete;

  // Connects to the module's anomaly slot once; clears the failure flags.
  void startMonitor(AudioDeviceModule* module);
  // Disconnects and forgets the module. After it returns no signal reaches this monitor.
  void closeMonitor();
  // Starts the 10 s window in which no record reset happens.
  void onAudioDeviceChanged();
  void SetEventListener(AudioDeviceListenerInterface* listener) { listener_ = listener; }
  // The clock of the device-change window (default the real-time clock); it must outlive the
  // monitor.
  void SetClock(const Clock* clock) { clock_ = clock; }

  void onRecordErrorReported(RecordErrorCode code) override;
  void onPlayoutErrorReported(int code) override;
  void onAudioDeviceEventReported(int event, int result, int64_t value) override;
  void OnMessage(rtc::Message* message) override;

  uint32_t record_reset_count() const;
  uint32_t playout_reset_count() const;

 private:
  enum class Action { kNone, kPostReset, kPostRestart, kReportFailure };

  Action ProcessRecordError_Android(RecordErrorCode code);
  Action ProcessPlayoutError_Android(int code);
  // step is the event's position within its direction's run of events.
  void DescribeDirectionEvent(bool recording, int step, int result, AudioDeviceEventInfo* info);

  AudioDeviceModule* module_ = nullptr;  // guarded by mutex_
  mutable std::mutex mutex_;
  // Guarded by mutex_:
  uint32_t failure_flags_ = 0;  // bit 0 recording failed for good, bit 1 playout
  int32_t failed_record_code_ = 0;
  int32_t failed_playout_code_ = 0;
  uint32_t record_reset_count_ = 0;
  uint32_t playout_reset_count_ = 0;
  bool microphone_ready_ = true;
  bool speaker_ready_ = true;
  uint32_t restarts_after_interruption_ = 0;

  std::atomic<AudioDeviceListenerInterface*> listener_{nullptr};
  rtc::Thread* const thread_;
  const bool EnableResetAudioDevice_ = true;
  const int32_t AudioDeviceErrorMaxResetCount_ = 8;
  std::atomic<int64_t> last_device_change_ms_{0};
  const Clock* clock_ = Clock::GetRealTimeClock();
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_ANOMALY_H_
