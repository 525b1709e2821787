// The gain control's parts one by one: numeric helpers, the gain table and digital gain, the
// speech level estimator and its noise floor, the voicing detector, the IIR designer, and the
// interface's configuration rules and refusals.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/audio_processing/apm_log.h"
#include "media_core/audio_processing/gain_control_core.h"
#include "media_core/audio_processing/iir_design.h"
#include "media_core/audio_processing/level_meter.h"
#include "media_core/audio_processing/numeric_helpers.h"
#include "media_core/audio_processing/speech_level_estimator.h"
#include "media_core/audio_processing/tesmar_agc.h"
#include "media_core/audio_processing/voicing_detector.h"

namespace tesmar_apm {
namespace {

std::string g_log;
void Capture(const char* text, int length) { g_log.append(text, static_cast<size_t>(length)); }

class AgcLog : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    ApmLog_SetSink(&Capture);
  }
  void TearDown() override { ApmLog_SetSink(nullptr); }
};

std::vector<int16_t> Tone(double hz, double dbfs, int rate, int n, bool harmonics = false) {
  std::vector<int16_t> x(static_cast<size_t>(n));
  const double a = 32768.0 * std::pow(10.0, dbfs / 20.0);
  for (int i = 0; i < n; ++i) {
    double v = std::sin(2 * M_PI * hz * i / rate);
    if (harmonics)
      v = 0.6 * v + 0.3 * std::sin(4 * M_PI * hz * i / rate) +
          0.2 * std::sin(6 * M_PI * hz * i / rate);
    x[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(a * v));
  }
  return x;
}

double Rms(const int16_t* x, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += double(x[i]) * x[i];
  return std::sqrt(s / n);
}

TEST(NumericHelpersTest, DivisionsGeneratorAndAverager) {
  EXPECT_EQ(0x7FFFFFFF, sat_div32(5, 0));
  EXPECT_EQ(0x7FFF, sat_div16(5, 0));
  EXPECT_EQ(25, sat_div32(100, 65536 + 4));  // the divisor is read as 16 bits
  EXPECT_EQ(0x7FFFFFFF, sat_div32(7, 65536));
  EXPECT_EQ(-3, sat_div16(-10, 3));
  uint32_t seed = 0;
  EXPECT_EQ(0, lcg_next(&seed));
  EXPECT_EQ(1u, seed);
  int16_t values[1000];
  EXPECT_EQ(1000, lcg_fill(values, 1000, &seed));
  for (int16_t v : values) ASSERT_TRUE(v >= 0 && v <= 32767);
  BlockAverager a(5);
  for (int i = 1; i <= 4; ++i) {
    block_average_add(&a, static_cast<float>(i));
    EXPECT_EQ(0.0f, block_average_latest(&a));
    EXPECT_FALSE(block_average_at_start(&a));
  }
  block_average_add(&a, 10.0f);
  EXPECT_FLOAT_EQ(4.0f, block_average_latest(&a));
  EXPECT_TRUE(block_average_at_start(&a));
  block_average_reset(&a);
  EXPECT_EQ(0.0f, block_average_latest(&a));
}

TEST(NumericHelpersTest, SquareRootFollowsTheLibraryRoot) {
  EXPECT_EQ(0, fixed_sqrt(0));
  EXPECT_EQ(fixed_sqrt(4), fixed_sqrt(-4));
  EXPECT_EQ(fixed_sqrt(INT32_MAX), fixed_sqrt(INT32_MIN));
  for (int32_t x : {1, 2, 4, 100, 12345, 65536, 1000000, 123456789, 2000000000, INT32_MAX}) {
    const double want = std::sqrt(static_cast<double>(x));
    EXPECT_NEAR(want, fixed_sqrt(x), 1.0 + 0.002 * want) << x;
  }
}

