// Four float lanes for the module's vector kernels: NEON registers on AArch64, elsewhere the
// same operations lane by lane, so both builds give the same results.
//
// Thread contract: pure functions.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_FOUR_LANES_H_
#define MEDIA_CORE_AUDIO_PROCESSING_FOUR_LANES_H_

#include <algorithm>

#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace tesmar_apm {
namespace lanes {

#if defined(__ARM_NEON)
using V4 = float32x4_t;
struct Pair {
  V4 re, im;
};
inline V4 Load(const float* p) { return vld1q_f32(p); }
inline void Store(float* p, V4 v) { vst1q_f32(p, v); }
inline V4 Dup(float f) { return vdupq_n_f32(f); }
inline V4 Add(V4 a, V4 b) { return vaddq_f32(a, b); }
inline V4 Sub(V4 a, V4 b) { return vsubq_f32(a, b); }
inline V4 Mul(V4 a, V4 b) { return vmulq_f32(a, b); }
inline float Lane(V4 v, int i) {
  float f[4];
  vst1q_f32(f, v);
  return f[i];
}
// Lanes in reverse order.
inline V4 Reverse(V4 v) {
  const V4 r = vrev64q_f32(v);
  return vcombine_f32(vget_high_f32(r), vget_low_f32(r));
}
// Four interleaved (re, im) pairs, split into a lane of real and a lane of imaginary parts.
inline Pair LoadPairs(const float* p) {
  const float32x4x2_t v = vld2q_f32(p);
  return {v.val[0], v.val[1]};
}
inline void StorePairs(float* p, const Pair& v) {
  float32x4x2_t out;
  out.val[0] = v.re;
  out.val[1] = v.im;
  vst2q_f32(p, out);
}
#else
struct V4 {
  float v[4];
};
struct Pair {
  V4 re, im;
};
inline V4 Load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline void Store(float* p, V4 a) { std::copy(a.v, a.v + 4, p); }
inline V4 Dup(float f) { return {{f, f, f, f}}; }
template <typename Op>
inline V4 Lanes(V4 a, V4 b, Op op) {
  return {{op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])}};
}
inline V4 Add(V4 a, V4 b) {
  return Lanes(a, b, [](float x, float y) { return x + y; });
}
inline V4 Sub(V4 a, V4 b) {
  return Lanes(a, b, [](float x, float y) { return x - y; });
}
inline V4 Mul(V4 a, V4 b) {
  return Lanes(a, b, [](float x, float y) { return x * y; });
}
inline float Lane(V4 a, int i) { return a.v[i]; }
inline V4 Reverse(V4 a) { return {{a.v[3], a.v[2], a.v[1], a.v[0]}}; }
inline Pair LoadPairs(const float* p) {
  return {{{p[0], p[2], p[4], p[6]}}, {{p[1], p[3], p[5], p[7]}}};
}
inline void StorePairs(float* p, const Pair& a) {
  for (int i = 0; i < 4; ++i) {
    p[2 * i] = a.re.v[i];
    p[2 * i + 1] = a.im.v[i];
  }
}
#endif

}  // namespace lanes
}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_FOUR_LANES_H_
