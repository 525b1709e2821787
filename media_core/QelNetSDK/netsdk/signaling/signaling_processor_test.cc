#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/mini_sdp.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl_signaling.h"
#include "media_core/QelNetSDK/netsdk/signaling/recorder_signaling_processor.h"
#include "media_core/QelNetSDK/netsdk/signaling/reliable_signaling_processor.h"
#include "media_core/QelNetSDK/netsdk/signaling/signaling_test_peer.h"

namespace oxunet {
namespace {

using testing_peer::Bytes;
using testing_peer::Event;
using testing_peer::Owner;
using testing_peer::Request;
using testing_peer::Result;
using testing_peer::SignalingTestPeer;

// Far from 0, as the monotonic clock is.
constexpr int64_t kStart = 100000;

// Session, owner and server on one simulated clock: every 10 ms the session ticks and the
// datagrams of both sides are delivered.
class Link {
 public:
  explicit Link(int32_t stream_mode)
      : session(stream_mode, &clock), owner(&clock), server(stream_mode, &clock) {
    session.SetCallback(&owner);
  }

  void Deliver() {
    for (bool moved = true; moved;) {
      moved = false;
      while (next_sent < owner.sent.size()) {
        const Bytes packet = owner.sent[next_sent++];
        client_sends.push_back(Sent{packet, now()});
        server.Receive(packet.data(), packet.size());
        moved = true;
      }
      while (!server.to_client.empty()) {
        const Bytes packet = server.to_client.front();
        server.to_client.pop_front();
        ByteDataMsg msg(SignalingBufferRef(new avbase::RefCountedBuffer(
            packet.data(), static_cast<uint32_t>(packet.size()), false)));
        session.OnReceiveByteData(&msg);
        moved = true;
      }
    }
  }

  void RunUntil(int64_t end_ms) {
    Deliver();
    while (now() < end_ms) {
      clock.AdvanceTimeMilliseconds(10);
      session.OnTimer();
      Deliver();
    }
  }

  // Times at which the client sent a message of `command` and `kind` (reliable retransmissions
  // included).
  std::vector<int64_t> SendTimes(int32_t command, int32_t kind = 0) const {
    std::vector<int64_t> out;
    for (const Sent& s : client_sends) {
      if (s.packet.size() >= 12 && (s.packet[0] & 0x1F) == command && s.packet[1] == 204 &&
          KindOf(s.packet) == kind) {
        out.push_back(s.at_ms);
      }
    }
    return out;
  }

  void Publish(const std::string& url, const std::string& label) {
    StreamParam param;
    param.url_ = url;
    param.audio_track_count_ = 1;
    session.Publish(StreamPubMsg(param), label);
  }

  struct Sent {
    Bytes packet;
    int64_t at_ms;
  };

  int64_t now() const { return clock.TimeInMilliseconds(); }

  mrtc::SimulatedClock clock{kStart * 1000};
  PavlSignaling session;
  Owner owner;
  SignalingTestPeer server;
  std::vector<Sent> client_sends;
  size_t next_sent = 0;

