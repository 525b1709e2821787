#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/video_dynamic_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"
#include "tests/support/event_log.h"

namespace mrtc_qos {
namespace {

// The strategy's statuses, one-off requests and intra-frame requests, by SSRC.
class RecordingObserver : public VideoDynamicObserver {
 public:
  void OnVideoStatusStrategy(uint32_t ssrc, UpdateStatusResult& status) override {
    statuses_.Add(ssrc, status);
  }
  void OnVideoEventStrategy(uint32_t ssrc, UpdateEventResult& event) override {
    events_.Add(ssrc, event);
  }
  void OnReceivedIntraFrameRequest(uint32_t ssrc) override { fir_ssrcs_.Add(ssrc); }
  std::vector<UpdateStatusResult> statuses() const { return statuses_.Payloads(); }
  std::vector<UpdateEventResult> events() const { return events_.Payloads(); }
  std::vector<uint32_t> fir_ssrcs() const { return fir_ssrcs_.Codes(); }

 private:
  qx::test::EventLog<uint32_t, UpdateStatusResult> statuses_;
  qx::test::EventLog<uint32_t, UpdateEventResult> events_;
  qx::test::EventLog<uint32_t> fir_ssrcs_;
};

constexpr uint32_t kSsrc = 0x1111;

DynamicEncoderConfig CameraConfig() {
  DynamicEncoderConfig config;
  config.ssrc = kSsrc;
  config.stream_label = "camera_main";
  config.content_type = DynamicEncoderConfig::kCamera;
  config.codec_type = 2;
  config.max_bitrate_bps = 1500000;
  config.min_bitrate_bps = 30000;
  config.max_framerate = 15;
  config.max_width = 1280;
  config.max_height = 720;
  config.max_resolution = 1280 * 720;
  return config;
}

VideoDynamicInfo BitrateUpdate(uint32_t target_bps) {
  VideoDynamicInfo info;
  info.ssrc = kSsrc;
  info.bitrate.emplace();
  info.bitrate->video_avaliable_bandwidth = target_bps;
  info.bitrate->pass_through = 7;
  return info;
}

VideoDynamicInfo FrameUpdate(uint16_t width, uint16_t height, uint16_t bytes, uint32_t timestamp,
                             int frame_type = 0, uint16_t qp = 30) {
  VideoDynamicInfo info;
  info.ssrc = kSsrc;
  info.frame.emplace();
  info.frame->frame_width = width;
  info.frame->frame_height = height;
  info.frame->frame_qp = qp;
  info.frame->frame_data_length = bytes;
  info.frame->frame_timestamp = timestamp;
  info.frame->frame_encode_cost_ms = 10;
  info.frame->frame_type = frame_type;
  return info;
}

class VideoDynamicControlTest : public ::testing::Test {
 protected:
  VideoDynamicControlTest() {
    OxuGlobalConfig::qos_config.v_stg.enable_adapt_bitrate_framerate_resolution = true;
    g_is_network_ok.store(1);
  }
  void Make(const DynamicEncoderConfig& config) {
    control_ = std::make_unique<VideoDynamicControl>(config, 1, &subscriptions_, nullptr, &clock_);
    control_->RegistVideoDynamicObserver(&observer_);
  }
  void Update(const VideoDynamicInfo& info) {
    control_->UpdateVidoDynamicInfo(info);
    control_->Flush();
  }
  UpdateStatusResult LastStatus() const {
    const std::vector<UpdateStatusResult> statuses = observer_.statuses();
    EXPECT_FALSE(statuses.empty());
    return statuses.empty() ? UpdateStatusResult() : statuses.back();
  }

