/*
 * Removes loudspeaker echo from microphone frames with an adaptive filter split into blocks of F
 * samples and applied in the frequency domain. Two weight sets run side by side: the background
 * set W adapts, while the foreground set produces the output and takes over W only when W has
 * proved better. Each MdfCanceller_Process call filters, adapts W with the error spectrum and step
 * sizes left by the previous call, picks between the sets, writes the output, and then derives the
 * step sizes for the next call. Frames must therefore arrive in order, and one canceller must not
 * be processed concurrently.
 */
#include "media_core/audio_processing/mdf_canceller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "media_core/audio_processing/apm_log.h"

namespace tesmar_apm {
namespace {

constexpr float kPreemph = 0.9f;

// Accumulates the per-bin power of a half-complex spectrum.
void AddPower(const float* s, int n, float* power) {
  // The spectrum is packed as the DC value, then real and imaginary pairs, then the Nyquist value,
  // so n floats yield n / 2 + 1 powers.
  power[0] += s[0] * s[0];
  for (int i = 1, j = 1; i < n - 1; i += 2, ++j) power[j] += s[i] * s[i] + s[i + 1] * s[i + 1];
  power[n / 2] += s[n - 1] * s[n - 1];
}

float Energy(const float* v, int n) {
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += v[i] * v[i];
  return sum;
}

void SetRate(MdfCanceller* m, int rate) {
  m->rate = rate;
  // The smoothing factors scale with the frame's duration, which keeps their time constants alike
  // across rates. With F = 160 at 16000 Hz, a is 0.01, b0 is 0.02 and bmax is 0.005.
  m->a = static_cast<float>(m->F) / rate;
  m->b0 = 2.0f * m->F / rate;
  m->bmax = 0.5f * m->F / rate;
  m->notch_radius = rate < 12000 ? 0.9f : (rate < 24000 ? 0.982f : 0.992f);
}

float* Wblock(std::vector<float>& w, const MdfCanceller* m, int c, int j, int k) {
  // The stride uses M_created and not M, so blocks keep their place when request 36 changes M.
  return w.data() + ((c * m->M_created + j) * m->K + k) * m->N;
}

}  // namespace

MdfCanceller* MdfCanceller_Create(int frame_size, int filter_length, int mics, int speakers) {
  if (frame_size <= 0 || filter_length <= 0 || mics <= 0 || speakers <= 0) return nullptr;
  auto* m = new MdfCanceller();
  m->F = frame_size;
  m->N = 2 * frame_size;
  if (SpectralFft_Init(&m->fft, m->N) != 0) {
    delete m;
    return nullptr;
  }
  // Rounded up to whole blocks: a filter length of 1000 with frames of 160 gives 7.
  m->M = m->M_created = (filter_length + frame_size - 1) / frame_size;
  m->Q = mics;
  m->K = speakers;
  const int F = m->F, N = m->N, M = m->M, Q = m->Q, K = m->K;
  SetRate(m, 16000);
  m->W.assign(Q * K * M * N, 0.0f);
  m->foreground.assign(Q * K * M * N, 0.0f);
  // One spectrum more than there are filter blocks, because adaptation pairs the previous frame's
  // error with the far-end history as it stood then.
  m->X.assign((M + 1) * K * N, 0.0f);
  m->prop.assign(M, 0.0f);
  m->inv_step.assign(F + 1, 1.0f);
  m->far_pow.assign(F + 1, 0.0f);
  for (auto* v : {&m->err_pow, &m->echo_pow, &m->frame_far_pow, &m->err_smooth, &m->echo_smooth})
    v->assign(F + 1, 0.0f);
  m->gradient.assign(N, 0.0f);
  m->work.assign(N, 0.0f);
  m->x.assign(K * N, 0.0f);
  m->input.assign(Q * F, 0.0f);
  for (auto* v : {&m->e, &m->y, &m->E, &m->Y}) v->assign(Q * N, 0.0f);
  m->echo_raw.assign(N, 0.0f);
  m->echo_deemph.assign(N, 0.0f);
  m->far_mem.assign(K, 0.0f);
  m->near_mem.assign(Q, 0.0f);
  m->out_mem.assign(Q, 0.0f);
  m->notch_mem.assign(2 * Q, 0.0f);
  m->window.resize(N);
  for (int i = 0; i < N; ++i)
    m->window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / N));
  float sum = 0.0f;
  m->prop[0] = 0.7f;
  sum = m->prop[0];
  const float decay = std::exp(-2.4f / M);
  for (int i = 1; i < M; ++i) {
    m->prop[i] = m->prop[i - 1] * decay;
    sum += m->prop[i];
  }
  // The starting weights decay along the filter and are scaled to sum to 0.8.
  for (int i = 0; i < M; ++i) m->prop[i] *= 0.8f / sum;
  *MdfKernels_Table() = MdfKernels_Plain();
  if (SpectralFft_VectorKernelsAllowed() && (SpectralFft_CpuFeatures() & 4u)) {
    *MdfKernels_Table() = MdfKernels_Vector();
    APM_LOG("[MDF] use neon \n");
  }
  return m;
}

