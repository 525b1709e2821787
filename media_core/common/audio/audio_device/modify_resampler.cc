#include "media_core/common/audio/audio_device/modify_resampler.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace mrtc {
namespace {

// Taps on each side of the output at the lower of a stage's two rates, the cut-off as a part
// of that rate and the Kaiser window's shape: together about 75 dB of stopband from 0.56 of the
// lower rate while the band up to 0.41 stays flat within 0.01 dB.
constexpr int kHalfTapsAtLowerRate = 16;
constexpr double kCutoff = 0.485;
constexpr double kKaiserBeta = 7.2;
// Coefficients are Q14, so a full-scale sum over the longest row stays inside 32 bits.
constexpr int kCoefficientBits = 14;
// Rows are padded with zero taps to whole blocks of this many (one 256-bit vector of samples),
// so that the vector dot product runs without a scalar tail; the zero taps add nothing to the
// sums, whatever the samples they meet.
constexpr int kTapBlock = 16;

double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

int Gcd(int a, int b) {
  while (b != 0) {
    int t = a % b;
    a = b;
    b = t;
  }
  return a;
}

inline int16_t SaturateInt16(int32_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// Fills `table` with the rows of a stage from in_hz to out_hz. Row r holds the taps for an
// output that lies r / rows of an input sample after the tap (taps / 2 - 1); every row sums to
// exactly 1.0 in Q14, so no phase changes the level of a steady signal.
void DesignStage(ModifyResamplerStage* stage, int16_t* table, int table_capacity, int in_hz,
                 int out_hz) {
  const int g = Gcd(in_hz, out_hz);
  const int up = out_hz / g;
  const int down = in_hz / g;
  // Below the input rate the filter narrows to the output's band and widens in taps to match.
  const double scale = in_hz > out_hz ? static_cast<double>(out_hz) / in_hz : 1.0;
  const int half = static_cast<int>(ceil(kHalfTapsAtLowerRate / scale - 1e-9));
  const int taps = std::min(2 * half, ModifyResamplerStage::kMaxTaps);
  const int rows = std::min(up, table_capacity / taps);
  const int padded = (taps + kTapBlock - 1) / kTapBlock * kTapBlock;
  // The padding must not cost phases: without room for it the rows stay unpadded.
  const int stride = rows * padded <= table_capacity ? padded : taps;
  stage->active = 1;
  stage->taps = taps;
  stage->row_stride = stride;
  stage->table_rows = rows;
  stage->denominator = up;
  stage->step_whole = down / up;
  stage->step_part = down % up;
  stage->phase = 0;
  stage->position = 0;
  // The history starts as taps - 1 zeros: the first output lands on the first input sample's
  // window and the filter's delay is taps / 2 input samples.
  stage->filled = taps - 1;

  const double fc = kCutoff * scale;  // cycles per input sample
  const double window_half = taps / 2.0;
  const double i0_beta = BesselI0(kKaiserBeta);
  const int one = 1 << kCoefficientBits;
  double row[ModifyResamplerStage::kMaxTaps];
  for (int r = 0; r < rows; ++r) {
    const double fraction = static_cast<double>(r) / rows;
    double sum = 0;
    for (int k = 0; k < taps; ++k) {
      const double t = (taps / 2 - 1) - k + fraction;  // output time minus tap time
      const double x = 2.0 * fc * t;
      const double sinc = fabs(x) < 1e-12 ? 1.0 : sin(M_PI * x) / (M_PI * x);
      const double ratio = t / window_half;
      const double window =
          fabs(ratio) >= 1.0 ? 0.0 : BesselI0(kKaiserBeta * sqrt(1.0 - ratio * ratio)) / i0_beta;
      row[k] = sinc * window;
      sum += row[k];
    }
    int16_t* out = table + r * stride;
    for (int k = taps; k < stride; ++k) out[k] = 0;
    int total = 0;
    int largest = 0;
    for (int k = 0; k < taps; ++k) {
      out[k] = static_cast<int16_t>(lround(row[k] / sum * one));
      total += out[k];
      if (out[k] > out[largest]) largest = k;
    }
    out[largest] = static_cast<int16_t>(out[largest] + (one - total));
  }
}

inline int32_t DotProductPlain(const int16_t* c, const int16_t* x, int n) {
  int32_t sum = 0;
  for (int k = 0; k < n; ++k) sum += static_cast<int32_t>(c[k]) * x[k];
  return sum;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same sum with AVX2 pair multiply-adds, 16 taps per step over a padded row. Exact: a pair of
// Q14 products fits in 32 bits (no coefficient reaches -32768) and so does a row's whole sum, so
// the order of the additions cannot change the result.
__attribute__((target("avx2"), always_inline)) inline int32_t DotProductAvx2(const int16_t* c,
                                                                             const int16_t* x,
                                                                             int n) {
  __m256i acc = _mm256_setzero_si256();
  for (int k = 0; k < n; k += kTapBlock) {
    const __m256i taps = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k));
    const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + k));
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(taps, samples));
  }
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4e));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xb1));
  return _mm_cvtsi128_si32(sum);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// The outputs due from the stage's buffer with the dot product `dot`, from the stage's position
