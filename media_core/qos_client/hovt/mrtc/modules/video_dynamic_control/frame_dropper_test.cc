/*
 * Drives the dropper directly for exact bucket levels, and through MediaOptimization for drop
 * counts over simulated seconds. The switches the dropper reads are process-wide, so the dropper
 * tests hold a DropperSwitches object that sets them and restores them at scope end. Time comes
 * from a simulated clock that moves only when a test advances it, which makes the measured rates
 * repeatable.
 */
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/frame_dropper.h"

#include <gtest/gtest.h>

#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/media_optimization.h"

namespace mrtc_qos {
namespace {

// Sets the two switches the dropper reads and puts them back afterwards.
class DropperSwitches {
 public:
  // The initialisers save the current values before the body overwrites them; without that order
  // the destructor would restore the test's own settings.
  DropperSwitches(bool credit, bool double_when_ok, bool network_ok)
      : credit_(Video().enable_adapt_bitrate_framerate_resolution.load()),
        double_(OxuGlobalConfig::qos_config.v_stg_ex.enable_dropframebpsx2_when_net_ok.load()),
        network_ok_(g_is_network_ok.load()) {
    Video().enable_adapt_bitrate_framerate_resolution = credit;
    OxuGlobalConfig::qos_config.v_stg_ex.enable_dropframebpsx2_when_net_ok = double_when_ok;
    g_is_network_ok.store(network_ok ? 1 : 0);
  }
  // Objects in one scope are destroyed in reverse order, so a second one hands back the first
  // one's settings before the first restores the originals.
  ~DropperSwitches() {
    Video().enable_adapt_bitrate_framerate_resolution = credit_;
    OxuGlobalConfig::qos_config.v_stg_ex.enable_dropframebpsx2_when_net_ok = double_;
    g_is_network_ok.store(network_ok_);
  }