TEST(NumericHelpersTest, DecimatorKeepsLowTonesAndRemovesHighOnes) {
  for (const auto& c : {std::make_pair(400.0, true), std::make_pair(3600.0, false)}) {
    std::vector<int16_t> in = Tone(c.first, -6, 8000, 8000);
    std::vector<int16_t> out(4000);
    int32_t state[8] = {};
    for (int at = 0; at < 8000; at += 80) decimate_by_2(&in[at], 80, &out[at / 2], state);
    const double ratio = Rms(&out[1000], 3000) / Rms(&in[2000], 6000);
    if (c.second) {
      EXPECT_NEAR(1.0, ratio, 0.05) << c.first;
    } else {
      EXPECT_LT(ratio, 0.1) << c.first;
    }
  }
}

TEST(GainTableTest, EdgeTable) {
  struct Case {
    int16_t compression;
    int expected;
  } cases[] = {{9, 0}, {0, 0}, {190, 0}, {200, -1}};
  for (const Case& c : cases) {
    int32_t table[kGainTableSize];
    for (int32_t& v : table) v = 77;
    EXPECT_EQ(c.expected, gain_table_build(table, c.compression, 1, 1, c.compression));
    if (c.expected != 0) {
      for (int32_t v : table) EXPECT_EQ(77, v);  // a refused build leaves the table
    }
  }
  // 9 dB compression, target 1, analog target 9: quiet levels get max(9 - 1 + 0, 8) = 8 dB,
  // loud ones are brought down, and the gain falls as the level rises.
  int32_t table[kGainTableSize];
  ASSERT_EQ(0, gain_table_build(table, 9, 1, 1, 9));
  EXPECT_NEAR(8.0, 20 * std::log10(table[31] / 65536.0), 0.5);
  EXPECT_LT(table[0], 65536);
  for (int i = 1; i < kGainTableSize; ++i) EXPECT_LE(table[i - 1], table[i] * 1.001) << i;
  // The derived difference of the compression: round(2 x 9 / 3) = 6 picks the generator entry.
  EXPECT_EQ(256, GenerationTable()[0]);
  EXPECT_EQ(485, GenerationTable()[1]);
  EXPECT_EQ(46905, GenerationTable()[127]);
}

struct CoreRun {
  DigitalGainState state;
  explicit CoreRun(int16_t compression) {
    digital_gain_init(&state, 2);
    gain_table_build(state.gain_table, compression, 1, 1, compression);
  }
  // 16 kHz frames of x through the core, in place.
  void Run(std::vector<int16_t>* x, int rate = 16000) {
    const int n = rate == 8000 ? 80 : 160;
    for (size_t at = 0; at + n <= x->size(); at += n) {
      int16_t* band = &(*x)[at];
      const int16_t* in[1] = {band};
      int16_t* out[1] = {band};
      ASSERT_EQ(0, digital_gain_process(&state, in, 1, out, rate, 0));
    }
  }
};

// A tone in 150 ms bursts with 100 ms pauses, so that it reads as speech-like to the gate.
std::vector<int16_t> Bursts(double hz, double dbfs, int rate, int n) {
  std::vector<int16_t> x = Tone(hz, dbfs, rate, n);
  const int period = rate / 4;
  for (int i = 0; i < n; ++i) {
    if (i % period >= period * 3 / 5) x[static_cast<size_t>(i)] = 0;
  }
  return x;
}

TEST(DigitalGainTest, QuietToneGainsLoudToneIsLimitedSilenceStaysSilent) {
  {
    CoreRun core(9);
    std::vector<int16_t> x = Bursts(1000, -40, 16000, 64000);
    const double before = Rms(&x[48000], 16000);
    core.Run(&x);
    const double gain = 20 * std::log10(Rms(&x[48000], 16000) / before);
    EXPECT_GT(gain, 5.0);
    EXPECT_LT(gain, 8.5);
  }
  {
    CoreRun core(15);
    std::vector<int16_t> x = Tone(1000, -1, 16000, 48000);
    core.Run(&x);
    int peak = 0;
    for (int16_t v : x) peak = std::max(peak, std::abs(int(v)));
    EXPECT_LE(peak, 32767);
    EXPECT_LT(peak, 32767 * 0.99);  // the table's limiter region brings it below full scale
  }
  {
    CoreRun core(9);
    std::vector<int16_t> x(16000, 0);
    core.Run(&x);
    for (int16_t v : x) ASSERT_EQ(0, v);
  }
  {
    // 8 kHz: 80 samples per frame, the ramp in steps of two.
    CoreRun core(9);
    std::vector<int16_t> x = Bursts(500, -40, 8000, 32000);
    const double before = Rms(&x[24000], 8000);
    core.Run(&x, 8000);
    const double gain = 20 * std::log10(Rms(&x[24000], 8000) / before);
    EXPECT_GT(gain, 5.0);
    EXPECT_LT(gain, 8.5);
  }
}

