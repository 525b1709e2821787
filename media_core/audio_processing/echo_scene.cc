/*
 * Builds synthetic echo scenes, runs the echo canceller over them and measures the result. A scene
 * holds far end, echo, near end and microphone signal separately, so the measurements can pick 10
 * ms frames by what they really contain instead of guessing from the mix. Scenes come from speech
 * or chords made by external tools plus seeded random room responses and noise. A tool failure
 * shows up as a scene with an empty mic, which callers must check before measuring. The
 * double-talk and comfort-noise measurements run the canceller themselves and then compare levels
 * over a shared frame mask.
 */
#include "media_core/audio_processing/echo_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "media_core/audio_processing/aec_core.h"
#include "media_core/audio_processing/tesmar_aec.h"
#include "media_core/audio_processing/three_band_filter_bank.h"
#include "tests/support/media_tools.h"

namespace tesmar_apm {
namespace {

constexpr char kFarText[] =
    "The quick brown fox jumps over the lazy dog while the band plays on. "
    "Please call Stella and ask her to bring these things with her from the store.";
constexpr char kNearText[] =
    "Six spoons of fresh snow peas, five thick slabs of blue cheese, and maybe a snack for "
    "her brother Bob.";

// With lavfi set, the first argument is an ffmpeg source expression instead of a file path. The
// raw output is copied straight into int16_t, which relies on a little-endian host. An empty
// result means failure.
std::vector<int16_t> Decode(const std::string& path_or_lavfi, bool lavfi, int rate) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error"};
  if (lavfi) {
    argv.insert(argv.end(), {"-f", "lavfi"});
  }
  argv.insert(argv.end(),
              {"-i", path_or_lavfi, "-ar", std::to_string(rate), "-ac", "1", "-f", "s16le", "-"});
  auto r = qx::test::RunCommand(argv);
  if (!qx::test::Succeeded(r)) return {};
  std::vector<int16_t> pcm(r.out.size() / 2);
  if (!pcm.empty()) std::memcpy(pcm.data(), r.out.data(), pcm.size() * 2);
  return pcm;
}

// The name picks the wav file inside dir, so a later call with the same name overwrites it. Decode
// then converts the speech to the wanted rate.
std::vector<int16_t> Voice(const std::string& dir, const char* name, const char* voice,
                           const char* text, int rate) {
  const std::string wav = dir + "/" + name + ".wav";
  if (!qx::test::Succeeded(qx::test::RunCommand({"espeak-ng", "-v", voice, "-w", wav, text})))
    return {};
  return Decode(wav, false, rate);
}

// Repeats x with a short pause until `length` samples.
std::vector<int16_t> Loop(const std::vector<int16_t>& x, size_t length, size_t pause) {
  std::vector<int16_t> out;
  // This ends only if x or pause is non-empty; MakeEchoScene returns before calling it when a
  // source is empty.
  while (out.size() < length) {
    out.insert(out.end(), x.begin(), x.end());
    out.insert(out.end(), pause, 0);
  }
  out.resize(length);
  return out;
}

// A decaying random room response (RT60 `rt60_s`, `tail_s` long) behind `delay` samples of
// silence, scaled to unit energy.
std::vector<float> RoomResponse(int rate, double delay_ms, unsigned seed, double rt60_s,
                                double tail_s) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  const size_t delay = static_cast<size_t>(delay_ms * rate / 1000.0);
  const size_t taps = static_cast<size_t>(tail_s * rate);
  std::vector<float> h(delay + taps, 0.0f);
  double energy = 0;
  for (size_t i = 0; i < taps; ++i) {
    const double t = static_cast<double>(i) / rate;
    // exp(-6.908) is about 0.001, so the amplitude has fallen by 60 dB when t reaches rt60_s.
    h[delay + i] = gauss(rng) * static_cast<float>(std::exp(-6.908 * t / rt60_s));
    energy += h[delay + i] * h[delay + i];
  }
  // With unit energy, the echo level is set by the ERL gain applied later and not by the random
  // draw or the tail length.
  for (float& v : h) v = static_cast<float>(v / std::sqrt(energy));
  return h;
}

