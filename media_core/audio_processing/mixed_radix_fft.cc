/*
 * Computes complex Fourier transforms of mixed-radix lengths and rebuilds real signals from
 * half-complex spectra with a complex transform of half the length. Allocation factors the length
 * and fills the twiddle table for one direction; a transform then reorders the input into the
 * output array and combines it there, stage by stage. The real inverse first folds its spectrum
 * into a scratch array kept in its state, so one real state must not serve two calls at once,
 * whereas the complex transforms only read theirs. Nothing is scaled in either direction.
 */
#include "media_core/audio_processing/mixed_radix_fft.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tesmar_apm {
namespace fft {
namespace {

FftComplex Mul(FftComplex a, FftComplex b) {
  return {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r};
}
FftComplex Add(FftComplex a, FftComplex b) { return {a.r + b.r, a.i + b.i}; }
FftComplex Sub(FftComplex a, FftComplex b) { return {a.r - b.r, a.i - b.i}; }
FftComplex Scale(FftComplex a, float s) { return {a.r * s, a.i * s}; }

// Radix 4 while it divides, then 2, 3, 5, 7, ...; a remainder with no factor up to its root is
// taken whole. Returns false when a radix exceeds what the butterflies support.
bool Factor(int n, int32_t* factors) {
  int p = 4, stage = 0;
  if (n == 1) {  // one stage that copies its only point
    factors[0] = factors[1] = 1;
    return true;
  }
  while (n > 1) {
    while (n % p != 0) {
      if (p == 4) {
        p = 2;
      } else if (p == 2) {
        p = 3;
      } else {
        p += 2;
      }
      if (p > 32000 || static_cast<int64_t>(p) * p > n) p = n;
    }
    // The radix limit is the size of the stack array in ButterflyGeneric, and the stage limit is
    // tested before the pair is stored, so neither array can be overrun.
    if (p > kMaxGenericRadix || stage == kMaxStages) return false;
    n /= p;
    // Each stage stores its radix and the length left below it: 60 gives 4, 15, then 3, 5, then 5,
    // 1. Shuffle and Work walk the pairs in this order and stop at the length of 1.
    factors[2 * stage] = p;
    factors[2 * stage + 1] = n;
    ++stage;
  }
  return true;
}

size_t MixedSize(int point_count) {
  return sizeof(MixedRadixFft) + sizeof(FftComplex) * static_cast<size_t>(point_count);
}

// Places the strided input where the butterflies of the stages below expect it.
void Shuffle(FftComplex* out, const FftComplex* in, size_t fstride, int input_stride,
             const int32_t* factors) {
  const int p = factors[0], m = factors[1];
  const size_t step = fstride * static_cast<size_t>(input_stride);
  if (m == 1) {
    for (int j = 0; j < p; ++j) out[j] = in[j * step];
    return;
  }
  // Each radix deals the input into p interleaved subsequences, and fstride carries the product of
  // the radices passed so far. Length 8, factored as 4 then 2, reads inputs 0, 4, 1, 5, 2, 6, 3,
  // 7.
  for (int j = 0; j < p; ++j) {
    Shuffle(out + j * m, in + j * step, fstride * p, input_stride, factors + 2);
  }
}

void Butterfly2(const MixedRadixFft* st, FftComplex* f, size_t fstride, int m) {
  const FftComplex* tw = mixed_fft_twiddles(st);
  for (int k = 0; k < m; ++k) {
    const FftComplex t = Mul(f[m + k], tw[k * fstride]);
    // The difference is stored first because it needs the old f[k], which the next line
    // overwrites.
    f[m + k] = Sub(f[k], t);
    f[k] = Add(f[k], t);
  }
}

// The cosine of 120 degrees is -1/2, hence the fixed 0.5 below; only the sine comes from the
// table, and its sign carries the direction.
void Butterfly3(const MixedRadixFft* st, FftComplex* f, size_t fstride, int m) {
  const FftComplex* tw = mixed_fft_twiddles(st);
  const float rot = tw[fstride * m].i;  // sin of the -/+120 degree step
  for (int k = 0; k < m; ++k) {
    const FftComplex s1 = Mul(f[k + m], tw[k * fstride]);
    const FftComplex s2 = Mul(f[k + 2 * m], tw[2 * k * fstride]);
    const FftComplex s3 = Add(s1, s2);
    const FftComplex s0 = Scale(Sub(s1, s2), rot);
    const FftComplex t = Sub(f[k], Scale(s3, 0.5f));
    f[k] = Add(f[k], s3);
    f[k + 2 * m] = {t.r + s0.i, t.i - s0.r};
    f[k + m] = {t.r - s0.i, t.i + s0.r};
  }
}

void Butterfly4(const MixedRadixFft* st, FftComplex* f, size_t fstride, int m) {
  const FftComplex* tw = mixed_fft_twiddles(st);
  for (int k = 0; k < m; ++k) {
    const FftComplex s0 = Mul(f[k + m], tw[k * fstride]);
    const FftComplex s1 = Mul(f[k + 2 * m], tw[2 * k * fstride]);
    const FftComplex s2 = Mul(f[k + 3 * m], tw[3 * k * fstride]);
    const FftComplex s5 = Sub(f[k], s1);
    const FftComplex s3 = Add(s0, s2), s4 = Sub(s0, s2);
    const FftComplex a = Add(f[k], s1);
    f[k + 2 * m] = Sub(a, s3);
    f[k] = Add(a, s3);
    // The quarter turn is done by swapping real and imaginary parts instead of reading a twiddle,
    // so the direction has to be tested here. The other butterflies get it from the signs in the
    // table.
    if (st->inverse) {
      f[k + m] = {s5.r - s4.i, s5.i + s4.r};
      f[k + 3 * m] = {s5.r + s4.i, s5.i - s4.r};
    } else {
      f[k + m] = {s5.r + s4.i, s5.i - s4.r};
      f[k + 3 * m] = {s5.r - s4.i, s5.i + s4.r};
    }
  }
}

void Butterfly5(const MixedRadixFft* st, FftComplex* f, size_t fstride, int m) {
  const FftComplex* tw = mixed_fft_twiddles(st);
  // These are the one-fifth and two-fifths turns. Outputs 1 and 4 share the cosine sum s5 and
  // differ only in the sign of the sine sum s6; outputs 2 and 3 do the same with s11 and s12.
  const FftComplex ya = tw[fstride * m], yb = tw[2 * fstride * m];
  for (int u = 0; u < m; ++u) {
    FftComplex* f0 = f + u;
    const FftComplex s0 = f0[0];
    const FftComplex s1 = Mul(f0[m], tw[u * fstride]);
    const FftComplex s2 = Mul(f0[2 * m], tw[2 * u * fstride]);
    const FftComplex s3 = Mul(f0[3 * m], tw[3 * u * fstride]);
    const FftComplex s4 = Mul(f0[4 * m], tw[4 * u * fstride]);
    const FftComplex s7 = Add(s1, s4), s10 = Sub(s1, s4), s8 = Add(s2, s3), s9 = Sub(s2, s3);
    f0[0] = Add(s0, Add(s7, s8));
    const FftComplex s5 = {s0.r + s7.r * ya.r + s8.r * yb.r, s0.i + s7.i * ya.r + s8.i * yb.r};
    const FftComplex s6 = {s10.i * ya.i + s9.i * yb.i, -(s10.r * ya.i + s9.r * yb.i)};
    f0[m] = Sub(s5, s6);
    f0[4 * m] = Add(s5, s6);
    const FftComplex s11 = {s0.r + s7.r * yb.r + s8.r * ya.r, s0.i + s7.i * yb.r + s8.i * ya.r};
    const FftComplex s12 = {-(s10.i * yb.i) + s9.i * ya.i, s10.r * yb.i - s9.r * ya.i};
    f0[2 * m] = Add(s11, s12);
    f0[3 * m] = Sub(s11, s12);
  }
}

void ButterflyGeneric(const MixedRadixFft* st, FftComplex* f, size_t fstride, int m, int p) {
  const FftComplex* tw = mixed_fft_twiddles(st);
  const size_t n = static_cast<size_t>(st->point_count);
  FftComplex scratch[kMaxGenericRadix];
  for (int u = 0; u < m; ++u) {
    // The outputs land on the same p slots as the inputs, and every output needs all the inputs,
    // so they are copied out first.
    for (int q = 0; q < p; ++q) scratch[q] = f[q * m + u];
    for (int q1 = 0; q1 < p; ++q1) {
      const size_t k = static_cast<size_t>(q1 * m + u);
      size_t index = 0;
      FftComplex sum = scratch[0];
      for (int q = 1; q < p; ++q) {
        index += fstride * k;
        // k is below p * m and fstride * p * m equals n, so each addition is less than n and one
        // subtraction is enough to wrap the index.
        if (index >= n) index -= n;
        sum = Add(sum, Mul(scratch[q], tw[index]));
      }
      f[k] = sum;
    }
  }
}

// Innermost stage first: each stage combines the p sub-transforms of length m it finds in place.
void Work(const MixedRadixFft* st, FftComplex* out, size_t fstride, const int32_t* factors) {
  const int p = factors[0], m = factors[1];
  if (m > 1) {
    // Multiplying fstride by p makes the shorter sub-transforms step through the one full-length
    // twiddle table in larger strides, so no stage needs a table of its own.
    for (int j = 0; j < p; ++j) Work(st, out + j * m, fstride * p, factors + 2);
  }
  switch (p) {
    case 2:
      Butterfly2(st, out, fstride, m);
      break;
    case 3:
      Butterfly3(st, out, fstride, m);
      break;
    case 4:
      Butterfly4(st, out, fstride, m);
      break;
    case 5:
      Butterfly5(st, out, fstride, m);
      break;
    default:
      ButterflyGeneric(st, out, fstride, m, p);
      break;
  }
}

// Takes the caller's block when it is large enough, the heap (zero-filled) without size_inout.
void* Place(size_t needed, void* mem, size_t* size_inout) {
  if (!size_inout) return calloc(1, needed);
  // The needed size is reported even when the block is missing or too small, which turns a call
  // with a null block into a size query. An accepted block is not cleared.
  const size_t offered = *size_inout;
  *size_inout = needed;
  return mem && offered >= needed ? mem : nullptr;
}

}  // namespace

// The twiddles sit directly behind the struct in the same block, in the room MixedSize adds, so
// copying the struct alone would leave them behind.
FftComplex* mixed_fft_twiddles(MixedRadixFft* state) {
  return reinterpret_cast<FftComplex*>(state + 1);
}
const FftComplex* mixed_fft_twiddles(const MixedRadixFft* state) {
  return reinterpret_cast<const FftComplex*>(state + 1);
}

MixedRadixFft* mixed_fft_alloc(int point_count, int inverse, void* mem, size_t* size_inout) {
  // Factor would accept zero or a negative length without recording a stage, so such lengths are
  // stopped here.
  if (point_count < 1) return nullptr;
  int32_t factors[2 * kMaxStages] = {};
  if (!Factor(point_count, factors)) return nullptr;
  MixedRadixFft* st = static_cast<MixedRadixFft*>(Place(MixedSize(point_count), mem, size_inout));
  if (!st) return nullptr;
  st->point_count = point_count;
  st->inverse = inverse;
  memcpy(st->stage_factors, factors, sizeof(factors));
  FftComplex* tw = mixed_fft_twiddles(st);
  for (int i = 0; i < point_count; ++i) {
    // The sign chosen here fixes the direction for the life of the state. Each angle is computed
    // afresh in double, so rounding does not build up along the table.
    const double phase = (inverse ? 2.0 : -2.0) * M_PI * i / point_count;
    tw[i] = {static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase))};
  }
  return st;
}

