/*
 * Suppresses noise in the frequency domain with overlapping windowed blocks. NsCore_Analyze learns
 * from band 0: a quantile noise estimate, a speech probability per bin, and from these the
 * smoothed noise spectrum left in noise_prev. NsCore_Process turns noise_prev into a gain per bin
 * for band 0 and one common gain for the upper bands. The gains in smooth feed back into the next
 * analysis, so the two calls are meant to alternate, analysis first. Both follow block_index,
 * which blends in a parametric noise model during the first blocks, and NsCore_Init must precede
 * everything.
 */
#include "media_core/audio_processing/ns_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tesmar_apm {
namespace {

// The line fit over log frequency starts at this bin, which also keeps log(0) at bin 0 out of the
// sums.
constexpr int kStartBand = 5;
constexpr int kStartupShort = 25;  // blocks of the parametric start-up model
constexpr int kStartupLong = 50;   // blocks of the quantile and normaliser start-up
constexpr float kPrSnr = 0.98f;    // decision-directed smoothing of the prior SNR
constexpr float kFeatureSmooth = 0.3f;
constexpr float kProbRange = 0.2f;
constexpr float kNoiseUpdate = 0.9f;
constexpr float kSpeechUpdate = 0.99f;
constexpr float kPauseUpdate = 0.05f;
constexpr float kPriorUpdate = 0.1f;
// A tracker moves up by 0.25 and down by 0.75 of its step, so it settles where a quarter of the
// values lie below it.
constexpr float kQuantile = 0.25f;
constexpr float kQuantileWidth = 0.01f;
constexpr int kQuantileWindow = 50;

// Analysis windows of our own: sine ramps over the overlap (ana_len - block_len), flat between.
// Applied before the transform and again after the inverse, their squares overlap-add to one
// at the block hop.
void FillWindow(float* window, int ana_len, int block_len) {
  // A 256-sample window with a 160-sample block has a ramp of 96: it rises over 0 to 95, is flat
  // to 159 and falls to 255. One hop later the next rise meets this fall, and sin squared plus cos
  // squared gives one.
  const int ramp = ana_len - block_len;
  for (int i = 0; i < ana_len; ++i) {
    double w = 1.0;
    if (i < ramp) {
      w = std::sin(M_PI * (i + 0.5) / (2.0 * ramp));
    } else if (i >= block_len) {
      w = std::cos(M_PI * (i - block_len + 0.5) / (2.0 * ramp));
    }
    window[i] = static_cast<float>(w);
  }
}

// Drops the oldest block_len samples and appends a block, or zeros when block is null; 256 with
// 160 keeps the last 96 samples.
void ShiftIn(float* buffer, const float* block, int block_len, int ana_len) {
  memmove(buffer, buffer + block_len, static_cast<size_t>(ana_len - block_len) * sizeof(float));
  if (block) {
    memcpy(buffer + ana_len - block_len, block, static_cast<size_t>(block_len) * sizeof(float));
  } else {
    memset(buffer + ana_len - block_len, 0, static_cast<size_t>(block_len) * sizeof(float));
  }
}

// Forward transform of the windowed data in place; real and imaginary parts per bin and the
// biased magnitude |X| + 1.
void Spectrum(NsCore* c, float* data, float* real, float* imag, float* magn) {
  RealFft_Forward(&c->fft, data, c->ana_len);
  const int bins = c->magn_len;
  // The transform packs two purely real bins, the first and the last, into data[0] and data[1];
  // the remaining bins are pairs.
  real[0] = data[0];
  imag[0] = 0.0f;
  real[bins - 1] = data[1];
  imag[bins - 1] = 0.0f;
  for (int i = 1; i < bins - 1; ++i) {
    real[i] = data[2 * i];
    imag[i] = data[2 * i + 1];
  }
  // The added 1 keeps later logarithms at zero or above and the magnitude sums positive.
  for (int i = 0; i < bins; ++i) magn[i] = std::sqrt(real[i] * real[i] + imag[i] * imag[i]) + 1.0f;
}

// Derives the lengths from rate and block choice: at 16000, short blocks give 160, 256 and 129
// bins, long ones 320, 512 and 257. The window pointer and the transform tables must change
// together with them.
void Geometry(NsCore* c, int long_blocks) {
  if (c->sample_rate == 8000) {
    c->block_len = long_blocks ? 160 : 80;
  } else {
    c->block_len = long_blocks ? 320 : 160;
  }
  c->ana_len = c->block_len == 80 ? 128 : c->block_len == 160 ? 256 : 512;
  c->magn_len = c->ana_len / 2 + 1;
  c->window = c->ana_len == 128 ? c->window_128 : c->ana_len == 256 ? c->window_256 : c->window_512;
  RealFft_Init(&c->fft, c->ana_len);
}

// Follows the log magnitude of each bin with three quantile trackers whose windows are staggered,
// so that once start-up is over a fresh estimate arrives every 16 or 17 blocks instead of every
// 50.
void NoiseEstimation(NsCore* c, const float* magn) {
  const int bins = c->magn_len;
  if (c->updates < kStartupLong) ++c->updates;
  float log_magn[kNsMaxBins];
  for (int i = 0; i < bins; ++i) log_magn[i] = std::log(magn[i]);
  for (int s = 0; s < 3; ++s) {
    const int offset = s * kNsMaxBins;
    const float counter = static_cast<float>(c->counter[s]);
    for (int i = 0; i < bins; ++i) {
      float& density = c->density[offset + i];
      float& lq = c->log_quantile[offset + i];
      // The step shrinks as density grows and is capped at 40. With density 0.3 and counter 16, a
      // value above moves the quantile up by 0.25 * 40 / 17 = 0.59, one below moves it down by
      // 1.76.
      const float delta = density > 1.0f ? 40.0f / density : 40.0f;
      if (log_magn[i] > lq) {
        lq += kQuantile * delta / (counter + 1.0f);
      } else {
        lq -= (1.0f - kQuantile) * delta / (counter + 1.0f);
      }
      if (std::fabs(log_magn[i] - lq) < kQuantileWidth) {
        density = (counter * density + 1.0f / (2.0f * kQuantileWidth)) / (counter + 1.0f);
      }
    }
    // A finished window restarts its counter, which makes the steps large again so that the
    // tracker can follow a changed noise floor.
    if (c->counter[s] >= kQuantileWindow) {
      c->counter[s] = 0;
      if (c->updates >= kStartupLong) {
        for (int i = 0; i < bins; ++i) c->quantile[i] = std::exp(c->log_quantile[offset + i]);
      }
    }
    ++c->counter[s];
  }
  // Before block 50 no full window is awaited: the third tracker is read on each block, since its
  // counter restarted on the very first one and its steps have been largest.
  if (c->updates < kStartupLong) {
    for (int i = 0; i < bins; ++i) c->quantile[i] = std::exp(c->log_quantile[2 * kNsMaxBins + i]);
  }
  for (int i = 0; i < bins; ++i) c->noise[i] = c->quantile[i];
}

// Thresholds and weights of the prior model from the histograms of the last window.
void FeatureParameterExtraction(NsCore* c) {
  double avg_lrt = 0.0, avg_lrt_compl = 0.0, avg_square_lrt = 0.0;
  int num_lrt = 0;
  for (int i = 0; i < kNsHistogramSize; ++i) {
    const double mid = (i + 0.5) * c->bin_size_lrt;
    // With a range of 1.0 and bins of 0.1, this mean covers the first ten bins, while the two sums
    // below cover the whole histogram.
    if (mid <= c->range_avg_hist_lrt) {
      avg_lrt += c->hist_lrt[i] * mid;
      num_lrt += c->hist_lrt[i];
    }
    avg_square_lrt += c->hist_lrt[i] * mid * mid;
    avg_lrt_compl += c->hist_lrt[i] * mid;
  }
  if (num_lrt > 0) avg_lrt /= num_lrt;
  avg_lrt_compl /= c->model_update[1];
  avg_square_lrt /= c->model_update[1];
  const double fluct_lrt = avg_square_lrt - avg_lrt * avg_lrt_compl;
  // A ratio that hardly varied over the window gives no sign of speech, so the threshold goes to
  // its maximum. Otherwise a mean of 0.5 gives 1.2 * 0.5 = 0.6, held within 0.2 to 1.0.
  if (fluct_lrt < c->thres_fluct_lrt) {
    c->prior_model[0] = c->max_lrt;
  } else {
    c->prior_model[0] =
        std::min(c->max_lrt, std::max(c->min_lrt, static_cast<float>(c->factor1_model * avg_lrt)));
  }

  // Finds the two fullest bins and merges them when they are close and the second is heavy enough.
  // Flatness peaks at 0.725 and 0.775 with counts 200 and 120 become one at 0.75 with weight 320,
  // as 120 exceeds half of 200.
  auto peaks = [](const int32_t* hist, float bin_size, float spacing, float weight_limit,
                  float* position, int* weight) {
    int max1 = 0, max2 = 0, weight1 = 0, weight2 = 0;
    float pos1 = 0.0f, pos2 = 0.0f;
    for (int i = 0; i < kNsHistogramSize; ++i) {
      const float mid = (i + 0.5f) * bin_size;
      if (hist[i] > max1) {
        max2 = max1;
        weight2 = weight1;
        pos2 = pos1;
        max1 = hist[i];
        weight1 = hist[i];
        pos1 = mid;
      } else if (hist[i] > max2) {
        max2 = hist[i];
        weight2 = hist[i];
        pos2 = mid;
      }
    }
    if (std::fabs(pos2 - pos1) < spacing && weight2 > weight_limit * weight1) {
      weight1 += weight2;
      pos1 = 0.5f * (pos1 + pos2);
    }
    *position = pos1;
    *weight = weight1;
  };

  float pos_flat = 0.0f, pos_diff = 0.0f;
  int weight_flat = 0, weight_diff = 0;
  peaks(c->hist_flat, c->bin_size_flat, c->limit_peak_spacing_flat, c->limit_peak_weight_flat,
        &pos_flat, &weight_flat);
  peaks(c->hist_diff, c->bin_size_diff, c->limit_peak_spacing_diff, c->limit_peak_weight_diff,
        &pos_diff, &weight_diff);

  int use_flat = 1;
  // A flatness peak with fewer than 150 entries or below 0.6 is not used; its old threshold stays
  // in place but gets weight zero below.
  if (weight_flat < c->thres_weight_flat || pos_flat < c->thres_pos_spec_flat) use_flat = 0;
  if (use_flat) {
    c->prior_model[1] = std::min(c->max_flat, std::max(c->min_flat, c->factor2_model * pos_flat));
  }
  int use_diff = 1;
  if (fluct_lrt < c->thres_fluct_lrt || weight_diff < c->thres_weight_diff) use_diff = 0;
  if (use_diff) {
    c->prior_model[3] = std::min(c->max_diff, std::max(c->min_diff, c->factor1_model * pos_diff));
  }
  // The three weights sum to one: a third each when both extra features are used, or 1, 0, 0 when
  // the likelihood ratio stands alone.
  const float features = 1.0f + use_flat + use_diff;
  c->prior_model[4] = 1.0f / features;
  c->prior_model[5] = use_flat / features;
  c->prior_model[6] = use_diff / features;
}

void Features(NsCore* c, const float* magn) {
  const int bins = c->magn_len;
  // Spectral flatness: geometric over arithmetic mean, bin 0 left out of both sums; the
  // arithmetic one is taken over the whole bin count, so a flat spectrum reads bins / (bins - 1).
  double log_sum = 0.0, sum = 0.0;
  for (int i = 1; i < bins; ++i) {
    log_sum += std::log(magn[i]);
    sum += magn[i];
  }
  const double geometric = std::exp(log_sum / (bins - 1));
  const double arithmetic = sum / bins;
  const float flatness = static_cast<float>(geometric / (arithmetic + 1e-9));
  c->feature_data[0] += kFeatureSmooth * (flatness - c->feature_data[0]);

  // Spectral difference from the pause template, normalised by the long-term energy.
  double avg_pause = 0.0, avg_magn = 0.0;
  for (int i = 0; i < bins; ++i) {
    avg_pause += c->magn_avg_pause[i];
    avg_magn += magn[i];
  }
  avg_pause /= bins;
  avg_magn /= bins;
  double cov = 0.0, var_pause = 0.0, var_magn = 0.0;
  for (int i = 0; i < bins; ++i) {
    const double dm = magn[i] - avg_magn, dp = c->magn_avg_pause[i] - avg_pause;
    cov += dm * dp;
    var_pause += dp * dp;
    var_magn += dm * dm;
  }
  cov /= bins;
  var_pause /= bins;
  var_magn /= bins;
  // What remains is the part of the spectrum's variance that the pause template cannot explain: a
  // spectrum of exactly twice the template gives about zero. The small constants cover a template
  // or an energy that is still zero.
  const double diff = (var_magn - cov * cov / (var_pause + 0.0001)) / (c->feature_data[5] + 0.0001);
  c->feature_data[4] += kFeatureSmooth * (static_cast<float>(diff) - c->feature_data[4]);
  c->feature_data[6] += c->signal_energy;

  if (c->model_update[0] >= 1) {
    --c->model_update[3];
    // Of 500 blocks, 499 go into the histograms and the last one extracts the model and starts a
    // new window. The ratio counted here is the previous block's, because SpeechProbability runs
    // after this method.
    if (c->model_update[3] > 0) {
      auto add = [](int32_t* hist, float value, float width) {
        if (value >= 0.0f && value < kNsHistogramSize * width) {
          const int bin = static_cast<int>(value / width);
          if (bin >= 0 && bin < kNsHistogramSize) ++hist[bin];
        }
      };
      add(c->hist_lrt, c->feature_data[3], c->bin_size_lrt);
      add(c->hist_flat, c->feature_data[0], c->bin_size_flat);
      add(c->hist_diff, c->feature_data[4], c->bin_size_diff);
    } else {
      FeatureParameterExtraction(c);
      memset(c->hist_lrt, 0, sizeof(c->hist_lrt));
      memset(c->hist_flat, 0, sizeof(c->hist_flat));
      memset(c->hist_diff, 0, sizeof(c->hist_diff));
      c->model_update[3] = c->model_update[1];
      // Moves the normalising energy halfway towards the mean of the window just ended, so one
      // loud window cannot replace it outright.
      c->feature_data[5] =
          0.5f * (c->feature_data[5] + c->feature_data[6] / static_cast<float>(c->model_update[1]));
      c->feature_data[6] = 0.0f;
    }
  }
}

// Combines a smoothed likelihood ratio per bin with a prior shared by the whole block. The prior
// comes from three indicators, each a tanh curve that gives 0.5 at its threshold.
void SpeechProbability(NsCore* c, const float* snr_prior, const float* snr_post) {
  const int bins = c->magn_len;
  double lrt_sum = 0.0;
  for (int i = 0; i < bins; ++i) {
    const float t1 = 1.0f + 2.0f * snr_prior[i];
    const float t2 = 2.0f * snr_prior[i] / (t1 + 0.0001f);
    const float bessel = (snr_post[i] + 1.0f) * t2;
    // With prior and posterior SNR both 1, t1 is 3 and the new term is 2 * 0.667 - log(3) = 0.23;
    // the average moves halfway to it.
    c->log_lrt_time_avg[i] += 0.5f * (bessel - std::log(t1) - c->log_lrt_time_avg[i]);
    lrt_sum += c->log_lrt_time_avg[i];
  }
  c->feature_data[3] = static_cast<float>(lrt_sum / bins);

  const float lrt = c->feature_data[3];
  const float w_lrt = lrt < c->prior_model[0] ? 8.0f : 4.0f;
  const float ind0 = 0.5f * (std::tanh(w_lrt * (lrt - c->prior_model[0])) + 1.0f);
  const float flat = c->feature_data[0];
  const float sign = c->prior_model[2];
  // Unlike the other two, this indicator falls as its feature rises while sign is 1: a flat
  // spectrum counts as noise, a peaky one as speech.
  const float w_flat = sign * flat > sign * c->prior_model[1] ? 8.0f : 4.0f;
  const float ind1 = 0.5f * (std::tanh(w_flat * sign * (c->prior_model[1] - flat)) + 1.0f);
  const float diff = c->feature_data[4];
  const float w_diff = diff < c->prior_model[3] ? 8.0f : 4.0f;
  const float ind2 = 0.5f * (std::tanh(w_diff * (diff - c->prior_model[3])) + 1.0f);
  const float ind = c->prior_model[4] * ind0 + c->prior_model[5] * ind1 + c->prior_model[6] * ind2;
  c->prior_speech_prob += kPriorUpdate * (ind - c->prior_speech_prob);
  // The floor lets the prior climb back after a long pause and limits the odds below to about 98.
  c->prior_speech_prob = std::min(1.0f, std::max(0.01f, c->prior_speech_prob));

  const float p = c->prior_speech_prob;
  const float odds = (1.0f - p) / (p + 0.0001f);
  for (int i = 0; i < bins; ++i) {
    // The clamp keeps the exponential within float range. With a prior of 0.5 the odds are about
    // 1, so an average of 0 gives probability 0.5 and an average of 2 gives 0.88.
    const float e = std::exp(-std::min(60.0f, std::max(-60.0f, c->log_lrt_time_avg[i])));
    c->speech_prob[i] = 1.0f / (1.0f + odds * e);
  }
}

// Moves the previous noise towards the magnitude by the share that is probably not speech. It
// overwrites c->noise in every bin, so the quantile estimate acts through the SNR and the
// probabilities, not directly on the noise handed to NsCore_Process.
void UpdateNoise(NsCore* c, const float* magn) {
  const int bins = c->magn_len;
  float gamma = kNoiseUpdate;
  for (int i = 0; i < bins; ++i) {
    const float ps = c->speech_prob[i];
    const float pn = 1.0f - ps;
    const float trial =
        gamma * c->noise_prev[i] + (1.0f - gamma) * (pn * magn[i] + ps * c->noise_prev[i]);
    const float old_gamma = gamma;
    gamma = ps > kProbRange ? kSpeechUpdate : kNoiseUpdate;
    if (ps < kProbRange) c->magn_avg_pause[i] += kPauseUpdate * (magn[i] - c->magn_avg_pause[i]);
    // The smoothing factor carries over from the bin before; where it changes, the lower candidate
    // wins. Previous noise 100, magnitude 200 and probability 0.5 give 105 with 0.9 and 100.5 with
    // 0.99, so 100.5 is kept.
    if (gamma == old_gamma) {
      c->noise[i] = trial;
    } else {
      const float second =
          gamma * c->noise_prev[i] + (1.0f - gamma) * (pn * magn[i] + ps * c->noise_prev[i]);
      c->noise[i] = std::min(trial, second);
    }
  }
}

}  // namespace

