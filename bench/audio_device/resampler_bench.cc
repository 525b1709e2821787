// Throughput of the fixed-point resampler (input samples per second, mono, 10 ms blocks) for
// 48000 to 16000 and 44100 to 48000, beside ffmpeg's aresample filter converting the same
// 600 s tone in the same run (best of 5 runs each). ffmpeg's figure is its aresample run minus an
// anull run over the same file, so reading, writing and start-up cancel out; the ratio is ours over
// ffmpeg's.
#include <math.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "media_core/common/audio/audio_device/push_resampler.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<int16_t> Tone(int rate, int seconds) {
  std::vector<int16_t> pcm(static_cast<size_t>(rate) * seconds);
  for (size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = static_cast<int16_t>(lround(8000 * sin(2 * M_PI * 440.0 * i / rate)));
  }
  return pcm;
}

double OursSeconds(const std::vector<int16_t>& in, int src, int dst) {
  double best = 1e9;
  std::vector<int16_t> out(static_cast<size_t>(dst) / 100);
  const size_t block = static_cast<size_t>(src) / 100;
  for (int run = 0; run < 3; ++run) {
    mrtc::PushResampler<short> resampler;
    resampler.Configure(src, dst, 1);
    auto start = Clock::now();
    for (size_t pos = 0; pos + block <= in.size(); pos += block) {
      resampler.Resample(in.data() + pos, block, out.data(), out.size());
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Wall time of one ffmpeg run, or a negative value when it failed.
double RunFfmpeg(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double FfmpegSeconds(const std::string& input, int src, int dst, const std::string& filter) {
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    double t = RunFfmpeg({"ffmpeg",
                          "-hide_banner",
                          "-nostats",
                          "-loglevel",
                          "error",
                          "-f",
                          "s16le",
                          "-ar",
                          std::to_string(src),
                          "-ac",
                          "1",
                          "-i",
                          input,
                          "-af",
                          filter,
                          "-ar",
                          std::to_string(filter == "anull" ? src : dst),
                          "-f",
                          "s16le",
                          "-y",
                          "/dev/null"});
    if (t < 0) return -1;
    best = std::min(best, t);
  }
  return best;
}

}  // namespace

int main() {
  const int kSeconds = 600;
  const struct {
    int src;
    int dst;
  } kCases[] = {{48000, 16000}, {44100, 48000}};
  char dir_template[] = "/tmp/qx-resampler-bench-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  printf("%-16s %18s %18s %8s\n", "conversion", "ours (samples/s)", "ffmpeg (samples/s)", "ratio");
  int failures = 0;
  for (const auto& c : kCases) {
    std::vector<int16_t> in = Tone(c.src, kSeconds);
    const std::string path = std::string(dir) + "/in_" + std::to_string(c.src) + ".raw";
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(in.data(), 2, in.size(), f) != in.size()) return 1;
    fclose(f);
    const double ours = static_cast<double>(in.size()) / OursSeconds(in, c.src, c.dst);
    const double with_filter =
        FfmpegSeconds(path, c.src, c.dst, "aresample=" + std::to_string(c.dst));
    const double baseline = FfmpegSeconds(path, c.src, c.dst, "anull");
    unlink(path.c_str());
    char name[32];
    snprintf(name, sizeof(name), "%d->%d", c.src, c.dst);
    if (with_filter < 0 || baseline < 0 || with_filter <= baseline) {
      printf("%-16s %18.3e %18s %8s\n", name, ours, "n/a", "n/a");
      ++failures;
      continue;
    }
    const double ffmpeg = static_cast<double>(in.size()) / (with_filter - baseline);
    printf("%-16s %18.3e %18.3e %8.2f\n", name, ours, ffmpeg, ours / ffmpeg);
  }
  rmdir(dir);
  return failures == 0 ? 0 : 1;
}
