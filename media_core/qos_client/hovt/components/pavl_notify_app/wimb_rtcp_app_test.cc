// The APP signalling codec: what each subtype writes, what it reads back, the packet layout
// and the refusals.
#include "media_core/qos_client/hovt/components/pavl_notify_app/wimb_rtcp_app.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/wimb_tlv.h"

namespace wimb {
namespace {

// Keep stores the message and, separately, a copy of the body it points to. AppMessage holds only
// a pointer, so the tests read last_body and need not rely on last.body staying valid after the
// callback returns. A message handed to Keep must have a body, because the pointer is dereferenced
// unchecked.
struct RecordingHandler : WimbRtcpAppInterface::WimbRtcpAppHandlerInterface {
  void OnRequest(const AppMessage& m) override { Keep("request", m); }
  void OnFinalResponse(const AppMessage& m) override { Keep("final", m); }
  void OnTempResponse(const AppMessage& m) override { Keep("temp", m); }
  void OnRawMessage(const std::string& text) override { raw.push_back(text); }
  void Keep(const char* what, const AppMessage& m) {
    calls.push_back(what);
    last = m;
    last_body = *m.body;
  }
  std::vector<std::string> calls;
  std::vector<std::string> raw;
  AppMessage last;
  AppBody last_body;
};

// Encodes one record as a tag byte, a two-byte length and the value, so the result can itself be
// the value of an outer record. Nested(3, Nested(1, "h264")) gives an inner record of 3 + 4 = 7
// bytes inside an outer one of 3 + 7 = 10 bytes.
std::string Nested(uint8_t tag, const std::string& value) {
  TLVWriter w;
  w.AddBytes(tag, value);
  return w.data();
}

// Gives every field the request writers draw on a value, so that a tag absent from a packet is the
// writer's choice and not the result of an empty field. The lists hold two elements to show that
// each becomes a record of its own. The request test compares tags only, so the values here can
// change without touching its expectations.
AppBody FullBody() {
  AppBody b;
  b.code = 200;
  b.reason = "ok";
  b.session = "sess-1";
  b.stream_description = Nested(3, Nested(1, "h264"));
  b.stream_updates = {"u1", "u2"};
  b.temp_info = "wait";
  b.mtu = 1400;
  b.mtu_flag = 1;
  b.stream_flag = 7;
  b.stream_flag2 = 9;
  b.publish_info = "pi";
  b.subscribe_info = "si";
  b.ctrl_value = 0xA1B2C3D4;
  b.notify_type = 2;
  b.notify_flag = 3;
  b.info = Nested(1, "x");
  b.items = {"a", "b"};
  b.connection = Nested(1, "conn");
  b.notify_value = 77;
  b.heartbeat = 5;
  return b;
}

struct WrittenTags {
  uint32_t sub_type;
  // Must point to at least four bytes, since the check reads exactly four. That is why the
  // three-letter names spell out their closing zero.
  const char* name;
  std::vector<int> tags;  // in writing order
};

// The TLV tags in a written packet's data, in order.
std::vector<int> TagsOf(const std::string& packet) {
  std::vector<int> tags;
  // Records start after the 12-byte APP header (flags and length, SSRC, name) and the 4-byte
  // message head (version, kind, message id).
  size_t at = 12 + 4;
  // One or two filler bytes are too short for a record head and end the loop here. Three filler
  // bytes pass this test and would read as tag 0xFF, which the check below catches.
  while (at + 3 <= packet.size()) {
    const uint8_t tag = static_cast<uint8_t>(packet[at]);
    if (tag == 0xFF) break;  // padding
    // The length is big-endian and counts the value alone: bytes 0x01 0x2C mean 300, and the next
    // record starts 303 bytes on.
    const size_t length =
        (static_cast<uint8_t>(packet[at + 1]) << 8) | static_cast<uint8_t>(packet[at + 2]);
    tags.push_back(tag);
    // Jumps over the whole value, so records nested inside it are not listed.
    at += 3 + length;
  }
  return tags;
}

// All subtypes are written from the same full body, so each expected list shows both which fields
// that subtype picks and the order in which it writes them.
TEST(WimbRtcpAppTest, EveryRequestWritesItsTagsUnderItsName) {
  const std::vector<WrittenTags> cases = {
      {kAppCon, "CON\0", {3, 23}},
      {kAppPub, "PUB\0", {3, 4, 12, 23}},
      {kAppSub, "SUB\0", {3, 4, 12, 12, 23, 22, 22}},
      {kAppPubUpdate, "PUBU", {3, 4, 5, 5}},
      {kAppSubUpdate, "SUBU", {3, 4, 5, 5}},
      {kAppStop, "STOP", {3, 1, 2}},
      {kAppDisc, "DISC", {1, 2}},
      {kAppHeartbeat, "HEBT", {40}},
      {kAppMtuDetect, "MTUD", {10}},
      {kAppMtuEcho, "MTUE", {10, 11}},
      {kAppCtrl, "CTRL", {3, 18, 22, 22}},
      {kAppNotify, "NOTI", {19, 20, 21, 25}},
      {kAppNetworkRefresh, "NWRF", {3}},
  };
  auto codec = CreateWimbRtcpApp();
  AppBody body = FullBody();
  for (const WrittenTags& c : cases) {
    SCOPED_TRACE(c.name);
    AppMessage message;
    message.msg_id = 0x1234;
    message.sub_type = c.sub_type;
    message.kind = kAppRequest;
    message.body = &body;
    std::string packet;
    ASSERT_TRUE(codec->WriteToString(message, &packet));
    ASSERT_GE(packet.size(), 16u);
    EXPECT_EQ(0u, packet.size() % 4);
    // 0x80 is RTP version 2 with the padding bit clear, and the low five bits are the subtype, so
    // subtype 13 would give 0x8d. The bit stays clear even when the data ends in 0xFF filler.
    EXPECT_EQ(static_cast<char>(0x80 | c.sub_type), packet[0]);
    EXPECT_EQ(static_cast<char>(204), packet[1]);
    // RTCP states its length in 32-bit words minus one: a 20-byte packet says 4. Only the low byte
    // is compared, which is enough for packets of up to 1024 bytes.
    EXPECT_EQ(packet.size() / 4 - 1, static_cast<uint8_t>(packet[3]));
    EXPECT_EQ(std::string(c.name, 4), packet.substr(8, 4));
    EXPECT_EQ(2, packet[12]);  // version
    EXPECT_EQ(0, packet[13]);  // kind 0
    EXPECT_EQ(0x12, packet[14]);
    EXPECT_EQ(0x34, packet[15]);
    EXPECT_EQ(c.tags, TagsOf(packet));
  }
}

TEST(WimbRtcpAppTest, PaddingIsFfAndUnknownSubtypesAreNamedUnkn) {
  WimbRtcpAppWriter writer(0x01020304);
  // Five bytes of data after the 12-byte header make 17, which is rounded up to 20 and leaves
  // three filler bytes.
  const rtc::BufferT& packet = writer.WriteAppPacket(kAppStop, "12345");
  ASSERT_EQ(20u, packet.size());
  EXPECT_EQ(0x01, packet[4]);
  EXPECT_EQ('1', packet[12]);
  EXPECT_EQ('5', packet[16]);
  EXPECT_EQ(0xFF, packet[17]);
  EXPECT_EQ(0xFF, packet[18]);
  EXPECT_EQ(0xFF, packet[19]);
  // This call reuses the writer's buffer, so all checks on the first packet have to come before
  // it.
  const rtc::BufferT& unknown = writer.WriteAppPacket(12, "");
  EXPECT_EQ("UNKN", std::string(reinterpret_cast<const char*>(unknown.data()) + 8, 4));
}

// A packet the server sends: the head and `tlvs` in an APP packet of that subtype.
std::string ServerPacket(uint32_t sub_type, uint32_t kind, const std::string& tlvs) {
  // Produces the message head: version 2, the kind, then the id as 0x0B 0xCD. The records are
  // appended to it unchanged.
  TLVWriter head(2, static_cast<uint8_t>(kind), 0x0BCD);
  WimbRtcpAppWriter writer(0x55);
  const rtc::BufferT& packet = writer.WriteAppPacket(sub_type, head.data() + tlvs);
  // The copy is needed because the buffer belongs to the local writer and goes away with it.
  return std::string(reinterpret_cast<const char*>(packet.data()), packet.size());
}

bool Feed(WimbRtcpAppInterface* codec, const std::string& packet) {
  return codec->Parse(reinterpret_cast<const uint8_t*>(packet.data()), packet.size());
}

// Every case gets the same records, more than any one reader takes. This checks that a reader
// skips tags it has no use for as well as that it picks up its own.
TEST(WimbRtcpAppTest, ReadsWhatTheServerSendsForEverySubtype) {
  TLVWriter tlvs;
  tlvs.AddU16(1, 201);
  tlvs.AddBytes(2, "fine");
  tlvs.AddBytes(3, "sess");
  tlvs.AddBytes(4, "desc");
  tlvs.AddBytes(6, "tmp");
  tlvs.AddBytes(14, "pubinfo");
  tlvs.AddBytes(15, "subinfo");
  tlvs.AddU32(18, 0x01020304);
  tlvs.AddU8(19, 7);
  tlvs.AddU8(20, 1);
  tlvs.AddBytes(21, "info");
  tlvs.AddBytes(22, "i1");
  // A repeated tag 22 must add to the list and not replace the first item.
  tlvs.AddBytes(22, "i2");
  tlvs.AddBytes(23, "conn");
  struct Case {
    uint32_t sub_type;
    uint32_t kind;
    const char* call;  // null: refused
  };
  const std::vector<Case> cases = {
      {kAppCon, kAppFinalResponse, "final"},
      {kAppCon, kAppRequest, nullptr},
      {kAppPub, kAppFinalResponse, "final"},
      {kAppSub, kAppFinalResponse, "final"},
      {kAppPubUpdate, kAppFinalResponse, "final"},
      {kAppSubUpdate, kAppFinalResponse, "final"},
      {kAppStop, kAppRequest, "request"},
      {kAppStop, kAppFinalResponse, "final"},
      {kAppDisc, kAppRequest, "request"},
      {kAppDisc, kAppFinalResponse, "final"},
      {kAppHeartbeat, kAppFinalResponse, "final"},
      {kAppMtuDetect, kAppFinalResponse, "final"},
      {kAppMtuEcho, kAppFinalResponse, nullptr},
      {kAppMtuEcho, kAppRequest, nullptr},
      {kAppCtrl, kAppRequest, "request"},
      {kAppCtrl, kAppFinalResponse, nullptr},
      {kAppNotify, kAppRequest, "request"},
      {kAppNotify, kAppFinalResponse, "final"},
      {kAppNetworkRefresh, kAppFinalResponse, "final"},
      {12, kAppFinalResponse, nullptr},
      {15, kAppFinalResponse, nullptr},
      {kAppStop, kAppAck, nullptr},
  };
  auto codec = CreateWimbRtcpApp();
  RecordingHandler handler;
  codec->RegisterHandler(&handler);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sub_type) + "/" + std::to_string(c.kind));
    // Cleared for each case so that the comparison below proves exactly one callback. The last
    // message is not cleared, but refused cases leave the loop before it is looked at.
    handler.calls.clear();
    const bool ok = Feed(codec.get(), ServerPacket(c.sub_type, c.kind, tlvs.data()));
    EXPECT_EQ(c.call != nullptr, ok);
    if (!c.call) {
      EXPECT_TRUE(handler.calls.empty());
      continue;
    }
    ASSERT_EQ(std::vector<std::string>{c.call}, handler.calls);
    EXPECT_EQ(0x0BCD, handler.last.msg_id);
    EXPECT_EQ(0x55u, handler.last.ssrc);
    EXPECT_EQ(c.sub_type, handler.last.sub_type);
    const AppBody& b = handler.last_body;
    // Every reader takes the code except those of the CTRL and NOTI requests.
    const bool reads_code =
        !(c.kind == kAppRequest && (c.sub_type == kAppCtrl || c.sub_type == kAppNotify));
    // The CTRL request follows cases that decoded 201, so a zero there also shows that no code is
    // carried over from an earlier message.
    EXPECT_EQ(reads_code ? 201 : 0, b.code);
    switch (c.sub_type) {
      case kAppCon:
        EXPECT_EQ("fine", b.reason);
        EXPECT_EQ("tmp", b.temp_info);
        EXPECT_EQ("conn", b.connection);
        break;
      case kAppPub:
        EXPECT_EQ("desc", b.stream_description);
        EXPECT_EQ("pubinfo", b.publish_info);
        // The packet does contain a tag 15 record; the PUB reader has to leave it out. The SUB
        // case checks the reverse with tag 14.
        EXPECT_TRUE(b.subscribe_info.empty());
        break;
      case kAppSub:
        EXPECT_EQ("subinfo", b.subscribe_info);
        EXPECT_TRUE(b.publish_info.empty());
        break;
      case kAppPubUpdate:
      case kAppSubUpdate:
        EXPECT_EQ((std::vector<std::string>{"i1", "i2"}), b.items);
        EXPECT_EQ("desc", b.stream_description);
        break;
      case kAppStop:
        // The session record is in both packets, but only the request's reader takes it.
        EXPECT_EQ(c.kind == kAppRequest ? "sess" : "", b.session);
        break;
      case kAppCtrl:
        EXPECT_EQ("sess", b.session);
        EXPECT_EQ(0x01020304u, b.ctrl_value);
        EXPECT_EQ((std::vector<std::string>{"i1", "i2"}), b.items);
        break;
      case kAppNotify:
        if (c.kind == kAppRequest) {
          EXPECT_EQ(7, b.notify_type);
          EXPECT_EQ(1, b.notify_flag);
          EXPECT_EQ("info", b.info);
        }
        break;
      case kAppNetworkRefresh:
        EXPECT_EQ("conn", b.connection);
        break;
      default:
        break;
    }
  }
}