// Writes only y[from, to) but reads x from before from, so a response that takes over mid-scene
// already carries the echo of earlier far-end samples. Both x and y must hold at least to samples.
void Convolve(const std::vector<int16_t>& x, const std::vector<float>& h, size_t from, size_t to,
              std::vector<float>* y) {
  // The zeros of the bulk delay add nothing to the sum, so skipping them saves work: 120 ms at
  // 16000 Hz is 1920 taps for each output sample.
  size_t first = 0;
  while (first < h.size() && h[first] == 0.0f) ++first;
  for (size_t n = from; n < to; ++n) {
    float acc = 0.0f;
    const size_t kmax = std::min(h.size(), n + 1);
    for (size_t k = first; k < kmax; ++k) acc += h[k] * x[n - k];
    (*y)[n] = acc;
  }
}

// Mean square over non-zero samples only, so the pauses added by Loop do not lower the level.
// All-zero input gives 0, which callers test before dividing.
double Power(const std::vector<int16_t>& x) {
  double s = 0;
  size_t n = 0;
  for (int16_t v : x) {
    if (v != 0) {
      s += static_cast<double>(v) * v;
      ++n;
    }
  }
  return n ? s / n : 0.0;
}

}  // namespace

EchoSceneSpec SceneSpec(int rate, double delay_ms, double erl_db, bool music, double change_at_s) {
  // rate, seconds, delay, ERL, change, delay after it, chords.
  return EchoSceneSpec{rate, 20.0, delay_ms, erl_db, change_at_s, -1.0, music};
}

// The room number doubles as the random seed, so a room keeps the same response shape and
// background noise across delays and ERLs. Room 2 also gets its own decay and tail; other rooms
// keep the defaults.
EchoSceneSpec RoomSceneSpec(int room, double delay_ms, double erl_db) {
  EchoSceneSpec spec = SceneSpec(16000, delay_ms, erl_db);
  spec.seed = static_cast<unsigned>(room);
  if (room == 2) {
    spec.rt60_s = 0.35;
    spec.tail_s = 0.2;
  }
  return spec;
}

