// The mixer: the 10 ms frames of the (up to three) loudest active sources become one output
// frame. mrtc::AudioMixerImpl keeps the source list, asks every source for a frame, ranks them
// and hands the chosen ones to the frame combiner, which sums in floating point and runs a
// limiter with a fixed gain curve. audio_process::AudioMixerImpl is the front the audio
// processing plugin holds.
//
// Thread-safe: AddSource, RemoveSource and Mix take the mixer's mutex (the plugin calls all
// three on its own queue). Sources are not owned.
#ifndef MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_MIXER_AUDIO_MIXER_H_
#define MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_MIXER_AUDIO_MIXER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media_core/common/audio/common/mix_frame.h"
#include "media_core/common/mrtc/media/ring_buffer.h"

namespace qel {

class OutputRateCalculator {
 public:
  virtual int Calculate(const int* rates, size_t count) = 0;
  virtual ~OutputRateCalculator() = default;
};

// 48000 for no source; else the smallest of 8000, 16000, 32000, 48000 that covers the largest
// requested rate (48000 when none does: the combiner's buffers end there).
class DefaultOutputRateCalculator : public OutputRateCalculator {
 public:
  int Calculate(const int* rates, size_t count) override;
};

}  // namespace qel

namespace mrtc {

class AudioMixer {
 public:
  enum AudioFrameInfo { kNormal = 0, kMuted = 1, kError = 2 };

  // One input of the mixer. Called on the mixing thread.
  class Source {
   public:
    // Fills one 10 ms frame; kNormal, kMuted (the 10 ms were consumed, silently) or kError
    // (nothing usable: left out of this mix).
    virtual AudioFrameInfo GetAudioFrameWithInfo(int sample_rate, MixFrame* frame) = 0;
    virtual int Ssrc() const = 0;
    virtual int PreferredSampleRate() const = 0;
    virtual ~Source() = default;
  };

  virtual bool AddSource(Source* source) = 0;
  virtual void RemoveSource(Source* source) = 0;
  virtual void Mix(size_t channels, MixFrame* output) = 0;
  virtual ~AudioMixer() = default;
};

// The limiter's gain curve: unity up to the knee, then falling so the output stays below
// full scale.
float LookUpGain(float level);

// Keeps peaks under full scale without clipping. Its envelope and last scaling factor carry
// from frame to frame. Thread-compatible.
class Limiter {
 public:
  static constexpr int kSubFrames = 20;
  static constexpr size_t kMaxSamples = 480;

  Limiter();
  void SetSampleRate(int rate);
  // channels[c] points at `samples` floats (samples <= 480, a multiple of 20).
  void Process(float* const* channels, size_t num_channels, size_t samples);

  // How many levels fell in each region of the curve (diagnostics only).
  const std::array<int64_t, 4>& region_counts() const { return region_counts_; }

 private:
  std::array<int64_t, 4> region_counts_{};
  float envelope_ = 0.f;
  size_t samples_per_10ms_ = 480;
  size_t samples_per_sub_frame_ = 24;
  std::array<float, kSubFrames + 1> scaling_factors_{};
  std::array<float, kMaxSamples> per_sample_gains_{};
  float last_scaling_factor_ = 1.f;
};

class FrameCombiner {
 public:
  static constexpr size_t kMaxChannels = 8;
  static constexpr size_t kMaxSamples = 480;

  explicit FrameCombiner(bool use_limiter) : use_limiter_(use_limiter) {}
  // `frames` are remixed to `channels` in place.
  void Combine(MixFrame* const* frames, size_t count, size_t channels, int rate,
               size_t source_count, MixFrame* output);

 private:
  std::array<float, kMaxChannels * kMaxSamples> mixing_buffer_{};
  Limiter limiter_;
  bool use_limiter_;
};

class AudioMixerImpl : public AudioMixer {
 public:
  AudioMixerImpl(std::unique_ptr<qel::OutputRateCalculator> calculator, bool use_limiter,
                 size_t max_mixed = 3);
  ~AudioMixerImpl() override;

  bool AddSource(Source* source) override;
  void RemoveSource(Source* source) override;
  void Mix(size_t channels, MixFrame* output) override;

 private:
  struct SourceStatus {
    explicit SourceStatus(Source* s) : source(s) { frame.Reset(); }
    Source* source;
    bool is_mixed = false;
    float gain = 0.f;
    MixFrame frame;
  };
  struct RankEntry {
    SourceStatus* status;
    bool muted;
    uint32_t level;
  };

  std::mutex mutex_;
  const size_t max_mixed_;
  std::unique_ptr<qel::OutputRateCalculator> calculator_;
  std::vector<std::unique_ptr<SourceStatus>> sources_;  // guarded by mutex_
  std::vector<RankEntry> ranking_;                      // guarded by mutex_
  std::vector<int> rates_;                              // guarded by mutex_
  FrameCombiner combiner_;                              // guarded by mutex_
};

}  // namespace mrtc

namespace audio_process {

class AudioMixer {
 public:
  virtual ~AudioMixer() = default;
  virtual bool AddSource(mrtc::AudioMixer::Source* source) = 0;
  virtual void RemoveSource(mrtc::AudioMixer::Source* source) = 0;
  // Writes one mixed 10 ms frame (ByteLength() bytes) to dst; returns that length.
  virtual int Mix(void* dst) = 0;
  // Writes one mixed frame's samples into the ring when it has room; returns the count written.
  virtual int MixToRing(RingBuffer* ring) = 0;
};

class AudioMixerImpl : public AudioMixer {
 public:
  AudioMixerImpl(int sample_rate, int channels);
  ~AudioMixerImpl() override;

  bool AddSource(mrtc::AudioMixer::Source* source) override;
  void RemoveSource(mrtc::AudioMixer::Source* source) override;
  int Mix(void* dst) override;
  int MixToRing(RingBuffer* ring) override;

  int ByteLength() const { return byte_length_; }

 private:
  std::shared_ptr<mrtc::AudioMixerImpl> mixer_;
  std::unique_ptr<mrtc::MixFrame> output_;
  const int sample_rate_;
  const int channels_;
  const int samples_per_channel_;
  const int samples_per_frame_;
  const int byte_length_;
};

}  // namespace audio_process

#endif  // MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_MIXER_AUDIO_MIXER_H_
