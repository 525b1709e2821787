// The core's echo measurements (echo return loss, its enhancement and the non-linear stage's
// attenuation from block power means) and the clock-skew resampler of the far end.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "media_core/audio_processing/aec_core.h"
#include "media_core/audio_processing/apm_log.h"

namespace tesmar_apm {
namespace aec {

// Keeps the running echo measurements and evens out clock drift of the far end. aec_metrics_update
// feeds four level meters; their frame means build long-term means and a slowly rising minimum,
// which decide when a divergence vote is taken and when echo_stats_update gets a new ratio. The
// resampler works apart from this: aec_get_skew reduces 400 raw readings to one drift estimate,
// while aec_resample_linear carries a fractional read position between calls. Both parts keep
// state, so they need their reset or init first and their blocks in order.
void power_level_update(PowerLevel* level, float power) {
  block_average_add(&level->frame_level, power);
  if (block_average_at_start(&level->frame_level)) {
    const float m = block_average_latest(&level->frame_level);
    if (m > 0) {
      // Without a lower mean the minimum creeps up by 0.1% a frame, from 1000 to 1001 for example,
      // so it can follow a floor that has risen. Zero means are kept out, since a minimum of zero
      // could not grow again.
      level->min_level = m < level->min_level ? m : level->min_level * 1.001f;
    }
    block_average_add(&level->average_level, m);
  }
}

void echo_stats_reset(EchoStats* s) { *s = EchoStats(); }

void echo_stats_update(EchoStats* s, float numerator, float denominator) {
  APM_CHECK(numerator >= 0);
  APM_CHECK(denominator >= 0);
  // The 1e-10 offsets keep the logarithms finite at zero power: 1000 over 10 gives 20 dB, 0 over 0
  // gives 0 dB.
  s->instant = 10.0f * (std::log10(numerator + 1e-10f) - std::log10(denominator + 1e-10f));
  if (s->instant > s->max) s->max = s->instant;
  if (s->instant < s->min) s->min = s->instant;
  s->counter++;
  APM_CHECK(0 != s->counter);
  s->sum += s->instant;
  s->average = s->sum / s->counter;
  if (s->instant > s->average) {
    s->hicounter++;
    APM_CHECK(0 != s->hicounter);
    s->hisum += s->instant;
    s->himean = s->hisum / s->hicounter;
  }
}

void aec_metrics_reset(AecCore* c) {
  for (PowerLevel* p : {&c->far_level_meter, &c->near_level_meter, &c->linout_level_meter,
                        &c->nlpout_level_meter}) {
    block_average_reset(&p->frame_level);
    block_average_reset(&p->average_level);
    // The huge start value lets the first ordinary frame mean become the minimum.
    p->min_level = 1e17f;
  }
  echo_stats_reset(&c->erl);
  echo_stats_reset(&c->erle);
  echo_stats_reset(&c->a_nlp);
  c->divergent_filter_fraction = DivergentFilterFraction();
  c->state_counter = 0;
}

void aec_metrics_update(AecCore* c, float far_energy, float near_energy, float linear_energy,
                        float output_energy) {
  power_level_update(&c->far_level_meter, far_energy / kBlock);
  power_level_update(&c->near_level_meter, near_energy / kBlock);
  power_level_update(&c->linout_level_meter, linear_energy / kBlock);
  power_level_update(&c->nlpout_level_meter, output_energy / kBlock);
  // The suppressor stores 0, 1, 500 or 1000 in echo_state; the non-zero values count alike, as one
  // echo block.
  if (c->echo_state) c->state_counter++;
  if (block_average_at_start(&c->linout_level_meter.frame_level)) {
    const float near_mean = block_average_latest(&c->near_level_meter.frame_level);
    const float lin_mean = block_average_latest(&c->linout_level_meter.frame_level);
    const float out_mean = block_average_latest(&c->nlpout_level_meter.frame_level);
    DivergentFilterFraction* d = &c->divergent_filter_fraction;
    // A divergence vote needs output well above its floor and a linear output louder than the near
    // end by 1% and by at least 1: over 1010 for a near mean of 1000, over 51 for 50.
    if (out_mean > 40.0f * c->nlpout_level_meter.min_level &&
        lin_mean - near_mean > std::max(0.01f * near_mean, 1.0f)) {
      d->occurrence++;
    }
    if (++d->count == 50) {
      d->fraction = static_cast<float>(d->occurrence) / 50.0f;
      d->count = d->occurrence = 0;
    }
  }
  const PowerLevel& far = c->far_level_meter;
  // The long-term average moves only when a frame mean completes, so the second test keeps one
  // finished window from being evaluated again on the blocks that follow.
  if (block_average_at_start(&far.average_level) && block_average_at_start(&far.frame_level)) {
    const float far_long = block_average_latest(&far.average_level);
    const float factor = far.min_level >= 300000.0f ? 8.0f : 40.0f;
    if (c->state_counter > 100 && far_long > factor * far.min_level) {
      const float near_long = block_average_latest(&c->near_level_meter.average_level);
      const float lin_long = block_average_latest(&c->linout_level_meter.average_level);
      const float out_long = block_average_latest(&c->nlpout_level_meter.average_level);
      echo_stats_update(&c->erl, far_long, near_long);
      echo_stats_update(&c->a_nlp, near_long, lin_long);
      echo_stats_update(&c->erle, near_long, out_long);
    }
    // Cleared even when no statistics were taken, so the 100 echo blocks must fall within one long
    // window.
    c->state_counter = 0;
  }
}

AecSkewResampler* aec_resampler_create() { return new (std::nothrow) AecSkewResampler(); }

int aec_resampler_init(AecSkewResampler* r, int device_rate) {
  std::memset(r->buffer, 0, sizeof(r->buffer));
  r->position = 0.0f;
  std::memset(r->raw_skew, 0, sizeof(r->raw_skew));
  r->raw_index = 0;
  r->skew_estimate = 0.0f;
  r->device_rate = device_rate;
  return 0;
}

void aec_resampler_free(AecSkewResampler* r) { delete r; }

int aec_resample_linear(AecSkewResampler* r, const float* in, int count, float skew, float* out,
                        int* out_count) {
  count = std::min(count, 320);
  std::memcpy(r->buffer + 161, in, sizeof(float) * count);
  const float ratio = 1.0f + skew;
  // y[0] is the last sample of the previous call, so interpolation can read y[f + 1] up to
  // y[count] without future input, at the price of one sample of delay.
  const float* y = r->buffer + 160;
  int m = 0;
  for (;; ++m) {
    const float t = ratio * m + r->position;
    const int f = static_cast<int>(std::floor(t));
    if (f >= count || m >= 640 - 161) break;
    out[m] = f < 0 ? y[0] : y[f] + (t - f) * (y[f + 1] - y[f]);
  }
  *out_count = m;
  // The overshoot carries into the next call: 80 samples at skew 0.01 from position 0 give 80
  // outputs and leave 0.8.
  r->position += m * ratio - count;
  std::memmove(r->buffer, r->buffer + count, sizeof(float) * (640 - count));
  return 0;
}

int aec_get_skew(AecSkewResampler* r, int raw_skew, float* estimate) {
  // While readings are being collected, estimate is left untouched although 0 is returned.
  if (r->raw_index < 400) {
    r->raw_skew[r->raw_index++] = raw_skew;
    return 0;
  }
  if (r->raw_index == 400) {
    r->raw_index++;
    const int outer = static_cast<int>(0.04 * r->device_rate);
    const int inner = static_cast<int>(0.0025 * r->device_rate);
    float mean = 0.0f, dev = 0.0f;
    int n = 0;
    for (int v : r->raw_skew) {
      if (v < outer && v > -outer) {
        mean += v;
        ++n;
      }
    }
    if (n == 0) return -1;
    mean /= n;
    for (int v : r->raw_skew)
      if (v < outer && v > -outer) dev += std::fabs(v - mean);
    dev /= n;
    // The extra 1 on both sides keeps the open interval from being empty when the deviation is
    // zero: mean 10 still accepts 10.
    const int upper = static_cast<int>(mean + 5 * dev + 1);
    const int lower = static_cast<int>(mean - 5 * dev - 1);
    double sum_y = 0, sum_n = 0, sum_nn = 0, sum_ny = 0, running = 0;
    int used = 0;
    for (int v : r->raw_skew) {
      if ((v < inner && v > -inner) || (v > lower && v < upper)) {
        // The slope of the accumulated readings over their count is the drift per reading: 3, 3, 3
        // accumulates to 3, 6, 9 and yields (42 - 36) / (14 - 12) = 3.
        running += v;
        ++used;
        sum_y += running;
        sum_n += used;
        sum_nn += static_cast<double>(used) * used;
        sum_ny += used * running;
      }
    }
    if (used == 0) return -1;
    const double mean_n = sum_n / used;
    const double denominator = sum_nn - mean_n * sum_n;
    r->skew_estimate =
        denominator == 0 ? 0.0f : static_cast<float>((sum_ny - mean_n * sum_y) / denominator);
  }
  *estimate = r->skew_estimate;
  return 0;
}

}  // namespace aec
}  // namespace tesmar_apm
