// One waiting queue of the pacer: packets (their identity and size; the bytes stay in the RTP
// module's history) ordered for sending, with the time accounting behind the pacer's minimum
// drain rate and queue ages. A send is TakeTop, the send, then CommitTake or ReturnTaken.
//
// Thread-compatible: every call is made under the pacer's lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_PACKET_QUEUE_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_PACKET_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <queue>
#include <vector>

namespace mrtc {
class Clock;
}

namespace mrtc_qos {
namespace paced_sender {

struct QueuedPacket {
  QueuedPacket(int priority, uint32_t ssrc, uint16_t sequence_number, int64_t capture_time_ms,
               int64_t enqueue_time_ms, size_t bytes, bool retransmission, uint64_t enqueue_order,
               int frame_type)
      : priority(priority),
        ssrc(ssrc),
        sequence_number(sequence_number),
        capture_time_ms(capture_time_ms),
        enqueue_time_ms(enqueue_time_ms),
        bytes(bytes),
        retransmission(retransmission),
        enqueue_order(enqueue_order),
        frame_type(frame_type) {}

  int priority;  // 0 high (audio), 2 normal, 3 low
  uint32_t ssrc;
  uint16_t sequence_number;
  int64_t capture_time_ms;
  int64_t enqueue_time_ms;
  // Time spent in the queue while it was paused.
  int64_t paused_time_ms = 0;
  size_t bytes;
  bool retransmission;
  uint64_t enqueue_order;
  // 1 and 2 audio, 3 and 4 video, 0 from the legacy insert.
  int frame_type;
  std::list<QueuedPacket>::iterator this_it;
};

class PacketQueue {
 public:
  explicit PacketQueue(const mrtc::Clock* clock);
  virtual ~PacketQueue();
  PacketQueue(const PacketQueue&) = delete;
  PacketQueue& operator=(const PacketQueue&) = delete;

  void Push(const QueuedPacket& packet);
  // The packet to send next; it stays queued (and counted) until committed or returned.
  const QueuedPacket& TakeTop();
  void CommitTake(const QueuedPacket& packet);
  void ReturnTaken(const QueuedPacket& packet);
  void AdvanceQueueTime(int64_t now_ms);
  void SetPaused(bool paused, int64_t now_ms);
  void Clear();

  bool Empty() const { return heap_.empty(); }
  size_t SizeInPackets() const { return heap_.size(); }
  uint64_t SizeInBytes() const { return bytes_; }
  // Enqueue time of the oldest packet, 0 when there is none.
  int64_t OldestEnqueueTimeMs() const;
  // Frame type of the oldest packet, 0 when there is none.
  int OldestFrameType() const;
  // Mean unpaused waiting time of the queued packets, 0 when none waits.
  int64_t AverageQueueTimeMs() const;

 private:
  // Lower priority value first; a retransmission before new media; then the older capture
  // time; then the earlier insertion.
  struct Comparator {
    bool operator()(const QueuedPacket* first, const QueuedPacket* second) const {
      if (first->priority != second->priority) return first->priority > second->priority;
      if (first->retransmission != second->retransmission) return second->retransmission;
      if (first->capture_time_ms != second->capture_time_ms) {
        return first->capture_time_ms > second->capture_time_ms;
      }
      return first->enqueue_order > second->enqueue_order;
    }
  };

  // New packets at the front: the back is the oldest.
  std::list<QueuedPacket> packet_list_;
  std::priority_queue<QueuedPacket*, std::vector<QueuedPacket*>, Comparator> heap_;
  uint64_t bytes_;
  const mrtc::Clock* const clock_;
  int64_t queue_time_sum_;
  int64_t time_last_updated_;
  bool paused_;
};

}  // namespace paced_sender
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_PACKET_QUEUE_H_
