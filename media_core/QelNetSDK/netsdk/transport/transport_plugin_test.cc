/*
 * Drives the transport plugin and the socket transport below it against plain UDP sockets on
 * loopback, with recorder plugins standing in for the media, signalling and engine destinations.
 * Classification, the NACK budget and error throttling are tested by calling the receiver methods
 * directly, while sending, receiving and shutdown go through real datagrams, polled or with an I/O
 * thread. The fixture's simulated clock moves only when a test advances it, so periods and windows
 * are exact. Most tests follow one pattern: connect, feed input, then read what each recorder
 * collected since its last clear.
 */
#include "media_core/QelNetSDK/netsdk/transport/transport_plugin.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/common/dispatcher.h"
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_test_vectors.h"
#include "media_core/QelNetSDK/netsdk/transport/socket_transport.h"
#include "media_core/QelNetSDK/netsdk/transport/transport_test_util.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace oxunet {
namespace {

using namespace transport_test;  // NOLINT

// The transport plugin and its three destinations, all handled inline.
class TransportPluginTest : public ::testing::Test {
 protected:
  // The plugin is told its destinations only after they are registered, and before any test feeds
  // it traffic.
  void SetUp() override {
    plugin_ = std::make_unique<TransportPlugin>(&clock_);
    ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&media_, "", kPluginThreadInline, 0));
    ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&signaling_, "", kPluginThreadInline, 0));
    ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(&engine_, "", kPluginThreadInline, 0));
    ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(plugin_.get(), "", kPluginThreadInline, 0));
    plugin_->SetMediaDataProcessor(media_.address());
    plugin_->SetSignalingProcessor(signaling_.address());
    plugin_->SetEventAddr(engine_.address());
  }
  // The plugin goes first: its destructor disconnects a transport still present, so an I/O thread
  // can no longer post to the recorders when they are unregistered.
  void TearDown() override {
    Dispatcher::Instance().UnregPlugin(plugin_.get());
    plugin_.reset();
    Dispatcher::Instance().UnregPlugin(&media_);
    Dispatcher::Instance().UnregPlugin(&signaling_);
    Dispatcher::Instance().UnregPlugin(&engine_);
  }
  // With `io_thread` false the socket is read only when a test calls OnTimer; with true a thread
  // reads it. A failed ASSERT in here ends this helper, not the test that called it.
  void Connect(uint16_t port, bool io_thread, int32_t stats_interval = 1000) {
    auto* connect = new TransportConnectMsg();
    connect->server_ip_ = "127.0.0.1";
    connect->server_port_ = port;
    connect->config_.enable_io_thread = io_thread ? 1 : 0;
    connect->config_.trans_stats_interval = stats_interval;
    ASSERT_EQ(0, plugin_->PostMsg(connect));
  }
  void Send(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(0, plugin_->PostMsg(new ByteDataMsg(MakeBuffer(bytes))));
  }

  // The argument is in microseconds, so time starts at 100 s. The plugin's times that start at
  // zero, the last report and the last error, thus lie far in the past.
  mrtc::SimulatedClock clock_{100000 * 1000};
  RecorderPlugin media_, signaling_, engine_;
  std::unique_ptr<TransportPlugin> plugin_;
};

