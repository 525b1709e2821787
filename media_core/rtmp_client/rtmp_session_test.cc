// The client against the scripted server on loopback: handshake, the publish command exchange,
// chunking, control messages, time-outs and hostile input.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/rtmp_client/rtmp_client.h"
#include "media_core/rtmp_client/rtmp_internal.h"
#include "media_core/rtmp_client/rtmp_test_server.h"
#include "media_core/rtmp_client/rtmp_test_util.h"
#include "tests/support/test_kit.h"

namespace {

using rtmp_test::Peer;
using rtmp_test::ScriptedServer;
using rtmp_test::ServerCommand;
using rtmp_test::ServerMessage;
namespace amf = rtmp_test::amf;

constexpr char kFlashVer[] = "Android.PusherSDK.v4.4.1";

struct ClientDeleter {
  void operator()(RtmpClient* r) const { RTMP_Free(r); }
};
using ClientPtr = std::unique_ptr<RtmpClient, ClientDeleter>;

// Gives up a wait after a number of 100 ms polls, as the stream writer's time-out does.
struct PollBudget {
  int polls_left;
  RtmpInterrupt record;
  explicit PollBudget(int polls) : polls_left(polls) {
    record.function = [](void* context) -> int32_t {
      int* left = static_cast<int*>(context);
      return (*left)-- <= 0 ? 1 : 0;
    };
    record.context = &polls_left;
  }
};

// A publisher set up the way the stream writer sets one up.
ClientPtr NewPublisher(const std::string& url, PollBudget* budget) {
  ClientPtr r(RTMP_NewClient());
  RTMP_ResetClient(r.get());
  RTMP_SetSendTimeout(r.get(), 2500);
  if (budget != nullptr) RTMP_SetInterruptCallback(r.get(), &budget->record);
  EXPECT_TRUE(RTMP_SetClientUrl(r.get(), url.c_str()));
  RTMP_SetPublishMode(r.get());
  r->link.timeout = 2;
  r->link.flash_ver = kFlashVer;
  return r;
}

std::string Text(const AmfProperty& p) { return std::string(p.text.data, p.text.len); }

struct PublishOptions {
  uint8_t s0 = 3;
  uint32_t chunk_size = 0;  // 0: keep 128
  size_t description_size = 20;
  bool ping = false;
  uint32_t ping_timestamp = 0x12345;
  std::function<void(Peer&)> before_start;
  bool send_start = true;
  std::string secure_token;  // hexadecimal, sent in the connect result when set
};

// What the server saw.
struct Seen {
  std::vector<std::string> names;
  ServerCommand connect;
  ServerCommand publish;
  ServerMessage ping_response;
  std::string token_response;
  std::vector<ServerMessage> messages;  // every message the client sent, in order
};

bool ReadCommandNamed(Peer& peer, const std::string& name, Seen* seen, ServerCommand* out) {
  for (;;) {
    ServerCommand c;
    if (!peer.ReadCommand(&c)) return false;
    seen->names.push_back(c.name);
    if (c.name == "secureTokenResponse") {
      seen->token_response = Text(AMF_GetProp(c.values, nullptr, 3));
    }
    seen->messages.push_back(c.msg);
    if (c.name == name) {
      *out = std::move(c);
      return true;
    }
  }
}

// The server's side up to "NetStream.Publish.Start", as nginx-rtmp answers.
bool AcceptPublish(Peer& peer, const PublishOptions& o, Seen* seen) {
  if (!peer.Handshake(o.s0)) return false;
  if (!ReadCommandNamed(peer, "connect", seen, &seen->connect)) return false;
  if (!peer.SendWindowAckSize(5000000) || !peer.SendPeerBandwidth(5000000, 2)) return false;
  if (o.chunk_size != 0 && !peer.SendChunkSize(o.chunk_size)) return false;
  std::vector<std::pair<std::string, std::string>> info_props = {
      {"level", amf::Str("status")},
      {"code", amf::Str("NetConnection.Connect.Success")},
      {"description", amf::Str(std::string(o.description_size, 'd'))},
      {"objectEncoding", amf::Num(0)}};
  if (!o.secure_token.empty()) info_props.push_back({"secureToken", amf::Str(o.secure_token)});
  const std::string info = amf::Obj(info_props);
  if (!peer.SendResult(seen->connect.txn, amf::Obj({{"fmsVer", amf::Str("FMS/3,0,1,123")},
                                                    {"capabilities", amf::Num(31)}}) +
                                              info)) {
    return false;
  }
  if (!peer.SendCommand(3, 0, amf::Str("onBWDone") + amf::Num(0) + amf::Null())) return false;
  ServerCommand create;
  if (!ReadCommandNamed(peer, "createStream", seen, &create)) return false;
  if (!peer.SendResult(create.txn, amf::Null() + amf::Num(1))) return false;
  if (!ReadCommandNamed(peer, "publish", seen, &seen->publish)) return false;
  if (o.ping) {
    if (!peer.SendPingRequest(o.ping_timestamp)) return false;
    for (;;) {
      ServerMessage m;
      if (!peer.ReadMessage(&m)) return false;
      seen->messages.push_back(m);
      if (m.type == 4) {
        seen->ping_response = m;
        break;
      }
    }
  }
  if (o.before_start) o.before_start(peer);
  if (o.send_start && !peer.SendOnStatus(1, "NetStream.Publish.Start")) return false;
  return true;
}

bool SendVideo(RtmpClient* r, uint32_t timestamp, uint32_t size) {
  RtmpMessage msg;
  RTMP_ResetMessage(&msg);
  if (!RTMP_AllocMessageBody(&msg, size)) return false;
  for (uint32_t i = 0; i < size; ++i) msg.body[i] = static_cast<char>(i);
  msg.chunk_stream_id = 4;
  msg.header_type = kRtmpHeaderLarge;
  msg.message_type = kRtmpVideo;
  msg.timestamp = timestamp;
  msg.message_stream_id = r->stream_id;
  msg.body_size = size;
  const bool ok = RTMP_SendPacket(r, &msg, false);
  RTMP_FreeMessageBody(&msg);
  return ok;
}

std::vector<int> HeaderSizes(const ServerMessage& m) {
  std::vector<int> v;
  for (const auto& c : m.chunks) v.push_back(c.header_size);
  return v;
}
std::vector<int> DataSizes(const ServerMessage& m) {
  std::vector<int> v;
  for (const auto& c : m.chunks) v.push_back(c.data_size);
  return v;
}

TEST(RtmpSessionTest, PublishesThroughTheWholeCommandExchange) {
  rtmp_test::LogCapture log;
  ScriptedServer server;
  Seen seen;
  ServerMessage video, extended;
  std::vector<ServerCommand> closing(2);
  server.Serve([&](Peer& peer, int) {
    PublishOptions o;
    o.chunk_size = 4096;
    o.description_size = 300;  // the connect result then needs more than one 128-byte chunk
    o.ping = true;
    ASSERT_TRUE(AcceptPublish(peer, o, &seen));
    ASSERT_TRUE(peer.ReadMessage(&video));
    ASSERT_TRUE(peer.ReadMessage(&extended));
    ASSERT_TRUE(ReadCommandNamed(peer, "FCUnpublish", &seen, &closing[0]));
    ASSERT_TRUE(ReadCommandNamed(peer, "deleteStream", &seen, &closing[1]));
    peer.WaitForClose();
  });

  PollBudget budget(100);
  ClientPtr r = NewPublisher(server.Url("live/stream-key-42"), &budget);
  ASSERT_TRUE(RTMP_OpenConnection(r.get()));
  ASSERT_TRUE(RTMP_AwaitPublish(r.get(), 10));
  EXPECT_EQ(r->address_family, AF_INET);
  EXPECT_EQ(r->in_chunk_size, 4096);
  EXPECT_EQ(r->out_chunk_size, 128);
  EXPECT_EQ(r->stream_id, 1);
  EXPECT_EQ(r->server_bw, 5000000);
  timeval snd{};
  socklen_t len = sizeof(snd);
  ASSERT_EQ(getsockopt(r->sb.socket, SOL_SOCKET, SO_SNDTIMEO, &snd, &len), 0);
  EXPECT_EQ(snd.tv_sec, 2);
  EXPECT_EQ(snd.tv_usec, 500000);
  timeval rcv{};
  ASSERT_EQ(getsockopt(r->sb.socket, SOL_SOCKET, SO_RCVTIMEO, &rcv, &len), 0);
  EXPECT_EQ(rcv.tv_sec, 2);

  ASSERT_TRUE(SendVideo(r.get(), 40, 300));
  ASSERT_TRUE(SendVideo(r.get(), 0x01000000, 300));
  RTMP_Close(r.get());
  EXPECT_FALSE(RTMP_IsOpen(r.get()));
  EXPECT_EQ(r->stream_id, -1);
  server.Join();

  // connect: {app, type, flashVer, tcUrl} in that order, on chunk stream 3, transaction 1.
  EXPECT_EQ(seen.connect.msg.csid, 3);
  EXPECT_EQ(seen.connect.txn, 1);
  const AmfObject& object = AMF_GetProp(seen.connect.values, nullptr, 2).object;
  ASSERT_EQ(AMF_CountProp(object), 4);
  const char* const names[] = {"app", "type", "flashVer", "tcUrl"};
  const std::string values[] = {"live", "nonprivate", kFlashVer,
                                "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/live"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::string(object.props[i].name.data, object.props[i].name.len), names[i]);
    EXPECT_EQ(Text(object.props[i]), values[i]);
  }
  // The commands in order; "_checkbw" answers the server's onBWDone.
  const std::vector<std::string> expected = {"connect",      "releaseStream", "FCPublish",
                                             "createStream", "_checkbw",      "publish",
                                             "FCUnpublish",  "deleteStream"};
  EXPECT_EQ(seen.names, expected);
  EXPECT_EQ(seen.publish.msg.csid, 4);
  EXPECT_EQ(seen.publish.msg.stream_id, 1u);
  EXPECT_EQ(Text(AMF_GetProp(seen.publish.values, nullptr, 3)), "stream-key-42");
  EXPECT_EQ(Text(AMF_GetProp(seen.publish.values, nullptr, 4)), "live");
  EXPECT_EQ(AMF_GetProp(closing[1].values, nullptr, 3).number, 1);
  EXPECT_EQ(Text(AMF_GetProp(closing[0].values, nullptr, 3)), "stream-key-42");

