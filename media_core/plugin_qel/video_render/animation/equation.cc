/*
 * Turns progress into an eased value through small stateless curves. The lookup at the end picks
 * one by its position in a table, so callers deal only in type numbers. Values may leave the range
 * 0 to 1 on the way.
 */
#include "media_core/plugin_qel/video_render/animation/equation.h"

#include <cmath>

namespace avcore {
namespace {

class EquaConst : public Equation {
 public:
  float Value(float) const override { return 1.0f; }
};

class EquaLinear : public Equation {
 public:
  float Value(float x) const override { return x; }
};

class EquaBackIn : public Equation {
 public:
  float Value(float x) const override {
    const float s = 3.4f;
    return x * x * ((s + 1.0f) * x - s);
  }
};

// The sine argument is formed in float, widened, scaled in double and narrowed again, which is
// where the curve's exact values come from.
float ElasticOut(float x) {
  const double arg = static_cast<double>(x - 0.03f) * 6.283185307179586 / 0.11999999731779099;
  const float s = std::sin(static_cast<float>(arg));
  return std::pow(2.0f, -10.0f * x) * s + 1.0f;
}

// The swing shrinks as 2^(-10x): at x = 1 it is at most about 0.001, so the end is close to 1 but
// not exactly 1.
class EquaElasticOut : public Equation {
 public:
  float Value(float x) const override { return ElasticOut(x); }
};

class EquaDecelerate : public Equation {
 public:
  float Value(float x) const override { return 1.0f - (1.0f - x) * (1.0f - x); }
};

class EquaBounceOut : public Equation {
 public:
  float Value(float x) const override {
    // Tripling x splits the run into thirds: bounce up to 1, hold at 1, then fall linearly to 0.
    float X = 3.0f * x;
    const double d = X;
    if (d < 0.36363636363636365) return 7.5625f * X * X;
    if (d < 0.7272727272727273) {
      X -= 0.54545456f;
      return 7.5625f * X * X + 0.75f;
    }
    if (d < 0.9090909090909091) {
      X -= 0.8181818f;
      return 7.5625f * X * X + 0.9375f;
    }
    if (X < 1.0f) {
      X -= 0.95454544f;
      return 7.5625f * X * X + 0.984375f;
    }
    if (X < 2.0f) return 1.0f;
    return 3.0f - X;
  }
};

class EquaPullThenLoose : public Equation {
 public:
  float Value(float x) const override {
    const float X = 202.0f * x;
    // The two parts meet at 1: at X = 32 the parabola has r = 0, and ElasticOut(0) is 0 because
    // its sine is -1.
    if (X < 32.0f) {
      const float r = 1.0f - X / 32.0f;
      return 1.0f - r * r;
    }
    const float u = (X - 32.0f) / 170.0f;
    return 1.0f - ElasticOut(u);
  }
};

class EquaReturn : public Equation {
 public:
  float Value(float x) const override { return 2.0f * x < 1.0f ? 2.0f * x : 2.0f - 2.0f * x; }
};

}  // namespace

const Equation* EquaBox::Get(int32_t type) {
  // Function-local statics: made once, thread-safe, never destroyed before the animations.
  static const Equation* const kCurves[kTypeCount] = {
      new EquaConst(),      new EquaLinear(),    new EquaBackIn(),        new EquaElasticOut(),
      new EquaDecelerate(), new EquaBounceOut(), new EquaPullThenLoose(), new EquaReturn(),
  };
  if (type < 0 || type >= kTypeCount) return kCurves[0];
  return kCurves[type];
}

}  // namespace avcore
