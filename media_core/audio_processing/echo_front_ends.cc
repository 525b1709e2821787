/*
 * Feeds far-end audio, passed through a noise generator, to a delay estimator as its reference and
 * matches near-end blocks against it. The leak detector turns matches into running millisecond
 * totals, while the aligner turns delays into a read position in its far-end history. Rates, mode
 * and offsets must be set in the records before the configure calls, which copy them into the
 * nested estimators. Far-end audio has to be fed before the near block it should be matched with.
 */
#include "media_core/audio_processing/echo_front_ends.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tesmar_apm {
namespace {

// Size of the stack buffers here. Functions that use one cut count to it first, so samples beyond
// 960 in a call are dropped.
constexpr int kMaxBlock = 960;
constexpr int kAlignerStartFill = 47040;

void SetupNoise(NoiseGenerator* noise, int rate) {
  noise->type = 1;
  noise->level = -85.0f;
  noise->sample_rate = rate;
  noise->mono = 1;
  NoiseGenerator_SetLevel(noise);
}

}  // namespace

void LeakDetector_Reset(LeakDetector* d) {
  d->matched_ms = 0.0f;
  d->far_active_ms = 0.0f;
  DelayEst_Reset(&d->estimator);
  NoiseGenerator_Reset(&d->noise);
  SpeechPresence_Reset(&d->far_presence);
}

void LeakDetector_Configure(LeakDetector* d) {
  d->estimator.reference_rate = d->reference_rate;
  d->estimator.near_rate = d->near_rate;
  DelayEst_PresetLeak(&d->estimator);
  DelayEst_Configure(&d->estimator);
  SetupNoise(&d->noise, d->reference_rate);
  d->far_presence.channels = 1;
  d->far_presence.sample_rate = d->reference_rate;
  SpeechPresence_Configure(&d->far_presence);
}

void LeakDetector_FeedFar(LeakDetector* d, const int16_t* samples, int count) {
  count = std::min(count, kMaxBlock);
  int16_t noisy[kMaxBlock];
  NoiseGenerator_Process(&d->noise, samples, count, noisy);
  DelayEst_FeedReference(&d->estimator, noisy, count);
  // Speech presence judges the original samples, not the noisy copy, so the generated noise cannot
  // count as far-end activity. At 16000 Hz an active block of 160 samples adds 10 ms.
  if (SpeechPresence_Process(&d->far_presence, samples, count))
    d->far_active_ms += count * 1000.0f / d->reference_rate;
}

int LeakDetector_CheckNear(LeakDetector* d, const int16_t* samples, int count) {
  DelayEst_MatchNear(&d->estimator, samples, count, 0);
  bool loud = false;
  // Loud means one sample with a magnitude above 600, since 600 * 600 = 360000. Matching has
  // already run by then, so quiet blocks still reach the estimator.
  for (int i = 0; i < count && !loud; ++i) loud = samples[i] * samples[i] > 360000;
  if (!loud || DelayEst_Similarity(&d->estimator) <= 0.69f) return 0;
  d->matched_ms += count * 1000.0f / d->near_rate;
  return 1;
}

void EchoDelay_Configure(EchoDelayEstimator* e) {
  e->estimator.reference_rate = e->reference_rate;
  e->estimator.near_rate = e->near_rate;
  e->near_delay.sample_rate = e->near_rate;
  e->near_delay.channels = 1;
  e->near_delay.delay_ms = static_cast<float>(e->offset_ms);
  DelayLine_SetDelay(&e->near_delay);
  if (e->mode == 1 || e->mode == 3) {
    DelayEst_PresetEchoLong(&e->estimator);
  } else {
    DelayEst_PresetEcho(&e->estimator);
  }
  DelayEst_Configure(&e->estimator);
  SetupNoise(&e->noise, e->reference_rate);
}

void EchoDelay_Reset(EchoDelayEstimator* e) {
  std::memset(e->near_delay.state, 0, sizeof(e->near_delay.state));
  DelayEst_Reset(&e->estimator);
  NoiseGenerator_Reset(&e->noise);
}

void EchoDelay_FeedFar(EchoDelayEstimator* e, const int16_t* samples, int count) {
  count = std::min(count, kMaxBlock);
  int16_t noisy[kMaxBlock];
  NoiseGenerator_Process(&e->noise, samples, count, noisy);
  DelayEst_FeedReference(&e->estimator, noisy, count);
}

