/*
 * Keeps one running value, blends each new sample into it and stores the capped result, so the cap
 * also shapes later blends.
 */
#include "media_core/common/base/exp_filter.h"

#include <math.h>

namespace rtc {

void ExpFilter::Reset(float alpha) {
  alpha_ = alpha;
  filtered_ = kValueUndefined;
}

float ExpFilter::Apply(float exp, float sample) {
  if (filtered_ == kValueUndefined) {
    filtered_ = sample;
  } else if (exp == 1.0f) {
    filtered_ = alpha_ * filtered_ + (1 - alpha_) * sample;
  } else {
    // Alpha 0.5 with exp 2 gives 0.25: from 10, sample 20 yields 17.5.
    const float alpha = powf(alpha_, exp);
    filtered_ = alpha * filtered_ + (1 - alpha) * sample;
  }
  if (max_ != kValueUndefined && filtered_ > max_) filtered_ = max_;
  return filtered_;
}

void ExpFilter::UpdateBase(float alpha) { alpha_ = alpha; }

}  // namespace rtc
