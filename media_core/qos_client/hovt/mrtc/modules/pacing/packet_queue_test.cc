/*
 * Checks the queue's send order, its waiting-time sum across a pause, and its view of the oldest
 * packet. Times are passed in as plain numbers, so each expected average can be worked out by
 * hand, while the simulated clock stays at 0. Most sends go through a helper that takes and
 * commits in one step.
 */
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_queue.h"

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace mrtc_qos {
namespace paced_sender {
namespace {

QueuedPacket Packet(int priority, uint16_t seq, int64_t capture, int64_t enqueue, bool retrans,
                    uint64_t order, size_t bytes = 100) {
  return QueuedPacket(priority, 1, seq, capture, enqueue, bytes, retrans, order, 3);
}

uint16_t SendNext(PacketQueue* queue) {
  const QueuedPacket& packet = queue->TakeTop();
  // Copied before the commit, because CommitTake erases the node that `packet` refers to.
  uint16_t seq = packet.sequence_number;
  queue->CommitTake(packet);
  return seq;
}

TEST(PacketQueueTest, OrderByPriorityRetransmissionCaptureAndInsertion) {
  mrtc::SimulatedClock clock(0);
  PacketQueue queue(&clock);
  queue.Push(Packet(2, 1, 100, 0, false, 0));
  queue.Push(Packet(2, 2, 100, 0, false, 1));  // same capture: insertion order
  queue.Push(Packet(2, 3, 50, 0, false, 2));   // older capture first
  queue.Push(Packet(2, 4, 200, 0, true, 3));   // retransmission first at equal priority
  queue.Push(Packet(0, 5, 300, 0, false, 4));  // priority 0 before all
  EXPECT_EQ(queue.SizeInPackets(), 5u);
  EXPECT_EQ(queue.SizeInBytes(), 500u);
  EXPECT_EQ(SendNext(&queue), 5);
  EXPECT_EQ(SendNext(&queue), 4);
  EXPECT_EQ(SendNext(&queue), 3);
  EXPECT_EQ(SendNext(&queue), 1);
  EXPECT_EQ(SendNext(&queue), 2);
  EXPECT_TRUE(queue.Empty());
}

TEST(PacketQueueTest, PausedTimeIsNotQueueTime) {
  mrtc::SimulatedClock clock(0);
  PacketQueue queue(&clock);
  queue.Push(Packet(2, 1, 0, 0, false, 0));
  queue.Push(Packet(2, 2, 0, 0, false, 1));
  // Two packets wait 100 ms each: the sum is 200 and the average 100.
  queue.AdvanceQueueTime(100);
  EXPECT_EQ(queue.AverageQueueTimeMs(), 100);
  queue.SetPaused(true, 100);
  // These 300 ms go to each packet's paused time and leave the sum at 200.
  queue.AdvanceQueueTime(400);
  queue.SetPaused(false, 400);
  // Another 50 ms for two packets brings the sum to 300, so the average is 150.
  queue.AdvanceQueueTime(450);
  EXPECT_EQ(queue.AverageQueueTimeMs(), 150);
  // A taken packet keeps counting until committed; returned, it keeps its times.
  const QueuedPacket& taken = queue.TakeTop();
  queue.ReturnTaken(taken);
  EXPECT_EQ(queue.SizeInPackets(), 2u);
  // Both packets tie on priority and capture time, so the earlier insertion leaves first. Its
  // commit subtracts 450 - 0 - 300 = 150, which leaves 150 for the one still waiting.
  EXPECT_EQ(SendNext(&queue), 1);
  EXPECT_EQ(queue.AverageQueueTimeMs(), 150);
  EXPECT_EQ(SendNext(&queue), 2);
  EXPECT_EQ(queue.AverageQueueTimeMs(), 0);
  // Enqueued at the time of the last update, so the push itself adds no waiting time.
  queue.Push(Packet(2, 3, 0, 450, false, 2));
  queue.AdvanceQueueTime(460);
  EXPECT_EQ(queue.AverageQueueTimeMs(), 10);  // the sum restarted from exactly zero
  EXPECT_EQ(queue.OldestEnqueueTimeMs(), 450);
  queue.Clear();
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.SizeInBytes(), 0u);
  EXPECT_EQ(queue.OldestEnqueueTimeMs(), 0);
}

// The oldest packet's frame type follows the sends: a key frame's, then the picture behind it.
TEST(PacketQueueTest, OldestFrameTypeIsTheOldestQueuedPackets) {
  mrtc::SimulatedClock clock(0);
  PacketQueue queue(&clock);
  EXPECT_EQ(queue.OldestFrameType(), 0);
  queue.Push(QueuedPacket(2, 1, 1, 0, 0, 1200, false, 0, 3));
  queue.Push(QueuedPacket(2, 1, 2, 33, 33, 1200, false, 1, 4));
  // Type 3 belongs to the packet pushed first, which sits at the back of the list.
  EXPECT_EQ(queue.OldestFrameType(), 3);
  EXPECT_EQ(SendNext(&queue), 1);
  EXPECT_EQ(queue.OldestFrameType(), 4);
  EXPECT_EQ(SendNext(&queue), 2);
  EXPECT_EQ(queue.OldestFrameType(), 0);
}

}  // namespace
}  // namespace paced_sender
}  // namespace mrtc_qos
