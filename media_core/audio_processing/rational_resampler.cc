/*
 * Converts int16 blocks between two sample rates by the reduced ratio L / M. Init picks a
 * processing order, builds the interpolation tables and filter coefficients, and ends in Reset;
 * Process then runs that order per channel in float and converts back. Filter state, decimation
 * phase and interpolation position stay in each channel's record, so blocks of a stream must
 * arrive in order to join without a seam.
 */
#include "media_core/audio_processing/rational_resampler.h"

#include <cmath>
#include <cstring>
#include <numeric>

#include "media_core/audio_processing/lowpass_design.h"
#include "media_core/audio_processing/sample_buffers.h"

namespace tesmar_apm {
namespace {

enum Function {
  kNone = 0,
  kStuffFilter,          // M = 1: zero-stuff by L, filter
  kFilterDecimate,       // L = 1: filter, keep every M-th
  kDecimate,             // L = 1 and plain decimation: keep every M-th
  kStuffFilterDecimate,  // zero-stuff, filter, keep every M-th
  kFilterInterpolate,
  kInterpolateFilter,
  kInterpolate,
};

// With a filter, a falling rate filters before interpolating, because content above the new half
// rate would fold; a rising rate filters afterwards, to remove the images. Equal rates count as
// not falling.
int Choose(int type, int L, int M, int plain) {
  const bool down = L < M;
  if (type == 0) {
    if (M == 1) return kStuffFilter;
    if (L == 1) return plain ? kDecimate : kFilterDecimate;
    return kStuffFilterDecimate;
  }
  if (type == 3) return down ? kFilterInterpolate : kInterpolate;
  if (type == 4) return down ? kInterpolate : kInterpolateFilter;
  if (type == 5) return kInterpolate;
  return down ? kFilterInterpolate : kInterpolateFilter;
}

bool Filters(int function) { return function != kInterpolate && function != kDecimate; }

void Filter(RationalResampler* r, ResamplerChannel* c, float* samples, int count) {
  Sections_Filter(r->numerator, r->denominator, r->order / 2, samples, count, c->state1, c->state2);
}

// Linear interpolation over the table; x[-1] is the previous block's last sample.
int Interpolate(RationalResampler* r, ResamplerChannel* c, const float* x, int n, float* out) {
  int produced = 0;
  int i = c->input_index;
  int k = c->table_pos;
  while (i < n) {
    const float previous = i == 0 ? c->last_sample : x[i - 1];
    out[produced++] =
        previous * r->earlier[static_cast<size_t>(k)] + x[i] * r->later[static_cast<size_t>(k)];
    // With L = 2 and M = 3, advance is {1, 2} and later is {0.5, 0}. After a reset k starts at 1,
    // so the outputs are the zero history, the mean of x[0] and x[1], then x[2]: 1.5 inputs apart.
    // When the rate rises, an advance of 0 reuses the same input pair.
    k = (k + 1) % r->L;
    i += r->advance[static_cast<size_t>(k)];
  }
  // The rest of the step is owed to the next block. A block shorter than that gives no output and
  // only lowers the index: 5 becomes 2 with n = 3.
  c->input_index = i - n;
  c->table_pos = k;
  if (n > 0) c->last_sample = x[n - 1];
  return produced;
}

int Decimate(RationalResampler* r, ResamplerChannel* c, const float* x, int n, float* out) {
  int produced = 0;
  // The phase survives the block edge: with M = 3 and four samples from phase 0, x[0] and x[3] are
  // kept and the phase ends at 1, so the next block first keeps its x[2].
  int phase = c->decimation_phase;
  for (int i = 0; i < n; ++i) {
    if (phase == 0) out[produced++] = x[i];
    phase = (phase + 1) % r->M;
  }
  c->decimation_phase = phase;
  return produced;
}

int ProcessChannel(RationalResampler* r, ResamplerChannel* c, const int16_t* in, int n,
                   int16_t* out) {
  const int L = r->L;
  std::vector<float> work(static_cast<size_t>(n) * static_cast<size_t>(L) + 2);
  std::vector<float> result(static_cast<size_t>(n) * (static_cast<size_t>(L / r->M) + 2) + 2);
  int produced = 0;
  switch (r->function) {
    case kStuffFilter:
    case kStuffFilterDecimate: {
      for (int i = 0; i < n; ++i) {
        work[static_cast<size_t>(i) * L] = in[i];
        for (int z = 1; z < L; ++z) work[static_cast<size_t>(i) * L + z] = 0.0f;
      }
      Filter(r, c, work.data(), n * L);
      if (r->function == kStuffFilter) {
        result.assign(work.begin(), work.begin() + n * L);
        produced = n * L;
      } else {
        produced = Decimate(r, c, work.data(), n * L, result.data());
      }
      break;
    }
    case kFilterDecimate:
    case kDecimate:
      for (int i = 0; i < n; ++i) work[static_cast<size_t>(i)] = in[i];
      if (r->function == kFilterDecimate) Filter(r, c, work.data(), n);
      produced = Decimate(r, c, work.data(), n, result.data());
      break;
    case kFilterInterpolate:
      for (int i = 0; i < n; ++i) work[static_cast<size_t>(i)] = in[i];
      Filter(r, c, work.data(), n);
      produced = Interpolate(r, c, work.data(), n, result.data());
      break;
    case kInterpolateFilter:
    case kInterpolate:
      for (int i = 0; i < n; ++i) work[static_cast<size_t>(i)] = in[i];
      produced = Interpolate(r, c, work.data(), n, result.data());
      if (r->function == kInterpolateFilter) Filter(r, c, result.data(), produced);
      break;
    default:
      return 0;
  }
  for (int i = 0; i < produced; ++i) out[i] = FloatToInt16(result[static_cast<size_t>(i)]);
  return produced;
}

}  // namespace

void RationalResampler_Init(RationalResampler* r) {
  r->function = kNone;
  if (r->input_rate <= 0 || r->output_rate <= 0) return;
  const int g = std::gcd(r->input_rate, r->output_rate);
  r->L = r->output_rate / g;
  r->M = r->input_rate / g;
  // The order must be even because the filter runs as order / 2 sections, and its limit matches
  // the state arrays. Returning here keeps kNone, so Process reports zero samples.
  if (r->L > kMaxInterpolationTable || r->M > 6400 || r->order > kMaxResamplerOrder ||
      r->order < 0 || (r->order & 1)) {
    return;
  }
  if (r->type < 6) r->function = Choose(r->type, r->L, r->M, r->plain_decimation);
  const double d = static_cast<double>(r->M) / r->L;
  r->advance.assign(static_cast<size_t>(r->L), 0);
  r->later.assign(static_cast<size_t>(r->L), 0.0f);
  r->earlier.assign(static_cast<size_t>(r->L), 1.0f);
  for (int k = 0; k < r->L; ++k) {
    const double next = d * (k + 1);
    // Differences of floors carry the fraction along: a step of 1.5 becomes 1, then 2, not 1
    // twice.
    r->advance[static_cast<size_t>(k)] = static_cast<int32_t>(std::floor(next) - std::floor(d * k));
    r->later[static_cast<size_t>(k)] = static_cast<float>(next - std::floor(next));
    r->earlier[static_cast<size_t>(k)] = 1.0f - r->later[static_cast<size_t>(k)];
  }
  if (Filters(r->function) && r->order > 0) {
    // fc is the lower half rate as a fraction of the rate the filter runs at: the input rate
    // before interpolation, the output rate after it, L times the input rate when stuffing.
    // Stuffing 48000 to 32000 has L = 2 and M = 3, so fc is 1/6 of 96000, or 16000.
    double fc;
    if (r->function == kFilterInterpolate || r->function == kInterpolateFilter) {
      fc = r->L < r->M ? r->L / (2.0 * r->M) : r->M / (2.0 * r->L);
    } else {
      fc = 1.0 / (2.0 * std::max(r->L, r->M));
    }
    LowPass_Design(r->order, r->numerator, r->denominator, static_cast<float>(0.93 * fc),
                   static_cast<float>(fc), 90.0f);
    if (r->function == kStuffFilter || r->function == kStuffFilterDecimate) {
      // Zero-stuffing spreads each sample's energy over L outputs; the filter makes it up.
      for (int i = 0; i < 3; ++i) r->numerator[i] *= static_cast<float>(r->L);
    }
  }
  RationalResampler_Reset(r);
}

void RationalResampler_Reset(RationalResampler* r) {
  for (ResamplerChannel& c : r->channels) {
    memset(&c, 0, sizeof(c));
    // The last table entry gives the newer sample no weight, so the first output is the cleared
    // last_sample. L must therefore be set before a reset.
    c.table_pos = r->L > 0 ? r->L - 1 : 0;
  }
}

void RationalResampler_Process(RationalResampler* r, const int16_t* input, int count,
                               int16_t* output, int* out_count) {
  if (r->function == kNone || count <= 0) {
    *out_count = 0;
    return;
  }
  if (r->channel_count != 2) {
    *out_count = ProcessChannel(r, &r->channels[0], input, count, output);
    return;
  }
  const int n = count / 2;
  std::vector<int16_t> first(static_cast<size_t>(n)), second(static_cast<size_t>(n));
  Channels_Split(input, count, first.data(), second.data());
  const size_t room = static_cast<size_t>(n) * (static_cast<size_t>(r->L / r->M) + 2) + 2;
  std::vector<int16_t> out1(room), out2(room);
  const int p1 = ProcessChannel(r, &r->channels[0], first.data(), n, out1.data());
  const int p2 = ProcessChannel(r, &r->channels[1], second.data(), n, out2.data());
  // Both channels get n samples, so after a common reset their counts agree; the smaller one keeps
  // the interleaved pairs complete.
  const int p = std::min(p1, p2);
  Channels_Join(out1.data(), out2.data(), p, output);
  *out_count = 2 * p;
}

}  // namespace tesmar_apm
