// mrtc_qos::WindowedAverage: the integer average over the last N samples, kept as a ring of
// running sums. The sum is 64-bit so that a long stream cannot overflow it.
//
// Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_WINDOWED_AVERAGE_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_WINDOWED_AVERAGE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mrtc_qos {

class WindowedAverage {
 public:
  explicit WindowedAverage(size_t window) : history_(window + 1, 0) {}

  void AddSample(int sample) {
    ++count_;
    sum_ += sample;
    history_[count_ % history_.size()] = sum_;
  }
  // The average of the last `samples` samples; none unless 1 <= samples <= Size().
  std::optional<int> GetAverage(size_t samples) const {
    if (samples < 1 || samples > Size()) return std::nullopt;
    const int64_t earlier = history_[(count_ - samples) % history_.size()];
    return static_cast<int>((sum_ - earlier) / static_cast<int64_t>(samples));
  }
  std::optional<int> GetAverage() const { return GetAverage(Size()); }
  size_t Size() const {
    const uint64_t window = history_.size() - 1;
    return static_cast<size_t>(count_ < window ? count_ : window);
  }
  void Reset() {
    count_ = 0;
    sum_ = 0;
    for (int64_t& entry : history_) entry = 0;
  }

 private:
  uint64_t count_ = 0;
  int64_t sum_ = 0;
  std::vector<int64_t> history_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_WINDOWED_AVERAGE_H_
