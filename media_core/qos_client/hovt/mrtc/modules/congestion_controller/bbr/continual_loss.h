// The longest burst of consecutive lost packets, also across feedback boundaries: each feedback
// keeps its head and tail runs so that a burst split over two feedbacks (in either arrival order)
// is joined. The published value jumps up at once and decays slowly after 15 s without a longer
// burst. Times in ms. Not thread-safe.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_CONTINUAL_LOSS_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_CONTINUAL_LOSS_H_

#include <cstdint>
#include <map>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/network_types.h"

namespace mrtc_qos {
namespace bbr {

class ContinualLossTracker {
 public:
  static constexpr int64_t kEntryLifetimeMs = 5000;
  static constexpr size_t kMaxEntries = 200;
  static constexpr int64_t kDecayAfterMs = 15000;

  void OnFeedback(const TransportPacketsFeedback& msg, int64_t now_ms);
  // The published longest burst, in packets.
  int32_t value() const { return static_cast<int32_t>(value_x100_ / 100); }

 private:
  struct Entry {
    bool joined_previous = false;
    bool joined_next = false;
    int64_t head = 0;
    int64_t tail = 0;
    int64_t longest = 0;
    int64_t time_ms = 0;
  };

  void Publish(int64_t run, int64_t now_ms);

  std::map<uint8_t, Entry> entries_;
  int64_t last_cleanup_ms_ = -1;
  double value_x100_ = 0;
  int64_t value_time_ms_ = 0;
};

}  // namespace bbr
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_CONTINUAL_LOSS_H_
