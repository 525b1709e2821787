/*
 * Both layer kinds follow one path: load the 8-bit biases as floats, add the weighted inputs
 * through weighted_sum_accumulate, scale the sum by 1/128 once, then apply an activation. Both
 * activations come from a single tanh table built on first use. The recurrent state is the
 * caller's array, rewritten in place at the end of a step.
 */
#include "media_core/audio_processing/nn_layers.h"

#include <cmath>

namespace tesmar_apm {
namespace {

constexpr float kWeightScale = 1.0f / 128.0f;

struct TanhTable {
  float values[201];
  TanhTable() {
    for (int i = 0; i < 201; ++i) values[i] = static_cast<float>(std::tanh(0.04 * i));
  }
};

const TanhTable& Table() {
  static const TanhTable table;
  return table;
}

float Activate(int kind, float x) {
  return kind == kActivationTanh ? tansig_approx(x) : sigmoid_approx(x);
}

}  // namespace

float tansig_approx(float x) {
  // The negated test catches NaN too, which would otherwise reach the integer conversion below.
  // Below 8 the index is at most 200, the last table entry.
  if (!(x < 8.0f)) return 1.0f;  // also NaN
  if (x <= -8.0f) return -1.0f;
  float sign = 1.0f;
  if (x < 0.0f) {
    x = -x;
    sign = -1.0f;
  }
  const int i = static_cast<int>(std::floor(0.5f + 25.0f * x));
  const float d = x - 0.04f * static_cast<float>(i);
  const float y = Table().values[i];
  // Second-order Taylor step from the nearest table point. For x = 0.5, i = 13, d = -0.02 and y =
  // 0.4777, giving 0.4621, which is tanh(0.5) to four digits.
  return sign * (y + d * (1.0f - y * y) * (1.0f - y * d));
}

float sigmoid_approx(float x) { return 0.5f + 0.5f * tansig_approx(0.5f * x); }

void weighted_sum_accumulate(float* out, const int8_t* weights, int rows, int cols, int stride,
                             const float* vec) {
  for (int i = 0; i < rows; ++i) {
    float sum = 0.0f;
    for (int j = 0; j < cols; ++j) sum += static_cast<float>(weights[i + j * stride]) * vec[j];
    out[i] += sum;
  }
}

void full_layer_compute(const FullLayer* layer, float* output, const float* input) {
  const int n = layer->unit_count;
  // output is overwritten before input is read, so the two must not overlap.
  for (int i = 0; i < n; ++i) output[i] = layer->biases[i];
  weighted_sum_accumulate(output, layer->in_weights, n, layer->input_count, n, input);
  for (int i = 0; i < n; ++i)
    output[i] = Activate(layer->activation_kind, output[i] * kWeightScale);
}

void recurrent_layer_compute(const RecurrentLayer* layer, float* state, const float* input) {
  const int n = layer->unit_count;
  const int m = layer->input_count;
  const int stride = 3 * n;
  float z[kMaxNeurons], r[kMaxNeurons], c[kMaxNeurons], gated[kMaxNeurons];
  for (int i = 0; i < n; ++i) {
    z[i] = layer->biases[i];
    r[i] = layer->biases[n + i];
    c[i] = layer->biases[2 * n + i];
  }
  weighted_sum_accumulate(z, layer->in_weights, n, m, stride, input);
  weighted_sum_accumulate(z, layer->state_weights, n, n, stride, state);
  weighted_sum_accumulate(r, layer->in_weights + n, n, m, stride, input);
  weighted_sum_accumulate(r, layer->state_weights + n, n, n, stride, state);
  for (int i = 0; i < n; ++i) {
    z[i] = sigmoid_approx(z[i] * kWeightScale);
    r[i] = sigmoid_approx(r[i] * kWeightScale);
    // The candidate sees the old state through the reset gate, so r must be final before c takes
    // in its state term.
    gated[i] = state[i] * r[i];
  }
  weighted_sum_accumulate(c, layer->in_weights + 2 * n, n, m, stride, input);
  weighted_sum_accumulate(c, layer->state_weights + 2 * n, n, n, stride, gated);
  for (int i = 0; i < n; ++i) c[i] = Activate(layer->activation_kind, c[i] * kWeightScale);
  // z is the share of old state kept: at z = 0.73, 27% of the candidate enters. The state is
  // written last because both gates and the candidate read its old values.
  for (int i = 0; i < n; ++i) state[i] = z[i] * state[i] + (1.0f - z[i]) * c[i];
}

}  // namespace tesmar_apm
