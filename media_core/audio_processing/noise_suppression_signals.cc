/*
 * Builds noisy speech with a known SNR, runs it through the module or ffmpeg's afftdn, and
 * measures what happened to noise and speech separately. MakeNoisySpeech produces the clean and
 * noisy signals plus two frame masks; RunModule or RunAfftdn turns the noisy signal into an output
 * of the same length; Measure aligns that output with the clean speech and compares levels under
 * the masks. Audio passes to and from the command-line tools as raw 16-bit mono, through files in
 * the caller's directory or standard output. Failures come back as empty vectors, NAN or an
 * early-returned record.
 */
#include "media_core/audio_processing/noise_suppression_signals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media_core/audio_processing/tesmar_apm.h"
#include "tests/support/media_tools.h"

namespace tesmar_apm {
namespace {

constexpr char kSentences[] =
    "The quick brown fox jumps over the lazy dog while the band plays on. "
    "Please call Stella and ask her to bring these things with her from the store.";

// An odd trailing byte is dropped. The copy assumes that the host's byte order matches the s16le
// data.
std::vector<int16_t> ToSamples(const std::string& bytes) {
  std::vector<int16_t> pcm(bytes.size() / 2);
  if (!pcm.empty()) memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return pcm;
}

std::string ToBytes(const std::vector<int16_t>& pcm) {
  return std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
}

// The sum is divided by the full frame length even when x ends inside the frame; MakeNoisySpeech
// trims its signal to whole frames first.
double FrameRms(const std::vector<int16_t>& x, size_t frame) {
  double sum = 0;
  for (size_t i = frame * kSignalFrame; i < (frame + 1) * kSignalFrame && i < x.size(); ++i) {
    sum += static_cast<double>(x[i]) * x[i];
  }
  return std::sqrt(sum / kSignalFrame);
}

// Joins the marked frames into one signal, reading each shift samples later to follow a delayed
// output. Reads past the end give 0, so the result has the same length for any shift and levels
// stay comparable.
std::vector<int16_t> Gather(const std::vector<int16_t>& x, const std::vector<bool>& frames,
                            int shift) {
  std::vector<int16_t> out;
  for (size_t f = 0; f < frames.size(); ++f) {
    if (!frames[f]) continue;
    for (size_t i = f * kSignalFrame; i < (f + 1) * kSignalFrame; ++i) {
      const size_t j = i + static_cast<size_t>(shift);
      out.push_back(j < x.size() ? x[j] : 0);
    }
  }
  return out;
}

}  // namespace

double AstatsOverall(const std::string& path, const std::string& key) {
  auto r = qx::test::RunCommand({"ffmpeg", "-hide_banner", "-nostats", "-f", "s16le", "-ar",
                                 std::to_string(kSignalRate), "-ac", "1", "-i", path, "-af",
                                 "astats", "-f", "null", "-"});
  if (!r.ok()) return NAN;
  const std::string label = key + ": ";
  // astats prints per-channel figures first and the overall section last, so the last match is the
  // overall one. It reports on standard error, which is why this command does not lower ffmpeg's
  // log level as the others do.
  const size_t at = r.err.rfind(label);
  if (at == std::string::npos) return NAN;
  return std::atof(r.err.c_str() + at + label.size());
}

std::vector<int16_t> Speech(const std::string& dir, int rate) {
  const std::string wav = dir + "/speech.wav";
  if (!qx::test::Succeeded(qx::test::RunCommand({"espeak-ng", "-w", wav, kSentences}))) return {};
  auto r = qx::test::RunCommand({"ffmpeg", "-v", "error", "-i", wav, "-ar", std::to_string(rate),
                                 "-ac", "1", "-f", "s16le", "-"});
  if (!qx::test::Succeeded(r)) return {};
  return ToSamples(r.out);
}

// Babble: six espeak-ng talkers (voices, pitches and speeds of their own, other sentences)
// spoken at once, each repeated to `samples` from its own starting point.
std::vector<int16_t> Babble(const std::string& dir, size_t samples) {
  static const char* const kTalkers[][4] = {
      {"en-us", "35", "150", "A large size in stockings is hard to sell in the winter months."},
      {"en-gb", "70", "170", "The birch canoe slid on the smooth planks near the old mill."},
      {"en", "50", "140", "Glue the sheet to the dark blue background and let it dry slowly."},
      {"en-us", "85", "180", "It is easy to tell the depth of a well on a clear summer day."},
      {"en-gb", "20", "160", "These days a chicken leg is a rare dish in the small town inn."},
      {"en", "60", "175", "Rice is often served in round bowls with a spoon made of wood."}};
  std::vector<double> mix(samples, 0.0);
  int index = 0;
  for (const auto& t : kTalkers) {
    const std::string wav = dir + "/babble" + std::to_string(index) + ".wav";
    if (!qx::test::Succeeded(qx::test::RunCommand(
            {"espeak-ng", "-v", t[0], "-p", t[1], "-s", t[2], "-w", wav, t[3]}))) {
      return {};
    }
    auto r = qx::test::RunCommand({"ffmpeg", "-v", "error", "-i", wav, "-ar",
                                   std::to_string(kSignalRate), "-ac", "1", "-f", "s16le", "-"});
    std::remove(wav.c_str());
    const std::vector<int16_t> talk = ToSamples(r.out);
    if (!qx::test::Succeeded(r) || talk.empty()) return {};
    // Spreads the starting points over the talkers' own lengths: talker 3 begins halfway through
    // its sentence. The modulo below then loops each one until the mix is full.
    const size_t offset = static_cast<size_t>(index) * talk.size() / 6;
    for (size_t i = 0; i < samples; ++i) mix[i] += talk[(i + offset) % talk.size()];
    ++index;
  }
  std::vector<int16_t> out(samples);
  for (size_t i = 0; i < samples; ++i) {
    // Six voices can add up beyond 16 bits, so the sum is cut to a third and clamped: 120000
    // becomes 40000, then 32767. The absolute level matters little, since MakeNoisySpeech rescales
    // the noise.
    out[i] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, mix[i] / 3.0)));
  }
  return out;
}

