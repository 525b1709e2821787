// avcore::Equation: the easing curves that shape an animation's progress, one shared immutable
// object per type from avcore::EquaBox. Thread-safe.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_ANIMATION_EQUATION_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_ANIMATION_EQUATION_H_

#include <stdint.h>

namespace avcore {

class Equation {
 public:
  // x in [0, 1].
  virtual float Value(float x) const = 0;
  virtual ~Equation() = default;
};

class EquaBox {
 public:
  static constexpr int32_t kTypeCount = 8;
  // The process-wide curve of type (made on first use, never freed); types outside 0..7 give
  // the constant curve.
  static const Equation* Get(int32_t type);
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_ANIMATION_EQUATION_H_