// A loud onset right after quiet speech, at the start of a frame and inside one: the frame's
// first samples ramp from the quiet speech's high gain, and still no sample of band 0 passes
// the limiter's ceiling 1 dB below full scale (the merged bands add their own peaks on top).
TEST(DigitalGainTest, LoudOnsetAfterQuietSpeechStaysBelowTheCeiling) {
  for (int onset : {16000, 16000 + 40}) {
    CoreRun core(10);  // the module's 9 dB plus the core's 1 dBFS target
    std::vector<int16_t> x = Bursts(1000, -40, 16000, 16000);
    const std::vector<int16_t> loud = Tone(1000, -2, 16000, 16000);
    x.resize(static_cast<size_t>(onset), 0);
    x.insert(x.end(), loud.begin(), loud.end());
    x.resize(32000);
    core.Run(&x);
    int peak = 0;
    for (size_t i = static_cast<size_t>(onset); i < x.size(); ++i) {
      peak = std::max(peak, std::abs(int{x[i]}));
    }
    EXPECT_LE(peak, 29204) << onset;        // -1 dBFS
    EXPECT_GT(peak, 29204 * 0.9) << onset;  // the loud tone is kept near the ceiling
  }
}

TEST(DigitalGainTest, UnsupportedRateLeavesTheState) {
  CoreRun core(9);
  DigitalGainState before = core.state;
  int16_t band[160] = {100};
  const int16_t* in[1] = {band};
  int16_t* out[1] = {band};
  EXPECT_EQ(-1, digital_gain_process(&core.state, in, 1, out, 44100, 0));
  EXPECT_EQ(0, memcmp(&before, &core.state, sizeof(before)));
  EXPECT_EQ(100, band[0]);
}

TEST(SpeechLevelTest, EstimateBeforeSpeechAndOnAConstantLevel) {
  SpeechLevelEstimator e = {};
  e.channels = 1;
  e.sample_rate = 16000;
  speech_level_init(&e);
  EXPECT_EQ(kNoEstimateYet, speech_level_estimate(&e));
  std::vector<float> values(160, -20.0f);
  for (int i = 0; i < 3; ++i) speech_level_add_block(&e, values.data(), 160);
  // The ring starts with -150 dB blocks; from the third block on the window reads -20.
  EXPECT_EQ(1u, e.bin_counts[20]);
  for (int i = 0; i < 200; ++i) speech_level_add_block(&e, values.data(), 160);
  EXPECT_EQ(201u, e.bin_counts[20]);
  EXPECT_FLOAT_EQ(-20.0f, speech_level_estimate(&e));
  // Only quiet blocks: no bin stops the scan, and without the fallback the answer is 12345.
  speech_level_reset(&e);
  std::vector<float> quiet(160, -100.0f);
  for (int i = 0; i < 10; ++i) speech_level_add_block(&e, quiet.data(), 160);
  EXPECT_EQ(kNoEstimate, speech_level_estimate(&e));
}

TEST(SpeechLevelTest, NoiseFloorTable) {
  struct Case {
    float floor;
    float peak;
    int moved;
    float after;
  } cases[] = {
      {-50, -20, 0, -50},  // 30 dB above a -50 floor and above -40: ignored
      {-45, -60, 0, -45},  // 15 dB below: ignored
      {-45, -50, 1, -50},  // 5 dB below: the floor follows at once
      {-30, -95, 1, -80},  // never below -80
  };
  for (const Case& c : cases) {
    float floor = c.floor;
    int32_t fill = 0;
    float stored[200] = {};
    EXPECT_EQ(c.moved, FloorTracker_Update(&floor, &fill, stored, 100, c.peak)) << c.peak;
    EXPECT_FLOAT_EQ(c.after, floor) << c.peak;
  }
  // Rising: at most 7 dB per window of 100 blocks.
  float floor = -60;
  int32_t fill = 0;
  float stored[200] = {};
  int moved = 0;
  for (int i = 0; i < 100; ++i) moved += FloorTracker_Update(&floor, &fill, stored, 100, -45.0f);
  EXPECT_EQ(1, moved);
  EXPECT_FLOAT_EQ(-53.0f, floor);
  for (int i = 0; i < 100; ++i) FloorTracker_Update(&floor, &fill, stored, 100, -45.0f);
  EXPECT_FLOAT_EQ(-46.0f, floor);
}