// Returns the filters, histories and leak statistics to their starting state, so learning begins
// again. The rate, M, prop, reset_count and the smoothed values behind the echo presence are kept.
void MdfCanceller_Reset(MdfCanceller* m) {
  m->frame_counter = 0;
  m->divergence_score = 0;
  m->saturation_hold = 0;
  m->adapted = 0;
  m->adapt_sum = 0.0f;
  m->echo_mem = 0.0f;
  std::fill(m->W.begin(), m->W.end(), 0.0f);
  std::fill(m->foreground.begin(), m->foreground.end(), 0.0f);
  std::fill(m->X.begin(), m->X.end(), 0.0f);
  std::fill(m->far_pow.begin(), m->far_pow.end(), 0.0f);
  std::fill(m->err_smooth.begin(), m->err_smooth.end(), 0.0f);
  std::fill(m->echo_smooth.begin(), m->echo_smooth.end(), 0.0f);
  std::fill(m->inv_step.begin(), m->inv_step.end(), 1.0f);
  for (auto* v : {&m->E, &m->x, &m->notch_mem, &m->near_mem, &m->far_mem, &m->out_mem})
    std::fill(v->begin(), v->end(), 0.0f);
  m->Rc = m->Ry = 1.0f;
  m->A1 = m->A2 = m->V1 = m->V2 = 0.0f;
}

void MdfCanceller_Free(MdfCanceller* m) { delete m; }

