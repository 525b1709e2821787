/*
 * Moves captured blocks to the transport and converts the transport's playout blocks to the device
 * format, while measuring both directions. The audio threads add to running totals in stats_ under
 * lock_; LogStats, on the task runner, copies them every 5 s, subtracts the copy kept from the
 * last report and hands both to the anomaly detector. One chain of timer tasks serves both
 * directions: the first start begins it and the last stop ends it. Each start also posts a reset
 * of its own direction's totals and rearms the first-callback event.
 */
#include "media_core/common/audio/audio_device/audio_device_buffer.h"

#include <string.h>

#include <algorithm>

#include "media_core/common/audio/audio_device/audio_device_log.h"
#include "media_core/common/audio/audio_device/audio_util.h"
#include "media_core/common/audio/common/metrics.h"
#include "media_core/common/audio/common/signal_processing_library.h"

namespace mrtc {

namespace {
constexpr char kClass[] = "AudioDeviceBuffer";
constexpr int64_t kTimerIntervalMs = 5000;
constexpr int64_t kMinValidRecordingTimeMs = 10000;

int16_t PeakOf(const std::vector<int16_t>& samples) {
  // The module installs the kernels at creation; a buffer used on its own may come first.
  SignalProcessingInit();
  // A result above 0 means that at least one sample is nonzero, which is what the
  // recorded-only-zeros flag rests on.
  return spl::MaxAbsValueW16(samples.data(), samples.size());
}
}  // namespace

AudioDeviceBuffer::AudioDeviceBuffer() : AudioDeviceBuffer(CreateAudioDeviceTaskRunner()) {}

AudioDeviceBuffer::AudioDeviceBuffer(std::unique_ptr<AudioDeviceTaskRunner> task_runner)
    : task_runner_(std::move(task_runner)),
      detector_(std::make_shared<AudioDeviceAnomalyDetector>()) {
  AD_LOG(LS_INFO, kClass) << "AudioDeviceBuffer::ctor";
}

AudioDeviceBuffer::~AudioDeviceBuffer() {
  AD_LOG(LS_INFO, kClass) << "AudioDeviceBuffer::~dtor";
  // Drained first, so no statistics task runs against members being destroyed.
  StopTaskRunner();
}

// The destructor calls this again, so the runner's Stop can run a second time after an explicit
// call.
void AudioDeviceBuffer::StopTaskRunner() { task_runner_->Stop(); }

int32_t AudioDeviceBuffer::RegisterAudioCallback(AudioTransport* transport) {
  audio_transport_ = transport;
  return 0;
}

int32_t AudioDeviceBuffer::UnRegisterAudioCallback(AudioTransport* transport) {
  AD_LOG(LS_INFO, kClass) << __FUNCTION__ << " end ptr:" << static_cast<const void*>(transport);
  audio_transport_ = nullptr;
  return 0;
}

int32_t AudioDeviceBuffer::SetRecordingSampleRate(uint32_t hz) {
  if (virtual_recording_) {
    AD_LOG(LS_INFO, kClass) << "SetRecordingSampleRate( virtual recording )";
    return 0;
  }
  AD_LOG(LS_INFO, kClass) << "SetRecordingSampleRate(" << hz << ")";
  rec_sample_rate_ = hz;
  return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutSampleRate(uint32_t hz) {
  // The transport side is stored before the virtual check, so it follows the caller even when the
  // device side is fixed. With a virtual device at 48000 and hz = 16000, RequestPlayoutData pulls
  // 16000 Hz audio and resamples it to 48000. Without a virtual device both rates are equal.
  encoder_sample_rate_ = hz;
  if (virtual_playout_) {
    AD_LOG(LS_INFO, kClass) << "SetPlayoutSampleRate( virtual playout )";
    return 0;
  }
  play_sample_rate_ = hz;
  AD_LOG(LS_INFO, kClass) << "SetPlayoutSampleRate(" << hz
                          << "), encoderSampleRate: " << encoder_sample_rate_;
  return 0;
}

int32_t AudioDeviceBuffer::SetRecordingChannels(size_t channels) {
  if (virtual_recording_) {
    AD_LOG(LS_INFO, kClass) << "SetRecordingChannels( virtual recording )";
    return 0;
  }
  AD_LOG(LS_INFO, kClass) << "SetRecordingChannels(" << channels << ")";
  rec_channels_ = channels;
  return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutChannels(size_t channels) {
  // As with the rate, the transport's channel count changes even for a virtual device; the remix
  // branches in RequestPlayoutData make up the difference.
  encoder_channels_ = channels;
  if (virtual_playout_) {
    AD_LOG(LS_INFO, kClass) << "SetPlayoutChannels( virtual playout )";
    return 0;
  }
  play_channels_ = channels;
  AD_LOG(LS_INFO, kClass) << "SetPlayoutChannels(" << channels
                          << "), encoderChaneles: " << encoder_channels_;
  return 0;
}

// Set the device's rate and channels before turning this on. Afterwards the setters return early,
// and a format never set stays at 0, which DeliverRecordedData refuses.
void AudioDeviceBuffer::SetVirtualRecording(bool is_virtual) {
  virtual_recording_ = is_virtual;
  detector_->SetRecordCheckingEnabled(!is_virtual);
}

void AudioDeviceBuffer::SetVirtualPlayout(bool is_virtual) {
  virtual_playout_ = is_virtual;
  detector_->SetPlayoutCheckingEnabled(!is_virtual);
}

int32_t AudioDeviceBuffer::SetRecordingChannel(int channel) {
  AD_LOG(LS_INFO, kClass) << "SetRecordingChannel(" << channel << ")";
  AD_LOG(LS_WARNING, kClass) << "Not implemented";
  return -1;
}

int32_t AudioDeviceBuffer::RecordingChannel() const {
  AD_LOG(LS_WARNING, kClass) << "Not implemented";
  return -1;
}

int32_t AudioDeviceBuffer::StartInputFileRecording(const char*) {
  AD_LOG(LS_WARNING, kClass) << "Not implemented";
  return 0;
}

int32_t AudioDeviceBuffer::StopInputFileRecording() {
  AD_LOG(LS_WARNING, kClass) << "Not implemented";
  return 0;
}

int32_t AudioDeviceBuffer::StartOutputFileRecording(const char*) {
  AD_LOG(LS_WARNING, kClass) << "Not implemented";
  return 0;
}

int32_t AudioDeviceBuffer::StopOutputFileRecording() {
  AD_LOG(LS_WARNING, kClass) << "Not implemented";
  return 0;
}

// Clears the current and the previous totals together. LogStats subtracts one from the other as
// unsigned numbers, so resetting stats_ alone would make the next difference wrap to a huge value.
// Only the playout fields are touched, because recording may be running and keeps its own totals.
void AudioDeviceBuffer::ResetPlayoutStats() {
  rtc::CritScope lock(&lock_);
  stats_.play_callbacks = 0;
  stats_.play_samples = 0;
  stats_.max_play_level = 0;
  stats_.total_play_callback_ms = 0;
  stats_.max_play_callback_ms = 0;
  prev_stats_.play_callbacks = 0;
  prev_stats_.play_samples = 0;
  prev_stats_.max_play_level = 0;
  prev_stats_.total_play_callback_ms = 0;
  prev_stats_.max_play_callback_ms = 0;
}

// The record-side twin of ResetPlayoutStats, with the same need to clear both copies at once.
void AudioDeviceBuffer::ResetRecordStats() {
  rtc::CritScope lock(&lock_);
  stats_.rec_callbacks = 0;
  stats_.rec_samples = 0;
  stats_.max_rec_level = 0;
  stats_.total_rec_callback_ms = 0;
  stats_.max_rec_callback_ms = 0;
  prev_stats_.rec_callbacks = 0;
  prev_stats_.rec_samples = 0;
  prev_stats_.max_rec_level = 0;
  prev_stats_.total_rec_callback_ms = 0;
  prev_stats_.max_rec_callback_ms = 0;
}

// A second start while playing returns at once and so keeps the totals and the start time. The
// reset is posted ahead of the logging task, so that the first report counts from zero.
void AudioDeviceBuffer::StartPlayout() {
  if (playing_) return;
  AD_LOG(LS_INFO, kClass) << "StartPlayout";
  task_runner_->PostTask([this] { ResetPlayoutStats(); });
  last_playout_time_ = 0;
  // If recording already runs, its timer chain reports playout too, and a second LOG_START would
  // needlessly restart the interval.
  if (!recording_) task_runner_->PostTask([this] { LogStats(LOG_START, 0); });
  play_start_time_ = task_runner_->TimeMillis();
  playing_ = true;
  // Rearms event 13, so each start reports its own first-callback cost, measured from
  // play_start_time_.
  first_playout_seen_ = false;
  detector_->SetPlayoutActive(true);
}

void AudioDeviceBuffer::StartRecording() {
  if (recording_) return;
  AD_LOG(LS_INFO, kClass) << "StartRecording";
  task_runner_->PostTask([this] { ResetRecordStats(); });
  last_record_time_ = 0;
  if (!playing_) task_runner_->PostTask([this] { LogStats(LOG_START, 0); });
  rec_start_time_ = task_runner_->TimeMillis();
  recording_ = true;
  first_record_seen_ = false;
  detector_->SetRecordingActive(true);
  // Only a nonzero sample in SetRecordedBuffer clears this, so the verdict in StopRecording covers
  // one start-to-stop session.
  only_silence_recorded_ = true;
}

void AudioDeviceBuffer::StopPlayout() {
  if (!playing_) return;
  AD_LOG(LS_INFO, kClass) << "StopPlayout";
  playing_ = false;
  detector_->SetPlayoutActive(false);
  // Tested after playing_ is cleared: logging ends only when neither direction runs. StopRecording
  // mirrors this, so whichever stops last posts LOG_STOP.
  if (!recording_) task_runner_->PostTask([this] { LogStats(LOG_STOP, 0); });
  AD_LOG(LS_INFO, kClass) << "total playout time: "
                          << task_runner_->TimeMillis() - play_start_time_;
}

void AudioDeviceBuffer::StopRecording() {
  if (!recording_) return;
  AD_LOG(LS_INFO, kClass) << "StopRecording";
  recording_ = false;
  detector_->SetRecordingActive(false);
  if (!playing_) task_runner_->PostTask([this] { LogStats(LOG_STOP, 0); });
  const int64_t duration = task_runner_->TimeMillis() - rec_start_time_;
  // Short sessions are left out of the histogram, as a few silent seconds say little about the
  // device. The limit is exclusive: 10000 ms records nothing, 10001 ms does.
  if (duration > kMinValidRecordingTimeMs) {
    const int only_zeros = only_silence_recorded_ ? 1 : 0;
    RTC_HISTOGRAM_BOOLEAN_CACHED("MRTC.Audio.RecordedOnlyZeros", only_zeros);
    AD_LOG(LS_INFO, kClass) << "HISTOGRAM(MRTC.Audio.RecordedOnlyZeros): " << only_zeros;
  }
  AD_LOG(LS_INFO, kClass) << "total recording time: " << duration;
}

int32_t AudioDeviceBuffer::SetRecordedBuffer(const int16_t* audio, size_t samples_per_channel) {
  const size_t size = rec_channels_ * samples_per_channel;
  // The buffer is resized, and the size logged, only when the block size changes. Stereo blocks of
  // 480 frames hold 960 samples, and later blocks of that size are copied in place.
  if (rec_buffer_.size() != size) {
    rec_buffer_.assign(audio, audio + size);
    AD_LOG(LS_INFO, kClass) << "Size of recording buffer: " << rec_buffer_.size();
  } else {
    std::copy(audio, audio + size, rec_buffer_.begin());
  }
  // The scan runs before the lock is taken, so LogStats never waits for it.
  const int16_t peak = PeakOf(rec_buffer_);
  if (peak > 0) only_silence_recorded_ = false;
  rtc::CritScope lock(&lock_);
  stats_.rec_callbacks += 1;
  // Counted per channel, not per sample value, so that the total divided by seconds compares
  // directly with the sample rate: 100 blocks of 480 a second give 48000, mono or stereo.
  stats_.rec_samples += samples_per_channel;
  stats_.max_rec_level = std::max(stats_.max_rec_level, peak);
  return 0;
}

// Kept until the next DeliverRecordedData, which passes the sum of the two delays to the
// transport.
void AudioDeviceBuffer::SetDelayAndDrift(int32_t playout_delay_ms, int32_t record_delay_ms,
                                         int32_t clock_drift) {
  playout_delay_ms_ = playout_delay_ms;
  record_delay_ms_ = record_delay_ms;
  clock_drift_ = clock_drift;
}

int32_t AudioDeviceBuffer::DeliverRecordedData() {
  const int64_t now = task_runner_->TimeMillis();
  // Stored before the format check, so the statistics line shows that the device is calling even
  // when its blocks are refused.
  last_record_time_ = now;
  // Both atomics are read once, so the zero check, the division and the values handed over agree
  // even if a setter runs meanwhile.
  const size_t channels = rec_channels_;
  const uint32_t rate = rec_sample_rate_;
  // The channel count is a divisor below, so 0 must not get past here.
  if (channels == 0 || rate == 0) {
    AD_LOG(LS_ERROR, kClass) << "Incorrect parametres!";
    return -1;
  }
  if (!first_record_seen_) {
    first_record_seen_ = true;
    const int64_t cost = now - rec_start_time_;
    // Event 6 carries the milliseconds from StartRecording to this callback, once per start.
    ReportAudioDeviceEvent(6, 0, cost);
    AD_LOG(LS_INFO, kClass) << "[Tag:"
                            << "first_frame"
                            << "] "
                            << "[Tag:"
                            << "adm_cost_time"
                            << "] "
                            << "First Rec Callback Since StartRecording Cost Time(ms): " << cost;
  }
  if (audio_transport_ != nullptr) {
    uint32_t new_mic_level = 0;
    // The transport is told frames and bytes per frame: 960 stereo samples become 480 frames of 4
    // bytes. The microphone level it returns is not kept.
    const int32_t result = audio_transport_->RecordedDataIsAvailable(
        rec_buffer_.data(), rec_buffer_.size() / channels, 2 * channels, channels, rate,
        static_cast<uint32_t>(playout_delay_ms_ + record_delay_ms_), clock_drift_,
        current_mic_level_, typing_status_, new_mic_level);
    // A failed delivery is only logged. GetRecordedFrame still follows, and the caller still gets
    // 0.
    if (result == -1) AD_LOG(LS_ERROR, kClass) << "RecordedDataIsAvailable() failed";
    audio_transport_->GetRecordedFrame();
  }
  const int16_t elapsed = static_cast<int16_t>(task_runner_->TimeMillis() - now);
  // Taken only after the transport has returned, so a slow transport shows up in the callback
  // times without holding up LogStats or the playout thread.
  rtc::CritScope lock(&lock_);
  stats_.max_rec_callback_ms = std::max(stats_.max_rec_callback_ms, elapsed);
  stats_.total_rec_callback_ms += static_cast<uint64_t>(elapsed);
  return 0;
}

// Pulls 10 ms in the transport's format into encoder_buffer_, then remixes and resamples it into
// play_buffer_, which ReadPlayoutData copies out. The formats are read once at the top, so one
// block is converted with one set of values.
int32_t AudioDeviceBuffer::RequestPlayoutData(size_t samples_per_channel) {
  const int64_t now = task_runner_->TimeMillis();
  last_playout_time_ = now;
  const size_t play_channels = play_channels_;
  const uint32_t play_rate = play_sample_rate_;
  const size_t encoder_channels = encoder_channels_;
  const uint32_t encoder_rate = encoder_sample_rate_;
  const size_t total = play_channels * samples_per_channel;
  // The transport is asked for its own 10 ms, whatever the device rate: 160 frames at 16000 Hz,
  // while the device block at 48000 Hz is 480.
  const size_t frames10 = encoder_rate / 100;

  if (play_buffer_.size() != total) {
    play_buffer_.resize(total);
    AD_LOG(LS_INFO, kClass) << "Size of playout buffer: " << play_buffer_.size();
  }
  const size_t scratch = std::max(play_channels, encoder_channels) *
                         std::max(static_cast<size_t>(encoder_rate / 10000), samples_per_channel) *
                         8;
  // Both scratch buffers are replaced only when the formats or block size change the product, so
  // steady playout does not allocate here.
  if (convert_buffer_.size() != scratch) {
    convert_buffer_.assign(scratch, 0);
    encoder_buffer_.assign(scratch, 0);
    AD_LOG(LS_INFO, kClass) << "Size of audioprofile buffer: " << scratch;
  }
  if (!first_playout_seen_) {
    first_playout_seen_ = true;
    const int64_t cost = now - play_start_time_;
    // Event 13 is the playout counterpart of event 6, measured from StartPlayout.
    ReportAudioDeviceEvent(13, 0, cost);
    AD_LOG(LS_INFO, kClass) << "[Tag:"
                            << "first_frame"
                            << "] "
                            << "[Tag:"
                            << "adm_cost_time"
                            << "] "
                            << "First Playout Callback Since StartPlayout Cost Time(ms): " << cost;
  }
  size_t samples_out = 0;
  if (audio_transport_ != nullptr) {
    // The transport fills in both times, but nothing here uses them.
    int64_t elapsed_ms = -1;
    int64_t ntp_ms = -1;
    const int32_t result = audio_transport_->NeedMorePlayData(
        frames10, 2 * encoder_channels, encoder_channels, encoder_rate, encoder_buffer_.data(),
        samples_out, &elapsed_ms, &ntp_ms);
    if (result != 0) AD_LOG(LS_ERROR, kClass) << "NeedMorePlayData() failed";
  }
  // The transport reports frames; never convert more than the scratch holds.
  samples_out = std::min(samples_out, frames10);

  int out = 0;
  if (encoder_channels == 2 && play_channels == 1) {
    // Mixing down before resampling leaves one channel to convert. The result goes straight to
    // play_buffer_, so out is already a count per device channel.
    RemixStereoToMono(encoder_buffer_.data(), frames10, convert_buffer_.data());
    resampler_.Configure(static_cast<int>(encoder_rate), static_cast<int>(play_rate), 1);
    out = resampler_.Resample(convert_buffer_.data(), samples_out, play_buffer_.data(),
                              play_buffer_.size());
  } else if (encoder_channels == 1 && play_channels == 2) {
    // Here the mono signal is resampled first and doubled afterwards, so again only one channel is
    // converted. From 16000 Hz mono to 48000 Hz stereo, 160 samples become 480 in convert_buffer_
    // and then 960 in play_buffer_, and 480 is reported.
    resampler_.Configure(static_cast<int>(encoder_rate), static_cast<int>(play_rate), 1);
    out = resampler_.Resample(encoder_buffer_.data(), samples_out, convert_buffer_.data(),
                              convert_buffer_.size());
    if (out > 0)
      RemixMonoToStereo(convert_buffer_.data(), static_cast<size_t>(out), play_buffer_.data());
  } else if (encoder_channels == play_channels && play_channels > 0) {
    resampler_.Configure(static_cast<int>(encoder_rate), static_cast<int>(play_rate),
                         play_channels);
    // With equal channel counts the lengths cover all channels: 160 stereo frames go in as 320
    // samples, and out is such a total too, divided by the channels below.
    out = resampler_.Resample(encoder_buffer_.data(), encoder_channels * samples_out,
                              play_buffer_.data(), play_buffer_.size());
  } else {
    // Reached for pairs such as 2 and 6 channels, or when a count is 0. The device gets silence
    // rather than the previous block.
    std::fill(play_buffer_.begin(), play_buffer_.end(), 0);
    out = 0;
    if (channel_mismatch_count_ == 0) {
      AD_LOG(LS_WARNING, kClass) << "channel not match, play empty buffer, playchannel = "
                                 << play_channels << ", encoder_channel = " << encoder_channels;
    }
    // The counter runs from 0 to 49, so the warning appears on the 1st, 51st and 101st mismatched
    // block, about every half second at 10 ms a block.
    channel_mismatch_count_ = (channel_mismatch_count_ + 1) % 50;
  }
  // A negative result counts as no samples. Left as it is, it would turn into a huge number when
  // added to the unsigned total below.
  if (out < 0) out = 0;
  // Samples per device channel in every case; for a stereo transport with a mono device the
  // converter's count already is per device channel.
  int32_t reported;
  if (encoder_channels == 2 && play_channels == 1) {
    reported = out;
  } else if (encoder_channels == 1 && play_channels == 2) {
    reported = out;
  } else {
    // Stereo on both sides at 48000 Hz: 960 / 2 = 480. The mismatch branch can arrive with 0
    // transport channels, hence the check before dividing.
    reported = encoder_channels > 0 ? out / static_cast<int32_t>(encoder_channels) : 0;
  }

  // Measured after conversion, so the level describes what the device is given, and before the
  // lock, to keep the locked section short.
  const int16_t peak = PeakOf(play_buffer_);
  const int16_t elapsed = static_cast<int16_t>(task_runner_->TimeMillis() - now);
  rtc::CritScope lock(&lock_);
  stats_.max_play_callback_ms = std::max(stats_.max_play_callback_ms, elapsed);
  stats_.total_play_callback_ms += static_cast<uint64_t>(elapsed);
  stats_.play_callbacks += 1;
  stats_.play_samples += static_cast<uint64_t>(reported);
  stats_.max_play_level = std::max(stats_.max_play_level, peak);
  return reported;
}

// Call after RequestPlayoutData, which sizes and fills the buffer. dst must hold all channels: 480
// stereo frames need 1920 bytes, and the return value is 480.
int32_t AudioDeviceBuffer::ReadPlayoutData(void* dst) {
  memcpy(dst, play_buffer_.data(), play_buffer_.size() * sizeof(int16_t));
  const size_t channels = play_channels_;
  return channels == 0 ? 0 : static_cast<int32_t>(play_buffer_.size() / channels);
}

void AudioDeviceBuffer::ConnectAudioDeviceAnomalySlot(AudioDeviceAnomalySlot* slot) {
  detector_->Connect(slot);
}

void AudioDeviceBuffer::DisconnectAudioDeviceAnomalySlot(AudioDeviceAnomalySlot* slot) {
  detector_->Disconnect(slot);
}

void AudioDeviceBuffer::ConfigAudioDeviceAnomalyThreshold(const AnomalyThreshold& threshold) {
  detector_->SetThreshold(threshold);
}

// For the first-callback events 6 and 13 this runs on the audio threads, not on the task runner.
void AudioDeviceBuffer::ReportAudioDeviceEvent(int event, int result, int64_t value) {
  detector_->SignalDeviceEvent(event, result, value);
}

// Runs as a chain in which each pass posts the next. LOG_START opens a chain and goes on through
// the rest of the method; LOG_STOP only clears the flag, and the task still queued then finds it
// cleared and returns without posting another.
void AudioDeviceBuffer::LogStats(LogState state, uint64_t chain) {
  const int64_t now = task_runner_->TimeMillis();
  if (state == LOG_STOP) {
    log_stats_ = false;
    return;
  }
  if (state == LOG_START) {
    num_stat_reports_ = 0;
    last_timer_task_time_ = now;
    log_stats_ = true;
    // Replaces the argument, so the tasks posted from here carry the new number. After start, stop
    // and start within 5 s, the first chain's task arrives with 1 while stats_chain_ is 2, and
    // ends.
    chain = ++stats_chain_;
  } else if (!log_stats_) {
    return;
  }
  const int64_t time_since_last = now - last_timer_task_time_;
  // A quick stop and restart leaves the old chain's task queued beside the new chain. It is
  // told apart by its chain number rather than by an interval shorter than 5 s, since a timer
  // that fires a millisecond early would otherwise end the live chain.
  if (chain != stats_chain_) {
    AD_LOG(LS_WARNING, kClass) << "LogStats Duplicated " << time_since_last;
    return;
  }
  last_timer_task_time_ = now;
  AudioDeviceBufferStats stats;
  {
    // Copying and clearing must happen under one lock, or a peak stored in between would be lost.
    // The maxima restart for each interval, while the callback, sample and time totals keep
    // growing and are compared with prev_stats_.
    rtc::CritScope lock(&lock_);
    stats = stats_;
    stats_.max_rec_level = 0;
    stats_.max_play_level = 0;
    stats_.max_rec_callback_ms = 0;
    stats_.max_play_callback_ms = 0;
  }
  ++num_stat_reports_;

  // The pass made by LOG_START counts as the first and writes no line, as no interval has gone by.
  // The test for a positive time also keeps the division by seconds valid.
  if (time_since_last > 0 && num_stat_reports_ > 1) {
    const double seconds = static_cast<double>(time_since_last) / 1000.0;
    const uint32_t rec_rate = rec_sample_rate_;
    const uint32_t play_rate = play_sample_rate_;

    const uint64_t rec_callbacks = stats.rec_callbacks - prev_stats_.rec_callbacks;
    const int32_t rec_samples = static_cast<int32_t>(stats.rec_samples - prev_stats_.rec_samples);
    // 240000 samples in 5.0 s give 48000. The time really elapsed is used, not the nominal 5 s, so
    // a late timer does not distort the rate.
    const float measured_rec = static_cast<float>(rec_samples / seconds);
    const int rec_rate_rounded = static_cast<int>(measured_rec + 0.5f);
    // Whole milliseconds per callback within this interval; without callbacks it is 0 instead of a
    // division by zero.
    const uint64_t rec_avg =
        rec_callbacks
            ? (stats.total_rec_callback_ms - prev_stats_.total_rec_callback_ms) / rec_callbacks
            : 0;
    // 0 means no callback since the last start, and is then printed as 0 rather than as the age of
    // the clock.
    const int64_t last_rec = last_record_time_.load();
    AD_LOG(LS_INFO, kClass) << "[REC : " << time_since_last << "msec, " << rec_rate / 1000
                            << "kHz] callbacks: " << rec_callbacks << ", "
                            << "samples: " << rec_samples << ", "
                            << "rate: " << rec_rate_rounded << ", "
                            << "level: " << stats.max_rec_level << ", "
                            << "avg callback time: " << rec_avg << ", "
                            << "max callback time: " << stats.max_rec_callback_ms << ", "
                            << "last callback time: " << (last_rec ? now - last_rec : 0);

    const uint64_t play_callbacks = stats.play_callbacks - prev_stats_.play_callbacks;
    const int32_t play_samples =
        static_cast<int32_t>(stats.play_samples - prev_stats_.play_samples);
    const float measured_play = static_cast<float>(play_samples / seconds);
    const int play_rate_rounded = static_cast<int>(measured_play + 0.5f);
    const uint64_t play_avg =
        play_callbacks
            ? (stats.total_play_callback_ms - prev_stats_.total_play_callback_ms) / play_callbacks
            : 0;
    const int64_t last_play = last_playout_time_.load();
    AD_LOG(LS_INFO, kClass) << "[PLAY: " << time_since_last << "msec, " << play_rate / 1000
                            << "kHz] callbacks: " << play_callbacks << ", "
                            << "samples: " << play_samples << ", "
                            << "rate: " << play_rate_rounded << ", "
                            << "level: " << stats.max_play_level << ", "
                            << "avg callback time: " << play_avg << ", "
                            << "max callback time: " << stats.max_play_callback_ms << ", "
                            << "last callback time: " << (last_play ? now - last_play : 0);

    // Must come before prev_stats_ is overwritten, since the detector compares the two sets of
    // totals. It gets the measured rates unrounded.
    detector_->OnStates(stats, prev_stats_, rec_rate, play_rate, 1, play_channels_, measured_rec,
                        measured_play);
    prev_stats_ = stats;
  }

  // The next pass is due 5 s after this one began, so its own running time is taken off: a pass of
  // 3 ms leaves 4997.
  int64_t delay = now + kTimerIntervalMs - task_runner_->TimeMillis();
  // Happens when the pass itself took more than 5 s. The delay is cast to unsigned below, where a
  // negative value would become a very long wait.
  if (delay < 0) {
    AD_LOG(LS_ERROR, kClass) << "Invalid timer interval";
    delay = 1000;
  }
  // The task holds a plain pointer to the buffer, which is why the destructor stops the runner
  // before any member goes away.
  task_runner_->PostDelayedTask([this, chain] { LogStats(LOG_ACTIVE, chain); },
                                static_cast<uint32_t>(delay));
}

}  // namespace mrtc