// Clears the whole state, so no history survives a second call; a refused rate leaves the state as
// it was.
int NsCore_Init(NsCore* c, int rate) {
  if (rate != 8000 && rate != 16000 && rate != 32000 && rate != 48000) return -1;
  memset(c, 0, sizeof(*c));
  c->sample_rate = rate;
  FillWindow(c->window_128, 128, 80);
  FillWindow(c->window_256, 256, 160);
  FillWindow(c->window_512, 512, 320);
  Geometry(c, 1);
  for (int i = 0; i < 3 * kNsMaxBins; ++i) {
    c->density[i] = 0.3f;
    c->log_quantile[i] = 8.0f;
  }
  // Spread over the 50-block window so that the trackers finish at different times.
  c->counter[0] = 16;
  c->counter[1] = 33;
  c->counter[2] = 50;
  for (int i = 0; i < kNsMaxBins; ++i) {
    c->smooth[i] = 1.0f;
    c->log_lrt_time_avg[i] = 0.5f;
  }
  // The first block with any energy becomes block 0.
  c->block_index = -1;
  c->model_update[0] = 2;
  c->model_update[1] = 500;
  c->model_update[2] = 0;
  c->model_update[3] = 500;
  // The last three entries are the weights: until the first extraction the likelihood ratio alone
  // decides.
  const float prior[7] = {0.5f, 0.5f, 1.0f, 0.5f, 1.0f, 0.0f, 0.0f};
  memcpy(c->prior_model, prior, sizeof(prior));
  c->prior_speech_prob = 0.5f;
  c->feature_data[0] = 0.5f;
  c->feature_data[3] = 0.5f;
  c->feature_data[4] = 0.5f;
  c->bin_size_lrt = 0.1f;
  c->bin_size_flat = 0.05f;
  c->bin_size_diff = 0.1f;
  c->range_avg_hist_lrt = 1.0f;
  c->factor1_model = 1.2f;
  c->factor2_model = 0.9f;
  c->thres_pos_spec_flat = 0.6f;
  c->limit_peak_spacing_flat = 0.1f;
  c->limit_peak_spacing_diff = 0.2f;
  c->limit_peak_weight_flat = 0.5f;
  c->limit_peak_weight_diff = 0.5f;
  c->thres_fluct_lrt = 0.05f;
  c->max_lrt = 1.0f;
  c->min_lrt = 0.2f;
  c->max_flat = 0.95f;
  c->min_flat = 0.1f;
  c->max_diff = 1.0f;
  c->min_diff = 0.16f;
  c->thres_weight_flat = 150;
  c->thres_weight_diff = 150;
  NsCore_SetPolicy(c, 0);
  c->initialized = 1;
  return 0;
}

