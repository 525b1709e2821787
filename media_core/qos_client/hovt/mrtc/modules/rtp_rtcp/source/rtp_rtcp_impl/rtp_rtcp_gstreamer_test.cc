// H.264 at 30 fps from the RTP/RTCP module, paced on the engine's threads, to GStreamer's rtpbin
// behind a relay that drops 2 % of the RTP datagrams. rtpjitterbuffer asks for the missing
// packets with NACKs; the module answers them; what rtpbin delivers must decode to exactly the
// pictures of the source stream. tshark reads what the module sent: one stream, 3000 ticks per
// frame, and as many resends and padding packets as the module's counters say.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/nack.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_pcap_test_util.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/udp_test_socket.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_impl/paced_module_test_util.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_impl/payload_router.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_impl/rtp_rtcp.h"
#include "tests/support/media_tools.h"
#include "tests/support/test_kit.h"

namespace mrtc_qos {
namespace {

using qx::test::RunCommand;
using qx::test::Succeeded;
using rtcp::test::FreePort;
using rtcp::test::UdpSocket;

constexpr uint32_t kSsrc = 0x2A2B2C2D;
constexpr int kPayloadType = 96;
constexpr int kFrames = 150;  // 5 s at 30 fps
constexpr double kDropRate = 0.02;

// Forwards datagrams from its socket to `destination`, dropping each with kDropRate (seeded, so
// a run drops the same share every time). Remembers the sequence numbers it dropped.
class DroppingRelay {
 public:
  explicit DroppingRelay(int destination) : destination_(destination), random_(38) {}
  ~DroppingRelay() { Stop(); }
  int port() const { return socket_.port(); }
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<uint16_t> dropped() {
    std::lock_guard<std::mutex> lock(lock_);
    return dropped_;
  }
  size_t forwarded() {
    std::lock_guard<std::mutex> lock(lock_);
    return forwarded_;
  }

 private:
  void Run() {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    while (running_) {
      std::vector<uint8_t> data = socket_.Receive(std::chrono::milliseconds(5));
      if (data.size() < 12) continue;
      std::lock_guard<std::mutex> lock(lock_);
      if (uniform(random_) < kDropRate) {
        dropped_.push_back(rtcp::ReadU16(&data[2]));
        continue;
      }
      socket_.SendTo(destination_, data);
      ++forwarded_;
    }
  }

  UdpSocket socket_;
  const int destination_;
  std::mt19937 random_{qx::test::TestSeed(std::mt19937::default_seed)};
  std::atomic<bool> running_{true};
  std::thread thread_;
  std::mutex lock_;
  std::vector<uint16_t> dropped_;
  size_t forwarded_ = 0;
};

// Our side of the network: RTP to the relay, RTCP straight to rtpbin, everything sent kept for
// the capture file.
class Network : public RtpTransport, public Transport {
 public:
  Network(UdpSocket* socket, int rtp_port, int rtcp_port)
      : socket_(socket), rtp_port_(rtp_port), rtcp_port_(rtcp_port) {}
  bool SendRtp(const uint8_t* data, size_t size, const PacketOptions&) override {
    std::vector<uint8_t> packet(data, data + size);
    {
      std::lock_guard<std::mutex> lock(lock_);
      sent_.push_back(packet);
    }
    return socket_->SendTo(rtp_port_, packet);
  }
  bool SendRtcp(const uint8_t* data, size_t size) override {
    return socket_->SendTo(rtcp_port_, std::vector<uint8_t>(data, data + size));
  }
  std::vector<std::vector<uint8_t>> sent() {
    std::lock_guard<std::mutex> lock(lock_);
    return sent_;
  }

 private:
  UdpSocket* const socket_;
  const int rtp_port_;
  const int rtcp_port_;
  std::mutex lock_;
  std::vector<std::vector<uint8_t>> sent_;
};

// The counters the module reports after every packet, as a send stream keeps them.
class CountersObserver : public StreamDataCountersCallback {
 public:
  void DataCountersUpdated(const StreamDataCounters& counters, uint32_t ssrc) override {
    std::lock_guard<std::mutex> lock(lock_);
    last_[ssrc] = counters;
  }
  StreamDataCounters last(uint32_t ssrc) {
    std::lock_guard<std::mutex> lock(lock_);
    return last_[ssrc];
  }

