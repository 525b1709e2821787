// Gain control on real speech: espeak-ng sentences at a quiet and at a loud level through the
// module as the microphone source runs it (noise suppression and gain control with their
// defaults), measured with ffmpeg's astats on the speech stretches; the quiet talker's
// compression and level over time against what the gain control's adaptive rules give for the
// levels it measures, and the gain control's dumps of its gain and microphone level for both
// talkers.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/audio_processing/apm_handle.h"
#include "media_core/audio_processing/noise_suppression_signals.h"
#include "media_core/audio_processing/tesmar_apm.h"
#include "tests/support/media_tools.h"

namespace tesmar_apm {
namespace {

std::string g_log;
void Collect(const char* text, int length) { g_log.append(text, static_cast<size_t>(length)); }

struct Talk {
  std::vector<int16_t> pcm;
  std::vector<size_t> sentence_starts;  // sample index of each repetition
  size_t sentence_length = 0;
};

// Four repetitions of the sentences, 0.5 s apart, scaled so that the speech stretches have an
// RMS of level_db dBFS, or (by_peak) so that the largest sample stands at level_db dBFS.
Talk MakeTalk(const std::string& dir, double level_db, bool by_peak) {
  Talk t;
  std::vector<int16_t> speech = Speech(dir, kSignalRate);
  if (speech.empty()) return t;
  double sum = 0;
  size_t active = 0;
  for (size_t f = 0; f + kSignalFrame <= speech.size(); f += kSignalFrame) {
    double e = 0;
    for (size_t i = f; i < f + kSignalFrame; ++i) e += double(speech[i]) * speech[i];
    if (e / kSignalFrame > 300.0 * 300.0) {
      sum += e;
      active += kSignalFrame;
    }
  }
  double rms = std::sqrt(sum / std::max<size_t>(1, active));
  if (by_peak) {
    rms = 0;
    for (int16_t v : speech) rms = std::max(rms, std::fabs(double(v)));
  }
  const double scale = 32768.0 * std::pow(10.0, level_db / 20.0) / rms;
  const size_t pause = kSignalRate / 2;
  t.sentence_length = speech.size();
  for (int rep = 0; rep < 4; ++rep) {
    t.pcm.insert(t.pcm.end(), pause, 0);
    t.sentence_starts.push_back(t.pcm.size());
    for (int16_t s : speech) {
      const double v = std::round(s * scale);
      t.pcm.push_back(static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v))));
    }
  }
  t.pcm.insert(t.pcm.end(), pause, 0);
  return t;
}

bool WritePcm(const std::string& path, const std::vector<int16_t>& pcm) {
  return qx::test::WriteFile(
      path, std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2));
}

// The frames of [from, to) where the input carries speech (above -60 dBFS), from `signal`.
std::vector<int16_t> SpeechFrames(const std::vector<int16_t>& in,
                                  const std::vector<int16_t>& signal, size_t from, size_t to) {
  std::vector<int16_t> out;
  const double floor = 32768.0 * 1e-3;
  for (size_t f = from; f + kSignalFrame <= to; f += kSignalFrame) {
    double e = 0;
    for (size_t i = f; i < f + kSignalFrame; ++i) e += double(in[i]) * in[i];
    if (std::sqrt(e / kSignalFrame) < floor) continue;
    out.insert(out.end(), signal.begin() + static_cast<std::ptrdiff_t>(f),
               signal.begin() + static_cast<std::ptrdiff_t>(f + kSignalFrame));
  }
  return out;
}

// astats' figure of the speech frames of one sentence repetition.
double SentenceLevel(const std::string& dir, const Talk& t, const std::vector<int16_t>& signal,
                     size_t rep, const char* key) {
  const size_t a = t.sentence_starts[rep];
  const std::string path = dir + "/sentence.raw";
  if (!WritePcm(path, SpeechFrames(t.pcm, signal, a, a + t.sentence_length))) return NAN;
  return AstatsOverall(path, key);
}

bool RunWithDumps(const Talk& talk, const std::string& dir, int32_t agc_mode, int16_t mic,
                  std::vector<int16_t>* out = nullptr);
std::vector<int16_t> AgcDump(const std::string& dir, const std::string& prefix);