 private:
  static int32_t KindOf(const Bytes& p) {
    // Version 3 carries the reliability head before the kind byte.
    if (p.size() > 17 && p[12] == 3) return p[17] & 0x0F;
    return p.size() > 13 ? p[13] & 0x0F : -1;
  }
};

Bytes OneAudioTrack() {
  pavl::MiniSdp sdp;
  pavl::MiniSdpAudio audio;
  audio.present = 1;
  audio.active = 1;
  audio.payload_type = 111;
  audio.ssrc = 0x1234;
  audio.codec_config = {1, 0, 0, 0xAC, 0x44, 2};
  sdp.audio.push_back(audio);
  return pavl::WriteMiniSdp(sdp);
}

// Answers every PUB and SUB with `code` and every heartbeat with 200.
void AnswerAll(Link* link, uint16_t code) {
  link->server.on_request = [link, code](const Request& r) {
    if (r.kind != 0) return;
    if (r.command == pavl::kCmdPublish || r.command == pavl::kCmdSubscribe) {
      link->server.AnswerStream(r, code, "", OneAudioTrack());
    } else if (r.command == pavl::kCmdHeartbeat || r.command == pavl::kCmdStop) {
      link->server.AnswerCode(r, 200);
    }
  };
}

TEST(SignalingSessionTest, StreamModeChoosesTheProcessor) {
  for (int32_t mode : {0, 1, 2}) {
    PavlSignaling session(mode);
    SignalingProcessor* p = session.processor();
    EXPECT_EQ(mode == 0, dynamic_cast<ReliableSignalingProcessor*>(p) != nullptr) << mode;
    EXPECT_EQ(mode != 0, dynamic_cast<RecorderSignalingProcessor*>(p) != nullptr) << mode;
  }
}

TEST(SignalingSessionTest, RecorderPublishToSilentServerTimesOutWithCodeSix) {
  Link link(1);
  link.Publish("rtc://a/1", "label-1");
  link.RunUntil(kStart + 6000);
  ASSERT_EQ(link.owner.Results().size(), 1u);
  const Result r = link.owner.Results()[0];
  EXPECT_EQ(r.kind, "pub");
  EXPECT_EQ(r.code, kSignalResultTimeout);
  EXPECT_EQ(r.label, "label-1");
  // At the first tick after 4000 ms.
  EXPECT_GT(r.at_ms - kStart, 4000);
  EXPECT_LE(r.at_ms - kStart, 4010);
  const std::vector<int64_t> sends = link.SendTimes(pavl::kCmdPublish);
  EXPECT_LE(sends.size(), 40u);
  EXPECT_GE(sends.size(), 30u);
  EXPECT_EQ(r.status.send_count_, static_cast<int32_t>(sends.size()));
  for (size_t i = 1; i < sends.size(); ++i) EXPECT_GT(sends[i] - sends[i - 1], 100);
}

TEST(SignalingSessionTest, RecorderTemporaryAnswerStopsResendingButNotTheTimeout) {
  Link link(1);
  link.server.on_request = [&link](const Request& r) {
    if (r.command == pavl::kCmdPublish && link.now() >= kStart + 300 &&
        link.server.requests.size() >= 2) {
      pavl::TLVWriter w;
      w.WriteText(6, "trace-7");
      link.server.Answer(r, 2, w.data());
      link.server.on_request = nullptr;
    }
  };
  link.Publish("rtc://a/1", "l");
  link.RunUntil(kStart + 5000);
  const std::vector<int64_t> sends = link.SendTimes(pavl::kCmdPublish);
  ASSERT_FALSE(sends.empty());
  EXPECT_LE(sends.back(), kStart + 400);
  ASSERT_EQ(link.owner.Results().size(), 1u);
  EXPECT_EQ(link.owner.Results()[0].code, kSignalResultTimeout);
  EXPECT_EQ(link.owner.EventTimes(6).size(), 1u);
}

// A server that answers the publish's message id with another command (a SUB answer, final or
// temporary) has answered nothing: the publish is resent (by the recorder; the reliable layer
// has it acknowledged) and times out by its own rules, once: 4 s in the recorder, 10 s after an
// acknowledgement in the reliable processor.
TEST(SignalingSessionTest, AnAnswerOfAnotherCommandIsNoAnswer) {
  for (int32_t mode : {0, 1}) {
    for (int32_t kind : {1, 2}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " kind " + std::to_string(kind));
      Link link(mode);
      link.server.on_request = [&link, kind](const Request& r) {
        if (r.command != pavl::kCmdPublish || r.kind != 0) return;
        Request wrong = r;
        wrong.command = pavl::kCmdSubscribe;
        if (kind == 1) {
          link.server.AnswerStream(wrong, 200, "", OneAudioTrack());
        } else {
          pavl::TLVWriter w;
          w.WriteText(6, "trace-7");
          link.server.Answer(wrong, 2, w.data());
        }
      };
      link.Publish("rtc://a/1", "l");
      link.RunUntil(kStart + 12000);
      ASSERT_EQ(link.owner.Results().size(), 1u);
      const Result r = link.owner.Results()[0];
      EXPECT_EQ(r.kind, "pub");
      EXPECT_EQ(r.code, kSignalResultTimeout);
      const int64_t timeout_ms = mode == 1 ? 4000 : 10000;
      EXPECT_GE(r.at_ms - kStart, timeout_ms);
      EXPECT_LE(r.at_ms - kStart, timeout_ms + 10);
      if (mode == 1) {
        EXPECT_GE(link.SendTimes(pavl::kCmdPublish).size(), 30u);
      }
    }
  }
}

TEST(SignalingSessionTest, RecorderPublishAnsweredConnectsAcksAndKeepsHeartbeat) {
  Link link(1);
  AnswerAll(&link, 200);
  link.Publish("rtc://a/1", "l");
  link.RunUntil(kStart + 9000);
  ASSERT_EQ(link.owner.Results().size(), 1u);
  EXPECT_EQ(link.owner.Results()[0].code, 0);
  EXPECT_EQ(link.owner.Results()[0].audio_tracks, 1);
  EXPECT_EQ(link.owner.EventTimes(11).size(), 1u);
  EXPECT_EQ(link.SendTimes(pavl::kCmdPublish).size(), 1u);
  EXPECT_EQ(link.SendTimes(pavl::kCmdPublish, kKindAck).size(), 1u);
  const std::vector<int64_t> beats = link.SendTimes(pavl::kCmdHeartbeat);
  // First on the tick after connecting, then one every 2 s.
  ASSERT_GE(beats.size(), 4u);
  EXPECT_EQ(beats[0], kStart + 10);
  for (size_t i = 1; i < beats.size(); ++i) EXPECT_EQ(beats[i] - beats[i - 1], 2010);
  EXPECT_TRUE(link.owner.EventTimes(13).empty());
}

TEST(SignalingSessionTest, HeartbeatWarnsEveryFifteenSecondsAndBreaksAtNinety) {
  Link link(2);
  AnswerAll(&link, 200);
  link.Publish("rtc://a/1", "l");
  link.RunUntil(kStart + 100);
  ASSERT_EQ(link.session.processor()->signal_state(), kSignalConnected);
  const int64_t last_answer = link.session.processor()->last_receive_ms();
  link.server.drop_next = 1 << 30;  // the server goes silent
  link.RunUntil(kStart + 100000);
  const std::vector<int64_t> warnings = link.owner.EventTimes(13);
  ASSERT_GE(warnings.size(), 5u);
  EXPECT_GT(warnings[0] - last_answer, 15000);
  EXPECT_LE(warnings[0] - last_answer, 15010);
  for (size_t i = 1; i < warnings.size(); ++i) {
    EXPECT_GT(warnings[i] - warnings[i - 1], 15000);
    EXPECT_LE(warnings[i] - warnings[i - 1], 15010);
  }
  ASSERT_EQ(link.owner.EventTimes(1).size(), 1u);
  const Event broken = link.owner.Events().back();
  EXPECT_EQ(broken.code, 1);
  EXPECT_EQ(broken.param1, -11);
  EXPECT_GT(broken.at_ms - last_answer, 90000);
  EXPECT_LE(broken.at_ms - last_answer, 90010);
  EXPECT_EQ(link.session.processor()->signal_state(), kSignalIdle);
}

TEST(SignalingSessionTest, HeartbeatAnsweredWithAnErrorBreaksTheLink) {
  Link link(1);
  link.server.on_request = [&link](const Request& r) {
    if (r.command == pavl::kCmdPublish) link.server.AnswerStream(r, 200, "", OneAudioTrack());
    if (r.command == pavl::kCmdHeartbeat) link.server.AnswerCode(r, 500);
  };
  link.Publish("rtc://a/1", "l");
  link.RunUntil(kStart + 200);
  ASSERT_FALSE(link.owner.EventTimes(1).empty());
  EXPECT_EQ(link.owner.Events().back().param1, -1);
  EXPECT_EQ(link.session.processor()->signal_state(), kSignalIdle);
}

TEST(SignalingSessionTest, CookieAnswerResendsThePublishWithTheCookieThenTheHeldCommands) {
  for (int32_t mode : {0, 1}) {
    Link link(mode);
    int answered = 0;
    link.server.on_request = [&](const Request& r) {
      if (r.kind != 0 || r.command != pavl::kCmdPublish) return;
      if (answered++ == 0) {
        link.server.AnswerStream(r, kPavlCodeCookie, "cookie-42", {});
      } else {
        link.server.AnswerStream(r, 200, "", OneAudioTrack());
      }
    };
    link.Publish("rtc://a/1", "l");
    StreamParam sub;
    sub.url_ = "rtc://a/2";
    link.session.Subscribe(StreamSubMsg(sub), "s");  // held while connecting
    EXPECT_EQ(link.session.processor()->hold_on_size(), 1u) << mode;
    link.RunUntil(kStart + 200);
    std::vector<Request> pubs;
    std::vector<int32_t> order;
    for (const Request& r : link.server.requests) {
      if (r.kind != 0) continue;
      if (r.command == pavl::kCmdPublish) pubs.push_back(r);
      if (r.command == pavl::kCmdPublish || r.command == pavl::kCmdSubscribe)
        order.push_back(r.command);
    }
    ASSERT_GE(pubs.size(), 2u) << mode;
    EXPECT_EQ(pubs[0].Text(6), "") << mode;
    EXPECT_EQ(pubs[1].Text(6), "cookie-42") << mode;
    EXPECT_EQ(pubs[1].Text(3), "rtc://a/1") << mode;
    // Publish, its retry with the cookie, then the held subscribe.
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], pavl::kCmdPublish);
    EXPECT_EQ(order[1], pavl::kCmdPublish);
    EXPECT_EQ(order[2], pavl::kCmdSubscribe);
    EXPECT_EQ(link.owner.EventTimes(11).size(), 1u) << mode;
    ASSERT_FALSE(link.owner.Results().empty()) << mode;
    EXPECT_EQ(link.owner.Results()[0].kind, "pub");
    EXPECT_EQ(link.owner.Results()[0].code, 0) << mode;
  }
}