// and phase, which are advanced; returns how many were written. Kept in locals: the stores to
// `out` would otherwise make the compiler reload the stage after every output.
template <typename Dot>
inline __attribute__((always_inline)) int RunOutputs(ModifyResamplerStage* stage,
                                                     const int16_t* table, int16_t* out, Dot dot) {
  const int taps = stage->taps;
  const int stride = stage->row_stride;
  const int rows = stage->table_rows;
  const int denominator = stage->denominator;
  const int step_whole = stage->step_whole;
  const int step_part = stage->step_part;
  const int filled = stage->filled;
  const int16_t* buffer = stage->buffer;
  const bool exact = rows == denominator;
  int position = stage->position;
  int phase = stage->phase;
  int count = 0;
  while (position + taps <= filled) {
    const int row =
        exact ? phase : static_cast<int>(static_cast<int64_t>(phase) * rows / denominator);
    // A padded row reads up to kTapBlock - 2 samples past the window (inside the buffer: the
    // row is at most kMaxTaps long); they meet zero taps.
    const int32_t sum = dot(table + row * stride, buffer + position, stride);
    out[count++] = SaturateInt16((sum + (1 << (kCoefficientBits - 1))) >> kCoefficientBits);
    position += step_whole;
    phase += step_part;
    if (phase >= denominator) {
      phase -= denominator;
      ++position;
    }
  }
  stage->position = position;
  stage->phase = phase;
  return count;
}

int RunOutputsPlain(ModifyResamplerStage* stage, const int16_t* table, int16_t* out) {
  return RunOutputs(stage, table, out, DotProductPlain);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) int RunOutputsAvx2(ModifyResamplerStage* stage,
                                                   const int16_t* table, int16_t* out) {
  return RunOutputs(stage, table, out, DotProductAvx2);
}
#endif

// Runs n new samples through one stage; returns the outputs written. Rows padded to whole tap
// blocks take the vector kernel where the CPU has one; the compiler vectorises the plain loop
// for the others.
int RunStage(ModifyResamplerStage* stage, const int16_t* table, const int16_t* in, int n,
             int16_t* out) {
  memcpy(stage->buffer + stage->filled, in, static_cast<size_t>(n) * sizeof(int16_t));
  stage->filled += n;
  int count;
#if defined(__x86_64__) && defined(__GNUC__)
  if (stage->row_stride % kTapBlock == 0 && HasAvx2()) {
    count = RunOutputsAvx2(stage, table, out);
  } else {
    count = RunOutputsPlain(stage, table, out);
  }
#else
  count = RunOutputsPlain(stage, table, out);
#endif
  // Keep what later outputs still read; when the step skipped past the buffer, remember by how
  // much.
  const int consumed = std::min(stage->position, stage->filled);
  memmove(stage->buffer, stage->buffer + consumed,
          static_cast<size_t>(stage->filled - consumed) * sizeof(int16_t));
  stage->filled -= consumed;
  stage->position -= consumed;
  return count;
}

