// Howling detection on real signals: espeak-ng speech fed back into itself after 120 ms with a
// loop gain above 1 at 1 kHz (a microphone hearing its loudspeaker) is reported within the
// detector's time; speech with its gliding pitch and sustained chords from aevalsrc are not.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/audio_processing/howling_detector.h"
#include "media_core/audio_processing/noise_suppression_signals.h"
#include "media_core/audio_processing/tesmar_apm.h"
#include "tests/support/media_tools.h"

namespace tesmar_apm {
namespace {

std::string g_log;
void Collect(const char* text, int length) { g_log.append(text, static_cast<size_t>(length)); }

// Times of the "howling happened at" lines.
std::vector<double> Reports(const std::string& log) {
  std::vector<double> times;
  const std::string key = "howling happened at ";
  for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
    times.push_back(std::atof(log.c_str() + at + key.size()));
  }
  return times;
}

std::vector<double> RunDetector(const std::vector<int16_t>& pcm, uint8_t with_ns) {
  g_log.clear();
  TesmarApm_SetLogCallback(&Collect);
  TesmarAPHandle* h = TesmarApm_Create(0, with_ns, 0, 1);
  EXPECT_NE(nullptr, h);
  EXPECT_EQ(0, TesmarApm_Init(h, 1, 0, 48000, 48000, 48000));
  std::vector<int16_t> out(480);
  for (size_t at = 0; at + 480 <= pcm.size(); at += 480) {
    int32_t count = 0;
    EXPECT_EQ(0, TesmarApm_Process(h, &pcm[at], 480, out.data(), &count));
  }
  TesmarApm_Free(h);
  TesmarApm_SetLogCallback(nullptr);
  return Reports(g_log);
}

// A room that feeds the loudspeaker back into the microphone after 120 ms: everything is
// damped except a narrow resonance at 1 kHz, where the loop gain is 1.25. The loudspeaker
// saturates softly, so the howl settles near full scale.
std::vector<int16_t> FeedbackLoop(const std::vector<int16_t>& speech, size_t* howl_frame) {
  const size_t delay = 48000 * 120 / 1000;
  const double w = 2 * M_PI * 1000.0 / 48000, q = 40.0, alpha = std::sin(w) / (2 * q);
  const double b0 = alpha / (1 + alpha), a1 = -2 * std::cos(w) / (1 + alpha),
               a2 = (1 - alpha) / (1 + alpha);
  std::vector<double> y(speech.size() + 48000 * 6, 0.0);
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t n = 0; n < y.size(); ++n) {
    const double fed = n >= delay ? y[n - delay] : 0.0;
    // Band-pass with unity peak gain: b = (alpha, 0, -alpha) / (1 + alpha).
    const double bp = b0 * fed - b0 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = fed;
    y2 = y1;
    y1 = bp;
    const double source = n < speech.size() ? speech[n] : 0.0;
    y[n] = 32000.0 * std::tanh((source + 1.25 * bp) / 32000.0);
  }
  std::vector<int16_t> out(y.size());
  for (size_t n = 0; n < y.size(); ++n) out[n] = static_cast<int16_t>(y[n]);
  // Where the 1 kHz howl starts carrying most of the energy of 20 ms frames, for good.
  *howl_frame = 0;
  size_t run = 0;
  for (size_t f = 0; (f + 1) * 960 <= out.size(); ++f) {
    double c = 0, s = 0, e = 0;
    for (size_t i = f * 960; i < (f + 1) * 960; ++i) {
      c += out[i] * std::cos(w * i);
      s += out[i] * std::sin(w * i);
      e += static_cast<double>(out[i]) * out[i];
    }
    const double tone = 2.0 * (c * c + s * s) / 960.0;
    run = e > 0 && tone > 0.5 * e ? run + 1 : 0;
    if (run == 25) {
      *howl_frame = f - 24;
      break;
    }
  }
  return out;
}