 private:
  static VideoStrategyConfig& Video() { return OxuGlobalConfig::qos_config.v_stg; }
  bool credit_;
  bool double_;
  uint8_t network_ok_;
};

TEST(FrameDropperTest, KeyFrameIsSpreadOverFifteenFrames) {
  DropperSwitches switches(false, false, false);
  mrtc::SimulatedClock clock(1000000);
  FrameDropper dropper(&clock);
  dropper.SetBucketRates(300.0f, 30.0f);
  dropper.Fill(7500, /*delta_frame=*/false);  // 60 kbit.
  // The key frame ratio is still far too low to shorten the spread, so the 60 kbit are split over
  // the default 15 frames, and the bucket stays empty until the first leak.
  EXPECT_EQ(15, dropper.large_frame_accumulation_count());
  EXPECT_FLOAT_EQ(4.0f, dropper.large_frame_accumulation_chunk_size());
  EXPECT_FLOAT_EQ(0.0f, dropper.accumulator());
  // Each leak at 30 fps drains 10 kbit and adds a 4 kbit chunk back.
  dropper.Fill(1250, true);  // 10 kbit
  dropper.Leak(30);
  EXPECT_FLOAT_EQ(4.0f, dropper.accumulator());
  EXPECT_EQ(14, dropper.large_frame_accumulation_count());
  for (int i = 0; i < 14; ++i) {
    dropper.Fill(1250, true);
    dropper.Leak(30);
  }
  EXPECT_EQ(0, dropper.large_frame_accumulation_count());
  // The 10 kbit delta frames cancel the drain exactly, leaving 15 chunks of 4 kbit: the whole key
  // frame has now entered the bucket.
  EXPECT_FLOAT_EQ(60.0f, dropper.accumulator());
}

TEST(FrameDropperTest, DoubledBucketOnAGoodNetwork) {
  struct Case {
    // Doubling needs both the switch and a good network, so each case with only one of them keeps
    // the plain target. The maximum is half the target in each case.
    bool double_when_ok;
    bool network_ok;
    float target;
    float max;
  } cases[] = {
      {true, true, 1000.0f, 500.0f}, {true, false, 500.0f, 250.0f}, {false, true, 500.0f, 250.0f}};
  for (const Case& c : cases) {
    DropperSwitches switches(false, c.double_when_ok, c.network_ok);
    mrtc::SimulatedClock clock(0);
    FrameDropper dropper(&clock);
    dropper.SetBucketRates(500.0f, 30.0f);
    EXPECT_FLOAT_EQ(c.target, dropper.target_bitrate());
    EXPECT_FLOAT_EQ(c.max, dropper.accumulator_max());
  }
}

// Feeds `seconds` of 30 fps frames of `frame_bytes` through a media optimisation at `target_bps`
// and returns how many were dropped.
int DroppedFrames(uint32_t target_bps, size_t frame_bytes, int seconds) {
  mrtc::SimulatedClock clock(1000000);
  MediaOptimization optimization(&clock);
  optimization.SetEncoderLimits(2000000, target_bps, 640, 480, 30.0f, 1, 1200);
  optimization.SetTargetBitrate(target_bps);
  int dropped = 0;
  uint32_t timestamp = 0;
  for (int i = 0; i < 30 * seconds; ++i) {
    if (optimization.DropFrame()) {
      ++dropped;
    } else {
      EncodedImageInfo image;
      image.length = frame_bytes;
      image.timestamp = timestamp;
      image.frame_type = i == 0 ? EncodedImageInfo::kKeyFrame : 0;
      optimization.OnFrameEncoded(image);
    }
    // Moves on for dropped frames too, as capture does not stop for them. A step of 3000 at 90 kHz
    // is one frame at 30 fps, which the 33 ms clock step approximates.
    timestamp += 3000;
    clock.AdvanceTimeMilliseconds(33);
  }
  return dropped;
}

TEST(FrameDropperTest, EncoderUnderItsTargetIsNeverDroppedWithCredit) {
  DropperSwitches switches(true, false, false);
  // 30 fps of 1500 bytes: 360 kbit/s under a 500 kbit/s target.
  EXPECT_EQ(0, DroppedFrames(500000, 1500, 10));
}

TEST(FrameDropperTest, OvershootingEncoderLosesFramesInProportion) {
  DropperSwitches switches(false, false, false);
  // 720 kbit/s offered to a 360 kbit/s target: about half the frames go.
  const int dropped = DroppedFrames(360000, 3000, 20);
  // Of 600 frames, between 210 and 390 may go. The wide band leaves room for the start-up phase
  // and the smoothing of the drop ratio.
  EXPECT_GT(dropped, 30 * 20 * 35 / 100);
  EXPECT_LT(dropped, 30 * 20 * 65 / 100);
  // Credit delays drops but must not prevent them once the measured rate is above the target, so
  // only the lower bound is checked here.
  DropperSwitches credit(true, false, false);
  const int dropped_with_credit = DroppedFrames(360000, 3000, 20);
  EXPECT_GT(dropped_with_credit, 30 * 20 * 35 / 100);
}

TEST(FrameDropperTest, DisabledDropperKeepsEverything) {
  DropperSwitches switches(false, false, false);
  mrtc::SimulatedClock clock(0);
  FrameDropper dropper(&clock);
  dropper.SetBucketRates(100.0f, 30.0f);
  dropper.SetEnabled(false);
  for (int i = 0; i < 100; ++i) {
    // 80 kbit per frame against about 3.3 kbit drained would pass the 50 kbit maximum at once.
    // Disabled, Fill and Leak return before touching the bucket and DropFrame answers false.
    dropper.Fill(10000, true);
    dropper.Leak(30);
    EXPECT_FALSE(dropper.DropFrame());
  }
}

TEST(MediaOptimizationTest, RatesAndAppliedTarget) {
  mrtc::SimulatedClock clock(1000000);
  MediaOptimization optimization(&clock);
  optimization.SetEncoderLimits(800000, 30000, 640, 480, 15.0f, 1, 1200);
  // The request is cut to the 800000 limit set above, while the 300000 that follows fits and comes
  // back unchanged.
  EXPECT_EQ(800000u, optimization.SetTargetBitrate(1200000));
  EXPECT_EQ(300000u, optimization.SetTargetBitrate(300000));
  uint32_t timestamp = 0;
  for (int i = 0; i < 40; ++i) {
    // The answer is ignored on purpose: each picture is encoded regardless, so the expected
    // bitrate does not depend on the drop pattern.
    optimization.DropFrame();
    EncodedImageInfo image;
    image.length = 1000;
    image.timestamp = timestamp;
    optimization.OnFrameEncoded(image);
    // A second layer of the same picture adds to it.
    image.length = 250;
    // The timestamp is unchanged, so both images count as one frame of 1250 bytes and the sent
    // frame rate does not double.
    optimization.OnFrameEncoded(image);
    timestamp += 4500;
    clock.AdvanceTimeMilliseconds(50);
  }
  // n frames over n - 1 intervals of 50 ms.
  EXPECT_EQ(21u, optimization.InputFrameRate());
  EXPECT_EQ(21u, optimization.SentFrameRate());
  // 1250 bytes every 50 ms: 200 kbit/s, give or take the span's end sample.
  EXPECT_NEAR(200000.0, optimization.SentBitRate(), 12000.0);
}

}  // namespace
}  // namespace mrtc_qos
