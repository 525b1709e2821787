// Test doubles of the audio device's seams: a task runner whose clock the test advances, a
// transport that counts what reaches it, recorder/player back ends the test drives by hand, an
// audio manager with settable answers and a listener that keeps every event record.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_TEST_SUPPORT_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_TEST_SUPPORT_H_

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media_core/common/audio/audio_device/android/audio_device_android.h"
#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_defines.h"
#include "media_core/common/audio/audio_device/audio_device_task_runner.h"
#include "media_core/common/audio/audio_device/property_database.h"
#include "tests/support/event_log.h"
#include "tests/support/test_kit.h"

namespace mrtc {
namespace test {

// Runs its tasks on the thread that calls AdvanceTo, in due-time order. Thread-safe.
class ManualTaskRunner : public AudioDeviceTaskRunner {
 public:
  explicit ManualTaskRunner(int64_t start_ms = 1000000)
      : AudioDeviceTaskRunner(&clock_), clock_(start_ms * 1000) {}
  void PostTask(std::function<void()> task) override { PostDelayedTask(std::move(task), 0); }
  void PostDelayedTask(std::function<void()> task, uint32_t delay_ms) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    tasks_.emplace(std::make_pair(TimeMillis() + delay_ms, sequence_++), std::move(task));
  }
  void Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    tasks_.clear();
  }

  // Runs every task due up to `time`, moving the clock to each task's time, then to `time`.
  void AdvanceTo(int64_t time) {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty() || tasks_.begin()->first.first > time) {
          MoveTo(time);
          return;
        }
        MoveTo(tasks_.begin()->first.first);
        task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
      }
      task();
    }
  }
  void AdvanceBy(int64_t ms) { AdvanceTo(TimeMillis() + ms); }
  // Moves the clock without running anything.
  void SetTime(int64_t time) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_.AdvanceTimeMilliseconds(time - TimeMillis());
  }
  size_t pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
  }

 private:
  // Forward only; called under mutex_.
  void MoveTo(int64_t time) {
    if (time > TimeMillis()) clock_.AdvanceTimeMilliseconds(time - TimeMillis());
  }

  std::mutex mutex_;
  SimulatedClock clock_;
  uint64_t sequence_ = 0;
  bool stopped_ = false;
  std::map<std::pair<int64_t, uint64_t>, std::function<void()>> tasks_;
};

// Counts deliveries; answers playout requests with a ramp (or a fixed value).
class CountingTransport : public AudioTransport {
 public:
  int32_t RecordedDataIsAvailable(const void* audio_samples, size_t samples_per_channel,
                                  size_t bytes_per_frame, size_t channels, uint32_t samples_per_sec,
                                  uint32_t total_delay_ms, int32_t clock_drift, uint32_t, bool,
                                  uint32_t& new_mic_level) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++record_calls;
    last_samples_per_channel = samples_per_channel;
    last_bytes_per_frame = bytes_per_frame;
    last_channels = channels;
    last_rate = samples_per_sec;
    last_delay = total_delay_ms;
    last_drift = clock_drift;
    const int16_t* s = static_cast<const int16_t*>(audio_samples);
    last_first_sample = samples_per_channel ? s[0] : 0;
    new_mic_level = 0;
    return record_result;
  }
  MixFrame* GetRecordedFrame() override {
    ++frame_calls;
    return nullptr;
  }
  int32_t ReservedTransportOp2() override { return 0; }
  int32_t ReservedTransportOp3() override { return 0; }
  int32_t ReservedTransportOp4() override { return 0; }
  int32_t NeedMorePlayData(size_t samples_per_channel, size_t, size_t channels,
                           uint32_t samples_per_sec, void* audio_samples, size_t& samples_out,
                           int64_t*, int64_t*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++playout_calls;
    last_play_request = samples_per_channel;
    last_play_channels = channels;
    last_play_rate = samples_per_sec;
    int16_t* out = static_cast<int16_t*>(audio_samples);
    for (size_t i = 0; i < samples_per_channel * channels; ++i) {
      out[i] = play_value != 0 ? play_value : static_cast<int16_t>(i / channels);
    }
    samples_out = samples_per_channel;
    return play_result;
  }
  void ReservedTransportOp6() override {}
  void ReservedTransportOp7() override {}

  std::mutex mutex_;
  std::atomic<int> record_calls{0};
  std::atomic<int> frame_calls{0};
  std::atomic<int> playout_calls{0};
  size_t last_samples_per_channel = 0;
  size_t last_bytes_per_frame = 0;
  size_t last_channels = 0;
  uint32_t last_rate = 0;
  uint32_t last_delay = 0;
  int32_t last_drift = 0;
  int16_t last_first_sample = 0;
  size_t last_play_request = 0;
  size_t last_play_channels = 0;
  uint32_t last_play_rate = 0;
  int16_t play_value = 0;
  int32_t record_result = 0;
  int32_t play_result = 0;
};