// Each case gives the expected messages per destination and how far it moves the two counters. The
// rows differ in length, version bits and packet type, the properties that decide where a datagram
// goes.
TEST_F(TransportPluginTest, DemultiplexingTable) {
  LoopbackSocket server;
  Connect(server.port(), false);
  const std::vector<uint8_t> rtp = RtpBytes(7, 40);
  // Twelve bytes is the size of a fixed RTP header, so only the version bits, left at 0, keep this
  // one from being RTP.
  std::vector<uint8_t> version0_12(12, 0);
  version0_12[1] = 96;
  const std::vector<uint8_t> version0_10(10, 0);
  // Version 2 with an RTCP packet type (0xC8 is 200, a sender report), but one byte short of the
  // 4-byte RTCP header; it has to end up among the unknown.
  const std::vector<uint8_t> short_v2 = {0x80, 0xC8, 0x01};
  const std::vector<uint8_t> app = rtcp_test::MakeApp(0x1234, 3, "QXSG");
  const std::vector<uint8_t> sr = rtcp_test::MakeSenderReport(0x55, 3, 300, true);
  const std::vector<uint8_t> sdes = rtcp_test::MakeSdes(0x55, "c");
  const std::vector<uint8_t> compound = rtcp_test::Concat({sr, sdes});
  // The length field of 5 announces (5 + 1) * 4 = 24 bytes where 8 are present. The packet is
  // dropped yet not counted as unknown, since it was recognised as RTCP.
  const std::vector<uint8_t> bad_rtcp = {0x80, 0xC9, 0x00, 0x05, 1, 2, 3, 4};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t rtp, rtcp, signaling;
    int64_t counted, unknown;
  };
  const Case cases[] = {
      {"RTP", rtp, 1, 0, 0, 1, 0},
      {"12 bytes of version 0: counted, not RTP", version0_12, 0, 0, 0, 1, 1},
      {"10 bytes of version 0: not counted", version0_10, 0, 0, 0, 0, 1},
      {"3 bytes of version 2: counted, no RTP header", short_v2, 0, 0, 0, 1, 1},
      {"APP goes to signalling", app, 0, 0, 1, 1, 0},
      {"SR + SDES: two RTCP messages", compound, 0, 2, 0, 1, 0},
      {"unparsable RTCP dropped", bad_rtcp, 0, 0, 0, 1, 0},
  };
  // The plugin's counters are running totals, so the per-case amounts are summed: 6 counted and 3
  // unknown after the last case.
  int64_t counted = 0, unknown = 0;
  for (const Case& c : cases) {
    media_.Clear();
    signaling_.Clear();
    plugin_->OnReceiveRtpRtcp(MakeBuffer(c.bytes));
    counted += c.counted;
    unknown += c.unknown;
    EXPECT_EQ(c.rtp, media_.Of(kMsgIdRtp).size()) << c.name;
    EXPECT_EQ(c.rtcp, media_.Of(kMsgIdRtcp).size()) << c.name;
    EXPECT_EQ(c.signaling, signaling_.Of(kMsgIdByteData).size()) << c.name;
    EXPECT_EQ(unknown, plugin_->unknown_packets()) << c.name;
  }
  // The last report (made at every count once its period passed) carries the total count.
  clock_.AdvanceTimeMilliseconds(2000);
  // 2000 ms exceeds the 1000 ms period set by Connect, so this tick has to report. Slot 1 of the
  // counters holds the received packets.
  plugin_->OnTimer();
  std::vector<Received> stats = engine_.Of(kMsgIdTransportStatistic);
  ASSERT_FALSE(stats.empty());
  EXPECT_EQ(counted, stats.back().counters[1]);
  media_.Clear();
  // Sent again to look at the content: each record must carry just its own packet's bytes, not the
  // whole compound datagram.
  plugin_->OnReceiveRtpRtcp(MakeBuffer(compound));
  std::vector<Received> rtcp = media_.Of(kMsgIdRtcp);
  ASSERT_EQ(2u, rtcp.size());
  EXPECT_EQ(kRtcpSr, rtcp[0].rtcp_flags);
  EXPECT_EQ(sr, rtcp[0].bytes);
  EXPECT_EQ(kRtcpSdes, rtcp[1].rtcp_flags);
  EXPECT_EQ(sdes, rtcp[1].bytes);
  signaling_.Clear();
  plugin_->OnReceiveRtpRtcp(MakeBuffer(app));
  std::vector<Received> sig = signaling_.Of(kMsgIdByteData);
  ASSERT_EQ(1u, sig.size());
  EXPECT_EQ(app, sig[0].bytes);
  // Datagrams handed to signalling are marked with 1 in the first flag byte.
  EXPECT_EQ(1, sig[0].flag);
}

