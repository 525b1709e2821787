/*
 * Checks the reliable layer for RTCP APP signalling, both on its own and with two instances joined
 * through in-memory queues. An Endpoint plays both callback roles for its layer: it records sent
 * datagrams, delivered messages and acknowledged numbers, and holds the layer's timers in a map.
 * Nothing runs by itself: a test advances the simulated clock, calls FireDue to run the timers
 * that came due, and moves datagrams by hand from one endpoint's out queue into the other layer's
 * OnReceiveData. The packet helpers build a message with or without the four-byte reliable head,
 * to feed the receiving or the sending side.
 */
#include "media_core/QelNetSDK/netsdk/signaling/pavl/rtcp_app_signal_reliable.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/wimb_rtcp_app.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace oxunet {
namespace {

typedef std::vector<uint8_t> Bytes;

// Field order matters: the expectations in AckSackNackTable are brace lists, so {5, true, 7, 0}
// fills ack, sack, sack_start and sack_mask and leaves the NACK part at its defaults.
struct ParsedAck {
  uint16_t ack = 0;
  bool sack = false;
  uint16_t sack_start = 0;
  uint8_t sack_mask = 0;
  bool nack = false;
  uint16_t nack_start = 0;
  uint16_t nack_mask = 0;
  size_t length = 0;
  // The numbers of a block count only when the block is present, and length is not compared, so a
  // brace-list expectation need not give it.
  bool operator==(const ParsedAck& o) const {
    return ack == o.ack && sack == o.sack &&
           (!sack || (sack_start == o.sack_start && sack_mask == o.sack_mask)) && nack == o.nack &&
           (!nack || (nack_start == o.nack_start && nack_mask == o.nack_mask));
  }
};

std::ostream& operator<<(std::ostream& os, const ParsedAck& a) {
  os << "ACK " << a.ack;
  if (a.sack) os << " SACK " << a.sack_start << "/" << static_cast<int>(a.sack_mask);
  if (a.nack) os << " NACK " << a.nack_start << "/" << a.nack_mask;
  return os;
}

// Offsets count from the start of the RTCP packet: flags at 13, acknowledged number at 14, blocks
// from 16. The NACK block opens with a byte that is skipped, so its start number is at 17 without
// a SACK and at 20 after one. Lengths are not checked here; the caller must pass a whole ACK.
ParsedAck ParseAck(const Bytes& p) {
  ParsedAck a;
  a.length = p.size();
  a.ack = static_cast<uint16_t>((p[14] << 8) | p[15]);
  size_t at = 16;
  if (p[13] & 0x80) {
    a.sack = true;
    a.sack_start = static_cast<uint16_t>((p[at] << 8) | p[at + 1]);
    a.sack_mask = p[at + 2];
    at += 3;
  }
  if (p[13] & 0x40) {
    a.nack = true;
    a.nack_start = static_cast<uint16_t>((p[at + 1] << 8) | p[at + 2]);
    a.nack_mask = static_cast<uint16_t>((p[at + 3] << 8) | p[at + 4]);
  }
  return a;
}

// One end of the link: what the layer sends goes into `out`; what it delivers into `delivered`.
class Endpoint : public RtcpAppSignalReliableCallback,
                 public ReliableSignalingTimeoutMsg::MsgHandler {
 public:
  explicit Endpoint(const mrtc::Clock* clock) : clock_(clock), layer(clock) {
    layer.SetCallback(this);
    layer.SetTimerService(this);
  }
  int32_t SendDataForSignalReliable(const uint8_t* packet, size_t length, int32_t,
                                    const std::string&) override {
    out.emplace_back(packet, packet + length);
    // Runs in step with out, one time per datagram. Tests that clear or swap out leave sent_at
    // alone, so the two match by index only while out is untouched, as in RetransmissionSchedule.
    sent_at.push_back(clock_->TimeInMilliseconds());
    return 0;
  }
  void OnRecvData(const uint8_t* packet, size_t length) override {
    delivered.emplace_back(packet, packet + length);
  }
  void OnMsgAcked(uint16_t sn) override { acked.push_back(sn); }
  void SendMsgDelayedMs(const ReliableSignalingTimeoutMsg::Ref& message, int64_t delay) override {
    message->deadline_ms_ = clock_->TimeInMilliseconds() + delay;
    // The key is the message's address, so arming the same message again moves its deadline
    // instead of adding a second timer.
    timers[message.get()] = message;
  }
  void RemoveMsg(const ReliableSignalingTimeoutMsg::Ref& message) override {
    timers.erase(message.get());
  }
  // Fires every timer due at the current time, earliest first.
  void FireDue() {
    // The search starts over after each timeout because the layer may arm or remove timers inside
    // TransactionTimeout, which could invalidate a running iterator. A timer armed again for a
    // later time is no longer due, which lets the loop end.
    for (;;) {
      ReliableSignalingTimeoutMsg::Ref due;
      for (auto& entry : timers) {
        if (entry.second->deadline_ms_ <= clock_->TimeInMilliseconds() &&
            (!due || entry.second->deadline_ms_ < due->deadline_ms_)) {
          due = entry.second;
        }
      }
      if (!due) return;
      // Erased before the call: the timeout may arm the same message again, and erasing afterwards
      // would lose the new timer.
      timers.erase(due.get());
      layer.TransactionTimeout(due->transport_sn_);
    }
  }
  std::vector<ParsedAck> Acks() const {
    std::vector<ParsedAck> acks;
    for (const Bytes& p : out) {
      // The low five bits of the first byte are the APP subtype. 30 marks an ACK, whose first byte
      // is 0x80 | 30 = 0x9E.
      if ((p[0] & 0x1F) == 30) acks.push_back(ParseAck(p));
    }
    return acks;
  }

  const mrtc::Clock* clock_;
  RtcpAppSignalReliable layer;
  std::vector<Bytes> out;
  std::vector<int64_t> sent_at;
  std::vector<Bytes> delivered;
  std::vector<uint16_t> acked;
  std::map<const void*, ReliableSignalingTimeoutMsg::Ref> timers;
};

// A reliable signalling packet with transport number `sn` as a peer would send it: the codec's
// version-3 message with the head inserted.
Bytes ReliablePacket(uint16_t sn, uint16_t msg_id = 1) {
  pavl::WimbRtcpApp codec(3);
  pavl::SignalingBody body;
  body.url = "u";
  pavl::SignalingMessage message;
  message.command = pavl::kCmdNotify;
  message.msg_id = msg_id;
  message.body = &body;
  uint8_t plain[256];
  const size_t n = codec.BuildPacket(message, plain, sizeof(plain), 3);
  Bytes p;
  p.reserve(n + 4);
  // Bytes 0 to 12 are the APP header and the version byte. The head goes in at 13, which puts the
  // number at 15 and 16 and moves the message kind from 13 to 17.
  p.insert(p.end(), plain, plain + 13);
  const uint8_t head[] = {0x10, 0, static_cast<uint8_t>(sn >> 8), static_cast<uint8_t>(sn)};
  p.insert(p.end(), head, head + 4);
  p.insert(p.end(), plain + 13, plain + n);
  // The RTCP length counts 32-bit words less one, so a 24-byte packet has 5 here. The low byte is
  // enough because the packet stays far below 1024 bytes.
  p[3] = static_cast<uint8_t>(p.size() / 4 - 1);
  return p;
}

// The same message as the codec builds it, before the head is inserted.
Bytes WithoutHead(const Bytes& p) {
  Bytes plain;
  plain.reserve(p.size());
  plain.insert(plain.end(), p.begin(), p.begin() + 13);
  // Bytes 13 to 16 are the head. Leaving them out shortens the packet by one word, so the length
  // byte is computed again.
  plain.insert(plain.end(), p.begin() + 17, p.end());
  plain[3] = static_cast<uint8_t>(plain.size() / 4 - 1);
  return plain;
}

class ReliableTest : public ::testing::Test {
 protected:
  // The logger is one instance for the whole process, so TearDown replaces the setting made here
  // before other tests run.
  void SetUp() override { NetSdkLogger::Instance().SetParam(nullptr, nullptr, -1); }
  void TearDown() override { NetSdkLogger::Instance().SetParam(nullptr, nullptr, 1); }
  int64_t now() const { return clock_.TimeInMilliseconds(); }
  mrtc::SimulatedClock clock_{1000 * 1000};
};

// NACK 6 with mask 0x3 names 6 by its start number and 7 and 8 by its bits: the three numbers
// missing before 9. ACK 0xFFFF in the last two rows is the expected number 0 minus one in 16 bits,
// since nothing has arrived in order yet.
TEST_F(ReliableTest, AckSackNackTable) {
  struct Step {
    std::vector<uint16_t> before;  // delivered in order first
    uint16_t sn;
    ParsedAck want;
    size_t delivered_after;  // messages delivered in all
  };
  const Step steps[] = {
      // 5 expected: 5 gives ACK 5; then 7 gives ACK 5 + SACK 7 (a gap of one: no NACK).
      {{0, 1, 2, 3, 4}, 5, {5}, 6},
      {{0, 1, 2, 3, 4, 5}, 7, {5, true, 7, 0}, 6},
      // 9 after 5 (expected 6): NACK 6 with mask 0b11, SACK 9.
      {{0, 1, 2, 3, 4, 5}, 9, {5, true, 9, 0, true, 6, 0x3}, 6},
      // An old duplicate is not delivered again and is answered with expected - 1.
      {{0, 1, 2}, 1, {2}, 3},
      // 1000 ahead is stored and SACKed; 1001 ahead is dropped.
      {{}, 1000, {0xFFFF, true, 1000, 0, true, 1, 0xFFFF}, 0},
      {{}, 1001, {0xFFFF}, 0},
  };
  for (const Step& step : steps) {
    // A fresh receiver per row keeps the numbers of one row from influencing the next.
    Endpoint receiver(&clock_);
    for (uint16_t sn : step.before) {
      const Bytes p = ReliablePacket(sn);
      receiver.layer.OnReceiveData(p.data(), p.size());
    }
    // Drops the ACKs for the preparing packets, so that the single ACK asserted below is the
    // answer to step.sn.
    receiver.out.clear();
    const Bytes p = ReliablePacket(step.sn);
    receiver.layer.OnReceiveData(p.data(), p.size());
    ASSERT_EQ(1u, receiver.Acks().size()) << "sn " << step.sn;
    EXPECT_EQ(step.want, receiver.Acks()[0]) << "sn " << step.sn;
    EXPECT_EQ(step.delivered_after, receiver.delivered.size()) << "sn " << step.sn;
  }
}

TEST_F(ReliableTest, MissingMessageDeliversTheStoredOnesInOrderAndStripsTheHead) {
  Endpoint receiver(&clock_);
  // The message id is 100 + sn, so the delivery order can be read back from the messages. 2, 3 and
  // 5 are stored behind the missing 1.
  for (uint16_t sn : {0, 2, 3, 5}) {
    const Bytes p = ReliablePacket(sn, static_cast<uint16_t>(100 + sn));
    receiver.layer.OnReceiveData(p.data(), p.size());
  }
  EXPECT_EQ(1u, receiver.delivered.size());
  EXPECT_EQ(3u, receiver.layer.store_size());
  const Bytes one = ReliablePacket(1, 101);
  receiver.layer.OnReceiveData(one.data(), one.size());
  ASSERT_EQ(4u, receiver.delivered.size());
  for (size_t i = 0; i < 4; ++i) {
    const Bytes& d = receiver.delivered[i];
    EXPECT_EQ(3, d[12]) << "version byte right after the APP header";
    EXPECT_EQ(100 + i, static_cast<size_t>((d[14] << 8) | d[15])) << "in order, head stripped";
    EXPECT_EQ(d.size() / 4 - 1, static_cast<size_t>((d[2] << 8) | d[3]));
  }
  // 1 releases 2 and 3, but 4 has not arrived, so delivery stops there and 5 stays stored.
  EXPECT_EQ(4, receiver.layer.expected_sn());
  EXPECT_EQ(ParsedAck{1}, receiver.Acks().back()) << "the number just received";
  EXPECT_EQ(1u, receiver.layer.store_size());
  EXPECT_EQ(0u, receiver.layer.nack_list_size()) << "gaps of one are not listed as missing";
}

TEST_F(ReliableTest, AckWithoutBlocksIs20Bytes) {
  Endpoint receiver(&clock_);
  const Bytes p = ReliablePacket(0);
  receiver.layer.OnReceiveData(p.data(), p.size());
  ASSERT_EQ(1u, receiver.out.size());
  const Bytes& ack = receiver.out[0];
  // The length field 4 means five words. The flags at 13 are 0, the acknowledged number at 14 and
  // 15 is 0, and three 0xFF bytes fill the last word.
  ASSERT_EQ(20u, ack.size());
  EXPECT_EQ((Bytes{0x9E, 0xCC, 0x00, 0x04, 0, 0, 0, 0,    'A',  'C',
                   'K',  0,    3,    0,    0, 0, 0, 0xFF, 0xFF, 0xFF}),
            ack);
}

// Two layers over an in-process link that loses what the test says; the sender's sequence numbers
// run across 65535 to 0 and everything arrives once, in order.
TEST_F(ReliableTest, LossyLinkDeliversEverythingInOrderAcrossTheWrap) {
  Endpoint a(&clock_), b(&clock_);
  uint64_t link_counter = 0;
  // One counter serves both directions, so ACKs get lost as well as messages. The warm-up does not
  // advance it, because pump(false) never calls lossy.
  auto lossy = [&](const Bytes&) { return ++link_counter % 4 == 0; };  // every 4th datagram lost
  // Move the sender's numbers near the wrap: 65530 messages acknowledged on a perfect link.
  const size_t kWarmup = 65530;
  pavl::WimbRtcpApp codec(9);
  // Builds a version-3 message without a head; the layer inserts the head and gives the number.
  auto send = [&](uint16_t id) {
    pavl::SignalingBody body;
    pavl::SignalingMessage message;
    message.command = pavl::kCmdNotify;
    message.msg_id = id;
    message.body = &body;
    uint8_t plain[256];
    const size_t n = codec.BuildPacket(message, plain, sizeof(plain), 3);
    a.layer.AddReliableHeadThenSend(plain, n, true, 0, "t", id);
  };
  // Carries traffic until neither side has anything left to send. Swapping empties the queues
  // before delivery, so ACKs and sends made meanwhile are collected for the next pass.
  auto pump = [&](bool lose) {
    bool moved = true;
    while (moved) {
      moved = false;
      std::vector<Bytes> from_a, from_b;
      from_a.swap(a.out);
      from_b.swap(b.out);
      for (const Bytes& p : from_a) {
        moved = true;
        if (!lose || !lossy(p)) b.layer.OnReceiveData(p.data(), p.size());
      }
      for (const Bytes& p : from_b) {
        moved = true;
        if (!lose || !lossy(p)) a.layer.OnReceiveData(p.data(), p.size());
      }
    }
  };
  for (size_t i = 0; i < kWarmup; ++i) {
    send(static_cast<uint16_t>(i));
    pump(false);
  }
  // Forgets the warm-up messages. The 40 that follow get the numbers 65530 to 65535 and then 0 to
  // 33, and carry the ids 0 to 39 by which their order is checked.
  b.delivered.clear();
  for (uint16_t id = 0; id < 40; ++id) {
    send(id);
    pump(true);
  }
  // Lost datagrams come back through the timers, so time has to move. 200 rounds of 50 ms bound
  // the wait at 10 simulated seconds, after which the checks below fail instead of the test
  // hanging.
  for (int round = 0; round < 200 && a.layer.unacked_size() > 0; ++round) {
    clock_.AdvanceTimeMilliseconds(50);
    a.FireDue();
    pump(true);
  }
  EXPECT_EQ(0, a.layer.unacked_size());
  ASSERT_EQ(40u, b.delivered.size());
  for (size_t i = 0; i < b.delivered.size(); ++i) {
    EXPECT_EQ(i, static_cast<size_t>((b.delivered[i][14] << 8) | b.delivered[i][15]));
  }
  // 65530 + 40 = 65570, which is 34 in 16 bits.
  EXPECT_EQ(static_cast<uint16_t>(kWarmup + 40), b.layer.expected_sn()) << "wrapped past 65535";
}

TEST_F(ReliableTest, The257thMessageWaitsForAnAck) {
  Endpoint a(&clock_), b(&clock_);
  for (uint16_t id = 0; id < 257; ++id) {
    // The number 0 given here leaves again with the head in WithoutHead; the layer hands out its
    // own numbers, 0 to 256.
    const Bytes p = ReliablePacket(0, id);
    const Bytes plain = WithoutHead(p);
    EXPECT_EQ(0, a.layer.AddReliableHeadThenSend(plain.data(), plain.size(), true, 0, "", id));
  }
  EXPECT_EQ(256u, a.out.size()) << "the 257th got its number but was not sent";
  EXPECT_EQ(256, a.layer.unacked_size());
  EXPECT_EQ(1u, a.layer.waiting_size());
  // The peer acknowledges the first message.
  b.layer.OnReceiveData(a.out[0].data(), a.out[0].size());
  a.out.clear();
  a.layer.OnReceiveData(b.out[0].data(), b.out[0].size());
  EXPECT_EQ(std::vector<uint16_t>{0}, a.acked);
  ASSERT_EQ(1u, a.out.size()) << "the waiting message leaves with the ACK";
  EXPECT_EQ(256, (a.out[0][15] << 8) | a.out[0][16]);
  EXPECT_EQ(0u, a.layer.waiting_size());
}

// Nothing is acknowledged: the oldest message is retried 50, 150, 350, then every 200 ms; a later
// one backs off 50, 150, 350, 750, 1550, 3150, 6350 ms after its first send.
TEST_F(ReliableTest, RetransmissionSchedule) {
  Endpoint a(&clock_);
  const int64_t start = now();
  for (uint16_t id = 0; id < 2; ++id) {
    const Bytes p = ReliablePacket(0, id);
    const Bytes plain = WithoutHead(p);
    a.layer.AddReliableHeadThenSend(plain.data(), plain.size(), true, 0, "", id);
  }
  while (now() - start < 7000) {
    // Steps of one millisecond let each timer fire exactly at its deadline, so the send times can
    // be compared for equality.
    clock_.AdvanceTimeMilliseconds(1);
    a.FireDue();
  }
  std::map<uint16_t, std::vector<int64_t>> times;
  for (size_t i = 0; i < a.out.size(); ++i) {
    times[static_cast<uint16_t>((a.out[i][15] << 8) | a.out[i][16])].push_back(a.sent_at[i] -
                                                                               start);
  }
  const std::vector<int64_t> head = {0, 50, 150, 350, 550, 750, 950};
  const std::vector<int64_t> other = {0, 50, 150, 350, 750, 1550, 3150, 6350};
  // The head goes on every 200 ms until the end, so only its first seven sends are compared. The
  // other message would next be due at 6350 + 6400 = 12750 ms, past the 7000 simulated here, so
  // its list is complete and compared whole.
  ASSERT_GE(times[0].size(), head.size());
  EXPECT_EQ(head, std::vector<int64_t>(times[0].begin(), times[0].begin() + head.size()));
  EXPECT_EQ(other, times[1]);
}

TEST_F(ReliableTest, ShortAndPlainPacketsPassUnchanged) {
  Endpoint a(&clock_);
  // The version byte at offset 12 is 2; such a packet gets no head.
  const Bytes plain_v2 = {0x80, 204, 0, 3, 0, 0, 0, 1, 'N', 'O', 'T', 'I', 2, 0, 0, 1};
  a.layer.AddReliableHeadThenSend(plain_v2.data(), plain_v2.size(), true, 0, "", 1);
  ASSERT_EQ(1u, a.out.size());
  EXPECT_EQ(plain_v2, a.out[0]);
  // Version 3 and the 0x10 after it announce a head in bytes 13 to 16, but the packet ends at 15.
  const Bytes incomplete = {0x80, 204, 0, 3, 0, 0, 0, 1, 'N', 'O', 'T', 'I', 3, 0x10, 0, 0};
  a.layer.OnReceiveData(incomplete.data(), incomplete.size());
  ASSERT_EQ(1u, a.delivered.size()) << "an incomplete head is passed on, never read past";
  EXPECT_EQ(incomplete, a.delivered[0]);
  const Bytes rtcp = {0x80, 200, 0, 0};
  a.layer.OnReceiveData(rtcp.data(), rtcp.size());
  EXPECT_EQ(2u, a.delivered.size());
  // An ACK shorter than its fixed part, and one whose NACK block is cut, read nothing past the end.
  const Bytes short_ack = {0x9E, 204, 0, 2, 0, 0, 0, 0, 'A', 'C', 'K', 0};
  a.layer.OnReceiveData(short_ack.data(), short_ack.size());
  // Flag 0x40 announces a NACK block in bytes 16 to 20, but the 19 bytes end after its start
  // number. Neither of the two ACKs reaches the callback, so the delivered count stays at 2.
  const Bytes cut_nack = {0x9E, 204, 0, 4, 0, 0, 0, 0, 'A', 'C', 'K', 0, 3, 0x40, 0, 0, 9, 0, 1};
  a.layer.OnReceiveData(cut_nack.data(), cut_nack.size());
  EXPECT_EQ(2u, a.delivered.size());
}

}  // namespace
}  // namespace oxunet