// The 10 ms frames at which the compression gain is lowered every 8 s: its counter runs from 0
// to 8000 in 801 frames, and the analysis after the frame that reaches 8000 steps it.
bool EightSecondStep(size_t frame) { return frame % 801 == 800; }

// A talker through the module at 48 kHz mono as the microphone source runs it (gain control with
// its defaults, noise suppression in mode 4 when `suppression`), with the gain control's status
// after every frame.
struct Tracked {
  std::vector<int16_t> out;
  std::vector<float> raw;        // the raw talker's loud-speech level, dB
  std::vector<float> main;       // the main speaker's level, dB
  std::vector<float> main_max;   // the main speaker's largest compression, dB
  std::vector<int> compression;  // the core's compression in force, dB
};

Tracked RunTracked(const std::vector<int16_t>& in, bool suppression) {
  Tracked t;
  TesmarAPHandle* h = TesmarApm_Create(0, suppression ? 1 : 0, 1, 0);
  if (!h) return t;
  const int32_t mode = 4;
  if (TesmarApm_Init(h, 1, 0, kSignalRate, kSignalRate, kSignalRate) != 0 ||
      (suppression && TesmarApm_SetParam(h, 202, &mode) != 0)) {
    TesmarApm_Free(h);
    return t;
  }
  t.out.resize(in.size());
  for (size_t at = 0; at + kSignalFrame <= in.size(); at += kSignalFrame) {
    int32_t count = 0;
    TesmarAgcStatus st = {};
    if (TesmarApm_Process(h, &in[at], kSignalFrame, &t.out[at], &count) != 0 ||
        Tesmar_Agc_GetStatus(h->agc.get(), &st) != 0) {
      t.out.clear();
      break;
    }
    t.raw.push_back(st.levels[0]);
    t.main.push_back(st.levels[6]);
    t.main_max.push_back(st.mainSpeakerMaxGaindB);
    t.compression.push_back(st.compressionGaindB);
  }
  TesmarApm_Free(h);
  return t;
}

// Mean of a per-frame compression (dB) over the frames of one sentence repetition.
double SentenceMean(const Talk& talk, const std::vector<int>& per_frame, size_t rep) {
  const size_t first = talk.sentence_starts[rep] / kSignalFrame;
  const size_t end = (talk.sentence_starts[rep] + talk.sentence_length) / kSignalFrame;
  double sum = 0;
  for (size_t f = first; f < end; ++f) sum += per_frame[f];
  return sum / static_cast<double>(end - first);
}