TEST(WimbRtcpAppTest, TempResponsesOfAnySubtypeAndRawMessages) {
  auto codec = CreateWimbRtcpApp();
  RecordingHandler handler;
  codec->RegisterHandler(&handler);
  TLVWriter tlvs;
  tlvs.AddBytes(6, "later");
  // Subtype 12 is refused as a final response in the test above yet accepted here, so a temporary
  // response does not depend on the subtype being a known one.
  for (uint32_t sub_type : {0u, 9u, 12u, 20u}) {
    ASSERT_TRUE(Feed(codec.get(), ServerPacket(sub_type, kAppTempResponse, tlvs.data())));
    EXPECT_EQ("temp", handler.calls.back());
    EXPECT_EQ("later", handler.last_body.temp_info);
  }
  // Subtype 13: a raw message carrying only the name bytes.
  const std::string raw8 = {static_cast<char>(0x8d), static_cast<char>(204), 0, 1, 0, 0, 0, 1};
  ASSERT_TRUE(Feed(codec.get(), raw8));
  // The packet ends after the SSRC, with no name bytes at all. The handler is still called, with
  // an empty text.
  EXPECT_EQ("", handler.raw.back());
  std::string raw16 = {static_cast<char>(0x8d),
                       static_cast<char>(204),
                       0,
                       3,
                       0,
                       0,
                       0,
                       1,
                       'P',
                       'I',
                       'N',
                       'G',
                       0,
                       0,
                       0,
                       0};
  ASSERT_TRUE(Feed(codec.get(), raw16));
  // The comparison covers the full string length, so a text that kept the four zero bytes after
  // the name would not match.
  EXPECT_EQ("PING", handler.raw.back());
  // Nothing is read from fewer than 4 bytes.
  EXPECT_FALSE(codec->Parse(nullptr, 0));
  // The first byte is that of a valid subtype 13 packet, which leaves the length as the reason for
  // the refusal.
  EXPECT_FALSE(Feed(codec.get(), std::string(3, static_cast<char>(0x8d))));
  codec->DeregisterHandler();
  // Without a handler the packet still parses successfully and the message is dropped, so the
  // count stays at the two from before.
  ASSERT_TRUE(Feed(codec.get(), raw16));
  EXPECT_EQ(2u, handler.raw.size());
}

