// The signalling session against the fake media server over real UDP on loopback, with the
// server's capture dissected by tshark.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl_signaling.h"
#include "media_core/QelNetSDK/netsdk/signaling/signaling_test_peer.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "tests/support/media_tools.h"
#include "tests/support/quor_receiver.h"

namespace oxunet {
namespace {

using testing_peer::Owner;

struct Captured {
  double time_s;
  bool from_client;
  int subtype;
  int kind;  // of the message header, -1 when there is none
};

class FakeServerRun {
 public:
  FakeServerRun(int32_t mode, const std::vector<std::string>& faults) {
    std::vector<std::string> argv = {
        "python3",   QX_FAKE_MEDIA_SERVER,     "--stream-mode", std::to_string(mode),
        "--capture", dir_.File("signal.pcap"), "--run-seconds", "60"};
    argv.insert(argv.end(), faults.begin(), faults.end());
    qx::test::SpawnOptions options;
    options.stdout_path = dir_.File("server.out");
    options.stderr_path = dir_.File("server.err");
    std::string error;
    server_ = qx::test::ChildProcess::Spawn(argv, options, &error);
    EXPECT_NE(server_, nullptr) << error;
    port_ = qx::test::WaitForPortLine(dir_.File("server.out"), server_.get(), 10000);
    EXPECT_NE(port_, 0) << qx::test::ReadFile(dir_.File("server.err")).value_or("");
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  }

  ~FakeServerRun() {
    // SIGTERM, so the server stops the GStreamer receiver it started.
    if (server_ && server_->Running()) server_->Stop();
    if (fd_ >= 0) close(fd_);
    if (!malformed_taken_) qx::test::ExpectNoMalformedPackets(Output());
  }

