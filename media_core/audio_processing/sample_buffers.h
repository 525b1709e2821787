// Fixed-size int16 sample stores of the processing module: a linear FIFO, a circular ring with
// read and write positions (the module's input and output queues), a delay line, and the
// helpers that split and join interleaved stereo and convert floats to int16.
//
// Thread contract: thread-compatible plain records; their owner serialises access.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_SAMPLE_BUFFERS_H_
#define MEDIA_CORE_AUDIO_PROCESSING_SAMPLE_BUFFERS_H_

#include <cstddef>
#include <cstdint>

namespace tesmar_apm {

constexpr int kSampleStoreSize = 48000;

struct SampleFifo {
  int16_t samples[kSampleStoreSize];
  int32_t count;  // set by the owner
};

void SampleFifo_Clear(SampleFifo* fifo);
// Copies as many samples as fit.
void SampleFifo_Append(SampleFifo* fifo, const int16_t* samples, int count);
// 1 with the oldest `count` samples in out; 0 and nothing taken when fewer are stored.
int SampleFifo_Pop(SampleFifo* fifo, int16_t* out, int count);

// Empty when read == write; holds at most kSampleStoreSize - 1 samples.
struct SampleRing {
  int16_t samples[kSampleStoreSize];
  int32_t read;   // last read slot
  int32_t write;  // last written slot
};

void SampleRing_Reset(SampleRing* ring);
// Stops early when the ring is full.
void SampleRing_Write(SampleRing* ring, const int16_t* samples, int count);
// Takes samples, yielding 0 for each one the empty ring cannot give; returns those zeros.
int SampleRing_ReadOrZero(SampleRing* ring, int16_t* out, int count);
int SampleRing_Fill(const SampleRing* ring);
// 1 with `count` samples read; 0 (nothing read) when fewer are stored.
int SampleRing_Read(SampleRing* ring, int16_t* out, int count);
// As SampleRing_Read, but out is zero-filled when too few are stored.
int SampleRing_ReadOrSilence(SampleRing* ring, int16_t* out, int count);

struct DelayLine {
  int16_t state[kSampleStoreSize];
  int32_t delay_samples;
  float delay_ms;
  int32_t channels;
  int32_t sample_rate;
};

// delay_samples = channels * (int)(delay_ms / 1000 * rate), at most kSampleStoreSize.
void DelayLine_SetDelay(DelayLine* line);
// out = the first count samples of (state, input); state = the last delay_samples of it.
void DelayLine_Process(DelayLine* line, const int16_t* input, int count, int16_t* output);

// first[i] = interleaved[2i], second[i] = interleaved[2i + 1] for whole pairs of count.
void Channels_Split(const int16_t* interleaved, int count, int16_t* first, int16_t* second);
// The inverse, for `count` samples per channel.
void Channels_Join(const int16_t* first, const int16_t* second, int count, int16_t* interleaved);

// Saturates to -32768..32767 and truncates toward zero.
int16_t FloatToInt16(float value);
void Samples_FloatToInt16(const float* values, int count, int16_t* out);
void Samples_Int16ToFloat(const int16_t* values, int count, float* out);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_SAMPLE_BUFFERS_H_
