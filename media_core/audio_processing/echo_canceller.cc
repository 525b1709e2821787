/*
 * Cancels echo by steering an AecCore: it buffers far-end audio, works out the delay to hand the
 * core, and runs near-end frames through it. Far-end samples pass through a ring that cuts them
 * into partitions, while near-end calls take either a normal or an extended path, chosen by the
 * core's extended-filter flag. Both paths may start in a startup phase that lines up the far-end
 * buffer, then turn the reported sound-card delay and the core's buffered amount into a slowly
 * moving known_delay. The object must be created, then initialized, before audio or settings are
 * accepted; far-end audio is expected ahead of the near-end frames that contain its echo.
 */
#include "media_core/audio_processing/echo_canceller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "media_core/audio_processing/apm_log.h"
#include "media_core/audio_processing/sample_buffers.h"
#include "media_core/audio_processing/sparse_fir_filter.h"

namespace tesmar_apm {
namespace {

constexpr int kFarRing = 896;
constexpr int kPartition = aec::kBlock;
// Upper limit of start_size, in partitions. A 510 ms delay at 16 kHz gives 510 * 2 * 3 / 40 = 76
// in the fallback formula and is cut to 62.
constexpr int kMaxStartSize = 62;

// The filtered-delay step of both tracking modes: a persistent change moves the known delay
// after enough frames in a row.
void TrackKnownDelay(EchoCanceller* ec, int diff, bool persistent, int frames, int backoff) {
  // A move puts known_delay backoff samples below filtered_delay, so the next diff equals the
  // backoff (160 or 256). That lies between the caller's two thresholds (96 and 225, or 127 and
  // 384), which ends the run and keeps known_delay from moving again on small changes.
  if (persistent) {
    ec->last_delay_diff = static_cast<int16_t>(diff);
    ec->stable_frames++;
    if (ec->stable_frames >= frames) {
      ec->known_delay = ec->filtered_delay > backoff ? ec->filtered_delay - backoff : 0;
    }
  } else {
    ec->stable_frames = 0;
    ec->last_delay_diff = static_cast<int16_t>(diff);
  }
}

// Bands may be processed in place: equal pointers are skipped, since memcpy must not be given
// overlapping memory. Partly overlapping bands are not handled.
void CopyBands(const float* const* near, int bands, float* const* out, int length) {
  for (int b = 0; b < bands; ++b) {
    if (out[b] != near[b]) std::memcpy(out[b], near[b], sizeof(float) * length);
  }
}

// While startup_phase is set, copies the near end to the output unchanged and measures how steady
// the reported delay is; afterwards tracks the delay on each call and lets the core process the
// frame. A failed skew estimate gives a warning code, but the frame is still processed.
int NormalProcessing(EchoCanceller* ec, const float* const* near, int bands, float* const* out,
                     int length, int16_t delay_ms, int32_t skew_in) {
  int result = kAecOk;
  // Process has already raised negative delays to 0, so the result lies between 10 and 510 ms.
  const int delay = std::min<int>(delay_ms, 500) + 10;
  ec->buffer_delay_ms = static_cast<int16_t>(delay);
  if (ec->skew_mode) {
    // The first 25 calls are only counted, so no skew is estimated from them.
    if (ec->skew_frames < 25) {
      ec->skew_frames++;
    } else {
      float estimate = 0.0f;
      if (aec::aec_get_skew(ec->skew_estimator, skew_in, &estimate) != 0) {
        ec->skew = 0.0f;
        result = kAecBadParameterWarning;
      } else {
        ec->skew = estimate / (length * ec->resample_ratio);
      }
      // Decides whether BufferFarend resamples: a skew under 0.001, or the 0 left by a failed
      // estimate, turns resampling off.
      ec->skew_valid = std::fabs(ec->skew) >= 0.001f;
      ec->skew = std::max(-0.5f, std::min(1.0f, ec->skew));
    }
  }
  aec::AecCore* core = ec->core;
  // Counted here as in the extended mode, so the starvation watch compares far-end blocks with
  // near-end frames in both modes.
  ec->processed_frames++;
  if (!ec->startup_phase) {
    // Samples still missing between the reported delay and what the core holds, plus 20 ms. At 16
    // kHz with 50 ms and 640 samples held: 800 - 640 + 320 = 480. With 1100 held it is 20, less
    // than a partition, so the core is asked to shift one block and 128 is added for each block it
    // reports moved.
    int target =
        ec->rate_factor * delay * 8 - aec::aec_core_system_delay(core) + ec->rate_factor * 160;
    if (ec->skew_mode && ec->skew_valid) target -= 1;
    if (target < kPartition) target += kPartition * aec::aec_core_adjust_farend_buffer(core, 1);
    // One fifth of the new target goes in per call, and the initial -1 counts as 0: a first target
    // of 480 gives 96.
    ec->filtered_delay = static_cast<int16_t>(
        std::max(0, static_cast<int>(0.2f * target + 0.8f * std::max<int>(ec->filtered_delay, 0))));
    const int diff = ec->filtered_delay - ec->known_delay;
    // Two thresholds give hysteresis: a rise needs diff at 225 or more after a previous diff of at
    // least 96, a fall needs diff below 96 after one below 225. Falls need a known_delay above 0,
    // as there is nothing to lower otherwise.
    const bool persistent = (diff >= 225 && ec->last_delay_diff >= 96) ||
                            (diff < 96 && ec->known_delay > 0 && ec->last_delay_diff < 225);
    TrackKnownDelay(ec, diff, persistent, 26, 160);
    aec::aec_core_process_frames(core, near, bands, length, ec->known_delay, out);
    return result;
  }

  CopyBands(near, bands, out, length);
  // Number of 10 ms frames in this call (two 80-sample frames per 160 at 8000 Hz).
  const int frames_per_call = length / (ec->rate_factor * 80);
  if (ec->check_buffer_size) {
    ec->frame_count++;
    int distance = 0;
    if (ec->frame_count == 1) {
      ec->first_delay = static_cast<int16_t>(delay);
      ec->delay_sum = 0;
    } else {
      distance = std::abs(ec->first_delay - delay);
    }
    // The delay counts as steady while it stays within 20 % of the first one seen, or within 8 ms
    // when 20 % is less.
    const int threshold = std::max(static_cast<int>(0.2f * delay), 8);
    if (distance < threshold) {
      ec->check_count++;
      ec->delay_sum += delay;
      // After 60 ms of steady readings, start_size becomes three quarters of the mean delay in
      // 128-sample partitions. Six 16 kHz calls at 50 ms give 300 * 24 * 2 / (6 * 512) = 4.
      if (frames_per_call * ec->check_count >= 6) {
        ec->start_size =
            std::min(ec->delay_sum * 24 * ec->rate_factor / (ec->check_count * 512), kMaxStartSize);
        ec->check_buffer_size = 0;
      }
    } else {
      ec->check_count = 0;
    }
    // A delay that never settles must not hold startup forever: after 51 frames the current value
    // is used instead of a mean.
    if (frames_per_call * ec->frame_count >= 51) {
      ec->start_size = std::min(delay * ec->rate_factor * 3 / 40, kMaxStartSize);
      ec->check_buffer_size = 0;
    }
  }
  // Startup ends once the core holds start_size partitions; any surplus is passed on as the
  // adjustment. This call has already output the near end, so the core takes over from the next
  // one.
  if (!ec->check_buffer_size) {
    const int buffered = aec::aec_core_system_delay(core) / kPartition;
    if (buffered >= ec->start_size) {
      if (buffered > ec->start_size)
        aec::aec_core_adjust_farend_buffer(core, buffered - ec->start_size);
      ec->startup_phase = 0;
    }
  }
  return result;
}

// Unlike the normal path, this takes no skew reading and reports no warning. Delays of 500 ms or
// more are treated as implausible and replaced by 10 ms rather than capped.
void ExtendedProcessing(EchoCanceller* ec, const float* const* near, int bands, float* const* out,
                        int length, int delay) {
  aec::AecCore* core = ec->core;
  if (delay < 0) delay = 0;
  if (delay >= 500) delay = 10;
  // Without far-end audio there is no echo to model, so the near end passes through. ResetFarend
  // brings this state back until the next BufferFarend.
  if (!ec->far_seen) {
    CopyBands(near, bands, out, length);
    return;
  }
  ec->processed_frames++;
  if (ec->startup_phase) {
    const int startup_ms = std::max(delay, 10);
    const int target = startup_ms * ec->rate_factor * 8;
    // Can be negative when too little is buffered: 40 ms at 16 kHz wants 640 samples, and with 160
    // held this is -480 / 128 = -3, as the division truncates toward zero.
    const int overhead = (aec::aec_core_system_delay(core) - target) / kPartition;
    APM_LOG(
        "[core] target_delay = %d, startup_size_ms = %d, self->rate_factor = %d, sysdelay = %d, "
        "overhead_elements = %d\n",
        target, startup_ms, ec->rate_factor, aec::aec_core_system_delay(core), overhead);
    aec::aec_core_adjust_farend_buffer(core, overhead);
    ec->startup_phase = 0;
  }
  const int current = delay * 8 * ec->rate_factor - aec::aec_core_system_delay(core);
  // The delay filter is left alone while less than one partition is missing, so known_delay keeps
  // its last value.
  if (current >= kPartition) {
    int value = current + ec->rate_factor * 160;
    if (ec->skew_mode && ec->skew_valid) value -= 1;
    if (value < kPartition) {
      aec::aec_core_adjust_farend_buffer(core, 2);
      APM_LOG("AdjustFarendBufferSize\n");
    } else {
      // A negative filtered_delay means no estimate yet: the first takes half of current, later
      // ones move by 5 % per call.
      if (ec->filtered_delay < 0) {
        ec->filtered_delay = static_cast<int16_t>(std::max(0.0f, 0.5f * current));
      } else {
        ec->filtered_delay = static_cast<int16_t>(
            std::max(0, static_cast<int>(0.05f * current + 0.95f * ec->filtered_delay)));
      }
      const int diff = ec->filtered_delay - ec->known_delay;
      const bool persistent = (diff > 384 && ec->last_delay_diff > 127) ||
                              (diff <= 127 && ec->known_delay > 0 && ec->last_delay_diff <= 384);
      TrackKnownDelay(ec, diff, persistent, 26, 256);
    }
  }
  aec::aec_core_process_frames(core, near, bands, length, std::max(ec->known_delay, 0), out);
}

int RunProcessing(EchoCanceller* ec, const float* const* near, int bands, float* const* out,
                  int length, int16_t delay, int32_t skew) {
  if (aec::aec_core_extended_filter_enabled(ec->core)) {
    ExtendedProcessing(ec, near, bands, out, length, delay);
    return kAecOk;
  }
  return NormalProcessing(ec, near, bands, out, length, delay, skew);
}

}  // namespace

// Returns an object that still needs EchoCanceller_Init. If a part cannot be created, everything
// is released and null is returned.
EchoCanceller* EchoCanceller_Create() {
  auto* ec = new (std::nothrow) EchoCanceller();
  if (!ec) return nullptr;
  ec->core = aec::aec_core_create(0);
  ec->skew_estimator = aec::aec_resampler_create();
  ec->far_ring = ElementRing_Create(kFarRing, sizeof(float));
  ec->in_ring_8k = ElementRing_Create(480, sizeof(float));
  ec->out_ring_8k = ElementRing_Create(480, sizeof(float));
  if (!ec->core || !ec->skew_estimator || !ec->far_ring || !ec->in_ring_8k || !ec->out_ring_8k) {
    EchoCanceller_Free(ec);
    return nullptr;
  }
  return ec;
}

void EchoCanceller_Free(EchoCanceller* ec) {
  if (!ec) return;
  aec::aec_core_free(ec->core);
  aec::aec_resampler_free(ec->skew_estimator);
  ElementRing_Free(ec->far_ring);
  ElementRing_Free(ec->in_ring_8k);
  ElementRing_Free(ec->out_ring_8k);
  delete ec;
}

int EchoCanceller_Init(EchoCanceller* ec, int rate, int sound_card_rate) {
  if (!ec) return kAecNullPointer;
  if (rate != 8000 && rate != 16000 && rate != 32000 && rate != 48000) return kAecBadParameter;
  if (sound_card_rate < 1 || sound_card_rate > 96000) return kAecBadParameter;
  ec->sample_rate = rate;
  ec->sound_card_rate = sound_card_rate;
  if (aec::aec_core_init(ec->core, rate) != 0) return kAecInitFailed;
  if (aec::aec_resampler_init(ec->skew_estimator, sound_card_rate) != 0) return kAecInitFailed;
  ElementRing_Init(ec->far_ring);
  // Steps back one partition so that the first 128 far-end samples already complete the
  // two-partition read in BufferFarend.
  ElementRing_MoveRead(ec->far_ring, -kPartition);
  // Must come before the SetConfig call below, which refuses an object without this mark.
  ec->initialized = 42;
  // Above 16 kHz the input comes split into bands, so all delay arithmetic runs at 16 kHz and
  // rate_factor is 2; at 8 kHz it is 1.
  ec->split_rate = rate > 16000 ? 16000 : rate;
  ec->rate_factor = ec->split_rate / 8000;
  ec->resample_ratio = static_cast<float>(sound_card_rate) / ec->split_rate;
  // The normal path with a delay-agnostic core skips startup and processes from the first frame.
  // The flags are read here, so changing them later does not alter startup_phase.
  ec->startup_phase = (aec::aec_core_extended_filter_enabled(ec->core) ||
                       !aec::aec_core_delay_agnostic_enabled(ec->core))
                          ? 1
                          : 0;
  ec->check_buffer_size = 1;
  ec->filtered_delay = -1;
  ec->check_count = ec->frame_count = 0;
  ec->first_delay = 0;
  ec->delay_sum = 0;
  ec->start_size = 0;
  ec->buffer_delay_ms = 0;
  ec->known_delay = 0;
  ec->last_delay_diff = 0;
  ec->stable_frames = 0;
  ec->skew_frames = 0;
  ec->skew = 0.0f;
  ec->skew_valid = 0;
  ec->far_seen = 0;
  // Each Init returns to these settings; a caller's own SetConfig has to follow it.
  EchoCanceller_SetConfig(ec, 2, 0, 0, 1);
  ElementRing_Init(ec->in_ring_8k);
  ElementRing_Init(ec->out_ring_8k);
  ec->far_blocks = ec->processed_frames = ec->previous_diff = ec->watch_frames = 0;
  ec->output_level = ec->watch_max = 0;
  return kAecOk;
}

// All arguments are checked before anything is stored, so a rejected call leaves the old settings
// in place.
int EchoCanceller_SetConfig(EchoCanceller* ec, int nlp_mode, int skew_mode, int metrics_mode,
                            int delay_logging) {
  if (!ec) return kAecNullPointer;
  if (ec->initialized != 42) return kAecUninitialized;
  if (nlp_mode < 0 || nlp_mode > 4 || skew_mode < 0 || skew_mode > 1 || metrics_mode < 0 ||
      metrics_mode > 1 || delay_logging < 0 || delay_logging > 1) {
    return kAecBadParameter;
  }
  ec->skew_mode = static_cast<int16_t>(skew_mode);
  aec::aec_core_set_config(ec->core, nlp_mode, metrics_mode, delay_logging);
  return kAecOk;
}

int EchoCanceller_BufferFarend(EchoCanceller* ec, const float* samples, int count) {
  if (!ec) return kAecNullPointer;
  if (!samples) return kAecNullPointer;
  if (ec->initialized != 42) return kAecUninitialized;
  if (count != 80 && count != 160) return kAecBadParameter;
  float resampled[640];
  const float* far = samples;
  if (ec->skew_mode && ec->skew_valid) {
    int new_count = count;
    aec::aec_resample_linear(ec->skew_estimator, samples, count, ec->skew, resampled, &new_count);
    far = resampled;
    count = new_count;
  }
  ec->far_seen = 1;
  // Adds the count after resampling, so the system delay matches the samples really written to the
  // ring.
  aec::aec_core_set_system_delay(ec->core, aec::aec_core_system_delay(ec->core) + count);
  ElementRing_Write(ec->far_ring, far, static_cast<size_t>(count));
  // Each pass reads two partitions, hands the newer one to the core and steps back by one, a net
  // advance of 128. From the 128 samples Init leaves, four writes of 160 yield 1, 1, 1 and 2
  // blocks, ending at 128 again.
  while (ElementRing_AvailableRead(ec->far_ring) > 255) {
    float block[2 * kPartition];
    void* ptr = nullptr;
    ElementRing_Read(ec->far_ring, &ptr, block, 2 * kPartition);
    aec::aec_core_buffer_farend_block(ec->core, static_cast<float*>(ptr) + kPartition);
    ElementRing_MoveRead(ec->far_ring, -kPartition);
  }
  ec->far_blocks++;
  return kAecOk;
}

int EchoCanceller_Process(EchoCanceller* ec, const float* const* near, int bands, float* const* out,
                          int length, int16_t sound_card_delay_ms, int32_t skew) {
  if (!ec) return kAecNullPointer;
  if (!out || !near) return kAecNullPointer;
  if (ec->initialized != 42) return kAecUninitialized;
  if (length != 80 && length != 160) return kAecBadParameter;
  int result = kAecOk;
  int16_t delay = sound_card_delay_ms;
  if (delay < 0) {
    delay = 0;
    result = kAecBadParameterWarning;
  } else if (delay > 500) {
    // The value is left as it is, because the two processing paths treat long delays differently.
    result = kAecBadParameterWarning;
  }
  // At 8 kHz the core still gets 160-sample frames, so 80-sample calls are paired through the
  // rings. The first such call outputs silence, and the output then lags by 80 samples; calls of
  // 160 have no such lag.
  if (ec->sample_rate == 8000) {
    if (ElementRing_AvailableWrite(ec->in_ring_8k) >= static_cast<size_t>(length))
      ElementRing_Write(ec->in_ring_8k, near[0], static_cast<size_t>(length));
    if (ElementRing_AvailableRead(ec->in_ring_8k) >= aec::kFrame) {
      float frame[aec::kFrame];
      ElementRing_Read(ec->in_ring_8k, nullptr, frame, aec::kFrame);
      const float* in_bands[1] = {frame};
      float* out_bands[1] = {ec->work};
      const int r = RunProcessing(ec, in_bands, 1, out_bands, aec::kFrame, delay, skew);
      if (r != kAecOk) result = r;
      ElementRing_Write(ec->out_ring_8k, ec->work, aec::kFrame);
    }
    if (ElementRing_AvailableRead(ec->out_ring_8k) >= static_cast<size_t>(length)) {
      ElementRing_Read(ec->out_ring_8k, nullptr, out[0], static_cast<size_t>(length));
    } else {
      std::fill(out[0], out[0] + length, 0.0f);
    }
  } else {
    const int r = RunProcessing(ec, near, bands, out, length, delay, skew);
    if (r != kAecOk) result = r;
  }

  int16_t out16[aec::kFrame];
  for (int i = 0; i < length; ++i) out16[i] = FloatToInt16(out[0][i]);
  ec->watch_max = std::max(ec->watch_max, MaxAbsInt16(out16, static_cast<size_t>(length)));
  // Every 500 calls the output peak is published and the far-end surplus is compared with the
  // previous window's. If it grew by more than 20 (2 to 30 gives -28) and the core holds over 20
  // far-end blocks, the far end is reset.
  if (++ec->watch_frames == 500) {
    ec->output_level = ec->watch_max;
    ec->watch_max = 0;
    ec->watch_frames = 0;
    const int diff = ec->far_blocks - ec->processed_frames;
    if (ec->previous_diff - diff < -20 && aec::aec_core_farend_blocks(ec->core) > 20) {
      EchoCanceller_ResetFarend(ec);
      ec->far_blocks = ec->processed_frames = 0;
      APM_LOG("there is bigger diff far buffer reset");
    }
    ec->previous_diff = diff;
  }
  return result;
}

// Like the setters after it, this passes straight to the core without checking the initialized
// mark, and returns -1 for a null object.
int EchoCanceller_EnableMdf(EchoCanceller* ec, int enable) {
  if (!ec) return -1;
  aec::aec_core_enable_mdf(ec->core, enable);
  return 0;
}

int EchoCanceller_EnableExtendedFilter(EchoCanceller* ec, int enable) {
  if (!ec) return -1;
  aec::aec_core_enable_extended_filter(ec->core, enable);
  return 0;
}

int EchoCanceller_EnableRefinedFilter(EchoCanceller* ec, int enable) {
  if (!ec) return -1;
  aec::aec_core_enable_refined_filter(ec->core, enable != 0);
  return 0;
}

int EchoCanceller_SetDelayAgnostic(EchoCanceller* ec, int mode) {
  if (!ec) return -1;
  aec::aec_core_enable_delay_agnostic(ec->core, mode);
  return 0;
}

int EchoCanceller_SetActiveBlocks(EchoCanceller* ec, int blocks) {
  if (!ec) return -1;
  aec::aec_core_set_mdf_partitions(ec->core, blocks);
  return 0;
}

int EchoCanceller_EnableDump(EchoCanceller* ec, int enable, const char* dir) {
  if (!ec) return -1;
  // The directory is set before the switch so that the core has it when dumping turns on.
  aec::aec_core_set_dump_dir(ec->core, dir);
  aec::aec_core_enable_dump(ec->core, enable, 0);
  return 0;
}

int EchoCanceller_ResetFarend(EchoCanceller* ec) {
  if (!ec) return -1;
  ec->far_seen = 0;
  aec::aec_core_reset_farend(ec->core);
  return 0;
}

int EchoCanceller_GetInfo(const EchoCanceller* ec, AecInfo* info) {
  if (!ec || !info) return kAecNullPointer;
  if (ec->initialized != 42) return kAecUninitialized;
  const aec::AecCore* core = ec->core;
  info->delayIdx = core->delay_idx;
  info->estDelay = aec::delay_estimator_last_delay(core->delay_estimator);
  info->qua = aec::delay_estimator_last_delay_quality(core->delay_estimator);
  info->ecSt = core->echo_state;
  info->nlpG = core->nlp_gain_hband;
  int32_t resets = 0;
  mdf_echo_ctl(core->mdf, 34, &resets);
  info->divN = resets;
  // Peak of the last full 500-call window, 0 until the first one completes.
  info->level = ec->output_level;
  info->diff = ec->far_blocks - ec->processed_frames;
  aec::EchoStats stats[3];
  float fraction = 0.0f;
  aec::aec_core_get_echo_stats(core, &stats[0], &stats[1], &stats[2], &fraction);
  for (int s = 0; s < 3; ++s) {
    const aec::EchoStats& e = stats[s];
    info->metrics[s][0] = static_cast<int32_t>(e.instant);
    // -100 stands for no value. Otherwise the upper mean is weighted over the plain one: himean 20
    // and average 10 give 14 + 3 = 17.
    info->metrics[s][1] = (e.himean > -100 && e.average > -100)
                              ? static_cast<int32_t>(0.7f * e.himean + 0.3f * e.average)
                              : -100;
    info->metrics[s][2] = static_cast<int32_t>(e.max);
    info->metrics[s][3] = e.min < 100 ? static_cast<int32_t>(e.min) : -100;
  }
  // The fourth row repeats the sum of the first two rows' weighted means in all its columns, or
  // -100 if either is missing, so the marker is never added in as a level.
  const int sum = (info->metrics[0][1] <= -100 || info->metrics[1][1] <= -100)
                      ? -100
                      : info->metrics[0][1] + info->metrics[1][1];
  for (int i = 0; i < 4; ++i) info->metrics[3][i] = sum;
  return kAecOk;
}

}  // namespace tesmar_apm
