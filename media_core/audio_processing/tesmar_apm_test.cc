// The module through its handle interface: frame geometry per rate, pass-through with every
// module off, refusals of bad input that leave the instance as it was, and noise suppression
// on generated noise.
#include "media_core/audio_processing/tesmar_apm.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/test_kit.h"

namespace {

// The log callback is a plain function with no context argument, so what it receives has to land
// in a global. SetUp empties it, which keeps one test's lines from satisfying another test's
// search.
std::string g_log;
// The length comes with the text, so the append does not depend on a terminating zero.
void Collect(const char* text, int length) { g_log.append(text, static_cast<size_t>(length)); }

// Owns one handle for the length of a scope. A failing ASSERT returns from the test body at once,
// and the destructor still frees the handle then. Only the second create argument varies between
// tests: 0 leaves noise suppression off, 1 turns it on.
struct Apm {
  explicit Apm(uint8_t ans) : h(TesmarApm_Create(0, ans, 0, 0)) {}
  ~Apm() { TesmarApm_Free(h); }
  TesmarAPHandle* h;
};

class TesmarApmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    // Installed before the test body runs, so the lines written while a handle is being created
    // are collected too.
    TesmarApm_SetLogCallback(&Collect);
  }
  // Runs after the body's locals are gone, so handles are freed while the callback is still in
  // place.
  void TearDown() override { TesmarApm_SetLogCallback(nullptr); }
};

struct Geometry {
  int rate;
  int frame;  // per channel, as given and taken
};

TEST_F(TesmarApmTest, OutputCountsFollowTheFrameTableAndAreTheInputWithModulesOff) {
  // Six of the rates use 10 ms frames. 22050 Hz would need 220.5 samples for that, so its frame is
  // 20 ms, 441 samples.
  const Geometry table[] = {{8000, 80},   {16000, 160}, {22050, 441}, {24000, 240},
                            {32000, 320}, {44100, 441}, {48000, 480}};
  // Each geometry's noise starts from the seed plus its rate.
  const uint32_t seed = qx::test::TestSeed(0);
  for (const Geometry& g : table) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(std::to_string(g.rate) + " Hz, " + std::to_string(channels) + " ch");
      Apm off(0);
      ASSERT_NE(nullptr, off.h);
      ASSERT_EQ(0, TesmarApm_Init(off.h, channels, 0, g.rate, g.rate, g.rate));
      Apm on(1);
      ASSERT_EQ(0, TesmarApm_Init(on.h, channels, 0, g.rate, g.rate, g.rate));
      const int n = g.frame * channels;
      std::vector<int16_t> in(n), out(n + 8), out_ns(n + 8);
      std::mt19937 rng(seed + g.rate);
      std::uniform_int_distribution<int> dist(-20000, 20000);
      for (int f = 0; f < 50; ++f) {
        for (int16_t& s : in) s = static_cast<int16_t>(dist(rng));
        // Preset to a value no call should return, so a call that leaves the count unwritten fails
        // the comparison below.
        int32_t count = -1;
        ASSERT_EQ(0, TesmarApm_Process(off.h, in.data(), n, out.data(), &count));
        ASSERT_EQ(n, count);
        // Compared within the same call's output, so pass-through has to be exact and without
        // delay. The instance with suppression on gets only its count checked, since its samples
        // may change.
        ASSERT_EQ(0, memcmp(in.data(), out.data(), n * sizeof(int16_t))) << "frame " << f;
        count = -1;
        ASSERT_EQ(0, TesmarApm_Process(on.h, in.data(), n, out_ns.data(), &count));
        ASSERT_EQ(n, count);
      }
    }
  }
}

TEST_F(TesmarApmTest, RateChangesGiveTheOutputRatesCount) {
  struct Case {
    int near, out, near_frame, out_frame;
  } cases[] = {{44100, 48000, 441, 480},
               {48000, 16000, 480, 160},
               {22050, 48000, 441, 960},
               {16000, 32000, 160, 320}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.near) + " -> " + std::to_string(c.out));
    Apm apm(1);
    ASSERT_EQ(0, TesmarApm_Init(apm.h, 1, 0, c.near, c.near, c.out));
    std::vector<int16_t> in(c.near_frame), out(c.out_frame + 8);
    for (int i = 0; i < c.near_frame; ++i) {
      in[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 500.0 * i / c.near));
    }
    int32_t count = -1;
    ASSERT_EQ(0, TesmarApm_Process(apm.h, in.data(), c.near_frame, out.data(), &count));
    // Multiplying before dividing keeps the ratio exact: 441 * 48000 / 44100 is 480, while 48000 /
    // 44100 alone would truncate to 1. At 22050 Hz the 20 ms frame gives 960.
    EXPECT_EQ(static_cast<int64_t>(c.near_frame) * c.out / c.near, count);
  }
}

