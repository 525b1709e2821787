/*
 * Appends at the back and takes from the front of a list under one mutex, copying the event out
 * before it is popped; a refused add leaves the waiting events untouched.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/dtmf_queue.h"

namespace mrtc_qos {

bool DtmfQueue::AddDtmf(const Event& event) {
  std::lock_guard<std::mutex> lock(lock_);
  if (queue_.size() >= kMaxEvents) return false;
  queue_.push_back(event);
  return true;
}

bool DtmfQueue::NextDtmf(Event* event) {
  std::lock_guard<std::mutex> lock(lock_);
  if (queue_.empty()) return false;
  *event = queue_.front();
  queue_.pop_front();
  return true;
}

bool DtmfQueue::PendingDtmf() const {
  std::lock_guard<std::mutex> lock(lock_);
  return !queue_.empty();
}

}  // namespace mrtc_qos
