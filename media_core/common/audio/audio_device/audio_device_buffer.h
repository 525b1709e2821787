// mrtc::AudioDeviceBuffer: where the platform back ends meet the consumer of audio. A recorder
// copies one block of captured samples in and asks the buffer to deliver it to the registered
// mrtc::AudioTransport; a player asks for one 10 ms block, which the buffer pulls from the
// transport in the transport-side format and converts to the device-side rate and channels.
// Around both it keeps counters, writes a "[REC : " and a "[PLAY: " statistics line every
// 5 s on its task runner, reports the cost of the first callback after each start, and feeds
// the anomaly detector.
//
// Thread contract: the record back end's thread calls SetRecordedBuffer/DeliverRecordedData in
// pairs, the playout back end's thread RequestPlayoutData/ReadPlayoutData in pairs, and the
// module's thread everything else. Register the transport and set the formats before starting;
// stop both directions before unregistering or destroying the buffer.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_BUFFER_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_BUFFER_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "media_core/common/audio/audio_device/audio_device_anomaly.h"
#include "media_core/common/audio/audio_device/audio_device_defines.h"
#include "media_core/common/audio/audio_device/audio_device_task_runner.h"
#include "media_core/common/audio/audio_device/push_resampler.h"
#include "media_core/common/base/critical_section.h"

namespace mrtc {

class AudioDeviceBuffer {
 public:
  enum LogState { LOG_START = 0, LOG_STOP = 1, LOG_ACTIVE = 2 };

  AudioDeviceBuffer();
  // Statistics tasks and the clock come from `task_runner`.
  explicit AudioDeviceBuffer(std::unique_ptr<AudioDeviceTaskRunner> task_runner);
  virtual ~AudioDeviceBuffer();
  AudioDeviceBuffer(const AudioDeviceBuffer&) = delete;
  AudioDeviceBuffer& operator=(const AudioDeviceBuffer&) = delete;

  // Not owned. Always 0.
  int32_t RegisterAudioCallback(AudioTransport* transport);
  // Clears the transport whatever address is given. Always 0.
  int32_t UnRegisterAudioCallback(AudioTransport* transport);

  int32_t SetRecordingSampleRate(uint32_t hz);
  int32_t SetPlayoutSampleRate(uint32_t hz);
  uint32_t RecordingSampleRate() const { return rec_sample_rate_; }
  uint32_t PlayoutSampleRate() const { return play_sample_rate_; }
  int32_t SetRecordingChannels(size_t channels);
  int32_t SetPlayoutChannels(size_t channels);
  size_t RecordingChannels() const { return rec_channels_; }
  size_t PlayoutChannels() const { return play_channels_; }
  // A virtual device fixes its own format: the format setters then leave the device side
  // alone, and the direction's anomaly checks are off.
  void SetVirtualRecording(bool is_virtual);
  void SetVirtualPlayout(bool is_virtual);

  int32_t SetRecordingChannel(int channel);                // not implemented: -1
  int32_t RecordingChannel() const;                        // not implemented: -1
  int32_t StartInputFileRecording(const char* file_name);  // not implemented: 0
  int32_t StopInputFileRecording();
  int32_t StartOutputFileRecording(const char* file_name);
  int32_t StopOutputFileRecording();

  void StartPlayout();
  void StartRecording();
  void StopPlayout();
  void StopRecording();

  // Copies record channels x samples_per_channel samples. Returns 0.
  virtual int32_t SetRecordedBuffer(const int16_t* audio, size_t samples_per_channel);
  virtual void SetDelayAndDrift(int32_t playout_delay_ms, int32_t record_delay_ms,
                                int32_t clock_drift);
  // Hands the block to the transport. 0, or -1 when the record format is not set.
  virtual int32_t DeliverRecordedData();
  // Fills the playout buffer with 10 ms at the device format; samples_per_channel must be
  // device rate / 100. Returns the samples per device channel reported.
  virtual int32_t RequestPlayoutData(size_t samples_per_channel);
  // Copies the whole playout buffer to dst; returns its frames (0 without device channels).
  virtual int32_t ReadPlayoutData(void* dst);

  void ConnectAudioDeviceAnomalySlot(AudioDeviceAnomalySlot* slot);
  void DisconnectAudioDeviceAnomalySlot(AudioDeviceAnomalySlot* slot);
  void ConfigAudioDeviceAnomalyThreshold(const AnomalyThreshold& threshold);
  // Emits the detector's device-event signal.
  void ReportAudioDeviceEvent(int event, int result, int64_t value);

  // The task runner's clock.
  int64_t TimeMillis() { return task_runner_->TimeMillis(); }
  const Clock* clock() const { return task_runner_->clock(); }
  // Stops the statistics tasks for good (the destructor does it too).
  void StopTaskRunner();

 private:
  // `chain` numbers the timer chain a periodic task belongs to (ignored for start and stop).
  void LogStats(LogState state, uint64_t chain);
  void ResetRecordStats();
  void ResetPlayoutStats();

  rtc::CriticalSection lock_;  // guards stats_ and prev_stats_ resets
  std::unique_ptr<AudioDeviceTaskRunner> task_runner_;
  rtc::CriticalSection playout_transports_lock_;
  std::set<AudioTransport*> playout_transports_;
  rtc::CriticalSection record_transports_lock_;
  std::set<AudioTransport*> record_transports_;
  AudioTransport* audio_transport_ = nullptr;

  // Set on the module's thread, read on the audio threads and the timer queue.
  std::atomic<uint32_t> rec_sample_rate_{0};
  std::atomic<uint32_t> play_sample_rate_{0};
  std::atomic<uint32_t> encoder_sample_rate_{16000};  // the transport-side playout rate
  std::atomic<size_t> rec_channels_{0};
  std::atomic<size_t> play_channels_{0};
  std::atomic<size_t> encoder_channels_{1};  // the transport-side playout channels

  bool playing_ = false;
  bool recording_ = false;

  std::vector<int16_t> play_buffer_;
  std::vector<int16_t> convert_buffer_;
  std::vector<int16_t> encoder_buffer_;
  PushResampler<short> resampler_;
  std::vector<int16_t> rec_buffer_;

  uint32_t current_mic_level_ = 0;
  bool typing_status_ = false;
  int32_t playout_delay_ms_ = 0;
  int32_t record_delay_ms_ = 0;
  int32_t clock_drift_ = 0;

  // Timer queue only.
  uint64_t num_stat_reports_ = 0;
  int64_t last_timer_task_time_ = 0;
  bool log_stats_ = false;
  uint64_t stats_chain_ = 0;
  AudioDeviceBufferStats prev_stats_;

  int64_t play_start_time_ = 0;
  int64_t rec_start_time_ = 0;

  AudioDeviceBufferStats stats_;  // guarded by lock_

  std::shared_ptr<AudioDeviceAnomalyDetector> detector_;
  std::atomic<bool> only_silence_recorded_{true};
  bool virtual_recording_ = false;
  bool virtual_playout_ = false;
  int32_t channel_mismatch_count_ = 0;
  // Written by the audio threads, read by the timer queue.
  std::atomic<int64_t> last_record_time_{0};
  std::atomic<int64_t> last_playout_time_{0};
  bool first_record_seen_ = false;
  bool first_playout_seen_ = false;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_BUFFER_H_