void MdfCanceller_Process(MdfCanceller* m, const int16_t* near, const int16_t* far, int16_t* out,
                          int32_t* dominant_block) {
  const int F = m->F, N = m->N, M = m->M, Q = m->Q, K = m->K, Mc = m->M_created;
  m->frame_counter++;
  const float r = m->notch_radius;
  const float den = r * r + 0.7f * (1 - r) * (1 - r);
  for (int c = 0; c < Q; ++c) {
    float* mem = &m->notch_mem[2 * c];
    for (int i = 0; i < F; ++i) {
      const float v = near[i * Q + c];
      const float u = mem[0] + v;
      // A notch with a double zero at 0 Hz, which removes any constant offset from the microphone
      // signal before pre-emphasis. Each microphone has its own two memory cells.
      mem[0] = mem[1] + 2 * (r * u - v);
      mem[1] = v - den * u;
      const float w = r * u;
      m->input[c * F + i] = w - kPreemph * m->near_mem[c];
      m->near_mem[c] = w;
    }
  }
  for (int k = 0; k < K; ++k) {
    float* xk = &m->x[k * N];
    // x holds the previous and the current frame, the 2F-sample window that overlap-save filtering
    // needs.
    for (int i = 0; i < F; ++i) xk[i] = xk[i + F];
    for (int i = 0; i < F; ++i) {
      const float s = far[i * K + k];
      xk[F + i] = s - kPreemph * m->far_mem[k];
      m->far_mem[k] = s;
    }
  }
  // Moves the history up by one block, oldest first so that nothing is overwritten before it is
  // copied. All Mc blocks move, even if M is smaller, so the history is complete when M is raised
  // again.
  for (int j = Mc - 1; j >= 0; --j)
    std::copy(m->X.begin() + j * K * N, m->X.begin() + (j + 1) * K * N,
              m->X.begin() + (j + 1) * K * N);
  for (int k = 0; k < K; ++k) SpectralFft_Forward(&m->fft, &m->x[k * N], &m->X[k * N]);
  float Ex = 0.0f;
  for (int k = 0; k < K; ++k) Ex += Energy(&m->x[k * N + F], F);

  // Foreground echo estimate and error.
  float Ef = 0.0f;
  for (int c = 0; c < Q; ++c) {
    float* ec = &m->e[c * N];
    MdfKernels_Table()->foreground_product(m->X.data(), Wblock(m->foreground, m, c, 0, 0),
                                           m->work.data(), N, M * K);
    SpectralFft_Inverse(&m->fft, m->work.data(), ec);
    // Only the second half of the inverse transform is free of circular wrap-around. It stays in
    // ec[F..N) as the foreground echo, while the first half becomes the foreground error.
    for (int i = 0; i < F; ++i) ec[i] = m->input[c * F + i] - ec[F + i];
    Ef += Energy(ec, F);
  }

  if (m->adapted) {
    *dominant_block =
        MdfKernels_Table()->proportional_steps(m->W.data(), N, M, Q, K, Mc, m->prop.data());
  }

  // The hold is set by a clipped microphone sample in the previous frame, whose error spectrum
  // would drive this update. Skipping it keeps the distortion out of W.
  if (m->saturation_hold > 0) {
    m->saturation_hold--;
  } else {
    for (int c = 0; c < Q; ++c) {
      for (int k = 0; k < K; ++k) {
        for (int j = M - 1; j >= 0; --j) {
          // E was computed before the history moved, so block j is matched with spectrum j + 1.
          MdfKernels_Table()->weighted_conjugate_product(m->inv_step.data(), m->prop[j],
                                                         &m->X[((j + 1) * K + k) * N], &m->E[c * N],
                                                         m->gradient.data(), N);
          float* wb = Wblock(m->W, m, c, j, k);
          for (int i = 0; i < N; ++i) wb[i] += m->gradient[i];
        }
      }
    }
  }

  // Alternately constrained blocks: block 0 and one rotating block per frame.
  for (int c = 0; c < Q; ++c) {
    for (int k = 0; k < K; ++k) {
      for (int j = 0; j < M; ++j) {
        // With M = 4 and frame_counter = 5, 5 % 3 is 2, so block 3 is treated along with block 0.
        // The M > 1 test also prevents a division by zero.
        const bool constrain = j == 0 || (M > 1 && (m->frame_counter % (M - 1)) == j - 1);
        if (!constrain) continue;
        float* wb = Wblock(m->W, m, c, j, k);
        SpectralFft_Inverse(&m->fft, wb, m->work.data());
        // Clearing the second half limits the block to an F-sample response; otherwise its
        // circular convolution would wrap into the samples that are used.
        std::fill(m->work.begin() + F, m->work.end(), 0.0f);
        SpectralFft_Forward(&m->fft, m->work.data(), wb);
      }
    }
  }

  std::fill(m->err_pow.begin(), m->err_pow.end(), 0.0f);
  std::fill(m->echo_pow.begin(), m->echo_pow.end(), 0.0f);
  std::fill(m->frame_far_pow.begin(), m->frame_far_pow.end(), 0.0f);

  float Ed = 0.0f, Eb = 0.0f;
  for (int c = 0; c < Q; ++c) {
    float* yc = &m->y[c * N];
    float* ec = &m->e[c * N];
    MdfKernels_Table()->background_product(m->X.data(), Wblock(m->W, m, c, 0, 0), m->work.data(), N,
                                           M * K);
    SpectralFft_Inverse(&m->fft, m->work.data(), yc);
    for (int i = 0; i < F; ++i) {
      m->echo_raw[i] = m->echo_raw[i + F];
      m->echo_deemph[i] = m->echo_deemph[i + F];
    }
    for (int i = 0; i < F; ++i) {
      const float v = yc[F + i] + kPreemph * m->echo_mem;
      m->echo_mem = v;
      m->echo_deemph[F + i] = v;
      m->echo_raw[F + i] = yc[F + i];
    }
    // First the difference between the two filters' echoes, whose energy Ed scales the comparison
    // below; then the first half is overwritten with the background error, whose energy is Eb.
    for (int i = 0; i < F; ++i) ec[i] = ec[F + i] - yc[F + i];
    Ed += 10.0f + Energy(ec, F);
    for (int i = 0; i < F; ++i) ec[i] = m->input[c * F + i] - yc[F + i];
    Eb += Energy(ec, F);
  }

  // Positive when the background filter leaves less error. A1 and A2 average this over a short and
  // a longer span, and V1 and V2 are the matching variances, with decay factors that are the
  // squares of 0.6 and 0.85.
  const float d = Ef - Eb;
  m->A1 = 0.6f * m->A1 + 0.4f * d;
  m->A2 = 0.85f * m->A2 + 0.15f * d;
  m->V1 = 0.36f * m->V1 + (0.4f * Ef) * (0.4f * Ed);
  m->V2 = 0.7225f * m->V2 + (0.15f * Ef) * (0.15f * Ed);
  // x * |x| squares while keeping the sign, so only an improvement can pass. With Ef = 1000, Eb =
  // 600 and Ed = 100, d is 400 and 160000 exceeds 100000, so W is promoted.
  if (d * std::fabs(d) > Ef * Ed || m->A1 * std::fabs(m->A1) > 0.5f * m->V1 ||
      m->A2 * std::fabs(m->A2) > 0.25f * m->V2) {
    m->A1 = m->A2 = m->V1 = m->V2 = 0.0f;
    m->foreground = m->W;
    for (int c = 0; c < Q; ++c) {
      float* ec = &m->e[c * N];
      const float* yc = &m->y[c * N];
      // Fades from the old foreground echo to the background echo. The two window halves sum to 1,
      // so the output does not jump at the switch.
      for (int i = 0; i < F; ++i)
        ec[F + i] = m->window[F + i] * ec[F + i] + m->window[i] * yc[F + i];
    }
  } else if (-d * std::fabs(d) > 4 * Ef * Ed || -m->A1 * std::fabs(m->A1) > 4 * m->V1 ||
             -m->A2 * std::fabs(m->A2) > 4 * m->V2) {
    // The background filter has become clearly worse, so it restarts from the foreground weights.
    // Its echo, error and Eb are replaced too, so that the statistics below describe the filter
    // now in W.
    m->W = m->foreground;
    for (int c = 0; c < Q; ++c) {
      float* ec = &m->e[c * N];
      float* yc = &m->y[c * N];
      for (int i = 0; i < F; ++i) {
        yc[F + i] = ec[F + i];
        ec[i] = m->input[c * F + i] - yc[F + i];
      }
    }
    Eb = Ef;
    m->A1 = m->A2 = m->V1 = m->V2 = 0.0f;
  }

  float Cey = 0.0f, Ey = 0.0f, En = 0.0f;
  for (int c = 0; c < Q; ++c) {
    float* ec = &m->e[c * N];
    float* yc = &m->y[c * N];
    for (int i = 0; i < F; ++i) {
      // The output subtracts the foreground echo, or the faded one after a switch, and then undoes
      // the 0.9 pre-emphasis.
      const float t = m->input[c * F + i] - ec[F + i] + kPreemph * m->out_mem[c];
      m->out_mem[c] = t;
      const int16_t raw = near[i * Q + c];
      if ((raw <= -32000 || raw >= 32000) && m->saturation_hold == 0) m->saturation_hold = 1;
      int16_t o;
      if (t < -32767.5f) {
        o = -32768;
      } else if (t > 32766.5f) {
        o = 32767;
      } else {
        o = static_cast<int16_t>(std::floor(t + 0.5f));
      }
      out[i * Q + c] = o;
    }
    // The background error moves to the second half behind F zeros, the layout that the next
    // frame's gradient needs from E.
    for (int i = 0; i < F; ++i) {
      ec[F + i] = ec[i];
      ec[i] = 0.0f;
    }
    for (int i = 0; i < F; ++i) {
      Cey += ec[F + i] * yc[F + i];
      Ey += yc[F + i] * yc[F + i];
      En += m->input[c * F + i] * m->input[c * F + i];
    }
    SpectralFft_Forward(&m->fft, ec, &m->E[c * N]);
    std::fill(yc, yc + F, 0.0f);
    SpectralFft_Forward(&m->fft, yc, &m->Y[c * N]);
    AddPower(&m->E[c * N], N, m->err_pow.data());
    AddPower(&m->Y[c * N], N, m->echo_pow.data());
  }

  const float limit = N * 1e9f;
  // Written as a negated conjunction so that a NaN in any of these energies also counts as bad.
  const bool bad = !(Ey >= 0 && Ex >= 0 && Eb >= 0 && Ef < limit && Ey < limit && Ex < limit);
  if (bad || Ef > En + N * 10000.0f) {
    if (bad) {
      m->divergence_score += 50;
      std::fill(out, out + F * Q, 0);
    } else {
      m->divergence_score += 1;
    }
    m->reset_flag = 0;
    // Bad frames add 50 and merely excessive ones add 1, so a reset takes 40 or 2000 of them in a
    // row; a good frame sets the score back to 0. The reset returns early, leaving no stale
    // statistics to be folded into the cleared state.
    if (m->divergence_score >= 2000) {
      APM_LOG(
          "[audio] The echo canceller started acting funny and got slapped (reset). It swears it "
          "will behave now. index %d\n",
          m->dominant_block);
      MdfCanceller_Reset(m);
      m->reset_flag = 1;
      m->reset_count++;
      return;
    }
  } else {
    m->divergence_score = 0;
    m->reset_flag = 0;
  }

  // This floor lets the divisions by Eb below work on silent input.
  Eb = std::max(Eb, 100.0f * N);
  for (int k = 0; k < K; ++k) {
    Ex += Energy(&m->x[k * N + F], F);
    AddPower(&m->X[k * N], N, m->frame_far_pow.data());
  }
  // The added 1 keeps the power above zero: with a silent far end it settles near 1 / 0.07, about
  // 14.3.
  for (int j = 0; j <= F; ++j)
    m->far_pow[j] = 0.93f * m->far_pow[j] + 1.0f + 0.07f * m->frame_far_pow[j];

  float cross = 1.0f, autop = 1.0f;
  for (int j = F; j >= 0; --j) {
    // The leak is estimated by regressing changes in error power on changes in echo power. Both
    // deviations must be taken before the smoothed values are updated. If the error moves by a
    // tenth of the echo's change in every bin, Rc / Ry tends to about 0.1.
    const float de = m->err_pow[j] - m->err_smooth[j];
    const float dy = m->echo_pow[j] - m->echo_smooth[j];
    cross += de * dy;
    autop += dy * dy;
    m->err_smooth[j] = (1 - m->a) * m->err_smooth[j] + m->a * m->err_pow[j];
    m->echo_smooth[j] = (1 - m->a) * m->echo_smooth[j] + m->a * m->echo_pow[j];
  }
  autop = std::sqrt(autop);
  cross = cross / autop;

  // The averages move faster with more echo, up to bmax. With b0 = 0.02 and bmax = 0.005, Ey = 0.1
  // Eb gives 0.002, and Ey = Eb gives 0.005.
  const float alpha = std::min(m->b0 * Ey, m->bmax * Eb) / Eb;
  m->Rc = (1 - alpha) * m->Rc + alpha * cross;
  m->Ry = (1 - alpha) * m->Ry + alpha * autop;
  // These limits keep the leak between 0.005 and 1.
  if (m->Ry < 1.0f) m->Ry = 1.0f;
  if (m->Rc < 0.005f * m->Ry) m->Rc = 0.005f * m->Ry;
  if (m->Rc > m->Ry) m->Rc = m->Ry;
  m->leak = m->Rc / m->Ry;

  float R = (0.0001f * Ex + 3.0f * m->leak * Ey) / Eb;
  // The squared correlation of error and echo is a lower bound for R: error that still resembles
  // the echo means that echo remains.
  const float coherent = Cey * Cey / (1.0f + Eb * Ey);
  if (coherent > R) R = coherent;

  const float q = std::sqrt(Ey / (En + 0.0001f) + 1e-9f);
  // Smoothed before R is capped at 0.5 below, so that Sr can rise above 0.5.
  m->Sr = 0.9f * m->Sr + 0.1f * std::min(R, 1.0f);
  m->Sa = 0.9f * m->Sa + 0.1f * q;
  const float k1 = m->Sr > 0.5f ? 9.6f : 4.8f;
  const float k2 = m->Sa > 0.7f ? 9.6f : 4.8f;
  const float g1 = (std::tanh(k1 * (m->Sr - 0.5f)) + 1) / 2;
  const float g2 = (std::tanh(k2 * (m->Sa - 0.7f)) + 1) / 2;
  const float g = (g1 + g2) / 2;
  // Leans towards the larger of Sr and g. For Sr = 0.2 and Sa = 0.7, g is about 0.28 and the
  // presence about 0.26.
  m->presence = m->Sr < g ? 0.2f * m->Sr + 0.8f * g : 0.9f * m->Sr + 0.1f * g;

  R = std::min(R, 0.5f);

  // adapt_sum gains at most 0.25 per frame, and only with a loud far end. For M = 8 it must pass
  // 4.7, which takes at least 19 such frames. The leak must also exceed 0.03.
  if (!m->adapted && m->adapt_sum > M / 1.7f && m->leak * Ey > 0.03f * Ey) m->adapted = 1;
  if (!m->adapted) {
    if (Ex > 1000.0f * N) m->adapt_sum += std::min(0.25f * Ex, 0.25f * Eb) / Eb;
    for (int j = 0; j <= F; ++j) {
      const float e = m->err_pow[j] + 1.0f;
      const float mm = std::min(2.0f * m->leak * m->echo_pow[j], 0.5f * e);
      // Since mm is at most half of e and R at most 0.5, the step never exceeds 0.5 / (far_pow +
      // 10). It is used by the next frame's update.
      m->inv_step[j] = (0.7f * mm + 0.3f * R * e) / ((m->far_pow[j] + 10.0f) * e);
    }
    *dominant_block =
        MdfKernels_Table()->proportional_steps(m->W.data(), N, M, Q, K, Mc, m->prop.data());
  } else {
    for (int j = 0; j <= F; ++j) {
      const float e = m->err_pow[j] + 1.0f;
      const float mm = std::min(m->leak * m->echo_pow[j], 0.5f * e);
      m->inv_step[j] = (0.7f * mm + 0.3f * R * e) / ((m->far_pow[j] + 10.0f) * e);
    }
  }
  // The caller's cell is read back here, so it must hold an initialised value before the call.
  m->dominant_block = *dominant_block;
}