std::vector<int16_t> Lavfi(const std::string& source) {
  auto r = qx::test::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", source, "-ar",
                                 std::to_string(kSignalRate), "-ac", "1", "-f", "s16le", "-"});
  if (!qx::test::Succeeded(r)) return {};
  return ToSamples(r.out);
}

// The layout is pause, speech, pause, the same speech, pause, with 1.5 s pauses that supply the
// noise-only frames. noisy is filled last and stays empty on every early return, so callers can
// test it for failure.
NoisySpeech MakeNoisySpeech(const std::string& dir, double snr_db, const std::string& color) {
  NoisySpeech s;
  const std::vector<int16_t> speech = Speech(dir, kSignalRate);
  if (speech.empty()) return s;
  const size_t pause = kSignalRate * 3 / 2;
  s.clean.assign(pause, 0);
  s.clean.insert(s.clean.end(), speech.begin(), speech.end());
  s.clean.insert(s.clean.end(), pause, 0);
  s.clean.insert(s.clean.end(), speech.begin(), speech.end());
  s.clean.insert(s.clean.end(), pause, 0);
  s.clean.resize(s.clean.size() / kSignalFrame * kSignalFrame);
  const size_t frames = s.clean.size() / kSignalFrame;

  s.speech_frame.assign(frames, false);
  double speech_power = 0;
  size_t speech_count = 0;
  for (size_t f = 0; f < frames; ++f) {
    const double rms = FrameRms(s.clean, f);
    s.speech_frame[f] = rms > 100.0;  // -50 dBFS
    if (s.speech_frame[f]) {
      speech_power += rms * rms;
      ++speech_count;
    }
  }
  if (speech_count == 0) return s;
  // The mean covers speech frames only, so the SNR describes the noise under speech and does not
  // depend on how long the pauses are.
  speech_power /= speech_count;
  // Noise-only: after the suppressor's first half second, and 300 ms away from any speech.
  constexpr int kGuard = 30;
  s.noise_frame.assign(frames, false);
  for (size_t f = 50; f < frames; ++f) {
    bool near_speech = false;
    for (int d = -kGuard; d <= kGuard && !near_speech; ++d) {
      const long g = static_cast<long>(f) + d;
      near_speech =
          g >= 0 && g < static_cast<long>(frames) && s.speech_frame[static_cast<size_t>(g)];
    }
    s.noise_frame[f] = !near_speech;
  }

  // The extra 0.1 s keeps the generated noise from ending up shorter than the clean signal, which
  // the length check below would reject.
  const double seconds = static_cast<double>(s.clean.size()) / kSignalRate + 0.1;
  std::vector<int16_t> noise =
      color == "babble" ? Babble(dir, s.clean.size())
                        : Lavfi("anoisesrc=color=" + color +
                                ":amplitude=0.1:seed=11:r=48000:d=" + std::to_string(seconds));
  if (noise.size() < s.clean.size()) return s;
  double noise_power = 0;
  for (size_t i = 0; i < s.clean.size(); ++i)
    noise_power += static_cast<double>(noise[i]) * noise[i];
  noise_power /= s.clean.size();
  // Brings the noise to snr_db below the speech power. With speech RMS 1000, noise RMS 500 and 5
  // dB, the gain is sqrt(1000000 / 3.162 / 250000) = 1.125; the noise RMS becomes 562, which is 5
  // dB under 1000.
  const double gain = std::sqrt(speech_power / std::pow(10.0, snr_db / 10.0) / noise_power);
  s.noisy.resize(s.clean.size());
  for (size_t i = 0; i < s.clean.size(); ++i) {
    const double v = s.clean[i] + gain * noise[i];
    s.noisy[i] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v)));
  }
  return s;
}