int NsCore_SetPolicy(NsCore* c, int policy) {
  static constexpr struct {
    int gainmap;
    float overdrive;
    float bound;
  } kPolicies[5] = {
      {0, 1.0f, 0.5f}, {1, 1.0f, 0.25f}, {1, 1.1f, 0.125f}, {1, 1.5f, 0.045f}, {1, 1.1f, 0.125f}};
  if (policy < 0 || policy > 4) return -1;
  c->music = 0;
  c->policy = policy;
  c->gainmap = kPolicies[policy].gainmap;
  c->overdrive = kPolicies[policy].overdrive;
  c->denoise_bound = kPolicies[policy].bound;
  if (policy == 4) c->music = 1;
  return 0;
}

void NsCore_SetLongBlocks(NsCore* c, int on) {
  // A zero rate means NsCore_Init has not succeeded on this cleared state, so there is no geometry
  // to change.
  if (c->sample_rate == 0) return;
  const int before = c->ana_len;
  Geometry(c, on ? 1 : 0);
  if (before != c->ana_len) {
    // The buffers hold samples of the old geometry; starting over silent avoids a wrong splice.
    memset(c->analysis_buffer, 0, sizeof(c->analysis_buffer));
    memset(c->suppression_buffer, 0, sizeof(c->suppression_buffer));
    memset(c->synthesis_buffer, 0, sizeof(c->synthesis_buffer));
    memset(c->upper_buffers, 0, sizeof(c->upper_buffers));
  }
}

