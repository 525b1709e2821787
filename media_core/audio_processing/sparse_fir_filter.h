// A FIR filter whose non-zero taps are evenly spaced (every `sparsity`-th tap, starting at
// `offset`): only those taps are stored and multiplied. The three-band filter bank realises its
// polyphase filters with it. Also the int16 peak-magnitude helper.
//
// Thread contract: thread-compatible; one filter carries one stream's history.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_SPARSE_FIR_FILTER_H_
#define MEDIA_CORE_AUDIO_PROCESSING_SPARSE_FIR_FILTER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tesmar_apm {

class SparseFirFilter {
 public:
  // Fatal unless num_nonzero_coeffs >= 1 and sparsity >= 1.
  SparseFirFilter(const float* nonzero_coeffs, size_t num_nonzero_coeffs, size_t sparsity,
                  size_t offset);

  // out[i] = sum over j of in[i - offset - sparsity * j] * c[j], earlier samples from the state.
  void Filter(const float* in, size_t length, float* out);

 private:
  const size_t sparsity_;
  const size_t offset_;
  const std::vector<float> nonzero_coeffs_;
  std::vector<float> state_;
};

// The largest magnitude, 32767 for -32768, 0 for an empty block.
int16_t MaxAbsInt16(const int16_t* samples, size_t count);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_SPARSE_FIR_FILTER_H_
