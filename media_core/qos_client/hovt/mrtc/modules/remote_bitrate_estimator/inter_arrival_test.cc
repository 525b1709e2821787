#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/inter_arrival.h"

#include <optional>

#include "gtest/gtest.h"

namespace mrtc_qos {
namespace {

// The delay-based estimate's settings: 5 ms groups of 2^-26 s ticks, burst grouping on.
constexpr uint32_t kGroupTicks = 335544;
constexpr double kTicksToMs = 1000.0 / (1 << 26);

uint32_t Ts(double send_ms) { return static_cast<uint32_t>(send_ms * (1 << 26) / 1000.0); }

struct Deltas {
  double send_ms;
  int64_t arrival_ms;
  int size;
};

class InterArrivalTest : public ::testing::Test {
 protected:
  // Feeds one packet (system time = arrival time); the deltas when a group pair completed.
  std::optional<Deltas> Packet(double send_ms, int64_t arrival_ms, size_t size = 100,
                               int64_t system_ms = -1) {
    uint32_t ts_delta = 0;
    int64_t arrival_delta = 0;
    int size_delta = 0;
    if (!inter_arrival_.ComputeDeltas(Ts(send_ms), arrival_ms,
                                      system_ms < 0 ? arrival_ms : system_ms, size, &ts_delta,
                                      &arrival_delta, &size_delta)) {
      return std::nullopt;
    }
    return Deltas{ts_delta * kTicksToMs, arrival_delta, size_delta};
  }

