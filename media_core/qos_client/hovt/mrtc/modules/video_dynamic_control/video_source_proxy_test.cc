/*
 * Drives the proxy with the real resolution adapter behind a fake owner and checks the targets it
 * reports through GetWants. Each camera test follows the same order: encoder config, maximum rate,
 * maximum size, last resolution, then adaptation. The expected sizes also depend on the global
 * config, since quality mode 2 would pin every camera result to the maximum.
 */
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/video_source_proxy.h"

#include <gtest/gtest.h>

#include <vector>

#include "media_core/qos_client/hovt/components/base/qos_config.h"

namespace mrtc_qos {
namespace {

// Records each pixel count passed to the encoder-switch step, so a test can tell whether an
// adaptation got as far as storing its targets.
class FakeOwner : public VideoSourceProxy::Owner {
 public:
  AdaptiveResolutionAndFramerate* ResolutionAdapter() override { return &adapter; }
  int UpdateEncoderSwitch(int pixel_count) override {
    switched.push_back(pixel_count);
    return 0;
  }
  AdaptiveResolutionAndFramerate adapter;
  std::vector<int> switched;
};

// Leaves the content type at its default, which the tests rely on being something other than
// screen. The maximum works out at 921600 pixels.
DynamicEncoderConfig CameraConfig() {
  DynamicEncoderConfig config;
  config.ssrc = 1234;
  config.stream_label = "camera";
  config.max_bitrate_bps = 1500000;
  config.max_framerate = 15;
  config.max_width = 1280;
  config.max_height = 720;
  config.max_resolution = 1280 * 720;
  return config;
}

TEST(VideoSourceProxyTest, ScreenContentNeverAdapts) {
  FakeOwner owner;
  DynamicEncoderConfig config = CameraConfig();
  config.content_type = DynamicEncoderConfig::kScreen;
  VideoSourceProxy proxy(&owner, config);
  // Needed for the mode check below: the constructor alone would leave the mode at 3, which counts
  // as adaptive.
  proxy.SetEncoderConfig(config);
  EXPECT_EQ(1, proxy.adapt_mode());
  EXPECT_FALSE(proxy.ResolutionAdaptationEnabled());
  EXPECT_FALSE(proxy.AdaptResolutionAndFramerate(VideoSourceProxy::kDown, 200000, 0));
  EXPECT_TRUE(owner.switched.empty());
}

TEST(VideoSourceProxyTest, DownStepPicksPixelsAndFrameRateForTheBitrate) {
  FakeOwner owner;
  const DynamicEncoderConfig config = CameraConfig();
  VideoSourceProxy proxy(&owner, config);
  proxy.SetEncoderConfig(config);
  proxy.SetMaxFramerate(15);
  proxy.SetMaxResolution(config.max_resolution);
  proxy.SetLastResolution(config.max_resolution);
  EXPECT_EQ(2, proxy.adapt_mode());

  ASSERT_TRUE(proxy.AdaptResolutionAndFramerate(VideoSourceProxy::kDown, 500000, 1000));
  // 500 kbit/s at 10 fps of 50000 bits: 691200 pixels, 10 fps.
  VideoSourceWants wants = proxy.GetWants();
  EXPECT_EQ(691200, *wants.target_pixel_count);
  // GetWants reports any camera rate below 11 as 10, so this check cannot tell a computed 10 from
  // a lower rate.
  EXPECT_EQ(10, wants.max_framerate_fps);
  EXPECT_EQ(1000, proxy.last_adapt_time_ms());
  // A single entry also shows that the setters above do not trigger the switch step.
  EXPECT_EQ(std::vector<int>{691200}, owner.switched);

  // A lower bitrate steps further down: 60 kbit/s is row 4 at 10 fps.
  ASSERT_TRUE(proxy.AdaptResolutionAndFramerate(VideoSourceProxy::kDown, 60000, 2000));
  wants = proxy.GetWants();
  EXPECT_EQ(135424, *wants.target_pixel_count);
  EXPECT_EQ(10, wants.max_framerate_fps);

  // Up within 4 s of the last change keeps the last resolution.
  ASSERT_TRUE(proxy.AdaptResolutionAndFramerate(VideoSourceProxy::kUp, 800000, 5000));
  EXPECT_EQ(135424, *proxy.GetWants().target_pixel_count);
  // This is 4001 ms after the down-step at 2000. The attempt at 5000 did not restart the wait,
  // because up-steps cannot change the stored time.
  ASSERT_TRUE(proxy.AdaptResolutionAndFramerate(VideoSourceProxy::kUp, 800000, 6001));
  // Capped at the max pixel count.
  EXPECT_EQ(921600, *proxy.GetWants().target_pixel_count);
}

TEST(VideoSourceProxyTest, FirstInterpolatedUpStepIgnoresTheTimeRule) {
  FakeOwner owner;
  const DynamicEncoderConfig config = CameraConfig();
  VideoSourceProxy proxy(&owner, config);
  proxy.SetEncoderConfig(config);
  proxy.SetMaxFramerate(15);
  proxy.SetMaxResolution(config.max_resolution);
  proxy.SetLastResolution(config.max_resolution);
  // No down-step came before, so the step is taken at time 0 although the last resolution is
  // already set. The 15 fps below is the configured maximum acting as a cap.
  ASSERT_TRUE(proxy.AdaptResolutionAndFramerate(VideoSourceProxy::kInterpolatedUp, 330000, 0));
  EXPECT_EQ(307200, *proxy.GetWants().target_pixel_count);
  EXPECT_EQ(15, proxy.GetWants().max_framerate_fps);
}

TEST(VideoSourceProxyTest, SmallCameraStreamKeepsItsMaximum) {
  FakeOwner owner;
  DynamicEncoderConfig config = CameraConfig();
  config.stream_label = "dravik_video_camera_small";
  VideoSourceProxy proxy(&owner, config);
  proxy.SetEncoderConfig(config);
  proxy.SetMaxFramerate(15);
  proxy.SetMaxResolution(320 * 180);
  proxy.SetLastResolution(320 * 180);
  // Even at 30000 bps the label makes the proxy replace the adapter's choice with the maximum, 320
  // * 180 = 57600.
  ASSERT_TRUE(proxy.AdaptResolutionAndFramerate(VideoSourceProxy::kDown, 30000, 0));
  EXPECT_EQ(57600, *proxy.GetWants().target_pixel_count);
}

}  // namespace
}  // namespace mrtc_qos