// Each non-null buffer receives N floats; raw is still in the pre-emphasised domain.
void MdfCanceller_GetEchoEstimate(const MdfCanceller* m, float* raw, float* deemphasised) {
  if (raw) std::copy(m->echo_raw.begin(), m->echo_raw.end(), raw);
  if (deemphasised) std::copy(m->echo_deemph.begin(), m->echo_deemph.end(), deemphasised);
}

float MdfCanceller_GetEchoPresence(const MdfCanceller* m) { return m->presence; }

// The request decides the type behind cell: requests 31 and 32 write an int16_t, 30 a float, 35 a
// pointer, and the other known ones use int32_t.
int mdf_echo_ctl(MdfCanceller* m, int request, void* cell) {
  auto* i32 = static_cast<int32_t*>(cell);
  switch (request) {
    case 3:
      *i32 = m->F;
      return 0;
    case 24:
      SetRate(m, *i32);
      return 0;
    case 25:
      *i32 = m->rate;
      return 0;
    case 27:
      *i32 = m->M * m->F;
      return 0;
    case 29:
      // Writes M * F values, the time response of W for the first microphone and speaker, so cell
      // must point to an array of that size.
      for (int j = 0; j < m->M; ++j) {
        SpectralFft_Inverse(&m->fft, Wblock(m->W, m, 0, j, 0), m->work.data());
        for (int i = 0; i < m->F; ++i)
          i32[j * m->F + i] = static_cast<int32_t>(m->work[i] * 32767.0f);
      }
      return 0;
    case 30:
      *static_cast<float*>(cell) = m->leak;
      return 0;
    case 31:
      *static_cast<int16_t*>(cell) = m->reset_flag;
      return 0;
    case 32:
      *static_cast<int16_t*>(cell) = static_cast<int16_t>(m->adapted);
      return 0;
    case 33:
      *i32 = m->dominant_block;
      return 0;
    case 34:
      *i32 = m->reset_count;
      return 0;
    // Hands out the canceller's own buffer, which later frames overwrite and MdfCanceller_Free
    // releases.
    case 35:
      *static_cast<const float**>(cell) = m->x.data();
      return 0;
    case 36:
      // Only block counts the buffers were made for.
      m->M = std::max(1, std::min(*i32, m->M_created));
      return 0;
    default:
      std::fprintf(stderr, "warning: %s %d\n", "Unknown mdf_echo_ctl request: ", request);
      return -1;
  }
}

}  // namespace tesmar_apm