  // The ping is answered with the same timestamp.
  EXPECT_EQ(seen.ping_response.csid, 2);
  EXPECT_EQ(seen.ping_response.body, std::string("\x00\x07\x00\x01\x23\x45", 6));

  // 300 bytes go out as 128 + 128 + 44 with headers of 12, 1 and 1 bytes.
  EXPECT_EQ(video.csid, 4);
  EXPECT_EQ(video.type, 9);
  EXPECT_EQ(video.timestamp, 40u);
  EXPECT_EQ(video.stream_id, 1u);
  EXPECT_EQ(DataSizes(video), (std::vector<int>{128, 128, 44}));
  EXPECT_EQ(HeaderSizes(video), (std::vector<int>{12, 1, 1}));
  // An extended timestamp follows the header and every continuation header.
  EXPECT_EQ(extended.timestamp, 0x01000000u);
  EXPECT_EQ(HeaderSizes(extended), (std::vector<int>{16, 5, 5}));
  for (const auto& c : extended.chunks) {
    EXPECT_TRUE(c.extended);
    EXPECT_EQ(c.extended_value, 0x01000000u);
  }
  // Our chunks stay at 128 bytes although the server's are 4096.
  for (const ServerMessage& m : seen.messages) {
    for (const auto& c : m.chunks) EXPECT_LE(c.data_size, 128);
  }
  EXPECT_TRUE(log.Contains("HandleChangeChunkSize, received: chunk size change to 4096"));
  EXPECT_TRUE(log.Contains("HandleCtrl, Ping 74565"));
  EXPECT_FALSE(log.Contains("stream-key-42"));
}

TEST(RtmpSessionTest, PublishesOverIpv6) {
  ScriptedServer server(/*ipv6=*/true);
  Seen seen;
  server.Serve([&](Peer& peer, int) {
    ASSERT_TRUE(AcceptPublish(peer, PublishOptions(), &seen));
    peer.WaitForClose();
  });
  PollBudget budget(100);
  ClientPtr r = NewPublisher(server.Url("live/s"), &budget);
  EXPECT_EQ(r->link.hostname, "::1");
  ASSERT_TRUE(RTMP_OpenConnection(r.get()));
  EXPECT_EQ(r->address_family, AF_INET6);
  sockaddr_storage peer{};
  socklen_t len = sizeof(peer);
  ASSERT_EQ(getpeername(r->sb.socket, reinterpret_cast<sockaddr*>(&peer), &len), 0);
  EXPECT_EQ(peer.ss_family, AF_INET6);
  EXPECT_TRUE(RTMP_AwaitPublish(r.get(), 10));
  RTMP_Close(r.get());
  server.Join();
  const AmfObject& object = AMF_GetProp(seen.connect.values, nullptr, 2).object;
  const AmfText tc_url = AmfLiteral("tcUrl");
  EXPECT_EQ(Text(AMF_GetProp(object, &tc_url, -1)),
            "rtmp://[::1]:" + std::to_string(server.port()) + "/live");
}

