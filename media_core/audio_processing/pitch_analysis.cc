/*
 * Finds the pitch lag of a frame by normalised correlation and smooths the sequence of lags over
 * time. Pitch_Estimate removes the mean, runs both filters, keeps the previous filtered frame as
 * history and returns a lag in samples, or 0 for no pitch. PitchTrack_Update takes one lag per
 * call, drops isolated values and jumps, and answers some calls late. Pitch_Init sets only
 * coefficients and limits; the running state is cleared by Pitch_ResetFilters and
 * PitchTrack_Reset.
 */
#include "media_core/audio_processing/pitch_analysis.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "media_core/audio_processing/sample_buffers.h"

namespace tesmar_apm {

// count must not be zero, since the sum is divided by it.
float Samples_Mean(const int16_t* samples, int count) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i) sum += samples[i];
  return static_cast<float>(sum / count);
}

// Reads back to x[-lag], so the caller must own lag samples before x. The result lies between -1
// and 1 up to rounding, and silence on either side gives 0 instead of a division by zero.
float Samples_NormCorrelation(const int16_t* x, int lag, int count) {
  double cross = 0.0, e0 = 0.0, e1 = 0.0;
  for (int i = 0; i < count; ++i) {
    cross += static_cast<double>(x[i]) * x[i - lag];
    e0 += static_cast<double>(x[i]) * x[i];
    e1 += static_cast<double>(x[i - lag]) * x[i - lag];
  }
  const double energy = std::sqrt(e0 * e1);
  return energy > 0.0 ? static_cast<float>(cross / energy) : 0.0f;
}

void BlockFilter_Process(BlockFilter* f, const int16_t* input, int count, int16_t* output) {
  if (f->mode == 2) {
    const int length = f->numerator_length;
    for (int i = 0; i < count; ++i) {
      const int16_t x = input[i];
      // The ring slot at average_index holds the oldest sample, so one subtraction and one
      // addition update the sum. It is an integer sum and gathers no rounding error. Reading the
      // input before writing the output lets both be the same array.
      f->average_sum += x - f->input_history[f->average_index];
      f->input_history[f->average_index] = x;
      output[i] = static_cast<int16_t>(static_cast<float>(f->average_sum) * (1.0f / length));
      f->average_index = (f->average_index + 1) % length;
    }
    return;
  }
  const int nb = f->numerator_length, na = f->denominator_length;
  for (int n = 0; n < count; ++n) {
    for (int k = 0; k < na - 1; ++k) {
      // Flushing tiny feedback values stops a decaying tail from lingering in very small floats
      // after the input goes silent.
      if (std::fabs(f->output_history[k]) < 1e-6f) f->output_history[k] = 0.0f;
    }
    const int16_t x = input[n];
    // Histories hold the newest value first.
    float y = f->b[0] * x;
    for (int j = 1; j < nb; ++j) y += f->b[j] * f->input_history[j - 1];
    // a[0] is taken as 1 and never applied. The feedback uses the float y, so the conversion to 16
    // bits does not enter the recursion.
    for (int k = 1; k < na; ++k) y -= f->a[k] * f->output_history[k - 1];
    for (int j = nb - 2; j > 0; --j) f->input_history[j] = f->input_history[j - 1];
    if (nb > 1) f->input_history[0] = x;
    for (int k = na - 2; k > 0; --k) f->output_history[k] = f->output_history[k - 1];
    if (na > 1) f->output_history[0] = y;
    output[n] = FloatToInt16(y);
  }
}

void Pitch_ResetFilters(PitchAnalysis* p) {
  memset(p->buffer, 0, sizeof(p->buffer));
  for (BlockFilter* f : {&p->filter1, &p->filter2}) {
    memset(f->input_history, 0, sizeof(f->input_history));
    memset(f->output_history, 0, sizeof(f->output_history));
    f->average_index = 0;
    f->average_sum = 0;
  }
  p->enabled = 1;
}

void Pitch_InitFilters(PitchAnalysis* p) {
  // The coefficients sum to 0.021972 over 0.0220, a gain of about 1 for constant input, and the
  // numerator cancels at half the sample rate: a low-pass.
  static constexpr float kB[6] = {0.008233f, -0.004879f, 0.007632f,
                                  0.007632f, -0.004879f, 0.008233f};
  static constexpr float kA[6] = {1.0f, -3.6868f, 5.8926f, -5.0085f, 2.2518f, -0.4271f};
  BlockFilter& f1 = p->filter1;
  f1.mode = 0;
  f1.channels = 1;
  f1.numerator_length = 6;
  f1.denominator_length = 6;
  memcpy(f1.b, kB, sizeof(kB));
  memcpy(f1.a, kA, sizeof(kA));
  BlockFilter& f2 = p->filter2;
  f2.mode = 2;
  f2.channels = 1;
  f2.numerator_length = 9;
}

void Pitch_Init(PitchAnalysis* p) {
  Pitch_InitFilters(p);
  p->energy_threshold_db = 30.0f;
  p->score_threshold = 1.0f;
  PitchTrack& t = p->track;
  t.look_back = 1;
  t.look_ahead = 1;
  t.average_length = 1;
  t.minimum_run = 2;
  for (int32_t& j : t.jump_limit) j = 20;
}

