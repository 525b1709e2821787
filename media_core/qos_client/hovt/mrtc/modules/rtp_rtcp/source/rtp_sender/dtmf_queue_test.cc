/*
 * Fills the queue to its limit, checks that one more is refused, then drains it in order.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/dtmf_queue.h"

#include "gtest/gtest.h"

namespace mrtc_qos {
namespace {

TEST(DtmfQueueTest, KeepsOrderAndRefusesTheTwentyFirst) {
  DtmfQueue queue;
  EXPECT_FALSE(queue.PendingDtmf());
  DtmfQueue::Event event;
  EXPECT_FALSE(queue.NextDtmf(&event));
  for (uint8_t key = 0; key < 20; ++key) {
    DtmfQueue::Event e;
    e.key = key;
    // The duration follows the key (key 7 lasts 107), so a reordered event or a mixed-up field
    // would show.
    e.duration_ms = static_cast<uint16_t>(100 + key);
    EXPECT_TRUE(queue.AddDtmf(e));
  }
  EXPECT_FALSE(queue.AddDtmf(DtmfQueue::Event()));
  for (uint8_t key = 0; key < 20; ++key) {
    ASSERT_TRUE(queue.NextDtmf(&event));
    EXPECT_EQ(event.key, key);
    EXPECT_EQ(event.duration_ms, 100 + key);
  }
  EXPECT_FALSE(queue.PendingDtmf());
}

}  // namespace
}  // namespace mrtc_qos
