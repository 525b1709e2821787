/*
 * Mixes 10 ms frames from several sources into one output frame. On each mix the sources'
 * preferred rates decide the mixing rate, every source is asked for a frame, and the loudest
 * unmuted ones go to the combiner. The combiner sums them as floats, one block per channel, lets
 * the limiter pull peaks down and converts back to 16-bit samples. The limiter's envelope and last
 * gain, and each source's fade-in gain, live on between mixes, so frames have to be processed in
 * order. The front class at the end copies the result to plain memory or a ring buffer.
 */
#include "media_core/plugin_qel/audio_process/audio_mixer/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media_core/common/audio/audio_device/audio_util.h"
#include "media_core/common/audio/common/signal_processing_library.h"

namespace qel {

int DefaultOutputRateCalculator::Calculate(const int* rates, size_t count) {
  // Without this return, max_element would yield the end pointer, which must not be read.
  if (count == 0) return 48000;
  const int highest = *std::max_element(rates, rates + count);
  // The list ascends, so the first match is the smallest: 16000 and 44100 requested together give
  // 48000.
  for (int rate : {8000, 16000, 32000, 48000}) {
    if (rate >= highest) return rate;
  }
  return 48000;
}

}  // namespace qel

namespace mrtc {

namespace {

// The three tables run in parallel: above kKnees[i] the gain is kSlopes[i] * level + kOffsets[i],
// until the next knee. The search in GainAt needs the knees in ascending order.
constexpr float kKnees[32] = {30057.3f, 30149.f,  30240.7f, 30424.1f, 30607.4f, 30790.8f, 30974.2f,
                              31157.6f, 31340.9f, 31524.3f, 31707.7f, 31891.1f, 32074.4f, 32257.8f,
                              32441.2f, 32624.6f, 32808.f,  32991.3f, 33174.7f, 33358.1f, 33541.5f,
                              33724.8f, 33819.5f, 34009.5f, 34200.1f, 34389.8f, 34674.5f, 35054.4f,
                              35434.9f, 35814.8f, 36195.2f, 36575.f};
constexpr float kSlopes[32] = {
    -3.51524e-07f, -1.05025e-06f, -2.08521e-06f, -3.443e-06f,   -4.77385e-06f, -6.07738e-06f,
    -7.35326e-06f, -8.60122e-06f, -9.82101e-06f, -1.10124e-05f, -1.21753e-05f, -1.33096e-05f,
    -1.44151e-05f, -1.54918e-05f, -1.65397e-05f, -1.75588e-05f, -1.85492e-05f, -1.95109e-05f,
    -2.0444e-05f,  -2.13486e-05f, -2.2225e-05f,  -2.26537e-05f, -2.24257e-05f, -2.22012e-05f,
    -2.19802e-05f, -2.17626e-05f, -2.13373e-05f, -2.09248e-05f, -2.05246e-05f, -2.01362e-05f,
    -1.9759e-05f,  -1.93928e-05f};
constexpr float kOffsets[32] = {
    1.01057f, 1.03163f, 1.06293f, 1.10424f, 1.14497f, 1.18511f, 1.22463f, 1.26351f,
    1.30174f, 1.3393f,  1.37617f, 1.41235f, 1.4478f,  1.48254f, 1.51653f, 1.54978f,
    1.58227f, 1.614f,   1.64496f, 1.67513f, 1.70453f, 1.71899f, 1.71127f, 1.70364f,
    1.69608f, 1.6886f,  1.67385f, 1.65939f, 1.64521f, 1.6313f,  1.61765f, 1.60425f};

constexpr float kKneeStart = 30057.297f;
constexpr float kKneeMiddle = 33724.844f;
constexpr float kKneeEnd = 36766.3f;
// Weights of the new level and of the old envelope while the level falls. They add up to about 1,
// so a steady level leaves the envelope where it is.
constexpr float kAttack = 0.00011509657f;
constexpr float kDecay = 0.9998849f;

// Maps a peak level to a gain. Level 32000 lies between knees 11 and 12, so segment 11 gives
// -1.33096e-05 * 32000 + 1.41235 = 0.986, and the peak comes out near 31566.
float GainAt(float level) {
  if (level <= kKneeStart) return 1.f;
  // From here on the gain maps the level itself to 32768: a level of 65536 gets 0.5.
  if (level >= kKneeEnd) return 32768.f / level;
  int i = 0;
  while (i < 32 && level > kKnees[i]) ++i;
  // Between the start level and the first knee the first segment applies; past the last knee
  // the last one does.
  const int seg = std::min(31, std::max(0, i - 1));
  return kSlopes[seg] * level + kOffsets[seg];
}

int RegionOf(float level) {
  if (level < kKneeStart) return 0;
  if (level < kKneeMiddle) return 1;
  if (level < kKneeEnd) return 2;
  return 3;
}

}  // namespace

float LookUpGain(float level) { return GainAt(level); }

Limiter::Limiter() = default;

void Limiter::SetSampleRate(int rate) {
  samples_per_10ms_ = std::min<size_t>(kMaxSamples, static_cast<size_t>(rate / 100));
  samples_per_sub_frame_ = samples_per_10ms_ / kSubFrames;
}

// Works in place in 20 sub-frames: measure peaks, smooth them into an envelope, turn that into
// gains, then spread the gains over the samples.
void Limiter::Process(float* const* channels, size_t num_channels, size_t samples) {
  const size_t sub = samples / kSubFrames;
  if (sub == 0) return;
  std::array<float, kSubFrames> levels{};
  for (int k = 0; k < kSubFrames; ++k) {
    // The peak is taken across all channels, so they share one gain and their balance is kept.
    float peak = 0.f;
    for (size_t c = 0; c < num_channels; ++c) {
      const float* x = channels[c] + k * sub;
      for (size_t i = 0; i < sub; ++i) peak = std::max(peak, std::fabs(x[i]));
    }
    levels[k] = peak;
  }
  // Looks one sub-frame ahead so that the gain is already falling before a peak arrives. Going
  // upwards, each entry reads its neighbour's original value: 0, 0, 40000 becomes 0, 40000, 40000.
  // Going downwards would spread the peak over all earlier sub-frames.
  for (int k = 0; k < kSubFrames - 1; ++k) levels[k] = std::max(levels[k], levels[k + 1]);
  for (int k = 0; k < kSubFrames; ++k) {
    // The envelope jumps up at once but falls slowly: from 40000, one silent sub-frame brings it
    // to about 39995.4.
    if (levels[k] > envelope_) {
      envelope_ = levels[k];
    } else {
      envelope_ = levels[k] * kAttack + envelope_ * kDecay;
    }
    levels[k] = envelope_;
  }

  // Starting from the previous frame's last gain avoids a step at the frame boundary. The 21
  // factors are the end points of the 20 sub-frames.
  scaling_factors_[0] = last_scaling_factor_;
  for (int k = 1; k <= kSubFrames; ++k) {
    ++region_counts_[RegionOf(levels[k - 1])];
    scaling_factors_[k] = GainAt(levels[k - 1]);
  }

  const float l = static_cast<float>(sub);
  int first_linear = 0;
  // The look-ahead cannot reach into the previous frame, so a drop in the first sub-frame follows
  // a steep curve instead of a line. Going from 1 to 0.8, the gain is already 0.8008 halfway, as
  // 0.5 to the 8th power is 1/256.
  if (scaling_factors_[1] < scaling_factors_[0]) {
    const float f0 = scaling_factors_[0];
    const float f1 = scaling_factors_[1];
    for (size_t i = 0; i < sub; ++i) {
      const float p = 1.f - static_cast<float>(i) / l;
      per_sample_gains_[i] = f1 + (f0 - f1) * std::pow(p, 8.f);
    }
    first_linear = 1;
  }
  // Linear from one factor to the next, so neighbouring sub-frames meet without a jump. Sub-frame
  // 0 is left out when the steep curve has filled it.
  for (int k = first_linear; k < kSubFrames; ++k) {
    const float fk = scaling_factors_[k];
    const float step = (scaling_factors_[k + 1] - fk) / l;
    for (size_t i = 0; i < sub; ++i) {
      per_sample_gains_[k * sub + i] = fk + step * static_cast<float>(i);
    }
  }
  const size_t n = sub * kSubFrames;
  for (size_t c = 0; c < num_channels; ++c) {
    float* x = channels[c];
    for (size_t i = 0; i < n; ++i) {
      // The clamp catches samples that exceed the 16-bit range while the gain is still on its way
      // down.
      x[i] = std::min(32767.f, std::max(-32768.f, x[i] * per_sample_gains_[i]));
    }
  }
  last_scaling_factor_ = scaling_factors_[kSubFrames];
}

void FrameCombiner::Combine(MixFrame* const* frames, size_t count, size_t channels, int rate,
                            size_t source_count, MixFrame* output) {
  output->sample_rate_hz_ = rate;
  output->samples_per_channel_ = static_cast<size_t>(rate / 100);
  output->num_channels_ = channels;
  output->id_ = -1;
  output->timestamp_ = 0;
  output->speech_type_ = 0;
  output->vad_activity_ = 0;
  // The output starts out silent. When the direct path below finds no unmuted frame, nothing more
  // is written to it.
  output->Mute();
  for (size_t f = 0; f < count; ++f) AudioFrameRemix(channels, frames[f]);

  // This tests the number of registered sources, not of chosen frames. A lone source is copied
  // without the limiter, while with two registered the limiter runs even if just one or none
  // delivered, so its envelope keeps moving.
  if (source_count < 2) {
    if (count >= 1 && !frames[0]->muted()) {
      const size_t n =
          std::min(output->samples_per_channel_ * channels, MixFrame::kMaxDataSizeSamples);
      memcpy(output->mutable_data(), frames[0]->data(), n * sizeof(int16_t));
    }
    return;
  }

  // The buffer is a member and still holds the previous mix, and the loop below adds to it.
  std::fill(mixing_buffer_.begin(), mixing_buffer_.end(), 0.f);
  const size_t c = std::min(channels, kMaxChannels);
  const size_t n = std::min(static_cast<size_t>(rate / 100), kMaxSamples);
  for (size_t f = 0; f < count; ++f) {
    if (frames[f]->muted()) continue;
    const int16_t* src = frames[f]->data();
    const size_t fc = frames[f]->num_channels_;
    if (fc == 0) continue;
    for (size_t ch = 0; ch < c && ch < fc; ++ch) {
      // Each channel has a fixed block of 480 floats whatever the rate, so channel 1 starts at
      // index 480.
      float* dst = &mixing_buffer_[ch * kMaxSamples];
      for (size_t i = 0; i < n; ++i) dst[i] += src[i * fc + ch];
    }
  }
  if (use_limiter_) {
    float* views[kMaxChannels];
    for (size_t ch = 0; ch < c; ++ch) views[ch] = &mixing_buffer_[ch * kMaxSamples];
    limiter_.SetSampleRate(static_cast<int>(n * 100));
    limiter_.Process(views, c, n);
  }
  int16_t* out = output->mutable_data();
  for (size_t ch = 0; ch < c; ++ch) {
    const float* src = &mixing_buffer_[ch * kMaxSamples];
    for (size_t i = 0; i < n; ++i) {
      const float v = src[i];
      int16_t s;
      // Rounds halves away from zero (2.5 to 3, -2.5 to -3). The limits are tested before the cast
      // because converting an out-of-range float to int16_t is undefined.
      if (v <= 0) {
        s = v <= -32767.5f ? -32768 : static_cast<int16_t>(v - 0.5f);
      } else {
        s = v >= 32766.5f ? 32767 : static_cast<int16_t>(v + 0.5f);
      }
      out[i * channels + ch] = s;
    }
  }
}

AudioMixerImpl::AudioMixerImpl(std::unique_ptr<qel::OutputRateCalculator> calculator,
                               bool use_limiter, size_t max_mixed)
    : max_mixed_(max_mixed), calculator_(std::move(calculator)), combiner_(use_limiter) {
  SignalProcessingInit();
}

AudioMixerImpl::~AudioMixerImpl() = default;

// Reserving here spares Mix from growing these vectors. A source added twice gets two entries, and
// RemoveSource drops one of them per call.
bool AudioMixerImpl::AddSource(Source* source) {
  std::lock_guard<std::mutex> lock(mutex_);
  sources_.push_back(std::make_unique<SourceStatus>(source));
  ranking_.reserve(sources_.size());
  rates_.reserve(sources_.size());
  return true;
}

// Mix holds the same mutex while it calls the sources, so once the last entry is removed the mixer
// no longer touches that source. For the same reason a source must not add or remove sources from
// within its callbacks.
void AudioMixerImpl::RemoveSource(Source* source) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(
      sources_.begin(), sources_.end(),
      [source](const std::unique_ptr<SourceStatus>& s) { return s->source == source; });
  if (it != sources_.end()) sources_.erase(it);
}

