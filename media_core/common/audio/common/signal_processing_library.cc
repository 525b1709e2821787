#include "media_core/common/audio/common/signal_processing_library.h"

#include <stdlib.h>

#include <limits>
#include <mutex>

namespace spl {

MaxAbsValueW16Fn MaxAbsValueW16 = nullptr;
MaxAbsValueW32Fn MaxAbsValueW32 = nullptr;
MaxValueW16Fn MaxValueW16 = nullptr;
MaxValueW32Fn MaxValueW32 = nullptr;
MinValueW16Fn MinValueW16 = nullptr;
MinValueW32Fn MinValueW32 = nullptr;
CrossCorrelationFn CrossCorrelation = nullptr;
DownsampleFastFn DownsampleFast = nullptr;
ScaleAndAddVectorsWithRoundFn ScaleAndAddVectorsWithRound = nullptr;

int16_t MaxAbsValueW16C(const int16_t* vector, size_t length) {
  if (vector == nullptr) return 0;
  int maximum = 0;
  for (size_t i = 0; i < length; ++i) {
    int absolute = abs(static_cast<int>(vector[i]));
    if (absolute > maximum) maximum = absolute;
  }
  // -32768 has no int16 absolute value; report the largest one that fits.
  if (maximum > std::numeric_limits<int16_t>::max()) maximum = std::numeric_limits<int16_t>::max();
  return static_cast<int16_t>(maximum);
}

int32_t MaxAbsValueW32C(const int32_t* vector, size_t length) {
  if (vector == nullptr) return 0;
  int64_t maximum = 0;
  for (size_t i = 0; i < length; ++i) {
    int64_t absolute = vector[i] < 0 ? -static_cast<int64_t>(vector[i]) : vector[i];
    if (absolute > maximum) maximum = absolute;
  }
  if (maximum > std::numeric_limits<int32_t>::max()) maximum = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(maximum);
}

int16_t MaxValueW16C(const int16_t* vector, size_t length) {
  int16_t maximum = std::numeric_limits<int16_t>::min();
  for (size_t i = 0; vector != nullptr && i < length; ++i) {
    if (vector[i] > maximum) maximum = vector[i];
  }
  return maximum;
}

int32_t MaxValueW32C(const int32_t* vector, size_t length) {
  int32_t maximum = std::numeric_limits<int32_t>::min();
  for (size_t i = 0; vector != nullptr && i < length; ++i) {
    if (vector[i] > maximum) maximum = vector[i];
  }
  return maximum;
}

int16_t MinValueW16C(const int16_t* vector, size_t length) {
  int16_t minimum = std::numeric_limits<int16_t>::max();
  for (size_t i = 0; vector != nullptr && i < length; ++i) {
    if (vector[i] < minimum) minimum = vector[i];
  }
  return minimum;
}

int32_t MinValueW32C(const int32_t* vector, size_t length) {
  int32_t minimum = std::numeric_limits<int32_t>::max();
  for (size_t i = 0; vector != nullptr && i < length; ++i) {
    if (vector[i] < minimum) minimum = vector[i];
  }
  return minimum;
}

void CrossCorrelationC(int32_t* cross_correlation, const int16_t* seq1, const int16_t* seq2,
                       size_t dim_seq, size_t dim_cross_correlation, int right_shifts,
                       int step_seq2) {
  for (size_t i = 0; i < dim_cross_correlation; ++i) {
    int32_t sum = 0;
    for (size_t j = 0; j < dim_seq; ++j) {
      sum += (static_cast<int32_t>(seq1[j]) * seq2[j]) >> right_shifts;
    }
    cross_correlation[i] = sum;
    seq2 += step_seq2;
  }
}

int DownsampleFastC(const int16_t* data_in, size_t data_in_length, int16_t* data_out,
                    size_t data_out_length, const int16_t* coefficients, size_t coefficients_length,
                    int factor, size_t delay) {
  if (data_out_length == 0 || coefficients_length == 0 || factor <= 0) return -1;
  size_t endpoint = delay + static_cast<size_t>(factor) * (data_out_length - 1) + 1;
  if (data_in_length < endpoint) return -1;
  for (size_t j = 0; j < data_out_length; ++j) {
    size_t i = delay + j * static_cast<size_t>(factor);
    int32_t sum = 2048;
    for (size_t k = 0; k < coefficients_length; ++k) {
      sum += static_cast<int32_t>(coefficients[k]) * data_in[i - k];
    }
    sum >>= 12;
    if (sum > 32767) sum = 32767;
    if (sum < -32768) sum = -32768;
    data_out[j] = static_cast<int16_t>(sum);
  }
  return 0;
}

int ScaleAndAddVectorsWithRoundC(const int16_t* in_vector1, int16_t in_vector1_scale,
                                 const int16_t* in_vector2, int16_t in_vector2_scale,
                                 int right_shifts, int16_t* out_vector, size_t length) {
  if (in_vector1 == nullptr || in_vector2 == nullptr || out_vector == nullptr || length == 0 ||
      right_shifts < 0) {
    return -1;
  }
  const int32_t round_value = (1 << right_shifts) >> 1;
  for (size_t i = 0; i < length; ++i) {
    out_vector[i] = static_cast<int16_t>(
        (in_vector1[i] * in_vector1_scale + in_vector2[i] * in_vector2_scale + round_value) >>
        right_shifts);
  }
  return 0;
}

}  // namespace spl

void SignalProcessingInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    spl::MaxAbsValueW16 = spl::MaxAbsValueW16C;
    spl::MaxAbsValueW32 = spl::MaxAbsValueW32C;
    spl::MaxValueW16 = spl::MaxValueW16C;
    spl::MaxValueW32 = spl::MaxValueW32C;
    spl::MinValueW16 = spl::MinValueW16C;
    spl::MinValueW32 = spl::MinValueW32C;
    spl::CrossCorrelation = spl::CrossCorrelationC;
    spl::DownsampleFast = spl::DownsampleFastC;
    spl::ScaleAndAddVectorsWithRound = spl::ScaleAndAddVectorsWithRoundC;
  });
}
