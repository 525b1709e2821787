/*
 * Moves int16 samples through caller-owned records that need no allocation except for the joined
 * block built while a delay runs. The FIFO keeps its oldest sample at index 0 and shifts the rest
 * down on a pop, while the ring moves two indices and leaves samples in place. The strict ring
 * reads are layered on SampleRing_ReadOrZero with a fill check in front. DelayLine_SetDelay has to
 * run before DelayLine_Process whenever the delay, rate or channel count changes.
 */
#include "media_core/audio_processing/sample_buffers.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace tesmar_apm {

// Zeroes the samples only; count keeps its value, so the owner sets it separately.
void SampleFifo_Clear(SampleFifo* fifo) { memset(fifo->samples, 0, sizeof(fifo->samples)); }

void SampleFifo_Append(SampleFifo* fifo, const int16_t* samples, int count) {
  const int room = kSampleStoreSize - fifo->count;
  // Excess samples are dropped from the end of the block: with 47900 stored, appending 480 copies
  // the first 100. A negative count copies nothing.
  const int n = std::max(0, std::min(count, room));
  memcpy(fifo->samples + fifo->count, samples, static_cast<size_t>(n) * sizeof(int16_t));
  fifo->count += n;
}

int SampleFifo_Pop(SampleFifo* fifo, int16_t* out, int count) {
  if (count < 0 || fifo->count < count) return 0;
  memcpy(out, fifo->samples, static_cast<size_t>(count) * sizeof(int16_t));
  // Source and destination overlap when more samples remain than were taken, hence memmove.
  memmove(fifo->samples, fifo->samples + count,
          static_cast<size_t>(fifo->count - count) * sizeof(int16_t));
  fifo->count -= count;
  return 1;
}

void SampleRing_Reset(SampleRing* ring) {
  memset(ring->samples, 0, sizeof(ring->samples));
  ring->read = 0;
  ring->write = 0;
}

void SampleRing_Write(SampleRing* ring, const int16_t* samples, int count) {
  for (int i = 0; i < count; ++i) {
    const int next = (ring->write + 1) % kSampleStoreSize;
    // One slot stays unused, because a write index that caught up with read would look like an
    // empty ring.
    if (next == ring->read) return;
    ring->samples[next] = samples[i];
    ring->write = next;
  }
}

int SampleRing_Fill(const SampleRing* ring) {
  // Adding the size first keeps the dividend non-negative after a wrap: write 5 and read 47990
  // give 15.
  return (ring->write - ring->read + kSampleStoreSize) % kSampleStoreSize;
}

int SampleRing_ReadOrZero(SampleRing* ring, int16_t* out, int count) {
  int zeros = 0;
  for (int i = 0; i < count; ++i) {
    if (ring->read == ring->write) {
      out[i] = 0;
      ++zeros;
    } else {
      // read names the slot consumed last, so it advances before the load.
      ring->read = (ring->read + 1) % kSampleStoreSize;
      out[i] = ring->samples[ring->read];
    }
  }
  return zeros;
}

int SampleRing_Read(SampleRing* ring, int16_t* out, int count) {
  if (count < 0 || SampleRing_Fill(ring) < count) return 0;
  SampleRing_ReadOrZero(ring, out, count);
  return 1;
}

int SampleRing_ReadOrSilence(SampleRing* ring, int16_t* out, int count) {
  // On a short ring the stored samples stay there for a later call.
  if (SampleRing_Read(ring, out, count)) return 1;
  if (count > 0) memset(out, 0, static_cast<size_t>(count) * sizeof(int16_t));
  return 0;
}

void DelayLine_SetDelay(DelayLine* line) {
  // Truncating per channel before multiplying keeps interleaved channels aligned: 125 ms at 16000
  // Hz is 2000 samples, or 4000 for stereo.
  const int per_channel = static_cast<int>(line->delay_ms / 1000.0f * line->sample_rate);
  line->delay_samples = std::max(0, std::min(kSampleStoreSize, line->channels * per_channel));
}

void DelayLine_Process(DelayLine* line, const int16_t* input, int count, int16_t* output) {
  const int d = line->delay_samples;
  if (count <= 0) return;
  if (d == 0) {
    memmove(output, input, static_cast<size_t>(count) * sizeof(int16_t));
    return;
  }
  // Joining state and input first lets output be the same array as input. With a delay of 3 and 2
  // new samples, output gets state[0] and state[1], and the new state is state[2] followed by both
  // inputs.
  std::unique_ptr<int16_t[]> joined(new (std::nothrow) int16_t[static_cast<size_t>(count + d)]);
  if (!joined) return;
  memcpy(joined.get(), line->state, static_cast<size_t>(d) * sizeof(int16_t));
  memcpy(joined.get() + d, input, static_cast<size_t>(count) * sizeof(int16_t));
  memcpy(output, joined.get(), static_cast<size_t>(count) * sizeof(int16_t));
  memcpy(line->state, joined.get() + count, static_cast<size_t>(d) * sizeof(int16_t));
}

void Channels_Split(const int16_t* interleaved, int count, int16_t* first, int16_t* second) {
  // An odd last sample is left out: count 5 yields two pairs.
  for (int i = 0; 2 * i + 1 < count; ++i) {
    first[i] = interleaved[2 * i];
    second[i] = interleaved[2 * i + 1];
  }
}

void Channels_Join(const int16_t* first, const int16_t* second, int count, int16_t* interleaved) {
  for (int i = 0; i < count; ++i) {
    interleaved[2 * i] = first[i];
    interleaved[2 * i + 1] = second[i];
  }
}

int16_t FloatToInt16(float value) {
  // The limits are tested before the cast, since converting an out-of-range float to an integer is
  // undefined.
  if (value >= 32767.0f) return 32767;
  if (value <= -32768.0f) return -32768;
  return static_cast<int16_t>(value);
}

void Samples_FloatToInt16(const float* values, int count, int16_t* out) {
  for (int i = 0; i < count; ++i) out[i] = FloatToInt16(values[i]);
}

void Samples_Int16ToFloat(const int16_t* values, int count, float* out) {
  for (int i = 0; i < count; ++i) out[i] = values[i];
}

}  // namespace tesmar_apm
