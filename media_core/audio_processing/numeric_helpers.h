// Small fixed-point and statistics helpers of the gain control and the echo path: saturating
// divisions, a 2:1 all-pass decimator, a fixed-point square root, a linear congruential
// generator and a block averager.
//
// Thread contract: pure functions; BlockAverager is a thread-compatible plain record.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_NUMERIC_HELPERS_H_
#define MEDIA_CORE_AUDIO_PROCESSING_NUMERIC_HELPERS_H_

#include <cstdint>

namespace tesmar_apm {

// num / den truncated, den read as int16; a zero divisor gives 0x7FFFFFFF.
int32_t sat_div32(int32_t num, int32_t den);
// The quotient truncated to 16 bits; a zero divisor gives 0x7FFF.
int16_t sat_div16(int32_t num, int32_t den);

// seed = (seed * 69069 + 1) & 0x7FFFFFFF; returns seed >> 16 (0 .. 32767).
int16_t lcg_next(uint32_t* seed);
int16_t lcg_fill(int16_t* values, int16_t n, uint32_t* seed);

// len samples in, len / 2 out; state holds 8 words carried between calls.
void decimate_by_2(const int16_t* in, int len, int16_t* out, int32_t* state);

// Square root of |x| (the most negative value counts as the most positive).
int32_t fixed_sqrt(int32_t x);

// Leading zeros of x as an unsigned word (32 for 0).
int LeadingZeros(uint32_t x);
// Left shifts that bring a non-zero signed word to its top bit (0 for 0).
int NormCount(int32_t x);

struct BlockAverager {
  explicit BlockAverager(uint64_t length) : block_length(length) {}
  uint64_t block_length;
  uint64_t count = 0;
  float sum = 0.0f;
  float mean = 0.0f;
};

void block_average_add(BlockAverager* a, float x);
bool block_average_at_start(const BlockAverager* a);
float block_average_latest(const BlockAverager* a);
void block_average_clear(BlockAverager* a);
void block_average_reset(BlockAverager* a);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_NUMERIC_HELPERS_H_
