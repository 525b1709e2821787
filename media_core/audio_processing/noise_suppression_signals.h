// Test signals and measurements for noise suppression, shared by the peer test and the
// benchmark: espeak-ng speech placed between pauses, ffmpeg's pink noise mixed in at a given
// SNR, the module and ffmpeg's afftdn run over it, and astats levels of the noise-only and the
// speech stretches. Every signal is made at run time in the caller's temp dir.
//
// Thread contract: thread-compatible (runs outside programs).
#ifndef MEDIA_CORE_AUDIO_PROCESSING_NOISE_SUPPRESSION_SIGNALS_H_
#define MEDIA_CORE_AUDIO_PROCESSING_NOISE_SUPPRESSION_SIGNALS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media_core/audio_processing/tesmar_apm.h"

namespace tesmar_apm {

constexpr int kSignalRate = 48000;
constexpr int kSignalFrame = 480;

struct NoisySpeech {
  std::vector<int16_t> clean;
  std::vector<int16_t> noisy;
  std::vector<bool> speech_frame;  // per 10 ms frame: the clean speech is active
  std::vector<bool> noise_frame;   // per 10 ms frame: well away from any speech
};

// One figure of astats' overall block (printed last), e.g. "RMS level dB" or "Peak level dB",
// of a mono s16le file at 48 kHz; NaN when ffmpeg fails.
double AstatsOverall(const std::string& path, const std::string& key);
// espeak-ng's sentences at `rate`, mono; empty when it fails (the failure is recorded).
std::vector<int16_t> Speech(const std::string& dir, int rate);
// One lavfi source rendered as mono s16le at 48 kHz; empty on failure.
std::vector<int16_t> Lavfi(const std::string& source);
// Pauses of 1.5 s around two copies of the speech, noise at snr_db below the speech: anoisesrc's
// `color` (pink, brown, white), or "babble" (six espeak-ng talkers at once).
NoisySpeech MakeNoisySpeech(const std::string& dir, double snr_db,
                            const std::string& color = "pink");
// The module at 48 kHz mono with noise suppression in `mode` (and howling detection or gain
// control with its defaults when asked), in 10 ms blocks; `setup`, when given, sets further
// parameters after initialisation and its failure ends the run with nothing.
std::vector<int16_t> RunModule(const std::vector<int16_t>& in, int mode, bool howling = false,
                               bool gain_control = false,
                               const std::function<bool(TesmarAPHandle*)>& setup = nullptr);
// ffmpeg's afftdn, with its default settings unless `filter` says otherwise.
std::vector<int16_t> RunAfftdn(const std::string& dir, const std::vector<int16_t>& in,
                               const std::string& filter = "afftdn");

struct Measured {
  bool ok = false;
  double noise_reduction_db = 0;  // noise-only stretches, input minus output
  double speech_change_db = 0;    // speech stretches, output minus clean speech
  int delay = 0;                  // samples the output lags the input
};
// Aligns `out` to the clean speech and measures both stretch kinds with astats.
Measured Measure(const std::string& dir, const NoisySpeech& signal,
                 const std::vector<int16_t>& out);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_NOISE_SUPPRESSION_SIGNALS_H_
