/*
 * Packets live in a list in arrival order, and a heap of pointers into that list gives the send
 * order. Taking a packet pops only the heap; its list node, bytes and waiting time stay until
 * CommitTake removes them or ReturnTaken pushes the pointer back. Waiting time is one running sum,
 * brought up to date before the list grows or the pause state flips.
 */
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_queue.h"

#include "media_core/common/base/checks.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace mrtc_qos {
namespace paced_sender {

PacketQueue::PacketQueue(const mrtc::Clock* clock)
    : bytes_(0),
      clock_(clock),
      queue_time_sum_(0),
      time_last_updated_(clock->TimeInMilliseconds()),
      paused_(false) {}

PacketQueue::~PacketQueue() = default;

void PacketQueue::Push(const QueuedPacket& packet) {
  // Charges the elapsed time to the packets already waiting, before the new one joins the count.
  AdvanceQueueTime(packet.enqueue_time_ms);
  packet_list_.push_front(packet);
  std::list<QueuedPacket>::iterator it = packet_list_.begin();
  it->this_it = it;
  heap_.push(&(*it));
  bytes_ += packet.bytes;
}

const QueuedPacket& PacketQueue::TakeTop() {
  RTC_CHECK(!heap_.empty());
  const QueuedPacket* packet = heap_.top();
  heap_.pop();
  return *packet;
}

void PacketQueue::CommitTake(const QueuedPacket& packet) {
  bytes_ -= packet.bytes;
  // Removes this packet's own share of the sum: enqueued at 0, last update at 450 and 300 paused
  // gives 150. It has to precede the erase, which destroys the node `packet` refers to.
  queue_time_sum_ -= (time_last_updated_ - packet.enqueue_time_ms - packet.paused_time_ms);
  packet_list_.erase(packet.this_it);
  if (packet_list_.empty()) queue_time_sum_ = 0;
}

void PacketQueue::ReturnTaken(const QueuedPacket& packet) {
  heap_.push(const_cast<QueuedPacket*>(&packet));
}

void PacketQueue::AdvanceQueueTime(int64_t now_ms) {
  if (now_ms == time_last_updated_) return;
  const int64_t delta = now_ms - time_last_updated_;
  if (paused_) {
    for (QueuedPacket& packet : packet_list_) packet.paused_time_ms += delta;
  } else {
    queue_time_sum_ += delta * static_cast<int64_t>(packet_list_.size());
  }
  time_last_updated_ = now_ms;
}

void PacketQueue::SetPaused(bool paused, int64_t now_ms) {
  if (paused_ == paused) return;
  // The time up to now belongs to the old state, so it is booked before the flip.
  AdvanceQueueTime(now_ms);
  paused_ = paused;
}

void PacketQueue::Clear() {
  while (!heap_.empty()) CommitTake(TakeTop());
}

int64_t PacketQueue::OldestEnqueueTimeMs() const {
  return packet_list_.empty() ? 0 : packet_list_.back().enqueue_time_ms;
}

int PacketQueue::OldestFrameType() const {
  return packet_list_.empty() ? 0 : packet_list_.back().frame_type;
}

int64_t PacketQueue::AverageQueueTimeMs() const {
  if (heap_.empty()) return 0;
  return queue_time_sum_ / static_cast<int64_t>(packet_list_.size());
}

}  // namespace paced_sender
}  // namespace mrtc_qos