  mrtc::SimulatedClock clock_{1000000000};
  hovt_qos::PavlSubscriptionList subscriptions_{&clock_};
  RecordingObserver observer_;
  std::unique_ptr<VideoDynamicControl> control_;
};

TEST_F(VideoDynamicControlTest, CameraStartsWithItsQpRangeAndFullSize) {
  Make(CameraConfig());
  Update(BitrateUpdate(200000));
  const UpdateStatusResult status = LastStatus();
  EXPECT_EQ(kSsrc, status.ssrc);
  EXPECT_EQ(200000, status.bitrate);
  EXPECT_EQ(22, status.min_qp);
  EXPECT_EQ(34, status.max_qp);
  EXPECT_EQ(3, status.svc_layers);
  EXPECT_EQ(15, status.fps);
  EXPECT_EQ(1280, status.width);
  EXPECT_EQ(720, status.height);
  EXPECT_EQ(7u, status.pass_through);
  // A bad network lifts the camera's max QP to 45 at the next frame.
  g_is_network_ok.store(0);
  Update(FrameUpdate(1280, 720, 3000, 0));
  EXPECT_EQ(45, LastStatus().max_qp);
  g_is_network_ok.store(1);
  Update(FrameUpdate(1280, 720, 3000, 6000));
  EXPECT_EQ(34, LastStatus().max_qp);
  // Small pictures get a lower min QP.
  Update(FrameUpdate(320, 240, 1000, 12000));
  EXPECT_EQ(15, LastStatus().min_qp);
}

TEST_F(VideoDynamicControlTest, TraceOfTargetChanges) {
  struct Step {
    uint32_t target;
    int32_t published;  // the bitrate of the last status after the step
  } trace[] = {
      {200000, 200000},
      {220000, 200000},    // 10 %: ignored
      {224000, 224000},    // 12 %: applied
      {240000, 224000},    // 16000 bps, 7 %: ignored
      {199000, 199000},    // 25000 bps: applied
      {3000000, 1500000},  // capped at the max bitrate
      {0, 0},              // suspended
      {20000, 0},          // from 0 a change under 25000 bps is ignored
      {100000, 1500000},   // resume restores the bitrate held before suspension
      {1400000, 1400000},
  };
  Make(CameraConfig());
  for (const Step& step : trace) {
    Update(BitrateUpdate(step.target));
    EXPECT_EQ(step.published, LastStatus().bitrate) << "target " << step.target;
  }
}

TEST_F(VideoDynamicControlTest, ScreenIgnoresLowTargets) {
  DynamicEncoderConfig config = CameraConfig();
  config.content_type = DynamicEncoderConfig::kScreen;
  Make(config);
  Update(BitrateUpdate(400000));
  EXPECT_EQ(400000, LastStatus().bitrate);
  EXPECT_EQ(26, LastStatus().min_qp);
  EXPECT_EQ(34, LastStatus().max_qp);
  Update(BitrateUpdate(50000));
  EXPECT_EQ(400000, LastStatus().bitrate);
  Update(BitrateUpdate(60000));
  EXPECT_EQ(60000, LastStatus().bitrate);
}

// 30 fps frames of `bytes` from an encoder that skips the next frame whenever the control asks
// for a drop; returns the drops asked for.
int FeedFrames(VideoDynamicControl* control, mrtc::SimulatedClock* clock,
               const RecordingObserver& observer, int frames, uint16_t bytes, uint32_t* timestamp,
               bool key_first) {
  int drops = 0;
  bool skip_next = false;
  for (int i = 0; i < frames; ++i) {
    if (skip_next) {
      skip_next = false;
    } else {
      const size_t before = observer.events().size();
      control->UpdateVidoDynamicInfo(FrameUpdate(
          640, 480, bytes, *timestamp, key_first && i == 0 ? EncodedImageInfo::kKeyFrame : 0));
      control->Flush();
      const std::vector<UpdateEventResult> events = observer.events();
      for (size_t e = before; e < events.size(); ++e) {
        if (events[e].drop_frame != 0) {
          ++drops;
          skip_next = true;
        }
      }
    }
    *timestamp += 3000;
    clock->AdvanceTimeMilliseconds(33);
  }
  return drops;
}

TEST_F(VideoDynamicControlTest, KeyFrameIsAbsorbedAndOvershootIsDropped) {
  DynamicEncoderConfig config = CameraConfig();
  config.max_width = 640;
  config.max_height = 480;
  config.max_resolution = 640 * 480;
  Make(config);
  g_is_network_ok.store(0);
  Update(BitrateUpdate(300000));
  uint32_t timestamp = 0;
  // A 60 kbit key frame, then frames a little under the target: the key frame is spread over 15
  // frames and nothing is dropped.
  EXPECT_EQ(0, FeedFrames(control_.get(), &clock_, observer_, 1, 7500, &timestamp, true));
  EXPECT_EQ(0, FeedFrames(control_.get(), &clock_, observer_, 60, 1000, &timestamp, false));
  EXPECT_EQ(0u, control_->GetStats().drop_frame_count);
  // A third above the target: frames are dropped, counted once each by GetStats.
  const int drops = FeedFrames(control_.get(), &clock_, observer_, 150, 1700, &timestamp, false);
  EXPECT_GT(drops, 20);
  const VideoDynamicControl::Stats stats = control_->GetStats();
  EXPECT_EQ(static_cast<uint32_t>(drops), stats.drop_frame_count);
  EXPECT_EQ(0u, control_->GetStats().drop_frame_count);
  g_is_network_ok.store(1);
}

// The engine reads the bitrate at every frame; that read leaves the frames' encode time (10 ms
// each here, reported a second after the frame) for the statistics, which take it once.
TEST_F(VideoDynamicControlTest, BitrateReadsLeaveTheEncodeTimeForTheStatistics) {
  Make(CameraConfig());
  Update(BitrateUpdate(800000));
  uint32_t timestamp = 0;
  for (int i = 0; i < 60; ++i) {
    Update(FrameUpdate(640, 480, 1000, timestamp));
    EXPECT_GT(control_->Bitrate(), 0);
    timestamp += 3000;
    clock_.AdvanceTimeMilliseconds(33);
  }
  EXPECT_EQ(10, control_->GetStats().encode_time_ms);
  EXPECT_EQ(0, control_->GetStats().encode_time_ms);
}

TEST_F(VideoDynamicControlTest, StatsReadFromAnotherThreadCountEveryDropOnce) {
  DynamicEncoderConfig config = CameraConfig();
  config.max_width = 640;
  config.max_height = 480;
  config.max_resolution = 640 * 480;
  Make(config);
  g_is_network_ok.store(0);
  Update(BitrateUpdate(300000));
  uint32_t total = 0;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      total += control_->GetStats().drop_frame_count;
      std::this_thread::yield();
    }
  });
  uint32_t timestamp = 0;
  const int drops = FeedFrames(control_.get(), &clock_, observer_, 300, 1700, &timestamp, false);
  done.store(true);
  reader.join();
  total += control_->GetStats().drop_frame_count;
  EXPECT_GT(drops, 20);
  EXPECT_EQ(static_cast<uint32_t>(drops), total);
  g_is_network_ok.store(1);
}