int RunOptionalStage(ModifyResamplerStage* stage, const int16_t* table, const int16_t* in, int n,
                     int16_t* out) {
  if (!stage->active) {
    if (in != out) memmove(out, in, static_cast<size_t>(n) * sizeof(int16_t));
    return n;
  }
  return RunStage(stage, table, in, n, out);
}

}  // namespace

int ModifyResamplerInit(ModifyResamplerState* state, int in_hz, int out_hz) {
  memset(state, 0, sizeof(*state));
  if (in_hz < 8000 || in_hz > 192000 || out_hz < 8000 || out_hz > 192000) return -1;

  if (in_hz > 96000) {
    state->pre_shift = 2;
  } else if (in_hz > 48000) {
    state->pre_shift = 1;
  }
  if (out_hz > 96000) {
    state->post_shift = 2;
  } else if (out_hz > 48000) {
    state->post_shift = 1;
  }
  // An odd rate above 48000 Hz does not halve exactly; the core then works from (or to) that
  // rate itself, so the pitch stays exact.
  if ((in_hz >> state->pre_shift) << state->pre_shift != in_hz) state->pre_shift = 0;
  if ((out_hz >> state->post_shift) << state->post_shift != out_hz) state->post_shift = 0;
  state->outer_chunk = in_hz / 100;
  state->core_in_hz = in_hz >> state->pre_shift;
  state->core_out_hz = out_hz >> state->post_shift;
  if (state->pre_shift != 0) {
    DesignStage(&state->pre_stage, state->pre_table, ModifyResamplerState::kStageTable, in_hz,
                state->core_in_hz);
  }
  if (state->post_shift != 0) {
    DesignStage(&state->post_stage, state->post_table, ModifyResamplerState::kStageTable,
                state->core_out_hz, out_hz);
  }
  if (state->core_in_hz != state->core_out_hz) {
    DesignStage(&state->core, state->core_table, ModifyResamplerState::kCoreTable,
                state->core_in_hz, state->core_out_hz);
  }
  state->marker = ModifyResamplerState::kReadyMarker;
  return 0;
}

int ModifyResamplerProcess(ModifyResamplerState* state, int16_t* out, const int16_t* in, int n,
                           int* produced) {
  if (state->marker != ModifyResamplerState::kReadyMarker) return -1;
  if (n < 0 || n > ModifyResamplerState::kMaxBlock) return -1;
  const int16_t* source = in;
  if (in == out) {
    memcpy(state->scratch, in, static_cast<size_t>(n) * sizeof(int16_t));
    source = state->scratch;
  }
  int total = 0;
  if (!state->pre_stage.active && !state->post_stage.active) {
    total = RunOptionalStage(&state->core, state->core_table, source, n, out);
  } else {
    // Work areas: the core's input after the pre stage and its output before the post stage,
    // at most 10 ms at 48000 Hz plus the phase's one sample.
    int16_t area1[ModifyResamplerState::kWorkArea + 8];
    int16_t area2[ModifyResamplerState::kWorkArea + 8];
    for (int done = 0; done < n;) {
      const int b = std::min(state->outer_chunk, n - done);
      const int16_t* core_in = source + done;
      int core_n = b;
      if (state->pre_stage.active) {
        core_n = RunStage(&state->pre_stage, state->pre_table, core_in, b, area2);
        core_in = area2;
      }
      int produced_now;
      if (state->post_stage.active) {
        const int core_count =
            RunOptionalStage(&state->core, state->core_table, core_in, core_n, area1);
        produced_now = RunStage(&state->post_stage, state->post_table, area1, core_count, out);
      } else {
        produced_now = RunOptionalStage(&state->core, state->core_table, core_in, core_n, out);
      }
      done += b;
      out += produced_now;
      total += produced_now;
    }
  }
  if (produced != nullptr) *produced = total;
  return 0;
}

}  // namespace mrtc
