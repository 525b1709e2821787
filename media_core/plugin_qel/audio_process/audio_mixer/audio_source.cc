/*
 * Carries PCM from a delivering thread to the mixer through a locked ring of interleaved samples.
 * PushData writes a block straight in when its format matches the source's, otherwise by way of
 * WriteConverted. On the other side GetAudioFrameWithInfo checks that 10 ms are buffered, then
 * calls ReadFrame to take them out and ProcessFrame to shape them. The microphone source overrides
 * both steps: it reads into a block of its own and lets the processing module fill the frame.
 * Either way ApplyGain comes last, so volume acts on the finished samples.
 */
#include "media_core/plugin_qel/audio_process/audio_mixer/audio_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media_core/common/log/sdk_log.h"

namespace audio_process {

namespace {
constexpr char kTag[] = "audio_mixer";

// The text goes in as an argument, not as the format, so a percent sign in a module message is
// printed as it stands.
void ApmLog(const char* message) { SDK_LOGI(kTag, "%s", message); }
}  // namespace

// Before C++17 an array indexed at run time needs this definition outside the class; from C++17 on
// it is redundant but allowed.
constexpr int16_t AudioSource::kVolumeTable[11];

AudioSource::AudioSource(int32_t type, int32_t id, int32_t sample_rate, int32_t channels)
    : type_(type), id_(id), sample_rate_(sample_rate), channels_(channels) {}

AudioSource::~AudioSource() = default;

// Clamping comes before the table lookup, so 99 reads entry 10 (2048, four times the input) and -5
// reads entry 0. Only the target changes here; ApplyGain walks the current gain towards it.
void AudioSource::SetVolume(int volume) {
  volume = std::min(10, std::max(0, volume));
  volume_ = volume;
  target_gain_ = kVolumeTable[volume];
}

void AudioSource::ApplyGain(mrtc::MixFrame* frame) {
  // Volume starts at -1, so frames pass unscaled until SetVolume is first called.
  if (volume_ < 0 || frame->muted()) return;
  int32_t g = current_gain_;
  const int32_t target = target_gain_;
  int16_t* data = frame->mutable_data();
  const size_t n = std::min(frame->samples_per_channel_ * frame->num_channels_,
                            mrtc::MixFrame::kMaxDataSizeSamples);
  // The highest gain that keeps this frame's peak within 16 bits. Above it the gain would clip
  // the wave before the mixer's limiter could see it, so it is held there (at once, the frame
  // is known in advance) and rises again along the ramp once the input gets quieter.
  int32_t peak = 0;
  for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(static_cast<int32_t>(data[i])));
  // A peak of 16384 gives 16776704 / 16384 = 1023, and 1023 * 16384 >> 9 = 32736, just inside 16
  // bits. A silent frame has no peak to divide by and takes the target as its limit.
  const int32_t limit = peak > 0 ? (32767 << 9) / peak : target;
  for (size_t i = 0; i < n; ++i) {
    // Steps count interleaved samples, so stereo ramps twice as fast as mono: 512 to 2048 takes
    // 1536 steps, 32 ms in 48 kHz mono but 16 ms in stereo.
    if (g < target) {
      ++g;
    } else if (g > target) {
      --g;
    }
    g = std::min(g, limit);
    const int32_t v = (g * data[i]) >> 9;
    data[i] = static_cast<int16_t>(std::min(32767, std::max(-32768, v)));
  }
  current_gain_ = static_cast<int16_t>(g);
}

DefaultAudioSource::DefaultAudioSource(int32_t type, int32_t id, int32_t sample_rate,
                                       int32_t channels, int32_t size_factor)
    : AudioSource(type, id, sample_rate, channels),
      samples_per_channel_10ms_(static_cast<size_t>(sample_rate / 100)),
      samples_10ms_(static_cast<size_t>(sample_rate / 100 * channels)),
      ring_(RingBufferCreate(static_cast<size_t>(channels * size_factor * 1024), sizeof(int16_t))) {
}

DefaultAudioSource::~DefaultAudioSource() { RingBufferFree(ring_); }

// Only the flag changes here. The ring is emptied by the mixer's next poll, so a resume before
// that poll still plays what was buffered.
void DefaultAudioSource::SetPaused(bool paused) {
  paused_ = paused;
  SDK_LOGI(kTag, "audio source puase %d ssrc %d", paused ? 1 : 0, id_);
}

bool DefaultAudioSource::HasFrame() const { return BufferedSamples() > samples_10ms_; }