TEST_F(TesmarApmTest, BlocksOfAnotherLengthGoThroughTheRings) {
  Apm apm(0);
  ASSERT_EQ(0, TesmarApm_Init(apm.h, 1, 0, 16000, 16000, 16000));
  // The output starts as fives, so the zeros expected after the first call must have been written
  // by that call.
  std::vector<int16_t> in(100), out(100, 5);
  for (int i = 0; i < 100; ++i) in[i] = static_cast<int16_t>(i + 1);
  int32_t count = -1;
  // Not a whole frame yet: zeros and a count of 0.
  ASSERT_EQ(0, TesmarApm_Process(apm.h, in.data(), 100, out.data(), &count));
  EXPECT_EQ(0, count);
  for (int16_t v : out) ASSERT_EQ(0, v);
  // Now 200 samples are in and one 160-sample frame is complete, enough to hand back 100. They are
  // the oldest 100, so the ramp restarts at 1.
  ASSERT_EQ(0, TesmarApm_Process(apm.h, in.data(), 100, out.data(), &count));
  EXPECT_EQ(100, count);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(i + 1, out[i]);
}

TEST_F(TesmarApmTest, BadInputIsRefusedAndLeavesTheInstanceWorking) {
  Apm apm(1);
  ASSERT_EQ(0, TesmarApm_Init(apm.h, 1, 0, 48000, 48000, 48000));
  struct Init {
    // The first five are passed to Init in this order; the last is the code it must return. The
    // row with 3 channels and a rate of 7 is wrong twice and expects 1, which fixes the rate check
    // ahead of the channel check.
    int mic, ref, near, far, out, result;
    const char* log;
  } refusals[] = {
      {1, 0, 44000, 48000, 48000, 1, "sampling rate [44000] is not supported for near channel"},
      {1, 0, 48000, 48000, 96000, 1, "sampling rate [96000] is not supported for out channel"},
      {1, 0, 48000, 11025, 48000, 1, "sampling rate [11025] is not supported for far channel"},
      {3, 0, 48000, 48000, 48000, 7, "shall be not greater than 2"},
      {3, 0, 7, 48000, 48000, 1, "[7] is not supported for near"},
      {0, 0, 48000, 48000, 48000, 7, "at least 1"},
  };
  for (const Init& r : refusals) {
    g_log.clear();
    EXPECT_EQ(r.result, TesmarApm_Init(apm.h, r.mic, r.ref, r.near, r.far, r.out));
    EXPECT_NE(std::string::npos, g_log.find(r.log)) << g_log;
  }
  std::vector<int16_t> in(480, 100), out(480);
  int32_t count = 0;
  g_log.clear();
  // One pointer is null in each of these three calls. The log is searched once, after the last of
  // them.
  EXPECT_EQ(201, TesmarApm_Process(nullptr, in.data(), 480, out.data(), &count));
  EXPECT_EQ(201, TesmarApm_Process(apm.h, nullptr, 480, out.data(), &count));
  EXPECT_EQ(201, TesmarApm_Process(apm.h, in.data(), 480, nullptr, &count));
  EXPECT_NE(std::string::npos, g_log.find("the pointer to audio is not valid."));
  EXPECT_EQ(6, TesmarApm_Process(apm.h, in.data(), -5, out.data(), &count));
  // The length is far beyond the 480 samples behind the pointer, so it has to be refused before
  // any sample is read.
  EXPECT_EQ(6, TesmarApm_Process(apm.h, in.data(), 1 << 20, out.data(), &count));
  EXPECT_EQ(201, TesmarApm_Free(nullptr));
  // Switching the modules on after initialisation creates them.
  const uint8_t on = 1;
  EXPECT_EQ(0, TesmarApm_SetParam(apm.h, 101, &on));
  EXPECT_EQ(0, TesmarApm_SetParam(apm.h, 301, &on));
  const int32_t bad_target = 40;
  EXPECT_EQ(-1, TesmarApm_SetParam(apm.h, 303, &bad_target));
  EXPECT_EQ(0, TesmarApm_SetParam(apm.h, 401, &on));
  // Switching on a module that is already on must succeed as well.
  EXPECT_EQ(0, TesmarApm_SetParam(apm.h, 401, &on));
  EXPECT_EQ(0, TesmarApm_SetParam(apm.h, 106, nullptr));
  g_log.clear();
  // An unsupported ID still returns 0, so the log line is the only sign of it.
  EXPECT_EQ(0, TesmarApm_SetParam(apm.h, 308, &on));
  EXPECT_NE(std::string::npos, g_log.find("Check the params ID, 308 is not supported!"));
  const int32_t bad_mode = 9;
  EXPECT_EQ(-1, TesmarApm_SetParam(apm.h, 202, &bad_mode));
  // After all of that the instance still processes its 48 kHz mono frames.
  ASSERT_EQ(0, TesmarApm_Process(apm.h, in.data(), 480, out.data(), &count));
  EXPECT_EQ(480, count);
}

