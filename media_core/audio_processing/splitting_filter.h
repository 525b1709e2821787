// The two-band split used at 32 kHz: a quadrature-mirror pair made of two chains of three
// first-order all-pass sections in 32-bit fixed point (10 fractional bits). Analysis turns a
// frame of N samples into a low and a high band of N / 2; synthesis merges them back.
//
// Thread contract: plain functions over caller-owned states; one state pair per stream.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_SPLITTING_FILTER_H_
#define MEDIA_CORE_AUDIO_PROCESSING_SPLITTING_FILTER_H_

#include <cstdint>

namespace tesmar_apm {

// One chain: the last input and output of each of its three sections.
struct SplitState {
  int32_t values[6];
};

constexpr int kMaxSplitBand = 320;

// Runs the three-section chain over `count` samples. `input` is used as scratch.
void Split_AllPass(int32_t* input, int count, int32_t* output, const uint16_t* coefficients,
                   SplitState* state);

// count is the full-band sample count (even, at most 2 * kMaxSplitBand).
void Split_Analysis(const int16_t* input, int count, int16_t* low, int16_t* high,
                    SplitState* state1, SplitState* state2);
void Split_Synthesis(const int16_t* low, const int16_t* high, int band_count, int16_t* output,
                     SplitState* state1, SplitState* state2);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_SPLITTING_FILTER_H_
