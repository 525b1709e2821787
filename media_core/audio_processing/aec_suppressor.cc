// The core's non-linear stage: per block a suppression gain per bin (from the coherence of
// near, error and far spectra in modes 0-3, from the MDF canceller's echo estimate in mode 4),
// comfort noise where the gain removes the near-end floor, overlap-add synthesis and the gain of
// the higher bands.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "media_core/audio_processing/aec_core.h"

namespace tesmar_apm {
namespace aec {
namespace {

// Turns each block of linear error into the suppressed output. aec_suppress_block joins the new
// error to the previous one in e_buf and picks the gain rule by nlp_mode: the MDF echo estimate
// for mode 4, coherence otherwise. Both rules end in Synthesize, which applies the gain, fills in
// comfort noise, overlap-adds and scales the higher bands. Levels, minima and smoothed spectra
// live in AecCore from block to block, so blocks must arrive in order. The echo_state left here is
// what aec_metrics_update counts.
constexpr float kMinOverdriveExtended[4] = {3, 6, 15, 30};
constexpr float kMinOverdriveNormal[4] = {1, 2, 5, 0};
constexpr float kTargetSuppress[4] = {-6.9f, -11.5f, -18.4f, -30.4f};
// The echo-presence factor of the default suppressor once its filter has converged on echo alone.
constexpr float kConvergedPresence = 0.25f;

// The tables have four entries, so mode must be 0 to 3; the coherence path clamps nlp_mode before
// it calls this.
float MinOverdrive(const AecCore* c, int mode) {
  return c->extended_filter_enabled ? kMinOverdriveExtended[mode] : kMinOverdriveNormal[mode];
}

void WindowedSpectrum(const float* time, Spectrum& out) {
  float fft[kFftLength];
  AecKernels_Table()->window_data(fft, time);
  RealFft_Forward(CoreFft(), fft, kFftLength);
  AecKernels_Table()->store_as_complex(fft, out);
}

float Magnitude(const Spectrum& s, int k) {
  return std::sqrt(s[0][k] * s[0][k] + s[1][k] * s[1][k]);
}

float MeanAbs(const float* v, int n) {
  float s = 0.0f;
  for (int i = 0; i < n; ++i) s += std::fabs(v[i]);
  return s / n;
}

// sqrt(mean power) / 10 of bins [0, last) of e x gain.
float LowBandLevel(const Spectrum& e, const float* gain, int last) {
  float p = 0.0f;
  for (int k = 0; k < last; ++k) {
    const float g = gain ? gain[k] : 1.0f;
    p += (e[0][k] * e[0][k] + e[1][k] * e[1][k]) * g * g;
  }
  return std::sqrt(p / last) / 10.0f;
}

// The result is truncated to an integer, so small steps upwards are lost: with a weight of 0.05,
// an old value of 400 stays at 400 for a level of 419. The thresholds compared with these levels
// depend on that.
int16_t Track(int16_t old, float level, float rise, float fall) {
  const float w = level > old ? rise : fall;
  const float v = (1.0f - w) * old + w * level;
  return static_cast<int16_t>(std::max(-32768.0f, std::min(32767.0f, v)));
}

// Far-end loudness; onsets (above 500) start a hold while the budget lasts.
void FollowFarOnset(AecCore* c, float level) {
  // Loudness follows a rise almost at once, by 90% in one block, and decays by 10% a block.
  c->far_level = level > c->far_level ? 0.9f * level + 0.1f * c->far_level
                                      : 0.1f * level + 0.9f * c->far_level;
  // Every block above 500 spends one unit of budget and re-arms the hold, so the hold runs on from
  // the last such block. The suppressors count the hold down themselves.
  if (c->far_level > 500.0f && c->far_onset_budget > 0) {
    c->far_onset_budget--;
    c->far_onset_hold = 125 / c->mult;
  }
}

// Split overdrive: the low half is bounded by fb, the high half by its own threshold.
void OverdriveSplit(float* h, float fb, float high_threshold, float overdrive) {
  const float* w = WeightCurve();
  const float* curve = OverdriveCurve();
  for (int k = 0; k < kBins; ++k) {
    const float bound = k < 64 ? fb : high_threshold;
    // Bins above their bound are pulled towards fb in both halves; high_threshold only decides
    // which high bins are pulled. When it is 0, every positive high bin is.
    if (h[k] > bound) h[k] = w[k] * fb + (1 - w[k]) * h[k];
    // A negative base with a fractional exponent would make pow return NaN.
    if (h[k] < 0) h[k] = 0;
    h[k] = std::pow(h[k], overdrive * curve[k]);
  }
}

float Quantile(const float* v, int n, float q) {
  float sorted[kBins];
  std::copy(v, v + n, sorted);
  std::sort(sorted, sorted + n);
  // Takes the lower neighbour without interpolating: for 112 values and q 0.75 this is sorted
  // index 83. n must lie between 1 and kBins.
  return sorted[static_cast<int>(std::floor(q * (n - 1)))];
}

// Applies the gain with comfort noise, synthesises the low band and derives the higher bands.
void Synthesize(AecCore* c, Spectrum& ew, const float* gain, float output[kMaxBands][kBlock]) {
  AecKernels_Table()->suppress(gain, ew);
  int16_t random[kBlock];
  lcg_fill(random, kBlock, &c->seed);
  float cos_a[kBins], sin_a[kBins];
  for (int k = 1; k < kBins; ++k) {
    const float angle = 6.2831855f * random[k - 1] * (1.0f / 32768.0f);
    cos_a[k] = std::cos(angle);
    sin_a[k] = std::sin(angle);
  }
  for (int k = 1; k < kBins; ++k) {
    // Noise replaces the power that the gain removes: at gain 0.6 the amplitude is 0.8 of the
    // noise floor, and 0.36 + 0.64 restores the full floor power. A gain of 1 adds none.
    const float amp =
        std::sqrt(c->noise_pow[k]) * std::sqrt(std::max(1.0f - gain[k] * gain[k], 0.0f));
    ew[0][k] += amp * cos_a[k];
    // The last bin is purely real, so it takes no imaginary part.
    if (k < kBlock) ew[1][k] -= amp * sin_a[k];
  }
  float fft[kFftLength];
  for (int k = 0; k < kBlock; ++k) {
    fft[2 * k] = ew[0][k];
    fft[2 * k + 1] = ew[1][k];
  }
  // The packed transform keeps the real last bin in slot 1, where the loop has put the imaginary
  // part of bin 0; this must therefore come after the loop.
  fft[1] = ew[0][kBlock];
  RealFft_Inverse(CoreFft(), fft, kFftLength);
  const float scale = 2.0f / kFftLength;
  const float* w = SqrtHanning();
  for (int i = 0; i < kBlock; ++i) {
    // The rising window on this block's first half meets the falling window on the second half
    // kept from the last block, so out_buf must survive between calls.
    float v = fft[i] * scale * w[i] + c->out_buf[i] * w[kBlock - i];
    output[0][i] = std::max(-32768.0f, std::min(32767.0f, v));
    c->out_buf[i] = fft[kBlock + i] * scale;
  }

  float sum = 0.0f;
  for (int k = 64; k < kBlock; ++k) sum += gain[k];
  c->nlp_gain_hband = sum / 64.0f;
  if (c->num_bands > 1) {
    float comfort[kFftLength] = {};
    float g_mean = 0.0f, n_mean = 0.0f;
    for (int k = 64; k < kBins; ++k) {
      g_mean += std::sqrt(std::max(1.0f - gain[k] * gain[k], 0.0f));
      n_mean += std::sqrt(c->noise_pow[k]);
    }
    const float noise_scale = (g_mean / 65.0f) * (n_mean / 65.0f);
    for (int k = 1; k < kBlock; ++k) {
      comfort[2 * k] = noise_scale * cos_a[k];
      comfort[2 * k + 1] = -noise_scale * sin_a[k];
    }
    comfort[1] = noise_scale * cos_a[kBlock];
    RealFft_Inverse(CoreFft(), comfort, kFftLength);
    for (int b = 1; b < c->num_bands; ++b) {
      for (int i = 0; i < kBlock; ++i) {
        // The higher bands take the previous near-end block to stay in line with the low band,
        // which overlap-add delays by one block.
        float v = c->previous_nearend_block[b][i] * c->nlp_gain_hband;
        if (b == 1) v += 0.4f * comfort[i] * scale;
        output[b][i] = std::max(-32768.0f, std::min(32767.0f, v));
      }
    }
  }
}

void CoherenceSuppressor(AecCore* c, const float* extended_near, const float* extended_far,
                         float output[kMaxBands][kBlock]) {
  AecKernels* kt = AecKernels_Table();
  int16_t adapted = 0;
  float leak = 1.0f;
  mdf_echo_ctl(c->mdf, 32, &adapted);
  mdf_echo_ctl(c->mdf, 30, &leak);
  float mdf_raw[kFftLength];
  MdfCanceller_GetEchoEstimate(c->mdf, mdf_raw, nullptr);

  Spectrum dw, ew, xw, mw;
  WindowedSpectrum(extended_near, dw);
  WindowedSpectrum(c->e_buf, ew);
  WindowedSpectrum(extended_far, xw);
  // Slot 0 must hold the current far spectrum before a delayed one is picked below, as the chosen
  // index may be 0. The shift at the end frees it for the next block.
  std::memcpy(c->xfw_buf[0], xw, sizeof(Spectrum));
  WindowedSpectrum(mdf_raw, mw);
  for (int k = 0; k < kBins; ++k) {
    const float m = Magnitude(mw, k);
    if (adapted) {
      c->mdf_avg[k] = 0.6f * c->mdf_avg[k] + 0.4f * m;
    } else if (m > c->mdf_avg[k]) {
      // Before the filter has adapted, the echo magnitude jumps up and falls slowly, so a
      // momentarily low estimate does not pass for absent echo.
      c->mdf_avg[k] = 0.1f * c->mdf_avg[k] + 0.9f * m;
    } else {
      c->mdf_avg[k] = 0.95f * c->mdf_avg[k] + 0.05f * m;
    }
    c->error_avg[k] = 0.6f * c->error_avg[k] + 0.4f * Magnitude(ew, k);
  }

  if (++c->delay_est_ctr == 10 * c->mult) {
    c->delay_est_ctr = 0;
    if (!c->mdf_enabled) c->delay_idx = kt->partition_delay(c->num_partitions, c->wf_buf);
  }
  // The index selects a slot of xfw_buf, so it is bounded to the slots that exist.
  const int idx = std::max(0, std::min(c->delay_idx, kExtendedPartitions - 1));
  const Spectrum& x_delayed = c->xfw_buf[idx];

  float cohde[kBins], cohxd[kBins];
  kt->update_coherence_spectra(c->mult, c->extended_filter_enabled != 0, ew, dw, x_delayed,
                               &c->coherence_state, &c->diverge_state,
                               &c->extreme_filter_divergence);
  kt->compute_coherence(&c->coherence_state, cohde, cohxd);
  // On divergence the near spectrum becomes the signal to suppress. The coherences have already
  // been computed from the real error.
  if (c->diverge_state) std::memcpy(ew, dw, sizeof(Spectrum));

  // The averaged band is bins 16 to 127 for mult 1 and 8 to 63 for mult 2.
  const int start = 16 / c->mult;
  const int width = 112 / c->mult;
  float xd_sum = 0.0f, de_sum = 0.0f;
  for (int k = start; k < start + width; ++k) {
    xd_sum += cohxd[k];
    de_sum += cohde[k];
  }
  // Near a value of 1 the near end has little in common with the far end; low values point to
  // echo.
  const float h_nl_xd_avg = 1.0f - xd_sum / width;
  const float h_nl_de_avg = de_sum / width;
  if (h_nl_xd_avg < 0.75f && h_nl_xd_avg < c->h_nl_xd_avg_min) c->h_nl_xd_avg_min = h_nl_xd_avg;

  // The gap between the two conditions is hysteresis: between them the state keeps its last value
  // instead of toggling.
  if (h_nl_de_avg > 0.98f && h_nl_xd_avg > 0.9f) {
    c->st_near_state = 1;
  } else if (h_nl_de_avg < 0.95f || h_nl_xd_avg < 0.8f) {
    c->st_near_state = 0;
  }
  const int mode = std::max(0, std::min(c->nlp_mode, 3));
  float h_nl[kBins];
  float h_nl_fb, h_nl_fb_low, high_threshold = 0.0f;
  // The exact comparison works because the upward creep below is capped at exactly 1.0. From 0.7
  // with mult 1 that takes about 500 blocks without a new minimum.
  if (c->h_nl_xd_avg_min == 1.0f) {
    c->echo_state = 0;
    c->overdrive_main = MinOverdrive(c, mode);
    c->overdrive_mild = MinOverdrive(c, 0);
    c->overdrive_medium = MinOverdrive(c, 1);
    if (c->st_near_state == 1) {
      std::copy(cohde, cohde + kBins, h_nl);
      h_nl_fb = h_nl_fb_low = h_nl_de_avg;
    } else {
      for (int k = 0; k < kBins; ++k) h_nl[k] = 1.0f - cohxd[k];
      h_nl_fb = h_nl_fb_low = h_nl_xd_avg;
    }
  } else if (c->st_near_state == 1) {
    c->echo_state = 0;
    for (int k = 0; k < kBins; ++k)
      h_nl[k] = cohxd[k] > 0.5f ? std::min(cohde[k], 1.0f - cohxd[k]) : cohde[k];
    h_nl_fb = h_nl_fb_low = h_nl_de_avg;
  } else {
    c->echo_state = 1;
    for (int k = 0; k < kBins; ++k) h_nl[k] = std::min(cohde[k], 1.0f - cohxd[k]);
    h_nl_fb = Quantile(h_nl + start, width, 0.75f);
    h_nl_fb_low = Quantile(h_nl + start, width, 0.5f);
    // For mult 2 the high range starts at bin 64; for mult 1 it is limited to bin 17 so that 112
    // bins still fit.
    const int high = std::min(start + width, kBins - width);
    high_threshold = Quantile(h_nl + high, width, 0.75f);
  }

  if (h_nl_fb_low < 0.6f && h_nl_fb_low < c->h_nl_fb_local_min) {
    c->h_nl_fb_local_min = h_nl_fb_low;
    c->h_nl_fb_min = h_nl_fb_low;
    c->h_nl_new_min = 1;
    c->h_nl_min_ctr = 0;
  }
  c->h_nl_fb_local_min = std::min(c->h_nl_fb_local_min + 0.0008f / c->mult, 1.0f);
  c->h_nl_xd_avg_min = std::min(c->h_nl_xd_avg_min + 0.0006f / c->mult, 1.0f);
  // A new minimum is counted once in its own block, so the overdrive is recomputed one block
  // later, and only if no lower minimum has restarted the count.
  if (c->h_nl_new_min == 1) c->h_nl_min_ctr++;
  if (c->h_nl_min_ctr == 2) {
    c->h_nl_new_min = 0;
    c->h_nl_min_ctr = 0;
    const float L = std::log(c->h_nl_fb_min + 1e-10f) + 1e-10f;
    // The overdrive is the power that brings the minimum to exp(target): in mode 1 a minimum of
    // 0.1 gives -11.5 / -2.3, about 5, and 0.1 to the 5th is 1e-5.
    c->overdrive_main = std::max(kTargetSuppress[mode] / L, MinOverdrive(c, mode));
    c->overdrive_mild = std::max(-6.9f / L, MinOverdrive(c, 0));
    c->overdrive_medium = std::max(-11.5f / L, MinOverdrive(c, 1));
  }
  const float targets[3] = {c->overdrive_main, c->overdrive_mild, c->overdrive_medium};
  for (int i = 0; i < 3; ++i) {
    float& s = c->overdrive_scaling[i];
    // Overdrive rises by 10% of the gap a block and relaxes by 1%, so suppression builds quickly
    // and lets go slowly.
    s = targets[i] < s ? 0.99f * s + 0.01f * targets[i] : 0.9f * s + 0.1f * targets[i];
  }
  float g1[kBins], g2[kBins], g3[kBins];
  std::copy(h_nl, h_nl + kBins, g1);
  std::copy(h_nl, h_nl + kBins, g2);
  std::copy(h_nl, h_nl + kBins, g3);
  OverdriveSplit(g1, h_nl_fb, high_threshold, c->overdrive_scaling[0]);
  OverdriveSplit(g2, h_nl_fb, high_threshold, c->overdrive_scaling[1]);
  OverdriveSplit(g3, h_nl_fb, high_threshold, c->overdrive_scaling[2]);
  for (int k = kBins / (2 * c->mult); k < kBins; ++k)
    g2[k] = std::max(0.1f * g2[k] + 0.9f * g3[k], 0.0025f);

  if (c->delay_agnostic_enabled && !adapted) FollowFarOnset(c, MeanAbs(extended_far, kFftLength));
  if (c->far_onset_hold > 0) {
    c->far_onset_hold--;
    // During the hold both candidate gains are cubed, 0.5 becoming 0.125, so the choice between
    // them below makes no difference until adapted bins are opened.
    for (int k = 0; k < kBins; ++k) g2[k] = g1[k] = g1[k] * g1[k] * g1[k];
  }

  const int low_bins = kBins / (4 * c->mult);
  const float level = LowBandLevel(ew, g3, low_bins);
  c->low_band_level = Track(c->low_band_level, level, 0.05f, 0.05f);
  c->low_band_level_alt = Track(c->low_band_level_alt, level, 0.05f, 0.05f);
  const float* applied = g1;
  // The milder gain is used only when the low band stays loud even after g3. Otherwise the
  // alternative level is also pulled towards what g1 leaves, which delays the switch.
  if (c->low_band_level >= 401 && c->low_band_level_alt > 399) {
    if (adapted) {
      for (int k = 0; k < 64; ++k)
        if (c->mdf_avg[k] / (c->error_avg[k] + 1e-10f) < 0.05f) g2[k] = 1.0f;
    }
    applied = g2;
  } else {
    c->low_band_level_alt =
        Track(c->low_band_level_alt, LowBandLevel(ew, g1, low_bins), 0.05f, 0.05f);
  }
  Synthesize(c, ew, applied, output);
  // Copying from the oldest slot down keeps each spectrum intact until it has been moved.
  for (int i = kExtendedPartitions - 1; i > 0; --i)
    std::memcpy(c->xfw_buf[i], c->xfw_buf[i - 1], sizeof(Spectrum));
}

void MdfSuppressor(AecCore* c, const float* e, const float* extended_near,
                   const float* extended_far, float output[kMaxBands][kBlock]) {
  MdfSuppressorState* s = &c->m4;
  Spectrum dw, ew, yw;
  WindowedSpectrum(extended_near, dw);
  for (int k = 0; k < kBins; ++k)
    s->near_avg[k] = 0.6f * s->near_avg[k] + 0.4f * (Magnitude(dw, k) + 1.0f);

  // The echo estimate in the domain of e (de-emphasised): the pre-emphasised one would weigh
  // the echo some 20 dB low at the bottom of the band and let it leak until the filter has
  // re-converged.
  float analysis[kFftLength];
  MdfCanceller_GetEchoEstimate(c->mdf, nullptr, analysis);
  int16_t adapted = 0;
  float leak = 1.0f;
  mdf_echo_ctl(c->mdf, 32, &adapted);
  mdf_echo_ctl(c->mdf, 30, &leak);
  c->mdf_adapted = adapted;
  c->mdf_leak = leak;
  const float* residual = nullptr;
  mdf_echo_ctl(c->mdf, 35, &residual);

  s->error_level = 0.9f * s->error_level + 0.1f * MeanAbs(e, kBlock);
  s->near_level = 0.9f * s->near_level + 0.1f * MeanAbs(extended_near + kBlock, kBlock);
  s->analysis_level = 0.9f * s->analysis_level + 0.1f * MeanAbs(analysis, kFftLength);
  // The offset prevents division by zero before any near-end level has built up.
  s->error_to_near = s->error_level / (s->near_level + 1e-6f);

  WindowedSpectrum(c->e_buf, ew);
  for (int k = 0; k < kBins; ++k)
    s->error_avg[k] = 0.6f * s->error_avg[k] + 0.4f * Magnitude(ew, k);

  // Echo presence is measured only where the error itself is quiet. The suppressed output would
  // also be quiet in double talk, once the suppressor has quietened it, and the near voice left
  // in the error would then be taken for echo and keep the suppression at its hardest.
  const int low_bins = kBins / (4 * c->mult);
  s->error_band_level =
      Track(s->error_band_level, LowBandLevel(ew, nullptr, low_bins), 0.05f, 0.1f);
  const bool quiet_error = s->error_band_level <= 499;
  if (s->analysis_level > 500.0f && quiet_error) {
    float sum = 0.0f;
    for (int k = 0; k < kBins; ++k) {
      const float R = std::max(0.1f, std::min(1.0f, s->error_avg[k] / (s->near_avg[k] + 0.001f)));
      float& m = s->presence_memory[k];
      // The ratio memory falls ten times faster than it rises, so echo removal is acknowledged
      // quickly and a short rise in error hardly counts.
      m = R > m ? 0.99f * m + 0.01f * R : 0.9f * m + 0.1f * R;
      if (k < kBlock) sum += m;
    }
    s->presence = 2.0f * sum / kBlock;
  }
  // Since the ratio is floored at 0.1, presence settles near 0.2 on a converged filter. Starting
  // from 1, about 28 quiet blocks at that floor bring it below 0.3; until then it is forced back
  // to 1.
  if (s->presence > 0.3f) s->presence = 1.0f;
  // While the far end plays and the error stays loud the near end talks: b then keeps the
  // value it takes once the filter has converged on echo alone, so the near voice is not
  // suppressed as hard as an unmeasured echo.
  const bool near_talk = s->analysis_level > 500.0f && !quiet_error;
  const float b = near_talk ? std::min(s->presence, kConvergedPresence) : s->presence;
  // A leak of 0.04 gives 0.4; from 0.25 upwards the full echo estimate is used.
  const float leak_factor = std::max(0.35f, std::min(1.0f, 2.0f * std::sqrt(leak)));

  float far_level = 0.0f;
  for (int i = 0; i < kBlock; ++i)
    far_level += std::max(std::fabs(extended_far[i]), std::fabs(extended_far[kBlock + i]));
  // Must run before the budget and hold are read below, since it changes both.
  FollowFarOnset(c, far_level / kBlock);

  float a;
  if (c->far_onset_budget > 0 && residual) {
    for (int i = 0; i < kFftLength; ++i) {
      float& v = s->echo_estimate[i];
      const float r = residual[i];
      if (adapted) {
        v = 0.9f * analysis[i] + 0.1f * r;
      } else {
        // An unadapted filter may underrate the echo, so the larger of the two signals is taken
        // sample by sample.
        v = std::fabs(r) > std::fabs(analysis[i]) ? r : analysis[i];
      }
    }
    a = 100.0f;
  } else {
    a = 30.0f;
    float peak_e = 0.0f, peak_y = 0.0f;
    for (int i = 0; i < kBlock; ++i) peak_e = std::max(peak_e, std::fabs(e[i]));
    for (int i = 0; i < kFftLength; ++i) peak_y = std::max(peak_y, std::fabs(analysis[i]));
    const bool loud = peak_e > 32000.0f || peak_y > 32000.0f;
    for (int i = 0; i < kFftLength; ++i) {
      s->echo_estimate[i] =
          loud ? leak_factor * analysis[i] + std::fabs(2.0f * s->error_to_near * analysis[i])
               : leak_factor * analysis[i];
    }
  }
  WindowedSpectrum(s->echo_estimate, yw);
  const bool fast = c->far_onset_hold > 0 || !adapted;
  for (int k = 0; k < kBins; ++k) {
    const float m = Magnitude(yw, k);
    float& A = s->echo_avg[k];
    if (fast) {
      // During a hold or before adaptation the echo average follows rises quickly, so the gain
      // reacts at an onset.
      A = m > A ? 0.3f * A + 0.7f * m : 0.7f * A + 0.3f * m;
    } else {
      A = 0.6f * A + 0.4f * m;
    }
  }
  if (c->far_onset_hold > 0) c->far_onset_hold--;

  float gain[kBins], r[kBins];
  for (int k = 0; k < kBins; ++k) {
    const float B = s->error_avg[k];
    const float A = s->echo_avg[k];
    r[k] = B / (A + 1e-6f) - 1.0f;
    // r is the error's excess over the echo: an error three times the echo gives r = 2, and with a
    // = 30 the gain is 0.06 for b = 1 but 0.21 for b = 0.25.
    float g = r[k] / (r[k] + a * b);
    // Written this way it also turns NaN into 0.
    if (!(g > 0)) g = 0;
    // Gains drop at once but rise through smoothing, so suppression sets in without delay.
    s->gain[k] = g > s->gain[k] ? 0.2f * s->gain[k] + 0.8f * g : g;
    s->echo_to_near[k] = A * b / (B + 1.0f);
    gain[k] = s->gain[k];
  }
  const float level = LowBandLevel(ew, gain, low_bins);
  // The first gain pass serves to measure this level, which then picks the final curve; the gains
  // applied are recomputed by shaped.
  c->low_band_level = Track(c->low_band_level, level, 0.05f, 0.1f);
  // Each call advances s->gain, so it may run only once per bin and block. Smoothing acts on the
  // plain gain, and the square is returned.
  auto shaped = [&](int k, float denominator) {
    float g = r[k] < 0 ? 0.0f : r[k] / (r[k] + denominator);
    s->gain[k] = g > s->gain[k] ? 0.2f * s->gain[k] + 0.8f * g : g;
    return s->gain[k] * s->gain[k];
  };
  if (c->low_band_level <= 1000) {
    for (int k = 0; k < kBins; ++k) {
      // With the fixed 50, r = 2 gives 0.038 before smoothing and about 0.0015 squared, so a quiet
      // residue is nearly removed.
      gain[k] = shaped(k, 50.0f);
      if (k < low_bins && s->echo_to_near[k] < 0.01f && c->low_band_level > 400 && adapted)
        gain[k] = 1.0f;
    }
    c->echo_state = 1000;
  } else {
    for (int k = 0; k < kBins; ++k) {
      if (k < low_bins) {
        gain[k] = shaped(k, 10.0f * b);
        if (s->echo_to_near[k] < 0.05f && adapted) gain[k] = 1.0f;
      } else {
        gain[k] = shaped(k, 20.0f * b);
      }
    }
    c->echo_state = c->far_level > 500.0f ? 500 : 0;
  }
  // With a practically silent far end there is no echo to remove; full gain also switches the
  // comfort noise off. It comes last so that the smoothed state has still been updated.
  if (c->far_level < 2.0f) std::fill(gain, gain + kBins, 1.0f);
  Synthesize(c, ew, gain, output);
}

}  // namespace

void aec_suppressor_reset(AecCore* c) {
  // Clearing comes first, because the gain, presence and its memory must then start at 1 rather
  // than 0.
  std::memset(&c->m4, 0, sizeof(c->m4));
  std::fill(c->m4.gain, c->m4.gain + kBins, 1.0f);
  // The echo counts as present until it has been measured. Measuring needs a quiet low band,
  // which a suppressor that starts out assuming no echo never produces while the echo is loud:
  // it then let the echo through for as long as the filter alone took to quieten it (8-13 s).
  c->m4.presence = 1.0f;
  std::fill(c->m4.presence_memory, c->m4.presence_memory + kBins, 1.0f);
  std::memset(c->mdf_avg, 0, sizeof(c->mdf_avg));
  std::memset(c->error_avg, 0, sizeof(c->error_avg));
}

void aec_suppress_block(AecCore* c, const float* e, const float* extended_near,
                        const float* extended_far, float output[kMaxBands][kBlock]) {
  std::memcpy(c->e_buf + kBlock, e, sizeof(float) * kBlock);
  if (c->nlp_mode == 4) {
    MdfSuppressor(c, e, extended_near, extended_far, output);
  } else {
    CoherenceSuppressor(c, extended_near, extended_far, output);
  }
  // The current block becomes the older half only after the suppressor has read both halves.
  std::memcpy(c->e_buf, e, sizeof(float) * kBlock);
}

}  // namespace aec
}  // namespace tesmar_apm