// A flood of NACKs (each naming 1088 sequence numbers) stops at the door once the second's budget
// of numbers is spent, so the media thread is not woken for it; the other packets of a compound
// still go on, a receiver's modest NACKs always do, and the budget opens again a second later.
TEST_F(TransportPluginTest, NacksPastTheSecondsBudgetStopAtTheDoor) {
  // An entry is a first sequence number and a 16-bit mask of the ones after it, so a full mask
  // names 17. Steps of 17 keep the ranges apart: 0 to 16, 17 to 33, and so on up to 1087.
  rtcp_test::Bytes fci;
  for (int i = 0; i < 64; ++i) {
    rtcp_test::Put16(&fci, static_cast<uint16_t>(i * 17));
    rtcp_test::Put16(&fci, 0xFFFF);
  }
  // Type 205 with format 1 is the generic NACK. No transport is connected in this test; the
  // receive path is called directly.
  const std::vector<uint8_t> flood = rtcp_test::MakeFeedback(205, 1, 0x99, 0x55, fci);
  const std::vector<uint8_t> sr = rtcp_test::MakeSenderReport(0x99, 3, 300, false);
  const std::vector<uint8_t> compound = rtcp_test::Concat({sr, flood});
  const std::vector<uint8_t> modest = rtcp_test::MakeNack(0x99, 0x55, 700, 0x0003);
  constexpr size_t kNumbers = 64 * 17;
  // Whole packets go on while the budget lasts: the last one admitted may pass it.
  const size_t admitted = (TransportPlugin::kNackNumbersPerSecond + kNumbers - 1) / kNumbers;
  // The 200 datagrams are 1 ms apart and so fall within one second. Each carries a flood NACK and
  // every odd one also a sender report, hence 100 reports expected whatever happens to the NACKs.
  // The second pass shows that the budget comes back.
  for (int second = 0; second < 2; ++second) {
    media_.Clear();
    for (int i = 0; i < 200; ++i) {
      plugin_->OnReceiveRtpRtcp(MakeBuffer(i % 2 == 0 ? flood : compound));
      clock_.AdvanceTimeMilliseconds(1);
    }
    std::vector<Received> rtcp = media_.Of(kMsgIdRtcp);
    size_t nacks = 0, reports = 0;
    for (const Received& r : rtcp) {
      nacks += r.rtcp_flags == kRtcpNack ? 1 : 0;
      reports += r.rtcp_flags == kRtcpSr ? 1 : 0;
    }
    EXPECT_EQ(admitted, nacks) << "second " << second;
    EXPECT_EQ(100u, reports) << "second " << second;
    // The drop count is never reset between passes, so the expected value grows with `second`.
    EXPECT_EQ(static_cast<int64_t>((second + 1) * (200 - admitted)), plugin_->dropped_nacks());
    clock_.AdvanceTimeMilliseconds(1000);
  }
  // A receiver asking for what it lost: 50 NACKs a second of two numbers each, all go on.
  media_.Clear();
  // 100 packets 20 ms apart span two seconds, so this also crosses from one budget window into the
  // next.
  for (int i = 0; i < 100; ++i) {
    plugin_->OnReceiveRtpRtcp(MakeBuffer(modest));
    clock_.AdvanceTimeMilliseconds(20);
  }
  EXPECT_EQ(100u, media_.Of(kMsgIdRtcp).size());
}

// Of the six calls four become events. The same error 499 ms after the first is held back; at 500
// ms it passes, which shows that the window runs from the last event sent, not from the one held
// back. A different error code passes at once, and the unknown type 7 yields nothing.
TEST_F(TransportPluginTest, RepeatedIoErrorsYieldOneEventPerHalfSecond) {
  LoopbackSocket server;
  Connect(server.port(), false);
  // Discards whatever the connect itself sent to the engine, so the count below covers only these
  // calls.
  engine_.Clear();
  plugin_->OnEvents(kTransportEventIoError, "127.0.0.1", 9, 5, 111);
  clock_.AdvanceTimeMilliseconds(499);
  plugin_->OnEvents(kTransportEventIoError, "127.0.0.1", 9, 5, 111);
  clock_.AdvanceTimeMilliseconds(1);
  plugin_->OnEvents(kTransportEventIoError, "127.0.0.1", 9, 5, 111);
  plugin_->OnEvents(kTransportEventIoError, "127.0.0.1", 9, 5, 104);
  plugin_->OnEvents(kTransportEventSocketReady, "127.0.0.1", 9, 5, 0);
  plugin_->OnEvents(7, "127.0.0.1", 9, 5, 0);
  std::vector<Received> events = engine_.Of(kMsgIdTransportEvent);
  ASSERT_EQ(4u, events.size());
  EXPECT_EQ(29, events[0].event.type_);
  EXPECT_EQ(111, events[1].event.error_);
  EXPECT_EQ(104, events[2].event.error_);
  EXPECT_EQ(30, events[3].event.type_);
  EXPECT_EQ(5, events[3].event.local_port_);
  EXPECT_EQ(9, events[3].event.port_);
}