void AudioMixerImpl::Mix(size_t channels, MixFrame* output) {
  std::lock_guard<std::mutex> lock(mutex_);
  rates_.clear();
  for (const auto& s : sources_) rates_.push_back(s->source->PreferredSampleRate());
  const int rate = calculator_->Calculate(rates_.data(), rates_.size());

  // Every source is asked for its frame, even one that will not be chosen, because ranking needs
  // its level. Those that report an error drop out here.
  ranking_.clear();
  for (const auto& s : sources_) {
    const AudioFrameInfo info = s->source->GetAudioFrameWithInfo(rate, &s->frame);
    if (info == kError) continue;
    const bool muted = info == kMuted;
    const uint32_t level =
        muted ? 0u : static_cast<uint32_t>(static_cast<uint16_t>(AudioFramePeakLevel(s->frame)));
    ranking_.push_back({s.get(), muted, level});
  }
  // Unmuted before muted, then louder first. The stable sort keeps equally loud sources in the
  // order they were added.
  std::stable_sort(ranking_.begin(), ranking_.end(), [](const RankEntry& a, const RankEntry& b) {
    if (a.muted != b.muted) return !a.muted;
    return a.level > b.level;
  });

  for (const auto& s : sources_) s->is_mixed = false;
  MixFrame* selected[8];
  size_t count = 0;
  size_t budget = max_mixed_;
  for (const RankEntry& e : ranking_) {
    // With a budget of 3 and levels 900, 700, 500 and 300, the first three are mixed and the last
    // is left out. The limit of 8 guards the `selected` array when max_mixed_ is larger.
    if (!e.muted && budget > 0 && count < 8) {
      --budget;
      e.status->is_mixed = true;
      selected[count++] = &e.status->frame;
      // Only a source mixed for the first time fades in; one that comes back keeps gain 1.
      AudioFrameGainRamp(&e.status->frame, false, e.status->gain, 1.f);
      e.status->gain = 1.f;
    }
  }
  combiner_.Combine(selected, count, channels, rate, sources_.size(), output);
}

}  // namespace mrtc