TEST(VoicingDetectorTest, LowPitchEntersLongLagModeHighPitchAndSilenceDoNot) {
  struct Case {
    double hz;
    double dbfs;
    bool long_mode;
  } cases[] = {{120, -12, true}, {300, -12, false}, {0, -200, false}};
  for (const Case& c : cases) {
    VoicingDetector d = {};
    voicing_detector_init(&d);
    std::vector<int16_t> x =
        c.hz > 0 ? Tone(c.hz, c.dbfs, 16000, 160 * 200, true) : std::vector<int16_t>(32000, 0);
    int first_long = -1;
    int long_frames = 0;
    float lag_ms = -1;
    for (int f = 0; f < 200; ++f) {
      const int mode = voicing_detector_process(&x[160 * f], &lag_ms, &d);
      if (mode == 1 && first_long < 0) first_long = f;
      long_frames += mode;
    }
    if (c.long_mode) {
      EXPECT_GE(first_long, 4) << c.hz;
      EXPECT_LE(first_long, 7) << c.hz;
      EXPECT_GE(long_frames, 190) << c.hz;
      EXPECT_NEAR(1000.0 / c.hz, lag_ms, 0.2) << c.hz;
    } else {
      EXPECT_EQ(0, long_frames) << c.hz;
    }
    if (c.hz == 0) {
      EXPECT_EQ(0.0f, lag_ms);
    }
  }
}

std::complex<double> Response(const float* num, const float* den, int sections, double f) {
  const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f);
  std::complex<double> h = 1.0;
  for (int s = 0; s < sections; ++s) {
    const float* b = num + 3 * s;
    const float* a = den + 3 * s;
    h *= (double(b[0]) + double(b[1]) * z1 + double(b[2]) * z1 * z1) /
         (double(a[0]) + double(a[1]) * z1 + double(a[2]) * z1 * z1);
  }
  return h;
}

TEST(IirDesignTest, StopbandFromTheCoefficientsAndOddOrders) {
  EXPECT_FLOAT_EQ(100.0f, cheby2_design(1, nullptr, nullptr, 0.1f, 0.2f, 40.0f));
  for (int order : {4, 5, 6, 9}) {
    float num[30], den[30];
    ASSERT_EQ(0.0f, cheby2_design(order, den, num, 0.1f, 0.15f, 40.0f));
    const int sections = cheby2_sections(order);
    for (int s = 0; s < sections; ++s) EXPECT_EQ(1.0f, den[3 * s]);
    EXPECT_NEAR(1.0, std::abs(Response(num, den, sections, 0.0)), 1e-3) << order;
    double worst = 0;
    for (double f = 0.15; f <= 0.5; f += 0.001) {
      worst = std::max(worst, std::abs(Response(num, den, sections, f)));
    }
    EXPECT_LT(20 * std::log10(worst), -39.5) << order;
    // An odd order needs its real pole: the pole pairs alone leak through the stopband.
    if (order % 2) {
      double pairs_only = 0;
      for (double f = 0.15; f <= 0.5; f += 0.001) {
        pairs_only = std::max(pairs_only, std::abs(Response(num, den, sections - 1, f)));
      }
      EXPECT_GT(20 * std::log10(pairs_only), -35.0) << order;
    }
  }
  // The cascade: DC passes, a decaying tail ends in exact zeros.
  float num[9], den[9];
  cheby2_design(6, den, num, 0.1f, 0.15f, 40.0f);
  std::vector<float> x(4000, 0.0f);
  for (int i = 0; i < 2000; ++i) x[static_cast<size_t>(i)] = 1000.0f;
  float xh[9] = {}, yh[9] = {};
  iir_cascade_run(num, den, 2, 3, x.data(), 4000, xh, yh);
  EXPECT_NEAR(1000.0f, x[1999], 1.0f);
  EXPECT_EQ(0.0f, x[3999]);
}