// Ten 100-byte sends are counted once each, through the send result, in either mode.
TEST_F(TransportPluginTest, SendsAreCountedOnceInBothModes) {
  // Both passes use the same plugin and expect 10 sends, not 20 in the second, so the totals must
  // begin anew with each connection.
  for (bool io_thread : {false, true}) {
    LoopbackSocket server;
    Connect(server.port(), io_thread);
    for (int i = 0; i < 10; ++i) Send(RtpBytes(static_cast<uint16_t>(i), 100));
    for (int i = 0; i < 10; ++i) ASSERT_EQ(100u, server.Receive().size()) << io_thread;
    // The server answers; the reply's arrival also proves the socket-ready event.
    server.Reply(RtpBytes(77, 60));
    // Without an I/O thread nobody reads the socket until OnTimer is called, hence the loop. The
    // simulated clock stands still meanwhile.
    if (io_thread) {
      ASSERT_TRUE(media_.WaitFor(kMsgIdRtp, 1));
    } else {
      while (media_.Of(kMsgIdRtp).empty()) plugin_->OnTimer();
    }
    EXPECT_EQ(77, media_.Of(kMsgIdRtp).back().rtp_seq);
    // Cleared before time moves, so that exactly one report is expected: five periods have passed,
    // but one tick makes one report, not five.
    engine_.Clear();
    clock_.AdvanceTimeMilliseconds(5000);
    plugin_->OnTimer();
    std::vector<Received> stats = engine_.Of(kMsgIdTransportStatistic);
    ASSERT_EQ(1u, stats.size());
    EXPECT_EQ(10, stats[0].counters[3]) << "sent packets, io thread " << io_thread;
    EXPECT_EQ(1000, stats[0].counters[2]) << "sent bytes";
    EXPECT_EQ(0, stats[0].counters[4]) << "failed sends";
    EXPECT_EQ(1, stats[0].counters[1]) << "received packets";
    std::vector<Received> to_signaling = signaling_.Of(kMsgIdTransportStatistic);
    ASSERT_FALSE(to_signaling.empty());
    EXPECT_EQ(0, to_signaling.back().counters[0]);
    media_.Clear();
    signaling_.Clear();
    // Ends the connection before this pass's server socket goes away and the next pass connects to
    // a new one.
    ASSERT_EQ(0, plugin_->PostMsg(new TransportDisConnectMsg()));
  }
}

// Stores the callbacks without forwarding them. The vectors have no lock, so read them only when
// the transport runs without an I/O thread; the threaded test below reads neither.
class NullReceiver : public MediaReceiver {
 public:
  void OnReceiveRtpRtcp(BufferRef) override { ++received; }
  void OnSendResult(int64_t bytes) override { sent.push_back(bytes); }
  void OnEvents(int32_t type, const std::string&, int32_t, int32_t, int32_t) override {
    events.push_back(type);
  }
  std::atomic<int> received{0};
  std::vector<int64_t> sent;
  std::vector<int32_t> events;
};

// Walks one polled transport through its life: unconnected, connected, refused a second connect,
// disconnected twice, then given a bad address.
TEST(SocketTransportTest, RefusalsAndDefaults) {
  NullReceiver receiver;
  SocketTransport transport(&receiver);
  EXPECT_EQ(-1, transport.Send(MakeBuffer({1, 2, 3}))) << "before connect";
  LoopbackSocket server;
  TransportConfig config;
  config.enable_io_thread = 0;
  // Values other than the defaults, so the checks can tell settings that were kept from settings
  // that were reset.
  config.max_receive_buffer_size = 1500;
  config.timer_interval = 20;
  ASSERT_EQ(0, transport.Connect("127.0.0.1", server.port(), config, "t"));
  EXPECT_EQ(-1, transport.Connect("127.0.0.1", server.port(), TransportConfig(), "t"));
  EXPECT_EQ(1500, transport.settings().max_receive_buffer_size) << "kept by a refused connect";
  EXPECT_EQ(-1, transport.Send(BufferRef()));
  EXPECT_EQ(-1, transport.Send(MakeBuffer({})));
  // Polled mode writes at once and returns the byte count; threaded mode only queues and returns
  // 0, as the next test expects.
  EXPECT_EQ(3, transport.Send(MakeBuffer({1, 2, 3})));
  BufferRef out;
  EXPECT_EQ(-1, transport.Receive(&out)) << "nothing waiting";
  // Needed before Reply, which answers the sender of the last datagram received.
  server.Receive();
  server.Reply({0x80, 1, 2, 3, 4});
  server.Reply({0x80, 5});
  // The datagrams are on loopback already; poll until both arrived.
  int got = 0;
  std::vector<uint32_t> sizes;
  while (got < 2) {
    if (transport.Receive(&out) == 0) {
      ++got;
      sizes.push_back(out->size);
    }
  }
  EXPECT_EQ((std::vector<uint32_t>{5, 2}), sizes);
  EXPECT_EQ((std::vector<int32_t>{kTransportEventSocketReady}), receiver.events)
      << "the ready event comes once";
  EXPECT_NE(0u, transport.local_port());
  transport.DisConnect("t");
  // Disconnecting has to put every setting back to its default, including the 1500 and the timer
  // interval of 20 set above.
  const TransportConfig defaults;
  EXPECT_EQ(defaults.max_receive_buffer_size, transport.settings().max_receive_buffer_size);
  EXPECT_EQ(defaults.max_receive_cache_size, transport.settings().max_receive_cache_size);
  EXPECT_EQ(defaults.max_send_cache_size, transport.settings().max_send_cache_size);
  EXPECT_EQ(1, transport.settings().enable_io_thread);
  EXPECT_EQ(15, transport.settings().timer_interval);
  EXPECT_EQ(1000, transport.settings().trans_stats_interval);
  EXPECT_FALSE(transport.connected());
  transport.DisConnect("t");
  EXPECT_EQ(-1, transport.Connect("not-an-ip", server.port(), config, "t"));
  EXPECT_FALSE(transport.connected());
}

