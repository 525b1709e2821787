// Turns 16-bit transport-wide sequence numbers into a 64-bit count that keeps growing across
// wraps: each number is placed at the unwrapped value nearest the last one.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_SEQUENCE_NUMBER_UNWRAPPER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_SEQUENCE_NUMBER_UNWRAPPER_H_

#include <cstdint>
#include <optional>

namespace mrtc_qos {

class SequenceNumberUnwrapper {
 public:
  int64_t Unwrap(uint16_t sequence_number) {
    last_ = UnwrapWithoutUpdate(sequence_number);
    return *last_;
  }

  int64_t UnwrapWithoutUpdate(uint16_t sequence_number) const {
    if (!last_) return sequence_number;
    const uint16_t last_low = static_cast<uint16_t>(*last_ & 0xFFFF);
    // The forward distance, taken backwards when it is more than half the number space.
    int64_t delta = static_cast<uint16_t>(sequence_number - last_low);
    if (delta > 0x8000) delta -= 0x10000;
    return *last_ + delta;
  }

 private:
  std::optional<int64_t> last_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_SEQUENCE_NUMBER_UNWRAPPER_H_
