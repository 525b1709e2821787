// The whole adaptation loop through the engine's interface: the project's software H.264 encoder
// feeds `hovt_add_video_frame`; the paced RTP goes over an in-process link model (a bottleneck
// whose rate narrows and recovers, with a propagation delay) to a receiver that answers with
// transport-wide feedback through `hovt_incoming_rtcp`; the congestion controller's estimate,
// split by the engine, drives the stream's video strategy, whose status callback sets the
// encoder's rate and picture size. The delivered RTP goes on to GStreamer, and ffprobe reads the
// stream it depacketizes.
//
// The engine runs on the real-time clock (its interface has no clock seam), so the link model is
// driven by real time too and the bounds are wide.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media_core/common/mrtc/common_video/h264/h264_bitstream_parser.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/api/hovt_api.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/adaptation_test_kit.h"
#include "tests/support/emulated_link.h"
#include "tests/support/media_tools.h"
#include "tests/support/transport_feedback_source.h"
#include "tests/support/udp_port.h"

namespace {

using qx::test::CommandResult;
using qx::test::ReadFile;
using qx::test::RunCommand;
using qx::test::Succeeded;
using qx::test::TempDir;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFps = 15;
constexpr uint32_t kSsrc = 0x5151;
constexpr int kPayloadType = 96;
constexpr int kSeconds = 50;
// The link: wide, then a narrow stretch whose rate wavers every 2 s as a real narrow path does,
// then wide again. (The video strategy tries one adaptation per target bitrate, so a target
// that never moves would never retry a step.) After a short opening at 200 kbit/s (which drains
// what the wide link left queued) the stretch stays below 157 kbit/s for 8 s, so the strategy's
// first step there, whichever of its QP and bandwidth checks takes it, is a smaller picture:
// from about 157 kbit/s up a QP step keeps 640x360 and asks for 10-12 fps instead, which this
// encoder does not follow, and whether the size stepped down then hung on the phase of those
// checks against the narrowing. The rest of the stretch keeps a smaller size (an up-step gives
// 640x360 back only from about 236 kbit/s); a first step taken in the estimate's dip right after
// the narrowing is 320x180 and comes back to 480x270 a few seconds later, before the stretch's
// last 5 s, which are its steady state.
constexpr int kNarrowFromS = 12;
constexpr int kWideAgainFromS = 30;
constexpr int64_t kWideBps = 1200000;
constexpr int64_t kNarrowBps[] = {200000, 150000, 140000, 150000, 140000,
                                  220000, 230000, 210000, 200000};
constexpr int64_t kNarrowTopBps = 230000;
// The encode time the strategy is told for every picture: a measured one would let the load of
// the machine (other tests, sanitizers) drive the processing-overuse adaptation, which this test
// does not look at.
constexpr int32_t kEncodeMs = 10;

int64_t NowUs() { return mrtc::Clock::GetRealTimeClock()->TimeInMicroseconds(); }

// The path from the pacer to the receiver and the receiver's feedback back into the engine.
// The pacer thread offers packets; the delivery thread hands out what arrived.
class Path {
 public:
  Path(int64_t start_us, int gst_port)
      : link_(LinkConfig(start_us)), feedback_(100000, 0x7e7e7e7e, kSsrc) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    to_.sin_family = AF_INET;
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to_.sin_port = htons(static_cast<uint16_t>(gst_port));
  }
  ~Path() {
    Stop();
    close(fd_);
  }

  void Start(hovt_handle_t handle) {
    handle_ = handle;
    running_ = true;
    thread_ = std::thread([this] { Deliver(); });
  }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

  static bool OnRtp(void* user, const uint8_t* packet, size_t length, const rtp_send_info_t* info) {
    static_cast<Path*>(user)->Offer(packet, length, info->transport_sequence_number);
    return true;
  }