TEST(SocketTransportTest, ThreadedSendQueuesAndDisconnectStillSendsTheSignalingBye) {
  // Declared outside the inner scope so that both outlive the transport and its thread.
  NullReceiver receiver;
  LoopbackSocket server;
  {
    SocketTransport transport(&receiver);
    ASSERT_EQ(0, transport.Connect("127.0.0.1", server.port(), TransportConfig(), ""));
    BufferRef out;
    EXPECT_EQ(-1, transport.Receive(&out)) << "threaded mode does not poll";
    for (int i = 0; i < 200; ++i) EXPECT_EQ(0, transport.Send(MakeBuffer(RtpBytes(i, 80))));
    const std::vector<uint8_t> bye = rtcp_test::MakeApp(0x42, 6, "QXSG");
    EXPECT_EQ(0, transport.Send(MakeBuffer(bye)));
    // 201 is the number of sends made, so a send may cost at most one breaker write.
    EXPECT_LE(transport.breaker_writes_for_testing(), 201);
    transport.DisConnect("");
    // Every datagram before the bye left, or was dropped at the disconnect; the bye always left.
    std::vector<uint8_t> last;
    // An empty result means the 20 s receive time-out ran out before the bye came.
    for (;;) {
      std::vector<uint8_t> d = server.Receive();
      ASSERT_FALSE(d.empty());
      if (d == bye) break;
      EXPECT_EQ(80u, d.size());
    }
  }
}

// In 0x86 the top two bits are version 2 and the low five the subtype 6; 204 is the APP type. The
// third case shows that four bytes suffice, without the name field. 0x46 has the same subtype but
// version 1.
TEST(SocketTransportTest, SignalingDisconnectRecognition) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool want;
  };
  const Case cases[] = {
      {rtcp_test::MakeApp(1, 6, "QXSG"), true},
      {rtcp_test::MakeApp(1, 5, "QXSG"), false},
      {{0x86, 204, 0, 0}, true},
      {{0x46, 204, 0, 0}, false},  // short, wrong version
      {{0x86, 204, 0}, false},     // short, under 4 bytes
      {{0x86, 200, 0, 0}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, IsSignalingDisconnect(c.bytes.data(), c.bytes.size()));
}

// The plugin's destructor disconnects, so its transport's I/O thread never calls it afterwards.
TEST(TransportPluginLifeTest, DestroyedWhileConnectedWithIoThread) {
  LoopbackSocket server;
  for (int round = 0; round < 5; ++round) {
    auto plugin = std::make_unique<TransportPlugin>();
    ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(plugin.get(), "", kPluginThreadInline, 0));
    auto* connect = new TransportConnectMsg();
    connect->server_ip_ = "127.0.0.1";
    connect->server_port_ = server.port();
    ASSERT_EQ(0, plugin->PostMsg(connect));
    ASSERT_EQ(0, plugin->PostMsg(new ByteDataMsg(MakeBuffer(RtpBytes(1, 50)))));
    // Waits for the plugin's datagram, which teaches the server where the flood must go.
    server.Receive();
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      while (!stop.load()) server.Reply(RtpBytes(2, 50));
    });
    std::this_thread::yield();
    // The flood is stopped only after the plugin is destroyed, so datagrams keep arriving during
    // the whole teardown.
    Dispatcher::Instance().UnregPlugin(plugin.get());
    plugin.reset();
    stop = true;
    // Joined within the round because the thread uses this round's `stop` by reference.
    flood.join();
  }
}

}  // namespace
}  // namespace oxunet
