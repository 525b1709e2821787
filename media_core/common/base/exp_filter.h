// rtc::ExpFilter: exponential smoothing with an optional cap. Thread-compatible.
#ifndef MEDIA_CORE_COMMON_BASE_EXP_FILTER_H_
#define MEDIA_CORE_COMMON_BASE_EXP_FILTER_H_

namespace rtc {

class ExpFilter {
 public:
  // Marks an unset filtered value (no sample yet) and an unset maximum (no cap).
  static constexpr float kValueUndefined = -1.0f;

  explicit ExpFilter(float alpha, float max = kValueUndefined) : max_(max) { Reset(alpha); }

  // New alpha; forgets the filtered value. The maximum stays.
  void Reset(float alpha);

  // Filters one sample: the first sample is taken as it is, later ones blend with
  // a = alpha^exp: filtered = a * filtered + (1 - a) * sample, then capped at the maximum.
  // Returns the new filtered value.
  float Apply(float exp, float sample);

  // kValueUndefined before the first sample.
  float filtered() const { return filtered_; }

  // New alpha; keeps the filtered value.
  void UpdateBase(float alpha);

 private:
  float alpha_;
  float filtered_;
  const float max_;
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_BASE_EXP_FILTER_H_
