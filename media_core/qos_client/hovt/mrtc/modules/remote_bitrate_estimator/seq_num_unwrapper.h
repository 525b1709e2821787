// Turns 16-bit sequence numbers into a 64-bit count that keeps growing across wraps: each number
// is placed at the unwrapped value nearest the last one, but never below 0, so a first number
// that is followed by an older one does not produce negative values.
//
// Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_SEQ_NUM_UNWRAPPER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_SEQ_NUM_UNWRAPPER_H_

#include <cstdint>
#include <optional>

namespace mrtc_qos {

// Wrap-aware: `a` comes after `b`; exactly half the range apart, the larger value does.
inline bool IsNewerSeqNum(uint16_t a, uint16_t b) {
  const uint16_t diff = static_cast<uint16_t>(a - b);
  if (diff == 0x8000) return a > b;
  return a != b && diff < 0x8000;
}

class SeqNumUnwrapper {
 public:
  int64_t Unwrap(uint16_t value) {
    const int64_t unwrapped = UnwrapWithoutUpdate(value);
    last_value_ = unwrapped;
    return unwrapped;
  }

  int64_t UnwrapWithoutUpdate(uint16_t value) const {
    if (!last_value_) return value;
    const uint16_t cropped_last = static_cast<uint16_t>(*last_value_ & 0xFFFF);
    int64_t delta = int64_t{value} - cropped_last;
    if (IsNewerSeqNum(value, cropped_last)) {
      if (delta < 0) delta += 0x10000;
    } else if (delta > 0 && *last_value_ + delta > 0xFFFF) {
      delta -= 0x10000;
    }
    return *last_value_ + delta;
  }

  // The last value Unwrap returned, -1 before the first.
  int64_t last_value() const { return last_value_.value_or(-1); }

 private:
  std::optional<int64_t> last_value_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_SEQ_NUM_UNWRAPPER_H_