  InterArrival inter_arrival_{kGroupTicks, kTicksToMs, true};
};

TEST_F(InterArrivalTest, GroupsBySendTime) {
  EXPECT_FALSE(Packet(0, 100, 100));
  // 4 ms after the group's first packet: same group.
  EXPECT_FALSE(Packet(4, 104, 150));
  // 10 ms: a new group; the first one has no predecessor, so nothing yet.
  EXPECT_FALSE(Packet(10, 110, 300));
  // The next group completes the pair (group 2 against group 1, latest packets).
  auto d = Packet(20, 121, 100);
  ASSERT_TRUE(d);
  EXPECT_NEAR(d->send_ms, 6.0, 0.01);
  EXPECT_EQ(d->arrival_ms, 110 - 104);
  EXPECT_EQ(d->size, 300 - 250);
}

TEST_F(InterArrivalTest, SixMillisecondsOpenANewGroupUnlessTheyArriveAsABurst) {
  struct Case {
    int64_t second_arrival_ms;  // of the packet sent 6 ms after the first, which came at 100
    bool same_group;
  };
  // A burst: at most 5 ms after the group's last arrival and earlier than the send spacing.
  const Case cases[] = {{102, true}, {105, true}, {106, false}, {110, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second_arrival_ms);
    InterArrival ia(kGroupTicks, kTicksToMs, true);
    uint32_t ts = 0;
    int64_t ad = 0;
    int sd = 0;
    ASSERT_FALSE(ia.ComputeDeltas(Ts(100), 100, 100, 100, &ts, &ad, &sd));
    ASSERT_FALSE(
        ia.ComputeDeltas(Ts(106), c.second_arrival_ms, c.second_arrival_ms, 100, &ts, &ad, &sd));
    const bool at_120 = ia.ComputeDeltas(Ts(120), 130, 130, 100, &ts, &ad, &sd);
    if (c.same_group) {
      // {100, 106} is one group, {120} the next: no pair until the group at 140 starts.
      EXPECT_FALSE(at_120);
      ASSERT_TRUE(ia.ComputeDeltas(Ts(140), 150, 150, 100, &ts, &ad, &sd));
      EXPECT_EQ(sd, 100 - 200);
      EXPECT_NEAR(ts * kTicksToMs, 14.0, 0.01);
      EXPECT_EQ(ad, 130 - c.second_arrival_ms);
    } else {
      // {100} and {106} are groups of their own: the pair completes at 120.
      ASSERT_TRUE(at_120);
      EXPECT_EQ(sd, 0);
      EXPECT_NEAR(ts * kTicksToMs, 6.0, 0.01);
      EXPECT_EQ(ad, c.second_arrival_ms - 100);
    }
  }
}

TEST_F(InterArrivalTest, PacketSentBeforeTheCurrentGroupIsIgnored) {
  Packet(0, 100);
  Packet(10, 110);
  EXPECT_FALSE(Packet(5, 111, 5000));
  auto d = Packet(20, 120);
  ASSERT_TRUE(d);
  // The ignored packet's size is in neither group.
  EXPECT_EQ(d->size, 0);
}

// Groups sent at 0, 10, 20, 30 arrive at 1000, 1010, 1020 and 1005: the group at 30 came before
// the one at 20. Every new group that would close it is refused. Burst grouping is off so that
// the early arrivals are not taken for a burst.
TEST_F(InterArrivalTest, ThirdReorderedGroupInARowResets) {
  for (int reordered : {2, 3}) {
    SCOPED_TRACE(reordered);
    InterArrival ia(kGroupTicks, kTicksToMs, false);
    uint32_t ts = 0;
    int64_t ad = 0;
    int sd = 0;
    auto feed = [&](double send_ms, int64_t arrival_ms) {
      return ia.ComputeDeltas(Ts(send_ms), arrival_ms, arrival_ms, 100, &ts, &ad, &sd);
    };
    feed(0, 1000);
    feed(10, 1010);
    ASSERT_TRUE(feed(20, 1020));
    ASSERT_TRUE(feed(30, 1005));
    for (int i = 0; i < reordered; ++i) EXPECT_FALSE(feed(40 + 10 * i, 1006 + i));
    // A late packet of the group at 30 moves that group after the one at 20.
    feed(32, 1030);
    if (reordered == 2) {
      // Not reset: the group at 30 now pairs with the one at 20.
      ASSERT_TRUE(feed(80, 1080));
      EXPECT_NEAR(ts * kTicksToMs, 12.0, 0.01);
      EXPECT_EQ(ad, 10);
    } else {
      // Reset on the third: the packet at 32 started afresh, so the first pair closes at 90.
      EXPECT_FALSE(feed(80, 1080));
      ASSERT_TRUE(feed(90, 1090));
      EXPECT_NEAR(ts * kTicksToMs, 48.0, 0.01);
      EXPECT_EQ(ad, 1080 - 1030);
    }
  }
}

TEST_F(InterArrivalTest, ArrivalClockJumpResets) {
  Packet(0, 100);
  Packet(10, 110);
  ASSERT_TRUE(Packet(20, 120));
  // The group at 26 arrives 3000 ms later on the arrival clock than on the system clock; it is
  // judged when the next group closes it.
  ASSERT_TRUE(Packet(26, 3121, 100, 121));
  EXPECT_FALSE(Packet(40, 3140, 100, 140));
  // After the reset the grouping needs two more groups before it reports.
  EXPECT_FALSE(Packet(50, 3150, 100, 150));
  EXPECT_FALSE(Packet(60, 3160, 100, 160));
  EXPECT_TRUE(Packet(70, 3170, 100, 170));
}

TEST_F(InterArrivalTest, TimestampWrapKeepsGrouping) {
  // Send times just below and above the 32-bit wrap of the tick counter.
  InterArrival ia(kGroupTicks, kTicksToMs, false);
  uint32_t ts = 0;
  int64_t ad = 0;
  int sd = 0;
  const uint32_t base = 0xFFFFFFFFu - Ts(12);
  ASSERT_FALSE(ia.ComputeDeltas(base, 0, 0, 100, &ts, &ad, &sd));
  ASSERT_FALSE(ia.ComputeDeltas(base + Ts(10), 10, 10, 100, &ts, &ad, &sd));
  ASSERT_TRUE(ia.ComputeDeltas(base + Ts(20), 20, 20, 100, &ts, &ad, &sd));
  EXPECT_NEAR(ts * kTicksToMs, 10.0, 0.01);
  EXPECT_EQ(ad, 10);
}

}  // namespace
}  // namespace mrtc_qos
