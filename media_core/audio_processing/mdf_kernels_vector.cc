// Four-lane forms of the MDF canceller's loops. Complex bins are taken four at a time with
// their real and imaginary parts in separate lanes; every lane does the plain kernel's
// operations in the plain order, so the products match it exactly. Only the weight energies
// are summed in four partial sums.
#include <algorithm>
#include <cmath>

#include "media_core/audio_processing/four_lanes.h"
#include "media_core/audio_processing/mdf_kernels.h"

namespace tesmar_apm {
namespace {

using lanes::Add;
using lanes::Dup;
using lanes::Lane;
using lanes::Load;
using lanes::LoadPairs;
using lanes::Mul;
using lanes::Pair;
using lanes::StorePairs;
using lanes::Sub;
using lanes::V4;

// Index one past the last complex pair that a four-pair group still covers.
inline int GroupedEnd(int n) { return 1 + ((n - 2) / 8) * 8; }

void ProductAccumulateVector(const float* x, const float* w, float* out, int n, int blocks) {
  std::fill(out, out + n, 0.0f);
  const int grouped = GroupedEnd(n);
  for (int b = 0; b < blocks; ++b) {
    const float* xb = x + b * n;
    const float* wb = w + b * n;
    out[0] += xb[0] * wb[0];
    int i = 1;
    for (; i < grouped; i += 8) {
      const Pair xv = LoadPairs(xb + i);
      const Pair wv = LoadPairs(wb + i);
      Pair o = LoadPairs(out + i);
      o.re = Add(o.re, Sub(Mul(xv.re, wv.re), Mul(xv.im, wv.im)));
      o.im = Add(o.im, Add(Mul(xv.im, wv.re), Mul(xv.re, wv.im)));
      StorePairs(out + i, o);
    }
    MdfKernels_ProductTail(xb, wb, out, i, n);
  }
}

void WeightedConjugateVector(const float* steps, float p, const float* x, const float* e,
                             float* out, int n) {
  out[0] = p * steps[0] * x[0] * e[0];
  const int grouped = GroupedEnd(n);
  const V4 pv = Dup(p);
  int i = 1, j = 1;
  for (; i < grouped; i += 8, j += 4) {
    const V4 s = Mul(pv, Load(steps + j));
    const Pair xv = LoadPairs(x + i);
    const Pair ev = LoadPairs(e + i);
    Pair o;
    o.re = Mul(s, Add(Mul(xv.re, ev.re), Mul(xv.im, ev.im)));
    o.im = Mul(s, Sub(Mul(xv.re, ev.im), Mul(xv.im, ev.re)));
    StorePairs(out + i, o);
  }
  MdfKernels_WeightedTail(steps, p, x, e, out, i, n);
}

int ProportionalStepsVector(const float* w, int n, int blocks, int mics, int speakers, int stride,
                            float* steps) {
  const int grouped = n - n % 4;
  for (int i = 0; i < blocks; ++i) {
    V4 acc = Dup(0.0f);
    float tail = 0.0f;
    for (int c = 0; c < mics; ++c) {
      for (int s = 0; s < speakers; ++s) {
        const float* wb = w + ((c * stride + i) * speakers + s) * n;
        int k = 0;
        for (; k < grouped; k += 4) {
          const V4 v = Load(wb + k);
          acc = Add(acc, Mul(v, v));
        }
        for (; k < n; ++k) tail += wb[k] * wb[k];
      }
    }
    const float sum = 1.0f + ((Lane(acc, 0) + Lane(acc, 1)) + (Lane(acc, 2) + Lane(acc, 3))) + tail;
    steps[i] = std::sqrt(sum);
  }
  return MdfKernels_NormaliseSteps(steps, blocks);
}

}  // namespace

MdfKernels MdfKernels_Vector() {
  return {ProductAccumulateVector, ProductAccumulateVector, ProportionalStepsVector,
          WeightedConjugateVector};
}

}  // namespace tesmar_apm