TEST_F(VideoDynamicControlTest, LongDropRunsCountFortyFiveThenRestart) {
  DynamicEncoderConfig config = CameraConfig();
  config.max_width = 640;
  config.max_height = 480;
  config.max_resolution = 640 * 480;
  Make(config);
  g_is_network_ok.store(0);
  Update(BitrateUpdate(300000));
  // An encoder that ignores the drops and sends five times the target: long runs of drops.
  std::vector<bool> dropped;
  uint32_t timestamp = 0;
  for (int i = 0; i < 400; ++i) {
    const size_t before = observer_.events().size();
    Update(FrameUpdate(640, 480, 6000, timestamp));
    bool drop = false;
    const std::vector<UpdateEventResult> events = observer_.events();
    for (size_t e = before; e < events.size(); ++e) drop = drop || events[e].drop_frame != 0;
    dropped.push_back(drop);
    timestamp += 3000;
    clock_.AdvanceTimeMilliseconds(33);
  }
  // Every 46th drop of a run goes uncounted (the run count restarts there).
  uint32_t events = 0;
  uint32_t uncounted = 0;
  int run = 0;
  int longest = 0;
  for (bool drop : dropped) {
    run = drop ? run + 1 : 0;
    longest = std::max(longest, run);
    if (drop) {
      ++events;
      if (run % 46 == 0) ++uncounted;
    }
  }
  ASSERT_GE(longest, 46);
  EXPECT_EQ(events - uncounted, control_->GetStats().drop_frame_count);
  g_is_network_ok.store(1);
}

TEST_F(VideoDynamicControlTest, QualityStepsResolutionDownAndBackUp) {
  Make(CameraConfig());
  Update(BitrateUpdate(250000));
  Update(FrameUpdate(1280, 720, 3000, 0));
  control_->AdaptDown(AdaptationObserverInterface::kQuality);
  control_->Flush();
  // 250 kbit/s at 10 fps carries about 350000 pixels: the nearest scale is 640x360.
  UpdateStatusResult status = LastStatus();
  EXPECT_EQ(640, status.width);
  EXPECT_EQ(360, status.height);
  EXPECT_EQ(10, status.fps);
  // The same bitrate does not adapt twice.
  const size_t published = observer_.statuses().size();
  control_->AdaptDown(AdaptationObserverInterface::kQuality);
  EXPECT_EQ(published, observer_.statuses().size());
  // Up again once the bitrate rose and four seconds passed.
  clock_.AdvanceTimeMilliseconds(4500);
  Update(BitrateUpdate(1000000));
  control_->AdaptUp(AdaptationObserverInterface::kQuality);
  control_->Flush();
  status = LastStatus();
  EXPECT_EQ(1280, status.width);
  EXPECT_EQ(720, status.height);
  EXPECT_EQ(15, status.fps);
  // CPU reasons never act.
  Update(BitrateUpdate(300000));
  const size_t before = observer_.statuses().size();
  control_->AdaptDown(AdaptationObserverInterface::kCpu);
  EXPECT_EQ(before, observer_.statuses().size());
}