TEST(SignalingSessionTest, ReliablePublishSurvivesTwoLostPacketsAndIsAcknowledged) {
  Link link(0);
  AnswerAll(&link, 200);
  link.server.drop_next = 2;
  link.Publish("rtc://a/1", "l");
  link.RunUntil(kStart + 5000);
  ASSERT_EQ(link.owner.Results().size(), 1u);
  EXPECT_EQ(link.owner.Results()[0].code, 0);
  // Resent on the reliable layer's back-off: 50 ms, then 100 ms more.
  const std::vector<int64_t> pubs = link.SendTimes(pavl::kCmdPublish);
  ASSERT_GE(pubs.size(), 3u);
  EXPECT_EQ(pubs[0], kStart);
  EXPECT_EQ(pubs[1], kStart + 50);
  EXPECT_EQ(pubs[2], kStart + 150);
  EXPECT_EQ(link.server.dropped, 2);
  EXPECT_FALSE(link.server.acks.empty());
  const std::vector<int64_t> beats = link.SendTimes(pavl::kCmdHeartbeat);
  ASSERT_GE(beats.size(), 2u);
  for (size_t i = 1; i < beats.size(); ++i) EXPECT_EQ(beats[i] - beats[i - 1], 2010);
}

TEST(SignalingSessionTest, ReliablePublishAcknowledgedButNeverAnsweredStillTimesOut) {
  Link link(0);
  // The first publish connects; the second is acknowledged by the server's reliable layer but
  // never answered.
  link.server.on_request = [&link](const Request& r) {
    if (r.kind == 0 && r.command == pavl::kCmdPublish && r.Text(3) == "rtc://a/1") {
      link.server.AnswerStream(r, 200, "", OneAudioTrack());
    }
    if (r.kind == 0 && (r.command == pavl::kCmdHeartbeat || r.command == pavl::kCmdStop)) {
      link.server.AnswerCode(r, 200);
    }
  };
  link.Publish("rtc://a/1", "first");
  link.RunUntil(kStart + 100);
  const int64_t sent_at = link.now();
  link.Publish("rtc://a/2", "second");
  link.RunUntil(kStart + 14000);
  std::vector<int64_t> second;
  for (const Request& r : link.server.requests) {
    if (r.kind == 0 && r.command == pavl::kCmdPublish && r.Text(3) == "rtc://a/2") {
      second.push_back(r.at_ms);
    }
  }
  EXPECT_EQ(second.size(), 1u);
  ASSERT_EQ(link.owner.Results().size(), 2u);
  const Result r = link.owner.Results()[1];
  EXPECT_EQ(r.url, "rtc://a/2");
  EXPECT_EQ(r.code, kSignalResultTimeout);
  EXPECT_EQ(r.label, "second");
  EXPECT_GE(r.at_ms - sent_at, 10000);
  EXPECT_LE(r.at_ms - sent_at, 10010);
  // The stop goes out without a callback after the failure: its answer reports nothing.
  bool stop = false;
  for (const Request& q : link.server.requests) {
    stop = stop || (q.kind == 0 && q.command == pavl::kCmdStop && q.Text(3) == "rtc://a/2");
  }
  EXPECT_TRUE(stop);
}

