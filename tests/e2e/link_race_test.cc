// The two publishing roads raced over a pair of identical bad links (1 Mbit/s, 50 ms each way,
// 2 % loss on the publisher's direction, a drop-tail queue of 300 ms), each through the Java demo
// process an app would be: the real-time road to the fake media server with GStreamer decoding
// behind it, RTMP to nginx with ffmpeg playing it. The figures are printed; the checks hold the
// rig to what it must see (pictures decoded on both roads, delays no shorter than the link's, the
// bottleneck's rate never exceeded) and the roads to wide bounds that the code of today meets,
// so that a road that breaks down fails here. The aims themselves are measured by
// bench/link_race.
#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "tests/support/road_race.h"

namespace {

using qx::test::RaceConfig;
using qx::test::RaceReport;
using qx::test::RoadFigures;

void Print(const char* road, const RoadFigures& f) {
  std::printf(
      "%s: %lld of %lld pictures decoded, %lld corrupt; delay p50 %.0f p95 %.0f p99 %.0f ms; "
      "longest without an intact picture %.2f s; sent %.0f kbit/s of %.0f; bottleneck dropped "
      "%lld of %lld; resent %.1f %%, padding %.1f %%, arrived twice %.1f %%; receiver reports "
      "%.0f ms apart\n",
      road, static_cast<long long>(f.decoded), static_cast<long long>(f.captured),
      static_cast<long long>(f.corrupt), f.p50_ms, f.p95_ms, f.p99_ms, f.longest_gap_s,
      f.sent_bps / 1000, f.link_bps / 1000, static_cast<long long>(f.queue_dropped),
      static_cast<long long>(f.queue_packets), f.resend_share * 100, f.padding_share * 100,
      f.duplicate_share * 100, f.report_interval_p50_ms);
}

TEST(LinkRaceTest, BothRoadsDeliverDecodablePicturesOverTheLossyLink) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "real-time delays are not measured under a sanitizer";
#endif
  RaceConfig config;
  config.profile.name = "A";
  config.profile.rate_bps = 1000000;
  config.profile.delay_ms = 50;
  config.profile.loss_percent = 2;
  config.seconds = 30;
  config.target_kbps = 1000;
  const RaceReport report = qx::test::RunRoadRace(config);
  if (!report.ran && !report.why_not.empty() && !::testing::Test::HasFailure())
    GTEST_SKIP() << report.why_not;
  ASSERT_TRUE(report.ran) << report.log_tail;
  Print("quor", report.quor);
  Print("rtmp", report.rtmp);
  for (const RoadFigures* f : {&report.quor, &report.rtmp}) {
    SCOPED_TRACE(f == &report.quor ? "quor" : "rtmp");
    // The camera ran at its rate over the span, and most of its pictures were decoded.
    EXPECT_GE(f->captured, 25 * 30 * 9 / 10);
    EXPECT_GE(f->decoded, f->captured / 2) << report.log_tail;
    // Nothing is decoded sooner than the link's 50 ms.
    EXPECT_GE(f->p50_ms, 50);
    // The bottleneck lets through at most its rate.
    EXPECT_LE(f->sent_bps, 1.1 * f->link_bps);
    // Wide bounds on the roads (in January 2027, over 60 s runs and this test's 30 s: both
    // delivered over 96 % of the pictures; the real-time road p95 235-290 ms with 11-27 % of its
    // pictures corrupt and up to 2.5 s without an intact one, RTMP p95 390-520 ms with none corrupt
    // and up to 1.4 s): a road that stalls, queues seconds or breaks most of its pictures fails.
    EXPECT_LT(f->p95_ms, 1500);
    EXPECT_LT(f->longest_gap_s, 10);
    EXPECT_LT(f->corrupt, f->decoded * 6 / 10);
  }
  // With the server's transport-wide feedback a resend answers only a loss the feedback showed:
  // hardly any video packet arrives twice (none in January 2027; 7-10 % when every NACK, also
  // one for a packet still on its way, got a copy).
  EXPECT_LT(report.quor.duplicate_share, 0.03);
  // The rig's own readings: the real-time road's feedback (RTCP) came back, and RTMP carries no
  // RTP.
  EXPECT_GT(report.quor.report_interval_p50_ms, 0);
  EXPECT_EQ(report.rtmp.resend_share, -1);
}

}  // namespace
