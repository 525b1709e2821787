#include "tests/support/race_figures.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/link_rig.h"

namespace qx {
namespace test {
namespace {

TEST(RaceFiguresTest, PercentilesAreNearestRank) {
  std::vector<double> values;
  for (int i = 100; i >= 1; --i) values.push_back(i);
  EXPECT_EQ(Percentile(values, 50), 50);
  EXPECT_EQ(Percentile(values, 95), 95);
  EXPECT_EQ(Percentile(values, 99), 99);
  EXPECT_EQ(Percentile({7}, 95), 7);
  EXPECT_EQ(Percentile({}, 50), -1);
}

TEST(RaceFiguresTest, TheLongestGapCountsTheEdgesOfTheSpan) {
  EXPECT_EQ(LongestGap({10, 20, 60, 70}, 0, 100), 40);
  EXPECT_EQ(LongestGap({10, 20}, 0, 100), 80);    // nothing after 20
  EXPECT_EQ(LongestGap({95, 50}, 0, 100), 50);    // nothing before 50, unsorted
  EXPECT_EQ(LongestGap({-5, 200}, 0, 100), 100);  // outside the span
  EXPECT_EQ(LongestGap({}, 0, 100), 100);
}

std::string Rtp(uint16_t seq, uint32_t ssrc, int payload_type, int padding,
                uint32_t timestamp = 0) {
  std::string p(12, '\0');
  p[0] = static_cast<char>(0x80 | (padding > 0 ? 0x20 : 0));
  p[1] = static_cast<char>(payload_type);
  p[2] = static_cast<char>(seq >> 8);
  p[3] = static_cast<char>(seq & 0xff);
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<char>(timestamp >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<char>(ssrc >> (24 - 8 * i));
  if (padding > 0) {
    p += std::string(static_cast<size_t>(padding - 1), '\0');
    p += static_cast<char>(padding);
  } else {
    p += "payload";
  }
  return p;
}

// Each frame's capture-to-first-packet comes back from the RTP timestamps alone, whose start
// the capture does not show (here just before the 32-bit wrap): frames 40 ms apart leave 5 to
// 45 ms after their capture, in two packets each; a resend, padding with an old timestamp and
// audio do not count as frames.
TEST(RaceFiguresTest, CaptureToFirstSendTiesFramesToTheirCaptures) {
  constexpr int kFrames = 200;
  const int64_t first_capture_us = int64_t{1798761600} * 1000000 + 123456;
  const int64_t stream_base_us = first_capture_us - 777;
  const uint32_t start = 0xFFFF0000u;
  std::vector<int64_t> captures;
  std::vector<double> expected;
  std::vector<CapturedFrame> frames;
  auto add = [&frames](int64_t t, std::string payload) {
    CapturedFrame f;
    f.time_us = t;
    f.size = static_cast<int64_t>(payload.size()) + 42;
    f.dst_port = 5000;
    f.payload = std::move(payload);
    frames.push_back(f);
  };
  uint16_t seq = 0;
  for (int i = 0; i < kFrames; ++i) {
    const int64_t capture = first_capture_us + i * 40000 + (i * 37) % 500;
    const int64_t delay_us = i == 50 ? 45000 : 5000 + (i * 7919) % 30000;
    captures.push_back(capture);
    expected.push_back(static_cast<double>(delay_us) / 1000.0);
    const uint32_t timestamp =
        static_cast<uint32_t>((capture - stream_base_us) / 1000 * 90) + start;
    add(capture + delay_us, Rtp(seq++, 7, 96, 0, timestamp));
    add(capture + delay_us + 900, Rtp(seq++, 7, 96, 0, timestamp));
    add(capture + delay_us + 1000, Rtp(900, 8, 111, 0, timestamp));  // audio
    if (i == 10) add(capture + 150000, Rtp(static_cast<uint16_t>(seq - 1), 7, 96, 0, timestamp));
    if (i == 20) add(capture + 30000, Rtp(seq++, 7, 96, 200, timestamp - 3600));  // padding
  }
  std::sort(frames.begin(), frames.end(),
            [](const CapturedFrame& a, const CapturedFrame& b) { return a.time_us < b.time_us; });
  const std::vector<double> delays = CaptureToFirstSendMs(frames, 5000, 96, captures);
  ASSERT_EQ(delays.size(), expected.size());
  for (size_t i = 0; i < delays.size(); ++i) EXPECT_NEAR(delays[i], expected[i], 0.001) << i;
  // Without the captures nothing can be tied.
  EXPECT_TRUE(CaptureToFirstSendMs(frames, 5000, 96, {}).empty());
}

TEST(RaceFiguresTest, ResendsAndPaddingAreToldApartFromMedia) {
  std::vector<CapturedFrame> frames;
  auto add = [&frames](int64_t t, std::string payload, int port = 5000) {
    CapturedFrame f;
    f.time_us = t;
    f.size = static_cast<int64_t>(payload.size()) + 42;
    f.dst_port = port;
    f.payload = std::move(payload);
    frames.push_back(f);
  };
  add(0, Rtp(1, 7, 96, 0));  // before the span: counted as sent, not tallied
  add(10, Rtp(2, 7, 96, 0));
  add(20, Rtp(1, 7, 96, 0));                                    // a resend of the first
  add(30, Rtp(3, 7, 96, 200));                                  // padding only
  add(40, Rtp(2, 8, 97, 0));                                    // the same number on another stream
  add(50, std::string("\x80\xc9\x00\x01\x00\x00\x00\x07", 8));  // RTCP receiver report
  add(60, Rtp(9, 7, 96, 0), 6000);                              // another port
  const RtpSendTally tally = TallyRtp(frames, 5000, 5);
  const int64_t media = 12 + 7 + 42;
  EXPECT_EQ(tally.rtp_bytes, 3 * media + 12 + 200 + 42);
  EXPECT_EQ(tally.resent_bytes, media);
  EXPECT_EQ(tally.padding_bytes, 12 + 200 + 42);
  EXPECT_EQ(tally.bytes, tally.rtp_bytes + 8 + 42 + media);
  EXPECT_EQ(tally.resent_packets, 1);
  EXPECT_EQ(tally.resent_after_arrival, 0);
  // The first copy of 7/1 arrived at 4 us: known 15 us later, the resend at 20 came after that;
  // known only 17 us later, it did not.
  const RtpArrivals arrivals = FirstArrivals({{4, Rtp(1, 7, 96, 0)}, {9, Rtp(1, 7, 96, 0)}});
  EXPECT_EQ(arrivals.at({7, 1}), 4);
  EXPECT_EQ(TallyRtp(frames, 5000, 5, arrivals, 15).resent_after_arrival, 1);
  EXPECT_EQ(TallyRtp(frames, 5000, 5, arrivals, 17).resent_after_arrival, 0);

  // Arrivals: 96/1 twice, 96/2 once, padding and audio left out: one of three arrived again.
  EXPECT_DOUBLE_EQ(DuplicateShare({Rtp(1, 7, 96, 0), Rtp(2, 7, 96, 0), Rtp(1, 7, 96, 0),
                                   Rtp(3, 7, 96, 100), Rtp(3, 7, 96, 100), Rtp(1, 8, 97, 0)},
                                  96),
                   1.0 / 3.0);
}

TEST(RaceFiguresTest, OnlyTheReceiversRegularReportsCountAsReports) {
  const std::string rr("\x81\xc9\x00\x07", 4);
  const std::string sr("\x80\xc8\x00\x06", 4);
  const std::string twcc("\x8f\xcd\x00\x05", 4);
  const std::string app("\x9e\xcc\x00\x04", 4);
  const std::vector<double> intervals = ReportIntervalsMs({{1000, rr + "1234"},
                                                           {20000, twcc + "1234"},
                                                           {31000, rr + "1234"},
                                                           {40000, app + "1234"},
                                                           {66000, sr + "1234"},
                                                           {70000, "xx"}});
  EXPECT_EQ(intervals, (std::vector<double>{30, 35}));
}

TEST(RaceFiguresTest, TheQueuesFiguresAreReadFromTc) {
  const LinkRig::QueueStats stats = ParseQdiscStats(
      "qdisc tbf 8001: root refcnt 2 rate 1Mbit burst 3200b lat 300ms\n"
      " Sent 7436412 bytes 5931 pkt (dropped 17, overlimits 3907 requeues 0)\n"
      " backlog 0b 0p requeues 0\n");
  EXPECT_EQ(stats.sent_bytes, 7436412);
  EXPECT_EQ(stats.sent_packets, 5931);
  EXPECT_EQ(stats.dropped_packets, 17);
  LinkProfile profile;
  profile.rate_bps = 3000000;
  profile.steps = {{10, 800000}, {25, 3000000}};
  EXPECT_EQ(profile.RateAt(9.9), 3000000);
  EXPECT_EQ(profile.RateAt(10), 800000);
  EXPECT_EQ(profile.RateAt(30), 3000000);
}

}  // namespace
}  // namespace test
}  // namespace qx
