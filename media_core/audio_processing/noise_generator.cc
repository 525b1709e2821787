/*
 * Steps a linear congruential sequence held in the caller's record and adds each value, scaled by
 * the amplitude, to one sample.
 */
#include "media_core/audio_processing/noise_generator.h"

#include <cmath>

#include "media_core/audio_processing/sample_buffers.h"

namespace tesmar_apm {

void NoiseGenerator_Reset(NoiseGenerator* g) { g->state = 13579; }

void NoiseGenerator_SetLevel(NoiseGenerator* g) {
  if (g->type == 1) g->amplitude = static_cast<float>(std::pow(10.0, g->level / 20.0) * 32768.0);
}

void NoiseGenerator_Process(NoiseGenerator* g, const int16_t* input, int count, int16_t* output) {
  int32_t state = g->state;
  for (int i = 0; i < count; ++i) {
    state = static_cast<int32_t>((static_cast<int64_t>(state) * 2045 + 1) % 1048576);
    // state stays in 0 .. 1048575, so u is in [-1, 1). After a reset the first state is 506080,
    // giving about -0.035.
    const float u = 2.0f * static_cast<float>(state) / 1048576.0f - 1.0f;
    output[i] = FloatToInt16(static_cast<float>(input[i]) + u * g->amplitude);
  }
  g->state = state;
}

}  // namespace tesmar_apm