TEST(SignalingSessionTest, ReliablePublishToSilentServerTimesOutOnce) {
  Link link(0);
  link.server.drop_next = 1 << 30;
  link.Publish("rtc://a/1", "l");
  link.RunUntil(kStart + 20000);
  ASSERT_EQ(link.owner.Results().size(), 1u);
  EXPECT_EQ(link.owner.Results()[0].code, kSignalResultTimeout);
  EXPECT_GE(link.owner.Results()[0].status.send_count_, 5);
}

TEST(SignalingSessionTest, ResetDropsArmedTimersWithoutRetransmissionOrResult) {
  for (int32_t mode : {0, 1}) {
    Link link(mode);
    link.server.drop_next = 1 << 30;
    link.Publish("rtc://a/1", "l");
    link.RunUntil(kStart + 20);
    link.session.Reset();
    const size_t sends = link.client_sends.size();
    link.RunUntil(kStart + 20000);
    EXPECT_EQ(link.client_sends.size(), sends) << mode;
    EXPECT_TRUE(link.owner.Results().empty()) << mode;
    EXPECT_EQ(link.session.processor()->saved_size(), 0u);
  }
  PavlSignaling session(0);
  auto* reliable = static_cast<ReliableSignalingProcessor*>(session.processor());
  EXPECT_EQ(reliable->timer_list_size(), 0u);
}

