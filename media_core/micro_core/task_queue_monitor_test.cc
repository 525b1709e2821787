#include "media_core/micro_core/task_queue_monitor.h"

#include <gtest/gtest.h>

#include "media_core/micro_core/test_support.h"
#include "tests/support/log_capture.h"

namespace avcore {
namespace {

TEST(TaskQueueMonitorTest, ClassOfDataType) {
  const struct {
    int32_t data_type;
    int32_t cls;
  } cases[] = {{1, 0}, {2, 0}, {10, 1}, {11, 1}, {0, 0}, {12, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.cls, MonitorClassOf(c.data_type)) << c.data_type;
}

TEST(TaskQueueMonitorTest, BacklogAndDeltas) {
  TaskQueueMonitor monitor;
  for (int i = 0; i < 5; ++i) monitor.OnPosted(kMonitorClassVideo);
  monitor.OnConsumed(kMonitorClassVideo, 0);
  monitor.OnConsumed(kMonitorClassVideo, 1);
  monitor.OnConsumed(kMonitorClassVideo, 7);  // not a counted state
  monitor.OnPosted(5);                        // not a class
  EXPECT_EQ(3, monitor.Backlog(kMonitorClassVideo));
  EXPECT_EQ(0, monitor.Backlog(kMonitorClassAudio));
  EXPECT_EQ(0, monitor.Backlog(9));

  monitor.OnPosted(kMonitorClassCommand);
  monitor.OnPosted(kMonitorClassCommand);
  monitor.OnProcessed(kMonitorClassCommand);
  EXPECT_EQ(1, monitor.Backlog(kMonitorClassCommand));
  EXPECT_EQ(1, monitor.ProcessedDelta(kMonitorClassCommand, 0));
  EXPECT_EQ(0, monitor.ProcessedDelta(kMonitorClassCommand, 0));
  EXPECT_EQ(1, monitor.ProcessedDelta(kMonitorClassVideo, 0));
  monitor.OnSent(kMonitorClassAudio);
  monitor.OnSent(kMonitorClassAudio);
  EXPECT_EQ(2, monitor.SentDelta(kMonitorClassAudio));
  EXPECT_EQ(0, monitor.SentDelta(kMonitorClassAudio));

  // More consumed than posted: the counters disagree, so they start over.
  TaskQueueMonitor broken;
  broken.OnConsumed(kMonitorClassAudio, 0);
  EXPECT_EQ(0, broken.Backlog(kMonitorClassAudio));
  EXPECT_EQ(0, broken.consumed(kMonitorClassAudio, 0));
}

TEST(TaskQueueMonitorTest, ElapsedAverageLeavesOutStalls) {
  qx::test::LogCapture log;
  TaskQueueMonitor monitor;
  monitor.RecordElapsed(2000);
  monitor.RecordElapsed(4000);
  monitor.RecordElapsed(2000000000ull);  // 2 s: logged, not averaged
  monitor.RecordElapsed(6000000000ull);  // 6 s: logged at error level
  EXPECT_EQ(3u, monitor.AverageElapsedUs());
  EXPECT_EQ(0u, monitor.AverageElapsedUs());
  EXPECT_EQ(1, log.Count("[WARNING]"));
  EXPECT_EQ(1, log.Count("interface call elapsed 6000000000"));
}

}  // namespace
}  // namespace avcore
