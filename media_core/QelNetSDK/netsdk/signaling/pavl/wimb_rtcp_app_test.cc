#include "media_core/QelNetSDK/netsdk/signaling/pavl/wimb_rtcp_app.h"

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/signaling_golden.h"

namespace oxunet {
namespace pavl {
namespace {

ByteBuffer FromHex(std::string hex, uint32_t ssrc) {
  char text[9];
  snprintf(text, sizeof(text), "%08x", ssrc);
  const size_t at = hex.find("SSSSSSSS");
  if (at != std::string::npos) hex.replace(at, 8, text);
  ByteBuffer out;
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

TEST(WimbRtcpAppTest, GoldenPacketsOfEveryCommand) {
  WimbRtcpApp codec(12345);
  for (const golden::Golden& g : golden::Packets()) {
    SignalingMessage message;
    message.msg_id = g.msg_id;
    message.command = g.command;
    message.kind = g.kind;
    message.body = g.with_body ? &g.body : nullptr;
    uint8_t packet[4096];
    const size_t size = codec.BuildPacket(message, packet, sizeof(packet), 2);
    const ByteBuffer want = FromHex(g.hex, codec.GetSsrc());
    EXPECT_EQ(want, ByteBuffer(packet, packet + size)) << g.name;
    EXPECT_EQ(0u, size % 4) << g.name;
    EXPECT_EQ(size / 4 - 1, static_cast<size_t>((packet[2] << 8) | packet[3])) << g.name;
  }
}

TEST(WimbRtcpAppTest, SizeIsReturnedEvenWhenTheDestinationIsTooSmall) {
  WimbRtcpApp codec(1);
  SignalingBody body;
  SignalingMessage message;
  message.command = kCmdDisconnect;
  message.body = &body;
  uint8_t small[20];
  memset(small, 0x5A, sizeof(small));
  EXPECT_EQ(24u, codec.BuildPacket(message, small, sizeof(small), 2));
  for (uint8_t b : small) EXPECT_EQ(0x5A, b) << "nothing copied";
  uint8_t packet[24];
  EXPECT_EQ(24u, codec.BuildPacket(message, packet, sizeof(packet), 3));
  EXPECT_EQ(3, packet[12]) << "the version argument";
  EXPECT_FALSE(codec.SetMessageId(packet, 15, 0x1234));
  EXPECT_EQ(0, packet[14]);
  EXPECT_TRUE(codec.SetMessageId(packet, 24, 0x1234));
  EXPECT_EQ(0x12, packet[14]);
  EXPECT_EQ(0x34, packet[15]);
}

TEST(WimbRtcpAppTest, SsrcIsDrawnFromTheSeededGenerator) {
  EXPECT_EQ(WimbRtcpApp::SsrcFromSeed(99), WimbRtcpApp(99).GetSsrc());
  EXPECT_NE(WimbRtcpApp::SsrcFromSeed(99), WimbRtcpApp::SsrcFromSeed(100));
  for (uint64_t seed = 1; seed < 2000; ++seed) EXPECT_NE(0u, WimbRtcpApp::SsrcFromSeed(seed));
  WimbRtcpApp::SetClockOverride([] { return uint64_t{777}; });
  EXPECT_EQ(WimbRtcpApp::SsrcFromSeed(777), WimbRtcpApp().GetSsrc());
  WimbRtcpApp::SetClockOverride(nullptr);
  EXPECT_EQ("NWRF", std::string(SignalingSubTypeName(14)));
  EXPECT_EQ("ipswitch", std::string(SignalingSubTypeName(13)));
  EXPECT_EQ("unknown", std::string(SignalingSubTypeName(15)));
  EXPECT_EQ("unpub", std::string(SignalingTypeName(5)));
  EXPECT_EQ("unknown", std::string(SignalingTypeName(10)));
}

struct Seen {
  std::string callback;
  SignalingMessage message;
  SignalingBody body;
  std::string mobility;
};

class Handler : public WimbRtcpAppInterface::WimbRtcpAppHandlerInterface {
 public:
  void OnRequest(const SignalingMessage& m) override { Keep("request", m); }
  void OnFinalResponse(const SignalingMessage& m) override { Keep("final", m); }
  void OnTempResponse(const SignalingMessage& m) override { Keep("temp", m); }
  void OnMobility(const std::string& code) override {
    Seen s;
    s.callback = "mobility";
    s.mobility = code;
    seen.push_back(s);
  }
  std::vector<Seen> seen;

 private:
  void Keep(const char* callback, const SignalingMessage& m) {
    Seen s;
    s.callback = callback;
    s.message = m;
    if (m.body) s.body = *m.body;
    s.message.body = nullptr;
    seen.push_back(s);
  }
};

// An APP packet as a server would send it: subtype, name, version 2 header and `elements`.
ByteBuffer ServerPacket(int32_t command, int32_t kind, uint16_t id, ByteBuffer elements) {
  ByteBuffer data = {2, static_cast<uint8_t>(kind), static_cast<uint8_t>(id >> 8),
                     static_cast<uint8_t>(id)};
  data.insert(data.end(), elements.begin(), elements.end());
  while (data.size() % 4 != 0) data.push_back(0xFF);
  ByteBuffer p = {static_cast<uint8_t>(0x80 | command), 204, 0, 0, 0xCA, 0xFE, 0xBA, 0xBE};
  uint8_t name[4];
  CommandAppName(command, name);
  p.insert(p.end(), name, name + 4);
  p.insert(p.end(), data.begin(), data.end());
  p[3] = static_cast<uint8_t>(p.size() / 4 - 1);
  return p;
}

TEST(WimbRtcpAppTest, ParsesWhatTheServerSends) {
  WimbRtcpApp codec(5);
  Handler handler;
  codec.SetHandler(&handler);
  struct Case {
    const char* name;
    ByteBuffer packet;
    bool accepted;
    const char* callback;  // null: none
  };
  // CON final response: code 200, text "ok", tag 6 twice (appended), session record with a
  // redirect address and port.
  const ByteBuffer con_answer =
      ServerPacket(kCmdConnect, kKindFinalResponse, 7,
                   {1,  0, 2,  0, 200, 2, 0,   2,   'o', 'k', 6, 0, 1, 0xA1, 6,    0, 1, 0xA2,
                    23, 0, 14, 4, 0,   4, '1', '.', '2', '3', 5, 0, 2, 0x1F, 0x90, 1, 0, 0});
  const ByteBuffer two_codes =
      ServerPacket(kCmdHeartbeat, kKindFinalResponse, 8, {1, 0, 2, 0, 200, 1, 0, 2, 1, 0x90});
  const ByteBuffer stop_request =
      ServerPacket(kCmdStop, kKindRequest, 9, {3, 0, 1, 'u', 1, 0, 2, 0, 1});
  const ByteBuffer temp = ServerPacket(kCmdPublish, kKindTempResponse, 10, {6, 0, 2, 0xBE, 0xEF});
  const ByteBuffer pub_request = ServerPacket(kCmdPublish, kKindRequest, 11, {});
  const ByteBuffer mtue = ServerPacket(kCmdMtue, kKindFinalResponse, 12, {});
  const ByteBuffer cut_element =
      ServerPacket(kCmdStop, kKindFinalResponse, 13, {1, 0, 2, 0, 200, 2, 0, 40, 'x'});
  ByteBuffer wrong_type = stop_request;
  wrong_type[1] = 203;
  ByteBuffer long_length = stop_request;
  long_length[3] += 1;
  const ByteBuffer ipswitch_short = {0x8D, 204, 0, 1, 0, 0, 0, 0};
  ByteBuffer ipswitch = {0x8D, 204, 0, 2, 0, 0, 0, 1, 'a', 'b', '1', '2'};
  const Case cases[] = {
      {"CON final response", con_answer, true, "final"},
      {"two tag-1 elements", two_codes, true, "final"},
      {"STOP request from the server", stop_request, true, "request"},
      {"temporary response of any command", temp, true, "temp"},
      {"PUB request is not read", pub_request, false, nullptr},
      {"MTUE is never read", mtue, false, nullptr},
      {"element running past the packet", cut_element, true, "final"},
      {"packet type 203", wrong_type, false, nullptr},
      {"length past the data", long_length, false, nullptr},
      {"ipswitch of 8 bytes", ipswitch_short, true, "mobility"},
      {"ipswitch with code", ipswitch, true, "mobility"},
      {"empty", ByteBuffer(), false, nullptr},
  };
  for (const Case& c : cases) {
    handler.seen.clear();
    EXPECT_EQ(c.accepted, codec.ParsePacket(c.packet.data(), c.packet.size())) << c.name;
    if (c.callback == nullptr) {
      EXPECT_TRUE(handler.seen.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(1u, handler.seen.size()) << c.name;
    EXPECT_EQ(c.callback, handler.seen[0].callback) << c.name;
  }
  handler.seen.clear();
  ASSERT_TRUE(codec.ParsePacket(con_answer.data(), con_answer.size()));
  const Seen& con = handler.seen[0];
  EXPECT_EQ(7, con.message.msg_id);
  EXPECT_EQ(0xCAFEBABEu, con.message.ssrc);
  EXPECT_EQ(200, con.body.code);
  EXPECT_EQ("ok", con.body.text);
  EXPECT_EQ((ByteBuffer{0xA1, 0xA2}), con.body.extra);
  EXPECT_EQ("1.23", con.body.session.redirect_ip);
  EXPECT_EQ(8080, con.body.session.redirect_port);
  handler.seen.clear();
  codec.ParsePacket(two_codes.data(), two_codes.size());
  EXPECT_EQ(200, handler.seen[0].body.code) << "the first tag-1 element is used";
  handler.seen.clear();
  codec.ParsePacket(temp.data(), temp.size());
  EXPECT_EQ((ByteBuffer{0xBE, 0xEF}), handler.seen[0].body.extra);
  handler.seen.clear();
  codec.ParsePacket(cut_element.data(), cut_element.size());
  EXPECT_EQ(200, handler.seen[0].body.code);
  EXPECT_EQ("", handler.seen[0].body.text) << "not read past the packet";
  handler.seen.clear();
  codec.ParsePacket(ipswitch.data(), ipswitch.size());
  EXPECT_EQ("ab12", handler.seen[0].mobility);
  handler.seen.clear();
  codec.ParsePacket(ipswitch_short.data(), ipswitch_short.size());
  EXPECT_EQ("", handler.seen[0].mobility);
  codec.ClearHandler();
  handler.seen.clear();
  EXPECT_TRUE(codec.ParsePacket(stop_request.data(), stop_request.size()))
      << "accepted, dropped without a handler";
  EXPECT_TRUE(handler.seen.empty());
}

// What the client builds for its own requests, read back with the element reader.
TEST(TlvTest, ReaderBoundsAndRepeatedTags) {
  TLVWriter writer;
  writer.WriteU8(1, 9);
  writer.WriteBytes(22, ByteBuffer{1});
  writer.WriteU16(2, 0xBEEF);
  writer.WriteBytes(22, ByteBuffer{2, 3});
  writer.WriteU32(3, 0xDEADBEEF);
  writer.WriteText(4, "");
  TLVReader reader(writer.data());
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  EXPECT_TRUE(reader.GetU8(1, &u8));
  EXPECT_EQ(9, u8);
  EXPECT_TRUE(reader.GetU16(2, &u16));
  EXPECT_EQ(0xBEEF, u16);
  EXPECT_TRUE(reader.GetU32(3, &u32));
  EXPECT_EQ(0xDEADBEEFu, u32);
  std::string text = "kept";
  EXPECT_FALSE(reader.GetText(4, &text)) << "an empty value is never written";
  EXPECT_EQ("kept", text);
  EXPECT_EQ((std::vector<ByteBuffer>{{1}, {2, 3}}), reader.GetAll(22));
  // A u32 element of length 2 is too short to read.
  const ByteBuffer short_u32 = {3, 0, 2, 1, 2};
  u32 = 7;
  EXPECT_FALSE(TLVReader(short_u32).GetU32(3, &u32));
  EXPECT_EQ(7u, u32);
  TLVHeader header;
  const uint8_t three[] = {3, 0x11, 0};
  EXPECT_EQ(0u, ReadTLVHeader(three, 3, &header));
  EXPECT_EQ(0, header.kind);
}

}  // namespace
}  // namespace pavl
}  // namespace oxunet
