// The two layer kinds of the module's small networks: a fully connected layer and a gated
// recurrent unit, with 8-bit weights scaled by 1/128 and table-based activations.
//
// Thread contract: layers are immutable; a GRU state belongs to its caller.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_NN_LAYERS_H_
#define MEDIA_CORE_AUDIO_PROCESSING_NN_LAYERS_H_

#include <cstdint>

namespace tesmar_apm {

constexpr int kActivationTanh = 0;
constexpr int kActivationSigmoid = 1;
constexpr int kMaxNeurons = 32;

struct FullLayer {
  const int8_t* biases;      // unit_count
  const int8_t* in_weights;  // input_count x unit_count, neuron index fastest
  int32_t input_count;
  int32_t unit_count;
  int32_t activation_kind;  // 0 tanh, otherwise sigmoid
};

struct RecurrentLayer {
  const int8_t* biases;         // 3 x unit_count: update, reset, candidate
  const int8_t* in_weights;     // input_count x 3 unit_count
  const int8_t* state_weights;  // unit_count x 3 unit_count
  int32_t input_count;
  int32_t unit_count;       // at most kMaxNeurons
  int32_t activation_kind;  // candidate: 0 tanh, otherwise sigmoid
};

float tansig_approx(float x);
float sigmoid_approx(float x);

// out[i] += sum over j < cols of weights[i + j * stride] * vec[j], for i < rows.
void weighted_sum_accumulate(float* out, const int8_t* weights, int rows, int cols, int stride,
                             const float* vec);
void full_layer_compute(const FullLayer* layer, float* output, const float* input);
// One step on state (unit_count floats) with input (input_count floats).
void recurrent_layer_compute(const RecurrentLayer* layer, float* state, const float* input);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_NN_LAYERS_H_
