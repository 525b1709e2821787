// A little uniform noise (a fixed-seed linear congruential sequence) added before signals are
// turned into binary spectra, so digital silence gives no degenerate, all-equal band energies.
//
// Thread contract: thread-compatible plain record.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_NOISE_GENERATOR_H_
#define MEDIA_CORE_AUDIO_PROCESSING_NOISE_GENERATOR_H_

#include <cstdint>

namespace tesmar_apm {

struct NoiseGenerator {
  int32_t state;  // last sequence value; 13579 after reset
  float amplitude;
  int32_t type;  // 1: uniform
  float level;   // dB
  int32_t sample_rate;
  int32_t mono;
};

void NoiseGenerator_Reset(NoiseGenerator* generator);
// Type 1: amplitude = 10^(level / 20) * 32768.
void NoiseGenerator_SetLevel(NoiseGenerator* generator);
// output = input + noise, saturated; output may be input.
void NoiseGenerator_Process(NoiseGenerator* generator, const int16_t* input, int count,
                            int16_t* output);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_NOISE_GENERATOR_H_
