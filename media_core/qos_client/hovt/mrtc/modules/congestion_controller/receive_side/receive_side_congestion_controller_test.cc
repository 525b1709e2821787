/*
 * Tests the feedback proxy, the estimator wrapper, the controller that joins them and the RTP
 * header reader. Time comes from a simulated clock that moves when a test advances it, so
 * intervals can be checked to the millisecond. Feedback travels from the proxy through a real
 * PacketRouter into FeedbackModule, whose records the tests then compare with what was fed in. A
 * module has to be added to the router before packets arrive and is removed while both still
 * exist.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/receive_side/receive_side_congestion_controller.h"

#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/pending_operation_registry.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/receive_side/receive_module_test_util.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/receive_side/remote_estimator_proxy.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/receive_side/rtp_header_reader.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace mrtc_qos {
namespace {

// The module the router sends feedback through: keeps a copy of each feedback and the time it
// was handed over.
class FeedbackModule : public test::ReceiveOnlyModule {
 public:
  explicit FeedbackModule(const mrtc::Clock* clock) : ReceiveOnlyModule(0x5555), clock_(clock) {}
  // Keeps the latest bitrate and ignores the list of streams.
  void SetREMBData(uint32_t bitrate_bps, const std::vector<uint32_t>&) override {
    remb_bps = bitrate_bps;
  }
  // Packet and time are stored as a pair, so feedback[i] was handed over at times_ms[i].
  bool SendFeedbackPacket(const rtcp::TransportFeedback& packet) override {
    feedback.push_back(packet);
    times_ms.push_back(clock_->TimeInMilliseconds());
    return true;
  }

  std::vector<rtcp::TransportFeedback> feedback;
  std::vector<int64_t> times_ms;
  uint32_t remb_bps = 0;

 private:
  const mrtc::Clock* const clock_;
};

// The least a header needs to be taken by the proxy: a stream and a transport-wide number. The
// default ssrc is the one the tests expect back as the feedback's media ssrc.
RTPHeader TwccHeader(uint16_t seq, uint32_t ssrc = 0xABCD) {
  RTPHeader header;
  header.ssrc = ssrc;
  header.extension.has_transport_sequence_number = true;
  header.extension.transport_sequence_number = seq;
  return header;
}

// Joins a proxy to a recording module through the router. The destructor body runs before the
// members are destroyed, so the module is unregistered while the router is still alive.
class RemoteEstimatorProxyTest : public ::testing::Test {
 protected:
  RemoteEstimatorProxyTest() { router_.AddReceiveRtpModule(&module_); }
  ~RemoteEstimatorProxyTest() override { router_.RemoveReceiveRtpModule(&module_); }

  void Arrive(uint16_t seq) {
    proxy_.IncomingPacket(clock_.TimeInMilliseconds(), 1000, TwccHeader(seq));
  }

  // Declared first because the members below take its address; they are destroyed before it, in
  // reverse order.
  mrtc::SimulatedClock clock_{1000000000};
  FeedbackModule module_{&clock_};
  PacketRouter router_{nullptr, &clock_};
  RemoteEstimatorProxy proxy_{&clock_, &router_};
};

TEST_F(RemoteEstimatorProxyTest, FeedbackEveryIntervalCoversEveryNumberOnce) {
  // A packet every 5 ms for one second, with 10 numbers never arriving.
  uint16_t seq = 65500;  // runs across the 16-bit wrap
  // Indexes into the loop, not sequence numbers. The wrap falls at index 36 (65500 + 36 = 65536),
  // so there are losses on both sides of it.
  std::vector<int> lost = {7, 8, 9, 60, 61, 120, 121, 122, 123, 190};
  std::vector<uint16_t> sent;
  for (int i = 0; i < 200; ++i, ++seq) {
    if (std::find(lost.begin(), lost.end(), i) == lost.end()) {
      Arrive(seq);
      sent.push_back(seq);
    }
    // Time passes for lost packets too, so packet i arrives 5 * i ms after the start, whatever was
    // lost before it.
    clock_.AdvanceTimeMilliseconds(5);
  }
  // Packets span 995 ms, which leaves room for fewer than 20 full intervals of 50 ms; the bound
  // allows for those that losses stretch.
  ASSERT_GE(module_.feedback.size(), 18u);
  // The longest loss is four packets. Feedback falling due at the first of them waits for the next
  // arrival, 20 ms later, so a 50 ms gap can grow to 70.
  for (size_t i = 1; i < module_.times_ms.size(); ++i) {
    EXPECT_GE(module_.times_ms[i] - module_.times_ms[i - 1], 50) << i;
    // Feedback goes out from the arrival path, so a run of lost packets delays it.
    EXPECT_LE(module_.times_ms[i] - module_.times_ms[i - 1], 75) << i;
  }
  std::vector<uint16_t> reported;
  // Taken from the first feedback, so the continuity check starts to bite at the second.
  uint16_t next_base = module_.feedback[0].GetBaseSequence();
  for (size_t i = 0; i < module_.feedback.size(); ++i) {
    const rtcp::TransportFeedback& fb = module_.feedback[i];
    EXPECT_EQ(fb.media_ssrc(), 0xABCDu);
    EXPECT_EQ(fb.sender_ssrc(), 0x5555u);
    // The feedback counter is 8 bits wide, hence the cast on the index.
    EXPECT_EQ(fb.GetFeedbackSequenceNumber(), static_cast<uint8_t>(i));
    // Each feedback starts where the last one ended.
    EXPECT_EQ(fb.GetBaseSequence(), next_base) << i;
    // The status count includes lost numbers, unlike the received list, so adding it gives the
    // next number due. The cast wraps the sum at 16 bits: 65530 + 10 becomes 4.
    next_base = static_cast<uint16_t>(fb.GetBaseSequence() + fb.GetPacketStatusCount());
    int64_t arrival_us = fb.GetBaseTimeUs();
    for (const auto& p : fb.GetReceivedPackets()) {
      arrival_us += p.delta_us();
      reported.push_back(p.sequence_number());
    }
  }
  // Everything but what arrived after the last feedback was reported, exactly once, in order.
  ASSERT_LE(reported.size(), sent.size());
  // An interval of 50 ms holds 10 packets at this rate, so roughly that many may still be waiting
  // when the loop ends.
  EXPECT_GE(reported.size(), sent.size() - 11);
  EXPECT_TRUE(std::equal(reported.begin(), reported.end(), sent.begin()));
  // Deltas are 5 ms (or 20 ms over the lost run 7-9).
  const auto& first = module_.feedback[1].GetReceivedPackets();
  // Starts at 1 because a feedback's first delta counts from its base time, not from a previous
  // packet. The lost run 7-9 falls at 35-45 ms, inside the first interval, so the second feedback
  // has even spacing.
  for (size_t i = 1; i < first.size(); ++i) EXPECT_EQ(first[i].delta_us(), 5000) << i;
}

TEST_F(RemoteEstimatorProxyTest, FeedbackIntervalFollowsTheBitrateInModesThreeAndFour) {
  struct Case {
    int bitrate;
    int mode;
    int64_t interval;
  };
  // The rate is 5% of the bitrate, held between 2176 and 10880 bps, and the interval is 544000
  // divided by it. The limits give 250 and 50 ms; 100000 gives 5000 bps and 108.8 ms, which rounds
  // to 109.
  const Case cases[] = {
      {1000000, 3, 50},                    // 50000 capped at 10880
      {20000, 3, 250},                     // 1000 raised to 2176
      {20000, 4, 250},  {100000, 4, 109},  // 5000 bps: 544000 / 5000
      {20000, 1, 50},                      // other modes leave it
  };
  for (const Case& c : cases) {
    // A new proxy for each case, so that the mode 1 case sees the starting interval and not one
    // left by the case before. No feedback is sent, so the router can be null.
    RemoteEstimatorProxy proxy(&clock_, nullptr);
    proxy.OnBitrateChanged(c.bitrate, c.mode);
    EXPECT_EQ(proxy.send_interval_ms(), c.interval) << c.bitrate << " mode " << c.mode;
  }
}

TEST_F(RemoteEstimatorProxyTest, NumberFarBeyondTheWindowIsDropped) {
  Arrive(100);
  // Longer than the 50 ms interval, so the next arrival is due to send.
  clock_.AdvanceTimeMilliseconds(60);
  Arrive(101);  // sends the first feedback
  ASSERT_EQ(module_.feedback.size(), 1u);
  // 40000 beyond the window start unwraps forward and is refused; the numbers after it are
  // still taken.
  Arrive(static_cast<uint16_t>(102 + 40000));
  clock_.AdvanceTimeMilliseconds(60);
  Arrive(102);
  ASSERT_EQ(module_.feedback.size(), 2u);
  // Holding 102 alone shows that the refused number was neither reported nor allowed to move the
  // window past the numbers that follow.
  ASSERT_EQ(module_.feedback[1].GetReceivedPackets().size(), 1u);
  EXPECT_EQ(module_.feedback[1].GetReceivedPackets()[0].sequence_number(), 102);
}

TEST_F(RemoteEstimatorProxyTest, LossQueryCountsSinceTheLastQuery) {
  // Set to -1 so that the zeros below must have been written by the query, which has to cope with
  // having received nothing.
  int percent = -1;
  int64_t lost = -1;
  int64_t expected = -1;
  proxy_.GetReceiveLossStats(&percent, &lost, &expected);
  EXPECT_EQ(percent, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(expected, 0);
  // 500..519 with 4 missing: the first query counts from the first number received.
  for (int i = 0; i < 20; ++i) {
    // Leaves out 503, 504, 510 and 511: 16 of 20 arrive, and 4 / 20 is the 20 percent expected
    // below.
    if (i != 3 && i != 4 && i != 10 && i != 11) Arrive(static_cast<uint16_t>(500 + i));
  }
  proxy_.GetReceiveLossStats(&percent, &lost, &expected);
  EXPECT_EQ(expected, 20);
  EXPECT_EQ(lost, 4);
  EXPECT_EQ(percent, 20);
  // Nothing arrived since the previous query, so the counts start again from zero.
  proxy_.GetReceiveLossStats(&percent, &lost, &expected);
  EXPECT_EQ(expected, 0);
  EXPECT_EQ(lost, 0);
  for (int i = 20; i < 23; ++i) Arrive(static_cast<uint16_t>(500 + i));
  // 503 was already counted as lost. Four packets now arrive against three new numbers, 520 to
  // 522, and the loss must read 0 rather than 3 - 4 = -1.
  Arrive(503);  // a late one from the last interval
  proxy_.GetReceiveLossStats(&percent, &lost, &expected);
  EXPECT_EQ(expected, 3);
  EXPECT_EQ(lost, 0);
}

TEST_F(RemoteEstimatorProxyTest, ProcessTimingAndReset) {
  // A proxy that has not been processed yet is due at once.
  EXPECT_EQ(proxy_.TimeUntilNextProcess(), 0);
  proxy_.Process();
  EXPECT_EQ(proxy_.TimeUntilNextProcess(), 50);
  clock_.AdvanceTimeMilliseconds(70);
  // 20 ms overdue is still reported as 0, not as a negative wait.
  EXPECT_EQ(proxy_.TimeUntilNextProcess(), 0);
  std::vector<uint32_t> ssrcs;
  uint32_t bitrate = 0;
  // The proxy makes no bitrate estimate of its own; it reports arrivals.
  EXPECT_FALSE(proxy_.LatestEstimate(&ssrcs, &bitrate));
  // Moves the interval to 250 ms, so the 50 below can come from Reset alone. Reset also forgets
  // the last Process time, which makes the proxy due again.
  proxy_.OnBitrateChanged(20000, 3);
  proxy_.Reset();
  EXPECT_EQ(proxy_.send_interval_ms(), 50);
  EXPECT_EQ(proxy_.TimeUntilNextProcess(), 0);
}

TEST_F(RemoteEstimatorProxyTest, PacketsWithoutTheNumberOrOutOfBoundsTimesAreIgnored) {
  RTPHeader plain;
  plain.ssrc = 1;
  proxy_.IncomingPacket(clock_.TimeInMilliseconds(), 100, plain);
  // Tries both ends of the accepted range: one below zero, then kMaxTimeMs itself, which is
  // already outside.
  proxy_.IncomingPacket(-1, 100, TwccHeader(1));
  proxy_.IncomingPacket(RemoteEstimatorProxy::kMaxTimeMs, 100, TwccHeader(2));
  int percent = 0;
  int64_t lost = 0;
  int64_t expected = 0;
  proxy_.GetReceiveLossStats(&percent, &lost, &expected);
  // An expected count of 0 shows that none of the three packets opened the loss window.
  EXPECT_EQ(expected, 0);
}

TEST(WrappingBitrateEstimatorTest, ThirtiethPacketWithoutAbsoluteSendTimeSwitchesBack) {
  mrtc::SimulatedClock clock(1000000000);
  ReceiveSideCongestionController::WrappingBitrateEstimator wrapper(nullptr, &clock);
  RTPHeader with;
  with.ssrc = 1;
  with.extension.has_absolute_send_time = true;
  RTPHeader without;
  without.ssrc = 1;
  EXPECT_FALSE(wrapper.using_absolute_send_time());
  wrapper.IncomingPacket(clock.TimeInMilliseconds(), 500, with);
  EXPECT_TRUE(wrapper.using_absolute_send_time());
  // The absolute-send-time estimator never asks for Process.
  EXPECT_EQ(wrapper.TimeUntilNextProcess(), 1000);
  // One short of the threshold of 30, so the estimator must not change yet.
  for (int i = 0; i < 29; ++i) wrapper.IncomingPacket(clock.TimeInMilliseconds(), 500, without);
  EXPECT_TRUE(wrapper.using_absolute_send_time());
  // One packet with the extension starts the count again.
  wrapper.IncomingPacket(clock.TimeInMilliseconds(), 500, with);
  // That makes 58 packets without the extension in total, but never 30 in a row.
  for (int i = 0; i < 29; ++i) wrapper.IncomingPacket(clock.TimeInMilliseconds(), 500, without);
  EXPECT_TRUE(wrapper.using_absolute_send_time());
  wrapper.IncomingPacket(clock.TimeInMilliseconds(), 500, without);
  EXPECT_FALSE(wrapper.using_absolute_send_time());
  EXPECT_EQ(wrapper.TimeUntilNextProcess(), 0);  // a new single-stream estimator
}

TEST(ReceiveSideCongestionControllerTest, RoutesByTheTransportSequenceNumber) {
  mrtc::SimulatedClock clock(1000000000);
  FeedbackModule module(&clock);
  PacketRouter router(nullptr, &clock);
  router.AddReceiveRtpModule(&module);
  ReceiveSideCongestionController controller(&clock, &router);
  EXPECT_NE(controller.GetRemoteEstimator(true), controller.GetRemoteEstimator(false));
  // Plain packets feed the single-stream estimator: five seconds give it an estimate.
  RTPHeader plain;
  plain.ssrc = 9;
  // 1000 bytes every 10 ms is 800 kbit/s, which is why the estimate is expected above 700000. The
  // timestamp grows by 900, or 10 ms at 90 kHz, in step with the arrivals, so the stream shows no
  // growing delay.
  for (int i = 0; i < 700; ++i) {
    plain.timestamp = 900u * i;
    controller.OnReceivedPacket(clock.TimeInMilliseconds(), 1000, plain);
    clock.AdvanceTimeMilliseconds(10);
    // Stands in for the module process thread, calling Process when the controller says it is due.
    if (controller.TimeUntilNextRun() <= 0) controller.Process();
  }
  std::vector<uint32_t> ssrcs;
  uint32_t bitrate = 0;
  ASSERT_TRUE(controller.GetRemoteEstimator(false)->LatestEstimate(&ssrcs, &bitrate));
  EXPECT_EQ(ssrcs, std::vector<uint32_t>{9});
  EXPECT_GT(bitrate, 700000u);
  EXPECT_TRUE(module.feedback.empty());
  // Packets with the number go to the proxy only.
  for (int i = 0; i < 30; ++i) {
    // The same ssrc as the plain packets, so it is the header extension and not the stream that
    // decides the path. The loop lasts 300 ms, enough for five 50 ms intervals.
    controller.OnReceivedPacket(clock.TimeInMilliseconds(), 1000, TwccHeader(i, 9));
    clock.AdvanceTimeMilliseconds(10);
  }
  EXPECT_GE(module.feedback.size(), 5u);
  int percent = 0;
  int64_t lost = 0;
  int64_t expected = 0;
  controller.GetReceiveLossStats(&percent, &lost, &expected);
  // The 700 plain packets are not in this count, as they never reached the proxy.
  EXPECT_EQ(expected, 30);
  EXPECT_EQ(lost, 0);
  controller.UpdateFeedbackInterval(20000, 3);
  // The cast is valid because passing true returns the proxy member. Reading its interval shows
  // that the controller passed the update on.
  EXPECT_EQ(
      static_cast<RemoteEstimatorProxy*>(controller.GetRemoteEstimator(true))->send_interval_ms(),
      250);
  router.RemoveReceiveRtpModule(&module);
}

TEST(ReceiveSideCongestionControllerTest, WatchdogReportsLongPendingAndDropsStaleEntries) {
  mrtc::SimulatedClock clock(1000000000);
  ReceiveSideCongestionController controller(&clock, nullptr);
  PendingOperationRegistry& registry = PendingOperationRegistry::Instance();
  // The registry is shared by the whole process, so sizes are compared with what was there before.
  const size_t before = registry.size();
  const int64_t now = clock.TimeInMilliseconds();
  // Start times are set against the sweep at now + 2000. By then "fresh" has been pending 100 ms
  // and is not reported, while "slow" has been pending 1000 ms and is reported but kept.
  const uint64_t fresh = registry.Add("fresh", now + 1900);
  const uint64_t slow = registry.Add("slow", now + 1000);
  // The id is not kept because the sweep itself removes this entry.
  registry.Add("stale", now - 6000);
  // Less than 2000 ms since construction: the watchdog does not run.
  clock.AdvanceTimeMilliseconds(1999);
  controller.Process();
  // "stale" is already past the drop limit at 7999 ms, yet it stays until a sweep runs.
  EXPECT_EQ(registry.size(), before + 3);
  // At 2000 ms: "stale" has been pending 8000 ms and goes; the others stay.
  clock.AdvanceTimeMilliseconds(1);
  controller.Process();
  EXPECT_EQ(registry.size(), before + 2);
  // The registry outlives this test, so entries the sweep kept are taken out by hand.
  registry.Remove(fresh);
  registry.Remove(slow);
  EXPECT_EQ(registry.size(), before);
}

TEST(RtpHeaderReaderTest, ReadsTheEstimatorExtensions) {
  RtpHeaderExtensionMap map;
  ASSERT_TRUE(map.RegisterByType(1, kRtpExtensionTransmissionTimeOffset));
  ASSERT_TRUE(map.RegisterByType(3, kRtpExtensionAbsoluteSendTime));
  ASSERT_TRUE(map.RegisterByType(5, kRtpExtensionTransportSequenceNumber));
  const uint8_t packet[] = {0x91, 0xE0, 0x00, 0x07, 0x00, 0x00, 0x0b, 0xb8,
                            0x11, 0x22, 0x33, 0x44, 0x01, 0x02, 0x03, 0x04,  // one CSRC
                            0xbe, 0xde, 0x00, 0x03,                          // 3 words
                            0x51, 0x12, 0x34,                                // id 5: 0x1234
                            0x32, 0x01, 0x02, 0x03,                          // id 3: 0x010203
                            0x00,                                            // padding
                            0x12, 0xff, 0xff, 0xfe,                          // id 1: -2
                            0xaa, 0xbb, 0xcc};
  RTPHeader header;
  size_t payload = 0;
  ASSERT_TRUE(ReadRtpHeader(packet, sizeof(packet), map, &header, &payload));
  EXPECT_TRUE(header.marker_bit);
  EXPECT_EQ(header.payload_type, 96);
  EXPECT_EQ(header.sequence_number, 7);
  EXPECT_EQ(header.timestamp, 3000u);
  EXPECT_EQ(header.ssrc, 0x11223344u);
  // 12 fixed bytes, 4 for the CSRC, 4 for the extension's own header and 12 for its three words.
  // The remaining 3 of the 35 bytes are payload.
  EXPECT_EQ(header.header_length, 32u);
  EXPECT_EQ(payload, 3u);
  EXPECT_TRUE(header.extension.has_transport_sequence_number);
  EXPECT_EQ(header.extension.transport_sequence_number, 0x1234);
  EXPECT_TRUE(header.extension.has_absolute_send_time);
  EXPECT_EQ(header.extension.absolute_send_time, 0x010203u);
  EXPECT_TRUE(header.extension.has_transmission_time_offset);
  // The offset is a signed 24-bit value, so the reader has to extend its sign.
  EXPECT_EQ(header.extension.transmission_time_offset, -2);
  // Unregistered ids are skipped.
  RtpHeaderExtensionMap empty;
  // The header object is reused on purpose: its flag was true after the first read, so the check
  // below also proves that the reader clears old extension values.
  ASSERT_TRUE(ReadRtpHeader(packet, sizeof(packet), empty, &header, &payload));
  EXPECT_FALSE(header.extension.has_transport_sequence_number);
  // Truncated anywhere inside the header, or another version: refused.
  for (size_t n = 0; n < 32; ++n) EXPECT_FALSE(ReadRtpHeader(packet, n, map, &header, &payload));
  // A writable copy, since the checks below change single bytes of the packet.
  uint8_t v1[sizeof(packet)];
  std::copy(packet, packet + sizeof(packet), v1);
  v1[0] = 0x51;
  EXPECT_FALSE(ReadRtpHeader(v1, sizeof(v1), map, &header, &payload));
  // Padding longer than the payload.
  v1[0] = 0xB1;
  v1[sizeof(v1) - 1] = 4;
  EXPECT_FALSE(ReadRtpHeader(v1, sizeof(v1), map, &header, &payload));
  // Padding that takes up exactly the 3 payload bytes is still valid and leaves a payload of zero.
  v1[sizeof(v1) - 1] = 3;
  ASSERT_TRUE(ReadRtpHeader(v1, sizeof(v1), map, &header, &payload));
  EXPECT_EQ(payload, 0u);
}

}  // namespace
}  // namespace mrtc_qos
