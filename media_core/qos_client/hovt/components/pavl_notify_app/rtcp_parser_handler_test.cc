// Server notifications: when upstream figures are applied, how stream entries expire, the
// downstream, modify-codec and subscription rules, and the in-band road through the APP codec.
#include "media_core/qos_client/hovt/components/pavl_notify_app/rtcp_parser_handler.h"

#include <cstring>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/pavl_notify_app/wimb_rtcp_app.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/wimb_tlv.h"
#include "tests/support/log_capture.h"

namespace hovt_qos {
namespace {

using ::testing::HasSubstr;

std::string Stream(uint32_t ssrc, uint16_t alloc_bw, const std::string& msid = "m") {
  wimb::TLVWriter w;
  w.AddBytes(1, msid);
  w.AddU32(3, ssrc);
  w.AddU16(4, alloc_bw);
  return w.data();
}

std::string Upstream(uint8_t loss_rate, const std::vector<std::string>& streams) {
  wimb::TLVWriter w;
  w.AddU16(1, 9);
  w.AddU8(2, loss_rate);
  w.AddU16(3, 64);
  w.AddU16(4, 300);   // small video
  w.AddU16(5, 1200);  // large video
  w.AddBytes(8, "consumer-secret");
  for (const std::string& s : streams) w.AddBytes(10, s);
  return w.data();
}

class NotifyTest : public ::testing::Test {
 protected:
  NotifyTest() : clock_(1000000000), handler_(&streams_, &context_, &clock_) {
    context_.subscription_list = &subscriptions_;
  }
  mrtc::SimulatedClock clock_;
  PublishStreamMap streams_;
  PavlSubscriptionList subscriptions_{&clock_};
  ServerNotifyContext context_;
  RtcpParserHandler handler_;
};

TEST_F(NotifyTest, UpstreamIsAppliedFrom4000MsAfterTheFirst) {
  struct Step {
    int64_t advance_ms;
    uint8_t loss_rate;
    bool applied;
  };
  // The first only starts the clock; 3999 ms after it nothing; at 4000 ms it applies.
  for (const Step& step :
       {Step{0, 10, false}, Step{3999, 20, false}, Step{1, 30, true}, Step{1, 40, true}}) {
    clock_.AdvanceTimeMilliseconds(step.advance_ms);
    const int64_t before = context_.upstream.last_recv_time_ms;
    handler_.ParseUpstreamInfo(Upstream(step.loss_rate, {Stream(7, 100)}));
    if (step.applied) {
      EXPECT_EQ(step.loss_rate, context_.upstream.loss_rate);
      EXPECT_EQ(clock_.TimeInMilliseconds(), context_.upstream.last_recv_time_ms);
    } else {
      EXPECT_EQ(before, context_.upstream.last_recv_time_ms);
      EXPECT_EQ(0, context_.upstream.loss_rate);
    }
  }
  EXPECT_EQ(1000000, context_.upstream.first_recv_time_ms);
  EXPECT_EQ(300, context_.upstream.video_bw_small_kbps);
  EXPECT_EQ(1200, context_.upstream.video_bw_large_kbps);
  EXPECT_EQ(2, context_.upstream_log_count_);
}

TEST_F(NotifyTest, StreamEntriesExpireAfter5000Ms) {
  handler_.ParseUpstreamInfo(Upstream(1, {}));  // starts the clock
  clock_.AdvanceTimeMilliseconds(4000);
  handler_.ParseUpstreamInfo(Upstream(1, {Stream(1, 10), Stream(2, 20)}));
  ASSERT_EQ(2u, context_.upstream.streams.size());
  // Stream 1 is refreshed 1 ms later; stream 2 is then 4999 ms old, later 5000.
  clock_.AdvanceTimeMilliseconds(1);
  handler_.ParseUpstreamInfo(Upstream(1, {Stream(1, 11)}));
  clock_.AdvanceTimeMilliseconds(4998);
  handler_.ParseUpstreamInfo(Upstream(1, {Stream(1, 12)}));
  EXPECT_EQ(1u, context_.upstream.streams.count(2));  // 4999 ms old: kept
  clock_.AdvanceTimeMilliseconds(1);
  handler_.ParseUpstreamInfo(Upstream(1, {Stream(1, 13)}));
  EXPECT_EQ(0u, context_.upstream.streams.count(2));  // 5000 ms old: removed
  ASSERT_EQ(1u, context_.upstream.streams.count(1));
  EXPECT_EQ(13, context_.upstream.streams[1].alloc_bw);
}

TEST_F(NotifyTest, LaterStreamWithTheSameSsrcWinsAndSsrcZeroIsDropped) {
  handler_.ParseUpstreamInfo(Upstream(1, {}));
  clock_.AdvanceTimeMilliseconds(4000);
  handler_.ParseUpstreamInfo(Upstream(1, {Stream(5, 1), Stream(5, 2), Stream(0, 3)}));
  ASSERT_EQ(1u, context_.upstream.streams.size());
  EXPECT_EQ(2, context_.upstream.streams[5].alloc_bw);
}

TEST_F(NotifyTest, UpstreamLinesAreLoggedEveryTenthApplicationWithoutTheConsumerId) {
  handler_.ParseUpstreamInfo(Upstream(1, {}));
  clock_.AdvanceTimeMilliseconds(4000);
  qx::test::LogCapture sink(rtc::LS_INFO);
  auto lunex_lines = [&] {
    size_t n = 0;
    for (const std::string& line : sink.lines()) n += line.find("LUNEX") != std::string::npos;
    return n;
  };
  handler_.ParseUpstreamInfo(Upstream(1, {Stream(1, 1)}));
  EXPECT_EQ(2u, lunex_lines());  // the new stream and the summary (no old streams yet)
  for (int i = 0; i < 9; ++i) handler_.ParseUpstreamInfo(Upstream(1, {Stream(1, 1)}));
  EXPECT_EQ(2u, lunex_lines());
  handler_.ParseUpstreamInfo(Upstream(1, {Stream(1, 1)}));
  EXPECT_EQ(5u, lunex_lines());
  for (const std::string& line : sink.lines()) {
    EXPECT_EQ(std::string::npos, line.find("consumer-secret")) << line;
  }
}

TEST_F(NotifyTest, InBandDownstreamKeepsAbsentFiguresButNotTheUrl) {
  wimb::TLVWriter first;
  first.AddBytes(2, "rtmp://user:pass@host/app");
  first.AddU16(3, 80);
  first.AddU8(4, 51);
  first.AddU16(7, 30);
  handler_.ProcessDownstreamInfo(first.data());
  EXPECT_EQ(80, context_.downstream.pub_rtt);
  EXPECT_EQ("rtmp://user:pass@host/app", context_.downstream.url);
  wimb::TLVWriter second;
  second.AddU8(1, 4);
  qx::test::LogCapture sink(rtc::LS_VERBOSE);
  handler_.ProcessDownstreamInfo(second.data());
  EXPECT_EQ(80, context_.downstream.pub_rtt);  // tag 3 absent: kept
  EXPECT_EQ(51, context_.downstream.pub_loss_rate);
  EXPECT_EQ("", context_.downstream.url);  // tag 2 absent: cleared
  EXPECT_EQ(4, context_.downstream.msg_code);
  EXPECT_THAT(sink.last(), HasSubstr("pub_loss_rate=20"));
  handler_.ProcessDownstreamInfo(first.data());
  for (const std::string& line : sink.lines()) {
    EXPECT_EQ(std::string::npos, line.find("user:pass")) << line;
  }
  handler_.ProcessDownstreamInfo(std::string());
  EXPECT_THAT(sink.last(), HasSubstr("ProcessDownstreamInfo: Empty info!"));
}

TEST_F(NotifyTest, ModifyCodecDowngradesTheStreamWithThatMsid) {
  streams_[1] = {"cam", {0x100, 0x101}, true};
  streams_[2] = {"screen", {0x200}, true};
  g_codec_downgrade_ssrc = 0;
  struct Case {
    const char* name;
    std::string msid;
    int kind_tag;  // -1: absent
    uint32_t downgrade;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"kind 0", "screen", 0, 0, nullptr},
      {"empty msid", "", 1, 0, "ProcessModifyCodec: Invalid empty msid! "},
      {"unknown msid", "other", 1, 0, nullptr},
      {"downgrade", "screen", 1, 0x200, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qx::test::LogCapture sink(rtc::LS_ERROR);
    wimb::TLVWriter w;
    w.AddBytes(1, c.msid);
    if (c.kind_tag >= 0) w.AddU8(2, static_cast<uint8_t>(c.kind_tag));
    handler_.ProcessModifyCodec(w.data());
    EXPECT_EQ(c.downgrade, g_codec_downgrade_ssrc.load());
    if (c.log) {
      EXPECT_THAT(sink.last(), HasSubstr(c.log));
    }
  }
  EXPECT_FALSE(streams_[2].scc);
  EXPECT_TRUE(streams_[1].scc);

  // Through the engine interface: kind 4 is stored as 0 and changes nothing.
  g_codec_downgrade_ssrc = 0;
  HovtModifyCodecRecord record{};
  strcpy(record.msid, "cam");
  record.kind = 4;
  handler_.ProcessModifyCodec(record);
  EXPECT_EQ(0u, g_codec_downgrade_ssrc.load());
  record.kind = 1;
  handler_.ProcessModifyCodec(record);
  EXPECT_EQ(0x100u, g_codec_downgrade_ssrc.load());
  EXPECT_FALSE(streams_[1].scc);
  g_codec_downgrade_ssrc = 0;
}

TEST_F(NotifyTest, VideoSubscriptionUpdatesTheList) {
  subscriptions_.OnPublishUpdate({"video-a", "video-b"});
  const char* labels[] = {"video-b"};
  EXPECT_TRUE(handler_.OnVideoSubNotify({labels, 1}));
  EXPECT_TRUE(subscriptions_.ShouldPush("video-b"));
  EXPECT_FALSE(subscriptions_.ShouldPush("video-a"));
  EXPECT_FALSE(handler_.OnVideoSubNotify({labels, 1}));  // no change
  qx::test::LogCapture sink(rtc::LS_INFO);
  EXPECT_TRUE(handler_.OnVideoSubNotify({nullptr, 0}));
  EXPECT_THAT(sink.lines()[0], HasSubstr("pavl push_by_sub info: \n"));
  // The track lingers for half a second after its last viewer left.
  EXPECT_TRUE(subscriptions_.ShouldPush("video-b"));
  clock_.AdvanceTimeMilliseconds(500);
  EXPECT_FALSE(subscriptions_.ShouldPush("video-b"));
  // In band: every tag 1 is a label.
  wimb::TLVWriter w;
  w.AddBytes(1, "video-a");
  handler_.ProcessPushBySub(w.data());
  EXPECT_TRUE(subscriptions_.ShouldPush("video-a"));
}

TEST_F(NotifyTest, EngineRecordsAreReadWithinTheirBounds) {
  handler_.ParseUpstreamInfo(Upstream(1, {}));
  clock_.AdvanceTimeMilliseconds(4000);
  HovtNotifyStreamRecord streams[2] = {};
  streams[0].ssrc = 11;
  memset(streams[0].msid, 'x', sizeof(streams[0].msid));  // no terminating zero
  streams[1].ssrc = 0;
  HovtUpstreamRecord record{};
  record.loss_rate = 33;
  memset(record.consumer_id, 'c', sizeof(record.consumer_id));
  record.streams = streams;
  record.stream_count = 2;
  handler_.OnUpstreamInfoNotify(record);
  EXPECT_EQ(33, context_.upstream.loss_rate);
  EXPECT_EQ(kMaxNotifyTextLength, context_.upstream.consumer_id.size());
  ASSERT_EQ(1u, context_.upstream.streams.size());
  EXPECT_EQ(kMaxNotifyTextLength, context_.upstream.streams[11].msid.size());
  // A negative or absurd count reads no records.
  record.stream_count = -5;
  record.loss_rate = 34;
  handler_.OnUpstreamInfoNotify(record);
  EXPECT_EQ(34, context_.upstream.loss_rate);
  record.streams = nullptr;
  record.stream_count = 3;
  handler_.OnUpstreamInfoNotify(record);

  HovtDownstreamRecord down{};
  down.pub_rtt = 99;
  down.sub_streams = streams;
  down.sub_stream_count = 1000000;
  handler_.ProcessDownstreamInfo(down);
  EXPECT_EQ(99, context_.downstream.pub_rtt);
  EXPECT_EQ(1, context_.downstream_log_count_);
}

TEST(NotifyRoutingTest, QuickRtcpTests) {
  const uint8_t app[] = {0x8b, 204, 0, 1};
  int type = -1;
  EXPECT_TRUE(RtcpPacketTypeOf(app, 4, &type));
  EXPECT_EQ(204, type);
  EXPECT_FALSE(RtcpPacketTypeOf(app, 3, &type));
  EXPECT_FALSE(RtcpPacketTypeOf(nullptr, 4, &type));
  for (int second : {200, 192, 223, 64, 95}) {
    const uint8_t d[] = {0x80, static_cast<uint8_t>(second)};
    EXPECT_TRUE(IsRtcpByPayloadType(d, 2)) << second;
  }
  for (int second : {96, 63, 96 + 128, 224}) {
    const uint8_t d[] = {0x80, static_cast<uint8_t>(second)};
    EXPECT_FALSE(IsRtcpByPayloadType(d, 2)) << second;
  }
  EXPECT_FALSE(IsRtcpByPayloadType(app, 1));
}

TEST_F(NotifyTest, InBandNotificationsArriveThroughTheAppCodec) {
  subscriptions_.OnPublishUpdate({"video-a"});
  auto codec = wimb::CreateWimbRtcpApp();
  codec->RegisterHandler(&handler_);
  auto send_noti = [&](uint8_t notify_type, const std::string& info) {
    wimb::TLVWriter body(2, wimb::kAppRequest, 1);
    body.AddU8(19, notify_type);
    body.AddBytes(21, info);
    wimb::WimbRtcpAppWriter writer(7);
    const rtc::BufferT& packet = writer.WriteAppPacket(wimb::kAppNotify, body.data());
    return codec->Parse(packet.data(), packet.size());
  };
  wimb::TLVWriter labels;
  labels.AddBytes(1, "video-a");
  ASSERT_TRUE(send_noti(4, labels.data()));
  EXPECT_TRUE(subscriptions_.ShouldPush("video-a"));
  ASSERT_TRUE(send_noti(2, Upstream(5, {})));
  EXPECT_EQ(clock_.TimeInMilliseconds(), context_.upstream.first_recv_time_ms);
  wimb::TLVWriter down;
  down.AddU16(3, 42);
  ASSERT_TRUE(send_noti(7, down.data()));
  EXPECT_EQ(42, context_.downstream.pub_rtt);
  codec->DeregisterHandler();
}

TEST(ForwardNotifyTest, PassesCopiesToTheCallback) {
  struct Recorder : NotifyCallback {
    void OnSccNotify(const std::string& text, bool need_ack, uint32_t ssrc) override {
      scc = text + (need_ack ? "/ack/" : "/") + std::to_string(ssrc);
    }
    void OnRealSnNotify(uint32_t ssrc, bool need_ack, const std::vector<uint32_t>& list) override {
      real_sn = std::to_string(ssrc) + (need_ack ? "/ack" : "/");
      for (uint32_t value : list) real_sn += "/" + std::to_string(value);
    }
    std::string scc, real_sn;
  } recorder;
  ForwardSccNotify("s", true, 9, &recorder);
  ForwardRealSnNotify("r", 7, 1, 0x00050006, &recorder);
  ForwardSccNotify("s", true, 9, nullptr);
  EXPECT_EQ("s/ack/9", recorder.scc);
  EXPECT_EQ("7/ack/327686", recorder.real_sn);
  ForwardRealSnNotify("r", 8, 0, 3, &recorder);
  EXPECT_EQ("8//3", recorder.real_sn);
}

}  // namespace
}  // namespace hovt_qos