// XXTEA encryption (the server's side of the secure token).
void XxteaEncrypt(uint32_t* v, uint32_t n, const uint32_t key[4]) {
  constexpr uint32_t kDelta = 0x9e3779b9;
  uint32_t rounds = 6 + 52 / n;
  uint32_t sum = 0;
  uint32_t z = v[n - 1];
  uint32_t y;
  do {
    sum += kDelta;
    const uint32_t e = (sum >> 2) & 3;
    uint32_t p;
    for (p = 0; p < n - 1; ++p) {
      y = v[p + 1];
      z = v[p] +=
          (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
    }
    y = v[0];
    z = v[n - 1] +=
        (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
  } while (--rounds != 0);
}

std::string EncryptToken(const std::string& link_token, const std::string& plain) {
  uint8_t k[16] = {};
  memcpy(k, link_token.data(), std::min<size_t>(16, link_token.size()));
  uint32_t key[4];
  for (int i = 0; i < 4; ++i) {
    key[i] = k[4 * i] | (k[4 * i + 1] << 8) | (k[4 * i + 2] << 16) |
             (static_cast<uint32_t>(k[4 * i + 3]) << 24);
  }
  std::vector<uint32_t> v(plain.size() / 4);
  for (size_t i = 0; i < v.size(); ++i) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(plain.data()) + 4 * i;
    v[i] = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  XxteaEncrypt(v.data(), static_cast<uint32_t>(v.size()), key);
  std::string hex;
  char pair[3];
  for (uint32_t w : v) {
    for (int b = 0; b < 4; ++b) {
      snprintf(pair, sizeof(pair), "%02x", static_cast<unsigned>((w >> (8 * b)) & 0xff));
      hex += pair;
    }
  }
  return hex;
}

TEST(RtmpSessionTest, SecureTokenIsAnsweredDecrypted) {
  // A full 16-byte key, and a short one that is padded rather than read past.
  for (const std::string link_token : {"0123456789abcdef", "short"}) {
    SCOPED_TRACE(link_token);
    const std::string plain = "secret-response!";
    ScriptedServer server;
    Seen seen;
    server.Serve([&](Peer& peer, int) {
      PublishOptions o;
      o.secure_token = EncryptToken(link_token, plain);
      ASSERT_TRUE(AcceptPublish(peer, o, &seen));
      peer.WaitForClose();
    });
    PollBudget budget(100);
    ClientPtr r = NewPublisher(server.Url("live/s token=" + link_token), &budget);
    ASSERT_TRUE(RTMP_OpenConnection(r.get()));
    EXPECT_TRUE(RTMP_AwaitPublish(r.get(), 10));
    RTMP_Close(r.get());
    server.Join();
    EXPECT_EQ(seen.token_response, plain);
    ASSERT_GE(seen.names.size(), 2u);
    EXPECT_EQ(seen.names[1], "secureTokenResponse");
  }
}

TEST(RtmpSessionTest, HandshakeGoesOnAfterAnUnusualS0) {
  rtmp_test::LogCapture log;
  ScriptedServer server;
  Seen seen;
  server.Serve([&](Peer& peer, int) {
    PublishOptions o;
    o.s0 = 0x06;
    ASSERT_TRUE(AcceptPublish(peer, o, &seen));
    peer.WaitForClose();
  });
  PollBudget budget(100);
  ClientPtr r = NewPublisher(server.Url("live/s"), &budget);
  ASSERT_TRUE(RTMP_OpenConnection(r.get()));
  EXPECT_TRUE(RTMP_AwaitPublish(r.get(), 10));
  RTMP_Close(r.get());
  server.Join();
  const std::vector<std::string> warnings = log.lines_at(kRtmpLogWarning);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "HandShake: Type mismatch: client sent 3, server answered 6"),
            warnings.end());
  EXPECT_TRUE(log.Contains("HandShake: Type Answer   : 06"));
}

TEST(RtmpSessionTest, StrayRepliesDoNotEndTheWaitAndAcknowledgementsFollowTheWindow) {
  rtmp_test::LogCapture log;
  ScriptedServer server;
  Seen seen;
  ServerMessage ack;
  server.Serve([&](Peer& peer, int) {
    PublishOptions o;
    o.before_start = [&](Peer& p) {
      ASSERT_TRUE(p.SendResult(99, amf::Null()));
      ASSERT_TRUE(p.SendOnStatus(1, "NetStream.Publish.BadName"));
      // A peer bandwidth of 1000 asks for an acknowledgement every 100 bytes.
      ASSERT_TRUE(p.SendPeerBandwidth(1000, 2));
      ASSERT_TRUE(p.SendCommand(3, 0, amf::Str("onStatus") + amf::Num(0) + amf::Null()));
      for (;;) {
        ServerMessage m;
        ASSERT_TRUE(p.ReadMessage(&m));
        if (m.type == 3) {
          ack = m;
          break;
        }
      }
    };
    ASSERT_TRUE(AcceptPublish(peer, o, &seen));
    peer.WaitForClose();
  });
  PollBudget budget(100);
  ClientPtr r = NewPublisher(server.Url("live/s"), &budget);
  ASSERT_TRUE(RTMP_OpenConnection(r.get()));
  EXPECT_TRUE(RTMP_AwaitPublish(r.get(), 10));
  const int32_t bytes_in = r->bytes_in;
  RTMP_Close(r.get());
  server.Join();
  EXPECT_TRUE(log.Contains("HandleInvoke, received result id 99.000000 without matching request"));
  EXPECT_TRUE(log.Contains("HandleInvoke, onStatus: NetStream.Publish.BadName"));
  EXPECT_EQ(r->client_bw, 1000);
  ASSERT_EQ(ack.body.size(), 4u);
  const uint32_t acked =
      (static_cast<uint8_t>(ack.body[0]) << 24) | (static_cast<uint8_t>(ack.body[1]) << 16) |
      (static_cast<uint8_t>(ack.body[2]) << 8) | static_cast<uint8_t>(ack.body[3]);
  EXPECT_GT(acked, 3073u);  // the handshake alone is 3073 bytes
  EXPECT_LE(static_cast<int32_t>(acked), bytes_in);
  EXPECT_EQ(ack.csid, 2);
}

TEST(RtmpSessionTest, ErrorReplyIsLoggedAndTheWaitEndsWithTheInterrupt) {
  rtmp_test::LogCapture log;
  ScriptedServer server;
  server.Serve([&](Peer& peer, int) {
    ASSERT_TRUE(peer.Handshake());
    Seen seen;
    ServerCommand connect;
    ASSERT_TRUE(ReadCommandNamed(peer, "connect", &seen, &connect));
    ASSERT_TRUE(
        peer.SendCommand(3, 0,
                         amf::Str("_error") + amf::Num(connect.txn) + amf::Null() +
                             amf::Obj({{"level", amf::Str("error")},
                                       {"code", amf::Str("NetConnection.Connect.Rejected")}})));
    peer.WaitForClose();
  });
  PollBudget budget(10);
  ClientPtr r = NewPublisher(server.Url("live/s"), &budget);
  ASSERT_TRUE(RTMP_OpenConnection(r.get()));
  EXPECT_FALSE(RTMP_AwaitPublish(r.get(), 10));
  EXPECT_FALSE(RTMP_IsOpen(r.get()));
  EXPECT_LE(budget.polls_left, 0);
  server.Join();
  const std::vector<std::string> errors = log.lines_at(kRtmpLogError);
  EXPECT_NE(std::find(errors.begin(), errors.end(), "rtmp server sent error"), errors.end());
}

TEST(RtmpSessionTest, SilentServerFailsTheHandshake) {
  for (bool with_interrupt : {true, false}) {
    SCOPED_TRACE(with_interrupt ? "interrupt" : "link time-out");
    rtmp_test::LogCapture log;
    ScriptedServer server;
    server.Serve([&](Peer& peer, int) {
      std::string c0c1;
      ASSERT_TRUE(peer.ReadExact(1537, &c0c1));
      peer.WaitForClose();
    });
    PollBudget budget(5);
    ClientPtr r = NewPublisher(server.Url("live/s"), with_interrupt ? &budget : nullptr);
    r->link.timeout = 1;
    EXPECT_FALSE(RTMP_OpenConnection(r.get()));
    EXPECT_FALSE(RTMP_IsOpen(r.get()));
    server.Join();
    const std::vector<std::string> errors = log.lines_at(kRtmpLogError);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "RTMP_Connect1, handshake failed."),
              errors.end());
    if (with_interrupt) {
      EXPECT_LE(budget.polls_left, 0);
    } else {
      EXPECT_TRUE(log.Contains("RTMPSockBuf_Fill, no data for 1000 ms"));
    }
  }
}