int EchoDelay_Estimate(EchoDelayEstimator* e, float* delay_ms, const int16_t* samples, int count) {
  count = std::min(count, kMaxBlock);
  int16_t delayed[kMaxBlock];
  const int16_t* near = samples;
  // Delaying the near end by offset_ms raises the measured delay by the same amount, which is
  // subtracted again below. With an offset of 20, a measured 5 ms is returned as -15 ms.
  if (e->offset_ms > 0) {
    DelayLine_Process(&e->near_delay, samples, count, delayed);
    near = delayed;
  }
  DelayEst_MatchNear(&e->estimator, near, count, e->mode);
  const float d = DelayEst_SmoothedDelayMs(&e->estimator);
  if (d >= 0) {
    *delay_ms = d - e->offset_ms;
    return 1;
  }
  *delay_ms = -2345.6f;
  return 0;
}

void DelayAligner_Configure(DelayAligner* a) {
  a->estimator.reference_rate = a->reference_rate;
  a->estimator.near_rate = a->near_rate;
  a->estimator.mode = a->mode;
  // The nested estimator runs without an offset; the aligner's own offset, held to 0..50 ms, is
  // subtracted in DelayAligner_Align instead.
  a->estimator.offset_ms = 0;
  EchoDelay_Configure(&a->estimator);
  EchoDelay_Reset(&a->estimator);
  a->max_read_span = static_cast<int32_t>((a->estimator.estimator.max_delay_ms + 100) / 1000.0f *
                                          a->reference_rate);
  a->offset_ms = std::max(0, std::min(a->offset_ms, 50));
}

void DelayAligner_Reset(DelayAligner* a) {
  std::memset(a->far.samples, 0, sizeof(a->far.samples));
  // The history starts as zeros that count as filled, so an early read far behind the newest block
  // yields silence.
  a->far.count = kAlignerStartFill;
  a->read_position = 0;
  EchoDelay_Reset(&a->estimator);
  a->new_estimate = 0;
  a->enabled = 0;
  a->applied = 0;
  a->confirmations = 0;
  a->last_estimate = -12345.0f;
}

float DelayAligner_Align(DelayAligner* a, int16_t* out, int count, const int16_t* near) {
  if (!a->enabled) {
    std::fill(out, out + count, 0);
    return -123.0f;
  }
  const int fill = a->far.count;
  if (a->feed_reference == 1 && fill >= a->block_size) {
    EchoDelay_FeedFar(&a->estimator, a->far.samples + fill - a->block_size, a->block_size);
  }
  float e = 0.0f;
  const int s = EchoDelay_Estimate(&a->estimator, &e, near, count);
  const float d = std::max(e - a->offset_ms, 0.0f);
  // Without a known delay the newest block is handed out, and a pending new_estimate stays
  // pending.
  if (s == 0) {
    a->read_position = fill - a->block_size;
  } else if (a->new_estimate) {
    if (!a->applied) {
      a->applied_ms = a->candidate_ms = a->last_estimate;
      a->applied = 1;
    } else if (std::fabs(a->applied_ms - a->last_estimate) > 12.0f) {
      // A jump of more than 12 ms is applied only at its fourth identical sighting. With 100 ms
      // applied, the first 140 sets the candidate and a count of 1, and the fourth makes it 4.
      // Estimates within 12 ms in between leave the count alone.
      if (a->last_estimate == a->candidate_ms) {
        if (++a->confirmations > 3) a->applied_ms = a->last_estimate;
      } else {
        a->candidate_ms = a->last_estimate;
        a->confirmations = 1;
      }
    }
    a->new_estimate = 0;
    // With 47040 samples filled, 100 ms applied, 16000 Hz and blocks of 160, this gives 47040 -
    // 1600 - 160 = 45280.
    a->read_position =
        fill - static_cast<int>(a->applied_ms / 1000.0f * a->reference_rate) - a->block_size;
  } else {
    a->read_position += a->block_size;
  }
  const int top = fill - a->block_size;
  // Keeps the read inside the history. With 100 samples filled and a block of 160 the position is
  // 0, 100 samples are copied and the rest of out is zeroed.
  a->read_position = top < 0 ? 0 : std::max(0, std::min(a->read_position, top));
  const int available = std::max(0, std::min(count, fill - a->read_position));
  std::memcpy(out, a->far.samples + a->read_position, sizeof(int16_t) * available);
  std::fill(out + available, out + count, 0);
  // Stored last, so a delay applied above is the one measured by the previous call.
  a->last_estimate = d;
  return e;
}

}  // namespace tesmar_apm