EchoScene MakeEchoScene(const std::string& dir, const EchoSceneSpec& spec) {
  EchoScene s;
  s.rate = spec.rate;
  // Rounds down to whole 10 ms frames: 0.125 s at 16000 Hz is 2000 samples, which becomes 12
  // frames or 1920 samples.
  const size_t length =
      static_cast<size_t>(spec.seconds * spec.rate) / (spec.rate / 100) * (spec.rate / 100);
  std::vector<int16_t> far_source;
  if (spec.music) {
    far_source = Decode(
        "aevalsrc=0.12*sin(2*PI*261.6*t)+0.1*sin(2*PI*329.6*t)+0.1*sin(2*PI*392*t)"
        "+0.05*sin(2*PI*523.3*t)+0.04*sin(2*PI*1046.5*t):d=2",
        true, spec.rate);
  } else {
    far_source = Voice(dir, "far", "en", kFarText, spec.rate);
  }
  if (far_source.empty()) return s;
  s.far = spec.far_silent ? std::vector<int16_t>(length, 0)
                          : Loop(far_source, length, static_cast<size_t>(spec.rate / 4));
  // Far end at about -20 dBFS RMS of its active samples.
  const double p = Power(s.far);
  // A silent far end has power 0 and must skip the gain, which would divide by zero.
  if (p > 0) {
    const double gain = 3277.0 / std::sqrt(p);
    for (int16_t& v : s.far)
      v = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v * gain)));
  }

  s.echo.assign(length, 0.0f);
  // A negative change time means no change: the first response then covers the whole scene and the
  // second is never made.
  const size_t change =
      spec.change_at_s >= 0 ? static_cast<size_t>(spec.change_at_s * spec.rate) : length;
  // An ERL of 8 dB gives a factor of about 0.4, and 2 dB about 0.79.
  const float erl = static_cast<float>(std::pow(10.0, -spec.erl_db / 20.0));
  auto h1 = RoomResponse(spec.rate, spec.delay_ms, spec.seed, spec.rt60_s, spec.tail_s);
  for (float& v : h1) v *= erl;
  Convolve(s.far, h1, 0, std::min(change, length), &s.echo);
  if (change < length) {
    // The other seed makes this a different room response even when the delay stays the same,
    // which a negative delay_after_ms requests.
    auto h2 =
        RoomResponse(spec.rate, spec.delay_after_ms >= 0 ? spec.delay_after_ms : spec.delay_ms,
                     spec.seed + 100, spec.rt60_s, spec.tail_s);
    for (float& v : h2) v *= erl;
    Convolve(s.far, h2, change, length, &s.echo);
  }

  s.near.assign(length, 0);
  if (spec.near_talk) {
    auto voice = Voice(dir, "near", "en+f3", kNearText, spec.rate);
    if (voice.empty()) return EchoScene();
    // The level is taken from the voice before looping and brought to the same 3277 RMS as the far
    // end. This makes the ERL roughly the near-to-echo ratio too.
    const double vp = Power(voice);
    const double gain = vp > 0 ? 3277.0 / std::sqrt(vp) : 1.0;
    auto looped = Loop(voice, length, static_cast<size_t>(spec.rate * 1.3));
    for (size_t i = 0; i < length; ++i)
      s.near[i] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, looped[i] * gain)));
  }
  // The noise has its own generator, so scenes with equal seed, length and noise level get the
  // same noise whatever their echo or speech. MeasureDoubleTalkSceneSet relies on this when it
  // reuses one far-silent run.
  std::mt19937 rng(spec.seed + 7);
  const float sigma = static_cast<float>(32768.0 * std::pow(10.0, spec.noise_dbfs / 20.0));
  std::normal_distribution<float> noise(0.0f, sigma);
  s.mic.resize(length);
  for (size_t i = 0; i < length; ++i) {
    // echo keeps its unrounded float values; only the mix is rounded and limited to 16 bits.
    const float v = s.echo[i] + s.near[i] + noise(rng);
    s.mic[i] = static_cast<int16_t>(std::max(-32768.0f, std::min(32767.0f, std::round(v))));
  }
  return s;
}