TEST(AgcPeerTest, QuietSpeechIsRaisedAndLoudSpeechNeitherClipsNorPumps) {
  qx::test::TempDir dir("agc");
  // Quiet talker: speech stretches at -35 dBFS RMS, behind noise suppression.
  const Talk quiet = MakeTalk(dir.path(), -35.0, false);
  ASSERT_GE(quiet.sentence_starts.size(), 4u);
  ASSERT_GT(quiet.sentence_starts[2], static_cast<size_t>(10 * kSignalRate));
  const Tracked t = RunTracked(quiet.pcm, true);
  ASSERT_EQ(quiet.pcm.size(), t.out.size());
  const size_t frames = t.compression.size();
  // The compression the adaptive rules give, worked out here from the levels the gain control
  // measures: it starts at the configured 9 dB plus the core's 1 dBFS target; every 8 s, while
  // the expected output (raw loud-speech level - 20 + compression) stands above -35 dB, it is
  // lowered by 2 dB (to 3 dB from below 6). The adaptive step would raise it only with the
  // expected output below -41 dB and lower it only above the wanted gain; neither holds for
  // this talker (checked frame by frame), so the 8-s step is all that moves it.
  std::vector<int> ruled(frames);
  int want = 10;
  size_t mismatches = 0;
  for (size_t f = 0; f < frames; ++f) {
    if (EightSecondStep(f) && t.raw[f] - 20.0f + want > -35.0f) want = want < 6 ? 3 : want - 2;
    ruled[f] = want;
    if (t.compression[f] != want && mismatches++ < 5) {
      ADD_FAILURE() << "frame " << f << ": compression " << t.compression[f] << " dB, want "
                    << want;
    }
    if (f >= 300) {
      ASSERT_GE(t.raw[f] - 20.0f + want, -41.0f) << f;
      const float wanted =
          std::min(t.main_max[f], 2.0f * static_cast<int>(std::fabs(t.main[f] + 2.0f) / 2.0f));
      ASSERT_GT(wanted, static_cast<float>(want)) << f;
    }
  }
  EXPECT_EQ(0u, mismatches);
  // The raw level is the talker's loud-speech level: between the speech's RMS and its peaks.
  const double in_peak = SentenceLevel(dir.path(), quiet, quiet.pcm, 3, "Peak level dB");
  EXPECT_GT(t.raw.back(), -35.0f);
  EXPECT_LT(t.raw.back(), in_peak);
  const float expected = t.raw.back() - 20.0f + t.compression.back();
  std::printf("quiet talker: raw level %.2f dB, compression %d dB, expected output %.2f dB\n",
              t.raw.back(), t.compression.back(), expected);
  EXPECT_GE(expected, -41.0f);
  EXPECT_LE(expected, -35.0f);
  // Over time each sentence is raised by the compression worked out above, less the 1 dBFS
  // target (the compressor's gain below its knee): 9, 7, 5 and 3 dB on average as it steps
  // down, not following the dumps of the code but the rule.
  for (size_t rep = 0; rep < quiet.sentence_starts.size(); ++rep) {
    const double in = SentenceLevel(dir.path(), quiet, quiet.pcm, rep, "RMS level dB");
    const double out = SentenceLevel(dir.path(), quiet, t.out, rep, "RMS level dB");
    ASSERT_FALSE(std::isnan(in) || std::isnan(out));
    EXPECT_NEAR(-35.0, in, 0.5);
    const double compression = SentenceMean(quiet, ruled, rep);
    std::printf("quiet sentence %zu: in %.2f dBFS, out %.2f dBFS, ruled compression %.2f dB\n", rep,
                in, out, compression);
    EXPECT_NEAR(compression - 1.0, out - in, 1.5) << rep;
  }

  // Loud talker: the largest sample at -3 dBFS.
  const Talk loud = MakeTalk(dir.path(), -3.0, true);
  const std::vector<int16_t> loud_out = RunModule(loud.pcm, 4, false, true);
  ASSERT_EQ(loud.pcm.size(), loud_out.size());
  const std::string path = dir.File("loud_out.raw");
  ASSERT_TRUE(WritePcm(path, loud_out));
  const double peak = AstatsOverall(path, "Peak level dB");
  std::printf("loud output peak %.2f dBFS\n", peak);
  EXPECT_LE(peak, -0.1);
  double previous = NAN;
  for (size_t rep = 0; rep < loud.sentence_starts.size(); ++rep) {
    const double out = SentenceLevel(dir.path(), loud, loud_out, rep, "RMS level dB");
    ASSERT_FALSE(std::isnan(out));
    std::printf("loud sentence %zu: out %.2f dBFS\n", rep, out);
    if (!std::isnan(previous)) {
      EXPECT_LT(std::fabs(out - previous), 3.0) << rep;
    }
    previous = out;
  }
}