size_t DefaultAudioSource::BufferedSamples() const {
  std::lock_guard<std::mutex> lock(ring_mutex_);
  return RingBufferAvailableRead(ring_);
}

// The room check and the write share one lock, so a block goes in whole or not at all.
bool DefaultAudioSource::WriteRing(const int16_t* samples, size_t n) {
  std::lock_guard<std::mutex> lock(ring_mutex_);
  if (RingBufferAvailableWrite(ring_) < n) return false;
  RingBufferWrite(ring_, samples, n);
  return true;
}

size_t DefaultAudioSource::ReadBlock(int16_t* dst) {
  std::lock_guard<std::mutex> lock(ring_mutex_);
  return RingBufferRead(ring_, nullptr, dst, samples_10ms_);
}

void DefaultAudioSource::PushData(const int16_t* samples, size_t bytes, int32_t sample_rate,
                                  int32_t channels) {
  if (paused_) return;
  // Set before the samples are written: a poll that holds the lock and still sees no data can
  // empty the ring without losing this block.
  has_data_ = true;
  const size_t n = bytes / 2;
  if (sample_rate == sample_rate_ && channels == channels_) {
    if (!WriteRing(samples, n)) SDK_LOGW(kTag, "audio buffer is full ssrc %d", id_);
    return;
  }
  WriteConverted(samples, n, sample_rate, channels);
}

void DefaultAudioSource::WriteConverted(const int16_t* samples, size_t n, int32_t rate,
                                        int32_t channels) {
  if (rate <= 0 || channels <= 0) return;
  // The converter is kept while the input format stays the same. A source fed only its own format
  // never allocates the scratch.
  if (rate != converter_rate_ || channels != converter_channels_) {
    scratch_.assign(kScratchSamples, 0);
    converter_ = std::make_unique<PcmConverter>(rate, sample_rate_, channels);
    converter_rate_ = rate;
    converter_channels_ = channels;
    SDK_LOGI(kTag,
             "audio frame resample: record input frame sample form %d to %d, channel from %d to %d",
             rate, sample_rate_, channels, channels_);
  }
  // A block may be longer than one conversion can take or than the scratch can hold after the
  // rate change (a decoder's block at a low rate going up to 48 kHz): convert it in pieces that
  // fit both, so nothing is written past either buffer.
  const size_t out_per_channel = kScratchSamples / static_cast<size_t>(channels_);
  size_t in_per_channel =
      static_cast<size_t>(static_cast<double>(out_per_channel) * rate / sample_rate_);
  // For 8 kHz mono into 48 kHz stereo, 3840 output samples per channel allow 640 input samples;
  // the margin of two makes that 638, or 7656 of the 7680 scratch samples.
  in_per_channel = in_per_channel > 2 ? in_per_channel - 2 : 1;
  in_per_channel = std::min(in_per_channel, PcmConverter::kMaxBlockSamples);
  // A whole multiple of the channel count, so no piece splits a left sample from its right.
  const size_t chunk = in_per_channel * static_cast<size_t>(channels);
  // The converted size of the whole block decides whether it fits, as for an unconverted one.
  const size_t expected =
      static_cast<size_t>(static_cast<double>(n / static_cast<size_t>(channels)) * sample_rate_ /
                          rate) *
      static_cast<size_t>(channels_);
  {
    // The lock is released before converting, so the mixer does not wait for it. Only the
    // delivering thread adds samples, so the room cannot shrink meanwhile.
    std::lock_guard<std::mutex> lock(ring_mutex_);
    if (RingBufferAvailableWrite(ring_) < expected) {
      SDK_LOGW(kTag, "audio buffer is full ssrc %d", id_);
      return;
    }
  }
  for (size_t offset = 0; offset < n; offset += chunk) {
    const size_t len = std::min(chunk, n - offset);
    size_t out_count = 0;
    if (converter_->Process(samples + offset, len, scratch_.data(), scratch_.size(), channels_,
                            &out_count) != 0) {
      SDK_LOGW(kTag, "audio convert failed ssrc %d, channels %d", id_, channels);
      return;
    }
    if (!WriteRing(scratch_.data(), out_count)) {
      SDK_LOGW(kTag, "audio buffer is full ssrc %d", id_);
      return;
    }
  }
}