// A recorder the test drives: Deliver() hands one 10 ms block (silence unless a level is set)
// to the buffer as a back end's thread would. Records which thread ran its operations.
class FakeRecorder : public IAudioRecorder {
 public:
  // `threaded`: while recording, a thread of its own delivers silent blocks back to back.
  FakeRecorder(int rate = 16000, size_t channels = 1, bool threaded = false)
      : rate_(rate), channels_(channels), threaded_(threaded) {}
  ~FakeRecorder() override { StopThread(); }
  int32_t Init() override { return init_result; }
  int32_t Terminate() override {
    StopThread();
    initialized_ = false;
    return 0;
  }
  int32_t SetRecordingParameters(int32_t source, const AudioParameters&) override {
    audio_source = source;
    return 0;
  }
  int32_t InitRecording() override {
    ++init_recording_calls;
    op_thread = std::this_thread::get_id();
    if (on_init_recording) on_init_recording();
    if (init_recording_result != 0) return init_recording_result;
    if (buffer_) {
      buffer_->SetRecordingSampleRate(static_cast<uint32_t>(rate_));
      buffer_->SetRecordingChannels(channels_);
    }
    initialized_ = true;
    return 0;
  }
  bool RecordingIsInitialized() const override { return initialized_; }
  int32_t StartRecording() override {
    ++start_recording_calls;
    op_thread = std::this_thread::get_id();
    if (on_start_recording) on_start_recording();
    if (start_recording_result != 0) return start_recording_result;
    recording_ = true;
    if (threaded_ && !thread_.joinable()) {
      thread_ = std::thread([this] {
        while (recording_) {
          Deliver();
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
    }
    return 0;
  }
  int32_t StopRecording() override {
    ++stop_recording_calls;
    StopThread();
    initialized_ = false;
    return 0;
  }
  bool Recording() const override { return recording_; }
  int32_t EnableBuiltInAEC(bool) override { return 0; }
  int32_t EnableBuiltInAGC(bool) override { return 0; }
  int32_t EnableBuiltInNS(bool) override { return 0; }
  void AttachAudioBuffer(AudioDeviceBuffer* buffer) override { buffer_ = buffer; }

  // One 10 ms block at `level` (0: silence).
  void Deliver(int16_t level = 0) {
    std::vector<int16_t> block(static_cast<size_t>(rate_ / 100) * channels_, level);
    buffer_->SetRecordedBuffer(block.data(), static_cast<size_t>(rate_ / 100));
    buffer_->DeliverRecordedData();
  }

  std::atomic<int> init_recording_calls{0};
  std::atomic<int> start_recording_calls{0};
  std::atomic<int> stop_recording_calls{0};
  std::atomic<std::thread::id> op_thread{};
  int32_t audio_source = -1;
  int32_t init_result = 0;
  int32_t init_recording_result = 0;
  int32_t start_recording_result = 0;
  std::function<void()> on_init_recording;
  std::function<void()> on_start_recording;

 private:
  void StopThread() {
    recording_ = false;
    if (thread_.joinable()) thread_.join();
  }

  const int rate_;
  const size_t channels_;
  const bool threaded_;
  std::thread thread_;
  AudioDeviceBuffer* buffer_ = nullptr;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> recording_{false};
};

class FakePlayer : public IAudioPlayer {
 public:
  int32_t Init() override { return init_result; }
  int32_t Terminate() override {
    ++terminate_calls;
    playing_ = false;
    initialized_ = false;
    return 0;
  }
  int32_t SetPlayoutParameters(int32_t stream, const AudioParameters&) override {
    stream_type = stream;
    return 0;
  }
  int32_t InitPlayout() override {
    ++init_playout_calls;
    if (init_playout_result != 0) return init_playout_result;
    // As the real players do: the device format goes to the buffer.
    if (buffer_ != nullptr) {
      buffer_->SetPlayoutSampleRate(48000);
      buffer_->SetPlayoutChannels(1);
    }
    initialized_ = true;
    return 0;
  }
  bool PlayoutIsInitialized() const override { return initialized_; }
  int32_t StartPlayout() override {
    ++start_playout_calls;
    if (start_playout_result != 0) return start_playout_result;
    playing_ = true;
    return 0;
  }
  int32_t StopPlayout() override {
    ++stop_playout_calls;
    playing_ = false;
    initialized_ = false;
    return 0;
  }
  bool Playing() const override { return playing_; }
  int32_t SpeakerVolumeIsAvailable(bool& available) override {
    available = true;
    return 0;
  }
  int32_t SetSpeakerVolume(uint32_t) override { return 0; }
  int32_t SpeakerVolume(uint32_t& v) const override {
    v = 7;
    return 0;
  }
  int32_t MaxSpeakerVolume(uint32_t& v) const override {
    v = 10;
    return 0;
  }
  int32_t MinSpeakerVolume(uint32_t& v) const override {
    v = 0;
    return 0;
  }
  void AttachAudioBuffer(AudioDeviceBuffer* buffer) override { buffer_ = buffer; }

  std::atomic<int> init_playout_calls{0};
  std::atomic<int> start_playout_calls{0};
  std::atomic<int> stop_playout_calls{0};
  std::atomic<int> terminate_calls{0};
  int32_t stream_type = -1;
  int32_t init_result = 0;
  int32_t init_playout_result = 0;
  int32_t start_playout_result = 0;
  AudioDeviceBuffer* buffer_ = nullptr;

 private:
  std::atomic<bool> initialized_{false};
  std::atomic<bool> playing_{false};
};

class FakeAudioManager : public AudioManagerInterface {
 public:
  bool Init(IAudioDeviceEventListener* listener) override {
    ++init_calls;
    this->listener = listener;
    return init_result;
  }
  bool Close() override {
    ++close_calls;
    return true;
  }
  void UpdateAudioParameters(bool, int, bool, bool, bool use_java, bool) override {
    last_use_java = use_java;
  }
  bool IsLowLatencyRecordSupported() override { return low_latency_record; }
  bool IsLowLatencyPlayoutSupported() override { return low_latency_playout; }
  bool IsAcousticEchoCancelerSupported() override { return aec; }
  bool IsAutomaticGainControlSupported() override { return false; }
  bool IsNoiseSuppressorSupported() override { return false; }
  int32_t GetAudioMode() override { return mode; }
  void setMode(int32_t m) override {
    mode = m;
    ++set_mode_calls;
  }
  void setMinVolumeThreshold(int32_t t) override { min_volume_threshold = t; }
  int32_t EnableSpeakerphone(bool enable) override {
    speakerphone = enable;
    return 0;
  }
  void ResetSpeakerphone() override { ++reset_speakerphone_calls; }
  const AudioParameters& GetPlayoutAudioParameters() override { return parameters; }
  const AudioParameters& GetRecordAudioParameters() override { return parameters; }

  bool init_result = true;
  bool low_latency_record = false;
  bool low_latency_playout = false;
  bool aec = false;
  int32_t mode = 0;
  int set_mode_calls = 0;
  int init_calls = 0;
  int close_calls = 0;
  int reset_speakerphone_calls = 0;
  int32_t min_volume_threshold = -1;
  bool speakerphone = false;
  bool last_use_java = false;
  IAudioDeviceEventListener* listener = nullptr;
  AudioParameters parameters{48000, 1, 480, 480};
};

// Keeps every event record. Thread-safe.
class RecordingListener : public AudioDeviceListenerInterface {
 public:
  void OnAudioDeviceEvent(const AudioDeviceEventInfo& info) override {
    events_.Add(info.kind, info);
  }
  void OnAudioDeviceInterrupted(bool interrupted) override { last_interrupted = interrupted; }
  void OnAudioDeviceChanged(int32_t type) override { last_device_type = type; }
  void OnAudioDeviceReset() override { ++resets; }
  void OnAudioSourceChanged() override { ++source_changes; }
  void OnListenerOp7(int32_t) override {}
  void OnListenerOp8(int32_t) override {}

  std::vector<AudioDeviceEventInfo> Events() const { return events_.Payloads(); }
  void Clear() { events_.Clear(); }
  // Error records (kind 6) with category `category`.
  int ErrorRecords(int32_t category, int32_t* error_code = nullptr) const {
    int count = 0;
    for (const auto& e : events_.PayloadsOf(6)) {
      if (e.result == category) {
        ++count;
        if (error_code) *error_code = e.error_code;
      }
    }
    return count;
  }

  std::atomic<int> resets{0};
  std::atomic<int> source_changes{0};
  std::atomic<bool> last_interrupted{false};
  std::atomic<int32_t> last_device_type{-1};

 private:
  qx::test::EventLog<int32_t, AudioDeviceEventInfo> events_;
};

// Polls `condition` for up to 20 s (a hang guard, not a timing check).
inline bool WaitFor(const std::function<bool()>& condition) {
  return qx::test::WaitFor(condition, std::chrono::seconds(20));
}

// Clears the properties the audio device reads, so tests do not see each other's values.
inline void ResetAudioProperties() {
  rtc::PropertyDatabase* db = rtc::PropertyDatabase::Instance();
  db->SetBoolValue(true, "mic.bInterrupt", false);
  db->SetBoolValue(true, "app.bBackground", false);
  db->SetIntValue(true, "mic.iErrorCode", 0);
}

}  // namespace test
}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_TEST_SUPPORT_H_
