// Live 720p30 encoding with the software H.264 encoder against the platform encoder's host
// stand-in (ffmpeg's libx264 with the stand-in's own arguments), at the same bitrate.
//
// Both are fed the same pictures (ffmpeg's testsrc2, made when the driver starts) in real time,
// as the camera and render hand them over: a picture whose turn has passed by more than one frame
// interval when the encoder is free again is dropped, as a capture that cannot hand it over
// drops it. Reported per encoder: pictures dropped per minute, CPU time per encoded picture and
// the bitrate reached.
//
// The software encoder runs inside the encoder plugin, as a software push sets it up (the dynamic
// encoder over the software factory, the generic wrapper, the plugin's frame conversion and
// packets). Run it on two cores with taskset; see bench/README.md.
//
// Usage: bench_software_encoder_pipeline [seconds=60] [kbps=2000] [width=1280] [height=720]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media_core/common/video/video_encoder/dynamic_video_encoder_factory.h"
#include "media_core/common/video/video_encoder/internal_encoder_factory.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/plugin_qel/items/video_frame.h"
#include "media_core/plugin_qel/video_encoder/video_encoder_plugin.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFps = 30;

struct Outcome {
  int64_t offered = 0;
  int64_t encoded = 0;
  int64_t dropped = 0;
  double cpu_seconds = 0;
  int64_t bytes = 0;
  double seconds = 0;
  // Wall time of each hand-over to the encoder, in order (ms).
  std::vector<double> encode_ms;
  // Through the plugin's queue: pictures waiting after each hand-over, queue-full warnings, and
  // pictures dropped from the queue.
  std::vector<double> queue_depths;
  int64_t queue_full_warnings = 0;
  int64_t cleared = 0;
};