// A 640x360 stream on a narrow target: a QP down-step keeps the full size from about
// 157 kbit/s up (10 fps carry it) and asks for fewer frames instead; below that it steps to
// 480x270. The first bandwidth up-step sizes the picture for the target at the full frame rate,
// which on such a target is a smaller size too.
TEST_F(VideoDynamicControlTest, NarrowTargetStepsSizeOrFrameRateByTheStep) {
  struct Case {
    uint32_t target_bps;
    bool down_for_quality;
    int width;
    int height;
    int fps;
  };
  const Case cases[] = {
      {150000, true, 480, 270, 10},  {170000, true, 640, 360, 10},  {200000, true, 640, 360, 12},
      {150000, false, 480, 270, 15}, {200000, false, 480, 270, 15}, {260000, false, 640, 360, 15},
  };
  DynamicEncoderConfig config = CameraConfig();
  config.max_bitrate_bps = 1000000;
  config.max_width = 640;
  config.max_height = 360;
  config.max_resolution = 640 * 360;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target_bps << (c.down_for_quality ? " down" : " up"));
    Make(config);
    Update(BitrateUpdate(c.target_bps));
    Update(FrameUpdate(640, 360, 3000, 0));
    if (c.down_for_quality) {
      control_->AdaptDown(AdaptationObserverInterface::kQuality);
    } else {
      control_->AdaptUp(AdaptationObserverInterface::kBandwidth);
    }
    control_->Flush();
    const UpdateStatusResult status = LastStatus();
    EXPECT_EQ(c.width, status.width);
    EXPECT_EQ(c.height, status.height);
    EXPECT_EQ(c.fps, status.fps);
  }
}

TEST_F(VideoDynamicControlTest, FeedbackEvents) {
  Make(CameraConfig());
  Update(BitrateUpdate(500000));
  subscriptions_.OnPublishUpdate({"camera_main"});
  control_->OnReceivedIntraFrameRequest(kSsrc, false);
  control_->OnReceivedRPSI(kSsrc, 0x0000800012340000ull, false);
  control_->OnReceivedVBCM(kSsrc, 1);
  control_->Flush();
  const std::vector<UpdateEventResult> events = observer_.events();
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(1, events[0].key_frame);
  EXPECT_EQ(0u, events[0].ltr);
  EXPECT_EQ(0x0000800012340000ull, events[1].ltr);
  EXPECT_EQ(0, events[1].key_frame);
  EXPECT_EQ(std::vector<uint32_t>{kSsrc}, observer_.fir_ssrcs());
  EXPECT_EQ(1, LastStatus().scc);
}

// A key frame the sender itself needs (a loss it cannot repair) is marked as wanted at once, a
// receiver's request is not; neither is lost.
TEST_F(VideoDynamicControlTest, TheSendersOwnKeyFrameRequestIsMarkedAsWantedAtOnce) {
  Make(CameraConfig());
  Update(BitrateUpdate(500000));
  control_->OnReceivedIntraFrameRequest(kSsrc, true);
  control_->OnReceivedIntraFrameRequest(kSsrc, false);
  control_->Flush();
  const std::vector<UpdateEventResult> events = observer_.events();
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(2, events[0].key_frame);
  EXPECT_EQ(1, events[1].key_frame);
}

TEST_F(VideoDynamicControlTest, GopScheduleAsksForKeyFrames) {
  Make(CameraConfig());
  Update(BitrateUpdate(500000));
  control_->SetGopInfo(10000, 2000);
  control_->Flush();
  uint32_t timestamp = 0;
  int key_frames = 0;
  for (int i = 0; i < 15 * 14; ++i) {  // 14 s of 15 fps
    Update(FrameUpdate(1280, 720, 2000, timestamp));
    timestamp += 6000;
    clock_.AdvanceTimeMilliseconds(66);
  }
  control_->Flush();
  for (const UpdateEventResult& event : observer_.events()) key_frames += event.key_frame;
  // At SetGopInfo, then once more than 2 s have passed, within the 10 s schedule: 0, 2.05, 4.1,
  // 6.2 and 8.2 s.
  EXPECT_EQ(5, key_frames);
}

TEST(ConvertPixelCountTest, AlternatingScales) {
  struct Case {
    int target;
    int limit;
    int width;
    int height;
  } cases[] = {
      {921600, 921600, 1280, 720}, {600000, 921600, 960, 540}, {349577, 921600, 640, 360},
      {100000, 921600, 480, 270},  {500000, 400000, 640, 360}, {2000000, 921600, 1280, 720},
  };
  for (const Case& c : cases) {
    int width = 0;
    int height = 0;
    EXPECT_EQ(c.width * c.height,
              VideoDynamicControl::ConvertPixelCount(1280, 720, c.target, c.limit, &width, &height))
        << c.target;
    EXPECT_EQ(c.width, width) << c.target;
    EXPECT_EQ(c.height, height) << c.target;
  }
}

}  // namespace
}  // namespace mrtc_qos
