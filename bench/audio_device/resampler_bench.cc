// Throughput of the fixed-point resampler (mono, 10 ms blocks) and of the pipeline's PCM
// converter (mono, 1024-frame blocks), in input samples per second, beside ffmpeg's aresample
// filter converting the same 600 s tone in the same run (best of 5 runs each), and the SINAD of
// a 1 kHz tone at -6 dBFS through each of the three. ffmpeg's figure is its aresample run minus
// an anull run over the same file, so reading, writing and start-up cancel out; the ratios are
// ours over ffmpeg's.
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
#include "media_core/plugin_qel/audio_process/audio_mixer/pcm_converter.h"
#include "tests/support/tone_analysis.h"

// Each rate pair in main takes the same path: a long tone is built in memory and written to a raw
// file, our two converters are timed on the memory copy and ffmpeg on the file, then a shorter
// tone goes through each for its SINAD. RunResampler and RunConverter serve both parts: the timed
// calls drop the output, the quality calls hand it to Sinad. A failed ffmpeg run comes back as a
// negative time. A pair without a usable ffmpeg time prints n/a and makes the exit status 1, but
// the remaining pairs still run.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs `in` through a fresh PushResampler in 10 ms blocks; returns the output.
std::vector<int16_t> RunResampler(const std::vector<int16_t>& in, int src, int dst) {
  mrtc::PushResampler<short> resampler;
  resampler.Configure(src, dst, 1);
  std::vector<int16_t> out;
  // Multiplying before dividing keeps the ratio in integer arithmetic: 480 samples from 48000 to
  // 16000 give 160, while dst / src on its own would be 0. Reserving up front keeps regrowth of
  // the vector out of the timed run.
  out.reserve(in.size() * static_cast<size_t>(dst) / static_cast<size_t>(src) + 16);
  // One block of output plus four spare samples: 484 at 48000, 445 at 44100.
  std::vector<int16_t> piece(static_cast<size_t>(dst) / 100 + 4);
  const size_t block = static_cast<size_t>(src) / 100;
  // Only whole blocks are fed; a remainder shorter than 10 ms is left out.
  for (size_t pos = 0; pos + block <= in.size(); pos += block) {
    const int n = resampler.Resample(in.data() + pos, block, piece.data(), piece.size());
    if (n > 0) out.insert(out.end(), piece.begin(), piece.begin() + n);
  }
  return out;
}

// The same through the pipeline's converter in 1024-frame blocks.
std::vector<int16_t> RunConverter(const std::vector<int16_t>& in, int src, int dst) {
  audio_process::PcmConverter converter(src, dst, 1);
  std::vector<int16_t> out;
  out.reserve(in.size() * static_cast<size_t>(dst) / static_cast<size_t>(src) + 16);
  // The steepest case in main, 16000 to 48000, turns 1024 samples into about 3072, which fits.
  std::vector<int16_t> piece(7680);
  for (size_t pos = 0; pos < in.size(); pos += 1024) {
    size_t count = 0;
    // The last block may be short: 2500 samples go in as 1024, 1024 and 452.
    const size_t n = std::min<size_t>(1024, in.size() - pos);
    if (converter.Process(in.data() + pos, n, piece.data(), piece.size(), 1, &count) == 0) {
      out.insert(out.end(), piece.begin(), piece.begin() + static_cast<long>(count));
    }
  }
  return out;
}

// Shortest wall time of three calls, as other load on the machine can only lengthen a run. Each
// call covers building the converter and collecting its output, not just the conversion.
template <typename Run>
double BestSeconds(Run run) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Leaves out the first and last 100 ms (4800 samples each at 48000), so the converter's start and
// the cut end of the tone do not count as distortion.
double Sinad(const std::vector<int16_t>& out, int rate) {
  const std::vector<double> x = qx::test::Channel(out, 1, 0);
  return qx::test::FitTone(x, static_cast<size_t>(rate) / 10,
                           x.size() - static_cast<size_t>(rate) / 10, rate, 1000)
      .sinad_db;
}

// Writes the samples as they lie in memory, without a header, which matches the s16le that ffmpeg
// is told to read on a little-endian machine.
bool WriteRaw(const std::string& path, const std::vector<int16_t>& pcm) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = fwrite(pcm.data(), 2, pcm.size(), f) == pcm.size();
  // fclose comes first so that the file is closed after a short write too; its result matters
  // because buffered data may fail to reach the disk only here.
  return fclose(f) == 0 && ok;
}

std::vector<int16_t> ReadRaw(const std::string& path) {
  std::vector<int16_t> pcm;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return pcm;
  int16_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, 2, 4096, f)) > 0) pcm.insert(pcm.end(), buffer, buffer + n);
  fclose(f);
  return pcm;
}

