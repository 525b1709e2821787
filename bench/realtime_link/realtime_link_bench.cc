// The two publishing roads side by side on the same emulated link: the real-time pusher (RTP with
// pacing, retransmission and congestion control, to the fake media server with GStreamer behind
// it) and the RTMP pusher (one TCP connection to nginx-rtmp). The link is real: two network
// namespaces joined by vde-wirefilter (rate and loss on the publisher's direction, the
// propagation delay both ways). The servers run in side B; each push runs in a child process of
// this driver that lives in side A, so every socket the pushers make is there.
//
// Both roads get the same media, made by ffmpeg at a fixed rate about 60 % of the link's (video,
// plus 64 kbit/s AAC; one case sends more than the link carries), fed in real time; neither
// source follows an estimate, so the utilisation shows what each road delivers of a given load.
// Every video frame carries its capture time in an SEI NAL unit ahead of its slices; the figures
// are read from what arrived in side B:
//   delay        capture time to the arrival of the frame's last byte (the server's capture of
//                the RTP for the real-time road; for RTMP, tshark's capture of side B's
//                interface, rebuilt into the byte stream TCP hands to nginx, in order);
//   arrived      frames whose capture time was read at the receiver, of those sent;
//   utilisation  application bytes that arrived (RTP and RTCP with padding, or the RTMP chunk
//                stream) per second from 5 s on, over the link's rate;
//   decode       messages of ffmpeg decoding what the receiver kept (GStreamer's depayloaded
//                H.264, nginx's recording).
//
// Usage: bench_realtime_link [seconds=30] [case-name-substring]
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/base/time_utils.h"
#include "media_core/plugin_qel/quor_pusher/quor_pusher_plugin.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_fakes.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_plugin.h"
#include "media_core/plugin_qel/rtmp_pusher/test_media.h"
#include "tests/support/media_tools.h"
#include "tests/support/netns_link.h"
#include "tests/support/nginx_rtmp.h"
#include "tests/support/quor_receiver.h"

namespace {

using avcore::test::MediaFrame;
using Clock = std::chrono::steady_clock;

constexpr char kVersion[] = "Android.PusherSDK.v4.4.1";
constexpr char kMarker[] = "QXT";
constexpr int kFps = 25;
constexpr int kSampleRate = 44100;
constexpr uint32_t kSourceId = 5;
constexpr int64_t kSettleUs = 5000000;

// ---- the push, in a child process inside side A ----

// The pusher plugin of one road with a source plugin feeding it.
template <typename Plugin>
struct Road {
  avcore::MicroCoreHandler handler;
  avcore::test::EventLog events{&handler};
  std::shared_ptr<Plugin> pusher;
  std::shared_ptr<avcore::test::PacketSource> source;

