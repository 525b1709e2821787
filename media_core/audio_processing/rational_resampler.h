// Resamples int16 blocks between two rates for the analysis modules: the rate pair is reduced
// to L / M and one of several orders of anti-aliasing filter, zero-stuffing, decimation and
// linear interpolation runs, chosen by `type` (0: integer paths, 5: interpolation only, ...).
//
// Thread contract: thread-compatible; one resampler per stream.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_RATIONAL_RESAMPLER_H_
#define MEDIA_CORE_AUDIO_PROCESSING_RATIONAL_RESAMPLER_H_

#include <cstdint>
#include <vector>

namespace tesmar_apm {

constexpr int kMaxResamplerOrder = 80;
constexpr int kMaxInterpolationTable = 4800;

struct ResamplerChannel {
  float state1[kMaxResamplerOrder / 2];
  float state2[kMaxResamplerOrder / 2];
  int32_t decimation_phase;
  int32_t input_index;  // interpolation position carried into the next block
  int32_t table_pos;
  float last_sample;  // the block's last (filtered, when filtering comes first) sample
};

struct RationalResampler {
  ResamplerChannel channels[2];
  float numerator[3 * kMaxResamplerOrder / 2];
  float denominator[3 * kMaxResamplerOrder / 2];
  int32_t L;
  int32_t M;
  std::vector<int32_t> advance;
  std::vector<float> later;
  std::vector<float> earlier;
  int32_t function;  // the processing order chosen at Init
  int32_t input_rate;
  int32_t channel_count;
  int32_t output_rate;
  int32_t order;
  int32_t plain_decimation;
  int32_t type;
};

// From input_rate, output_rate, order, plain_decimation and type; then Reset. An unusable
// ratio or order leaves the resampler without a processing order (it then produces nothing).
void RationalResampler_Init(RationalResampler* resampler);
void RationalResampler_Reset(RationalResampler* resampler);
// count input samples (interleaved with two channels); *out_count receives the output count.
void RationalResampler_Process(RationalResampler* resampler, const int16_t* input, int count,
                               int16_t* output, int* out_count);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_RATIONAL_RESAMPLER_H_
