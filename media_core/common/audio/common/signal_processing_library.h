// Generic signal-processing kernels on 16- and 32-bit integer vectors and the process-wide
// pointers through which the audio code calls them. SignalProcessingInit() installs the generic
// kernels into the pointers exactly once per process; call it before using any pointer.
// The kernels are pure functions (thread-safe); the pointers are written once, under a
// once-guard, and read without locking afterwards.
#ifndef MEDIA_CORE_COMMON_AUDIO_COMMON_SIGNAL_PROCESSING_LIBRARY_H_
#define MEDIA_CORE_COMMON_AUDIO_COMMON_SIGNAL_PROCESSING_LIBRARY_H_

#include <stddef.h>
#include <stdint.h>

namespace spl {

// Largest absolute value of `length` samples, capped at 32767 (so -32768 gives 32767); 0 for an
// empty or null vector.
int16_t MaxAbsValueW16C(const int16_t* vector, size_t length);
// Largest absolute value, capped at 2147483647; 0 for an empty or null vector.
int32_t MaxAbsValueW32C(const int32_t* vector, size_t length);
// Largest / smallest value, starting from the type's minimum / maximum.
int16_t MaxValueW16C(const int16_t* vector, size_t length);
int32_t MaxValueW32C(const int32_t* vector, size_t length);
int16_t MinValueW16C(const int16_t* vector, size_t length);
int32_t MinValueW32C(const int32_t* vector, size_t length);

// For each lag i in [0, dim_cross_correlation): cross_correlation[i] = sum over j in
// [0, dim_seq) of (seq1[j] * seq2[j + i * step_seq2]) >> right_shifts. seq2 must hold
// dim_seq + (dim_cross_correlation - 1) * step_seq2 samples (step may be negative).
void CrossCorrelationC(int32_t* cross_correlation, const int16_t* seq1, const int16_t* seq2,
                       size_t dim_seq, size_t dim_cross_correlation, int right_shifts,
                       int step_seq2);

// FIR filter and decimate: out[j] = sat16((sum_k coefficients[k] * in[delay + j * factor - k]
// + 2048) >> 12); `data_in` may point into a longer buffer whose earlier samples the taps
// reach. Returns 0, or -1 when out_length or coefficients_length is 0 or the input is
// shorter than delay + factor * (out_length - 1) + 1.
int DownsampleFastC(const int16_t* data_in, size_t data_in_length, int16_t* data_out,
                    size_t data_out_length, const int16_t* coefficients, size_t coefficients_length,
                    int factor, size_t delay);

// out[i] = (in1[i] * gain1 + in2[i] * gain2 + ((1 << right_shifts) >> 1)) >> right_shifts.
// Returns -1 for a negative shift, a null vector or a zero length, else 0.
int ScaleAndAddVectorsWithRoundC(const int16_t* in_vector1, int16_t in_vector1_scale,
                                 const int16_t* in_vector2, int16_t in_vector2_scale,
                                 int right_shifts, int16_t* out_vector, size_t length);

typedef int16_t (*MaxAbsValueW16Fn)(const int16_t*, size_t);
typedef int32_t (*MaxAbsValueW32Fn)(const int32_t*, size_t);
typedef int16_t (*MaxValueW16Fn)(const int16_t*, size_t);
typedef int32_t (*MaxValueW32Fn)(const int32_t*, size_t);
typedef int16_t (*MinValueW16Fn)(const int16_t*, size_t);
typedef int32_t (*MinValueW32Fn)(const int32_t*, size_t);
typedef void (*CrossCorrelationFn)(int32_t*, const int16_t*, const int16_t*, size_t, size_t, int,
                                   int);
typedef int (*DownsampleFastFn)(const int16_t*, size_t, int16_t*, size_t, const int16_t*, size_t,
                                int, size_t);
typedef int (*ScaleAndAddVectorsWithRoundFn)(const int16_t*, int16_t, const int16_t*, int16_t, int,
                                             int16_t*, size_t);

// Null until SignalProcessingInit() has run.
extern MaxAbsValueW16Fn MaxAbsValueW16;
extern MaxAbsValueW32Fn MaxAbsValueW32;
extern MaxValueW16Fn MaxValueW16;
extern MaxValueW32Fn MaxValueW32;
extern MinValueW16Fn MinValueW16;
extern MinValueW32Fn MinValueW32;
extern CrossCorrelationFn CrossCorrelation;
extern DownsampleFastFn DownsampleFast;
extern ScaleAndAddVectorsWithRoundFn ScaleAndAddVectorsWithRound;

}  // namespace spl

// Installs the generic kernels into the spl:: pointers once per process; later calls do nothing.
void SignalProcessingInit();

#endif  // MEDIA_CORE_COMMON_AUDIO_COMMON_SIGNAL_PROCESSING_LIBRARY_H_