  template <typename Make>
  explicit Road(Make make) : pusher(make(&handler)) {
    source = std::make_shared<avcore::test::PacketSource>(&handler, kSourceId);
    pusher->CommonInit();
    source->CommonInit();
    handler.LinkSourceDest(source, pusher, nullptr);
    source->GetTaskQueue()->Flush(true, true);
  }
  ~Road() {
    source->CommonUnInit();
    pusher->CommonUnInit();
  }
  bool WaitConnected(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (events.Count(0xf0030901) == 0) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
};

// The frame with an SEI (user data unregistered) ahead of its first slice that carries its
// capture time and the bytes of the slices after it: "QXT", 16 digits of microseconds, 8 of the
// size. In the frame itself, so that it cannot part from it in any queue.
std::vector<uint8_t> Stamped(const std::vector<uint8_t>& au, int64_t capture_us) {
  size_t at = 0;
  while (at + 4 < au.size()) {
    const uint32_t n = (uint32_t{au[at]} << 24) | (uint32_t{au[at + 1]} << 16) |
                       (uint32_t{au[at + 2]} << 8) | au[at + 3];
    const int type = au[at + 4] & 0x1f;
    if (type == 1 || type == 5) break;
    at += 4 + n;
  }
  if (at >= au.size()) return au;
  char stamp[64];
  const int n_stamp = std::snprintf(stamp, sizeof(stamp), "%s%016lld%08zu", kMarker,
                                    static_cast<long long>(capture_us), au.size() - at);
  if (n_stamp != 27) return au;
  std::vector<uint8_t> sei = {0x06, 0x05, static_cast<uint8_t>(16 + 27)};
  sei.insert(sei.end(), 16, 0x51);  // the UUID: no zero bytes, so no emulation prevention
  sei.insert(sei.end(), stamp, stamp + 27);
  sei.push_back(0x80);
  std::vector<uint8_t> out(au.begin(), au.begin() + static_cast<std::ptrdiff_t>(at));
  const uint32_t n = static_cast<uint32_t>(sei.size());
  const uint8_t length[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                             static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  out.insert(out.end(), length, length + 4);
  out.insert(out.end(), sei.begin(), sei.end());
  out.insert(out.end(), au.begin() + static_cast<std::ptrdiff_t>(at), au.end());
  return out;
}

// Sends the media in real time from now, every picture stamped with its capture time. Returns
// the wall-clock start of the media.
int64_t Feed(avcore::test::PacketSource* source, const std::vector<MediaFrame>& frames,
             int* pictures) {
  const auto start = Clock::now();
  const int64_t wall = rtc::TimeUTCMicros();
  for (const MediaFrame& f : frames) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(f.offset_us));
    if (f.video && (f.flags & avcore::kPacketFlagConfig) == 0) {
      MediaFrame stamped = f;
      stamped.payload = Stamped(f.payload, wall + f.offset_us);
      source->Send(avcore::test::MakePacket(stamped, wall + f.offset_us));
      ++*pictures;
    } else {
      source->Send(avcore::test::MakePacket(f, wall + f.offset_us));
    }
  }
  return wall;
}

int Push(const std::string& road, const std::string& url, int width, int height, int kbps,
         int max_kbps, int seconds, const std::string& dir) {
  const auto video = avcore::test::MakeH264(dir, width, height, kFps, seconds, 2 * kFps, kbps);
  const auto audio = avcore::test::MakeAac(dir, kSampleRate, 2, seconds);
  if (video.empty() || audio.empty()) return 1;
  const auto frames = avcore::test::Merge(video, audio);
  avcore::PusherInitReq req;
  req.url = url;
  req.audio_sample_rate = kSampleRate;
  req.audio_channels = 2;
  // The application's maximum video bitrate: the real-time road's estimate is bounded by the
  // configured figures, and a source that does not follow the estimate would be held under its
  // own nominal rate (plus audio and packet overhead) if that were the maximum.
  req.video_bitrate = max_kbps * 1000;
  int pictures = 0;
  int64_t wall = 0;
  if (road == "quor") {
    Road<avcore::QuorPusherPlugin> r([](avcore::MicroCoreHandler* h) {
      return std::make_shared<avcore::QuorPusherPlugin>(h, kVersion);
    });
    r.pusher->SetVideoEncoderPluginId(kSourceId);
    if (r.pusher->Init(req) != 0 || r.pusher->Start("") != 0 || !r.WaitConnected(15000)) return 1;
    wall = Feed(r.source.get(), frames, &pictures);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    r.pusher->Interrupt();
    r.pusher->Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    r.pusher->Uninit();
  } else {
    Road<avcore::RtmpPusherPlugin> r([](avcore::MicroCoreHandler* h) {
      return std::make_shared<avcore::RtmpPusherPlugin>(h, avcore::RtmpPusherPlugin::kPluginId,
                                                        kVersion);
    });
    // As the engine configures it: a queue of a group of pictures and a second.
    req.max_video_list_size = std::max(100, 2 * kFps * kFps + 1);
    req.drop_keep_video_list_size = kFps;
    if (r.pusher->Init(req) != 0 || r.pusher->Start(url) != 0 || !r.WaitConnected(15000)) return 1;
    wall = Feed(r.source.get(), frames, &pictures);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    r.pusher->GetTaskQueue()->Flush(true, true);
    r.pusher->Reset();
    r.pusher->Uninit();
  }
  std::printf("SENT pictures=%d start_us=%lld end_us=%lld\n", pictures,
              static_cast<long long>(wall),
              static_cast<long long>(wall + static_cast<int64_t>(seconds) * 1000000));
  return 0;
}

// ---- the receiving side ----

// Runs `fn` with this thread in `ns`, then returns it to its own namespace. The children it
// starts are born in `ns`; they die with the thread that started them, so it has to be one
// that lives on (the main thread).
template <typename Fn>
void InNamespace(const std::string& ns, Fn fn) {
  const int own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int fd = open(ns.c_str(), O_RDONLY | O_CLOEXEC);
  if (own >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0) {
    fn();
    if (setns(own, CLONE_NEWNET) != 0) {
      std::fprintf(stderr, "cannot return from %s\n", ns.c_str());
      std::exit(1);
    }
  } else {
    std::fprintf(stderr, "cannot enter %s\n", ns.c_str());
  }
  if (fd >= 0) close(fd);
  if (own >= 0) close(own);
}

struct Figures {
  bool ok = false;
  int sent = 0;
  std::vector<int64_t> delays_us;
  double received_bps = 0;
  int decode_messages = -1;
  int decoded_frames = 0;
};

int64_t Percentile(std::vector<int64_t> v, double q) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))];
}