// Processes the scene in 10 ms frames and returns a signal as long as mic, or an empty one if the
// canceller cannot be created or initialised. The optional callback receives the canceller and the
// frame index after each processed frame.
std::vector<int16_t> RunEchoCanceller(const EchoScene& s, int nlp_mode,
                                      const std::function<void(TesmarAec*, size_t)>& each_frame) {
  TesmarAec* aec = Aec_Create();
  if (!aec) return {};
  std::vector<int16_t> out;
  if (Aec_Init(aec, s.rate, nlp_mode, 1) != 0) {
    Aec_Destory(aec);
    return out;
  }
  // As the module configures it.
  Aec_set_config(aec, nlp_mode, 0, 0, 1);
  Aec_SetEnableMdf(aec, 1);
  Aec_SetExtendedFilter(aec, 0);
  Aec_SetDelayAgnostic(aec, 2);
  Aec_SetRefineFilter(aec, 0);
  IsHardAecUsed(aec, 0);
  const int frame = s.rate / 100;
  // 48000 Hz gives 3 bands of 160 samples, 16000 Hz one band of 160 and 8000 Hz one band of 80.
  const int bands = s.rate == 8000 ? 1 : std::max(1, s.rate / 16000);
  const int band_len = frame / bands;
  // Each signal has its own bank, created once and kept for the whole run.
  std::unique_ptr<ThreeBandFilterBank> near_bank, far_bank, out_bank;
  if (bands == 3) {
    near_bank.reset(new ThreeBandFilterBank(static_cast<size_t>(frame)));
    far_bank.reset(new ThreeBandFilterBank(static_cast<size_t>(frame)));
    out_bank.reset(new ThreeBandFilterBank(static_cast<size_t>(frame)));
  }
  // A 10 ms frame must fit in 480 samples, so the scene rate may not exceed 48000 Hz.
  float near_f[480], far_f[480], full[480];
  float near_b[3][160], out_b[3][160], far_b[3][160];
  out.resize(s.mic.size());
  for (size_t at = 0; at + frame <= s.mic.size(); at += frame) {
    for (int i = 0; i < frame; ++i) {
      near_f[i] = s.mic[at + i];
      far_f[i] = s.far[at + i];
    }
    const float* far_band0 = far_f;
    float* near_ptr[3] = {near_b[0], near_b[1], near_b[2]};
    float* out_ptr[3] = {out_b[0], out_b[1], out_b[2]};
    if (bands == 3) {
      float* fb[3] = {far_b[0], far_b[1], far_b[2]};
      far_bank->Analysis(far_f, static_cast<size_t>(frame), fb);
      near_bank->Analysis(near_f, static_cast<size_t>(frame), near_ptr);
      // Only the lowest band of the far end goes to the canceller, while the near end is passed
      // with all its bands.
      far_band0 = far_b[0];
    } else {
      std::memcpy(near_b[0], near_f, sizeof(float) * frame);
    }
    // The far-end frame is buffered before the near-end frame of the same instant, so the scene's
    // delay is the offset between the two streams. The reported delay passed below is 0, so the
    // canceller is not told the real one.
    Aec_BufferFarend(aec, far_band0, band_len);
    Aec_Process(aec, near_ptr, bands, out_ptr, frame, 0, 0);
    // Runs before the next frame changes the canceller, so the callback sees the state that
    // belongs to this frame.
    if (each_frame) each_frame(aec, at / frame);
    if (bands == 3) {
      const float* ob[3] = {out_b[0], out_b[1], out_b[2]};
      out_bank->Synthesis(ob, static_cast<size_t>(band_len), full);
    } else {
      std::memcpy(full, out_b[0], sizeof(float) * frame);
    }
    for (int i = 0; i < frame; ++i) {
      out[at + i] = static_cast<int16_t>(std::max(-32768.0f, std::min(32767.0f, full[i])));
    }
  }
  Aec_Destory(aec);
  return out;
}

// Ratio of echo energy to output energy over echo-only frames between from_s and to_s. Background
// noise left in the output counts as residual and so limits the result. An echo energy 1000 times
// the residual gives 30 dB. If no frame qualifies the echo sum is 0 and the result is negative
// infinity.
double Erle(const EchoScene& s, const std::vector<int16_t>& out, double from_s, double to_s) {
  const int frame = s.rate / 100;
  const std::vector<bool> frames = EchoOnlyFrames(s, from_s);
  double echo = 0, residual = 0;
  for (size_t f = 0; f < frames.size() && f < static_cast<size_t>(to_s * 100); ++f) {
    if (!frames[f] || (f + 1) * frame > out.size()) continue;
    for (size_t i = f * frame; i < (f + 1) * frame; ++i) {
      echo += static_cast<double>(s.echo[i]) * s.echo[i];
      residual += static_cast<double>(out[i]) * out[i];
    }
  }
  return 10.0 * std::log10(echo / (residual + 1e-9));
}