TEST(RtmpSessionTest, ClosingStatusEndsTheWait) {
  rtmp_test::LogCapture log;
  ScriptedServer server;
  Seen seen;
  server.Serve([&](Peer& peer, int) {
    PublishOptions o;
    o.send_start = false;
    o.before_start = [](Peer& p) { ASSERT_TRUE(p.SendOnStatus(1, "NetStream.Failed")); };
    ASSERT_TRUE(AcceptPublish(peer, o, &seen));
    peer.WaitForClose();
  });
  PollBudget budget(100);
  ClientPtr r = NewPublisher(server.Url("live/s"), &budget);
  ASSERT_TRUE(RTMP_OpenConnection(r.get()));
  EXPECT_FALSE(RTMP_AwaitPublish(r.get(), 10));
  EXPECT_FALSE(RTMP_IsOpen(r.get()));
  server.Join();
  EXPECT_TRUE(log.Contains("Closing connection: NetStream.Failed"));
  // The stream was dropped first, so no deleteStream went out.
  EXPECT_EQ(std::count(seen.names.begin(), seen.names.end(), "deleteStream"), 0);
}

TEST(RtmpSessionTest, ClosedClientCanBeOpenedAgain) {
  ScriptedServer server;
  Seen seen[2];
  server.Serve(
      [&](Peer& peer, int index) {
        ASSERT_TRUE(AcceptPublish(peer, PublishOptions(), &seen[index]));
        peer.WaitForClose();
      },
      2);
  PollBudget budget(100);
  ClientPtr r = NewPublisher(server.Url("live/again"), &budget);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(RTMP_OpenConnection(r.get()));
    ASSERT_TRUE(RTMP_AwaitPublish(r.get(), 10));
    RTMP_Close(r.get());
  }
  server.Join();
  for (const Seen& s : seen) {
    EXPECT_EQ(Text(AMF_GetProp(s.publish.values, nullptr, 3)), "again");
  }
}

TEST(RtmpSessionTest, WritesFailWithoutSignalsOnceThePeerIsGone) {
  rtmp_test::LogCapture log;
  ScriptedServer server;
  Seen seen;
  server.Serve([&](Peer& peer, int) { ASSERT_TRUE(AcceptPublish(peer, PublishOptions(), &seen)); });
  PollBudget budget(100);
  ClientPtr r = NewPublisher(server.Url("live/s"), &budget);
  ASSERT_TRUE(RTMP_OpenConnection(r.get()));
  ASSERT_TRUE(RTMP_AwaitPublish(r.get(), 10));
  server.Join();  // the server has closed its end
  bool failed = false;
  for (int i = 0; i < 1000 && !failed; ++i) failed = !SendVideo(r.get(), i, 1000);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(RTMP_IsOpen(r.get()));
  EXPECT_TRUE(log.Contains("WriteN, RTMP send error"));
}

// The server's raw bytes after the handshake.
void ServeRaw(ScriptedServer* server, std::function<std::string()> make) {
  server->Serve([make](Peer& peer, int) {
    ASSERT_TRUE(peer.Handshake());
    Seen seen;
    ServerCommand connect;
    ASSERT_TRUE(ReadCommandNamed(peer, "connect", &seen, &connect));
    peer.WriteAll(make());
    peer.WaitForClose();
  });
}

std::string ChunkHeader(int csid, uint32_t size, uint8_t type) {
  std::string h(1, static_cast<char>(csid));
  h += std::string(3, '\0');
  h.push_back(static_cast<char>(size >> 16));
  h.push_back(static_cast<char>(size >> 8));
  h.push_back(static_cast<char>(size));
  h.push_back(static_cast<char>(type));
  h += std::string(4, '\0');
  return h;
}

TEST(RtmpSessionTest, OversizedMessagesAreRefused) {
  const struct {
    const char* label;
    std::function<std::string()> make;
    const char* log;
  } cases[] = {
      {"one message above the limit",
       [] { return ChunkHeader(3, 2 << 20, 20) + std::string(128, 'x'); },
       "RTMP_ReadPacket, message of 2097152 bytes exceeds the limit of 1048576, refused"},
      {"too many partly received messages",
       [] {
         std::string s;
         for (int csid = 10; csid < 15; ++csid) {
           s += ChunkHeader(csid, 1 << 20, 18) + std::string(128, 'x');
         }
         return s;
       },
       "RTMP_ReadPacket, partly received messages exceed 4194304 bytes, refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    rtmp_test::LogCapture log;
    ScriptedServer server;
    ServeRaw(&server, c.make);
    PollBudget budget(100);
    ClientPtr r = NewPublisher(server.Url("live/s"), &budget);
    ASSERT_TRUE(RTMP_OpenConnection(r.get()));
    EXPECT_FALSE(RTMP_AwaitPublish(r.get(), 10));
    EXPECT_FALSE(RTMP_IsOpen(r.get()));
    server.Join();
    EXPECT_TRUE(log.Contains(c.log));
  }
}

TEST(RtmpSessionTest, ConnectToAListenerThatNeverAcceptsTimesOut) {
  rtmp_test::LogCapture log;
  // A backlog of 0 holds one pending connection; further SYNs are dropped.
  ScriptedServer server(/*ipv6=*/false, /*backlog=*/0);
  int filler = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  int filler2 = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  connect(filler2, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  PollBudget budget(100);
  ClientPtr r = NewPublisher(server.Url("live/s"), &budget);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RTMP_OpenConnection(r.get()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("EINPROGRESS in connect() - selecting"), std::string::npos) << err;
  EXPECT_NE(err.find("Timeout in select() - Cancelling!"), std::string::npos) << err;
  EXPECT_TRUE(log.Contains("RTMP_Connect0, failed to connect socket. 110 (Connection timed out)"));
  EXPECT_FALSE(RTMP_IsOpen(r.get()));
  close(filler);
  close(filler2);
}

TEST(RtmpSessionTest, ConnectionRefusedFailsAtOnce) {
  rtmp_test::LogCapture log;
  int port;
  {
    ScriptedServer gone;
    port = gone.port();
  }
  PollBudget budget(100);
  ClientPtr r = NewPublisher("rtmp://127.0.0.1:" + std::to_string(port) + "/live/s", &budget);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RTMP_OpenConnection(r.get()));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.Contains("RTMP_Connect0, failed to connect socket. 111"));
  EXPECT_FALSE(RTMP_IsOpen(r.get()));
}

// The send statistics' clock while it lives: each reading moves it on by `step_us`, as if every
// send took that long.
class SteppingClock : public mrtc::Clock {
 public:
  SteppingClock(int64_t start_us, int64_t step_us) : now_us_(start_us), step_us_(step_us) {
    RTMP_SetClockForTesting(this);
  }
  ~SteppingClock() override { RTMP_SetClockForTesting(nullptr); }
  int64_t TimeInMicroseconds() const override { return now_us_.fetch_add(step_us_); }
  int64_t TimeInMilliseconds() const override { return TimeInMicroseconds() / 1000; }
  int64_t WallTimeInMicroseconds() const override { return TimeInMicroseconds(); }
  mrtc::NtpTime CurrentNtpTime() const override { return mrtc::NtpTime(); }
  void Advance(int64_t us) { now_us_.fetch_add(us); }

 private:
  mutable std::atomic<int64_t> now_us_;
  const int64_t step_us_;
};