namespace audio_process {

// All sizes describe 10 ms: 48000 Hz stereo gives 480 samples per channel, 960 per frame and 1920
// bytes.
AudioMixerImpl::AudioMixerImpl(int sample_rate, int channels)
    : mixer_(std::make_shared<mrtc::AudioMixerImpl>(
          std::make_unique<qel::DefaultOutputRateCalculator>(), true, 3)),
      output_(std::make_unique<mrtc::MixFrame>()),
      sample_rate_(sample_rate),
      channels_(channels),
      samples_per_channel_(sample_rate / 100),
      samples_per_frame_(sample_rate / 100 * channels),
      byte_length_(sample_rate / 100 * channels * 2) {
  output_->Reset();
  output_->samples_per_channel_ = static_cast<size_t>(samples_per_channel_);
  output_->sample_rate_hz_ = sample_rate_;
  output_->num_channels_ = static_cast<size_t>(channels_);
}

AudioMixerImpl::~AudioMixerImpl() = default;

bool AudioMixerImpl::AddSource(mrtc::AudioMixer::Source* source) {
  return mixer_->AddSource(source);
}

void AudioMixerImpl::RemoveSource(mrtc::AudioMixer::Source* source) {
  mixer_->RemoveSource(source);
}

// dst must have room for byte_length_ bytes. All of them are written: what exceeds the capacity of
// a MixFrame is filled with zeros.
int AudioMixerImpl::Mix(void* dst) {
  mixer_->Mix(static_cast<size_t>(channels_), output_.get());
  const size_t bytes = std::min<size_t>(static_cast<size_t>(byte_length_),
                                        mrtc::MixFrame::kMaxDataSizeSamples * sizeof(int16_t));
  memcpy(dst, output_->data(), bytes);
  if (bytes < static_cast<size_t>(byte_length_)) {
    memset(static_cast<uint8_t*>(dst) + bytes, 0, static_cast<size_t>(byte_length_) - bytes);
  }
  return byte_length_;
}

int AudioMixerImpl::MixToRing(RingBuffer* ring) {
  mixer_->Mix(static_cast<size_t>(channels_), output_.get());
  // The ring takes a whole frame or nothing. The check comes after mixing, so with a full ring the
  // sources have still handed over their 10 ms and that frame is dropped.
  if (RingBufferAvailableWrite(ring) < static_cast<size_t>(samples_per_frame_)) return 0;
  return static_cast<int>(
      RingBufferWrite(ring, output_->data(), static_cast<size_t>(samples_per_frame_)));
}

}  // namespace audio_process