std::vector<bool> NearTalkFrames(const EchoScene& s, bool far_active) {
  const int frame = s.rate / 100;
  // Thresholds are mean squares, to compare with the per-frame averages: -45 dBFS is an RMS of
  // about 184, or roughly 34000 squared.
  const double near_threshold = std::pow(32768.0 * std::pow(10.0, -45.0 / 20.0), 2);
  const double far_threshold = std::pow(32768.0 * std::pow(10.0, -50.0 / 20.0), 2);
  std::vector<bool> frames(s.mic.size() / frame, false);
  for (size_t f = 0; f < frames.size(); ++f) {
    double n = 0, e = 0;
    for (size_t i = f * frame; i < (f + 1) * frame; ++i) {
      n += static_cast<double>(s.near[i]) * s.near[i];
      e += static_cast<double>(s.echo[i]) * s.echo[i];
    }
    frames[f] = n / frame > near_threshold && (!far_active || e / frame > far_threshold);
  }
  return frames;
}

// Level of the marked frames relative to a full scale of 32768; a steady 3277 reads about -20 dB.
// Samples past the end of x are skipped, and -200 stands for no samples at all.
double FramesRmsDb(const std::vector<int16_t>& x, int rate, const std::vector<bool>& frames) {
  const int frame = rate / 100;
  double s = 0;
  size_t n = 0;
  for (size_t f = 0; f < frames.size(); ++f) {
    if (!frames[f]) continue;
    for (size_t i = f * frame; i < (f + 1) * frame && i < x.size(); ++i) {
      s += static_cast<double>(x[i]) * x[i];
      ++n;
    }
  }
  return n ? 10.0 * std::log10(s / n / (32768.0 * 32768.0)) : -200.0;
}

std::vector<bool> EchoOnlyFrames(const EchoScene& s, double from_s) {
  const int frame = s.rate / 100;
  const double threshold = std::pow(32768.0 * std::pow(10.0, -50.0 / 20.0), 2);
  std::vector<bool> frames(s.mic.size() / frame, false);
  for (size_t f = static_cast<size_t>(from_s * 100); f < frames.size(); ++f) {
    double e = 0, n = 0;
    for (size_t i = f * frame; i < (f + 1) * frame; ++i) {
      e += static_cast<double>(s.echo[i]) * s.echo[i];
      n += static_cast<double>(s.near[i]) * s.near[i];
    }
    // The near end must be exactly zero, so in a scene with speech mainly the pauses inserted by
    // Loop qualify.
    frames[f] = e / frame >= threshold && n == 0;
  }
  return frames;
}

DoubleTalk MeasureDoubleTalk(const EchoScene& scene, const EchoScene& alone, int nlp_mode) {
  return MeasureDoubleTalk(scene, RunEchoCanceller(alone, nlp_mode), nlp_mode);
}

// out_alone must come from the same near end and the same mode with the far end silent. Both
// outputs are measured over one mask, so their level difference reflects what the far end's
// presence does to the near speech.
DoubleTalk MeasureDoubleTalk(const EchoScene& scene, const std::vector<int16_t>& out_alone,
                             int nlp_mode) {
  DoubleTalk d;
  const std::vector<int16_t> out = RunEchoCanceller(scene, nlp_mode);
  std::vector<bool> frames = NearTalkFrames(scene, true);
  // Drops the first 8 s (800 frames of 10 ms), the same start time that the ERLE below uses.
  for (size_t f = 0; f < 800 && f < frames.size(); ++f) frames[f] = false;
  d.with_far_db = FramesRmsDb(out, scene.rate, frames);
  d.alone_db = FramesRmsDb(out_alone, scene.rate, frames);
  d.erle_db = Erle(scene, out, 8, 20);
  return d;
}

