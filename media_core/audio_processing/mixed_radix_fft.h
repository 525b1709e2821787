// Unscaled complex FFT of any length whose prime factors are at most 17, the real inverse
// transform built on it, and a forward/inverse pair of real states of one size. The forward
// direction uses e^(-2 pi i k t / n), the inverse e^(+2 pi i k t / n).
//
// Memory: with size_inout null a state comes from the heap, zero-filled, and is released with
// the matching *_free. With size_inout given, the needed size is written back and mem is used
// only when it is non-null and at least that large (the caller owns that block); asking with
// mem null first gives the size.
//
// Thread contract: a MixedRadixFft is read-only after creation; a RealFft writes its scratch
// in every transform, so one RealFft serves one thread at a time.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_MIXED_RADIX_FFT_H_
#define MEDIA_CORE_AUDIO_PROCESSING_MIXED_RADIX_FFT_H_

#include <cstddef>
#include <cstdint>

#include "media_core/audio_processing/scaled_fft.h"

namespace tesmar_apm {
namespace fft {

constexpr int kMaxStages = 32;
constexpr int kMaxGenericRadix = 17;

// The twiddle table (point_count values) follows the header in the same block.
struct MixedRadixFft {
  int32_t point_count;
  int32_t inverse;
  // (radix, remaining length after the stage); pairs beyond the last stage are 0.
  int32_t stage_factors[2 * kMaxStages];
};

FftComplex* mixed_fft_twiddles(MixedRadixFft* state);
const FftComplex* mixed_fft_twiddles(const MixedRadixFft* state);

// Null for a length below 1, a prime factor above 17, a block too small, or no memory.
MixedRadixFft* mixed_fft_alloc(int point_count, int inverse, void* mem, size_t* size_inout);
// For heap states only; null is accepted.
void mixed_fft_free(MixedRadixFft* state);
// -1 (nothing written) when in and out are the same array; otherwise 0.
int mixed_fft(const MixedRadixFft* state, const FftComplex* in, FftComplex* out);
int mixed_fft_stride(const MixedRadixFft* state, const FftComplex* in, FftComplex* out,
                     int input_stride);

struct RealFft {
  MixedRadixFft* half_fft;     // n / 2 points, same direction
  FftComplex* scratch;         // n / 2 values
  FftComplex* split_twiddles;  // n / 2 values
  int32_t n;
};

// Null (with "warning: Real FFT optimization must be even." on standard error) for an odd n;
// null too for n below 2 or a half length the complex transform refuses.
RealFft* real_fft_alloc(int n, int inverse, void* mem, size_t* size_inout);
void real_fft_free(RealFft* state);
// freq is the packed spectrum [R0, R1, I1, ..., R(n/2-1), I(n/2-1), R(n/2)] of n values; time
// receives n samples, unscaled (n times the signal whose forward DFT gave freq). -1 (nothing
// written) on a forward state.
int real_fft_inverse(RealFft* state, const float* freq, float* time);

struct RealFftPair {
  RealFft* forward;
  RealFft* inverse;
  int32_t n;
};

// Null when either state cannot be built.
RealFftPair* real_fft_pair_create(int n);
// Null is accepted.
void real_fft_pair_destroy(RealFftPair* pair);
int real_fft_pair_inverse(RealFftPair* pair, const float* freq, float* time);

}  // namespace fft
}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_MIXED_RADIX_FFT_H_
