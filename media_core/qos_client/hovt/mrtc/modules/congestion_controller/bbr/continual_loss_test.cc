/*
 * Checks how a tracker turns per-packet feedback into its longest run of consecutive losses. The
 * helper builds a message from a packet range and a set of losses; each test feeds such messages
 * to a fresh tracker and reads value(). The feedback sequence byte matters as much as the packet
 * numbers, since joining runs and recognising repeats are both tested through it.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/continual_loss.h"

#include <gtest/gtest.h>

#include <set>

namespace mrtc_qos {
namespace bbr {
namespace {

// Packets [first, last] with `lost` missing, under feedback sequence byte `seq`.
TransportPacketsFeedback Feedback(uint8_t seq, int64_t first, int64_t last,
                                  const std::set<int64_t>& lost) {
  TransportPacketsFeedback msg;
  msg.feedback_sequence = seq;
  for (int64_t n = first; n <= last; ++n) {
    PacketResult r;
    r.sent_packet.sequence_number = n;
    r.sent_packet.send_time = n * 1000;
    // A lost packet keeps the default receive_time of kPlusInfinity, which is what makes
    // IsReceived() false.
    if (!lost.count(n)) r.receive_time = n * 1000 + 50000;
    msg.packet_feedbacks.push_back(r);
  }
  return msg;
}

TEST(ContinualLossTest, LongestRunInsideOneFeedback) {
  ContinualLossTracker tracker;
  tracker.OnFeedback(Feedback(0, 1, 20, {3, 5, 6, 7, 12}), 1000);
  EXPECT_EQ(tracker.value(), 3);
}

TEST(ContinualLossTest, RunsAcrossFeedbacksAreJoinedInEitherOrder) {
  ContinualLossTracker in_order;
  in_order.OnFeedback(Feedback(0, 1, 10, {8, 9, 10}), 1000);
  in_order.OnFeedback(Feedback(1, 11, 20, {11, 12}), 1050);
  EXPECT_EQ(in_order.value(), 5);

  ContinualLossTracker reversed;
  reversed.OnFeedback(Feedback(8, 11, 20, {11, 12}), 1000);
  // Sequence 7 arrives after 8, yet the run 8 to 12 across their boundary still counts as 5.
  reversed.OnFeedback(Feedback(7, 1, 10, {8, 9, 10}), 1050);
  EXPECT_EQ(reversed.value(), 5);

  // A run that does not touch the boundary is not joined.
  ContinualLossTracker apart;
  // Packet 10 arrived, so the runs 8-9 and 11-12 stay separate.
  apart.OnFeedback(Feedback(0, 1, 10, {8, 9}), 1000);
  apart.OnFeedback(Feedback(1, 11, 20, {11, 12}), 1050);
  EXPECT_EQ(apart.value(), 2);
}

TEST(ContinualLossTest, RepeatedFeedbackIsIgnoredAndValueDecaysLate) {
  ContinualLossTracker tracker;
  tracker.OnFeedback(Feedback(0, 1, 10, {2, 3, 4, 5, 6}), 1000);
  EXPECT_EQ(tracker.value(), 5);
  // Same sequence byte as before, so its run of eight must not raise the value.
  tracker.OnFeedback(Feedback(0, 1, 10, {1, 2, 3, 4, 5, 6, 7, 8}), 1010);
  EXPECT_EQ(tracker.value(), 5);
  // Shorter bursts within 15 s leave it; later it moves by 0.5 % a feedback.
  tracker.OnFeedback(Feedback(2, 21, 30, {22}), 15000);
  EXPECT_EQ(tracker.value(), 5);
  // This is 15.1 s after the burst of five, so decay has begun; 4.98 reads as 4.
  tracker.OnFeedback(Feedback(4, 41, 50, {42}), 16100);
  EXPECT_EQ(tracker.value(), 4);  // 0.995 × 500 + 0.005 × 100 = 498
}

}  // namespace
}  // namespace bbr
}  // namespace mrtc_qos