std::vector<DoubleTalkRow> MeasureDoubleTalkSceneSet(const std::string& dir) {
  // The output with the far end silent depends on the room's noise only.
  std::vector<int16_t> alone_out[3][kSuppressionModes];
  // With a silent far end the echo is zero, so the delay and ERL given here have no effect. One
  // run per room and mode therefore serves all four ERL and delay pairs below.
  for (int room : {1, 2}) {
    EchoSceneSpec spec = RoomSceneSpec(room, 120, 2);
    spec.near_talk = true;
    spec.far_silent = true;
    const EchoScene alone = MakeEchoScene(dir, spec);
    if (alone.mic.empty()) return {};
    for (int mode = 0; mode < kSuppressionModes; ++mode)
      alone_out[room][mode] = RunEchoCanceller(alone, mode);
  }
  std::vector<DoubleTalkRow> rows;
  // Two ERLs, two rooms and two delays give 8 rows, with ERL changing slowest. A scene that cannot
  // be made discards the whole table.
  for (double erl : {2.0, 8.0}) {
    for (int room : {1, 2}) {
      for (double delay : {60.0, 120.0}) {
        EchoSceneSpec spec = RoomSceneSpec(room, delay, erl);
        spec.near_talk = true;
        const EchoScene scene = MakeEchoScene(dir, spec);
        if (scene.mic.empty()) return {};
        DoubleTalkRow row;
        row.erl_db = erl;
        row.room = room;
        row.delay_ms = delay;
        for (int mode = 0; mode < kSuppressionModes; ++mode)
          row.modes[mode] = MeasureDoubleTalk(scene, alone_out[room][mode], mode);
        rows.push_back(row);
      }
    }
  }
  return rows;
}

void PrintDoubleTalkTable(const std::vector<DoubleTalkRow>& rows) {
  // The heading is fixed at modes 0 to 4 while the rows follow the size of modes, so a change to
  // kSuppressionModes needs a change here as well.
  std::printf("| near over echo | room | delay | mode 0 | mode 1 | mode 2 | mode 3 | mode 4 |\n");
  for (const DoubleTalkRow& row : rows) {
    std::printf("| %+.0f dB | %d | %.0f ms |", row.erl_db, row.room, row.delay_ms);
    for (const DoubleTalk& d : row.modes)
      std::printf(" %.1f dB (ERLE %.0f dB) |", d.loss_db(), d.erle_db);
    std::printf("\n");
  }
}

ComfortNoise MeasureComfortNoise(const EchoScene& scene, int nlp_mode) {
  ComfortNoise c;
  const std::vector<bool> frames = EchoOnlyFrames(scene, 5.0);
  double noise_sum = 0;
  size_t counted = 0;
  // Sums the core's noise estimate over bins 1 to 128 after each echo-only frame. The same mask
  // selects the output and background frames, so the three levels cover the same stretch of time.
  const std::vector<int16_t> out = RunEchoCanceller(scene, nlp_mode, [&](TesmarAec* aec, size_t f) {
    if (f >= frames.size() || !frames[f]) return;
    const float* noise_pow = aec->core->core->noise_pow;
    for (int k = 1; k <= 128; ++k) noise_sum += noise_pow[k];
    ++counted;
  });
  c.output_db = FramesRmsDb(out, scene.rate, frames);
  std::vector<int16_t> background(scene.mic.size());
  for (size_t i = 0; i < background.size(); ++i) {
    // Taking the known echo out of the microphone signal leaves the noise, to within rounding
    // where the mix did not clip, because the near end is zero in the chosen frames.
    background[i] = static_cast<int16_t>(scene.mic[i] - std::lround(scene.echo[i]));
  }
  c.background_db = FramesRmsDb(background, scene.rate, frames);
  // Averages the bin sums per frame and scales them to a mean square per sample. An average sum of
  // 3276800 gives 2 / 65536 * 3276800 = 100, an RMS of 10 or about -70 dB.
  const double power = counted ? 2.0 / 65536.0 * noise_sum / counted : 0.0;
  // The small addend turns zero power into -200 dB, the same value FramesRmsDb returns when no
  // frame is marked.
  c.formula_db = 10.0 * std::log10(power / (32768.0 * 32768.0) + 1e-20);
  return c;
}

}  // namespace tesmar_apm