// "SENT ..." of the child, or false.
bool ReadSent(const std::string& out, int* pictures, int64_t* start_us, int64_t* end_us) {
  const size_t at = out.find("SENT ");
  if (at == std::string::npos) return false;
  long long s = 0, e = 0;
  if (std::sscanf(out.c_str() + at, "SENT pictures=%d start_us=%lld end_us=%lld", pictures, &s,
                  &e) != 3) {
    return false;
  }
  *start_us = s;
  *end_us = e;
  return true;
}

void Decode(const std::string& file, Figures* f) {
  const auto r = qx::test::RunCommand(
      {"ffmpeg", "-v", "error", "-i", file, "-map", "0:v:0", "-f", "null", "-"});
  f->decode_messages = static_cast<int>(std::count(r.err.begin(), r.err.end(), '\n'));
  const auto count = qx::test::RunCommand(
      {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
       "stream=nb_read_frames", "-of", "default=nw=1:nk=1", file});
  f->decoded_frames = std::atoi(count.out.c_str());
}

struct Case {
  std::string name;
  int64_t rate_bps;
  int delay_ms;
  double loss_percent;
  int width;
  int height;
  int video_kbps;
};

int RunChild(const qx_test::NetnsLink& link, const std::vector<std::string>& args,
             std::string* out) {
  std::vector<std::string> argv = {
      "nsenter", "--net=" + link.NamespacePath(qx_test::NetnsLink::kSideA), "/proc/self/exe"};
  // /proc/self/exe of nsenter would be nsenter: name this program instead.
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return -1;
  argv[2] = std::string(self, static_cast<size_t>(n));
  argv.push_back("--push");
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = qx::test::RunCommand(argv);
  *out = r.out;
  if (r.exit_code != 0) std::fprintf(stderr, "push failed (%d): %s\n", r.exit_code, r.err.c_str());
  return r.exit_code;
}

Figures RunQuor(const Case& c, const qx_test::NetnsLink& link, int seconds,
                const std::string& dir) {
  Figures f;
  std::unique_ptr<qx::test::QuorReceiver> receiver;
  InNamespace(link.NamespacePath(qx_test::NetnsLink::kSideB), [&] {
    // The server grants the transport-wide sequence numbers and answers them every 50 ms, as a
    // media server's receiver does.
    receiver = qx::test::QuorReceiver::Start(
        {"--bind", "0.0.0.0", "--twcc-ext-id", "5", "--twcc-feedback-ms", "50"});
  });
  if (!receiver) return f;
  const std::string url =
      receiver->Url("bench", qx_test::NetnsLink::Address(qx_test::NetnsLink::kSideB));
  std::string out;
  int64_t start_us = 0, end_us = 0;
  const int rc = RunChild(
      link,
      {"quor", url, std::to_string(c.width), std::to_string(c.height), std::to_string(c.video_kbps),
       std::to_string(c.rate_bps / 1000), std::to_string(seconds), dir},
      &out);
  receiver->Stop();
  if (rc != 0 || !ReadSent(out, &f.sent, &start_us, &end_us)) return f;
  const auto datagrams = receiver->ClientDatagrams();
  for (const auto& frame : qx::test::FrameArrivals(datagrams, 96, kMarker)) {
    if (frame.second.capture_us >= start_us)
      f.delays_us.push_back(frame.second.complete_us - frame.second.capture_us);
  }
  int64_t bytes = 0;
  for (const auto& d : datagrams) {
    if (d.time_us >= start_us + kSettleUs && d.time_us < end_us) bytes += d.bytes.size();
  }
  f.received_bps = bytes * 8.0 / ((end_us - start_us - kSettleUs) / 1e6);
  Decode(receiver->video_path(), &f);
  f.ok = true;
  return f;
}