  int64_t delivered_bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return link_.stats().bytes_delivered;
  }

 private:
  static qx_test::EmulatedLink::Config LinkConfig(int64_t start_us) {
    qx_test::EmulatedLink::Config config;
    config.rate_bps = kWideBps;
    config.propagation_delay_us = 20000;
    int64_t at_us = start_us + kNarrowFromS * 1000000LL;
    for (int64_t rate : kNarrowBps) {
      config.rate_steps.push_back({at_us, rate});
      at_us += 2000000;
    }
    config.rate_steps.push_back({start_us + kWideAgainFromS * 1000000LL, kWideBps});
    return config;
  }

  void Offer(const uint8_t* packet, size_t length, uint16_t transport_sequence_number) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The transport-wide numbers wrap at 16 bits; the link and the feedback count on.
    if (last_sequence_ >= 0) {
      sequence_ += static_cast<int16_t>(transport_sequence_number - last_sequence_);
    } else {
      sequence_ = transport_sequence_number;
    }
    last_sequence_ = transport_sequence_number;
    const int64_t now_us = std::max(NowUs(), last_send_us_);
    last_send_us_ = now_us;
    if (link_.Send(now_us, sequence_, length) == qx_test::EmulatedLink::Fate::kQueued) {
      in_flight_[sequence_].assign(packet, packet + length);
    }
  }

  void Deliver() {
    const int32_t video = 2;
    while (running_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::vector<mrtc_qos::rtcp::TransportFeedback> feedbacks;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t now_us = std::max(NowUs(), last_send_us_);
        for (const qx_test::EmulatedLink::Arrival& a : link_.PopArrivals(now_us)) {
          feedback_.OnPacketArrived(a.id, a.arrival_time_us);
          auto it = in_flight_.find(a.id);
          if (it == in_flight_.end()) continue;
          const std::vector<uint8_t>& p = it->second;
          // The video payload goes on to the depacketizer; padding-only packets carry none.
          if (p.size() > 12 && (p[1] & 0x7f) == kPayloadType && !(p[0] & 0x20)) {
            sendto(fd_, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to_),
                   sizeof(to_));
          }
          in_flight_.erase(it);
        }
        feedbacks = feedback_.MaybeBuild(now_us);
      }
      for (const mrtc_qos::rtcp::TransportFeedback& f : feedbacks) {
        const rtc::BufferT bytes = f.Build();
        hovt_incoming_rtcp(handle_, bytes.data(), bytes.size(), &video);
      }
    }
  }

  std::mutex mutex_;
  qx_test::EmulatedLink link_;
  qx_test::TransportFeedbackSource feedback_;
  std::map<int64_t, std::vector<uint8_t>> in_flight_;
  int64_t sequence_ = 0;
  int32_t last_sequence_ = -1;
  int64_t last_send_us_ = 0;
  int fd_ = -1;
  sockaddr_in to_{};
  hovt_handle_t handle_ = nullptr;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// What the stream's video strategy last asked for.
struct Strategy {
  std::mutex mutex;
  video_status_result_t status{};
  bool have_status = false;
  bool drop_next = false;
  bool key_next = false;

  static void OnStatus(void* user, uint32_t, const video_status_result_t* result) {
    auto* s = static_cast<Strategy*>(user);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->status = *result;
    s->have_status = true;
  }
  static void OnEvent(void* user, uint32_t, const video_event_result_t* result) {
    auto* s = static_cast<Strategy*>(user);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->drop_next = s->drop_next || result->bytes[0] != 0;
    s->key_next = s->key_next || result->bytes[1] != 0;
  }
};