class TesmarAgcTest : public AgcLog {};

struct Agc {
  TesmarAgc* h = Tesmar_Agc_Create();
  ~Agc() { Tesmar_Agc_Destory(h); }
};

TEST_F(TesmarAgcTest, InitRefusals) {
  Agc a;
  EXPECT_EQ(-1, Tesmar_Agc_Init(nullptr, 16000, 1, 0, 255, 2));
  EXPECT_EQ(-2, Tesmar_Agc_Init(a.h, 44100, 1, 0, 255, 2));
  EXPECT_NE(std::string::npos, g_log.find(":Tesmar_Agc_Init::input samplerate is not support."));
  EXPECT_EQ(-2, Tesmar_Agc_Init(a.h, 16000, 3, 0, 255, 2));
  EXPECT_EQ(-3, Tesmar_Agc_Init(a.h, 16000, 1, 0, 255, 3));
  EXPECT_NE(std::string::npos, g_log.find(":Tesmar_Agc_Init::agcMode = 3 is not support."));
  const TesmarAgcConfig config = {9, 9, 1, 0};
  EXPECT_EQ(-1, Tesmar_Agc_Set_Config(a.h, config, {}));
  EXPECT_NE(std::string::npos, g_log.find("tesmar agc handle did not inited."));
  EXPECT_EQ(0, Tesmar_Agc_Init(a.h, 16000, 1, 0, 255, 2));
  EXPECT_EQ(0, Tesmar_Agc_Set_Config(a.h, config, {}));
}

TEST_F(TesmarAgcTest, ConfigurationTableAndRefusalsLeaveTheState) {
  struct Case {
    TesmarAgcConfig config;
    int result;
    const char* log;
  } cases[] = {
      {{31, 9, 1, 0}, 0, ""},
      {{32, 9, 1, 0}, -1, "targetLevelDbfs, the ranger is [0, 30]."},
      {{-1, 9, 1, 0}, -1, "targetLevelDbfs, the ranger is [0, 30]."},
      {{9, 9, 2, 0}, -1, "faile to set tesmar agc limiterEnable."},
      {{9, -3, 1, 0}, -1, "wrong agcConfig compressionGaindB, it must be > 0."},
      {{9, 0, 1, 0}, 0, "set tesmar agc as limiter only, targetLevelDbfs = 9, alph = 1.0"},
      {{9, 9, 1, 7}, 0, "we set default TesmarAgcGainAdaptiveOff."},
      {{9, 9, 1, 0}, 0, "curent_level = 29203, target_level = 11424"},
      {{1, 200, 1, 0}, -2, ":Tesmar_Agc_Set_Config::failed to Calculate Gain Table."},
  };
  for (const Case& c : cases) {
    Agc a;
    ASSERT_EQ(0, Tesmar_Agc_Init(a.h, 32000, 2, 0, 255, 2));
    ASSERT_EQ(0, Tesmar_Agc_Set_Config(a.h, {5, 12, 1, 3}, {1, 2, 3, 0}));
    TesmarAgcStatus before = {}, after = {};
    Tesmar_Agc_GetStatus(a.h, &before);
    g_log.clear();
    EXPECT_EQ(c.result, Tesmar_Agc_Set_Config(a.h, c.config, {}));
    EXPECT_NE(std::string::npos, g_log.find(c.log)) << c.log << "\n" << g_log;
    Tesmar_Agc_GetStatus(a.h, &after);
    if (c.result != 0) {
      EXPECT_EQ(before.compressionGaindB, after.compressionGaindB) << c.log;
      EXPECT_EQ(before.targetLevelDbfs, after.targetLevelDbfs) << c.log;
      EXPECT_EQ(before.maxBoostLevel, after.maxBoostLevel) << c.log;
    }
  }
}