// Only for states that came from the heap, that is, created with a null size_inout. A state placed
// in a caller's block is released with that block.
void mixed_fft_free(MixedRadixFft* state) { free(state); }

int mixed_fft(const MixedRadixFft* state, const FftComplex* in, FftComplex* out) {
  return mixed_fft_stride(state, in, out, 1);
}

int mixed_fft_stride(const MixedRadixFft* state, const FftComplex* in, FftComplex* out,
                     int input_stride) {
  // Shuffle writes outputs while later inputs are still unread, so transforming in place would
  // destroy data; it is refused with -1.
  if (in == out) return -1;
  Shuffle(out, in, 1, input_stride, state->stage_factors);
  Work(state, out, 1, state->stage_factors);
  return 0;
}

RealFft* real_fft_alloc(int n, int inverse, void* mem, size_t* size_inout) {
  if (n % 2 != 0) {
    fprintf(stderr, "warning: %s\n", "Real FFT optimization must be even.\n");
    return nullptr;
  }
  if (n < 2) return nullptr;
  const int half = n / 2;
  size_t sub_size = 0;
  // Asked without a block, the complex allocator reports the size only for a length it takes.
  mixed_fft_alloc(half, inverse, nullptr, &sub_size);
  if (sub_size == 0) return nullptr;
  // One block holds the RealFft, the complex state with its twiddles, half scratch points and half
  // split twiddles, in that order. A single free therefore releases everything.
  const size_t needed =
      sizeof(RealFft) + sub_size + 2 * sizeof(FftComplex) * static_cast<size_t>(half);
  char* block = static_cast<char*>(Place(needed, mem, size_inout));
  if (!block) return nullptr;
  RealFft* st = reinterpret_cast<RealFft*>(block);
  st->n = n;
  size_t inner = sub_size;
  st->half_fft = mixed_fft_alloc(half, inverse, block + sizeof(RealFft), &inner);
  st->scratch = reinterpret_cast<FftComplex*>(block + sizeof(RealFft) + sub_size);
  st->split_twiddles = st->scratch + half;
  for (int i = 0; i < half; ++i) {
    // The added 0.5 is a quarter turn, which folds the factor i (or -i) of the even/odd split into
    // the twiddle and saves a separate rotation.
    const double phase = M_PI * (static_cast<double>(i) / half + 0.5) * (inverse ? 1.0 : -1.0);
    st->split_twiddles[i] = {static_cast<float>(std::cos(phase)),
                             static_cast<float>(std::sin(phase))};
  }
  return st;
}