// Feeds the input frame by frame through a fresh handle, freed on every path. Failed creation or
// configuration gives an empty vector. If processing fails midway the result still has the input's
// length, with zeros from there on; a trailing partial frame is left at zero as well.
std::vector<int16_t> RunModule(const std::vector<int16_t>& in, int mode, bool howling,
                               bool gain_control,
                               const std::function<bool(TesmarAPHandle*)>& setup) {
  std::vector<int16_t> out(in.size());
  TesmarAPHandle* h = TesmarApm_Create(0, 1, gain_control ? 1 : 0, howling ? 1 : 0);
  if (!h) return {};
  const int32_t m = mode;
  if (TesmarApm_Init(h, 1, 0, kSignalRate, kSignalRate, kSignalRate) != 0 ||
      TesmarApm_SetParam(h, 202, &m) != 0 || (setup && !setup(h))) {
    TesmarApm_Free(h);
    return {};
  }
  for (size_t at = 0; at + kSignalFrame <= in.size(); at += kSignalFrame) {
    int32_t count = 0;
    if (TesmarApm_Process(h, &in[at], kSignalFrame, &out[at], &count) != 0) break;
  }
  TesmarApm_Free(h);
  return out;
}

std::vector<int16_t> RunAfftdn(const std::string& dir, const std::vector<int16_t>& in,
                               const std::string& filter) {
  const std::string path = dir + "/afftdn_in.raw";
  if (!qx::test::WriteFile(path, ToBytes(in))) return {};
  auto r = qx::test::RunCommand({"ffmpeg", "-v", "error", "-f", "s16le", "-ar",
                                 std::to_string(kSignalRate), "-ac", "1", "-i", path, "-af", filter,
                                 "-f", "s16le", "-"});
  if (!qx::test::Succeeded(r)) return {};
  std::vector<int16_t> out = ToSamples(r.out);
  // Padding or trimming to the input length is needed because Measure rejects an output whose size
  // differs from the clean signal.
  out.resize(in.size(), 0);
  return out;
}

Measured Measure(const std::string& dir, const NoisySpeech& s, const std::vector<int16_t>& out) {
  Measured m;
  if (out.size() != s.clean.size()) return m;
  // The lag that best lines the output up with the clean speech.
  double best = -1e300;
  // Tries delays of 0 to 2000 samples by correlating with the clean speech; using every 7th sample
  // keeps the search affordable. The strict comparison keeps the smallest lag on a tie, so a
  // silent output gets delay 0.
  for (int lag = 0; lag <= 2000; lag += 1) {
    double c = 0;
    for (size_t i = 0; i + static_cast<size_t>(lag) < out.size(); i += 7) {
      c += static_cast<double>(s.clean[i]) * out[i + static_cast<size_t>(lag)];
    }
    if (c > best) {
      best = c;
      m.delay = lag;
    }
  }
  // Only the module's output is read with the delay, so input and output levels cover the same
  // stretches of the signal. The level differences below index this array by position, so its
  // order must be kept.
  struct Part {
    const std::vector<int16_t>* x;
    const std::vector<bool>* frames;
    int shift;
    const char* name;
    double level;
  } parts[] = {{&s.noisy, &s.noise_frame, 0, "noise_in", 0},
               {&out, &s.noise_frame, m.delay, "noise_out", 0},
               {&s.clean, &s.speech_frame, 0, "speech_clean", 0},
               {&out, &s.speech_frame, m.delay, "speech_out", 0}};
  for (Part& p : parts) {
    const std::string path = dir + "/" + p.name + ".raw";
    if (!qx::test::WriteFile(path, ToBytes(Gather(*p.x, *p.frames, p.shift)))) return m;
    p.level = AstatsOverall(path, "RMS level dB");
    if (std::isnan(p.level)) return m;
  }
  m.noise_reduction_db = parts[0].level - parts[1].level;
  // Negative when speech got quieter: -25 dB out against -22.5 dB clean gives -2.5. The reduction
  // above has the opposite sense, positive when noise fell. The output's speech frames also
  // contain whatever noise remains under the speech.
  m.speech_change_db = parts[3].level - parts[2].level;
  // Set only once all four levels have been read, so the two figures are meaningful only when ok
  // is true.
  m.ok = true;
  return m;
}

}  // namespace tesmar_apm