// The publisher's byte stream as TCP delivers it to the server: each byte is there once every
// byte before it has arrived (retransmissions fill the holes).
class TcpDelivery {
 public:
  void Add(int64_t time_us, uint64_t offset, const std::string& data) {
    if (offset + data.size() <= stream_.size()) return;
    if (offset > stream_.size()) {
      pending_.emplace(offset, data);
      return;
    }
    stream_ += data.substr(stream_.size() - offset);
    for (auto it = pending_.begin(); it != pending_.end() && it->first <= stream_.size();) {
      if (it->first + it->second.size() > stream_.size())
        stream_ += it->second.substr(stream_.size() - it->first);
      it = pending_.erase(it);
    }
    delivered_.push_back({stream_.size(), time_us});
  }
  const std::string& stream() const { return stream_; }
  // When byte `offset` was handed over; -1 when never.
  int64_t TimeOf(uint64_t offset) const {
    auto it = std::upper_bound(
        delivered_.begin(), delivered_.end(), offset,
        [](uint64_t o, const std::pair<uint64_t, int64_t>& d) { return o < d.first; });
    return it == delivered_.end() ? -1 : it->second;
  }
  // Bytes handed over up to `time_us`.
  uint64_t BytesAt(int64_t time_us) const {
    uint64_t n = 0;
    for (const auto& d : delivered_) {
      if (d.second > time_us) break;
      n = d.first;
    }
    return n;
  }

 private:
  std::string stream_;
  std::map<uint64_t, std::string> pending_;
  std::vector<std::pair<uint64_t, int64_t>> delivered_;  // (bytes so far, time)
};