TEST(HowlingPeerTest, FeedbackLoopIsReportedWithinTheDetectorsTime) {
  qx::test::TempDir dir("qx-howling");
  const std::vector<int16_t> speech = Speech(dir.path(), 48000);
  ASSERT_GT(speech.size(), 48000u * 4);
  size_t howl_frame = 0;
  const std::vector<int16_t> loop = FeedbackLoop(speech, &howl_frame);
  ASSERT_GT(howl_frame, 0u) << "the loop did not howl";
  const double howl_at = howl_frame * 0.02;
  for (uint8_t with_ns : {0, 1}) {
    SCOPED_TRACE(with_ns ? "with noise suppression" : "howling detection alone");
    const std::vector<double> reports = RunDetector(loop, with_ns);
    ASSERT_FALSE(reports.empty()) << "no report; the howl dominates from " << howl_at << " s";
    // The spectral-peak alarm needs more than 90 of 149 frames (about 1.9 s) of the peak.
    EXPECT_GT(reports[0], howl_at - 1.0);
    EXPECT_LT(reports[0], howl_at + 3.0) << "howl dominates from " << howl_at << " s";
    // Reports come at most once per 400 frames.
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i] - reports[i - 1], 4.0);
  }
}

TEST(HowlingPeerTest, SpeechAndAChordProgressionAreNotReported) {
  qx::test::TempDir dir("qx-howling-not");
  std::vector<int16_t> speech = Speech(dir.path(), 48000);
  ASSERT_GT(speech.size(), 48000u * 4);
  speech.insert(speech.end(), speech.begin(), speech.end());
  for (uint8_t with_ns : {0, 1}) {
    EXPECT_TRUE(RunDetector(speech, with_ns).empty()) << ::testing::PrintToString(Reports(g_log));
  }
}

// Every note of a chord played by three slightly detuned voices with their harmonics.
std::string ChordVoices(const double (&notes_hz)[3]) {
  const double detune[] = {1.0, 1.0037, 0.9971};
  std::string voices;
  for (double f : notes_hz) {
    for (double d : detune) {
      for (int h = 1; h <= 4; ++h) {
        voices += (voices.empty() ? "" : "+") + std::to_string(0.03 / h) + "*sin(2*PI*" +
                  std::to_string(f * d * h) + "*t)";
      }
    }
  }
  return voices;
}

// A progression of held chords (C, F, G, A minor, 1.5 s each), twice.
std::vector<int16_t> ChordProgression() {
  const double chords_hz[4][3] = {{261.63, 329.63, 392.0},
                                  {349.23, 440.0, 523.25},
                                  {392.0, 493.88, 587.33},
                                  {440.0, 523.25, 659.26}};
  std::string progression = "aevalsrc=";
  for (int c = 0; c < 4; ++c) {
    // Commas inside a filter's expression are escaped for the filter graph parser.
    progression += (c == 0 ? "" : "+") + std::string("between(mod(t\\,6)\\,") +
                   std::to_string(1.5 * c) + "\\," + std::to_string(1.5 * c + 1.4999) + ")*(" +
                   ChordVoices(chords_hz[c]) + ")";
  }
  return Lavfi(progression + ":s=48000:d=12");
}

const double kCMajor[3] = {261.63, 329.63, 392.0};

TEST(HowlingPeerTest, HeldChordsAreNotReported) {
  const std::vector<int16_t> chords = ChordProgression();
  ASSERT_GT(chords.size(), 48000u * 11);
  // One C major chord held for 10 s.
  const std::vector<int16_t> held = Lavfi("aevalsrc=" + ChordVoices(kCMajor) + ":s=48000:d=10");
  ASSERT_GT(held.size(), 48000u * 9);
  for (uint8_t with_ns : {0, 1}) {
    SCOPED_TRACE(with_ns ? "with noise suppression" : "howling detection alone");
    EXPECT_TRUE(RunDetector(chords, with_ns).empty()) << ::testing::PrintToString(Reports(g_log));
    EXPECT_TRUE(RunDetector(held, with_ns).empty()) << ::testing::PrintToString(Reports(g_log));
  }
}

// A voiced sound whose pitch glides without a pause: six harmonics of 160 Hz +- 80 Hz, the pitch
// swinging once every 2.5 s (a singer's or a talker's glide, held on).
std::vector<int16_t> GlidingVoice(double seconds) {
  std::string voice = "aevalsrc=";
  for (int h = 1; h <= 6; ++h) {
    voice += (h == 1 ? "" : "+") + std::to_string(0.12 / h) + "*sin(" + std::to_string(h) +
             "*(2*PI*160*t-200*cos(0.8*PI*t)))";
  }
  return Lavfi(voice + ":s=48000:d=" + std::to_string(seconds));
}