// Covers the half-open range [from, to), which must not be empty because its length is the
// divisor. Summing in double avoids integer overflow over long ranges.
double Rms(const std::vector<int16_t>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / (to - from));
}

// White noise at each processing rate family: after the start-up the noise is at least 12 dB
// lower, and syllable-long tone bursts over it keep their level. (A tone held for seconds is
// stationary and is, rightly, taken into the noise estimate.)
TEST_F(TesmarApmTest, NoiseSuppressionLowersStationaryNoiseAtEveryRate) {
  const uint32_t seed = qx::test::TestSeed(1);
  for (int rate : {8000, 16000, 32000, 48000, 44100}) {
    SCOPED_TRACE(rate);
    Apm apm(1);
    ASSERT_EQ(0, TesmarApm_Init(apm.h, 1, 0, rate, rate, rate));
    const int32_t mode = 3;
    ASSERT_EQ(0, TesmarApm_SetParam(apm.h, 202, &mode));
    const int frame = rate == 44100 ? 441 : rate / 100;
    const int frames = 600;
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 600.0f);
    std::vector<int16_t> in(static_cast<size_t>(frame) * frames), out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      float v = noise(rng);
      const size_t t = i / frame;
      // From frame 400 on, 20 frames of tone alternate with 20 of plain noise, giving five bursts
      // that start at 400, 440, 480, 520 and 560.
      if (t >= 400 && t % 40 < 20) v += 8000.0f * std::sin(2 * M_PI * 440.0 * i / rate);
      in[i] = static_cast<int16_t>(v);
    }
    for (int f = 0; f < frames; ++f) {
      int32_t count = 0;
      ASSERT_EQ(0, TesmarApm_Process(apm.h, &in[static_cast<size_t>(f) * frame], frame,
                                     &out[static_cast<size_t>(f) * frame], &count));
      ASSERT_EQ(frame, count);
    }
    const size_t f = static_cast<size_t>(frame);
    // Frames 200 to 389 lie after two seconds of adaptation and before the first burst. A 12 dB
    // drop takes the input's level of about 600 to about 150.
    const double noise_in = Rms(in, 200 * f, 390 * f), noise_out = Rms(out, 200 * f, 390 * f);
    EXPECT_GT(20 * std::log10(noise_in / noise_out), 12.0);
    for (size_t burst = 400; burst < 600; burst += 40) {
      // The first three and last two frames of a burst are left out, so its edges do not count.
      const double tone_in = Rms(in, (burst + 3) * f, (burst + 18) * f);
      const double tone_out = Rms(out, (burst + 3) * f, (burst + 18) * f);
      EXPECT_NEAR(0.0, 20 * std::log10(tone_out / tone_in), 1.5) << "burst at frame " << burst;
    }
  }
}

TEST_F(TesmarApmTest, VersionAndLifecycleLines) {
  Apm apm(1);
  EXPECT_NE(std::string::npos, g_log.find("TesmarAPM Version: "));
  EXPECT_NE(std::string::npos, g_log.find(") Create.\n"));
  EXPECT_STRNE("", TesmarApm_GetVersion());
}

}  // namespace