int Pitch_Estimate(PitchAnalysis* p, const int16_t* samples) {
  p->score = 0.0f;
  const float mean = Samples_Mean(samples, kPitchFrame);
  int16_t frame[kPitchFrame];
  for (int i = 0; i < kPitchFrame; ++i) frame[i] = static_cast<int16_t>(samples[i] - mean);
  BlockFilter_Process(&p->filter1, frame, kPitchFrame, frame);
  BlockFilter_Process(&p->filter2, frame, kPitchFrame, frame);
  // Runs before the energy test, so a quiet or disabled frame still becomes the history that the
  // next frame's lags reach into. The longest lag, 147, must fit in kPitchFrame.
  memmove(p->buffer, p->buffer + kPitchFrame, kPitchFrame * sizeof(int16_t));
  memcpy(p->buffer + kPitchFrame, frame, kPitchFrame * sizeof(int16_t));
  double energy = 0.0;
  const int16_t* x = p->buffer + kPitchFrame;
  for (int i = 0; i < kPitchFrame; ++i) energy += static_cast<double>(x[i]) * x[i];
  // 30 dB is a mean square of 1000; the small addend keeps log10 away from zero.
  if (!(10.0 * std::log10(energy / kPitchFrame + 1e-12) > p->energy_threshold_db) || !p->enabled) {
    return 0;
  }
  struct Range {
    int from, to;
  } ranges[3] = {{80, 147}, {40, 79}, {20, 39}};
  float c[3];
  int lag[3];
  for (int r = 0; r < 3; ++r) {
    c[r] = -2.0f;
    lag[r] = ranges[r].from;
    for (int l = ranges[r].from; l <= ranges[r].to; ++l) {
      const float v = Samples_NormCorrelation(x, l, kPitchFrame);
      // The strict comparison keeps the shortest lag among equals.
      if (v > c[r]) {
        c[r] = v;
        lag[r] = l;
      }
    }
  }
  float best = c[0];
  int best_lag = lag[0];
  // A periodic signal also correlates at multiples of its period, so a shorter range wins if it
  // comes within 4 percent. With 0.80, 0.78 and 0.50, the second passes 0.768, the third misses
  // 0.7488, and the score is 0.693 + 0.78 = 1.473.
  if (c[1] >= 0.96f * c[0]) {
    best = c[1];
    best_lag = lag[1];
  }
  if (c[2] >= 0.96f * best) {
    best = c[2];
    best_lag = lag[2];
  }
  p->score = (c[0] + c[1] + c[2]) / 3.0f + best;
  return p->score > p->score_threshold ? best_lag : 0;
}

void PitchTrack_Reset(PitchTrack* t) {
  memset(t->raw, 0, sizeof(t->raw));
  memset(t->accepted, 0, sizeof(t->accepted));
  t->jump = 0;
  t->moving_sum = 0;
  t->run = 0;
  t->outputs = 0;
  t->mean_output = 0.0f;
  t->last_output = 0.0f;
}

float PitchTrack_Update(PitchTrack* t, int lag) {
  memmove(t->raw, t->raw + 1, 5 * sizeof(int32_t));
  t->raw[5] = lag;
  const int B = t->look_back, F = t->look_ahead;
  // The value judged is B calls old, so that newer lags can confirm it. B may be at most 4, and B
  // + F at most 5, to stay inside raw.
  const int test = t->raw[5 - B];
  const int before = t->raw[4 - B];
  const int after = t->raw[6 - B < 6 ? 6 - B : 5];
  int v = test;
  for (int i = 1; i <= F && v != 0; ++i) {
    if (t->raw[5 - B - i] == 0) v = 0;
  }
  for (int i = 1; i <= B && v != 0; ++i) {
    if (t->raw[5 - B + i] == 0) v = 0;
  }
  if (v == 0 || before == 0 || after == 0) {
    // A jump costs one value, not the new level. With the limits of 20, lags 60, 60, 60, 100, 100
    // lose the last 60, which sets jump; the first 100 is then not tested against the 60 before it
    // and is accepted.
    t->jump = 0;
  } else if (((test - before > t->jump_limit[0] || test - before < -t->jump_limit[1]) &&
              t->jump == 0) ||
             test - after > t->jump_limit[2] || test - after < -t->jump_limit[3]) {
    v = 0;
    t->jump = 1;
  }
  const int A = t->average_length;
  // Must be read before the shift: it is the value leaving the window of the last A entries.
  const int dropped = t->accepted[50 - A];
  memmove(t->accepted, t->accepted + 1, 49 * sizeof(int32_t));
  t->accepted[49] = v;
  t->moving_sum += v - dropped;
  t->run = v != 0 ? t->run + 1 : 0;
  float output = 0.0f;
  // With minimum_run 2, output starts at the third accepted value in a row. Rejected values sit in
  // the sum as zeros, so A should not exceed minimum_run + 1.
  if (t->run > t->minimum_run) {
    output = static_cast<float>(t->moving_sum) / A;
    ++t->outputs;
    // Running mean over the non-zero outputs only: 100 then 110 gives 105.
    t->mean_output = (output + t->mean_output * (t->outputs - 1)) / t->outputs;
  }
  t->last_output = output;
  return output;
}

}  // namespace tesmar_apm