 private:
  std::mutex lock_;
  std::map<uint32_t, StreamDataCounters> last_;
};

// The access units of an Annex B stream made with access unit delimiters (not sent).
std::vector<std::vector<std::string>> AccessUnits(const std::string& stream) {
  std::vector<std::vector<std::string>> units;
  for (const std::string& nalu : qx::test::SplitAnnexB(stream)) {
    if (nalu.empty()) continue;
    if ((nalu[0] & 0x1F) == 9) {
      units.emplace_back();
      continue;
    }
    if (units.empty()) units.emplace_back();
    units.back().push_back(nalu);
  }
  return units;
}

// Fixed header, CSRCs and the header extension block of a serialised RTP packet.
size_t HeaderSize(const std::vector<uint8_t>& packet) {
  size_t size = 12 + 4 * (packet[0] & 0x0F);
  if (packet[0] & 0x10) size += 4 + 4 * rtcp::ReadU16(&packet[size + 2]);
  return size;
}

// The P bit set and nothing but padding after the header.
bool IsPaddingOnly(const std::vector<uint8_t>& packet) {
  return (packet[0] & 0x20) && HeaderSize(packet) + packet.back() == packet.size();
}

// ffmpeg's per-frame checksums of the decoded pictures; empty with a failure when it complains.
std::vector<std::string> DecodedFrameHashes(const std::string& path) {
  qx::test::CommandResult result =
      RunCommand({"ffmpeg", "-v", "error", "-i", path, "-f", "framemd5", "-"});
  EXPECT_TRUE(Succeeded(result));
  EXPECT_EQ("", result.err) << path;
  std::vector<std::string> hashes;
  size_t at = 0;
  while (at < result.out.size()) {
    size_t end = result.out.find('\n', at);
    if (end == std::string::npos) end = result.out.size();
    const std::string line = result.out.substr(at, end - at);
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
    at = end + 1;
  }
  return hashes;
}

TEST(RtpRtcpGstreamerTest, NacksThroughALossyLinkAreAnsweredAndTheStreamDecodes) {
  qx::test::TempDir dir("qx-rtp-module-gst");
  const std::string source = dir.File("source.h264");
  ASSERT_TRUE(Succeeded(RunCommand({"ffmpeg",       "-v",
                                    "error",        "-y",
                                    "-f",           "lavfi",
                                    "-i",           "testsrc2=size=640x360:rate=30",
                                    "-frames:v",    std::to_string(kFrames),
                                    "-pix_fmt",     "yuv420p",
                                    "-bf",          "0",
                                    "-g",           "60",
                                    "-c:v",         "libx264",
                                    "-preset",      "veryfast",
                                    "-b:v",         "1M",
                                    "-x264-params", "aud=1",
                                    "-f",           "h264",
                                    source})));
  const std::vector<std::vector<std::string>> units =
      AccessUnits(qx::test::ReadFile(source).value_or(""));
  ASSERT_EQ(static_cast<size_t>(kFrames), units.size());
  const std::vector<std::string> source_hashes = DecodedFrameHashes(source);
  ASSERT_EQ(static_cast<size_t>(kFrames), source_hashes.size());

  UdpSocket media_socket;  // RTP and RTCP out, rtpbin's RTCP in
  const int gst_rtp_port = FreePort();
  const int gst_rtcp_port = FreePort();
  DroppingRelay relay(gst_rtp_port);
  relay.Start();

  const std::string received = dir.File("received.h264");
  qx::test::SpawnOptions options;
  options.stdout_path = dir.File("gst.out");
  options.stderr_path = dir.File("gst.err");
  std::string error;
  auto gst = qx::test::ChildProcess::Spawn(
      rtcp::test::RtpbinReceiverCommand(
          {"rtp-profile=avpf", "do-retransmission=true", "latency=1000"}, gst_rtp_port,
          "application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,payload=" +
              std::to_string(kPayloadType),
          gst_rtcp_port, media_socket.port(),
          {"rtph264depay", "!", "video/x-h264,stream-format=byte-stream", "!", "filesink",
           "location=" + received, "buffer-mode=2"}),
      options, &error);
  ASSERT_TRUE(gst) << error;
  // rtpbin has bound its ports once it answers our first report; give it a moment to start.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(gst->Running()) << qx::test::ReadFile(dir.File("gst.err")).value_or("");

  mrtc::Clock* clock = mrtc::Clock::GetRealTimeClock();
  Network network(&media_socket, relay.port(), gst_rtcp_port);
  // Room for the media and a steady trickle of padding between frames.
  test::PacedModule paced(clock, &network, &network, 4000000, 100000);
  RtpRtcp* module = paced.module();
  module->SetSSRC(kSsrc);
  module->SetCNAME("qx-module");
  module->RegisterVideoSendPayload(kPayloadType, "H264");
  // The packet router pads only through modules with bandwidth-estimation extensions.
  ASSERT_EQ(0, module->RegisterSendRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5));
  module->SetRTCPStatus(RtcpMode::kCompound);
  module->SetStorePacketsStatus(true, 1000);
  CountersObserver counters_observer;
  module->RegisterSendChannelRtpStatisticsCallback(&counters_observer);
  PayloadRouter payload_router({module}, kPayloadType);
  payload_router.SetActive(true);
  paced.Start();