TEST_F(TesmarAgcTest, FramesOfTheWrongShapeAreRefusedAndStereoRuns) {
  Agc a;
  ASSERT_EQ(0, Tesmar_Agc_Init(a.h, 32000, 2, 0, 255, 2));
  ASSERT_EQ(0, Tesmar_Agc_Set_Config(a.h, {1, 9, 1, 4}, {}));
  std::vector<int16_t> tone = Tone(440, -30, 16000, 160);
  int16_t bands[2][3][160] = {};
  for (int c = 0; c < 2; ++c) {
    for (int b = 0; b < 2; ++b) memcpy(bands[c][b], tone.data(), sizeof(bands[c][b]));
  }
  int16_t* rows[2][3];
  for (int c = 0; c < 2; ++c) {
    for (int b = 0; b < 3; ++b) rows[c][b] = bands[c][b];
  }
  const int16_t* band0[2] = {bands[0][0], bands[1][0]};
  int16_t saturation = -1, mic = 0, boost = 0;
  EXPECT_EQ(-1, Tesmar_Agc_ProcessCaptureRawAudio(a.h, band0, band0, 2, 80, 1, &saturation));
  EXPECT_NE(std::string::npos,
            g_log.find(":Tesmar_Agc_ProcessCaptureRawAudio::wrong input sub frame size(80), it "
                       "should be 160."));
  EXPECT_EQ(-1, Tesmar_Agc_AnalyzeCaptureAudio(a.h, rows, 3, 160, 1));
  EXPECT_NE(std::string::npos, g_log.find("wrong input bands number(3), it should be 2."));
  EXPECT_EQ(-1, Tesmar_Agc_ProcessCaptureAudio(nullptr, rows, rows, 2, 160, 0, &mic, 0, &boost));
  for (int f = 0; f < 300; ++f) {
    for (int c = 0; c < 2; ++c) {
      for (int b = 0; b < 2; ++b) memcpy(bands[c][b], tone.data(), sizeof(bands[c][b]));
    }
    ASSERT_EQ(0, Tesmar_Agc_ProcessCaptureRawAudio(a.h, band0, band0, 2, 160, 1, &saturation));
    ASSERT_EQ(0, Tesmar_Agc_AnalyzeCaptureAudio(a.h, rows, 2, 160, 1));
    ASSERT_EQ(0, Tesmar_Agc_ProcessCaptureAudio(a.h, rows, rows, 2, 160, 100, &mic, 0, &boost));
    if (f == 0) {
      EXPECT_EQ(210, mic);  // the first recommendation after Init
    }
  }
  EXPECT_EQ(0, saturation);
  EXPECT_EQ(100, mic);  // the digital mode leaves the microphone level alone
  // Both channels and both bands got the same gain: louder than the input, equal to each other.
  EXPECT_GT(Rms(bands[0][0], 160), 1.5 * Rms(tone.data(), 160));
  EXPECT_EQ(0, memcmp(bands[0][0], bands[1][0], sizeof(bands[0][0])));
  EXPECT_EQ(0, memcmp(bands[0][0], bands[0][1], sizeof(bands[0][0])));
}

TEST_F(TesmarAgcTest, SaturationIsReportedAfterEightFrames) {
  Agc a;
  ASSERT_EQ(0, Tesmar_Agc_Init(a.h, 16000, 1, 0, 255, 2));
  ASSERT_EQ(0, Tesmar_Agc_Set_Config(a.h, {1, 9, 1, 4}, {}));
  std::vector<int16_t> loud = Tone(500, 0, 16000, 160);
  const int16_t* band0[1] = {loud.data()};
  int16_t saturation = 0;
  for (int f = 0; f < 7; ++f) {
    ASSERT_EQ(0, Tesmar_Agc_ProcessCaptureRawAudio(a.h, band0, band0, 1, 160, 1, &saturation));
    EXPECT_EQ(0, saturation) << f;
  }
  ASSERT_EQ(0, Tesmar_Agc_ProcessCaptureRawAudio(a.h, band0, band0, 1, 160, 1, &saturation));
  EXPECT_EQ(1, saturation);
  EXPECT_NE(std::string::npos,
            g_log.find(":Tesmar_Agc_ProcessCaptureRawAudio::saturation happened."));
}

}  // namespace
}  // namespace tesmar_apm
