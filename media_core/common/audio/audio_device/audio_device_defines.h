// The interfaces at the edges of the audio device: the consumer of recorded and playout audio
// (mrtc::AudioTransport), the external listener of device events
// (mrtc::AudioDeviceListenerInterface), the error/warning observer, the anomaly thresholds and
// the device-event record handed to the listener.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_DEFINES_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_DEFINES_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "media_core/common/audio/audio_device/safe_callback.h"
#include "media_core/common/audio/common/mix_frame.h"

namespace mrtc {

// The consumer of the device buffer. Record calls come on the recorder's thread, playout calls
// on the player's thread; an implementation must be thread-safe across the two.
class AudioTransport {
 public:
  // One delivered record block. Returns 0, or -1 on failure (logged by the buffer).
  virtual int32_t RecordedDataIsAvailable(const void* audio_samples, size_t samples_per_channel,
                                          size_t bytes_per_frame, size_t channels,
                                          uint32_t samples_per_sec, uint32_t total_delay_ms,
                                          int32_t clock_drift, uint32_t current_mic_level,
                                          bool key_pressed, uint32_t& new_mic_level) = 0;
  // Called after every record delivery; the buffer makes no use of the result.
  virtual MixFrame* GetRecordedFrame() = 0;
  // Never called by the buffer.
  virtual int32_t ReservedTransportOp2() = 0;
  virtual int32_t ReservedTransportOp3() = 0;
  virtual int32_t ReservedTransportOp4() = 0;
  // Fills `audio_samples` with samples_per_channel frames of `channels` at samples_per_sec and
  // reports the frames delivered in samples_out. Nonzero means failure.
  virtual int32_t NeedMorePlayData(size_t samples_per_channel, size_t bytes_per_frame,
                                   size_t channels, uint32_t samples_per_sec, void* audio_samples,
                                   size_t& samples_out, int64_t* elapsed_time_ms,
                                   int64_t* ntp_time_ms) = 0;
  // Never called by the buffer.
  virtual void ReservedTransportOp6() = 0;
  virtual void ReservedTransportOp7() = 0;

  virtual ~AudioTransport() = default;

  // Guards the system never arms (see SafeCallBack).
  rtc::SafeCallBack<AudioTransport> playout_guard_;
  rtc::SafeCallBack<AudioTransport> record_guard_;
};

// One device event as the monitor reports it to the external listener.
struct AudioDeviceEventInfo {
  int32_t kind = 1;
  int32_t device = 1;  // 1 microphone, 2 speaker
  int32_t audio_layer = 0;
  int32_t result = 0;
  int64_t value = 0;  // cost in ms for timed events
  int32_t error_code = 0;
  int32_t mic_port_type = 0;
  int32_t speaker_port_type = 0;
  std::string text1;
  std::string text2;
  int32_t record_sample_rate = 0;
  int32_t playout_sample_rate = 0;
};

// The external listener of the module (the audio device plugin). Calls arrive on the module's
// thread, the audio manager's Java threads and the buffer's timer queue.
class AudioDeviceListenerInterface {
 public:
  virtual ~AudioDeviceListenerInterface() = default;
  // Slot 2: a device event record from the anomaly monitor.
  virtual void OnAudioDeviceEvent(const AudioDeviceEventInfo& info) = 0;
  // Slot 3: the microphone was interrupted (true) or the interruption ended.
  virtual void OnAudioDeviceInterrupted(bool interrupted) = 0;
  // Slot 4: the audio route changed.
  virtual void OnAudioDeviceChanged(int32_t device_type) = 0;
  // Slot 5: the monitor has reset a device.
  virtual void OnAudioDeviceReset() = 0;
  // Slot 6: the audio source changed.
  virtual void OnAudioSourceChanged() = 0;
  // Slots 7 and 8: passed through from the module's relay operations.
  virtual void OnListenerOp7(int32_t value) = 0;
  virtual void OnListenerOp8(int32_t value) = 0;
};

// Receives the platform device's error and warning flags from the module's Process().
class AudioDeviceEventObserver {
 public:
  enum ErrorCode { kRecordingError = 0, kPlayoutError = 1 };
  enum WarningCode { kRecordingWarning = 0, kPlayoutWarning = 1 };

  virtual void OnErrorIsReported(int32_t error) = 0;
  virtual void OnWarningIsReported(int32_t warning) = 0;

 protected:
  virtual ~AudioDeviceEventObserver() = default;
};

// How long (seconds) a condition must last before the detector reports it.
struct AnomalyThreshold {
  uint64_t record_no_callback_limit_s = 10;
  uint64_t record_silence_limit_s = 10;
  uint64_t record_low_level_limit_s = 10;
  int16_t low_level_threshold = 30;
  uint64_t record_rate_limit_s = 10;
  uint64_t playout_no_callback_limit_s = 10;
  uint64_t playout_rate_limit_s = 10;
  float rate_tolerance = 0.07f;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_DEFINES_H_
