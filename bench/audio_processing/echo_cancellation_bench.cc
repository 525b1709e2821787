// Echo cancellation: echo return loss enhancement on the scene set (espeak-ng speech or chords
// through made rooms, 5-20 s; suppression mode 4, the module's default, and mode 3), CPU time per
// 10 ms frame of the echo canceller alone (thread CPU clock, with its band split at 48 kHz) at 16
// and 48 kHz, and of the whole module with echo cancellation, noise suppression and gain control at
// 48 kHz mono.
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench/audio_processing/cpu_clock.h"
#include "media_core/audio_processing/echo_scene.h"
#include "media_core/audio_processing/tesmar_apm.h"
#include "tests/support/media_tools.h"

namespace {

using bench_audio::Quiet;
using bench_audio::ThreadCpuSeconds;

}  // namespace

int main() {
  using namespace tesmar_apm;
  TesmarApm_SetLogCallback(&Quiet);
  qx::test::TempDir dir("qx-aec-bench");
  const struct {
    int rate;
    double delay_ms, erl_db;
    bool music;
    double change_at_s;
  } scenes[] = {
      {16000, 120, 8, false, -1}, {16000, 200, 12, false, -1}, {16000, 40, 6, false, -1},
      {16000, 120, 8, true, -1},  {48000, 120, 8, false, -1},  {48000, 60, 10, false, -1},
      {16000, 120, 8, false, 10}, {48000, 120, 8, false, 10},
  };
  int failures = 0;
  for (const auto& s : scenes)
    for (int mode : {4, 3}) {
      const EchoScene scene = MakeEchoScene(
          dir.path(), SceneSpec(s.rate, s.delay_ms, s.erl_db, s.music, s.change_at_s));
      if (scene.mic.empty()) {
        fprintf(stderr, "could not make the scene (espeak-ng, ffmpeg)\n");
        return 1;
      }
      const double start = ThreadCpuSeconds();
      const std::vector<int16_t> out = RunEchoCanceller(scene, mode);
      const double cpu = ThreadCpuSeconds() - start;
      const double frames = scene.mic.size() / (scene.rate / 100.0);
      printf("mode %d %5d Hz %-6s delay %3.0f ms ERL %2.0f dB%s: ERLE 5-20 s %.1f dB", mode, s.rate,
             s.music ? "chords" : "speech", s.delay_ms, s.erl_db,
             s.change_at_s > 0 ? " (room change at 10 s)" : "", Erle(scene, out, 5, 20));
      if (s.change_at_s > 0) printf(", 13-20 s %.1f dB", Erle(scene, out, 13, 20));
      printf("; %.1f us CPU per 10 ms frame\n", cpu / frames * 1e6);
      if (out.empty()) ++failures;
    }

  // Double talk: the near-end voice 2 and 8 dB above the echo, two rooms and two delays at 16
  // kHz; the near-end voice's loss in double talk per suppression mode, and the ERLE outside it.
  printf("\n");
  const std::vector<DoubleTalkRow> rows = MeasureDoubleTalkSceneSet(dir.path());
  if (rows.empty()) return 1;
  PrintDoubleTalkTable(rows);

  // Comfort noise: echo-only scenes (no near-end voice) over a -65 dBFS background, its level
  // in the output beside the background and the suppressor's comfort-noise rule on its own noise
  // estimate.
  printf("\n| scene | mode | output | background | comfort-noise rule |\n");
  for (double delay : {60.0, 120.0}) {
    for (int room : {1, 2}) {
      EchoSceneSpec spec = RoomSceneSpec(room, delay, 8);
      spec.noise_dbfs = -65.0;
      const EchoScene scene = MakeEchoScene(dir.path(), spec);
      if (scene.mic.empty()) return 1;
      for (int mode : {3, 4}) {
        const ComfortNoise c = MeasureComfortNoise(scene, mode);
        printf("| room %d, delay %.0f ms | %d | %.1f dBFS | %.1f dBFS | %.1f dBFS |\n", room, delay,
               mode, c.output_db, c.background_db, c.formula_db);
      }
    }
  }

  const EchoScene scene = MakeEchoScene(dir.path(), SceneSpec(48000, 120, 8));
  constexpr int kRepeats = 5;
  double cpu = 0;
  size_t frames = 0;
  for (int r = 0; r < kRepeats; ++r) {
    TesmarAPHandle* h = TesmarApm_Create(1, 1, 1, 0);
    if (!h || TesmarApm_Init(h, 1, 1, 48000, 48000, 48000) != 0) return 1;
    const int32_t ns_mode = 4;
    TesmarApm_SetParam(h, 202, &ns_mode);
    std::vector<int16_t> out(480);
    const double start = ThreadCpuSeconds();
    for (size_t at = 0; at + 480 <= scene.mic.size(); at += 480) {
      int32_t count = 0;
      TesmarApm_Process(h, &scene.mic[at], 480, out.data(), &count);
      ++frames;
    }
    cpu += ThreadCpuSeconds() - start;
    TesmarApm_Free(h);
  }
  printf(
      "module with AEC, NS (mode 4) and AGC, 48 kHz mono: %.1f us CPU per 10 ms frame = %.2f %% "
      "of one core\n",
      cpu / frames * 1e6, cpu / frames * 1e6 / 10000.0 * 100.0);
  TesmarApm_SetLogCallback(nullptr);
  return failures ? 1 : 0;
}
