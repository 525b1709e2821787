// The packet-feedback observers of a feedback adapter, told in registration order. Each observer
// is held once; null is ignored. Thread-safe.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_PACKET_FEEDBACK_OBSERVER_LIST_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_PACKET_FEEDBACK_OBSERVER_LIST_H_

#include <algorithm>
#include <mutex>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/packet_feedback.h"

namespace mrtc_qos {

// Holds plain pointers and does not own the observers, so each must be removed before it is
// destroyed. lock_ stays held while observers are called, and std::mutex is not recursive: an
// observer must not call back into the list, not even to remove itself.
class PacketFeedbackObserverList {
 public:
  void Add(PacketFeedbackObserver* observer) {
    if (observer == nullptr) return;
    std::lock_guard<std::mutex> lock(lock_);
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
      observers_.push_back(observer);
    }
  }
  // Waits for a round of calls in progress on another thread, so once it returns the observer gets
  // no further calls unless it is added again. An observer that is not held is ignored.
  void Remove(PacketFeedbackObserver* observer) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it != observers_.end()) observers_.erase(it);
  }
  void OnPacketAdded(uint32_t ssrc, uint16_t sequence_number) {
    std::lock_guard<std::mutex> lock(lock_);
    for (PacketFeedbackObserver* observer : observers_) {
      observer->OnPacketAdded(ssrc, sequence_number);
    }
  }
  void OnPacketFeedbackVector(const std::vector<PacketFeedback>& vector) {
    std::lock_guard<std::mutex> lock(lock_);
    for (PacketFeedbackObserver* observer : observers_) observer->OnPacketFeedbackVector(vector);
  }

 private:
  std::mutex lock_;
  std::vector<PacketFeedbackObserver*> observers_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_PACKET_FEEDBACK_OBSERVER_LIST_H_
