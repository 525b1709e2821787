// Noise suppression at 48 kHz mono: CPU time per 10 ms frame (thread CPU clock, the whole
// module: band split, DC removal, suppression, merge; then with howling detection as well) as a
// share of real time, then with gain control as the microphone source runs it, and ffmpeg's
// afftdn on the same noisy speech (its process CPU time per second of audio, from one run of
// the ffmpeg command), with both reductions of the noise-only stretches.
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bench/audio_processing/cpu_clock.h"
#include "media_core/audio_processing/noise_suppression_signals.h"
#include "media_core/audio_processing/tesmar_apm.h"
#include "tests/support/media_tools.h"

namespace {

using bench_audio::Quiet;
using bench_audio::ThreadCpuSeconds;

double ChildrenCpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec * 1e-6;
}

}  // namespace

int main() {
  using namespace tesmar_apm;
  qx::test::TempDir dir("qx-ns-bench");
  const NoisySpeech signal = MakeNoisySpeech(dir.path(), 5.0);
  if (signal.noisy.empty()) {
    fprintf(stderr, "could not make the noisy speech (espeak-ng, ffmpeg)\n");
    return 1;
  }
  TesmarApm_SetLogCallback(&Quiet);
  const double seconds = static_cast<double>(signal.noisy.size()) / kSignalRate;
  constexpr int kRepeats = 20;
  std::vector<int16_t> out;
  const double start = ThreadCpuSeconds();
  for (int r = 0; r < kRepeats; ++r) out = RunModule(signal.noisy, 4);
  const double ours_cpu = (ThreadCpuSeconds() - start) / kRepeats;
  const double frames = seconds * 100.0;
  const double start_hd = ThreadCpuSeconds();
  for (int r = 0; r < kRepeats; ++r) RunModule(signal.noisy, 4, true);
  const double hd_cpu = (ThreadCpuSeconds() - start_hd) / kRepeats;
  const double start_agc = ThreadCpuSeconds();
  for (int r = 0; r < kRepeats; ++r) RunModule(signal.noisy, 4, false, true);
  const double agc_cpu = (ThreadCpuSeconds() - start_agc) / kRepeats;

  const double children_before = ChildrenCpuSeconds();
  const std::vector<int16_t> reference = RunAfftdn(dir.path(), signal.noisy);
  const double afftdn_cpu = ChildrenCpuSeconds() - children_before;

  const Measured ours = Measure(dir.path(), signal, out);
  const Measured theirs = Measure(dir.path(), signal, reference);
  printf("audio: %.2f s of espeak-ng speech with pink noise at 5 dB SNR, 48 kHz mono\n", seconds);
  printf("module NS (mode 4): %.1f us CPU per 10 ms frame = %.3f %% of one core, %.2f ms per s\n",
         ours_cpu / frames * 1e6, ours_cpu / seconds * 100.0, ours_cpu / seconds * 1e3);
  printf("module NS + howling detection: %.1f us CPU per 10 ms frame = %.3f %% of one core\n",
         hd_cpu / frames * 1e6, hd_cpu / seconds * 100.0);
  printf(
      "module NS + gain control: %.1f us CPU per 10 ms frame = %.3f %% of one core "
      "(ratio to NS alone %.2f)\n",
      agc_cpu / frames * 1e6, agc_cpu / seconds * 100.0, agc_cpu / ours_cpu);
  printf("ffmpeg afftdn:      %.2f ms CPU per s of audio (whole ffmpeg process)\n",
         afftdn_cpu / seconds * 1e3);
  printf("CPU ratio module / afftdn: %.3f\n", ours_cpu / afftdn_cpu);
  printf("noise-only reduction: module %.1f dB, afftdn %.1f dB\n", ours.noise_reduction_db,
         theirs.noise_reduction_db);
  printf("speech level change:  module %.2f dB, afftdn %.2f dB\n", ours.speech_change_db,
         theirs.speech_change_db);
  bool ok = ours.ok && theirs.ok;

  // Noise reduction and speech level change by noise and SNR: the module in mode 4 (its speech
  // policy: over-subtraction 1.5, floor 0.045), in mode 2 (1.1, 0.125), in mode 1 (1.0, 0.25),
  // afftdn with its defaults
  // and afftdn set for loud noise as its users run it there (noise floor -25 dB, tracked: nf=-25,
  // tn=1).
  printf(
      "\n| noise | SNR | mode 4: noise, speech | mode 2: noise, speech | mode 1: noise, speech "
      "| afftdn: noise, speech | afftdn nf=-25 tn=1: noise, speech |\n");
  for (const char* color : {"pink", "brown", "babble"}) {
    for (double snr : {0.0, 5.0, 10.0}) {
      const NoisySpeech s = MakeNoisySpeech(dir.path(), snr, color);
      const Measured m = Measure(dir.path(), s, RunModule(s.noisy, 4));
      const Measured m2 = Measure(dir.path(), s, RunModule(s.noisy, 2));
      const Measured m1 = Measure(dir.path(), s, RunModule(s.noisy, 1));
      const Measured a = Measure(dir.path(), s, RunAfftdn(dir.path(), s.noisy));
      const Measured at =
          Measure(dir.path(), s, RunAfftdn(dir.path(), s.noisy, "afftdn=nf=-25:tn=1"));
      ok = ok && m.ok && m2.ok && m1.ok && a.ok && at.ok;
      printf(
          "| %s | %.0f dB | %.1f dB, %+.2f dB | %.1f dB, %+.2f dB | %.1f dB, %+.2f dB | %.1f dB, "
          "%+.2f dB | %.1f dB, %+.2f dB |\n",
          color, snr, m.noise_reduction_db, m.speech_change_db, m2.noise_reduction_db,
          m2.speech_change_db, m1.noise_reduction_db, m1.speech_change_db, a.noise_reduction_db,
          a.speech_change_db, at.noise_reduction_db, at.speech_change_db);
    }
  }
  TesmarApm_SetLogCallback(nullptr);
  return ok ? 0 : 1;
}