// Talkers from quiet to loud through the gain control alone (the module's other scenes) and
// with noise suppression: nothing reaches full scale, and from one sentence to the next the
// output level moves by less than 3 dB, unless the compression in force itself moved by more
// between them; then the level moves by no more than the compression did. That happens once:
// the first sentence plays mostly inside the hold after initialisation (5 s alone; 2 s behind
// noise suppression, whose switch restarts the hold), at the starting 10 dB, and the adaptive
// rule then takes a loud talker to 2-3 dB, 3-4 dB below.
TEST(AgcPeerTest, NoTalkerReachesFullScaleOrJumpsBetweenSentences) {
  qx::test::TempDir dir("agc-levels");
  struct Case {
    double level_db;
    bool by_peak;
  };
  for (const Case& c :
       {Case{-40.0, false}, Case{-30.0, false}, Case{-20.0, false}, Case{-3.0, true}}) {
    const Talk talk = MakeTalk(dir.path(), c.level_db, c.by_peak);
    ASSERT_GE(talk.sentence_starts.size(), 4u);
    for (bool suppression : {false, true}) {
      const Tracked t = RunTracked(talk.pcm, suppression);
      ASSERT_EQ(talk.pcm.size(), t.out.size());
      int peak = 0;
      for (int16_t v : t.out) peak = std::max(peak, std::abs(int{v}));
      const std::string what = std::string(c.by_peak ? "peak " : "rms ") +
                               std::to_string(int(c.level_db)) +
                               (suppression ? " with suppression" : " alone");
      const double peak_db = 20 * std::log10(peak / 32768.0);
      std::printf("%s: peak %.2f dBFS, sentences (compression)", what.c_str(), peak_db);
      // 0.2 dB of margin below full scale: the limiter keeps band 0 1 dB below it.
      EXPECT_LT(peak_db, -0.2) << what;
      // The 8-s step for loud input only ever lowers the compression (a talker it finds too loud
      // at 2 dB is left there, not raised to 3 dB and lowered again by the adaptive rule).
      for (size_t f = 1; f < t.compression.size(); ++f) {
        if (EightSecondStep(f)) {
          EXPECT_LE(t.compression[f], t.compression[f - 1]) << what << " frame " << f;
        }
      }
      double previous = NAN, previous_compression = NAN;
      for (size_t rep = 0; rep < talk.sentence_starts.size(); ++rep) {
        const double level = SentenceLevel(dir.path(), talk, t.out, rep, "RMS level dB");
        const double compression = SentenceMean(talk, t.compression, rep);
        ASSERT_FALSE(std::isnan(level));
        std::printf(", %.2f (%.1f)", level, compression);
        if (!std::isnan(previous)) {
          const double moved = std::fabs(compression - previous_compression);
          EXPECT_LT(std::fabs(level - previous), std::max(3.0, moved)) << what << rep;
        }
        previous = level;
        previous_compression = compression;
      }
      std::printf("\n");
    }
  }
}

// The talker through the module at 48 kHz mono with noise suppression and gain control as the
// microphone source runs them, the gain control in `agc_mode` at microphone level `mic`, dumps
// on into `dir`; the log lines are kept in g_log.
bool RunWithDumps(const Talk& talk, const std::string& dir, int32_t agc_mode, int16_t mic,
                  std::vector<int16_t>* kept) {
  g_log.clear();
  TesmarApm_SetLogCallback(&Collect);
  std::vector<int16_t> out = RunModule(talk.pcm, 4, false, true, [&](TesmarAPHandle* h) {
    const uint8_t on = 1;
    return TesmarApm_SetParam(h, 503, dir.c_str()) == 0 && TesmarApm_SetParam(h, 502, &on) == 0 &&
           TesmarApm_SetParam(h, 302, &agc_mode) == 0 && TesmarApm_SetParam(h, 307, &mic) == 0;
  });
  TesmarApm_SetLogCallback(nullptr);
  const bool whole = out.size() == talk.pcm.size();
  if (kept) *kept = std::move(out);
  return whole;
}

// The gain control's own dump of one prefix in `dir` (exactly one such file), as samples.
std::vector<int16_t> AgcDump(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> found;
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  while (dirent* e = readdir(d)) {
    if (std::string(e->d_name).rfind(prefix, 0) == 0) found.push_back(e->d_name);
  }
  closedir(d);
  if (found.size() != 1) return {};
  const auto bytes = qx::test::ReadFile(dir + "/" + found[0]);
  std::vector<int16_t> v(bytes ? bytes->size() / 2 : 0);
  if (!v.empty()) memcpy(v.data(), bytes->data(), v.size() * 2);
  return v;
}

