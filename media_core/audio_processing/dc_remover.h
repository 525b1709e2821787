// Removes a slowly tracked DC offset from 10 ms blocks: per block and channel the running mean
// moves a tenth of the way toward the block's mean and is subtracted from every sample.
//
// Thread contract: thread-compatible plain record.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_DC_REMOVER_H_
#define MEDIA_CORE_AUDIO_PROCESSING_DC_REMOVER_H_

#include <cstdint>

namespace tesmar_apm {

struct DcRemover {
  float mean[2];  // channel 1, channel 2
  int32_t block_size;
  int32_t channels;
  int32_t sample_rate;
};

void DcRemover_Reset(DcRemover* remover);
// block size = samples in 20 ms at the sample rate.
void DcRemover_SetBlock(DcRemover* remover);
// count counts all channels (interleaved with two). Output may equal input.
void DcRemover_Process16(DcRemover* remover, const int16_t* input, int count, int16_t* output);
void DcRemover_ProcessFloat(DcRemover* remover, const float* input, int count, float* output);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_DC_REMOVER_H_
