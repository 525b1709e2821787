/*
 * Checks both tables against hand-computed rows, then the down and up steps with the default rates
 * of 10 and 15 fps. The step tests pass their own last resolution and time, so they can check both
 * the answer and what is written back.
 */
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/adaptive_resolution_and_framerate.h"

#include <gtest/gtest.h>

namespace mrtc_qos {
namespace {

// The sizes cover inclusive ceilings, the flat part at or below the first interpolation row, a
// midpoint, and 4000000, which lies past the tables and takes the last row's bits.
TEST(AdaptiveResolutionAndFramerateTest, BitsPerFrameByStepTableAndInterpolation) {
  struct Case {
    int pixels;
    int step_bits;
    int interpolated_bits;
  } cases[] = {
      {640 * 480, 11000, 22000},          {20480, 1000, 2000},      {36864, 5000, 2000},
      {2764800, 50000, 100000},           {4000000, 50000, 100000}, {1920000, 44000, 87000},
      {(76800 + 103680) / 2, 8000, 4650},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.step_bits, AdaptiveResolutionAndFramerate::StepBitsPerFrame(c.pixels)) << c.pixels;
    EXPECT_EQ(c.interpolated_bits,
              AdaptiveResolutionAndFramerate::InterpolatedBitsPerFrame(c.pixels))
        << c.pixels;
  }
}

TEST(AdaptiveResolutionAndFramerateTest, DownStepInterpolatesAtTheDownFrameRate) {
  AdaptiveResolutionAndFramerate adapter;
  struct Case {
    int bitrate;
    int pixels;
  } cases[] = {
      {500000, 691200},
      {250000, 307200 + static_cast<int>(30000.0f / 70000.0f * 99840.0f)},
      {20000, 20480},  // At or below 10 x 2000 bits the smallest step.
      {2000000, 2764800},
  };
  for (const Case& c : cases) {
    // Larger than any table size, so the growth check cannot refuse the step and each case shows
    // the bare table answer.
    int last = 1 << 30;
    int64_t last_time = -1;
    EXPECT_EQ(c.pixels, adapter.DownStepResolution(c.bitrate, 777, &last, &last_time)) << c.bitrate;
    EXPECT_EQ(c.pixels, last);
    EXPECT_EQ(777, last_time);
  }
}

TEST(AdaptiveResolutionAndFramerateTest, DownStepRefusesAnythingNotSmaller) {
  AdaptiveResolutionAndFramerate adapter;
  int last = 691200;
  int64_t last_time = 5;
  // 500000 bps at 10 fps is 50000 bits per frame, exactly the 691200 row. That equals the last
  // resolution, so the step is refused and neither output moves.
  EXPECT_EQ(-1, adapter.DownStepResolution(500000, 100, &last, &last_time));
  EXPECT_EQ(691200, last);
  EXPECT_EQ(5, last_time);
  // The lowest resolution floors the answer.
  adapter.SetLowestResolution(76800);
  last = 1 << 30;
  // 10000 bps would give the smallest step of 20480, which the new floor lifts to 76800.
  EXPECT_EQ(76800, adapter.DownStepResolution(10000, 100, &last, &last_time));
}

TEST(AdaptiveResolutionAndFramerateTest, UpStepTakesTheNextRowAfterFourSeconds) {
  AdaptiveResolutionAndFramerate adapter;
  int last = 0;
  // 15 fps: 160000 bps lies under the 11000-bit ceiling (165000) and selects 176640.
  EXPECT_EQ(-1, adapter.UpStepResolution(160000, 4000, &last, 0));
  EXPECT_EQ(0, last);
  EXPECT_EQ(176640, adapter.UpStepResolution(160000, 4001, &last, 0));
  EXPECT_EQ(176640, last);
  // The interval has passed, but the same bitrate gives the same 176640, which is no growth.
  EXPECT_EQ(-1, adapter.UpStepResolution(160000, 9000, &last, 0));
  // 800000 bps is above the highest scaled ceiling, 50000 x 15 = 750000, so the table maximum is
  // answered.
  EXPECT_EQ(2764800, adapter.UpStepResolution(800000, 9000, &last, 0));
  // A frame ratio lowers the ceilings.
  adapter.SetFrameRatio(0.5f);
  last = 0;
  // The scale is now 15 x 0.5 = 7.5. The 15000-bit ceiling becomes 112500 bps, the first to hold
  // 110000, and the row above it is 307200.
  EXPECT_EQ(307200, adapter.UpStepResolution(110000, 9000, &last, 0));
}

TEST(AdaptiveResolutionAndFramerateTest, InterpolatedUpStep) {
  AdaptiveResolutionAndFramerate adapter;
  // 15 fps x 22000 bits = 330000 bps: exactly row 7.
  EXPECT_EQ(307200, adapter.InterpolatedUpStepResolution(330000));
  // 2000 x 15 = 30000 bps sits on the inclusive low limit and gives the smallest step.
  EXPECT_EQ(20480, adapter.InterpolatedUpStepResolution(30000));
  int last = 307200;
  EXPECT_EQ(-1, adapter.InterpolatedUpStepResolution(330000, 10000, &last, 0));
  // 750000 / 15 = 50000 bits per frame, exactly the 691200 row.
  EXPECT_EQ(691200, adapter.InterpolatedUpStepResolution(750000, 10000, &last, 0));
  EXPECT_EQ(691200, last);
}

TEST(AdaptiveResolutionAndFramerateTest, FrameRatioIsClamped) {
  AdaptiveResolutionAndFramerate adapter;
  adapter.SetFrameRatio(1.5f);
  EXPECT_EQ(1.0f, adapter.frame_ratio());
  adapter.SetFrameRatio(-2.0f);
  EXPECT_EQ(0.0f, adapter.frame_ratio());
  adapter.SetFrameRatio(0.75f);
  EXPECT_EQ(0.75f, adapter.frame_ratio());
}

}  // namespace
}  // namespace mrtc_qos
