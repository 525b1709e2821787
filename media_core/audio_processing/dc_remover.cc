/*
 * Updates each channel's running mean from the whole block, then subtracts it, through one
 * template shared by the 16-bit and float entry points; the mean carries over between calls until
 * DcRemover_Reset.
 */
#include "media_core/audio_processing/dc_remover.h"

#include "media_core/audio_processing/sample_buffers.h"

namespace tesmar_apm {
namespace {

template <typename T, typename Store>
void Remove(DcRemover* r, const T* input, int count, T* output, Store store) {
  // Any channel count but 2 is treated as one channel.
  const int channels = r->channels == 2 ? 2 : 1;
  const int per_channel = count / channels;
  if (per_channel <= 0) return;
  for (int c = 0; c < channels; ++c) {
    double sum = 0.0;
    for (int i = 0; i < per_channel; ++i) sum += input[i * channels + c];
    // From a mean of 0, blocks averaging 100 move it to 10, then 19. Finishing the means before
    // the first write is what allows output to equal input.
    r->mean[c] = static_cast<float>(0.1 * (sum / per_channel) + 0.9 * r->mean[c]);
  }
  for (int i = 0; i < per_channel * channels; ++i) {
    output[i] = store(static_cast<float>(input[i]) - r->mean[i % channels]);
  }
}

}  // namespace

void DcRemover_Reset(DcRemover* r) {
  r->mean[0] = 0.0f;
  r->mean[1] = 0.0f;
}

void DcRemover_SetBlock(DcRemover* r) {
  r->block_size = static_cast<int32_t>(r->sample_rate * 0.02);
}

void DcRemover_Process16(DcRemover* r, const int16_t* input, int count, int16_t* output) {
  Remove(r, input, count, output, [](float v) { return FloatToInt16(v); });
}

void DcRemover_ProcessFloat(DcRemover* r, const float* input, int count, float* output) {
  Remove(r, input, count, output, [](float v) { return v; });
}

}  // namespace tesmar_apm