std::string Unhex(const std::string& hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

Figures RunRtmp(const Case& c, const qx_test::NetnsLink& link, int seconds,
                const std::string& dir) {
  Figures f;
  std::unique_ptr<qx::test::NginxRtmp> nginx;
  std::unique_ptr<qx::test::ChildProcess> capture;
  const std::string pcap = dir + "/rtmp.pcap";
  InNamespace(link.NamespacePath(qx_test::NetnsLink::kSideB), [&] {
    nginx = qx::test::NginxRtmp::Start("0.0.0.0");
    if (!nginx) return;
    qx::test::SpawnOptions options;
    options.stdout_path = dir + "/dumpcap.out";
    options.stderr_path = dir + "/dumpcap.out";
    std::string error;
    capture = qx::test::ChildProcess::Spawn(
        {"dumpcap", "-q", "-P", "-i", qx_test::NetnsLink::Interface(qx_test::NetnsLink::kSideB),
         "-f", "tcp dst port " + std::to_string(nginx->port()), "-w", pcap},
        options, &error);
  });
  if (!nginx || !capture) return f;
  for (int i = 0;
       i < 100 &&
       qx::test::ReadFile(dir + "/dumpcap.out").value_or("").find("Capturing") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string url = "rtmp://" +
                          std::string(qx_test::NetnsLink::Address(qx_test::NetnsLink::kSideB)) +
                          ":" + std::to_string(nginx->port()) + "/live/bench";
  std::string out;
  int64_t start_us = 0, end_us = 0;
  const int rc = RunChild(
      link,
      {"rtmp", url, std::to_string(c.width), std::to_string(c.height), std::to_string(c.video_kbps),
       std::to_string(c.rate_bps / 1000), std::to_string(seconds), dir},
      &out);
  capture->Stop(SIGINT, std::chrono::seconds(5));
  if (!nginx->WaitForRecording("bench", std::chrono::seconds(10))) nginx->Stop();
  if (rc != 0 || !ReadSent(out, &f.sent, &start_us, &end_us)) return f;

  const auto r =
      qx::test::RunCommand({"tshark", "-n", "-r", pcap, "-Y", "tcp.len > 0", "-T", "fields", "-e",
                            "frame.time_epoch", "-e", "tcp.seq", "-e", "tcp.payload"});
  TcpDelivery tcp;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string time, seq, payload;
    if (!(fields >> time >> seq >> payload)) continue;
    // The first data byte has the relative sequence number 1.
    tcp.Add(static_cast<int64_t>(std::stod(time) * 1e6), std::stoull(seq) - 1, Unhex(payload));
  }
  const std::string& stream = tcp.stream();
  for (size_t at = stream.find(kMarker); at != std::string::npos;
       at = stream.find(kMarker, at + 1)) {
    if (at + 27 > stream.size()) break;
    const int64_t capture_us = std::atoll(stream.substr(at + 3, 16).c_str());
    const int64_t size = std::atoll(stream.substr(at + 19, 8).c_str());
    if (capture_us < start_us) continue;
    // After the stamp: the SEI's end, the picture's slices and one chunk header byte per 128
    // bytes of the message.
    const uint64_t last = at + static_cast<uint64_t>(28 + size) * 129 / 128;
    const int64_t arrived = tcp.TimeOf(last);
    if (arrived >= 0) f.delays_us.push_back(arrived - capture_us);
  }
  f.received_bps = (tcp.BytesAt(end_us) - tcp.BytesAt(start_us + kSettleUs)) * 8.0 /
                   ((end_us - start_us - kSettleUs) / 1e6);
  Decode(nginx->RecordPath("bench"), &f);
  f.ok = true;
  return f;
}

void Report(const Case& c, const char* road, const Figures& f) {
  if (!f.ok) {
    std::printf("| %s | %s | failed | | | | | |\n", c.name.c_str(), road);
    return;
  }
  std::printf("| %s | %s | %.1f %% | %lld ms | %lld ms | %lld ms | %d / %d | %d (%d frames) |\n",
              c.name.c_str(), road, 100.0 * f.received_bps / c.rate_bps,
              static_cast<long long>(Percentile(f.delays_us, 0.5) / 1000),
              static_cast<long long>(Percentile(f.delays_us, 0.95) / 1000),
              static_cast<long long>(Percentile(f.delays_us, 1.0) / 1000),
              static_cast<int>(f.delays_us.size()), f.sent, f.decode_messages, f.decoded_frames);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Only errors reach stderr (the host log reads this once, at its first line).
  setenv("QX_ANDROID_LOG_LEVEL", "6", 0);
  if (argc == 10 && std::strcmp(argv[1], "--push") == 0) {
    return Push(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                std::atoi(argv[7]), std::atoi(argv[8]), argv[9]);
  }
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const std::string only = argc > 2 ? argv[2] : "";
  const std::vector<Case> cases = {
      {"300 kbit/s, 100 ms, clean", 300000, 100, 0, 320, 180, 120},
      {"300 kbit/s, 100 ms, 2 % loss", 300000, 100, 2, 320, 180, 120},
      {"1 Mbit/s, 50 ms, clean", 1000000, 50, 0, 640, 360, 500},
      {"1 Mbit/s, 50 ms, 2 % loss", 1000000, 50, 2, 640, 360, 500},
      {"1 Mbit/s, 50 ms, 5 % loss", 1000000, 50, 5, 640, 360, 500},
      {"1 Mbit/s, 50 ms, clean, source 1.3 Mbit/s", 1000000, 50, 0, 640, 360, 1250},
      {"5 Mbit/s, 20 ms, clean", 5000000, 20, 0, 1280, 720, 2900},
      {"5 Mbit/s, 20 ms, 2 % loss", 5000000, 20, 2, 1280, 720, 2900},
  };
  std::printf(
      "| link | road | utilisation | delay p50 | delay p95 | delay max | frames arrived | decode "
      "messages |\n|---|---|---|---|---|---|---|---|\n");
  for (const Case& c : cases) {
    if (!only.empty() && c.name.find(only) == std::string::npos) continue;
    qx_test::NetnsLink::Config config;
    config.a_to_b = {c.rate_bps, c.delay_ms, c.loss_percent};
    config.b_to_a = {c.rate_bps, c.delay_ms, 0};
    // A drop-tail queue of half a second, as in the congestion-control set.
    config.queue_bytes = std::max<int64_t>(16000, c.rate_bps / 16);
    std::string why;
    auto link = qx_test::NetnsLink::Create(config, &why);
    if (!link) {
      std::fprintf(stderr, "no emulated link: %s\n", why.c_str());
      return 1;
    }
    qx::test::TempDir dir("qx-rt-link-bench");
    const Figures quor = RunQuor(c, *link, seconds, dir.path());
    Report(c, "real-time (quor)", quor);
    const Figures rtmp = RunRtmp(c, *link, seconds, dir.path());
    Report(c, "RTMP", rtmp);
    if (quor.ok && rtmp.ok && !quor.delays_us.empty() && !rtmp.delays_us.empty()) {
      std::printf("|  | ratio real-time / RTMP | %.2f | %.2f | %.2f | | | |\n",
                  quor.received_bps / rtmp.received_bps,
                  static_cast<double>(Percentile(quor.delays_us, 0.5)) /
                      std::max<int64_t>(1, Percentile(rtmp.delays_us, 0.5)),
                  static_cast<double>(Percentile(quor.delays_us, 0.95)) /
                      std::max<int64_t>(1, Percentile(rtmp.delays_us, 0.95)));
    }
  }
  return 0;
}
