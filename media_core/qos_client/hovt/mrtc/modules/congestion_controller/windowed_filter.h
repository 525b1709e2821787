// A running best-of-window over three estimates (best, second, third), the filter behind every
// windowed maximum and minimum of congestion control. Each estimate is a sample with the time it
// was taken; an estimate ages out once it is older than the window, and the second and third are
// refreshed after a quarter and a half window so that the best can fall back to recent samples.
//
// `AtLeastAsGood(a, b)` says whether sample a is at least as good as b: std::greater_equal for a
// maximum, std::less_equal for a minimum. Times are any integer-like index (ms, round count).
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_WINDOWED_FILTER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_WINDOWED_FILTER_H_

namespace mrtc_qos {

template <typename T, typename AtLeastAsGood, typename TimeT, typename TimeDeltaT>
class WindowedFilter {
 public:
  struct Estimate {
    T sample;
    TimeT time;
  };

  WindowedFilter(TimeDeltaT window_length, T zero_value, TimeT zero_time)
      : window_length_(window_length),
        zero_value_(zero_value),
        estimates_{{zero_value, zero_time}, {zero_value, zero_time}, {zero_value, zero_time}} {}

  void Update(T new_sample, TimeT new_time) {
    AtLeastAsGood at_least;
    if (estimates_[0].sample == zero_value_ || at_least(new_sample, estimates_[0].sample) ||
        new_time - estimates_[2].time > window_length_) {
      Reset(new_sample, new_time);
      return;
    }
    if (at_least(new_sample, estimates_[1].sample)) {
      estimates_[1] = {new_sample, new_time};
      estimates_[2] = estimates_[1];
    } else if (at_least(new_sample, estimates_[2].sample)) {
      estimates_[2] = {new_sample, new_time};
    }

    if (new_time - estimates_[0].time > window_length_) {
      // The best aged out: the others move up, and once more if the new best is old too.
      estimates_[0] = estimates_[1];
      estimates_[1] = estimates_[2];
      estimates_[2] = {new_sample, new_time};
      if (new_time - estimates_[0].time > window_length_) {
        estimates_[0] = estimates_[1];
        estimates_[1] = estimates_[2];
      }
      return;
    }
    if (estimates_[1].sample == estimates_[0].sample &&
        new_time - estimates_[1].time > (window_length_ >> 2)) {
      estimates_[1] = {new_sample, new_time};
      estimates_[2] = estimates_[1];
      return;
    }
    if (estimates_[2].sample == estimates_[1].sample &&
        new_time - estimates_[2].time > (window_length_ >> 1)) {
      estimates_[2] = {new_sample, new_time};
    }
  }

  void Reset(T new_sample, TimeT new_time) {
    estimates_[0] = estimates_[1] = estimates_[2] = {new_sample, new_time};
  }

  T GetBest() const { return estimates_[0].sample; }
  T GetSecondBest() const { return estimates_[1].sample; }
  T GetThirdBest() const { return estimates_[2].sample; }
  const Estimate& best() const { return estimates_[0]; }
  const Estimate& second() const { return estimates_[1]; }
  const Estimate& third() const { return estimates_[2]; }
  TimeDeltaT window_length() const { return window_length_; }
  void SetWindowLength(TimeDeltaT window_length) { window_length_ = window_length; }

 private:
  TimeDeltaT window_length_;
  T zero_value_;
  Estimate estimates_[3];
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_WINDOWED_FILTER_H_
