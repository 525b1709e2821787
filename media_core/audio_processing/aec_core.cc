/*
 * Regroups 160-sample near-end frames into 128-sample blocks, subtracts a filtered copy of the
 * queued far end and hands back 160-sample frames through an output queue that starts with 96
 * silent samples. A caller creates a core, runs aec_core_init and applies its settings after that,
 * since init puts several back to defaults. For each frame the far-end read position is corrected
 * first, from the reported delay or from the delay estimator, and ProcessBlock then runs once or
 * twice. The two far-end rings are written and moved in step, so their positions must stay equal.
 */
#include "media_core/audio_processing/aec_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "media_core/audio_processing/apm_log.h"
#include "media_core/audio_processing/sample_buffers.h"

namespace tesmar_apm {
namespace aec {
namespace {

// Depth of the delay search in blocks of 128 samples; 100 blocks are 12800 samples, or 0.8 s at 16
// kHz.
constexpr int kHistory = 100;
// The MDF canceller is given its filter length in samples, hence the partition count times the
// block size.
constexpr int kMdfFilterLength = kExtendedPartitions * kBlock;

int g_dump_counter = 0;  // numbers the dump files of every core in the process

// ---- far-end block buffers ----

void FarBuffer_Create(FarendBlockBuffer* b) {
  // One ring element is a whole block of 128 floats, so positions, sizes and moves in the
  // FarBuffer functions count blocks, not samples.
  b->ring = ElementRing_Create(kFarBlocks, sizeof(float) * kBlock);
  APM_CHECK(b->ring);  // "buffer_"
}

// The count of elements written is not looked at, so room has to be made first, as
// aec_core_buffer_farend_block does by emptying a full ring.
void FarBuffer_Insert(FarendBlockBuffer* b, const float* block) {
  ElementRing_Write(b->ring, block, 1);
}

// The previous and the current block; the read position ends one block further on.
void FarBuffer_ExtractExtended(FarendBlockBuffer* b, float* extended) {
  // Stepping back one and reading two nets one block forward, so consecutive calls overlap by a
  // block: blocks 4 and 5, then 5 and 6.
  ElementRing_MoveRead(b->ring, -1);
  void* ptr = nullptr;
  // ptr can come back pointing into the ring's own storage or at extended, so the copies below run
  // only when the data is not already in place.
  const size_t got = ElementRing_Read(b->ring, &ptr, extended, 2);
  if (got == 2) {
    if (ptr != extended) std::memcpy(extended, ptr, sizeof(float) * 2 * kBlock);
  } else {
    // Underrun: what was there, silence after it.
    if (got > 0 && ptr != extended) std::memcpy(extended, ptr, sizeof(float) * kBlock * got);
    // With got at 1 the silence starts at sample 128, with got at 0 it covers all 256, so no
    // uninitialised sample reaches the transform.
    std::fill(extended + got * kBlock, extended + 2 * kBlock, 0.0f);
  }
}

// A negative move goes back to older far-end audio, a positive one skips ahead. The returned move
// can differ from the request, so bookkeeping has to use the result.
int FarBuffer_AdjustSize(FarendBlockBuffer* b, int n) { return ElementRing_MoveRead(b->ring, n); }
int FarBuffer_Size(const FarendBlockBuffer* b) {
  return static_cast<int>(ElementRing_AvailableRead(b->ring));
}

// ---- steps and thresholds ----

void SetStepAndThreshold(AecCore* c) {
  // The refined filter takes precedence: its step is 0.05 whatever the filter length, and length
  // and rate then pick only the threshold. The result depends on the sample rate and both filter
  // flags, so this has to run again after a change to one of them.
  if (c->refined_filter_enabled) {
    c->filter_step_size = 0.05f;
    c->error_threshold =
        c->extended_filter_enabled ? 1e-6f : (c->sample_rate == 8000 ? 2e-6f : 1.5e-6f);
  } else if (c->extended_filter_enabled) {
    c->filter_step_size = 0.4f;
    c->error_threshold = 1e-6f;
  } else {
    c->filter_step_size = c->sample_rate == 8000 ? 0.6f : 0.5f;
    c->error_threshold = c->sample_rate == 8000 ? 2e-6f : 1.5e-6f;
  }
}

// ---- dumps ----

void DumpOpenFiles(AecCore* c) {
  // All three names use the same counter value, so the near, far and output files of one run share
  // a number. A failed fopen leaves its handle null, and DumpBlock then skips that file.
  char name[512];
  std::snprintf(name, sizeof(name), "%s/near_inner_%d.pcm", c->dump_dir, g_dump_counter);
  c->near_file = std::fopen(name, "wb");
  std::snprintf(name, sizeof(name), "%s/far_inner_%d.pcm", c->dump_dir, g_dump_counter);
  c->far_file = std::fopen(name, "wb");
  std::snprintf(name, sizeof(name), "%s/out_inner_%d.pcm", c->dump_dir, g_dump_counter);
  c->out_file = std::fopen(name, "wb");
}

void DumpOpen(AecCore* c) {
  if (!c) {
    APM_LOG("[AEC] AecCore is null.\n");
    return;
  }
  // One open handle is enough to stop here, so a second call cannot truncate a dump that is
  // running.
  if (c->near_file || c->far_file || c->out_file || c->dump_dir[0] == '\0') return;
  DumpOpenFiles(c);
  APM_LOG("[core] dump files are created, inner, %d, %p.\n", g_dump_counter, static_cast<void*>(c));
  ++g_dump_counter;
}

void DumpReopen(AecCore* c) {
  if (!c) {
    APM_LOG("[AEC] AecCore is null.\n");
    return;
  }
  // Acts on a complete set only; with a handle missing, the state stays untouched and opening
  // files is left to DumpOpen.
  if (!(c->near_file && c->far_file && c->out_file)) return;
  // The old handles are closed first, so a reopen never leaks them.
  std::fclose(c->near_file);
  std::fclose(c->far_file);
  std::fclose(c->out_file);
  DumpOpenFiles(c);
  APM_LOG("[core] dump files are reset, inner, %d, %p.\n", g_dump_counter, static_cast<void*>(c));
}

void DumpClose(AecCore* c) {
  if (!c) {
    APM_LOG("[AEC] AecCore is null.\n");
    return;
  }
  // The handles are visited by address so that each is nulled once closed; DumpOpen tests them for
  // null before it opens a new set.
  for (FILE** f : {&c->near_file, &c->far_file, &c->out_file}) {
    if (*f) {
      std::fflush(*f);
      std::fclose(*f);
      *f = nullptr;
    }
  }
  APM_LOG("[core] dump files are closed, inner, %p.\n", static_cast<void*>(c));
}

void DumpBlock(FILE* f, const int16_t* samples) {
  if (f) std::fwrite(samples, sizeof(int16_t), kBlock, f);
}

// ---- spectra ----

void ForwardSpectrum(const float* time, Spectrum& out) {
  // The transform works in place, so it gets a copy. ProcessBlock still needs the time-domain
  // blocks afterwards for the suppressor.
  float fft[kFftLength];
  std::memcpy(fft, time, sizeof(fft));
  RealFft_Forward(CoreFft(), fft, kFftLength);
  AecKernels_Table()->store_as_complex(fft, out);
}

float Energy(const float* v, int n) {
  float s = 0.0f;
  for (int i = 0; i < n; ++i) s += v[i] * v[i];
  return s;
}

void UpdateNoiseFloor(AecCore* c) {
  // d_pow starts at zero and needs time to settle. Without this wait of 51 blocks its low early
  // values would be taken for the noise floor.
  if (c->noise_est_ctr > 50) {
    for (int k = 0; k < kBins; ++k) {
      if (c->d_pow[k] < c->d_min_pow[k]) {
        // Falls are followed fast and rises slowly: a floor of 1000 with a power of 500 becomes
        // (500 + 0.1 * 500) * 1.0002, about 550, while a louder block lets it grow by just 0.02
        // percent.
        c->d_min_pow[k] = (c->d_pow[k] + 0.1f * (c->d_min_pow[k] - c->d_pow[k])) * 1.0002f;
      } else {
        c->d_min_pow[k] *= 1.0002f;
      }
      if (c->d_min_pow[k] > 20000.0f) c->d_min_pow[k] = 20000.0f;
    }
  }
  // For the first 500 * mult blocks (1000 blocks, or 8 s, at 16 kHz) a second track is used that
  // starts at zero and closes 0.1 percent of the gap per block, so the first value is 2 and not
  // 2000. It follows falls at once. The counter stops at the limit and cannot overflow.
  if (c->noise_est_ctr < 500 * c->mult) {
    c->noise_est_ctr++;
    for (int k = 0; k < kBins; ++k) {
      c->d_init_min_pow[k] = c->d_min_pow[k] > c->d_init_min_pow[k]
                                 ? 0.999f * c->d_init_min_pow[k] + 0.001f * c->d_min_pow[k]
                                 : c->d_min_pow[k];
    }
    // noise_pow points into the core's own arrays, so readers see later updates without a copy,
    // and the pointer is valid no longer than the core.
    c->noise_pow = c->d_init_min_pow;
  } else {
    c->noise_pow = c->d_min_pow;
  }
}

void EstimateDelay(AecCore* c, const float* abs_far_in, const float* abs_near_in) {
  float abs_far[kBins], abs_near[kBins];
  // The full arrays are copied because the loop below replaces bins 0 to 63 only, while the
  // estimator refuses a bin count other than the one it was created with.
  std::memcpy(abs_far, abs_far_in, sizeof(abs_far));
  std::memcpy(abs_near, abs_near_in, sizeof(abs_near));
  if (c->mult > 1) {
    // Summing neighbours means that the bins the estimator looks at, 24 to 55, stand for bins 48
    // to 111 of the full spectrum.
    for (int k = 0; k < 64; ++k) {
      abs_far[k] = abs_far_in[2 * k] + abs_far_in[2 * k + 1];
      abs_near[k] = abs_near_in[2 * k] + abs_near_in[2 * k + 1];
    }
  }
  // The near spectrum goes in only once the far one is accepted. Both histories thus advance
  // together, and entry i keeps meaning a delay of i blocks.
  if (delay_estimator_add_far_spectrum(c->delay_estimator_farend, abs_far, kBins) == 0) {
    delay_estimator_process(c->delay_estimator, abs_near, kBins);
  }
}

// The own partitioned filter: e = y - filtered far end, then the constrained update.
void AdaptiveFilter(AecCore* c, const Spectrum& X, const float* y, float* e) {
  AecKernels* k = AecKernels_Table();
  // The partition buffer is filled backwards, so the newest spectrum sits at the block position
  // and older ones follow it, wrapping at num_partitions. From position 0 the next block goes to
  // num_partitions - 1.
  c->xf_buf_block_pos--;
  if (c->xf_buf_block_pos < 0) c->xf_buf_block_pos = c->num_partitions - 1;
  const int pos = c->xf_buf_block_pos * kBins;
  std::memcpy(&c->xf_buf[0][pos], X[0], sizeof(float) * kBins);
  std::memcpy(&c->xf_buf[1][pos], X[1], sizeof(float) * kBins);
  // A flagged divergence discards the weights before they filter this block. The extended filter
  // does not take this reset.
  if (!c->extended_filter_enabled && c->extreme_filter_divergence) {
    std::memset(c->wf_buf, 0, sizeof(c->wf_buf));
    c->extreme_filter_divergence = 0;
  }
  Spectrum S = {};
  k->filter_far(c->num_partitions, c->xf_buf_block_pos, c->xf_buf, c->wf_buf, S);
  float fft[kFftLength];
  for (int i = 0; i < kBlock; ++i) {
    fft[2 * i] = S[0][i];
    fft[2 * i + 1] = S[1][i];
  }
  // The DC bin has no imaginary part, so the packed format keeps the real top bin in slot 1. This
  // must follow the loop, which has just written S[1][0] there.
  fft[1] = S[0][kBlock];
  RealFft_Inverse(CoreFft(), fft, kFftLength);
  // The inverse transform is unscaled; for 256 points this factor is 1/128.
  const float scale = 2.0f / kFftLength;
  // Multiplying spectra convolves circularly, so the first 128 samples are wrapped around and
  // unusable. Only the second half is subtracted from the near end.
  for (int i = 0; i < kBlock; ++i) e[i] = y[i] - fft[kBlock + i] * scale;
  // The error goes behind 128 zeros, in the same half that was kept above, so that its spectrum
  // lines up with the overlapping far-end spectra in the update.
  float time[kFftLength] = {};
  std::memcpy(time + kBlock, e, sizeof(float) * kBlock);
  Spectrum E;
  ForwardSpectrum(time, E);
  k->scale_error_signal(c->filter_step_size, c->error_threshold, c->x_pow, E);
  // The update comes last, so e was made with the weights from before this block. x_pow must be
  // current by now, which is why ProcessBlock computes it before calling.
  k->filter_adaptation(c->num_partitions, c->xf_buf_block_pos, c->xf_buf, E, c->wf_buf);
}

// Runs one block through the linear filter, the suppressor and the metrics. The transforms overlap
// by a block, with the near side's older half taken from previous_nearend_block, so blocks have to
// arrive in order with none left out.
void ProcessBlock(AecCore* c, float near_block[kMaxBands][kBlock], const float* extended_far,
                  float output[kMaxBands][kBlock]) {
  const float* far_block = extended_far + kBlock;
  int16_t near16[kBlock], far16[kBlock], out16[kBlock];
  // The 16-bit copies serve the dumps and the MDF canceller, which takes integer samples; the
  // core's own filter works on the floats.
  Samples_FloatToInt16(far_block, kBlock, far16);
  Samples_FloatToInt16(near_block[0], kBlock, near16);
  if (c->dump_enabled) {
    DumpBlock(c->far_file, far16);
    DumpBlock(c->near_file, near16);
  }
  const float far_energy = Energy(far_block, kBlock);
  const float near_energy = Energy(near_block[0], kBlock);

  Spectrum X, D;
  ForwardSpectrum(extended_far, X);
  float extended_near[kFftLength];
  std::memcpy(extended_near, c->previous_nearend_block[0], sizeof(float) * kBlock);
  std::memcpy(extended_near + kBlock, near_block[0], sizeof(float) * kBlock);
  ForwardSpectrum(extended_near, D);

  float abs_far[kBins], abs_near[kBins];
  for (int k = 0; k < kBins; ++k) {
    const float xp = X[0][k] * X[0][k] + X[1][k] * X[1][k];
    const float dp = D[0][k] * D[0][k] + D[1][k] * D[1][k];
    abs_far[k] = std::sqrt(xp);
    abs_near[k] = std::sqrt(dp);
    if (c->refined_filter_enabled) {
      float sum = 0.0f;
      for (int p = 0; p < c->num_partitions; ++p) {
        const int j = p * kBins + k;
        sum += c->xf_buf[0][j] * c->xf_buf[0][j] + c->xf_buf[1][j] * c->xf_buf[1][j];
      }
      c->x_pow[k] = sum;
    } else {
      // Estimates the power over the whole filter length as one block's power times the partition
      // count, smoothed, which avoids walking xf_buf for each bin.
      c->x_pow[k] = 0.9f * c->x_pow[k] + 0.1f * c->num_partitions * xp;
    }
    c->d_pow[k] = 0.9f * c->d_pow[k] + 0.1f * dp;
  }
  // Has to follow the loop above, since it compares the freshly smoothed d_pow with the floor.
  UpdateNoiseFloor(c);
  if (c->delay_logging_enabled || c->delay_agnostic_enabled) EstimateDelay(c, abs_far, abs_near);

  float e[kBlock];
  if (c->mdf_enabled) {
    // This path does not feed xf_buf or wf_buf here, so they keep what they held when the MDF
    // canceller was switched on.
    int32_t index = c->delay_idx;
    MdfCanceller_Process(c->mdf, near16, far16, out16, &index);
    c->delay_idx = index;
    c->mdf_echo_presence = MdfCanceller_GetEchoPresence(c->mdf);
    int16_t reset = 0;
    mdf_echo_ctl(c->mdf, 31, &reset);
    // When the canceller reports a reset, the budget goes back to the value that aec_core_init
    // gives it.
    if (reset) c->far_onset_budget = 150;
    Samples_Int16ToFloat(out16, kBlock, e);
  } else {
    AdaptiveFilter(c, X, near_block[0], e);
  }
  // Measured before suppression, so the metrics can tell the linear filter's share of the
  // reduction from the suppressor's.
  const float linear_energy = Energy(e, kBlock);

  aec_suppress_block(c, e, extended_near, extended_far, output);

  if (c->metrics_mode == 1) {
    aec_metrics_update(c, far_energy, near_energy, linear_energy, Energy(output[0], kBlock));
  }
  // Must come after extended_near was built; saved any earlier, the block would be joined with
  // itself.
  for (int b = 0; b < c->num_bands; ++b)
    std::memcpy(c->previous_nearend_block[b], near_block[b], sizeof(float) * kBlock);
  if (c->dump_enabled) {
    Samples_FloatToInt16(output[0], kBlock, out16);
    DumpBlock(c->out_file, out16);
  }
}

// Signal-based correction of the far-end alignment from the delay estimator.
void CorrectDelay(AecCore* c) {
  int correction = 0;
  const int last = delay_estimator_last_delay(c->delay_estimator);
  const int lookahead = delay_estimator_lookahead(c->delay_estimator);
  // The lookahead records shifts already applied, so last - lookahead is the delay still left. An
  // estimate of at most 35 blocks with some delay left needs no move.
  if (!(last <= 35 && last - lookahead > 0)) {
    int candidate;
    if (last > 35) {
      candidate = last - 10;
    } else {
      candidate = last > 9 ? last - 10 : 0;
    }
    // A candidate equal to the previous one has already been dealt with; without this test the
    // same shift would be applied again on every frame.
    if (candidate != c->previous_delay &&
        delay_estimator_last_delay_quality(c->delay_estimator) > c->delay_quality_threshold) {
      const int delay = candidate - lookahead;
      if (delay > c->num_partitions / 2 || delay <= 0) {
        APM_LOG("[audio] do_correction: last_delay = %d, delay = %d.\n", candidate, delay);
        // With last = 60, lookahead = 0 and shift_offset = 5, candidate is 50 and the correction
        // is 5 - 50 = -45, which leaves 15 blocks of delay for the filter. A delay of 0 gives 1 -
        // 0 = 1, one block forward.
        correction = (delay > c->shift_offset ? c->shift_offset : 1) - delay;
        c->shift_offset = std::max(c->shift_offset - 1, 1);
        // A forward move needs that many blocks in the ring. If they are not there the move is
        // dropped, and since previous_delay stays unchanged the same candidate can be tried on a
        // later frame.
        if (FarBuffer_Size(&c->far_buf) < correction) {
          correction = 0;
        } else {
          c->previous_delay = candidate;
          c->delay_correction_count++;
        }
      }
    }
    // After the first correction the required quality rises with the observed one, up to 0.07, and
    // does not fall again before aec_core_init. Later moves therefore need stronger evidence.
    if (c->delay_correction_count > 0) {
      const float quality = delay_estimator_last_delay_quality(c->delay_estimator);
      c->delay_quality_threshold = std::max(c->delay_quality_threshold, std::min(quality, 0.07f));
    }
  }
  const int moved = FarBuffer_AdjustSize(&c->far_buf, correction);
  FarBuffer_AdjustSize(&c->far_buf2, moved);
  if (moved != 0) {
    APM_LOG("[core] move_elements = %d, moved_elements = %d, knownDelay = %d\n", correction, moved,
            c->known_delay);
  }
  // Compares the queue with the blocks this frame will use: one with 0, 32 or 64 near-end samples
  // left over, two with 96, as (96 + 160) / 128 = 2. A shortage is met by stepping back to older
  // far-end audio.
  const int diff = FarBuffer_Size(&c->far_buf) - (c->nearend_buffer_size + kFrame) / kBlock;
  // Both histories follow the ring so that a learnt delay keeps its index. After a move of -45 the
  // lookahead grows by 45 and the far history drops its newest 45 entries.
  delay_estimator_soft_reset(c->delay_estimator, moved);
  delay_estimator_far_soft_reset(c->delay_estimator_farend, moved);
  if (diff < 0) aec_core_adjust_farend_buffer(c, diff);
}

}  // namespace

// Returns null when the core, the estimator or the MDF canceller cannot be made; a partly built
// core goes through aec_core_free. Signal state such as the noise floor and the band count is left
// to aec_core_init, which has to run before processing.
AecCore* aec_core_create(int /*instance*/) {
  // The parentheses matter: value initialisation zeroes the arrays that have no initialiser of
  // their own.
  auto* c = new (std::nothrow) AecCore();
  if (!c) return nullptr;
  FarBuffer_Create(&c->far_buf);
  FarBuffer_Create(&c->far_buf2);
  c->delay_estimator_farend = delay_estimator_far_create(kBins, kHistory);
  c->delay_estimator = c->delay_estimator_farend
                           ? delay_estimator_create(c->delay_estimator_farend, kHistory)
                           : nullptr;
  c->mdf = MdfCanceller_Create(kBlock, kMdfFilterLength, 1, 1);
  if (!c->delay_estimator || !c->mdf) {
    aec_core_free(c);
    return nullptr;
  }
  c->delay_agnostic_enabled = 1;
  delay_estimator_set_lookahead(c->delay_estimator, 0);
  c->refined_filter_enabled = 0;
  aec_core_enable_extended_filter(c, 1);
  aec_kernels_scalar_init();
  aec_kernels_vector_init();
  APM_LOG("[core] neon\n");
  c->output_buffer_size = 96;
  return c;
}

void aec_core_free(AecCore* c) {
  if (!c) return;
  if (c->dump_enabled) DumpClose(c);
  // The estimator holds a pointer into the far side, so it goes first.
  delay_estimator_free(c->delay_estimator);
  delay_estimator_far_free(c->delay_estimator_farend);
  MdfCanceller_Free(c->mdf);
  g_dump_counter = 0;
  ElementRing_Free(c->far_buf.ring);
  ElementRing_Free(c->far_buf2.ring);
  delete c;
}

// Restarts all signal state and also returns nlp_mode, metrics, delay logging and the MDF switch
// to their defaults, so those settings must be applied afterwards. The delay-agnostic, refined and
// extended flags are kept. Returns -1 if a delay estimator object is missing.
int aec_core_init(AecCore* c, int sample_rate) {
  c->sample_rate = sample_rate;
  SetStepAndThreshold(c);
  // Gives 1 band at 8 and 16 kHz, 2 at 32 kHz and 3 at 48 kHz.
  c->num_bands = sample_rate == 8000 ? 1 : sample_rate / 16000;
  if (c->num_bands < 1) c->num_bands = 1;
  // The first frame yields 128 samples but must deliver 160, so 96 silent ones are queued ahead:
  // 96 + 128 - 160 leaves 64.
  c->output_buffer_size = 96;
  std::memset(c->output_buffer, 0, sizeof(c->output_buffer));
  c->nearend_buffer_size = 0;
  std::memset(c->nearend_buffer, 0, sizeof(c->nearend_buffer));
  ElementRing_Init(c->far_buf.ring);
  ElementRing_Init(c->far_buf2.ring);
  c->system_delay = 0;
  if (delay_estimator_far_init(c->delay_estimator_farend) != 0) return -1;
  if (delay_estimator_init(c->delay_estimator) != 0) return -1;
  c->delay_logging_enabled = 0;
  // Candidates are never negative, so -2 cannot match one and the first correction is not blocked.
  c->previous_delay = -2;
  c->delay_correction_count = 0;
  c->shift_offset = 5;
  c->delay_quality_threshold = 0.01f;
  c->num_partitions = kNormalPartitions;
  delay_estimator_set_allowed_offset(c->delay_estimator, kNormalPartitions / 2);
  delay_estimator_enable_robust_validation(c->delay_estimator, 1);
  c->nlp_mode = 1;
  c->mult = static_cast<int16_t>(c->num_bands > 1 ? 2 : sample_rate / 8000);
  c->known_delay = 0;

  std::memset(c->previous_nearend_block, 0, sizeof(c->previous_nearend_block));
  std::memset(c->e_buf, 0, sizeof(c->e_buf));
  std::memset(c->x_pow, 0, sizeof(c->x_pow));
  std::memset(c->d_pow, 0, sizeof(c->d_pow));
  std::memset(c->d_init_min_pow, 0, sizeof(c->d_init_min_pow));
  c->noise_pow = c->d_init_min_pow;
  c->noise_est_ctr = 0;
  std::fill(c->d_min_pow, c->d_min_pow + kBins, 2000.0f);
  c->xf_buf_block_pos = 0;
  std::memset(c->xf_buf, 0, sizeof(c->xf_buf));
  std::memset(c->wf_buf, 0, sizeof(c->wf_buf));
  std::memset(c->xfw_buf, 0, sizeof(c->xfw_buf));
  std::memset(&c->coherence_state, 0, sizeof(c->coherence_state));
  std::fill(c->coherence_state.sd, c->coherence_state.sd + kBins, 1.0f);
  std::fill(c->coherence_state.sx, c->coherence_state.sx + kBins, 1.0f);
  std::memset(c->out_buf, 0, sizeof(c->out_buf));
  aec_suppressor_reset(c);

  c->h_nl_fb_min = c->h_nl_fb_local_min = c->h_nl_xd_avg_min = 1.0f;
  c->h_nl_new_min = c->h_nl_min_ctr = 0;
  c->overdrive_main = c->overdrive_mild = c->overdrive_medium = 2.0f;
  for (float& s : c->overdrive_scaling) s = 2.0f;
  c->seed = 777;
  c->delay_est_ctr = 0;
  c->extreme_filter_divergence = 0;
  c->metrics_mode = 0;
  aec_metrics_reset(c);

  c->mdf_enabled = 0;
  MdfCanceller_Reset(c->mdf);
  delay_estimator_set_lookahead(c->delay_estimator, 0);
  c->far_onset_hold = 0;
  c->far_onset_budget = 150;
  if (c->dump_enabled) DumpReopen(c);
  c->low_band_level = c->low_band_level_alt = 0;
  c->far_level = 0.0f;
  return 0;
}

void aec_core_buffer_farend_block(AecCore* c, const float* farend) {
  // Both rings hold the same count, so testing one is enough. A full ring is emptied and its whole
  // backlog dropped, which makes room for the new block.
  if (ElementRing_AvailableWrite(c->far_buf.ring) == 0) {
    ElementRing_Init(c->far_buf.ring);
    ElementRing_Init(c->far_buf2.ring);
    c->far_onset_budget = 0;
    c->far_onset_hold = 0;
  }
  FarBuffer_Insert(&c->far_buf, farend);
  FarBuffer_Insert(&c->far_buf2, farend);
}

// system_delay follows the move actually made: going back 3 blocks adds 384 samples. Returns that
// move.
int aec_core_adjust_farend_buffer(AecCore* c, int elements) {
  const int moved = FarBuffer_AdjustSize(&c->far_buf, elements);
  FarBuffer_AdjustSize(&c->far_buf2, elements);
  c->system_delay -= moved * kBlock;
  return moved;
}

void aec_core_process_frames(AecCore* c, const float* const* nearend, int num_bands, int samples,
                             int reported_delay, float* const* out) {
  const int bands = std::min(num_bands, kMaxBands);
  // A remainder shorter than 160 samples is neither read nor written.
  for (int j = 0; j + kFrame <= samples; j += kFrame) {
    // Too little far end is accounted for to cover this frame, so the read position goes back, by
    // 3 blocks when mult is 2.
    if (c->system_delay < kFrame) aec_core_adjust_farend_buffer(c, -(c->mult + 1));
    if (!c->delay_agnostic_enabled) {
      // With known_delay 0 and a reported delay of 480, (0 - 480 - 32) / 128 is -4 and known_delay
      // becomes 512. The next frame gives (512 - 480 - 32) / 128 = 0. Division towards zero
      // ignores jitter of less than a block.
      const int move = (c->known_delay - reported_delay - 32) / kBlock;
      const int moved = FarBuffer_AdjustSize(&c->far_buf, move);
      FarBuffer_AdjustSize(&c->far_buf2, moved);
      if (move != 0) {
        APM_LOG(
            "[core] knownDelay = %d, knownDelay = %d, move_elements = %d, moved_elements = %d\n",
            c->known_delay, reported_delay, move, moved);
      }
      c->known_delay -= moved * kBlock;
    } else {
      CorrectDelay(c);
    }

    float block[kMaxBands][kBlock];
    float result[kMaxBands][kBlock];
    float extended_far[kFftLength];
    const int buffered = c->nearend_buffer_size;
    for (int b = 0; b < bands; ++b) {
      // Samples left from the previous frame go first, then enough new ones to fill 128.
      std::memcpy(block[b], c->nearend_buffer[b], sizeof(float) * buffered);
      std::memcpy(block[b] + buffered, nearend[b] + j, sizeof(float) * (kBlock - buffered));
    }
    FarBuffer_ExtractExtended(&c->far_buf, extended_far);
    {
      // The second ring's audio is read and dropped here just to keep its position equal to the
      // first one's.
      float unused[kFftLength];
      FarBuffer_ExtractExtended(&c->far_buf2, unused);
    }
    ProcessBlock(c, block, extended_far, result);
    for (int b = 0; b < bands; ++b)
      std::memcpy(c->output_buffer[b] + c->output_buffer_size, result[b], sizeof(float) * kBlock);
    c->output_buffer_size += kBlock;

    // The leftover runs through 0, 32, 64, 96, so four frames make five blocks. At 96 the first
    // block took just 32 new samples, and the other 128 form a second block that leaves nothing
    // over.
    if (buffered == 96) {
      for (int b = 0; b < bands; ++b)
        std::memcpy(block[b], nearend[b] + j + 32, sizeof(float) * kBlock);
      FarBuffer_ExtractExtended(&c->far_buf, extended_far);
      {
        float unused[kFftLength];
        FarBuffer_ExtractExtended(&c->far_buf2, unused);
      }
      ProcessBlock(c, block, extended_far, result);
      for (int b = 0; b < bands; ++b)
        std::memcpy(c->output_buffer[b] + c->output_buffer_size, result[b], sizeof(float) * kBlock);
      c->output_buffer_size += kBlock;
      c->nearend_buffer_size = 0;
    } else {
      // Of buffered + 160 samples 128 were used, so buffered + 32 remain, at most 96, which is the
      // size of nearend_buffer.
      const int keep = 32 + buffered;
      for (int b = 0; b < bands; ++b)
        std::memcpy(c->nearend_buffer[b], nearend[b] + j + kFrame - keep, sizeof(float) * keep);
      c->nearend_buffer_size = keep;
    }

    // Queueing far-end blocks does not raise this count, so the caller has to add them through
    // aec_core_set_system_delay.
    c->system_delay -= kFrame;
    for (int b = 0; b < bands; ++b) {
      std::memcpy(out[b] + j, c->output_buffer[b], sizeof(float) * kFrame);
      std::memmove(c->output_buffer[b], c->output_buffer[b] + kFrame,
                   sizeof(float) * (c->output_buffer_size - kFrame));
    }
    // Between frames output_buffer_size and nearend_buffer_size add up to 96, so a frame always
    // finds 160 samples. The two-block frame starts from 0 and fills the 256-sample queue exactly.
    c->output_buffer_size -= kFrame;
  }
}

void aec_core_get_echo_stats(const AecCore* c, EchoStats* erl, EchoStats* erle, EchoStats* a_nlp,
                             float* divergent_fraction) {
  *erl = c->erl;
  *erle = c->erle;
  *a_nlp = c->a_nlp;
  *divergent_fraction = c->divergent_filter_fraction.fraction;
}

// Any non-zero metrics mode restarts the statistics, but ProcessBlock updates them in mode 1 only.
// Delay logging stays on whenever the delay-agnostic mode is on.
void aec_core_set_config(AecCore* c, int nlp_mode, int metrics_mode, int delay_logging) {
  c->nlp_mode = nlp_mode;
  c->metrics_mode = metrics_mode;
  if (metrics_mode) aec_metrics_reset(c);
  c->delay_logging_enabled = delay_logging || c->delay_agnostic_enabled;
}

void aec_core_enable_mdf(AecCore* c, int enable) { c->mdf_enabled = enable ? 1 : 0; }

// Chooses how process_frames aligns the far end: CorrectDelay when on, the reported delay when
// off.
void aec_core_enable_delay_agnostic(AecCore* c, int enable) {
  c->delay_agnostic_enabled = enable ? 1 : 0;
}

int aec_core_delay_agnostic_enabled(const AecCore* c) { return c->delay_agnostic_enabled; }

void aec_core_enable_refined_filter(AecCore* c, bool enable) {
  c->refined_filter_enabled = enable ? 1 : 0;
  SetStepAndThreshold(c);
}

// Step size, partition count and the estimator's allowed offset all depend on the filter length
// and are changed together here; the offset is half the partitions.
void aec_core_enable_extended_filter(AecCore* c, int enable) {
  c->extended_filter_enabled = enable ? 1 : 0;
  SetStepAndThreshold(c);
  c->num_partitions = enable ? kExtendedPartitions : kNormalPartitions;
  delay_estimator_set_allowed_offset(c->delay_estimator, c->num_partitions / 2);
}

int aec_core_extended_filter_enabled(const AecCore* c) { return c->extended_filter_enabled; }
int aec_core_system_delay(const AecCore* c) { return c->system_delay; }
void aec_core_set_system_delay(AecCore* c, int delay) { c->system_delay = delay; }

// Empties both rings so that they stay in step, and leaves system_delay as it was.
void aec_core_reset_farend(AecCore* c) {
  ElementRing_Init(c->far_buf.ring);
  ElementRing_Init(c->far_buf2.ring);
  c->far_onset_budget = 0;
  c->far_onset_hold = 0;
}

void aec_core_set_mdf_partitions(AecCore* c, int partitions) {
  int32_t value = partitions;
  mdf_echo_ctl(c->mdf, 36, &value);
}

int aec_core_farend_blocks(const AecCore* c) { return FarBuffer_Size(&c->far_buf); }

void aec_core_set_dump_dir(AecCore* c, const char* dir) {
  // snprintf cuts a path that does not fit into 255 characters and still terminates it.
  std::snprintf(c->dump_dir, sizeof(c->dump_dir), "%s", dir ? dir : "");
}

void aec_core_enable_dump(AecCore* c, int enable, int reopen) {
  if (!c) {
    APM_LOG("[AEC] AecCore is null.\n");
    return;
  }
  c->dump_enabled = enable ? 1 : 0;
  if (!enable) return;
  // After a successful reopen the handles are set, so DumpOpen returns without opening a second
  // set.
  if (reopen) DumpReopen(c);
  DumpOpen(c);
}

}  // namespace aec
}  // namespace tesmar_apm
