// The two publishing roads raced side by side as an app uses them: two identical emulated links
// (LinkRig), and at the same moment one Java demo process per road (com.vorel.demo.LivePushDemo,
// the real library through its Java API, the same settings) pushing the host camera and
// microphone: "quor://" to the fake media server with GStreamer behind it, "rtmp://" to
// nginx-rtmp with ffmpeg playing it. Both receivers decode in real time (GStreamer's avdec_h264,
// ffmpeg; GStreamer asks for a key frame when its jitter buffer gives a packet up, as a media
// server does for its viewers), and every decoded picture is stamped on the wall clock as it
// leaves the decoder; the camera logs when it took each frame number, which every picture
// carries in its test pattern. So the delay is capture to decoded picture, as a viewer sees it.
//
// What it reports per road: the delay percentiles of the intact pictures, the corrupt ones (the
// pattern broken, as a decoder shows a picture it patched up after a loss), the longest stretch
// without an intact picture, the rate the publisher sent (a capture on its interface) against the
// link's, what the bottleneck dropped (tc), and for the real-time road the resent and padding
// shares of what it sent and the video packets that arrived more than once.
//
// Needs root (namespaces, taps, qdiscs), java, nginx with the RTMP module, GStreamer, ffmpeg and
// dumpcap; RunRoadRace says why when it cannot run.
#ifndef TESTS_SUPPORT_ROAD_RACE_H_
#define TESTS_SUPPORT_ROAD_RACE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/link_rig.h"
#include "tests/support/race_figures.h"

namespace qx {
namespace test {

// Who answers the real-time road's packets with feedback.
enum class RaceFeedback {
  // The fake server: transport-wide feedback every 50 ms (as a media server's receiver does),
  // GStreamer's receiver reports and NACKs.
  kServer,
  // GStreamer's rtpbin alone, with its own transport-wide feedback (rtphdrexttwcc).
  kReceiverTransportWide,
  // GStreamer's rtpbin alone, receiver reports and NACKs only.
  kReportsOnly,
};
const char* RaceFeedbackName(RaceFeedback feedback);

struct RaceConfig {
  LinkProfile profile;
  int seconds = 60;  // measured; the pushes run a few seconds longer
  RaceFeedback feedback = RaceFeedback::kServer;
  // The video receiver's jitter-buffer latency behind the fake server (ms): how long rtpbin waits
  // for a missing packet or its copy before it gives it up. 0: rtpbin's default, 200 ms.
  int receiver_latency_ms = 0;
  int width = 640;
  int height = 360;
  int fps = 25;
  // The video bitrate both pushers are configured with (kbit/s): at most, at the start.
  int target_kbps = 1000;
  int initial_kbps = 800;
  // The cameras paint busy pictures (noise in the bottom quarter, which the pattern check leaves
  // out), so the encoders can make what a fast link carries.
  bool busy_source = false;
  // A picture is corrupt when a 16x16 block is this many luma levels off its pattern. Intact
  // decodes stay under 4 (every picture RTMP delivered over the lossy link); a block one frame
  // stale in the moving ramp is 4 off everywhere and more at its edges.
  double corrupt_error = 8;
};

struct RoadFigures {
  int64_t captured = 0;  // frames the camera took in the measured span
  int64_t decoded = 0;   // pictures decoded of those
  int64_t corrupt = 0;
  double p50_ms = -1, p95_ms = -1, p99_ms = -1;  // capture to decoded, intact pictures
  double longest_gap_s = 0;                      // without an intact picture
  double sent_bps = 0;                           // publisher's mean from 10 s on
  double link_bps = 0;                           // the link's mean over the same span
  int64_t queue_packets = 0;                     // reached the bottleneck from 10 s on
  int64_t queue_dropped = 0;                     // of those, dropped there
  // Real-time road only (-1 otherwise): shares of the bytes sent (RTP), and of the video
  // packets that arrived at the server, those that arrived again.
  double resend_share = -1, padding_share = -1, duplicate_share = -1;
  // Of the resends, those that left after the first copy's arrival had been reported (its
  // arrival, the server's 50 ms feedback interval and the way back behind it).
  double resent_after_report_share = -1;
  // Real-time road only: capture to each frame's first packet on the publisher's interface (ms),
  // what the publisher adds before the network.
  double send_p50_ms = -1, send_p95_ms = -1;
  // Real-time road only: the time between two regular RTCP reports of GStreamer's receiver.
  double report_interval_p50_ms = -1, report_interval_p90_ms = -1;
  std::vector<double> rate_bins_bps;  // sent rate per kRateBinMs from the run's start
  // PatternError of every picture decoded in the span with a readable frame number, to see
  // where intact and corrupt part.
  std::vector<double> errors;
};

constexpr int kRateBinMs = 250;

struct RaceReport {
  bool ran = false;
  std::string why_not;  // when it did not run
  RoadFigures quor, rtmp;
  std::string log_tail;  // what the processes said, for a failure message
};

RaceReport RunRoadRace(const RaceConfig& config);

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_ROAD_RACE_H_
