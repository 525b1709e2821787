/*
 * Races two ways of live pushing against each other: the same Java pusher runs twice at once, each
 * over its own emulated link, one to a QuorReceiver and one to nginx, with ffmpeg as the viewer.
 * RunRoadRace sets up links, picture readers, receivers and captures before the pushers, follows
 * the link's rate steps, and stops every writer before its output is read. Figures then ties
 * decoded pictures to the camera's log and adds up the captured bytes. All times are microseconds
 * of the system clock, counted from one shared start, `t0_us`.
 */
#include "tests/support/road_race.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "gtest/gtest.h"
#include "tests/support/media_tools.h"
#include "tests/support/nginx_rtmp.h"
#include "tests/support/pattern_pictures.h"
#include "tests/support/quor_receiver.h"
#include "tests/support/test_kit.h"

namespace qx {
namespace test {
namespace {

using Clock = std::chrono::system_clock;

// The JVM, the engine's init and the connection take about two seconds on a loaded machine; the
// measured span starts after them.
constexpr int64_t kStartupUs = 3000000;
// The rates and the bottleneck's figures are taken from here on: the start-up probe is over.
constexpr int64_t kSteadyFromUs = 10000000;
// Picks the video out of captures and arrivals, which hold audio as well.
constexpr int kVideoPayloadType = 96;
// Used twice: as the server's feedback setting and in the time allowed before a resend counts as
// one that came after the report.
constexpr int kFeedbackIntervalMs = 50;

// Wall-clock time, because it is compared with the epoch timestamps in the pcap files.
int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
      .count();
}

// The capture time of each frame number the camera logged ("index ptsUs" lines).
std::vector<int64_t> ReadCaptureLog(const std::string& path) {
  std::vector<int64_t> pts;
  std::ifstream in(path);
  int64_t index = 0, us = 0;
  while (in >> index >> us) {
    // Bounds the vector's size, so that a garbled line cannot make it huge.
    if (index < 0 || index > 1000000) continue;
    if (static_cast<size_t>(index) >= pts.size()) pts.resize(static_cast<size_t>(index) + 1, -1);
    pts[static_cast<size_t>(index)] = us;
  }
  return pts;
}

// What one road leaves behind for Figures. The two queue readings are running counters, and only
// their difference means anything.
struct RoadRun {
  std::string capture_log;        // the camera's
  std::string publisher_capture;  // pcap of the publisher's interface
  LinkRig::QueueStats queue_steady, queue_end;
  std::vector<DecodedPictures::Picture> pictures;
};

// Works out one road's figures. Pictures belong to the span [t0, t0 + seconds) by capture time, so
// one taken just before the end counts even if it was decoded after it.
RoadFigures Figures(const RaceConfig& config, const RoadRun& run, int64_t t0_us) {
  RoadFigures f;
  const int64_t end_us = t0_us + int64_t{config.seconds} * 1000000;
  const std::vector<int64_t> pts = ReadCaptureLog(run.capture_log);
  for (int64_t t : pts)
    if (t >= t0_us && t < end_us) ++f.captured;
  std::vector<double> delays;
  std::vector<int64_t> intact_times;
  for (const DecodedPictures::Picture& picture : run.pictures) {
    int64_t capture = -1;
    // The picture carries only the low bits of its frame number, so frames `code`, `code` +
    // 2^kPatternCodeBits and so on all match. Later matches overwrite earlier ones, but none taken
    // after the decoding is accepted, so a delay is not negative.
    if (picture.code >= 0) {
      // The latest frame with this code that had been taken when the picture was decoded.
      for (int64_t i = picture.code; i < static_cast<int64_t>(pts.size());
           i += int64_t{1} << kPatternCodeBits) {
        if (pts[static_cast<size_t>(i)] >= 0 && pts[static_cast<size_t>(i)] <= picture.decoded_us)
          capture = pts[static_cast<size_t>(i)];
      }
    }
    // Intact means that the frame is known and the picture's error is within the limit. Only such
    // pictures give a delay or end a gap.
    const bool intact = capture >= 0 && picture.error <= config.corrupt_error;
    // A picture too broken to say which frame it is counts by when it was decoded.
    const int64_t when = capture >= 0 ? capture : picture.decoded_us;
    if (when < t0_us || when >= end_us) continue;
    ++f.decoded;
    // Corrupt pictures are in here too, as long as their frame is known.
    if (capture >= 0) f.errors.push_back(picture.error);
    if (!intact) {
      ++f.corrupt;
      continue;
    }
    delays.push_back(static_cast<double>(picture.decoded_us - capture) / 1000.0);
    intact_times.push_back(picture.decoded_us);
  }
  // With no intact picture these are -1, the shift below becomes 0 and the gap is the whole span.
  f.p50_ms = Percentile(delays, 50);
  f.p95_ms = Percentile(delays, 95);
  f.p99_ms = Percentile(delays, 99);
  // The span a viewer watches: the measured one, as late as the typical picture.
  const int64_t shift = f.p50_ms > 0 ? static_cast<int64_t>(f.p50_ms * 1000) : 0;
  // With a median delay of 250 ms the gaps are looked for from 0.25 s after the start to 0.25 s
  // after the end. Without the shift, the ordinary delay would itself look like a gap at the
  // start.
  f.longest_gap_s =
      static_cast<double>(LongestGap(intact_times, t0_us + shift, end_us + shift)) / 1e6;

  const std::vector<CapturedFrame> frames = ReadEthernetCapture(run.publisher_capture);
  const int bins = config.seconds * 1000 / kRateBinMs;
  std::vector<int64_t> bin_bytes(static_cast<size_t>(bins), 0);
  int64_t steady_bytes = 0;
  // All of the publisher's captured frames count here, whatever their protocol, so both roads are
  // measured alike at link level.
  for (const CapturedFrame& frame : frames) {
    if (frame.time_us < t0_us || frame.time_us >= end_us) continue;
    bin_bytes[static_cast<size_t>((frame.time_us - t0_us) / (kRateBinMs * 1000))] += frame.size;
    if (frame.time_us >= t0_us + kSteadyFromUs) steady_bytes += frame.size;
  }
  // Bytes per bin to bits per second: 125000 bytes in a 1000 ms bin would be 1000000 bit/s.
  for (int64_t b : bin_bytes) f.rate_bins_bps.push_back(static_cast<double>(b) * 8000 / kRateBinMs);
  // A run of 60 s has 50 steady seconds.
  const double steady_s = static_cast<double>(end_us - t0_us - kSteadyFromUs) / 1e6;
  f.sent_bps = static_cast<double>(steady_bytes) * 8 / steady_s;
  double link = 0;
  int samples = 0;
  // The link's average rate over the same steady part, sampled every 0.1 s so that the profile's
  // steps weigh in by how long they last.
  for (double t = kSteadyFromUs / 1e6; t < config.seconds; t += 0.1, ++samples)
    link += static_cast<double>(config.profile.RateAt(t));
  f.link_bps = samples > 0 ? link / samples : 0;
  // Packets offered to the bottleneck are those it passed plus those it dropped: 5000 passed and
  // 20 dropped since the steady reading make 5020.
  f.queue_packets = run.queue_end.sent_packets - run.queue_steady.sent_packets +
                    run.queue_end.dropped_packets - run.queue_steady.dropped_packets;
  f.queue_dropped = run.queue_end.dropped_packets - run.queue_steady.dropped_packets;
  return f;
}

// A missing file gives an empty string, so this can be used in failure messages.
std::string Tail(const std::string& path, size_t bytes) {
  const std::string text = ReadFile(path).value_or("");
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

// Without an extension id no transport-wide numbering is asked for; with the id alone, the server
// adds no interval of its own. The last return is reached only by a value outside the enum.
std::vector<std::string> FeedbackArgs(RaceFeedback feedback) {
  switch (feedback) {
    case RaceFeedback::kServer:
      return {"--twcc-ext-id", "5", "--twcc-feedback-ms", std::to_string(kFeedbackIntervalMs)};
    case RaceFeedback::kReceiverTransportWide:
      return {"--twcc-ext-id", "5"};
    case RaceFeedback::kReportsOnly:
      return {};
  }
  return {};
}

}  // namespace

// The 50 ms is written out in the text and has to be changed together with kFeedbackIntervalMs.
const char* RaceFeedbackName(RaceFeedback feedback) {
  switch (feedback) {
    case RaceFeedback::kServer:
      return "server's transport-wide feedback every 50 ms";
    case RaceFeedback::kReceiverTransportWide:
      return "rtpbin's own transport-wide feedback";
    case RaceFeedback::kReportsOnly:
      return "receiver reports and NACK only";
  }
  return "?";
}

// `ran` is set only at the very end. A missing tool or a link that cannot be made is explained in
// `why_not` and is not a test failure, while a process that cannot be spawned is reported with
// ADD_FAILURE.
RaceReport RunRoadRace(const RaceConfig& config) {
  RaceReport report;
  for (const char* tool : {"java", "gst-launch-1.0", "ffmpeg", "dumpcap", "python3", "nginx"}) {
    if (!FindProgram(tool)) {
      report.why_not = std::string("the race needs ") + tool;
      return report;
    }
  }
  // One link per road, so the two streams do not compete for the same bottleneck. The index is the
  // road everywhere below: 0 is quor, 1 is rtmp.
  std::unique_ptr<LinkRig> links[2];
  for (int road = 0; road < 2; ++road) {
    links[road] = LinkRig::Create(config.profile, road, &report.why_not);
    if (!links[road]) return report;
  }
  TempDir dir("qx-road-race");
  enum { kQuor = 0, kRtmp = 1 };
  const char* names[2] = {"quor", "rtmp"};
  std::unique_ptr<NamespaceThread> server_ns[2], publisher_ns[2];
  std::unique_ptr<DecodedPictures> pictures[2];
  for (int road = 0; road < 2; ++road) {
    // A process inherits the network namespace of the thread that spawns it, so everything on a
    // road is started through one of these.
    server_ns[road] =
        std::make_unique<NamespaceThread>(links[road]->NamespacePath(LinkRig::kServer));
    publisher_ns[road] =
        std::make_unique<NamespaceThread>(links[road]->NamespacePath(LinkRig::kPublisher));
    // The readers are made before the processes that write the pictures, as opening a FIFO for
    // writing waits for a reader.
    pictures[road] = std::make_unique<DecodedPictures>(
        dir.File(std::string(names[road]) + ".pictures"), config.width, config.height,
        PatternCheckedRows(config.height, config.busy_source));
    if (!pictures[road]->ok()) {
      ADD_FAILURE() << "no FIFO for the decoded pictures in " << dir.path();
      return report;
    }
  }

  // The receivers.
  std::unique_ptr<QuorReceiver> receiver;
  // Declared after the links, the namespace threads and the temporary directory, so on any return
  // these are destroyed first, while what they run on still exists.
  std::unique_ptr<NginxRtmp> nginx;
  std::unique_ptr<ChildProcess> player;
  const std::string quor_address = links[kQuor]->Address(LinkRig::kServer);
  std::vector<std::string> server_args = {"--bind", quor_address, "--audio-channels", "1",
                                          "--key-frame-on-loss"};
  for (const std::string& a : FeedbackArgs(config.feedback)) server_args.push_back(a);
  // At zero or below no flag is passed and the receiver keeps its own default.
  if (config.receiver_latency_ms > 0) {
    server_args.push_back("--gst-latency-ms");
    server_args.push_back(std::to_string(config.receiver_latency_ms));
  }
  // The lambdas fill locals by reference and the results are read right after, which relies on Run
  // returning only once the work is done.
  server_ns[kQuor]->Run(
      [&] { receiver = QuorReceiver::Start(server_args, pictures[kQuor]->path()); });
  server_ns[kRtmp]->Run([&] { nginx = NginxRtmp::Start("0.0.0.0"); });
  if (!receiver || !nginx) return report;

  // Captures of what each publisher sends.
  std::unique_ptr<ChildProcess> captures[2];
  RoadRun runs[2];
  std::string error;
  for (int road = 0; road < 2; ++road) {
    runs[road].capture_log = dir.File(std::string(names[road]) + ".camera");
    runs[road].publisher_capture = dir.File(std::string(names[road]) + ".pcap");
    SpawnOptions options;
    options.stderr_path = dir.File(std::string(names[road]) + ".dumpcap");
    publisher_ns[road]->Run([&] {
      // -P asks for the classic pcap format, the one ReadEthernetCapture reads. The filter keeps
      // only what the publisher sends, so answers from the other side do not add to its rate.
      captures[road] =
          ChildProcess::Spawn({"dumpcap", "-q", "-P", "-i", LinkRig::PublisherInterface(), "-f",
                               "src host " + links[road]->Address(LinkRig::kPublisher), "-w",
                               runs[road].publisher_capture},
                              options, &error);
    });
    if (!captures[road]) {
      ADD_FAILURE() << error;
      return report;
    }
  }
  for (int road = 0; road < 2; ++road) {
    // 24 bytes is the pcap file header. Once it is on disk the capture is open, and the pushers'
    // first packets are not missed.
    const bool started =
        WaitFor([&] { return ReadFile(runs[road].publisher_capture).value_or("").size() >= 24; },
                std::chrono::seconds(10), std::chrono::milliseconds(20));
    if (!started) {
      ADD_FAILURE() << "dumpcap did not start: " << Tail(dir.File("quor.dumpcap"), 400);
      return report;
    }
  }

  // The pushers, at the same moment, with the same settings.
  const std::string urls[2] = {receiver->Url("race", quor_address),
                               "rtmp://" + links[kRtmp]->Address(LinkRig::kServer) + ":" +
                                   std::to_string(nginx->port()) + "/live/race"};
  // Start-up, span and one second more, 64 s for a span of 60, so that sending does not stop
  // inside the measured span.
  const int push_seconds = static_cast<int>(kStartupUs / 1000000) + config.seconds + 1;
  std::unique_ptr<ChildProcess> pushers[2];
  // Taken once, before either launch, so both roads are measured over the same span.
  const int64_t launched_us = NowUs();
  for (int road = 0; road < 2; ++road) {
    const std::string cache = dir.File(std::string(names[road]) + ".cache");
    // Each pusher gets a cache directory of its own, so the two running side by side share no
    // files.
    if (mkdir(cache.c_str(), 0700) != 0) {
      ADD_FAILURE() << "mkdir " << cache;
      return report;
    }
    SpawnOptions options;
    options.stdout_path = dir.File(std::string(names[road]) + ".out");
    options.stderr_path = dir.File(std::string(names[road]) + ".err");
    // Rendering goes through Mesa's software driver with no display, so the run needs neither a
    // screen nor a GPU.
    options.env = {"EGL_PLATFORM=surfaceless", "LIBGL_ALWAYS_SOFTWARE=1",
                   "GALLIUM_DRIVER=llvmpipe"};
    // The same command for both roads except for the URL, the log files and the cache; a setting
    // changed for one road only would make the comparison unfair.
    std::vector<std::string> argv = {
        "java",
        "-XX:-UsePerfData",
        "-Dqx.camera.captureLog=" + runs[road].capture_log,
        "-Dqx.encoder.rateLog=" + dir.File(std::string(names[road]) + ".rates"),
        std::string("-Dqx.camera.busy=") + (config.busy_source ? "true" : "false"),
        std::string("-Djava.library.path=") + QX_LIBRARY_DIR,
        "-cp",
        QX_JAVA_JAR,
        "com.vorel.demo.LivePushDemo",
        "--url",
        urls[road],
        "--seconds",
        std::to_string(push_seconds),
        "--width",
        std::to_string(config.width),
        "--height",
        std::to_string(config.height),
        "--fps",
        std::to_string(config.fps),
        "--sample-rate",
        "44100",
        "--channels",
        "1",
        "--audio-scene",
        "0",
        "--cache",
        cache,
        "--target-bitrate",
        std::to_string(config.target_kbps),
        "--initial-bitrate",
        std::to_string(config.initial_kbps)};
    if (road == kQuor) {
      // The real-time pusher's own log (its estimate, feedback, resends and key frames), so that
      // a kept run can be read afterwards. The files are written by the library's log thread,
      // off the media threads.
      argv.push_back("--log-dir");
      argv.push_back(dir.File("quor.log"));
    }
    publisher_ns[road]->Run([&] { pushers[road] = ChildProcess::Spawn(argv, options, &error); });
    if (!pushers[road]) {
      ADD_FAILURE() << error;
      return report;
    }
  }
  // The player joins the stream as a viewer; nginx holds it until the publish starts. It looks
  // at the stream's first second (before the measured span) so that it always finds the video:
  // a shorter look may see only the sound and play no picture at all.
  SpawnOptions player_options;
  // The raw pictures go straight into the FIFO. In gray format each is width x height bytes with
  // nothing in between, so the player must write nothing else to its standard output.
  player_options.stdout_path = pictures[kRtmp]->path();
  player_options.stderr_path = dir.File("player.err");
  server_ns[kRtmp]->Run([&] {
    // The options keep the player's own delay small: no input buffering, low-delay decoding, and
    // one thread, because frame threading holds pictures back. Passthrough stops ffmpeg from
    // repeating or dropping pictures to even out the rate, which would falsify the gaps and
    // counts.
    player = ChildProcess::Spawn({"ffmpeg",
                                  "-nostdin",
                                  "-loglevel",
                                  "warning",
                                  "-fflags",
                                  "nobuffer",
                                  "-flags",
                                  "low_delay",
                                  "-threads",
                                  "1",
                                  "-probesize",
                                  "200000",
                                  "-analyzeduration",
                                  "1000000",
                                  "-i",
                                  nginx->StreamUrl("race"),
                                  "-an",
                                  "-f",
                                  "rawvideo",
                                  "-pix_fmt",
                                  "gray",
                                  "-fps_mode",
                                  "passthrough",
                                  "pipe:1"},
                                 player_options, &error);
  });
  if (!player) {
    ADD_FAILURE() << error;
    return report;
  }

  // The run: the link's rate steps, the bottleneck's figures once the start-up is over.
  const int64_t t0_us = launched_us + kStartupUs;
  // For a look at a kept run (QX_KEEP_TEMP): where its measured span starts.
  std::ofstream(dir.File("start_us")) << t0_us << "\n";
  // A copy, since steps are removed as they are applied; Figures still needs the full profile.
  std::vector<LinkProfile::Step> steps = config.profile.steps;
  bool steady_taken = false;
  const int64_t end_us = t0_us + int64_t{config.seconds} * 1000000;
  while (NowUs() < end_us) {
    const int64_t now = NowUs();
    // A loop, so that steps falling due within one 20 ms sleep are all applied, the last one
    // winning. Only the front is looked at, so the steps must be sorted by time. Both links change
    // together.
    while (!steps.empty() && now >= t0_us + static_cast<int64_t>(steps.front().at_s * 1e6)) {
      for (auto& link : links) link->SetRate(steps.front().rate_bps);
      steps.erase(steps.begin());
    }
    // Read once, at the first turn past the steady mark, to match the point from which Figures
    // counts the steady bytes.
    if (!steady_taken && now >= t0_us + kSteadyFromUs) {
      for (int road = 0; road < 2; ++road) runs[road].queue_steady = links[road]->Queue();
      steady_taken = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Read before waiting for the pushers, which go on sending after the span.
  for (int road = 0; road < 2; ++road) runs[road].queue_end = links[road]->Queue();
  for (int road = 0; road < 2; ++road) {
    // A pusher that does not finish in time counts as -1. The failure is noted with its output,
    // but the figures are still worked out.
    const std::optional<int> code = pushers[road]->WaitFor(std::chrono::seconds(30));
    EXPECT_EQ(code.value_or(-1), 0) << names[road] << " push:\n"
                                    << Tail(dir.File(std::string(names[road]) + ".out"), 2000)
                                    << Tail(dir.File(std::string(names[road]) + ".err"), 2000);
  }
  // What is still on its way through the decoders comes out within the queue's time.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  // The captures have to be stopped before their files are read, so that dumpcap has written out
  // its last packets. The player and the receiver stop before the picture readers they write to.
  for (auto& capture : captures) capture->Stop(SIGTERM, std::chrono::seconds(5));
  player->Stop(SIGTERM, std::chrono::seconds(5));
  receiver->Stop();
  for (int road = 0; road < 2; ++road) {
    pictures[road]->Stop();
    runs[road].pictures = pictures[road]->Pictures();
  }

  // Every decoded picture as the reader saw it, and where the measured span starts, for a look
  // at a kept run's captures.
  std::ofstream(dir.File("span")) << t0_us << ' ' << config.seconds << '\n';
  // One line per picture: time of decoding, code (negative if unreadable), error.
  for (int road = 0; road < 2; ++road) {
    std::ofstream out(dir.File(std::string(names[road]) + ".decoded"));
    for (const DecodedPictures::Picture& p : runs[road].pictures)
      out << p.decoded_us << ' ' << p.code << ' ' << p.error << '\n';
  }
  report.quor = Figures(config, runs[kQuor], t0_us);
  report.rtmp = Figures(config, runs[kRtmp], t0_us);
  std::vector<std::pair<int64_t, std::string>> arrived;
  // The bytes are moved out of the receiver's records, so `arrived` is the copy to use from here
  // on.
  for (QuorReceiver::Datagram& d : receiver->ClientDatagrams())
    arrived.emplace_back(d.time_us, std::move(d.bytes));
  // The feedback that reports an arrival leaves within its interval and travels the way back.
  const int64_t reported_after_us =
      (kFeedbackIntervalMs + config.profile.delay_ms + config.profile.jitter_ms + 10) * 1000;
  const std::vector<CapturedFrame> sent = ReadEthernetCapture(runs[kQuor].publisher_capture);
  // The whole capture goes in, not just the steady part, so that a resend of an early packet is
  // recognised. With a delay of 40 ms and a jitter of 5 ms, a resend counts as late from (50 + 40
  // + 5 + 10) ms = 105 ms after the first arrival.
  const RtpSendTally tally = TallyRtp(sent, receiver->port(), t0_us + kSteadyFromUs,
                                      FirstArrivals(arrived), reported_after_us);
  std::vector<CapturedFrame> sent_in_span;
  for (const CapturedFrame& frame : sent)
    if (frame.time_us >= t0_us && frame.time_us < t0_us + int64_t{config.seconds} * 1000000)
      sent_in_span.push_back(frame);
  // Only the sent frames are cut to the span. The camera's log is passed whole, so a frame sent
  // right after the start still finds its capture from just before it.
  const std::vector<double> send_ms = CaptureToFirstSendMs(
      sent_in_span, receiver->port(), kVideoPayloadType, ReadCaptureLog(runs[kQuor].capture_log));
  report.quor.send_p50_ms = Percentile(send_ms, 50);
  report.quor.send_p95_ms = Percentile(send_ms, 95);
  // Shares of all RTP bytes to the port, audio included. With no RTP there is nothing to divide
  // by, and the fields keep their initial values.
  if (tally.rtp_bytes > 0) {
    report.quor.resend_share =
        static_cast<double>(tally.resent_bytes) / static_cast<double>(tally.rtp_bytes);
    report.quor.padding_share =
        static_cast<double>(tally.padding_bytes) / static_cast<double>(tally.rtp_bytes);
  }
  // Counted in packets, unlike the shares above, and out of the resends only.
  if (tally.resent_packets > 0)
    report.quor.resent_after_report_share =
        static_cast<double>(tally.resent_after_arrival) / static_cast<double>(tally.resent_packets);
  std::vector<std::string> arrived_bytes;
  for (const auto& a : arrived) arrived_bytes.push_back(a.second);
  // Video only, so the audio stream does not thin out the share.
  report.quor.duplicate_share = DuplicateShare(arrived_bytes, kVideoPayloadType);
  std::vector<std::pair<int64_t, std::string>> answers;
  for (QuorReceiver::Datagram& d : receiver->ServerDatagrams())
    answers.emplace_back(d.time_us, std::move(d.bytes));
  const std::vector<double> intervals = ReportIntervalsMs(answers);
  // With fewer than two reports there is no interval, and both figures are -1.
  report.quor.report_interval_p50_ms = Percentile(intervals, 50);
  report.quor.report_interval_p90_ms = Percentile(intervals, 90);
  // The first three parts are the ends of their logs; the server's is the beginning.
  report.log_tail = "quor: " + Tail(dir.File("quor.err"), 1500) +
                    "\nrtmp: " + Tail(dir.File("rtmp.err"), 1500) +
                    "\nplayer: " + Tail(dir.File("player.err"), 1500) +
                    "\nserver: " + receiver->gst_log().substr(0, 1500);
  report.ran = true;
  return report;
}

}  // namespace test
}  // namespace qx
