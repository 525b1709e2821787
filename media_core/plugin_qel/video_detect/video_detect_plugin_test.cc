/*
 * Drives the detect plugin on a real queue with a recording sink behind it, and checks what the
 * detector sees, what is forwarded and what the monitor counts. A test sends frames through the
 * handler, drains the plugin's queue and then reads the results; the drain is what makes the reads
 * valid, because the work happens on the queue's thread. Tests that need a backlog first park that
 * queue on a gate so that frames pile up.
 */
#include "media_core/plugin_qel/video_detect/video_detect_plugin.h"

#include <atomic>
#include <cstdlib>
#include <memory>

#include "gtest/gtest.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/test_support.h"
#include "media_core/plugin_qel/video_capture/testing/frame_sink.h"

namespace avcore {
namespace {

// Atomic because create and destroy run on the test's thread and process on the plugin's queue.
struct DetectorLog {
  std::atomic<int> creates{0};
  std::atomic<int> processes{0};
  std::atomic<int> destroys{0};
  std::atomic<int64_t> last_data{0};
  std::atomic<int> last_width{0};
  std::atomic<int> last_rotation{0};
};

// The lambdas capture nothing and find the log through the user pointer, so the log must outlive
// the last callback.
std::shared_ptr<CustomDetector> MakeDetector(DetectorLog* log) {
  auto detector = std::make_shared<CustomDetector>();
  CustomDetectorCallbacks callbacks;
  callbacks.create = [](void* user) { static_cast<DetectorLog*>(user)->creates++; };
  callbacks.process = [](int64_t data, int32_t width, int32_t, int32_t rotation, int32_t, int64_t,
                         void* user) -> int64_t {
    auto* log = static_cast<DetectorLog*>(user);
    log->processes++;
    log->last_data = data;
    log->last_width = width;
    log->last_rotation = rotation;
    return 0;
  };
  callbacks.destroy = [](void* user) { static_cast<DetectorLog*>(user)->destroys++; };
  EXPECT_EQ(0, detector->SetCallbacks(callbacks, log));
  return detector;
}

std::shared_ptr<qel::VideoFrame> CpuFrame(int width, int height, int rotation = 0) {
  const int strides[4] = {width, width / 2, 0, 0};
  return std::make_shared<qel::VideoFrame>(width, height, strides, NV21, 0, rotation);
}

class VideoDetectPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = std::make_shared<VideoDetectPlugin>(&handler_);
    ASSERT_EQ(0, plugin_->CommonInit());
    sink_ = std::make_shared<test::FrameSink>(&handler_, 30);
    ASSERT_EQ(0, sink_->CommonInit());
    // Waits until links_ holds the sink, before a test can park the queue.
    test::LinkAndWait(&handler_, plugin_, sink_);
  }
  void TearDown() override {
    sink_->CommonUnInit();
    plugin_->CommonUnInit();
    handler_.UnInit();
  }
  // Holds the plugin's queue until the gate opens.
  void BlockQueue(test::Gate* gate) {
    // The gate is captured as a bare pointer, so it must live until the task has run.
    ASSERT_EQ(0, plugin_->GetTaskQueue()->PostTask(
                     CoreTask::Create(RTC_FROM_HERE, "block", [gate] { gate->Wait(); })));
  }
  MicroCoreHandler handler_;
  std::shared_ptr<VideoDetectPlugin> plugin_;
  std::shared_ptr<test::FrameSink> sink_;
};

TEST_F(VideoDetectPluginTest, DetectsCpuFramesAndForwardsAll) {
  DetectorLog log;
  ASSERT_EQ(0, plugin_->SetDetector(MakeDetector(&log), 720, 1280));
  EXPECT_EQ(1, log.creates);
  auto frame = CpuFrame(64, 32, 90);
  ASSERT_EQ(0, handler_.SendData(plugin_, frame));
  ASSERT_EQ(
      0, handler_.SendData(plugin_, std::make_shared<qel::VideoFrame>(4, 64, 32, TEXTURE_OES, 0)));
  test::Drain(plugin_);
  // The texture frame does not count as a CPU frame, so one of the two frames is detected while
  // both reach the sink.
  EXPECT_EQ(1, log.processes);
  EXPECT_EQ(reinterpret_cast<intptr_t>(frame->data_), log.last_data);
  EXPECT_EQ(64, log.last_width);
  EXPECT_EQ(90, log.last_rotation);
  EXPECT_EQ(2u, sink_->count());
  plugin_->ReleaseDetector();
  EXPECT_EQ(1, log.destroys);
}