TEST(RtmpSocketTest, SendStatisticsAverageOverAOneSecondWindow) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ClientPtr r(RTMP_NewClient());
  RTMP_ResetClient(r.get());
  EXPECT_EQ(RTMP_GetSendTimeDelay(), 0);
  EXPECT_EQ(RTMP_GetSendBufferSize(), 49152);
  r->sb.socket = sv[0];
  SteppingClock clock(1000, 200);  // every send call takes 200 us
  for (int i = 0; i < 10; ++i) ASSERT_EQ(tcp_write(&r->sb, "0123456789", 10), 10);
  EXPECT_EQ(RTMP_GetSendTimeDelay(), 0);  // the window is still open
  clock.Advance(1000000);
  ASSERT_EQ(tcp_write(&r->sb, "0123456789", 10), 10);
  EXPECT_EQ(RTMP_GetSendTimeDelay(), 200);
  EXPECT_GE(RTMP_GetSendBufferUsage(), 0);
  RTMP_SetClockForTesting(nullptr);
  RTMP_ResetClient(r.get());  // restarts the statistics (and closes sv[0])
  EXPECT_EQ(RTMP_GetSendTimeDelay(), 0);
  close(sv[1]);
}

// Sends `body` as one message with 128-byte chunks, as a server would.
std::string Message(int csid, uint8_t type, uint32_t ts, const std::string& body) {
  std::string out(1, static_cast<char>(csid));
  for (int shift : {16, 8, 0}) out.push_back(static_cast<char>(ts >> shift));
  for (int shift : {16, 8, 0}) out.push_back(static_cast<char>(body.size() >> shift));
  out.push_back(static_cast<char>(type));
  out += std::string("\x01\x00\x00\x00", 4);
  for (size_t pos = 0; pos < body.size(); pos += 128) {
    if (pos > 0) out.push_back(static_cast<char>(0xc0 | csid));
    out += body.substr(pos, 128);
  }
  return out;
}

// Random and mutated server streams through the packet reader and the dispatcher; run under
// AddressSanitizer, where any read past a buffer fails the test.
TEST(RtmpSocketTest, FuzzPacketReader) {
  const uint32_t seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937 rng(seed);
  const std::string status =
      amf::Str("onStatus") + amf::Num(0) + amf::Null() +
      amf::Obj({{"code", amf::Str("NetStream.Publish.Start")}, {"level", amf::Str("status")}});
  const std::string meta = amf::Str("onMetaData") + std::string("\x08\x00\x00\x00\x01", 5) +
                           std::string("\x00\x08", 2) + "duration" + amf::Num(12) +
                           std::string("\x00\x00\x09", 3);
  const std::vector<std::string> seeds = {
      Message(2, 1, 0, std::string("\x00\x00\x10\x00", 4)) +
          Message(3, 20, 0, amf::Str("_result") + amf::Num(1) + amf::Null() + amf::Num(1)),
      Message(2, 4, 0, std::string("\x00\x06\x00\x00\x00\x05", 6)) + Message(5, 20, 0, status),
      Message(2, 5, 0, std::string("\x00LK@", 4)) + Message(2, 6, 0, std::string("\x00LK@\x02", 5)),
      Message(6, 18, 0, meta),
      Message(6, 22, 0,
              std::string(1, '\x12') + std::string("\x00\x00\x05", 3) + std::string(7, '\0') +
                  std::string("abcde") + std::string(4, '\0')),
      Message(3, 17, 0, std::string(1, '\0') + amf::Str("ping") + amf::Num(3) + amf::Null()),
      Message(3, 20, 0xffffff, std::string(300, 'z')),
  };
  RTMP_SetLogLevel(kRtmpLogCrit);
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::string input;
    if (iteration % 4 == 0) {
      input.resize(rng() % 600);
      for (char& c : input) c = static_cast<char>(rng());
    } else {
      input = seeds[rng() % seeds.size()] + seeds[rng() % seeds.size()];
      const int edits = 1 + static_cast<int>(rng() % 6);
      for (int e = 0; e < edits && !input.empty(); ++e) {
        const size_t at = rng() % input.size();
        switch (rng() % 3) {
          case 0:
            input[at] = static_cast<char>(rng());
            break;
          case 1:
            input.erase(at, 1 + rng() % 8);
            break;
          default:
            input.insert(at, 1, static_cast<char>(rng()));
            break;
        }
      }
    }
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(send(sv[1], input.data(), input.size(), 0), static_cast<ssize_t>(input.size()));
    shutdown(sv[1], SHUT_WR);
    // Replies (pings, acknowledgements) must not block when nobody reads them.
    fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
    ClientPtr r(RTMP_NewClient());
    RTMP_ResetClient(r.get());
    RTMP_SetPublishMode(r.get());
    r->sb.socket = sv[0];
    r->acks_on = iteration % 2;
    for (int reads = 0; reads < 2000 && RTMP_IsOpen(r.get()); ++reads) {
      RtmpMessage msg;
      if (!RTMP_ReadPacket(r.get(), &msg)) break;
      if (!RTMP_MessageIsComplete(msg)) continue;
      RTMP_ClientPacket(r.get(), &msg);
      RTMP_FreeMessageBody(&msg);
    }
    RTMP_Close(r.get());
    close(sv[1]);
  }
  RTMP_SetLogLevel(kRtmpLogError);
}

}  // namespace

namespace {

std::string Be(uint32_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

struct SocketPair {
  int client = -1;
  int server = -1;
  SocketPair() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    client = sv[0];
    server = sv[1];
  }
  ~SocketPair() {
    if (server >= 0) close(server);
  }
};

TEST(RtmpChunkTest, ReaderFollowsCompressedHeadersAndLongChunkStreamIds) {
  SocketPair pair;
  std::string in;
  // csid 5: type 0 at 1000 ms, then type 1 (+20), type 2 (+5) and type 3 (+5 again).
  in += std::string(1, '\x05') + Be(1000, 3) + Be(3, 3) + '\x09' + std::string("\x01\0\0\0", 4) +
        "abc";
  in += std::string(1, '\x45') + Be(20, 3) + Be(2, 3) + '\x08' + "de";
  in += std::string(1, '\x85') + Be(5, 3) + "fg";
  in += std::string(1, '\xc5') + "hi";
  // csid 6: an extended timestamp, repeated after the continuation header.
  in += std::string(1, '\x06') + Be(0xffffff, 3) + Be(200, 3) + '\x09' +
        std::string("\x01\0\0\0", 4) + Be(0x01000000, 4) + std::string(128, 'x');
  in += std::string(1, '\xc6') + Be(0x01000000, 4) + std::string(72, 'y');
  // Two- and three-byte basic headers.
  in += std::string("\x00\x00", 2) + Be(7, 3) + Be(1, 3) + '\x09' + std::string(4, '\0') + "z";
  in += std::string("\x01\x00\x01", 3) + Be(8, 3) + Be(1, 3) + '\x09' + std::string(4, '\0') + "w";
  ASSERT_EQ(send(pair.server, in.data(), in.size(), 0), static_cast<ssize_t>(in.size()));
  shutdown(pair.server, SHUT_WR);

  ClientPtr r(RTMP_NewClient());
  RTMP_ResetClient(r.get());
  r->sb.socket = pair.client;
  struct Want {
    int csid;
    uint8_t type;
    uint32_t timestamp;
    std::string body;
  };
  const std::vector<Want> want = {
      {5, 9, 1000, "abc"},
      {5, 8, 1020, "de"},
      {5, 8, 1025, "fg"},
      {5, 8, 1030, "hi"},
      {6, 9, 0x01000000, std::string(128, 'x') + std::string(72, 'y')},
      {64, 9, 7, "z"},
      {320, 9, 8, "w"},
  };
  std::vector<Want> got;
  for (int reads = 0; reads < 20 && got.size() < want.size(); ++reads) {
    RtmpMessage msg;
    ASSERT_TRUE(RTMP_ReadPacket(r.get(), &msg)) << "message " << got.size();
    if (!RTMP_MessageIsComplete(msg)) continue;
    got.push_back({msg.chunk_stream_id, msg.message_type, msg.timestamp,
                   std::string(msg.body, msg.body_size)});
    RTMP_FreeMessageBody(&msg);
  }
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].csid, want[i].csid);
    EXPECT_EQ(got[i].type, want[i].type);
    EXPECT_EQ(got[i].timestamp, want[i].timestamp);
    EXPECT_EQ(got[i].body, want[i].body);
  }
  RtmpMessage end;
  EXPECT_FALSE(RTMP_ReadPacket(r.get(), &end));
  EXPECT_FALSE(RTMP_IsOpen(r.get()));
}