TEST(WimbRtcpAppTest, WritersAndMessageIds) {
  auto codec = CreateWimbRtcpApp();
  EXPECT_NE(0u, codec->Ssrc());
  AppBody body;
  body.code = 5;
  AppMessage message;
  message.sub_type = kAppDisc;
  message.kind = kAppFinalResponse;
  message.body = &body;
  std::string text;
  ASSERT_TRUE(codec->WriteToString(message, &text));
  rtc::BufferT buffer;
  ASSERT_TRUE(codec->WriteToBuffer(message, &buffer));
  // Equal bytes from two separate calls show that nothing in the packet changes from one write to
  // the next.
  EXPECT_EQ(text, std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
  // Too small a memory: nothing copied, and a failure.
  std::vector<uint8_t> memory(text.size(), 0xEE);
  // One byte short of the packet. The 0xEE fill would reveal even a partial copy.
  size_t length = text.size() - 1;
  EXPECT_FALSE(codec->WriteToMemory(message, memory.data(), &length));
  EXPECT_EQ(std::vector<uint8_t>(text.size(), 0xEE), memory);
  // The length is both input and output, so the capacity has to be set again before each call.
  length = memory.size();
  EXPECT_TRUE(codec->WriteToMemory(message, memory.data(), &length));
  EXPECT_EQ(text.size(), length);
  // No body, or a subtype without a response writer: false, the head still written.
  message.body = nullptr;
  EXPECT_FALSE(codec->WriteToString(message, &text));
  // 12 bytes of APP header plus the 4-byte message head, with no records behind them.
  EXPECT_EQ(16u, text.size());
  message.body = &body;
  message.sub_type = kAppCon;
  EXPECT_FALSE(codec->WriteToString(message, &text));
  message.kind = kAppAck;
  // The same subtype that has no response writer succeeds as an acknowledgement.
  EXPECT_TRUE(codec->WriteToString(message, &text));

  std::vector<uint8_t> packet(15, 0);
  EXPECT_FALSE(codec->SetMessageId(packet.data(), packet.size(), 0x4242));
  EXPECT_EQ(std::vector<uint8_t>(15, 0), packet);
  packet.resize(16);
  // The id occupies bytes 14 and 15, high byte first, which is why 16 bytes are the minimum and 15
  // were refused above.
  EXPECT_TRUE(codec->SetMessageId(packet.data(), packet.size(), 0x4243));
  EXPECT_EQ(0x42, packet[14]);
  EXPECT_EQ(0x43, packet[15]);
  // The version is state of the codec: it applies to every packet written afterwards, in place of
  // the initial 2.
  codec->SetVersion(3);
  ASSERT_TRUE(codec->WriteToString(message, &text));
  EXPECT_EQ(3, text[12]);
}

}  // namespace
}  // namespace wimb