// Wall time of one ffmpeg run, or a negative value when it failed.
double RunFfmpeg(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the child's start; the spawn call wants
  // non-const pointers and a null at the end.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // Blocks until the child ends, so the time covers ffmpeg's whole life, start-up included.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Shortest of `runs` runs, or -1 as soon as one of them fails.
double FfmpegSeconds(const std::string& input, int src, int dst, const std::string& filter,
                     const std::string& output = "/dev/null", int runs = 5) {
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    // Options before -i describe the headerless input, those after it the output. For anull the
    // output rate is the input rate; asking for dst there would make ffmpeg insert a resampler of
    // its own and spoil the baseline.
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
                          output});
    if (t < 0) return -1;
    best = std::min(best, t);
  }
  return best;
}

}  // namespace

int main() {
  const int kSeconds = 600;
  // One 3:1 reduction, one 1:3 increase, and both directions of the awkward 147:160 ratio between
  // 44100 and 48000.
  const struct {
    int src;
    int dst;
  } kCases[] = {{48000, 16000}, {44100, 48000}, {48000, 44100}, {16000, 48000}};
  // mkdtemp fills in the X's in place, so this must be a writable array; dir then points into it.
  char dir_template[] = "/tmp/qx-resampler-bench-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  printf("%-14s %12s %12s %12s %7s %7s   %s\n", "conversion", "resampler/s", "converter/s",
         "ffmpeg/s", "ratio", "ratio", "SINAD dB at 1 kHz: resampler, converter, ffmpeg");
  int failures = 0;
  for (const auto& c : kCases) {
    std::vector<int16_t> in = qx::test::MakeTone(c.src, 440, 8000, kSeconds);
    const std::string path = std::string(dir) + "/in_" + std::to_string(c.src) + ".raw";
    if (!WriteRaw(path, in)) return 1;
    const double resampler =
        static_cast<double>(in.size()) / BestSeconds([&] { RunResampler(in, c.src, c.dst); });
    const double converter =
        static_cast<double>(in.size()) / BestSeconds([&] { RunConverter(in, c.src, c.dst); });
    const double with_filter =
        FfmpegSeconds(path, c.src, c.dst, "aresample=" + std::to_string(c.dst));
    const double baseline = FfmpegSeconds(path, c.src, c.dst, "anull");
    unlink(path.c_str());

    // Quality: a 10 s 1 kHz tone at -6 dBFS through each.
    std::vector<int16_t> tone = qx::test::MakeTone(c.src, 1000, 16384, 10);
    const std::string tone_in = std::string(dir) + "/tone.raw";
    const std::string tone_out = std::string(dir) + "/tone_out.raw";
    // Stays NAN, and is printed as such, when the tone cannot be written or ffmpeg fails; that
    // alone does not count as a failure.
    double ffmpeg_sinad = NAN;
    // The tone must be on disk before ffmpeg starts. One run is enough, since here the time only
    // tells success from failure.
    if (WriteRaw(tone_in, tone) &&
        FfmpegSeconds(tone_in, c.src, c.dst, "aresample=" + std::to_string(c.dst), tone_out, 1) >
            0) {
      ffmpeg_sinad = Sinad(ReadRaw(tone_out), c.dst);
    }
    unlink(tone_in.c_str());
    unlink(tone_out.c_str());
    const double resampler_sinad = Sinad(RunResampler(tone, c.src, c.dst), c.dst);
    const double converter_sinad = Sinad(RunConverter(tone, c.src, c.dst), c.dst);

    char name[32];
    snprintf(name, sizeof(name), "%d->%d", c.src, c.dst);
    // Without a positive difference between the two times there is no rate to work out.
    if (with_filter < 0 || baseline < 0 || with_filter <= baseline) {
      printf("%-14s %12.3e %12.3e %12s %7s %7s   %.1f, %.1f, %.1f\n", name, resampler, converter,
             "n/a", "n/a", "n/a", resampler_sinad, converter_sinad, ffmpeg_sinad);
      ++failures;
      continue;
    }
    // For example, 28.8 million samples taking 1.5 s with the filter and 1.2 s without give 28.8e6
    // / 0.3 = 9.6e7 samples per second.
    const double ffmpeg = static_cast<double>(in.size()) / (with_filter - baseline);
    printf("%-14s %12.3e %12.3e %12.3e %7.2f %7.2f   %.1f, %.1f, %.1f\n", name, resampler,
           converter, ffmpeg, resampler / ffmpeg, converter / ffmpeg, resampler_sinad,
           converter_sinad, ffmpeg_sinad);
  }
  // rmdir removes only an empty directory, hence the unlink calls in each round.
  rmdir(dir);
  return failures == 0 ? 0 : 1;
}