// The requested rate is ignored; the frame carries the source's own format.
mrtc::AudioMixer::AudioFrameInfo DefaultAudioSource::GetAudioFrameWithInfo(int /*sample_rate*/,
                                                                           mrtc::MixFrame* frame) {
  if (!paused_ && has_data_) {
    if (BufferedSamples() >= samples_10ms_) {
      ReadFrame(frame);
      // The block has already been read, so a muted source keeps pace and does not play old audio
      // when unmuted.
      if (mute_) return mrtc::AudioMixer::kMuted;
      ProcessFrame(frame);
      if (callback_) callback_->OnSourceFrame(id_, *frame);
      return mrtc::AudioMixer::kNormal;
    }
    SDK_LOGD(kTag, "audio buffer is empty ssrc %d", id_);
    return mrtc::AudioMixer::kError;
  }
  std::lock_guard<std::mutex> lock(ring_mutex_);
  // The first block may have come in since the check above: a source that has data now keeps
  // it, only a paused one or one that never had data is emptied.
  if (paused_ || !has_data_) RingBufferInit(ring_);
  return mrtc::AudioMixer::kError;
}

void DefaultAudioSource::ReadFrame(mrtc::MixFrame* frame) {
  frame->samples_per_channel_ = samples_per_channel_10ms_;
  frame->num_channels_ = static_cast<size_t>(channels_);
  frame->sample_rate_hz_ = sample_rate_;
  int16_t* data = frame->mutable_data();
  ReadBlock(data);
}

void DefaultAudioSource::ProcessFrame(mrtc::MixFrame* frame) { ApplyGain(frame); }

AudioCaptureSource::AudioCaptureSource(int32_t id, int32_t sample_rate, int32_t channels,
                                       int32_t scene, int32_t size_factor)
    : DefaultAudioSource(kSourceMicrophone, id, sample_rate, channels, size_factor),
      scene_(scene),
      block_(samples_10ms_, 0) {
  SDK_LOGI(kTag, "apm version %s", apm::GetVersion());
  if (!apm::Available()) {
    // Without the module the microphone is mixed as captured.
    SDK_LOGI(kTag, "apm not in this build, audio passes through");
    return;
  }
  handle_ = apm::Create(0, 1, 1, 0);
  if (!handle_) {
    SDK_LOGE(kTag, "apm create failed!");
    return;
  }
  apm::SetLogCallback(handle_, &ApmLog);
  const int result = apm::Init(handle_, channels, 0, sample_rate, sample_rate, sample_rate);
  if (result != 0) {
    SDK_LOGE(kTag, "apm init failed %d", result);
    apm::Free(handle_);
    // Cleared so the destructor does not free the handle again.
    handle_ = nullptr;
    return;
  }
  // Must be set before SetDenoise, which does nothing while it is false.
  processing_ready_ = true;
  SetDenoise(scene_ == 1);
}

AudioCaptureSource::~AudioCaptureSource() {
  if (handle_) apm::Free(handle_);
}

void AudioCaptureSource::SetDenoise(bool on) {
  if (!processing_ready_) return;
  denoise_ = on;
  SDK_LOGI(kTag, "apm denoise %d", on ? 1 : 0);
  const uint8_t flag = on ? 1 : 0;
  apm::SetParam(handle_, apm::kParamDenoiseEnable, &flag);
  if (on) {
    const int32_t level = 4;
    apm::SetParam(handle_, apm::kParamDenoiseLevel, &level);
  }
}

// The frame stays untouched until ProcessFrame, which also sets its format.
void AudioCaptureSource::ReadFrame(mrtc::MixFrame* /*frame*/) {
  block_samples_ = ReadBlock(block_.data());
}

void AudioCaptureSource::ProcessFrame(mrtc::MixFrame* frame) {
  frame->samples_per_channel_ = samples_per_channel_10ms_;
  frame->num_channels_ = static_cast<size_t>(channels_);
  frame->sample_rate_hz_ = sample_rate_;
  int16_t* data = frame->mutable_data();
  bool processed = false;
  if (processing_ready_) {
    size_t out_length = 0;
    const int result = apm::Process(handle_, block_.data(), samples_10ms_, data, &out_length);
    if (result != 0 || out_length != samples_10ms_) {
      SDK_LOGE(kTag, "apm process error, %d, outlen %d", result, static_cast<int>(out_length));
    } else {
      processed = true;
    }
  }
  // If the module fails or returns another length, the captured block overwrites its output, so
  // the microphone stays audible.
  if (!processed) memcpy(data, block_.data(), samples_10ms_ * sizeof(int16_t));
  ApplyGain(frame);
}

}  // namespace audio_process