// Sets the flag without touching gains or bounds; the next accepted NsCore_SetPolicy overwrites
// it.
void NsCore_SetMusic(NsCore* c, int on) { c->music = on ? 1 : 0; }

void NsCore_Analyze(NsCore* c, const float* block) {
  const int n = c->ana_len, bins = c->magn_len;
  ShiftIn(c->analysis_buffer, block, c->block_len, n);
  float data[kNsMaxAnalysis];
  double energy = 0.0;
  for (int i = 0; i < n; ++i) {
    data[i] = c->window[i] * c->analysis_buffer[i];
    energy += static_cast<double>(data[i]) * data[i];
  }
  // Digital silence teaches nothing: the estimates and block_index stay put, though the buffer has
  // moved on.
  if (energy == 0.0) return;

  ++c->block_index;
  float real[kNsMaxBins], imag[kNsMaxBins], magn[kNsMaxBins];
  Spectrum(c, data, real, imag, magn);
  double power = 0.0, magn_sum = 0.0;
  double sum_log_i = 0.0, sum_log_i_sq = 0.0, sum_log_magn = 0.0, sum_log_i_log_magn = 0.0;
  for (int i = 0; i < bins; ++i) {
    power += real[i] * real[i] + imag[i] * imag[i];
    magn_sum += magn[i];
    if (c->block_index < kStartupShort && i >= kStartBand) {
      const double log_i = std::log(static_cast<double>(i));
      const double log_m = std::log(static_cast<double>(magn[i]));
      sum_log_i += log_i;
      sum_log_i_sq += log_i * log_i;
      sum_log_magn += log_m;
      sum_log_i_log_magn += log_i * log_m;
    }
  }
  c->signal_energy = static_cast<float>(power / bins);
  c->sum_magn = static_cast<float>(magn_sum);

  NoiseEstimation(c, magn);

  if (c->music) {
    // Sustained tones are not noise: keep the estimate below isolated spectral peaks.
    const int last = std::min(99, bins - 2);
    float lowered[kNsMaxBins];
    for (int i = 3; i <= last; ++i) {
      // Quantiles of 10, 80 and 12 give the middle bin 10, so a lone held tone stays out of the
      // estimate.
      lowered[i] = std::min(c->quantile[i - 1], std::min(c->quantile[i], c->quantile[i + 1]));
    }
    for (int i = 3; i <= last; ++i) c->noise[i] = lowered[i];
  }

  if (c->block_index < kStartupShort) {
    c->white_noise_level += static_cast<float>(magn_sum / bins * c->overdrive);
    const double count = bins - kStartBand;
    // Least-squares fit of log magnitude against log bin number; the two quotients below are the
    // intercept and the negated slope, the latter held between 0 (white) and 1 (pink).
    const double denom = sum_log_i_sq * count - sum_log_i * sum_log_i;
    double numerator = (sum_log_i_sq * sum_log_magn - sum_log_i * sum_log_i_log_magn) / denom;
    numerator = std::max(0.0, numerator);
    c->pink_noise_numerator += static_cast<float>(numerator);
    double exponent = (sum_log_i * sum_log_magn - count * sum_log_i_log_magn) / denom;
    exponent = std::min(1.0, std::max(0.0, exponent));
    c->pink_noise_exp += static_cast<float>(exponent);
    const float index = static_cast<float>(c->block_index);
    for (int i = 0; i < bins; ++i) {
      float parametric;
      if (c->pink_noise_exp == 0.0f) {
        parametric = c->white_noise_level;
      } else {
        const float use_band = static_cast<float>(std::max(i, kStartBand));
        // The accumulated fits are averaged over the blocks so far, then scaled by their number,
        // to match white_noise_level, which is a sum as well.
        parametric = std::exp(c->pink_noise_numerator / (index + 1.0f)) * (index + 1.0f) /
                     std::pow(use_band, c->pink_noise_exp / (index + 1.0f));
      }
      c->parametric_noise[i] = parametric;
      // Block 0 takes the model alone; at block 10 the quantile estimate has weight 0.4 and the
      // model's per-block value 0.6.
      c->noise[i] = (c->noise[i] * index + (kStartupShort - index) * parametric / (index + 1.0f)) /
                    kStartupShort;
    }
  }

  if (c->block_index < kStartupLong) {
    c->feature_data[5] = (c->feature_data[5] * c->block_index + c->signal_energy) /
                         static_cast<float>(c->block_index + 1);
  }

  float snr_prior[kNsMaxBins], snr_post[kNsMaxBins];
  for (int i = 0; i < bins; ++i) {
    // Uses the gains of the latest NsCore_Process call: the SNR that remained after suppression
    // carries 0.98 of the new prior.
    const float previous = c->magn_prev_analyze[i] / (c->noise_prev[i] + 0.0001f) * c->smooth[i];
    snr_post[i] = magn[i] > c->noise[i] ? magn[i] / (c->noise[i] + 0.0001f) - 1.0f : 0.0f;
    snr_prior[i] = kPrSnr * previous + (1.0f - kPrSnr) * snr_post[i];
  }
  // The order matters: the probabilities need this block's features, the noise update needs the
  // probabilities, and noise_prev may be replaced once nothing here reads the old value.
  Features(c, magn);
  SpeechProbability(c, snr_prior, snr_post);
  UpdateNoise(c, magn);
  memcpy(c->noise_prev, c->noise, static_cast<size_t>(bins) * sizeof(float));
  memcpy(c->magn_prev_analyze, magn, static_cast<size_t>(bins) * sizeof(float));
}