TEST(RtmpChunkTest, WriterCompressesHeadersAgainstThePreviousMessage) {
  SocketPair pair;
  ClientPtr r(RTMP_NewClient());
  RTMP_ResetClient(r.get());
  r->sb.socket = pair.client;
  auto send_one = [&](int csid, uint8_t header_type, uint32_t ts, const std::string& body) {
    RtmpMessage msg;
    RTMP_ResetMessage(&msg);
    ASSERT_TRUE(RTMP_AllocMessageBody(&msg, static_cast<uint32_t>(body.size())));
    memcpy(msg.body, body.data(), body.size());
    msg.chunk_stream_id = csid;
    msg.header_type = header_type;
    msg.message_type = 18;
    msg.timestamp = ts;
    msg.body_size = static_cast<uint32_t>(body.size());
    EXPECT_TRUE(RTMP_SendPacket(r.get(), &msg, false));
    RTMP_FreeMessageBody(&msg);
  };
  send_one(3, kRtmpHeaderLarge, 100, "aaaa");   // full header
  send_one(3, kRtmpHeaderMedium, 100, "bbbb");  // same size, type and time: type 3
  send_one(3, kRtmpHeaderMedium, 150, "cccc");  // same size and type: type 2, delta 50
  send_one(3, kRtmpHeaderMedium, 150, "dd");    // other size: type 1, delta 0
  send_one(70, kRtmpHeaderLarge, 0, "e");       // two-byte basic header
  send_one(400, kRtmpHeaderLarge, 0, "f");      // three-byte basic header
  const std::string expected =
      std::string(1, '\x03') + Be(100, 3) + Be(4, 3) + '\x12' + std::string(4, '\0') + "aaaa" +
      std::string(1, '\xc3') + "bbbb" + std::string(1, '\x83') + Be(50, 3) + "cccc" +
      std::string(1, '\x43') + Be(0, 3) + Be(2, 3) + '\x12' + "dd" + std::string(1, '\0') + '\x06' +
      Be(0, 3) + Be(1, 3) + '\x12' + std::string(4, '\0') + "e" + std::string("\x01\x50\x01", 3) +
      Be(0, 3) + Be(1, 3) + '\x12' + std::string(4, '\0') + "f";
  std::string out(expected.size() + 16, '\0');
  const ssize_t n = recv(pair.server, &out[0], out.size(), MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  out.resize(static_cast<size_t>(n));
  EXPECT_EQ(out, expected);
}

// Media messages of every size go out as 128-byte chunks, the continuations with type-3
// headers (and the extended timestamp again where the message has one), in one socket write
// per message.
TEST(RtmpChunkTest, EveryMessageGoesOutInOneWrite) {
  struct Case {
    uint32_t size;
    uint32_t timestamp;
  };
  const Case cases[] = {{1, 40},     {128, 40},         {129, 80},       {300, 120},
                        {5000, 160}, {300, 0x01000000}, {1000, 0xffffff}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes at " << c.timestamp);
    SocketPair pair;
    ClientPtr r(RTMP_NewClient());
    RTMP_ResetClient(r.get());
    r->sb.socket = pair.client;
    std::string body(c.size, '\0');
    for (uint32_t i = 0; i < c.size; ++i) body[i] = static_cast<char>(i * 7 + i / 128);
    RtmpMessage msg;
    RTMP_ResetMessage(&msg);
    ASSERT_TRUE(RTMP_AllocMessageBody(&msg, c.size));
    memcpy(msg.body, body.data(), c.size);
    msg.chunk_stream_id = 4;
    msg.header_type = kRtmpHeaderLarge;
    msg.message_type = 9;
    msg.message_stream_id = 1;
    msg.timestamp = c.timestamp;
    msg.body_size = c.size;
    const int64_t writes_before = RtmpSocketWritesForTesting();
    EXPECT_TRUE(RTMP_SendPacket(r.get(), &msg, false));
    EXPECT_EQ(RtmpSocketWritesForTesting() - writes_before, 1);
    RTMP_FreeMessageBody(&msg);

    const bool extended = c.timestamp >= 0xffffff;
    std::string expected = std::string(1, '\x04') + Be(extended ? 0xffffff : c.timestamp, 3) +
                           Be(c.size, 3) + '\x09' + std::string("\x01\0\0\0", 4);
    if (extended) expected += Be(c.timestamp, 4);
    for (uint32_t pos = 0; pos < c.size; pos += 128) {
      if (pos > 0) {
        expected.push_back('\xc4');
        if (extended) expected += Be(c.timestamp, 4);
      }
      expected += body.substr(pos, 128);
    }
    std::string out(expected.size() + 16, '\0');
    size_t got = 0;
    while (got < expected.size()) {
      const ssize_t n = recv(pair.server, &out[got], out.size() - got, MSG_DONTWAIT);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
    EXPECT_EQ(out, expected);
  }
}

// The unsent bytes of the socket are sampled at most every 200 ms, not after every send (a
// paced push's 13 ms between messages must not pay one ioctl per send), and the window's
// average send time stays a figure per 128-byte chunk.
TEST(RtmpSocketTest, UsageIsSampledEveryTwoHundredMillisecondsAndSendTimeCountsChunks) {
  SocketPair pair;
  int size = 1 << 20;
  setsockopt(pair.server, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  setsockopt(pair.client, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
  ClientPtr r(RTMP_NewClient());
  RTMP_ResetClient(r.get());
  r->sb.socket = pair.client;
  SteppingClock clock(1000, 100);      // each clock read: 100 us, so a send takes 100 us
  const std::string block(1280, 'x');  // ten chunks' worth
  const int64_t queries_before = RtmpUsageQueriesForTesting();
  for (int i = 0; i < 40; ++i) ASSERT_EQ(tcp_write(&r->sb, block.data(), 1280), 1280);
  // 40 sends over 40 x 200 us = 8 ms of fake time: the first sample only.
  EXPECT_EQ(RtmpUsageQueriesForTesting() - queries_before, 1);
  // Sends 13 ms apart, as a paced push makes them: one sample in every 200 ms.
  for (int i = 0; i < 40; ++i) {
    clock.Advance(13000);
    ASSERT_EQ(tcp_write(&r->sb, block.data(), 1280), 1280);
  }
  const int64_t paced_queries = RtmpUsageQueriesForTesting() - queries_before;
  EXPECT_GE(paced_queries, 2);
  EXPECT_LE(paced_queries, 3);  // 0.53 s of sends
  clock.Advance(1000000);
  ASSERT_EQ(tcp_write(&r->sb, block.data(), 1280), 1280);
  EXPECT_EQ(RtmpUsageQueriesForTesting() - queries_before, paced_queries + 1);
  // 81 sends of 100 us each carried 810 chunks.
  EXPECT_EQ(RTMP_GetSendTimeDelay(), 81 * 100 / 810);
  RTMP_SetClockForTesting(nullptr);
  RTMP_ResetClient(r.get());
}

// A TCP connection on loopback whose server end reads only when told to.
struct TcpPair {
  int client = -1;
  int server = -1;
  // A buffer size of 0 keeps the system's own, which it grows with the connection.
  explicit TcpPair(int server_receive_buffer) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server_receive_buffer > 0) {
      setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &server_receive_buffer,
                 sizeof(server_receive_buffer));
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
  }
  ~TcpPair() {
    if (server >= 0) close(server);
  }
  void Drain() const {
    char buf[65536];
    while (recv(server, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
    }
  }
};

// A server that reads what arrives is never taken for stalled; one that stops reading is, from
// about when it stopped; reading again ends the stall. With a small buffer the window shuts at
// once; with the system's own the system keeps widening the window for a while after the
// server stopped reading, which must neither hide nor restart the stall.
TEST(RtmpSocketTest, ServerThatReadsNothingIsSeenStalledFromWhenItStopped) {
  for (const int buffer : {16384, 0}) {
    SCOPED_TRACE(buffer);
    TcpPair pair(buffer);
    ClientPtr r(RTMP_NewClient());
    RTMP_ResetClient(r.get());
    r->sb.socket = pair.client;
    SteppingClock clock(1000, 10);
    const std::string block(1280, 'x');
    // Sends 13 ms apart for `ms` of fake time; the server reads after each when `reading`, and
    // its system gets a moment of real time to acknowledge and reopen the window, as it would
    // between sends 13 ms apart.
    auto push = [&](int ms, bool reading) {
      for (int t = 0; t < ms; t += 13) {
        clock.Advance(13000);
        tcp_write(&r->sb, block.data(), static_cast<int32_t>(block.size()));
        if (reading) {
          pair.Drain();
          std::this_thread::sleep_for(std::chrono::microseconds(300));
          pair.Drain();
        }
      }
    };
    push(2000, true);
    EXPECT_EQ(RTMP_PeerStalledMs(r.get()), 0);
    push(3000, false);
    // Stalled from the first sample whose figures show it: the window shrank, or the server's
    // buffer is full and nothing more is acknowledged.
    EXPECT_GE(RTMP_PeerStalledMs(r.get()), 2600);
    EXPECT_LE(RTMP_PeerStalledMs(r.get()), 3100);
    // Reading again ends the stall. The client's system resumes sending on its own timer once
    // the window reopens, in real time.
    pair.Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pair.Drain();
    push(1000, true);
    EXPECT_EQ(RTMP_PeerStalledMs(r.get()), 0);
    RTMP_SetClockForTesting(nullptr);
    RTMP_ResetClient(r.get());
  }
}

}  // namespace

namespace {

TEST(RtmpSessionTest, PublishesThroughASocks4Proxy) {
  for (const uint8_t status : {0x5a, 0x5b}) {
    SCOPED_TRACE(status);
    rtmp_test::LogCapture log;
    ScriptedServer proxy;
    Seen seen;
    std::string request;
    proxy.Serve([&](Peer& peer, int) {
      ASSERT_TRUE(peer.ReadExact(9, &request));
      ASSERT_TRUE(peer.WriteAll(std::string(1, '\0') + std::string(1, static_cast<char>(status)) +
                                std::string(6, '\0')));
      if (status == 0x5a) {
        ASSERT_TRUE(AcceptPublish(peer, PublishOptions(), &seen));
      }
      peer.WaitForClose();
    });
    PollBudget budget(100);
    ClientPtr r = NewPublisher(
        "rtmp://127.0.0.2:1936/live/s socks=127.0.0.1:" + std::to_string(proxy.port()), &budget);
    const bool opened = RTMP_OpenConnection(r.get());
    if (status == 0x5a) {
      ASSERT_TRUE(opened);
      EXPECT_TRUE(RTMP_AwaitPublish(r.get(), 10));
    } else {
      EXPECT_FALSE(opened);
    }
    RTMP_Close(r.get());
    proxy.Join();
    // SOCKS4 CONNECT to 127.0.0.2:1936 with an empty user id.
    EXPECT_EQ(request, std::string("\x04\x01\x07\x90\x7f\x00\x00\x02\x00", 9));
    if (status == 0x5b) {
      EXPECT_TRUE(log.Contains("SocksNegotiate, SOCKS returned error code 91"));
      EXPECT_TRUE(log.Contains("RTMP_Connect0, SOCKS negotiation failed."));
    } else {
      EXPECT_EQ(seen.names.back(), "publish");
    }
  }
}

TEST(RtmpLogTest, DefaultHookFiltersAndHexDumpFormats) {
  RTMP_SetLogLevel(kRtmpLogInfo);
  testing::internal::CaptureStderr();
  RTMP_Log(kRtmpLogWarning, "shown %d", 1);
  RTMP_Log(kRtmpLogDebug, "hidden above the level");
  RTMP_Log(kRtmpLogError, "Name: no-name., hidden below debug2");
  const uint8_t bytes[18] = {'R', 'T', 'M', 'P', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x7f, 'x'};
  RTMP_LogHex(kRtmpLogDebug2, bytes, sizeof(bytes));  // nothing below level 5
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "WARNING: shown 1\n");

  rtmp_test::LogCapture log;  // level 6
  RTMP_LogHex(kRtmpLogDebug2, bytes, sizeof(bytes));
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "0000: 52 54 4d 50 00 01 02 03  04 05 06 07 08 09 0a 0b  RTMP............");
  EXPECT_EQ(lines[1], "0010: 7f 78                                             .x");
  RTMP_SetLogLevel(kRtmpLogError);
}

}  // namespace