TEST(SignalingSessionTest, OversizedMessageIsNotSent) {
  for (int32_t mode : {0, 1}) {
    Link link(mode);
    auto body = std::make_shared<pavl::SignalingBody>();
    body->url = std::string(5000, 'u');
    link.session.processor()->SendSignaling(kSigPublish, body->url, body, pavl::kCmdPublish, "l",
                                            true, true);
    link.RunUntil(kStart + 100);
    EXPECT_TRUE(link.owner.sent.empty()) << mode;
  }
}

TEST(SignalingSessionTest, UnsubscribeWhileIdleIsNeitherSentNorHeld) {
  Link link(1);
  link.session.Unsubscribe("rtc://a/1", "l");
  link.RunUntil(kStart + 100);
  EXPECT_TRUE(link.owner.sent.empty());
  EXPECT_EQ(link.session.processor()->hold_on_size(), 0u);
}

TEST(SignalingSessionTest, StopAfterConnectingCarriesTheUrlAndReportsItsAnswer) {
  Link link(1);
  AnswerAll(&link, 200);
  link.Publish("rtc://a/1", "l");
  link.RunUntil(kStart + 100);
  link.session.Unpublish("rtc://a/1", "u");
  link.RunUntil(kStart + 200);
  link.session.Unsubscribe("", "e");
  link.RunUntil(kStart + 300);
  std::vector<std::string> urls;
  for (const Request& r : link.server.requests) {
    if (r.command == pavl::kCmdStop && r.kind == 0) urls.push_back(r.Text(3));
  }
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[0], "rtc://a/1");
  EXPECT_EQ(urls[1], "");
  ASSERT_EQ(link.owner.Results().size(), 3u);
  EXPECT_EQ(link.owner.Results()[1].kind, "unpub");
  EXPECT_EQ(link.owner.Results()[1].code, 200);
  EXPECT_EQ(link.owner.Results()[1].label, "u");
  EXPECT_EQ(link.owner.Results()[2].kind, "unsub");
}