void NsCore_Process(NsCore* c, const float* const* in, int num_bands, float* const* out) {
  const int n = c->ana_len, bins = c->magn_len, block = c->block_len;
  const int upper = std::max(0, std::min(num_bands, kNsMaxBands) - 1);
  ShiftIn(c->suppression_buffer, in[0], block, n);
  for (int b = 0; b < upper; ++b) ShiftIn(c->upper_buffers[b], in[b + 1], block, n);

  float data[kNsMaxAnalysis];
  double energy_in = 0.0;
  for (int i = 0; i < n; ++i) {
    data[i] = c->window[i] * c->suppression_buffer[i];
    energy_in += static_cast<double>(data[i]) * data[i];
  }
  auto clamp = [](float v) { return std::min(32767.0f, std::max(-32768.0f, v)); };
  // With silent input the overlap tail is still played out and the upper bands pass with unit
  // gain. Taking these from the front of their buffers gives them the same lag as band 0, 96
  // samples for a 256-sample window.
  if (energy_in == 0.0) {
    for (int i = 0; i < block; ++i) out[0][i] = clamp(c->synthesis_buffer[i]);
    ShiftIn(c->synthesis_buffer, nullptr, block, n);
    for (int b = 0; b < upper; ++b) {
      for (int i = 0; i < block; ++i) out[b + 1][i] = clamp(c->upper_buffers[b][i]);
    }
    return;
  }

  float real[kNsMaxBins], imag[kNsMaxBins], magn[kNsMaxBins];
  Spectrum(c, data, real, imag, magn);
  double sum_magn_process = 0.0;
  for (int i = 0; i < bins; ++i) sum_magn_process += magn[i];
  if (c->block_index < kStartupShort) {
    // A sum over blocks, like parametric_noise, so the start-up gain below compares like with
    // like.
    for (int i = 0; i < bins; ++i) c->init_magn_est[i] += magn[i];
  }

  // block_index is still -1 when analysis has not yet met any energy.
  const float index = static_cast<float>(std::max(0, c->block_index));
  for (int i = 0; i < bins; ++i) {
    const float noise = c->noise_prev[i];
    const float previous = c->magn_prev_process[i] / (noise + 0.0001f) * c->smooth[i];
    const float post = magn[i] > noise ? magn[i] / (noise + 0.0001f) - 1.0f : 0.0f;
    const float prior = kPrSnr * previous + (1.0f - kPrSnr) * post;
    // A prior SNR of 1 with overdrive 1 gives 0.5, and a prior of 0 falls to the policy's bound.
    float gain = prior / (c->overdrive + prior);
    gain = std::min(1.0f, std::max(c->denoise_bound, gain));
    if (c->block_index < kStartupShort) {
      float startup = (c->init_magn_est[i] - c->overdrive * c->parametric_noise[i]) /
                      (c->init_magn_est[i] + 0.0001f);
      startup = std::min(1.0f, std::max(c->denoise_bound, startup));
      gain = (gain * index + (kStartupShort - index) * startup) / kStartupShort;
    }
    c->smooth[i] = gain;
    real[i] *= gain;
    imag[i] *= gain;
  }
  memcpy(c->magn_prev_process, magn, static_cast<size_t>(bins) * sizeof(float));

  data[0] = real[0];
  data[1] = real[bins - 1];
  for (int i = 1; i < bins - 1; ++i) {
    data[2 * i] = real[i];
    data[2 * i + 1] = imag[i];
  }
  RealFft_Inverse(&c->fft, data, n);
  const float scale = 2.0f / n;
  double energy_out = 0.0;
  for (int i = 0; i < n; ++i) {
    // Scaled before the energy is summed, because the level correction compares it with energy_in.
    data[i] *= scale;
    energy_out += static_cast<double>(data[i]) * data[i];
  }

  float factor = 1.0f;
  // Policy 0 and the start-up blocks skip this level correction. With g = 0.8, factor1 would be
  // 1.39, but 0.8 * 1.39 exceeds one, so it becomes 1 / 0.8 = 1.25. With g = 0.25, factor2 is 1 -
  // 0.3 * 0.25 = 0.925. The speech prior mixes the two.
  if (c->gainmap && c->block_index > kStartupLong) {
    const float g = static_cast<float>(std::sqrt(energy_out / (energy_in + 1.0)));
    float factor1 = 1.0f, factor2 = 1.0f;
    if (g > 0.5f) {
      factor1 = 1.0f + 1.3f * (g - 0.5f);
      if (g * factor1 > 1.0f) factor1 = 1.0f / g;
    }
    if (g < 0.5f) factor2 = 1.0f - 0.3f * (0.5f - std::max(g, c->denoise_bound));
    factor = c->prior_speech_prob * factor1 + (1.0f - c->prior_speech_prob) * factor2;
  }
  // The second windowing completes the squared ramps, so overlapping blocks add up without a seam.
  for (int i = 0; i < n; ++i) c->synthesis_buffer[i] += factor * c->window[i] * data[i];
  for (int i = 0; i < block; ++i) out[0][i] = clamp(c->synthesis_buffer[i]);
  ShiftIn(c->synthesis_buffer, nullptr, block, n);

  if (upper > 0) {
    const int quarter = bins / 4;
    double prob = 0.0, gain = 0.0;
    // The top quarter of band 0 stands in for the upper bands, which have no spectrum of their
    // own: bins 96 to 127 of 129.
    for (int i = bins - quarter - 1; i < bins - 1; ++i) {
      prob += c->speech_prob[i];
      gain += c->smooth[i];
    }
    prob /= quarter;
    gain /= quarter;
    // Scales the probability by how much of the analysed magnitude is still present in the signal
    // being processed.
    if (c->sum_magn > 0.0f) prob *= sum_magn_process / c->sum_magn;
    const float mod = static_cast<float>(0.5 * (1.0 + std::tanh(2.0 * prob - 1.0)));
    // Likely speech leans on the measured gain, likely noise more on the probability: with a mean
    // gain of 0.4, probability 1 gives 0.52 and probability 0 gives 0.26.
    float band_gain = prob >= 0.5 ? 0.25f * mod + 0.75f * static_cast<float>(gain)
                                  : 0.5f * mod + 0.5f * static_cast<float>(gain);
    band_gain = std::min(1.0f, std::max(c->denoise_bound, band_gain));
    for (int b = 0; b < upper; ++b) {
      for (int i = 0; i < block; ++i) out[b + 1][i] = clamp(band_gain * c->upper_buffers[b][i]);
    }
  }
}

}  // namespace tesmar_apm