  // rtpbin's RTCP: every datagram goes to the module; the NACKed numbers are kept.
  std::mutex nack_lock;
  std::set<uint16_t> nacked;
  size_t nack_packets = 0;
  std::atomic<bool> receiving{true};
  std::thread rtcp_thread([&] {
    while (receiving) {
      std::vector<uint8_t> datagram = media_socket.Receive(std::chrono::milliseconds(5));
      if (datagram.empty()) continue;
      const uint8_t* at = datagram.data();
      const uint8_t* end = at + datagram.size();
      rtcp::CommonHeader header;
      while (at < end && header.Parse(at, end - at)) {
        rtcp::Nack nack;
        if (header.type() == 205 && header.fmt() == rtcp::Nack::kFeedbackMessageType &&
            nack.Parse(header)) {
          std::lock_guard<std::mutex> lock(nack_lock);
          ++nack_packets;
          nacked.insert(nack.packet_ids().begin(), nack.packet_ids().end());
        }
        at = header.NextPacket();
      }
      module->IncomingRtcpPacket(datagram.data(), datagram.size());
    }
  });
  // Joined on every way out, before the module it feeds goes.
  struct JoinOnExit {
    std::atomic<bool>* running;
    std::thread* thread;
    ~JoinOnExit() {
      *running = false;
      if (thread->joinable()) thread->join();
    }
  } join_rtcp_thread{&receiving, &rtcp_thread};