void real_fft_free(RealFft* state) { free(state); }

int real_fft_inverse(RealFft* st, const float* f, float* time) {
  if (!st->half_fft->inverse) return -1;
  const int n = st->n, ncfft = n / 2;
  FftComplex* tmp = st->scratch;
  // DC and Nyquist are both real, so their sum and difference share the first complex point. A
  // spectrum with only f[0] = 1 yields 1 in every sample.
  tmp[0] = {f[0] + f[n - 1], f[0] - f[n - 1]};
  // Bins k and ncfft - k are handled together. For even ncfft the last pass meets itself: both
  // stores hit the same slot with the same value, up to rounding.
  for (int k = 1; k <= ncfft / 2; ++k) {
    const FftComplex fk = {f[2 * k - 1], f[2 * k]};
    const FftComplex fnkc = {f[2 * (ncfft - k) - 1], -f[2 * (ncfft - k)]};
    const FftComplex fek = Add(fk, fnkc);
    const FftComplex fok = Mul(Sub(fk, fnkc), st->split_twiddles[k]);
    tmp[k] = Add(fek, fok);
    tmp[ncfft - k] = {fek.r - fok.r, fok.i - fek.i};
  }
  // Even samples come out as real parts and odd samples as imaginary parts, which is already the
  // order of time. The spectrum has been fully read into scratch by now, so time may be the same
  // array as f.
  return mixed_fft(st->half_fft, tmp, reinterpret_cast<FftComplex*>(time));
}

RealFftPair* real_fft_pair_create(int n) {
  RealFftPair* pair = static_cast<RealFftPair*>(calloc(1, sizeof(RealFftPair)));
  if (!pair) return nullptr;
  pair->n = n;
  pair->forward = real_fft_alloc(n, 0, nullptr, nullptr);
  pair->inverse = real_fft_alloc(n, 1, nullptr, nullptr);
  // Both directions are attempted before the test, and the pair holds null for one that failed, so
  // the destroy call can release whichever succeeded.
  if (!pair->forward || !pair->inverse) {
    real_fft_pair_destroy(pair);
    return nullptr;
  }
  return pair;
}

void real_fft_pair_destroy(RealFftPair* pair) {
  if (!pair) return;
  real_fft_free(pair->forward);
  real_fft_free(pair->inverse);
  free(pair);
}

int real_fft_pair_inverse(RealFftPair* pair, const float* freq, float* time) {
  return real_fft_inverse(pair->inverse, freq, time);
}

}  // namespace fft
}  // namespace tesmar_apm
