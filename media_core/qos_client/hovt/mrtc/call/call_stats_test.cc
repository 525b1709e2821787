/*
 * Drives CallStats with a simulated clock, so the time steps written in each test decide how old a
 * report is when Process runs and whether the processing interval has passed. Reports go in
 * through rtcp_rtt_stats(), Process turns them into an average and a maximum, and the recording
 * observer, the getters or a histogram show the result.
 */
#include "media_core/qos_client/hovt/mrtc/call/call_stats.h"

#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/audio/common/metrics.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace mrtc_qos {
namespace {

class RecordingObserver : public CallStatsObserver {
 public:
  void OnRttStats(int64_t avg, int64_t max) override { calls.emplace_back(avg, max); }
  std::vector<std::pair<int64_t, int64_t>> calls;
};

TEST(CallStatsTest, SmoothedAverageAndRecentMaximum) {
  mrtc::SimulatedClock clock(1000000);
  CallStats stats(&clock);
  RecordingObserver observer;
  stats.RegisterStatsObserver(&observer);
  stats.RegisterStatsObserver(&observer);  // no duplicate
  for (int rtt : {100, 200, 300}) stats.rtcp_rtt_stats()->OnRttUpdate(rtt);
  EXPECT_EQ(stats.TimeUntilNextRun(), 1000);
  clock.AdvanceTimeMilliseconds(1000);
  stats.Process();
  // One call, although the observer was registered twice. With no earlier average to blend in, the
  // first one is the plain mean: (100 + 200 + 300) / 3 = 200.
  ASSERT_EQ(observer.calls.size(), 1u);
  EXPECT_EQ(observer.calls[0], (std::pair<int64_t, int64_t>(200, 300)));
  EXPECT_EQ(stats.rtcp_rtt_stats()->LastProcessedRtt(), 200);

  // The three reports leave the 1500 ms window; a new one of 100 gives 0.3 x 100 + 0.7 x 200.
  clock.AdvanceTimeMilliseconds(600);
  stats.rtcp_rtt_stats()->OnRttUpdate(100);
  clock.AdvanceTimeMilliseconds(400);
  stats.Process();
  ASSERT_EQ(observer.calls.size(), 2u);
  // The maximum is not smoothed: it drops straight to 100 while the average still carries the
  // older reports.
  EXPECT_EQ(observer.calls[1], (std::pair<int64_t, int64_t>(170, 100)));
}

TEST(CallStatsTest, NoReportsForTheWindowClearsBothAndNotifiesNobody) {
  mrtc::SimulatedClock clock(0);
  CallStats stats(&clock);
  RecordingObserver observer;
  stats.RegisterStatsObserver(&observer);
  stats.rtcp_rtt_stats()->OnRttUpdate(50);
  clock.AdvanceTimeMilliseconds(1000);
  stats.Process();
  ASSERT_EQ(observer.calls.size(), 1u);
  clock.AdvanceTimeMilliseconds(1000);
  stats.Process();  // the report is 2000 ms old
  EXPECT_EQ(observer.calls.size(), 1u);
  EXPECT_EQ(stats.avg_rtt_ms(), -1);
  EXPECT_EQ(stats.max_rtt_ms(), -1);
  // Within the interval nothing is processed.
  stats.rtcp_rtt_stats()->OnRttUpdate(50);
  clock.AdvanceTimeMilliseconds(500);
  stats.Process();
  EXPECT_EQ(observer.calls.size(), 1u);
  stats.DeregisterStatsObserver(&observer);
  clock.AdvanceTimeMilliseconds(500);
  stats.Process();
  EXPECT_EQ(observer.calls.size(), 1u);
  // Processing goes on without observers. The average starts afresh at 50; blending in the cleared
  // -1 would give 0.3 x 50 + 0.7 x -1, about 14.
  EXPECT_EQ(stats.avg_rtt_ms(), 50);
}

TEST(CallStatsTest, AverageGoesToTheHistogramAfterTenSeconds) {
  mrtc::metrics::EnableForTesting();
  mrtc::SimulatedClock clock(0);
  {
    CallStats stats(&clock);
    for (int s = 0; s < 11; ++s) {
      stats.rtcp_rtt_stats()->OnRttUpdate(80);
      clock.AdvanceTimeMilliseconds(1000);
      stats.Process();
    }
  }
  mrtc::metrics::Histogram* histogram =
      mrtc::metrics::FindHistogramForTesting("MRTC.Video.AverageRoundTripTimeInMilliseconds");
  ASSERT_NE(histogram, nullptr);
  // Eleven rounds of 80 leave one event for the whole run, not one per round. The inner scope has
  // already destroyed the CallStats object here.
  EXPECT_EQ(histogram->NumEvents(80), 1);
  EXPECT_EQ(histogram->max(), 10000);
}

}  // namespace
}  // namespace mrtc_qos