TEST(AgcPeerTest, DumpsRecordTheGainAndMicrophoneLevelOfAQuietAndALoudTalker) {
  qx::test::TempDir dir("agc-dump");
  const Talk quiet = MakeTalk(dir.path(), -35.0, false);
  const Talk loud = MakeTalk(dir.path(), -3.0, true);
  ASSERT_GE(quiet.pcm.size(), static_cast<size_t>(30 * kSignalRate));
  ASSERT_EQ(quiet.pcm.size(), loud.pcm.size());
  const size_t frames = quiet.pcm.size() / kSignalFrame;
  const std::string quiet_dir = dir.File("quiet"), loud_dir = dir.File("loud"),
                    analog_dir = dir.File("analog");
  for (const std::string& d : {quiet_dir, loud_dir, analog_dir}) {
    ASSERT_EQ(0, mkdir(d.c_str(), 0700)) << d;
  }

  // Quiet talker, adaptive digital mode: the gain starts at 9 dB + the 1 dBFS target and is
  // lowered by 2 dB on each 8-s step while the expected output (raw level - 20 + gain) stays
  // above -35 dB, as its log lines say; it ends with the expected output in -41 .. -35.
  ASSERT_TRUE(RunWithDumps(quiet, quiet_dir, 2, 100));
  const std::vector<int16_t> quiet_gain = AgcDump(quiet_dir, "agc_gain_");
  ASSERT_EQ(frames, quiet_gain.size());
  EXPECT_EQ(10000, quiet_gain[0]);
  std::vector<int> logged;
  const std::string lowered = "compressionGaindB --, ";
  for (size_t at = g_log.find(lowered); at != std::string::npos; at = g_log.find(lowered, at + 1)) {
    logged.push_back(std::atoi(g_log.c_str() + at + lowered.size()) * 1000);
  }
  std::vector<int> stepped;
  for (size_t f = 1; f < frames; ++f) {
    if (quiet_gain[f] == quiet_gain[f - 1]) continue;
    EXPECT_TRUE(EightSecondStep(f)) << f;
    EXPECT_EQ(-2000, quiet_gain[f] - quiet_gain[f - 1]) << f;
    stepped.push_back(quiet_gain[f]);
  }
  EXPECT_EQ(logged, stepped);
  EXPECT_GE(stepped.size(), 2u);
  float raw = 0;
  const std::string status = "rawDataLeveldB = ";
  const size_t last = g_log.rfind(status);
  ASSERT_NE(std::string::npos, last);
  ASSERT_EQ(1, std::sscanf(g_log.c_str() + last + status.size(), "%f", &raw));
  const float expected = raw - 20.0f + quiet_gain.back() / 1000.0f;
  EXPECT_GE(expected, -41.0f);
  EXPECT_LE(expected, -35.0f);
  // The digital mode passes the microphone level on: 210 on the first call, then 100.
  const std::vector<int16_t> quiet_mic = AgcDump(quiet_dir, "agc_mic_level_");
  ASSERT_EQ(frames, quiet_mic.size());
  EXPECT_EQ(210 * 10000 / 255, quiet_mic[0]);
  EXPECT_EQ(std::vector<int16_t>(frames - 1, 100 * 10000 / 255),
            std::vector<int16_t>(quiet_mic.begin() + 1, quiet_mic.end()));

  // Loud talker: the adaptive rule lowers the gain within the first 8 s and the 8-s step takes
  // it to its 3 dB floor, where it stays; it never stands above the quiet talker's.
  ASSERT_TRUE(RunWithDumps(loud, loud_dir, 2, 100));
  const std::vector<int16_t> loud_gain = AgcDump(loud_dir, "agc_gain_");
  ASSERT_EQ(frames, loud_gain.size());
  EXPECT_EQ(10000, loud_gain[0]);
  EXPECT_LT(loud_gain[799], 10000);
  for (size_t f = 0; f < frames; ++f) {
    ASSERT_EQ(0, loud_gain[f] % 1000) << f;
    ASSERT_LE(loud_gain[f], quiet_gain[f]) << f;
    if (f >= 800) {
      ASSERT_EQ(3000, loud_gain[f]) << f;
    }
  }

  // Loud talker in the analog mode at level 200: the recommendation is 200, lowered by 8 only
  // on the frames where the 8-s counter is due, and at least once.
  ASSERT_TRUE(RunWithDumps(loud, analog_dir, 1, 200));
  const std::vector<int16_t> analog_mic = AgcDump(analog_dir, "agc_mic_level_");
  ASSERT_EQ(frames, analog_mic.size());
  EXPECT_EQ(210 * 10000 / 255, analog_mic[0]);
  int lowered_frames = 0;
  for (size_t f = 1; f < frames; ++f) {
    if (analog_mic[f] == 192 * 10000 / 255) {
      EXPECT_TRUE(EightSecondStep(f + 1)) << f;
      ++lowered_frames;
    } else {
      ASSERT_EQ(200 * 10000 / 255, analog_mic[f]) << f;
    }
  }
  EXPECT_GE(lowered_frames, 1);
}

}  // namespace
}  // namespace tesmar_apm