TEST(HovtLinkPeerTest, EncoderFollowsTheEstimateOverTheLinkAndTheReceivedStreamChangesSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "real-time encoding at 15 fps; the instrumented encoder is too slow for it";
#endif
  mrtc_qos::OxuGlobalConfig::qos_config.v_stg.enable_adapt_bitrate_framerate_resolution = true;
  TempDir dir;
  const std::string source_path = dir.File("source.yuv");
  constexpr int kSourceFrames = 150;
  ASSERT_TRUE(Succeeded(RunCommand(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=15", "-frames:v",
       std::to_string(kSourceFrames), "-pix_fmt", "yuv420p", "-f", "rawvideo", source_path})));
  const std::optional<std::string> source = ReadFile(source_path);
  ASSERT_TRUE(source);
  const size_t frame_size = kWidth * kHeight * 3 / 2;
  ASSERT_EQ(frame_size * kSourceFrames, source->size());

  const int gst_port = qx::test::FreeLoopbackUdpPort();
  const std::string received = dir.File("received.h264");
  qx::test::SpawnOptions options;
  options.stdout_path = dir.File("gst.out");
  options.stderr_path = dir.File("gst.err");
  std::string error;
  auto gst = qx::test::ChildProcess::Spawn(
      {"gst-launch-1.0", "-e", "-q", "udpsrc", "address=127.0.0.1",
       "port=" + std::to_string(gst_port), "buffer-size=4194304",
       "caps=application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,payload=96", "!",
       "rtph264depay", "!", "video/x-h264,stream-format=byte-stream", "!", "filesink",
       "location=" + received},
      options, &error);
  ASSERT_TRUE(gst) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_TRUE(gst->Running()) << ReadFile(dir.File("gst.err")).value_or("");

  const int64_t start_us = NowUs();
  Path path(start_us, gst_port);
  Strategy strategy;
  hovt_handle_t h = hovt_create();
  hovt_set_rtp_send_callback(h, &Path::OnRtp, &path);
  hovt_set_video_status_strategy_callback(h, &Strategy::OnStatus, &strategy);
  hovt_set_video_event_strategy_callback(h, &Strategy::OnEvent, &strategy);
  QosPubProfile video{};
  video.ssrc = kSsrc;
  std::snprintf(video.msid, sizeof(video.msid), "qel video");
  std::snprintf(video.cname, sizeof(video.cname), "qx-link");
  std::snprintf(video.codec, sizeof(video.codec), "H264");
  video.pt = kPayloadType;
  video.W = kWidth;
  video.H = kHeight;
  video.fps = kFps;
  video.max_bw = 1000000;
  std::snprintf(video.ext[0].url, sizeof(video.ext[0].url), "%s",
                "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01");
  video.ext[0].ext_id = 3;
  video.ext[0].enabled = 1;
  path.Start(h);
  hovt_streams(h, &video, 1, kHovtStreamsAll);

  mrtc_qos::test::Encoder encoder(kFps);
  int encoder_bitrate = 0;
  mrtc::H264BitstreamParser parser;
  std::vector<mrtc_qos::test::SecondFigures> seconds(kSeconds);
  std::vector<uint8_t> picture;
  int refused = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kSeconds * kFps; ++i) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(i * 1000 / kFps));
    video_status_result_t status;
    bool drop = false;
    bool key = false;
    {
      std::lock_guard<std::mutex> lock(strategy.mutex);
      if (!strategy.have_status) continue;
      status = strategy.status;
      std::swap(drop, strategy.drop_next);
      std::swap(key, strategy.key_next);
    }
    const int bitrate = static_cast<int>(status.value64);
    const int width = status.values16[1];
    const int height = status.values16[2];
    if (bitrate <= 0) continue;
    if (width != encoder.width() || height != encoder.height()) {
      ASSERT_TRUE(encoder.Open(width, height, bitrate)) << width;
      encoder_bitrate = bitrate;
    } else if (bitrate != encoder_bitrate) {
      ASSERT_TRUE(encoder.SetBitrate(bitrate));
      encoder_bitrate = bitrate;
    }
    auto& second = seconds[i / kFps];
    second.target = static_cast<uint32_t>(encoder_bitrate);
    second.width = encoder.width();
    if (drop) {
      ++second.drops;
      continue;
    }
    if (key) encoder.ForceKeyFrame();

    const uint8_t* src =
        reinterpret_cast<const uint8_t*>(source->data()) + (i % kSourceFrames) * frame_size;
    const int w = encoder.width();
    const int hh = encoder.height();
    mrtc_qos::test::ScalePicture(src, kWidth, kHeight, w, hh, &picture);
    const std::string unit = encoder.Encode(picture, i * 1000 / kFps);
    if (unit.empty()) continue;
    int qp = -1;
    parser.ParseBitstream(reinterpret_cast<const uint8_t*>(unit.data()), unit.size());
    parser.GetLastSliceQp(&qp);

    avbase::Buffer buffer(unit.data(), static_cast<uint32_t>(unit.size()), false);
    hovt_video_frame_t frame{};
    frame.width = static_cast<uint16_t>(w);
    frame.height = static_cast<uint16_t>(hh);
    frame.buffer = &buffer;
    frame.time_stamp_us = int64_t{i} * 1000000 / kFps;
    frame.time_diff = kEncodeMs;
    frame.codec = 2;
    frame.frame_type = encoder.key() ? 1 : 2;
    frame.dynamic_control_byte = static_cast<uint8_t>(std::clamp(qp, 0, 51));
    if (hovt_add_video_frame(h, kSsrc, &frame) != 1) {
      // The picture never left: the next one must not refer to it.
      ++refused;
      encoder.ForceKeyFrame();
      continue;
    }
    second.bits += unit.size() * 8;
    second.qp_sum += qp;
    ++second.frames;
  }
  // Let the last packets drain through the link.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  path.Stop();
  hovt_destroy(h);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  gst->Stop(SIGINT);

  const std::string trace = mrtc_qos::test::TraceOf(seconds);
  std::printf("%s\nrefused frames: %d\n", trace.c_str(), refused);
  EXPECT_LE(refused, 2) << trace;
  // Steady state (the last 5 s of each phase): the encoder's bitrate (over the pictures it
  // coded; the strategy's frame dropper skips a few) within 10 % of the target, and what went
  // out within 20 %.
  for (int phase_end : {kNarrowFromS, kWideAgainFromS, kSeconds}) {
    double coded = 0;
    double sent = 0;
    double target = 0;
    for (int s = phase_end - 5; s < phase_end; ++s) {
      const auto& second = seconds[s];
      sent += static_cast<double>(second.bits);
      if (second.frames > 0) coded += static_cast<double>(second.bits) * kFps / second.frames;
      target += second.target;
    }
    EXPECT_NEAR(coded, target, 0.1 * target) << "phase ending " << phase_end << " s: " << trace;
    EXPECT_NEAR(sent, target, 0.2 * target) << "phase ending " << phase_end << " s: " << trace;
  }
  // The target follows the link: below the narrow rate while it lasts, well above it after.
  EXPECT_LT(seconds[kWideAgainFromS - 1].target, kNarrowTopBps) << trace;
  EXPECT_GT(seconds[kSeconds - 1].target, 2 * kNarrowTopBps) << trace;
  // The narrow stretch stepped the size down and held it; the recovery brought it back.
  const int narrow_width = seconds[kWideAgainFromS - 1].width;
  EXPECT_LT(narrow_width, kWidth) << trace;
  EXPECT_EQ(kWidth, seconds[kSeconds - 1].width) << trace;

  // What the receiver depacketized decodes without an error, in the full size and the one the
  // narrow stretch settled at. (A first step taken in the estimate's dip can be a short stretch
  // of 320x180 whose only key frame the crowded link drops; this receiver asks for no repair.)
  EXPECT_TRUE(Succeeded(
      RunCommand({"ffmpeg", "-v", "error", "-xerror", "-i", received, "-f", "null", "-"})))
      << ReadFile(dir.File("gst.err")).value_or("");
  const CommandResult frames = RunCommand({"ffprobe", "-v", "error", "-show_entries",
                                           "frame=width,height", "-of", "csv=p=0", received});
  ASSERT_TRUE(Succeeded(frames));
  EXPECT_NE(std::string::npos, frames.out.find("640,360")) << trace;
  EXPECT_NE(std::string::npos, frames.out.find(std::to_string(narrow_width) + ",")) << trace;
}

}  // namespace