  // The server's "MALFORMED" lines so far (waiting up to `wait_ms` for `count` of them); a test
  // that sends malformed packets on purpose takes them, and the run no longer fails on them.
  std::vector<std::string> TakeMalformed(size_t count, int64_t wait_ms) {
    malformed_taken_ = true;
    std::vector<std::string> lines;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    do {
      lines.clear();
      std::istringstream text(Output());
      std::string line;
      while (std::getline(text, line))
        if (line.rfind("MALFORMED ", 0) == 0) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return lines;
  }

  std::string Output() const { return qx::test::ReadFile(dir_.File("server.out")).value_or(""); }

  // Ticks the session every 10 ms on the real clock, moving datagrams both ways, until `done`
  // or `limit_ms`.
  template <class Done>
  void Drive(PavlSignaling* session, Owner* owner, int64_t limit_ms, Done done) {
    const mrtc::Clock* const clock = mrtc::Clock::GetRealTimeClock();
    const int64_t start = clock->TimeInMilliseconds();
    // What the session sent before the run, then each datagram the moment it is sent.
    for (const testing_peer::Bytes& packet : owner->sent)
      send(fd_, packet.data(), packet.size(), 0);
    owner->on_send = [this](const testing_peer::Bytes& packet) {
      send(fd_, packet.data(), packet.size(), 0);
    };
    while (clock->TimeInMilliseconds() - start < limit_ms && !done()) {
      session->OnTimer();
      uint8_t packet[4096];
      for (;;) {
        const ssize_t got = recv(fd_, packet, sizeof(packet), 0);
        if (got <= 0) break;
        ByteDataMsg msg(SignalingBufferRef(
            new avbase::RefCountedBuffer(packet, static_cast<uint32_t>(got), false)));
        session->OnReceiveByteData(&msg);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    owner->on_send = nullptr;
  }

  // Stops the server and dissects its capture.
  std::vector<Captured> Dissect() {
    if (server_) server_->Stop();
    const std::string port = std::to_string(port_);
    qx::test::CommandResult result = qx::test::RunCommand(
        {"tshark", "-r", dir_.File("signal.pcap"), "-d", "udp.port==" + port + ",rtcp", "-T",
         "fields", "-E", "separator=,", "-e", "frame.time_relative", "-e", "udp.dstport", "-e",
         "rtcp.app.subtype", "-e", "rtcp.app.data"});
    EXPECT_TRUE(qx::test::Succeeded(result));
    std::vector<Captured> out;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string time, dst, subtype;
      std::getline(fields, time, ',');
      std::getline(fields, dst, ',');
      std::getline(fields, subtype, ',');
      std::string data;
      std::getline(fields, data, ',');
      if (subtype.empty()) continue;
      // tshark prints the data as hex, with or without colons.
      data.erase(std::remove(data.begin(), data.end(), ':'), data.end());
      int kind = -1;
      // Version 3 has the 4-byte reliability head between the version and the kind byte.
      const size_t at = data.compare(0, 2, "03") == 0 ? 5 : 1;
      if (data.size() >= 2 * (at + 1)) kind = std::stoi(data.substr(2 * at, 2), nullptr, 16) & 0x0F;
      out.push_back(Captured{std::stod(time), dst == port, std::stoi(subtype), kind});
    }
    return out;
  }

  // One datagram to the server; every datagram it has relayed so far.
  void SendRaw(const std::vector<uint8_t>& packet) { send(fd_, packet.data(), packet.size(), 0); }
  std::vector<std::vector<uint8_t>> ReceiveAll() {
    std::vector<std::vector<uint8_t>> out;
    uint8_t packet[4096];
    for (;;) {
      const ssize_t got = recv(fd_, packet, sizeof(packet), 0);
      if (got <= 0) break;
      out.emplace_back(packet, packet + got);
    }
    return out;
  }

  std::string ServerLog() { return qx::test::ReadFile(dir_.File("server.out")).value_or(""); }

 private:
  qx::test::TempDir dir_{"qx-fake-server"};
  std::unique_ptr<qx::test::ChildProcess> server_;
  int port_ = 0;
  int fd_ = -1;
  bool malformed_taken_ = false;
};

// Times of the packets of `subtype` one way (requests only when `kind` is 0).
std::vector<double> Times(const std::vector<Captured>& packets, int subtype, bool from_client,
                          int kind = -1) {
  std::vector<double> out;
  for (const Captured& p : packets) {
    if (p.subtype == subtype && p.from_client == from_client && (kind < 0 || p.kind == kind)) {
      out.push_back(p.time_s);
    }
  }
  return out;
}

void PublishOneTrack(PavlSignaling* session) {
  StreamParam param;
  param.url_ = "rtc://fake/live/1";
  param.audio_track_count_ = 1;
  param.audio_tracks_[0].track_label_ = "audio";
  session->Publish(StreamPubMsg(param), "fake-pub");
}

TEST(SignalingFakeServerTest, ReliablePublishWithTwoLostPacketsConnectsAndKeepsHeartbeat) {
  FakeServerRun run(0, {"--drop-first", "2"});
  PavlSignaling session(0);
  Owner owner(mrtc::Clock::GetRealTimeClock());
  session.SetCallback(&owner);
  PublishOneTrack(&session);
  run.Drive(&session, &owner, 7000, [] { return false; });
  ASSERT_EQ(owner.Results().size(), 1u) << run.ServerLog();
  EXPECT_EQ(owner.Results()[0].kind, "pub");
  EXPECT_EQ(owner.Results()[0].code, 0);

  const std::vector<Captured> packets = run.Dissect();
  const std::vector<double> pubs = Times(packets, 1, true, 0);
  // Every send of the command is counted, the lost ones too.
  EXPECT_EQ(owner.Results()[0].status.send_count_, static_cast<int32_t>(pubs.size()));
  // The first two are lost; the reliable layer resends 50 ms and then 100 ms later. The server
  // stamps what it reads, so a loaded machine blurs the gaps by some milliseconds either way.
  ASSERT_GE(pubs.size(), 3u);
  EXPECT_GE(pubs[1] - pubs[0], 0.030);
  EXPECT_LT(pubs[1] - pubs[0], 1.0);
  EXPECT_GE(pubs[2] - pubs[1], 0.075);
  EXPECT_LT(pubs[2] - pubs[1], 1.0);
  // ACKs both ways: the server's for the client's messages and the client's for the answers.
  EXPECT_FALSE(Times(packets, 30, false).empty());
  EXPECT_FALSE(Times(packets, 30, true).empty());
  const std::vector<double> beats = Times(packets, 7, true, 0);
  ASSERT_GE(beats.size(), 2u);
  for (size_t i = 1; i < beats.size(); ++i) {
    EXPECT_GE(beats[i] - beats[i - 1], 1.9);
    EXPECT_LT(beats[i] - beats[i - 1], 3.0);
  }
  EXPECT_TRUE(owner.EventTimes(13).empty());
}

TEST(SignalingFakeServerTest, RecorderPublishToSilentServerFailsWithCodeSix) {
  FakeServerRun run(1, {"--silent"});
  PavlSignaling session(1);
  Owner owner(mrtc::Clock::GetRealTimeClock());
  session.SetCallback(&owner);
  const int64_t start = mrtc::Clock::GetRealTimeClock()->TimeInMilliseconds();
  PublishOneTrack(&session);
  run.Drive(&session, &owner, 15000, [&owner] { return !owner.Results().empty(); });
  ASSERT_EQ(owner.Results().size(), 1u);
  EXPECT_EQ(owner.Results()[0].code, kSignalResultTimeout);
  const int64_t elapsed = owner.Results()[0].at_ms - start;
  EXPECT_GT(elapsed, 4000);
  EXPECT_LT(elapsed, 8000);
  const std::vector<Captured> packets = run.Dissect();
  const std::vector<double> pubs = Times(packets, 1, true, 0);
  EXPECT_LE(pubs.size(), 40u);
  EXPECT_GE(pubs.size(), 2u);
  EXPECT_EQ(owner.Results()[0].status.send_count_, static_cast<int32_t>(pubs.size()));
}

TEST(SignalingFakeServerTest, CookieAnswerIsRetriedAndConnects) {
  for (int32_t mode : {0, 1}) {
    FakeServerRun run(mode, {"--stream-code", "601", "--trace-id", "trace-9"});
    PavlSignaling session(mode);
    Owner owner(mrtc::Clock::GetRealTimeClock());
    session.SetCallback(&owner);
    PublishOneTrack(&session);
    run.Drive(&session, &owner, 5000, [&owner] { return !owner.Results().empty(); });
    ASSERT_EQ(owner.Results().size(), 1u) << mode;
    EXPECT_EQ(owner.Results()[0].code, 0) << mode;
    ASSERT_EQ(owner.EventTimes(11).size(), 1u);
    for (const testing_peer::Event& e : owner.Events()) {
      if (e.code == 11) {
        EXPECT_EQ(e.text, "trace-9");
      }
    }
    EXPECT_EQ(owner.EventTimes(6).size(), 1u);
    EXPECT_EQ(Times(run.Dissect(), 1, true, 0).size(), 2u) << mode;
  }
}

// Our writer's publish as it leaves the session, then with one field encoded wrong, as a fault of
// the writer would leave it: the server takes the first and refuses each of the others, naming
// the field.
TEST(SignalingFakeServerTest, APublishWithOneFieldEncodedWrongIsRefusedByName) {
  for (int32_t mode : {0, 1}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    PavlSignaling session(mode);
    Owner owner(mrtc::Clock::GetRealTimeClock());
    session.SetCallback(&owner);
    PublishOneTrack(&session);
    ASSERT_FALSE(owner.sent.empty());
    const testing_peer::Bytes pub = owner.sent[0];
    ASSERT_GE(pub.size(), 24u);
    const size_t body = mode == 0 ? 20 : 16;  // the first element: after the (reliable) header
    struct Flip {
      const char* name;
      std::function<void(testing_peer::Bytes*)> apply;
      const char* reason;
    };
    std::vector<Flip> flips = {
        {"length one word long", [](testing_peer::Bytes* p) { ++(*p)[3]; }, "runs past"},
        {"length one word short", [](testing_peer::Bytes* p) { --(*p)[3]; }, "MALFORMED"},
        {"name", [](testing_peer::Bytes* p) { (*p)[11] = 'X'; }, "named"},
        {"version byte", [](testing_peer::Bytes* p) { (*p)[12] = 4; }, "version 4"},
        {"element length",
         [body](testing_peer::Bytes* p) {
           (*p)[body + 2] = static_cast<uint8_t>((*p)[body + 2] + 1);
         },
         "elements end"},
    };
    if (mode == 0) {
      flips.push_back(
          {"reliable flag", [](testing_peer::Bytes* p) { (*p)[13] = 0x11; }, "reliability head"});
    }
    FakeServerRun run(mode, {});
    run.SendRaw(pub);
    for (const Flip& flip : flips) {
      testing_peer::Bytes wrong = pub;
      flip.apply(&wrong);
      run.SendRaw(wrong);
    }
    const std::vector<std::string> lines = run.TakeMalformed(flips.size(), 5000);
    ASSERT_EQ(lines.size(), flips.size()) << run.ServerLog();
    for (size_t i = 0; i < flips.size(); ++i)
      EXPECT_NE(lines[i].find(flips[i].reason), std::string::npos)
          << flips[i].name << ": " << lines[i];
    // The untouched publish was taken and answered.
    EXPECT_NE(run.ServerLog().find("RECV PUB"), std::string::npos) << run.ServerLog();
  }
}

// Reliable messages out of order: the server's ACKs carry the SACK block (this number and the
// stored ones before it) and, with two or more numbers missing, the NACK block, laid out as the
// client's reliable layer reads them.
TEST(SignalingFakeServerTest, OutOfOrderMessagesAreAnsweredWithSackAndNackBlocks) {
  FakeServerRun run(0, {});
  auto heartbeat = [](uint16_t sn) {
    // HEBT, version 3, reliable head with `sn`, a request (kind 0) with message id `sn`, one
    // element (tag 1, one byte); 24 bytes, the RTCP length 5.
    const uint8_t high = static_cast<uint8_t>(sn >> 8), low = static_cast<uint8_t>(sn);
    testing_peer::Bytes p = {0x87, 204, 0, 5, 0, 0, 0, 1, 'H', 'E', 'B', 'T'};
    const testing_peer::Bytes rest = {3, 0x10, 0, high, low, 0, high, low, 1, 0, 1, 0x01};
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
  };
  struct Step {
    uint16_t sn;
    testing_peer::Bytes ack;
  } steps[] = {
      // In order: ACK 0, no block (byte 16 zero, 0xFF fill).
      {0, {0x9e, 204, 0, 4, 0, 0, 0, 0, 'A', 'C', 'K', 0, 3, 0x00, 0, 0, 0, 0xff, 0xff, 0xff}},
      // 2 before 1: ACK 0 with SACK 2 (mask 0), no NACK for a single missing number.
      {2, {0x9e, 204, 0, 4, 0, 0, 0, 0, 'A', 'C', 'K', 0, 3, 0x80, 0, 0, 0, 2, 0, 0}},
      // 5: SACK from 2 with 5 (bit 2), NACK of 3 and 4 (start 3, bit 0).
      {5,
       {0x9e, 204, 0, 5, 0, 0, 0, 0, 'A', 'C', 'K', 0, 3, 0xc0, 0, 0, 0, 2, 0x04, 1, 0, 3, 0, 1}},
      // 1 fills the first gap: 1 and 2 are delivered, ACK 2, no block.
      {1, {0x9e, 204, 0, 4, 0, 0, 0, 0, 'A', 'C', 'K', 0, 3, 0x00, 0, 2, 0, 0xff, 0xff, 0xff}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("sn " + std::to_string(step.sn));
    run.SendRaw(heartbeat(step.sn));
    testing_peer::Bytes ack;
    for (int i = 0; i < 200 && ack.empty(); ++i) {
      for (const auto& p : run.ReceiveAll())
        if (p.size() >= 12 && (p[0] & 0x1f) == 30) ack = p;
      if (ack.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ack, step.ack);
  }
}

uint32_t Read32(const std::vector<uint8_t>& p, size_t at) {
  return (static_cast<uint32_t>(p[at]) << 24) | (p[at + 1] << 16) | (p[at + 2] << 8) | p[at + 3];
}

TEST(SignalingFakeServerTest, MediaGoesToGStreamerAndItsFeedbackComesBack) {
  FakeServerRun run(1, {"--gst-video", "H264"});
  constexpr uint32_t kSsrc = 0x11223344;
  constexpr uint16_t kLostSeq = 27;
  bool report = false;
  bool nack = false;
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  // GStreamer starts in the background: keep sending until both kinds of feedback came back.
  for (int round = 0; round < 1500 && !(report && nack); ++round) {
    for (int i = 0; i < 3; ++i, ++seq) {
      // Lose one packet of every 40 so the jitter buffer asks for it again.
      if (seq % 40 == kLostSeq % 40) continue;
      std::vector<uint8_t> rtp = {0x80,
                                  0x80 | 96,
                                  static_cast<uint8_t>(seq >> 8),
                                  static_cast<uint8_t>(seq),
                                  static_cast<uint8_t>(timestamp >> 24),
                                  static_cast<uint8_t>(timestamp >> 16),
                                  static_cast<uint8_t>(timestamp >> 8),
                                  static_cast<uint8_t>(timestamp),
                                  0x11,
                                  0x22,
                                  0x33,
                                  0x44,
                                  0x65};
      rtp.resize(120, 0x5A);
      run.SendRaw(rtp);
    }
    timestamp += 3000;
    for (const std::vector<uint8_t>& rtcp : run.ReceiveAll()) {
      for (size_t at = 0; at + 12 <= rtcp.size();) {
        const size_t length = ((rtcp[at + 2] << 8 | rtcp[at + 3]) + 1) * 4;
        if (at + length > rtcp.size()) break;
        const int type = rtcp[at + 1];
        const int count = rtcp[at] & 0x1F;
        // A receiver report (its blocks, when it has any, about our stream; a loaded machine
        // may leave them out), and a generic NACK naming a lost sequence number.
        if (type == 201 && (count == 0 || (length >= 32 && Read32(rtcp, at + 8) == kSsrc))) {
          report = true;
        }
        if (type == 205 && count == 1 && length >= 16 && Read32(rtcp, at + 8) == kSsrc) {
          const uint16_t pid = static_cast<uint16_t>(rtcp[at + 12] << 8 | rtcp[at + 13]);
          nack = nack || pid % 40 == kLostSeq % 40;
        }
        at += length;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(report);
  EXPECT_TRUE(nack);
}

}  // namespace
}  // namespace oxunet