// Runs argv to completion; true when it exited with 0.
bool Run(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Calls `encode(index)` for each picture at its time, skipping those already more than one
// interval late.
template <typename Encode>
void Pace(int seconds, Outcome* out, Encode encode) {
  const auto interval = std::chrono::microseconds(1000000 / kFps);
  const auto start = Clock::now();
  const int64_t total = static_cast<int64_t>(seconds) * kFps;
  for (int64_t i = 0; i < total; ++i) {
    const auto due = start + interval * i;
    std::this_thread::sleep_until(due);
    ++out->offered;
    if (Clock::now() - due > interval) {
      ++out->dropped;
      continue;
    }
    const auto begin = Clock::now();
    encode(i);
    out->encode_ms.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    ++out->encoded;
  }
  out->seconds = std::chrono::duration<double>(Clock::now() - start).count();
}

Outcome RunSoftware(const std::string& raw, int width, int height, int kbps, int seconds) {
  Outcome out;
  // The encoder plugin as the engine makes it for a software push, with no platform encoder.
  avcore::MicroCoreHandler handler;
  auto factory = std::make_shared<avbase::DynamicVideoEncoderFactory>(
      nullptr, std::make_unique<avbase::InternalEncoderFactory>());
  auto plugin = std::make_shared<avcore::VideoEncoderPlugin>(&handler, nullptr, factory);
  plugin->CommonInit();
  // The engine's answer to a queue-full warning: what waits is dropped, so the delay does not
  // grow. (It also lowers the render's rate to what the encoder managed; here those pictures
  // would be offered and lost all the same.)
  std::atomic<int64_t> cleared{0};
  std::atomic<int64_t> full_warnings{0};
  handler.RegisterExternMsgHandler([&](std::shared_ptr<const avcore::PluginMsg> msg) {
    const auto* state = dynamic_cast<const avcore::VideoEncoderStateRsp*>(msg.get());
    if (state != nullptr && state->code == avcore::kVideoEncoderQueueFullWarning) {
      ++full_warnings;
      cleared += plugin->GetTaskQueue()->DataTaskCount();
      plugin->ClearQueue();
    }
    return 0;
  });
  avcore::VideoEncoderConfig config;
  config.width = width;
  config.height = height;
  config.start_bitrate = kbps;
  config.max_bitrate = kbps * 3 / 2;
  config.fps = kFps;
  config.gop_frames = 2 * kFps;
  config.threads = 2;
  config.software = true;
  if (plugin->InitEnc(config) == 0) {
    const size_t bytes = static_cast<size_t>(width) * height * 3 / 2;
    const int64_t pictures = static_cast<int64_t>(raw.size() / bytes);
    const int strides[4] = {width, width / 2, width / 2, 0};
    const double cpu_start = ProcessCpuSeconds();
    int64_t refused = 0;
    // Pictures go onto the plugin's own queue, as the render's output link hands them over; the
    // plugin's thread encodes them.
    Pace(seconds, &out, [&](int64_t i) {
      auto frame = std::make_shared<qel::VideoFrame>(width, height, strides, avcore::I420,
                                                     i * 1000000 / kFps, 0);
      memcpy(frame->data_, raw.data() + bytes * static_cast<size_t>(i % pictures), bytes);
      if (handler.SendData(plugin, frame) != 0) ++refused;
      out.queue_depths.push_back(plugin->GetTaskQueue()->DataTaskCount());
    });
    // What is still queued is encoded before the count is taken.
    const auto drain_until = Clock::now() + std::chrono::seconds(10);
    while (plugin->GetTaskQueue()->DataTaskCount() > 0 && Clock::now() < drain_until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    out.cpu_seconds = ProcessCpuSeconds() - cpu_start;
    const avcore::EncoderRealtimeInfo info = plugin->GetEncoderRealtimeInfo();
    out.bytes = info.bits_total / 8;
    out.encoded = info.frames_total;
    out.dropped = out.offered - out.encoded;
    out.queue_full_warnings = full_warnings.load();
    out.cleared = cleared.load() + refused;
    plugin->UnInitEnc(false);
  }
  plugin->CommonUnInit();
  handler.UnInit();
  return out;
}

Outcome RunX264(const std::string& raw, int width, int height, int kbps, int seconds,
                const std::string& output) {
  Outcome out;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return out;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string rate = std::to_string(kbps) + "k";
  // The host stand-in's command for a camera push at a constant bitrate.
  const std::vector<std::string> args = {"ffmpeg",
                                         "-hide_banner",
                                         "-loglevel",
                                         "error",
                                         "-f",
                                         "rawvideo",
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-s",
                                         size,
                                         "-r",
                                         std::to_string(kFps),
                                         "-i",
                                         "pipe:0",
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "ultrafast",
                                         "-tune",
                                         "zerolatency",
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-g",
                                         std::to_string(2 * kFps),
                                         "-keyint_min",
                                         std::to_string(2 * kFps),
                                         "-sc_threshold",
                                         "0",
                                         "-b:v",
                                         rate,
                                         "-maxrate",
                                         rate,
                                         "-bufsize",
                                         rate,
                                         "-fps_mode",
                                         "passthrough",
                                         "-f",
                                         "h264",
                                         "-y",
                                         output};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[0], 0);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fds[0]);
  const size_t bytes = static_cast<size_t>(width) * height * 3 / 2;
  const int64_t pictures = static_cast<int64_t>(raw.size() / bytes);
  Pace(seconds, &out, [&](int64_t i) {
    const char* data = raw.data() + bytes * static_cast<size_t>(i % pictures);
    size_t written = 0;
    while (written < bytes) {
      const ssize_t n = write(pipe_fds[1], data + written, bytes - written);
      if (n <= 0) return;
      written += static_cast<size_t>(n);
    }
  });
  close(pipe_fds[1]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  out.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  struct stat st {};
  if (stat(output.c_str(), &st) == 0) out.bytes = st.st_size;
  return out;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void Report(const char* name, const Outcome& o) {
  const double minutes = o.seconds / 60.0;
  printf(
      "%-28s offered %6lld encoded %6lld dropped/min %7.1f cpu/frame %6.2f ms bitrate %6.0f "
      "kbit/s\n",
      name, static_cast<long long>(o.offered), static_cast<long long>(o.encoded),
      minutes > 0 ? o.dropped / minutes : 0.0,
      o.encoded > 0 ? o.cpu_seconds * 1000.0 / o.encoded : 0.0,
      o.seconds > 0 ? o.bytes * 8.0 / 1000.0 / o.seconds : 0.0);
  if (!o.queue_depths.empty()) {
    printf(
        "%-28s queue depth: median %.0f p95 %.0f p99 %.0f max %.0f; full warnings %lld, "
        "pictures dropped from the queue %lld\n",
        "", Percentile(o.queue_depths, 0.5), Percentile(o.queue_depths, 0.95),
        Percentile(o.queue_depths, 0.99), Percentile(o.queue_depths, 1.0),
        static_cast<long long>(o.queue_full_warnings), static_cast<long long>(o.cleared));
    return;
  }
  if (o.encode_ms.empty()) return;
  // Where the time goes that makes pictures late: the first picture, and the slow tail.
  int64_t over_budget = 0;
  for (double ms : o.encode_ms) over_budget += ms > 1000.0 / kFps ? 1 : 0;
  printf(
      "%-28s hand-over ms: first %6.1f median %5.1f p95 %5.1f p99 %5.1f max %6.1f, over %.1f ms: "
      "%lld\n",
      "", o.encode_ms.front(), Percentile(o.encode_ms, 0.5), Percentile(o.encode_ms, 0.95),
      Percentile(o.encode_ms, 0.99), Percentile(o.encode_ms, 1.0), 1000.0 / kFps,
      static_cast<long long>(over_budget));
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 60;
  const int kbps = argc > 2 ? atoi(argv[2]) : 2000;
  const int width = argc > 3 ? atoi(argv[3]) : 1280;
  const int height = argc > 4 ? atoi(argv[4]) : 720;
  signal(SIGPIPE, SIG_IGN);
  char dir_template[] = "/tmp/qx-bench-swenc-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  const std::string input = std::string(dir) + "/in.yuv";
  const std::string output = std::string(dir) + "/x264.h264";
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // Ten seconds of the moving pattern, looped.
  const bool made =
      Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
           "testsrc2=size=" + size + ":rate=" + std::to_string(kFps), "-frames:v",
           std::to_string(10 * kFps), "-pix_fmt", "yuv420p", "-f", "rawvideo", "-y", input});
  std::ifstream in(input, std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int result = 1;
  if (made && !raw.empty()) {
    printf("%s %d fps, %d kbit/s, %d s each, paced\n", size.c_str(), kFps, kbps, seconds);
    const Outcome software = RunSoftware(raw, width, height, kbps, seconds);
    Report("software (Lumo264)", software);
    const Outcome x264 = RunX264(raw, width, height, kbps, seconds, output);
    Report("platform stand-in (x264)", x264);
    const double sw_cpu = software.encoded > 0 ? software.cpu_seconds / software.encoded : 0;
    const double hw_cpu = x264.encoded > 0 ? x264.cpu_seconds / x264.encoded : 0;
    if (hw_cpu > 0) printf("cpu per frame ratio software / x264: %.2f\n", sw_cpu / hw_cpu);
    result = software.encoded > 0 && x264.encoded > 0 ? 0 : 1;
  }
  unlink(input.c_str());
  unlink(output.c_str());
  rmdir(dir);
  return result;
}