  // 30 frames a second on the real clock.
  uint32_t max_nack_rate = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < kFrames; ++f) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(f * 33333));
    std::string frame;
    RTPFragmentationHeader fragmentation;
    for (const std::string& nalu : units[f]) {
      fragmentation.Add(frame.size(), nalu.size());
      frame += nalu;
    }
    bool key = false;
    for (const std::string& nalu : units[f]) key |= (nalu[0] & 0x1F) == 5;
    EncodedImage image;
    image.buffer_ = reinterpret_cast<const uint8_t*>(frame.data());
    image.length_ = image.size_ = frame.size();
    image.frame_type_ = key ? kVideoFrameKey : 4;
    image.timestamp_ = static_cast<uint32_t>(f) * 3000;
    image.capture_time_ms_ = clock->TimeInMilliseconds();
    CodecSpecificInfo info;
    info.codec_type = kVideoCodecH264;
    info.h264.picture_id = static_cast<int16_t>(f);
    ASSERT_EQ(EncodedImageCallback::Result::OK,
              payload_router.OnEncodedImage(image, &info, &fragmentation).error)
        << "frame " << f;
    uint32_t total = 0, video = 0, fec = 0, nack = 0, redundant = 0;
    module->BitrateSent(&total, &video, &fec, &nack, &redundant);
    max_nack_rate = std::max(max_nack_rate, nack);
  }
  // The jitter buffer holds a second; let the last NACKs and resends settle.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const int gst_exit = gst->Stop(SIGINT, std::chrono::seconds(10));
  receiving = false;
  rtcp_thread.join();
  paced.Stop();
  relay.Stop();
  EXPECT_EQ(0, gst_exit) << qx::test::ReadFile(dir.File("gst.err")).value_or("");

  const std::vector<std::vector<uint8_t>> sent = network.sent();
  const std::vector<uint16_t> dropped = relay.dropped();
  // 2 % of several hundred datagrams: the link did lose some.
  ASSERT_GE(dropped.size(), 3u);
  std::map<uint16_t, int> copies;
  std::set<uint16_t> padding_seqs;
  for (const auto& packet : sent) {
    const uint16_t seq = rtcp::ReadU16(&packet[2]);
    ++copies[seq];
    if (IsPaddingOnly(packet)) padding_seqs.insert(seq);
  }
  size_t dropped_media = 0;
  {
    std::lock_guard<std::mutex> lock(nack_lock);
    EXPECT_GT(nack_packets, 0u);
    for (uint16_t seq : dropped) {
      // Each lost media packet was asked for and answered (a number the link dropped twice was
      // asked for again and sent a third time). Padding is never kept for resending, and
      // whether rtpbin asks for a lost one depends on its timing.
      if (padding_seqs.count(seq)) continue;
      ++dropped_media;
      EXPECT_TRUE(nacked.count(seq)) << "not NACKed: " << seq;
      EXPECT_GE(copies[seq], 2) << "not resent: " << seq;
    }
  }
  EXPECT_GE(dropped_media, 3u);

  // What rtpbin delivered decodes to exactly the source's pictures.
  const std::vector<std::string> received_hashes = DecodedFrameHashes(received);
  EXPECT_EQ(source_hashes, received_hashes);

  // tshark on what the module sent.
  const std::string pcap = rtcp::test::WritePcap(dir, sent, gst_rtp_port);
  ASSERT_FALSE(pcap.empty());
  qx::test::TsharkQuery query;
  query.decode_as = {"udp.port==" + std::to_string(gst_rtp_port) + ",rtp"};
  query.fields = {"rtp.ssrc",          "rtp.seq",    "rtp.timestamp", "rtp.padding",
                  "rtp.padding.count", "udp.length", "_ws.malformed"};
  qx::test::TsharkResult result = qx::test::TsharkFields(pcap, query);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(sent.size(), result.rows.size());
  std::set<std::string> ssrcs;
  std::set<uint16_t> seen;
  std::set<uint32_t> frame_timestamps;
  uint64_t resent_packets = 0, resent_bytes = 0;
  uint64_t padding_packets = 0, padding_only_bytes = 0, padding_bytes = 0;
  uint32_t last_ts = 0;
  bool have_ts = false;
  for (size_t i = 0; i < result.rows.size(); ++i) {
    const auto& row = result.rows[i];
    ASSERT_EQ(7u, row.size());
    EXPECT_EQ("", row[6]) << "malformed packet " << i;
    ssrcs.insert(row[0]);
    const uint16_t seq = static_cast<uint16_t>(std::stoul(row[1]));
    const uint32_t ts = static_cast<uint32_t>(std::stoul(row[2]));
    const uint64_t rtp_size = std::stoull(row[5]) - 8;
    const bool padded = row[3] == "1" || row[3] == "True";
    const uint64_t pad = padded ? std::stoull(row[4]) : 0;
    padding_bytes += pad;
    const bool padding_only = padded && HeaderSize(sent[i]) + pad == rtp_size;
    EXPECT_EQ(IsPaddingOnly(sent[i]), padding_only) << "packet " << i;
    if (!seen.insert(seq).second) {
      ++resent_packets;
      resent_bytes += rtp_size;
    } else if (padding_only) {
      ++padding_packets;
      padding_only_bytes += rtp_size;
    } else {
      // Media timestamps (the module's offset included) step 3000 per frame.
      if (have_ts && ts != last_ts) {
        EXPECT_EQ(3000u, ts - last_ts) << "packet " << i;
      }
      last_ts = ts;
      have_ts = true;
      frame_timestamps.insert(ts - module->StartTimestamp());
    }
  }
  EXPECT_EQ(1u, ssrcs.size());
  EXPECT_EQ(static_cast<size_t>(kFrames), frame_timestamps.size());
  EXPECT_GT(padding_packets, 0u);

  printf(
      "sent %zu datagrams, relay dropped %zu (%zu media), %zu NACKs asked for %zu numbers, "
      "%llu resent, %llu padding packets\n",
      sent.size(), dropped.size(), dropped_media, nack_packets, nacked.size(),
      static_cast<unsigned long long>(resent_packets),
      static_cast<unsigned long long>(padding_packets));

  // The module's counters agree with the wire.
  StreamDataCounters rtp, rtx;
  module->GetSendStreamDataCounters(&rtp, &rtx);
  EXPECT_EQ(resent_packets, rtp.retransmitted.packets);
  EXPECT_EQ(resent_bytes, rtp.retransmitted.header_bytes + rtp.retransmitted.payload_bytes +
                              rtp.retransmitted.padding_bytes);
  EXPECT_EQ(padding_only_bytes, rtp.transmitted.oxu_padding_bytes);
  EXPECT_EQ(padding_bytes, rtp.transmitted.padding_bytes);
  EXPECT_EQ(sent.size(), rtp.transmitted.packets);
  EXPECT_EQ(0u, rtx.transmitted.packets);
  // The counters reported after each packet end where the module's own do, and the resends
  // showed in the module's NACK rate while they went out.
  const StreamDataCounters reported = counters_observer.last(kSsrc);
  EXPECT_EQ(rtp.transmitted.packets, reported.transmitted.packets);
  EXPECT_EQ(rtp.retransmitted.packets, reported.retransmitted.packets);
  EXPECT_EQ(rtp.transmitted.oxu_padding_bytes, reported.transmitted.oxu_padding_bytes);
  EXPECT_GT(max_nack_rate, 0u);

  // tshark's stream table: one line for the one SSRC.
  qx::test::CommandResult streams =
      RunCommand({"tshark", "-n", "-r", pcap, "-d",
                  "udp.port==" + std::to_string(gst_rtp_port) + ",rtp", "-q", "-z", "rtp,streams"});
  ASSERT_TRUE(Succeeded(streams));
  size_t lines = 0;
  for (size_t at = streams.out.find("0x2A2B2C2D"); at != std::string::npos;
       at = streams.out.find("0x2A2B2C2D", at + 1))
    ++lines;
  EXPECT_EQ(1u, lines) << streams.out;
}

}  // namespace
}  // namespace mrtc_qos
