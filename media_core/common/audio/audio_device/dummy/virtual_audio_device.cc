#include "media_core/common/audio/audio_device/dummy/virtual_audio_device.h"

#include <string.h>
#include <time.h>

#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_log.h"
#include "media_core/common/base/time_utils.h"

namespace mrtc {

namespace {
constexpr char kPlayer[] = "VirtualAudioPlayer";
constexpr char kRecorder[] = "VirtualAudioRecorder";

void SleepMs(int64_t ms) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  ts.tv_nsec = static_cast<long>((ms % 1000) * 1000000);  // NOLINT(runtime/int)
  nanosleep(&ts, nullptr);
}

// Sleeps for what is left of the 10 ms that began at `start`.
void SleepRestOfTick(int64_t start) {
  const int64_t elapsed = rtc::TimeMillis() - start;
  if (elapsed < 10) SleepMs(10 - elapsed);
}
}  // namespace

// ---- pacing ---------------------------------------------------------------------------------

void VirtualAudioPacer::Reset() {
  first_tick_ = true;
  ticked_ = false;
  last_tick_ms_ = 0;
  ticks_in_second_ = 0;
  second_start_ms_ = 0;
  tick_base_ms_ = 0;
}

void VirtualAudioPacer::StartSecondIfDue(int64_t now) {
  if (first_tick_) {
    first_tick_ = false;
    second_start_ms_ = now;
    tick_base_ms_ = now;
    ticks_in_second_ = 0;
  }
  if (now - second_start_ms_ >= 1000) {
    second_start_ms_ += 1000;
    tick_base_ms_ += 10 * static_cast<int64_t>(ticks_in_second_);
    RTC_LOG(LS_VERBOSE) << name_ << ": 1000ms total print index=" << ticks_in_second_
                        << ",leftTime=" << now - second_start_ms_ << ",currentTime=" << now
                        << ",process_left=" << second_start_ms_ - tick_base_ms_;
    ticks_in_second_ = 0;
  }
}

void VirtualAudioPacer::LogCatchUp(int64_t lag, int left) {
  RTC_LOG(LS_VERBOSE) << name_ << ": add left=" << lag << ",times=" << left
                      << ",index=" << ticks_in_second_;
}

// ---- player ---------------------------------------------------------------------------------

VirtualAudioPlayer::VirtualAudioPlayer(int sample_rate, int channels)
    : sample_rate_(sample_rate), channels_(static_cast<size_t>(channels)) {
  AD_LOG(LS_INFO, kPlayer) << "VirtualAudioPlayer";
  AD_LOG(LS_INFO, kPlayer) << "sampleRate: " << sample_rate << ", channels: " << channels;
}

VirtualAudioPlayer::~VirtualAudioPlayer() {
  if (thread_) {
    playing_ = false;
    thread_->Stop();
  }
}

int32_t VirtualAudioPlayer::Init() {
  initialized_ = true;
  return 0;
}

int32_t VirtualAudioPlayer::Terminate() {
  if (initialized_) {
    StopPlayout();
    initialized_ = false;
  }
  return 0;
}

int32_t VirtualAudioPlayer::SetPlayoutParameters(int32_t, const AudioParameters&) { return 0; }

int32_t VirtualAudioPlayer::InitPlayout() {
  rtc::CritScope lock(&lock_);
  if (playing_) return -1;
  if (audio_device_buffer_ == nullptr) return 0;
  audio_device_buffer_->SetPlayoutSampleRate(static_cast<uint32_t>(sample_rate_));
  audio_device_buffer_->SetPlayoutChannels(channels_);
  playout_initialized_ = true;
  return 0;
}

bool VirtualAudioPlayer::PlayoutIsInitialized() const { return playout_initialized_; }

int32_t VirtualAudioPlayer::StartPlayout() {
  if (playing_) return 0;
  {
    rtc::CritScope lock(&lock_);
    samples_per_tick_ = static_cast<size_t>(sample_rate_ / 100);
    playing_ = true;
    if (!play_buffer_) play_buffer_.reset(new int16_t[channels_ * samples_per_tick_]());
    pacer_.Reset();
  }
  if (thread_) thread_->Stop();
  thread_.reset(new rtc::PlatformThread(&VirtualAudioPlayer::PlayThreadFunc, this,
                                        "mrtc_mpu_audio_virtual_play_thread"));
  thread_->Start();
  thread_->SetPriority(rtc::kRealtimePriority);
  AD_LOG(LS_INFO, kPlayer) << "Started virtual playout! ";
  return 0;
}

int32_t VirtualAudioPlayer::StopPlayout() {
  {
    rtc::CritScope lock(&lock_);
    playout_initialized_ = false;
    playing_ = false;
  }
  if (thread_) {
    thread_->Stop();
    thread_.reset();
  }
  {
    rtc::CritScope lock(&lock_);
    play_buffer_.reset();
  }
  AD_LOG(LS_INFO, kPlayer) << "Stopped virtual playout! ";
  return 0;
}

bool VirtualAudioPlayer::Playing() const { return playing_; }

int32_t VirtualAudioPlayer::SpeakerVolumeIsAvailable(bool&) { return 0; }
int32_t VirtualAudioPlayer::SetSpeakerVolume(uint32_t) { return -1; }
int32_t VirtualAudioPlayer::SpeakerVolume(uint32_t&) const { return -1; }
int32_t VirtualAudioPlayer::MaxSpeakerVolume(uint32_t&) const { return -1; }
int32_t VirtualAudioPlayer::MinSpeakerVolume(uint32_t&) const { return -1; }

