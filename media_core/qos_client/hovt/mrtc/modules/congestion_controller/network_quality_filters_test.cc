#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/network_quality_filters.h"

#include <vector>

#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"

namespace mrtc_qos {
namespace {

struct Report {
  int64_t advance_ms;
  uint32_t bandwidth_bps;
  int loss;
  int64_t rtt_ms;
};

struct Case {
  const char* name;
  uint32_t padding_bps;
  std::vector<Report> reports;
  uint8_t expected;
};

TEST(NetworkQualityFiltersTest, CalculateNetworkIsOKTable) {
  const Case cases[] = {
      {"good link", 1000000, {{0, 900000, 0, 100}}, 1},
      {"bandwidth below 90 % of padding", 1000000, {{0, 899999, 0, 100}}, 0},
      {"threshold capped at 1 Mbit/s", 2000000, {{0, 1000000, 0, 100}}, 1},
      {"below the capped threshold", 2000000, {{0, 999999, 0, 100}}, 0},
      {"rtt 599 is good", 500000, {{0, 450000, 0, 599}}, 1},
      {"rtt 600 is not", 500000, {{0, 450000, 0, 600}}, 0},
      {"loss 49 is good", 500000, {{0, 450000, 49, 100}}, 1},
      {"loss 50 is not", 500000, {{0, 450000, 50, 100}}, 0},
      // One lossy report, then calmer ones past a quarter window: the third-highest loss
      // decides, so the peak alone no longer marks the network bad.
      {"loss peak passes", 500000, {{0, 450000, 60, 100}, {3000, 450000, 10, 100}}, 1},
      // The best bandwidth of the last 3 s counts: a dip inside the window is bridged...
      {"bandwidth dip bridged", 500000, {{0, 450000, 0, 100}, {1000, 100000, 0, 100}}, 1},
      // ...a dip that outlasts it is not.
      {"bandwidth dip lasts",
       500000,
       {{0, 450000, 0, 100},
        {1000, 100000, 0, 100},
        {1000, 100000, 0, 100},
        {1500, 100000, 0, 100}},
       0},
      // The worst RTT of the last 10 s counts: an old spike still marks the network bad.
      {"rtt spike remembered", 500000, {{0, 450000, 0, 800}, {5000, 450000, 0, 100}}, 0},
  };
  for (const Case& c : cases) {
    mrtc::SimulatedClock clock(1000000);
    ServerNotifyContext context;
    NetworkQualityFilters filters(&clock, &context);
    filters.Reset();
    filters.set_total_requested_padding_bitrate(c.padding_bps);
    for (const Report& r : c.reports) {
      clock.AdvanceTimeMilliseconds(r.advance_ms);
      filters.CalculateNetworkIsOK(r.bandwidth_bps, r.loss, r.rtt_ms);
    }
    EXPECT_EQ(g_is_network_ok.load(), c.expected) << c.name;
    EXPECT_EQ(context.is_network_ok, c.expected) << c.name;
  }
}

TEST(NetworkQualityFiltersTest, WithoutPaddingTheFlagKeepsItsValue) {
  mrtc::SimulatedClock clock(0);
  ServerNotifyContext context;
  NetworkQualityFilters filters(&clock, &context);
  filters.Reset();
  filters.CalculateNetworkIsOK(1000, 200, 5000);
  EXPECT_EQ(g_is_network_ok.load(), 1);
  g_is_network_ok.store(0);
  filters.CalculateNetworkIsOK(5000000, 0, 10);
  EXPECT_EQ(g_is_network_ok.load(), 0);
  EXPECT_EQ(context.is_network_ok, 0);
  filters.Reset();
  EXPECT_EQ(g_is_network_ok.load(), 1);
  EXPECT_EQ(context.is_network_ok, 1);
  EXPECT_EQ(filters.bandwidth_filter().best().sample, 0);
}

TEST(NetworkQualityFiltersTest, PublishesRttAndTheLowByteOfTheLoss) {
  mrtc::SimulatedClock clock(0);
  NetworkQualityFilters filters(&clock, nullptr);
  filters.CalculateNetworkIsOK(300000, 300, 123);
  EXPECT_EQ(global_twcc_rtt_.load(), 123);
  EXPECT_EQ(global_twcc_loss_rate_.load(), 300 & 0xFF);
}

}  // namespace
}  // namespace mrtc_qos