TEST_F(VideoDetectPluginTest, CropMappingTable) {
  const struct {
    int frame_w, frame_h, rotation, out_w, out_h;
    float delete_x, delete_y, scale_x, scale_y;
  } cases[] = {
      {1280, 720, 0, 720, 1280, 875.0f, 0.0f, 720.0f / 405.0f, 1280.0f / 720.0f},
      {1280, 720, 0, 1280, 720, 0.0f, 0.0f, 1.0f, 1.0f},
      {1280, 720, 90, 720, 1280, 0.0f, 0.0f, 1280.0f / 1280.0f, 720.0f / 720.0f},
      {640, 480, 270, 640, 360, 0.0f, 370.0f, 360.0f / 640.0f, 640.0f / 110.0f},
  };
  for (const auto& c : cases) {
    // Going through 0x0 clears the mapping even when two neighbouring rows ask for the same size;
    // with a zero size no mapping is worked out.
    plugin_->SetOutputSize(0, 0);
    plugin_->SetOutputSize(c.out_w, c.out_h);
    ASSERT_EQ(0, handler_.SendData(plugin_, CpuFrame(c.frame_w, c.frame_h, c.rotation)));
    test::Drain(plugin_);
    const auto mapping = plugin_->crop_mapping();
    EXPECT_FLOAT_EQ(c.delete_x, mapping.delete_x) << c.frame_w << "x" << c.frame_h;
    EXPECT_FLOAT_EQ(c.delete_y, mapping.delete_y);
    EXPECT_FLOAT_EQ(c.scale_x, mapping.scale_x);
    EXPECT_FLOAT_EQ(c.scale_y, mapping.scale_y);
  }
  // The same size keeps the mapping even for a frame of another size.
  plugin_->SetOutputSize(640, 360);
  // Worked out afresh, this frame would give 360 / 720 = 0.5 for scale_y; the expected 640 / 110
  // shows that the mapping of the last row was kept.
  ASSERT_EQ(0, handler_.SendData(plugin_, CpuFrame(1280, 720)));
  test::Drain(plugin_);
  EXPECT_FLOAT_EQ(640.0f / 110.0f, plugin_->crop_mapping().scale_y);
}

TEST_F(VideoDetectPluginTest, BacklogAboveFiveDropsCpuFramesOnly) {
  DetectorLog log;
  // With a 0x0 output the crop mapping stays unset, which does not stop detection.
  ASSERT_EQ(0, plugin_->SetDetector(MakeDetector(&log), 0, 0));
  test::Gate gate;
  BlockQueue(&gate);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(0, handler_.SendData(plugin_, CpuFrame(16, 8)));
  ASSERT_EQ(
      0, handler_.SendData(plugin_, std::make_shared<qel::VideoFrame>(4, 16, 8, TEXTURE_OES, 0)));
  gate.Open();
  test::Drain(plugin_);
  // Nine items waited. The first four CPU frames saw a backlog of 9, 8, 7 and 6 (each counts
  // itself) and were dropped; the rest were detected and forwarded, the texture frame too.
  EXPECT_EQ(4, log.processes);
  const auto frames = sink_->frames();
  // Four detected CPU frames plus the texture frame, which comes last as it was sent last.
  ASSERT_EQ(5u, frames.size());
  EXPECT_EQ(TEXTURE_OES, frames.back()->format_);
  auto monitor = plugin_->GetTaskQueue()->monitor();
  // The dropped frames and the undetected texture frame end as not consumed.
  EXPECT_EQ(5, monitor->consumed(kMonitorClassVideo, 1));
  EXPECT_EQ(4, monitor->consumed(kMonitorClassVideo, 0));
  EXPECT_EQ(0, monitor->Backlog(kMonitorClassVideo));
}

TEST_F(VideoDetectPluginTest, WithoutDetectorEverythingPasses) {
  test::Gate gate;
  BlockQueue(&gate);
  // The backlog limit applies when there is a detector, so the first frame passes although eight
  // are waiting.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(0, handler_.SendData(plugin_, CpuFrame(16, 8)));
  gate.Open();
  test::Drain(plugin_);
  EXPECT_EQ(8u, sink_->count());
}

TEST_F(VideoDetectPluginTest, UnlinkedDestinationGetsNothing) {
  test::UnlinkAndWait(&handler_, plugin_, sink_);
  // The send succeeds, as the plugin still takes the frame; it has no link left to pass it to.
  ASSERT_EQ(0, handler_.SendData(plugin_, CpuFrame(16, 8)));
  test::Drain(plugin_);
  EXPECT_EQ(0u, sink_->count());
}

}  // namespace
}  // namespace avcore