void VirtualAudioPlayer::AttachAudioBuffer(AudioDeviceBuffer* buffer) {
  rtc::CritScope lock(&lock_);
  audio_device_buffer_ = buffer;
  if (buffer == nullptr) return;
  buffer->SetPlayoutSampleRate(static_cast<uint32_t>(sample_rate_));
  buffer->SetPlayoutChannels(channels_);
  buffer->SetVirtualPlayout(true);
}

bool VirtualAudioPlayer::PlayThreadFunc(void* context) {
  return static_cast<VirtualAudioPlayer*>(context)->PlayThreadProcess();
}

bool VirtualAudioPlayer::PlayThreadProcess() {
  if (!playing_) return false;
  const int64_t now = rtc::TimeMillis();
  {
    rtc::CritScope lock(&lock_);
    pacer_.OnWakeup(now, [this] {
      // The pulled audio is discarded: pulling keeps the transport's pace.
      if (audio_device_buffer_ != nullptr)
        audio_device_buffer_->RequestPlayoutData(samples_per_tick_);
    });
  }
  SleepRestOfTick(now);
  return true;
}

// ---- recorder -------------------------------------------------------------------------------

VirtualAudioRecorder::VirtualAudioRecorder(int sample_rate, int channels)
    : sample_rate_(sample_rate), channels_(static_cast<size_t>(channels)) {
  AD_LOG(LS_INFO, kRecorder) << "sampleRate: " << sample_rate << ", channels: " << channels;
}

VirtualAudioRecorder::~VirtualAudioRecorder() {
  if (thread_) {
    recording_ = false;
    thread_->Stop();
  }
}

int32_t VirtualAudioRecorder::Init() {
  initialized_ = true;
  return 0;
}

int32_t VirtualAudioRecorder::Terminate() {
  if (initialized_) {
    StopRecording();
    initialized_ = false;
  }
  return 0;
}

int32_t VirtualAudioRecorder::SetRecordingParameters(int32_t, const AudioParameters&) { return 0; }

int32_t VirtualAudioRecorder::InitRecording() {
  rtc::CritScope lock(&lock_);
  if (recording_) return -1;
  samples_per_tick_ = static_cast<size_t>(sample_rate_ / 100);
  if (audio_device_buffer_ != nullptr) {
    audio_device_buffer_->SetRecordingSampleRate(static_cast<uint32_t>(sample_rate_));
    audio_device_buffer_->SetRecordingChannels(channels_);
    recording_initialized_ = true;
  }
  return 0;
}

bool VirtualAudioRecorder::RecordingIsInitialized() const { return recording_initialized_; }

int32_t VirtualAudioRecorder::StartRecording() {
  {
    rtc::CritScope lock(&lock_);
    recording_ = true;
    samples_per_tick_ = static_cast<size_t>(sample_rate_ / 100);
    if (!rec_buffer_) rec_buffer_.reset(new int16_t[channels_ * samples_per_tick_]());
    pacer_.Reset();
  }
  if (thread_) thread_->Stop();
  thread_.reset(new rtc::PlatformThread(&VirtualAudioRecorder::RecThreadFunc, this,
                                        "mrtc_audio_virtual_capture_thread"));
  thread_->Start();
  thread_->SetPriority(rtc::kRealtimePriority);
  AD_LOG(LS_INFO, kRecorder) << "Started virtual recording!";
  return 0;
}

int32_t VirtualAudioRecorder::StopRecording() {
  {
    rtc::CritScope lock(&lock_);
    recording_initialized_ = false;
    recording_ = false;
  }
  if (thread_) {
    thread_->Stop();
    thread_.reset();
  }
  {
    rtc::CritScope lock(&lock_);
    rec_buffer_.reset();
  }
  AD_LOG(LS_INFO, kRecorder) << "Stopped virtual recording!";
  return 0;
}

bool VirtualAudioRecorder::Recording() const { return recording_; }

int32_t VirtualAudioRecorder::EnableBuiltInAEC(bool) { return 0; }
int32_t VirtualAudioRecorder::EnableBuiltInAGC(bool) { return 0; }
int32_t VirtualAudioRecorder::EnableBuiltInNS(bool) { return 0; }

void VirtualAudioRecorder::AttachAudioBuffer(AudioDeviceBuffer* buffer) {
  rtc::CritScope lock(&lock_);
  audio_device_buffer_ = buffer;
  if (buffer == nullptr) return;
  buffer->SetRecordingSampleRate(static_cast<uint32_t>(sample_rate_));
  buffer->SetRecordingChannels(channels_);
  buffer->SetVirtualRecording(true);
}

bool VirtualAudioRecorder::RecThreadFunc(void* context) {
  return static_cast<VirtualAudioRecorder*>(context)->RecThreadProcess();
}

void VirtualAudioRecorder::DeliverOneBlockLocked() {
  if (audio_device_buffer_ == nullptr || !rec_buffer_) return;
  audio_device_buffer_->SetRecordedBuffer(rec_buffer_.get(), samples_per_tick_);
  // The transport's processing runs without the device's lock.
  AudioDeviceBuffer* buffer = audio_device_buffer_;
  lock_.Leave();
  buffer->DeliverRecordedData();
  lock_.Enter();
}

bool VirtualAudioRecorder::RecThreadProcess() {
  if (!recording_) return false;
  const int64_t now = rtc::TimeMillis();
  {
    rtc::CritScope lock(&lock_);
    pacer_.OnWakeup(now, [this] { DeliverOneBlockLocked(); });
  }
  SleepRestOfTick(now);
  return true;
}

}  // namespace mrtc