// The detector over a table of signals and the same signals fed back through the 1 kHz loop:
// each outcome is what the detector's rules give. Three of them are not what a user wants and are
// pinned as they stand: a held note or a pure tone above about 350 Hz (the spectral-peak rule's
// bands are 173 Hz wide at its 5535 Hz analysis rate, and the lowest two never count) is reported
// after 1.9 s (93 frames of 20 ms and the pairing), as nothing tells a steady note from a steady
// howl; a held note below that, 250 Hz, is reported after 4.4 s by the self-similarity rule, a
// steady note repeating itself as a loop does (a held chord's detuned voices beat and do not);
// and a feedback loop over a continuing gliding voice is missed until the voice ends, as the
// voice's moving pitch keeps the speech hold up, which blocks the spectral-peak alarm and drains
// the match counter.
TEST(HowlingPeerTest, SignalTableAndTheirFeedbackLoops) {
  qx::test::TempDir dir("qx-howling-table");
  std::vector<int16_t> speech = Speech(dir.path(), 48000);
  ASSERT_GT(speech.size(), 48000u * 4);
  speech.insert(speech.end(), speech.begin(), speech.end());
  struct Case {
    std::string name;
    std::vector<int16_t> pcm;
    bool reported;
    double from_s, to_s;  // the first report's window when reported
    // Over it the loop is reported when the signal alone is (the note dominates its band itself).
    bool loop_as_signal;
  };
  std::vector<Case> cases = {
      {"speech", speech, false, 0, 0, false},
      {"gliding voice", GlidingVoice(12), false, 0, 0, false},
      {"held note 880 Hz",
       Lavfi("aevalsrc=0.1*sin(2*PI*880*t)+0.05*sin(2*PI*1760*t)+0.03*sin(2*"
             "PI*2640*t):s=48000:d=10"),
       true, 1.8, 2.0, true},
      {"pure tone 1 kHz", Lavfi("sine=f=1000:r=48000:d=10"), true, 1.8, 2.0, true},
      {"held chord", Lavfi("aevalsrc=" + ChordVoices(kCMajor) + ":s=48000:d=10"), false, 0, 0,
       false},
      {"held note 250 Hz",
       Lavfi("aevalsrc=0.1*sin(2*PI*250*t)+0.05*sin(2*PI*500*t)+0.03*sin(2*PI*750*t)+0.02*sin("
             "2*PI*1000*t):s=48000:d=10"),
       true, 4.0, 5.0, false},
      {"chord progression", ChordProgression(), false, 0, 0, false},
  };
  const size_t plain = cases.size();
  for (size_t i = 0; i < plain; ++i) {
    ASSERT_GT(cases[i].pcm.size(), 48000u * 4) << cases[i].name;
    size_t howl_frame = 0;
    std::vector<int16_t> loop = FeedbackLoop(cases[i].pcm, &howl_frame);
    // (A 1 kHz tone dominates the loop's band from the start: no onset to find there.)
    if (!cases[i].loop_as_signal) {
      ASSERT_GT(howl_frame, 0u) << cases[i].name << ": the loop did not howl";
    }
    const double howl_at = howl_frame * 0.02;
    const std::string name = std::string("feedback over ") + cases[i].name;
    // Over a held note or tone the note itself is reported first; otherwise within 3 s of the
    // howl dominating.
    if (i == 1) {
      // Missed while the voice goes on: reported only once it has ended, although the howl
      // dominated long before.
      const double voice_end = static_cast<double>(cases[i].pcm.size()) / 48000;
      EXPECT_LT(howl_at, voice_end - 3.0);
      std::printf("gliding voice: the howl dominates from %.2f s, the voice ends at %.2f s\n",
                  howl_at, voice_end);
      cases.push_back({name, std::move(loop), true, voice_end, voice_end + 1.5, false});
    } else if (cases[i].loop_as_signal) {
      cases.push_back({name, std::move(loop), true, cases[i].from_s, cases[i].to_s, false});
    } else {
      cases.push_back({name, std::move(loop), true, howl_at - 1.0, howl_at + 3.0, false});
    }
  }
  for (Case& c : cases) {
    const std::vector<double> reports = RunDetector(c.pcm, 0);
    std::printf("| %s | %s |\n", c.name.c_str(),
                reports.empty() ? "not reported"
                                : ("first report at " + std::to_string(reports[0]) + " s").c_str());
    if (c.reported) {
      ASSERT_FALSE(reports.empty()) << c.name;
      EXPECT_GE(reports[0], c.from_s) << c.name;
      EXPECT_LE(reports[0], c.to_s) << c.name;
    } else {
      EXPECT_TRUE(reports.empty()) << c.name << ": " << ::testing::PrintToString(reports);
    }
  }
}

}  // namespace
}  // namespace tesmar_apm