TEST(SignalingSessionTest, ServerStopRequestIsAnsweredOncePerMessageId) {
  Link link(1);
  AnswerAll(&link, 200);
  link.Publish("rtc://a/1", "l");
  link.RunUntil(kStart + 100);
  Request stop;
  stop.command = pavl::kCmdStop;
  stop.msg_id = 77;
  pavl::TLVWriter w;
  w.WriteText(3, "rtc://a/1");
  auto send_stop = [&] {
    pavl::TLVHeader h;
    h.kind = 0;
    h.msg_id = 77;
    pavl::TLVWriter all;
    all.WriteHeader(h);
    Bytes data = all.data();
    data.insert(data.end(), w.data().begin(), w.data().end());
    pavl::WimbRtcpAppWriter writer(9);
    link.server.to_client.push_back(writer.Build(pavl::kCmdStop, data));
    link.Deliver();
  };
  send_stop();
  send_stop();
  EXPECT_EQ(link.SendTimes(pavl::kCmdStop, 1).size(), 1u);
  EXPECT_EQ(link.owner.EventTimes(3).size(), 1u);
}

TEST(SignalingSessionTest, ConfigValidationAndClientRole) {
  struct Case {
    SignalingConfig config;
    bool kept;
  };
  SignalingConfig third_zero;
  third_zero.heartbeat_warn_interval = 0;
  third_zero.heartbeat_retransmission_interval = 500;
  SignalingConfig fifth_zero;
  fifth_zero.signal_response_timeout = 0;
  fifth_zero.heartbeat_retransmission_interval = 500;
  SignalingConfig negative;
  negative.heartbeat_response_timeout = -1;
  for (const Case& c : {Case{third_zero, true}, Case{fifth_zero, false}, Case{negative, false}}) {
    PavlSignaling session(1);
    session.RegisterConfig(c.config);
    const SignalingConfig& got = *session.GetSignalingConfig();
    EXPECT_EQ(got.heartbeat_retransmission_interval, c.kept ? 500 : 2000);
    EXPECT_EQ(got.signal_response_timeout, c.kept ? c.config.signal_response_timeout : 4000);
    EXPECT_EQ(got.heartbeat_warn_interval, c.kept ? 0 : 15000);
  }
  PavlSignaling session(1);
  for (uint8_t role : {1, 2, 3}) {
    session.SetClientRole(role);
    EXPECT_EQ(session.processor()->client_role(), role == 3 ? 0 : role);
  }
}

TEST(SignalingSessionTest, NotifyOfUnsupportedKindsSendsNothing) {
  mrtc::SimulatedClock clock(0);
  Owner owner(&clock);
  PavlSignaling session(1, &clock);
  session.SetCallback(&owner);
  auto record = avbase::refer_count_ptr<RefCountedNotifyRecord>(new RefCountedNotifyRecord());
  record->type_ = NotifyRecord::kUpstreamInfo;
  record->code_ = 2;
  EXPECT_EQ(session.SendRtcpNotify(NotifySendMsg(record)), -1);
  record->type_ = 5;
  EXPECT_EQ(session.SendRtcpNotify(NotifySendMsg(record)), -1);
  EXPECT_TRUE(owner.sent.empty());
}

TEST(SignalingSessionTest, TransportStatisticKeepsTheLinkAliveOnlyWhenPacketsArrived) {
  Link link(1);
  AnswerAll(&link, 200);
  link.Publish("rtc://a/1", "l");
  link.RunUntil(kStart + 100);
  const int64_t before = link.session.processor()->last_receive_ms();
  int64_t counters[TransportStatisticMsg::kCounters] = {};
  link.clock.AdvanceTimeMilliseconds(5000);
  link.session.OnTransportStatistic(counters);
  EXPECT_EQ(link.session.processor()->last_receive_ms(), before);
  counters[TransportStatisticMsg::kReceivedPackets] = 3;
  link.session.OnTransportStatistic(counters);
  EXPECT_EQ(link.session.processor()->last_receive_ms(), link.now());
}

}  // namespace
}  // namespace oxunet