namespace {

TEST(RtmpSocketTest, SendBufferUsageCountsUnsentBytes) {
  // A TCP peer that never reads: what we write piles up unsent in our socket.
  ScriptedServer server;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  const int accepted = accept(server.listen_fd(), nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  ClientPtr r(RTMP_NewClient());
  RTMP_ResetClient(r.get());
  r->sb.socket = fd;
  SteppingClock clock(1000, 1);
  const std::string block(4096, 'b');
  int sends = 0;
  while (sends < 10000 && tcp_write(&r->sb, block.data(), 4096) > 0) ++sends;
  ASSERT_LT(sends, 10000);
  clock.Advance(1000000);
  tcp_write(&r->sb, block.data(), 4096);  // closes the window
  RTMP_SetClockForTesting(nullptr);
  EXPECT_GT(RTMP_GetSendBufferUsage(), 4096);
  RTMP_ResetClient(r.get());
  close(accepted);
}

}  // namespace

namespace {

// A "_result" body of `nulls` null values after the method and transaction id.
std::string ResultWithNulls(double txn, size_t nulls) {
  return amf::Str("_result") + amf::Num(txn) + std::string(nulls, '\x05');
}

TEST(RtmpSessionTest, MillionValueReplyDecodesThroughTheInvokeHandler) {
  ClientPtr r(RTMP_NewClient());
  RTMP_ResetClient(r.get());
  RTMP_SetPublishMode(r.get());
  r->method_calls.push_back({"publish", 7});
  const std::string body = ResultWithNulls(7, 1048000);
  const auto start = std::chrono::steady_clock::now();
  HandleInvoke(r.get(), body.data(), static_cast<uint32_t>(body.size()));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The result matched its call, so the whole body was decoded.
  EXPECT_EQ(r->stream_started, 1);
  EXPECT_TRUE(r->method_calls.empty());
  // A wide bound that only a decoder slower than linear misses (the speed itself is measured
  // by bench/rtmp_amf_bench).
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(RtmpSessionTest, MebibyteConnectReplyCompletesWithinTheConnectLimit) {
  ScriptedServer server;
  Seen seen;
  server.Serve([&](Peer& peer, int) {
    ASSERT_TRUE(peer.Handshake());
    ServerCommand connect;
    ASSERT_TRUE(ReadCommandNamed(peer, "connect", &seen, &connect));
    // As large as the client accepts: 1 MiB.
    const std::string body = ResultWithNulls(connect.txn, (1u << 20) - 19);
    ASSERT_EQ(body.size(), 1u << 20);
    ASSERT_TRUE(peer.SendCommand(3, 0, body));
    ServerCommand create;
    ASSERT_TRUE(ReadCommandNamed(peer, "createStream", &seen, &create));
    ASSERT_TRUE(peer.SendResult(create.txn, amf::Null() + amf::Num(1)));
    ASSERT_TRUE(ReadCommandNamed(peer, "publish", &seen, &seen.publish));
    ASSERT_TRUE(peer.SendOnStatus(1, "NetStream.Publish.Start"));
    peer.WaitForClose();
  });
  PollBudget budget(100);  // the writer's 10 s
  ClientPtr r = NewPublisher(server.Url("live/s"), &budget);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(RTMP_OpenConnection(r.get()));
  EXPECT_TRUE(RTMP_AwaitPublish(r.get(), 10));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  RTMP_Close(r.get());
  server.Join();
}

TEST(RtmpSessionTest, UnusablePeerBandwidthIsIgnored) {
  for (uint32_t value : {0u, 5u, 0x80000000u, 0xffffffffu}) {
    SCOPED_TRACE(value);
    rtmp_test::LogCapture log;
    ScriptedServer server;
    Seen seen;
    int acks = 0;
    server.Serve([&](Peer& peer, int) {
      PublishOptions o;
      o.before_start = [&](Peer& p) {
        ASSERT_TRUE(p.SendPeerBandwidth(value, 2));
        // Enough for a few thousand acknowledgements if every read were acknowledged.
        for (int i = 0; i < 40; ++i) {
          ASSERT_TRUE(p.SendCommand(3, 0, amf::Str("onStatus") + amf::Num(0) + amf::Null()));
        }
      };
      ASSERT_TRUE(AcceptPublish(peer, o, &seen));
      for (;;) {
        ServerMessage m;
        if (!peer.ReadMessage(&m)) break;
        acks += m.type == 3;
      }
      for (const ServerMessage& m : peer.skipped()) acks += m.type == 3;
    });
    PollBudget budget(100);
    ClientPtr r = NewPublisher(server.Url("live/s"), &budget);
    ASSERT_TRUE(RTMP_OpenConnection(r.get()));
    EXPECT_TRUE(RTMP_AwaitPublish(r.get(), 10));
    EXPECT_EQ(r->client_bw, 5000000);
    RTMP_Close(r.get());
    server.Join();
    EXPECT_LE(acks, 1);
    EXPECT_TRUE(
        log.Contains("HandleClientBW: invalid client BW " + std::to_string(value) + " ignored"));
  }
}

// Publishes to a server that then stops reading; its receive buffer is kept small so that our
// writes stall soon.
struct StalledPublish {
  ScriptedServer server;
  Seen seen;
  std::atomic<bool> release{false};
  void Start() {
    server.Serve([this](Peer& peer, int) {
      ASSERT_TRUE(AcceptPublish(peer, PublishOptions(), &seen));
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
  }
  ~StalledPublish() {
    release = true;
    server.Join();
  }
};

TEST(RtmpSessionTest, StalledServerFailsTheWriteWithinTheSendTimeOut) {
  rtmp_test::LogCapture log;
  StalledPublish stalled;
  stalled.Start();
  ClientPtr r = NewPublisher(stalled.server.Url("live/s"), nullptr);
  RTMP_SetSendTimeout(r.get(), 1500);
  ASSERT_TRUE(RTMP_OpenConnection(r.get()));
  ASSERT_TRUE(RTMP_AwaitPublish(r.get(), 10));
  using Clock = std::chrono::steady_clock;
  Clock::time_point stall_start{};
  Clock::time_point failed_at{};
  for (int i = 0; i < 100000; ++i) {
    const auto before = Clock::now();
    const bool ok = SendVideo(r.get(), static_cast<uint32_t>(i), 4000);
    if (!ok) {
      failed_at = Clock::now();
      if (stall_start == Clock::time_point{}) stall_start = before;
      break;
    }
    if (Clock::now() - before > std::chrono::milliseconds(100) &&
        stall_start == Clock::time_point{}) {
      stall_start = before;
    }
  }
  ASSERT_NE(failed_at, Clock::time_point{});
  EXPECT_FALSE(RTMP_IsOpen(r.get()));
  // The send time-out bounds the whole write, and no goodbye waits on the stalled socket.
  EXPECT_LT(failed_at - stall_start, std::chrono::milliseconds(1500 + 1000));
  EXPECT_TRUE(log.Contains("WriteN, RTMP send timed out after 1500 ms"));
  RTMP_SetSendTimeout(r.get(), 3000);
}

TEST(RtmpSessionTest, InterruptEndsAStalledWrite) {
  rtmp_test::LogCapture log;
  StalledPublish stalled;
  stalled.Start();
  std::atomic<bool> stop{false};
  RtmpInterrupt interrupt;
  interrupt.function = [](void* context) -> int32_t {
    return static_cast<std::atomic<bool>*>(context)->load() ? 1 : 0;
  };
  interrupt.context = &stop;
  ClientPtr r = NewPublisher(stalled.server.Url("live/s"), nullptr);
  RTMP_SetInterruptCallback(r.get(), &interrupt);
  ASSERT_TRUE(RTMP_OpenConnection(r.get()));
  ASSERT_TRUE(RTMP_AwaitPublish(r.get(), 10));
  std::atomic<int64_t> stop_at_ns{0};
  std::thread stopper([&] {
    // Stop once a write has been blocked for a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stop_at_ns = std::chrono::steady_clock::now().time_since_epoch().count();
    stop = true;
  });
  bool ok = true;
  for (int i = 0; i < 100000 && ok; ++i) ok = SendVideo(r.get(), static_cast<uint32_t>(i), 4000);
  const int64_t failed_ns = std::chrono::steady_clock::now().time_since_epoch().count();
  stopper.join();
  EXPECT_FALSE(ok);
  EXPECT_FALSE(RTMP_IsOpen(r.get()));
  EXPECT_LT(failed_ns - stop_at_ns.load(), int64_t{500} * 1000 * 1000);
  EXPECT_TRUE(log.Contains("WriteN, RTMP send interrupted"));
}

}  // namespace
