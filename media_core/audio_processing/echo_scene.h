// Echo test scenes for the echo canceller's peer test and benchmark: espeak-ng speech (or
// aevalsrc chords) as the far end, played through a made echo path (a delay, a decaying random
// room response, an echo return loss and a little noise), optionally mixed with a second
// espeak-ng voice as the near end; the echo canceller run over it the way the module runs it;
// echo return loss enhancement and near-end levels measured by 10 ms frame.
//
// Thread contract: thread-compatible (runs outside programs).
#ifndef MEDIA_CORE_AUDIO_PROCESSING_ECHO_SCENE_H_
#define MEDIA_CORE_AUDIO_PROCESSING_ECHO_SCENE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tesmar_apm {

struct EchoSceneSpec {
  int rate = 16000;
  double seconds = 20.0;
  double delay_ms = 120.0;
  double erl_db = 8.0;
  double change_at_s = -1.0;     // a new room response from here on (negative: none)
  double delay_after_ms = -1.0;  // the delay after the change (negative: unchanged)
  bool music = false;            // chords instead of speech at the far end
  bool near_talk = false;        // a second voice at the near end
  bool far_silent = false;       // the far end all zeros
  double noise_dbfs = -70.0;
  unsigned seed = 1;
  // The room: a random response decaying with this reverberation time, cut after `tail_s`.
  double rt60_s = 0.2;
  double tail_s = 0.15;
};

EchoSceneSpec SceneSpec(int rate, double delay_ms, double erl_db, bool music = false,
                        double change_at_s = -1.0);
// The double-talk and comfort-noise scene set's two rooms at 16 kHz: room 1 a small room (RT60
// 200 ms, 150 ms of response), room 2 a livelier one (RT60 350 ms, 200 ms, another random
// response); both fit the canceller's 336 ms filter behind a 120 ms delay.
EchoSceneSpec RoomSceneSpec(int room, double delay_ms, double erl_db);

struct EchoScene {
  int rate = 0;
  std::vector<int16_t> far;
  std::vector<float> echo;    // the echo as it reaches the microphone
  std::vector<int16_t> near;  // the near-end voice alone (zeros without near talk)
  std::vector<int16_t> mic;   // echo + near + noise
};

// Empty vectors when a program fails.
EchoScene MakeEchoScene(const std::string& dir, const EchoSceneSpec& spec);
// The module's echo canceller settings (suppression mode 4, MDF path, self-reference delay
// mode) over the microphone signal with the far end given, 10 ms per call; at 32 and 48 kHz
// through the module's band split.
// `each_frame` (if given) sees the canceller after every frame with the frame's number.
struct TesmarAec;
std::vector<int16_t> RunEchoCanceller(
    const EchoScene& scene, int nlp_mode = 4,
    const std::function<void(TesmarAec*, size_t)>& each_frame = nullptr);
// 10 log10(echo power / output power) over the 10 ms frames in [from_s, to_s) whose echo is
// above -50 dBFS and whose near-end voice is silent.
double Erle(const EchoScene& scene, const std::vector<int16_t>& out, double from_s, double to_s);
// Frames in which the near-end voice is active (above -45 dBFS RMS) and the far end is too.
std::vector<bool> NearTalkFrames(const EchoScene& scene, bool far_active);
// RMS in dB of x over the given frames.
double FramesRmsDb(const std::vector<int16_t>& x, int rate, const std::vector<bool>& frames);

// Frames from from_s on whose echo is above -50 dBFS while the near-end voice is silent.
std::vector<bool> EchoOnlyFrames(const EchoScene& scene, double from_s);

// How much of the near-end voice the canceller in `nlp_mode` keeps while the far end talks: a
// scene with a near-end voice (`scene`) and the same with the far end silent (`alone`); the
// near-end stretches during far-end speech after 8 s compared.
struct DoubleTalk {
  double with_far_db = 0;  // output RMS over those frames
  double alone_db = 0;     // the same frames with the far end silent
  double erle_db = 0;      // where the near end is silent, 8-20 s
  double loss_db() const { return alone_db - with_far_db; }
};
DoubleTalk MeasureDoubleTalk(const EchoScene& scene, const EchoScene& alone, int nlp_mode);
// The same with the canceller's output over `alone` already at hand (it does not depend on the
// echo path, so a scene set shares it).
DoubleTalk MeasureDoubleTalk(const EchoScene& scene, const std::vector<int16_t>& out_alone,
                             int nlp_mode);

// The double-talk scene set at 16 kHz: the near voice 2 and 8 dB above the echo (the near voice
// at the far end's level, the echo path's loss 2 or 8 dB), rooms 1 and 2, delays 60 and 120 ms;
// one row per scene with the figures of suppression modes 0 to 4. Empty when a scene cannot be
// made.
constexpr int kSuppressionModes = 5;
struct DoubleTalkRow {
  double erl_db = 0;
  int room = 0;
  double delay_ms = 0;
  DoubleTalk modes[kSuppressionModes];
};
std::vector<DoubleTalkRow> MeasureDoubleTalkSceneSet(const std::string& dir);
// The rows as a table on standard output: the loss per mode with the ERLE beside it.
void PrintDoubleTalkTable(const std::vector<DoubleTalkRow>& rows);

// The canceller's comfort noise on an echo-only scene: the output over the echo-only frames after
// 5 s beside the background noise, and beside what the suppressor's comfort-noise rule makes of
// its noise estimate there, sqrt(noise_pow) per bin with a random phase added to the suppressed
// spectrum (with its gain near 0 in echo-only frames), which after the inverse transform's 2 / 256
// gives a power of 2 / 65536 x the sum of noise_pow over bins 1 .. 128.
struct ComfortNoise {
  double output_db = 0;
  double background_db = 0;
  double formula_db = 0;
};
ComfortNoise MeasureComfortNoise(const EchoScene& scene, int nlp_mode);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_ECHO_SCENE_H_
