// The camera plugin without a Java VM: the bridge has no Java object, so every bridge call
// answers "missing", which drives the plugin's failure paths; frames are fed through the
// bridge's callback as the natives would.
#include "media_core/plugin_qel/video_capture/capture_video_plugin.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/video_capture/testing/capture_events.h"
#include "tests/support/log_capture.h"

namespace avcore {
namespace {

// Members are destroyed in reverse order, so plugin_ lets go of the plugin before the handler it
// points to is gone.
class CapturePluginNoJvmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = std::make_shared<CaptureVideoPlugin>(&handler_);
    ASSERT_EQ(0, plugin_->CommonInit());
  }
  void TearDown() override {
    plugin_->CommonUnInit();
    handler_.UnInit();
  }
  // A negative size stands for the full size of a 4:2:0 frame, 16 * 8 * 3 / 2 = 192 bytes by
  // default; 0 passes a null buffer. The bytes stay uninitialised, as the tests depend on their
  // number only.
  void Feed(int64_t pts, int format = NV21, int width = 16, int height = 8, int size = -1) {
    if (size < 0) size = width * height * 3 / 2;
    // A local is enough because OnVideoData has finished with the config when it returns.
    CaptureConfig description;
    description.width = width;
    description.height = height;
    description.stride = width;
    description.format = format;
    std::shared_ptr<uint8_t> bytes;
    if (size > 0) bytes.reset(static_cast<uint8_t*>(std::malloc(size)), &std::free);
    CaptureVideoPlugin::OnVideoData(std::move(bytes), size, plugin_.get(), pts, &description);
  }
  MicroCoreHandler handler_;
  test::CaptureEvents events_{&handler_};
  std::shared_ptr<CaptureVideoPlugin> plugin_;
};

TEST(CaptureStatusTest, Names) {
  const struct {
    int32_t status;
    const char* name;
  } cases[] = {{0, "UNINIT"},         {1, "INITED"},         {2, "BEFORE_START"},   {3, "STARTED"},
               {4, "BEFORE_PAUSE"},   {5, "PAUSED"},         {6, "BEFORE_STOP"},    {7, "STOPPED"},
               {8, "BEFORE_DESTROY"}, {9, "UNKNOWN_STATUS"}, {-1, "UNKNOWN_STATUS"}};
  for (const auto& c : cases) EXPECT_STREQ(c.name, CaptureStatusName(c.status));
}

TEST(ExpectedFrameLengthTest, Table) {
  // 1280 * 720 * 3 / 2 = 1382400.
  EXPECT_EQ(1382400, ExpectedFrameLength(17, 1280, 720));
  EXPECT_EQ(1382400, ExpectedFrameLength(35, 1280, 720));
  EXPECT_EQ(1280 * 720 * 3, ExpectedFrameLength(40, 1280, 720));
  EXPECT_EQ(22, ExpectedFrameLength(99, 5, 3));  // 15 * 3 / 2, truncated
  EXPECT_EQ(-1, ExpectedFrameLength(17, 0, 720));
  EXPECT_EQ(-1, ExpectedFrameLength(17, -4, 720));
  // 65536 * 65536 * 3 is 12884901888, so the product has to be formed in a wider type before it is
  // refused.
  EXPECT_EQ(-1, ExpectedFrameLength(40, 65536, 65536));  // would not fit 32 bits
}

TEST_F(CapturePluginNoJvmTest, InitFailureReportsCameraOpenFailed) {
  CaptureConfig config;
  // Refused before a bridge is made, and without an event: the list below holds one code, from the
  // second call.
  EXPECT_EQ(-2, plugin_->CaptureInit(nullptr));
  EXPECT_EQ(kCaptureCameraOpenFailed, plugin_->CaptureInit(&config));
  EXPECT_EQ(kCaptureUninit, plugin_->status());
  EXPECT_EQ(std::vector<int64_t>{kCaptureCameraOpenFailed}, events_.Codes());
  // The failed bridge is replaced by the next attempt.
  EXPECT_EQ(kCaptureCameraOpenFailed, plugin_->CaptureInit(&config));
  EXPECT_EQ(2u, events_.Codes().size());
}

TEST_F(CapturePluginNoJvmTest, OperationsBeforeInit) {
  EXPECT_EQ(kCaptureInvalidState, plugin_->CaptureStart(1, 2));
  EXPECT_EQ(kCaptureInvalidState, plugin_->CaptureStop());
  EXPECT_EQ(kCaptureInvalidState, plugin_->CapturePause());
  EXPECT_EQ(kCaptureInvalidState, plugin_->CaptureResume());
  EXPECT_EQ(kCaptureInvalidState, plugin_->CaptureDestory());
  CaptureCameraParam param;
  EXPECT_EQ(kCaptureInvalidState, plugin_->SetCameraParam(&param));
  // 268455936 is 0x10005000. Floats of this size are 32 apart and the value is a multiple of 32,
  // so it is exact and can be compared with ==.
  EXPECT_EQ(268455936.0f, plugin_->GetMaxZoom());
  EXPECT_EQ(268455936.0f, plugin_->GetMinExposure());
  EXPECT_EQ(0, plugin_->GetCameraSupportFlash());
  EXPECT_EQ(0, plugin_->IsCapturing());
  EXPECT_FALSE(plugin_->GetUpdateTexImage());
  EXPECT_FALSE(plugin_->GetTransformMatrix());
  // 30 fps would give 33 ms; the interval stays 0 because the call is refused before init.
  plugin_->SetFrameRate(30);
  EXPECT_EQ(0, plugin_->frame_interval_ms());
}

TEST(CaptureVideoNoJvmTest, MissingJavaObjectAnswers) {
  CaptureVideo video(nullptr, nullptr);
  EXPECT_EQ(nullptr, video.java_object());
  EXPECT_EQ(-1, video.texture_id());
  CaptureConfig config;
  config.width = 99;
  EXPECT_EQ(-1, video.Init(&config));
  EXPECT_EQ(99, video.config().width);  // copied before anything else
  EXPECT_EQ(-1, video.Start());
  // A bridge without its Java object answers for itself here. These values differ from the
  // plugin's answers without a camera, where GetMaxZoom gives 268455936 and the support getters
  // give 0.
  EXPECT_EQ(-1, video.GetMaxZoom());
  EXPECT_EQ(1, video.GetCameraSupportFlash());
  EXPECT_EQ(1, video.GetCameraSupportAutoFocus());
  EXPECT_EQ(0, video.IsCapturing());
  float matrix[16] = {};
  EXPECT_FALSE(video.GetTransformMatrix(matrix));
}

TEST_F(CapturePluginNoJvmTest, FramesAreCountedInEveryStatusButNotForwarded) {
  // 33333 us apart from 1000000: the first window closes at the 32nd frame, later ones after 31.
  for (int k = 0; k < 32; ++k) Feed(1000000 + int64_t{k} * 33333);
  EXPECT_EQ(30, plugin_->GetCaptureFps());
  // The second window starts at the 32nd frame without counting it, so 31 more frames close it:
  // 31000000 / 1033323 is just above 30.
  for (int k = 32; k < 63; ++k) Feed(1000000 + int64_t{k} * 33333);
  EXPECT_EQ(30, plugin_->GetCaptureFps());
  EXPECT_EQ((1000000 + 62 * 33333) / 1000, plugin_->GetLastFramePtsMs());
  auto monitor = plugin_->GetTaskQueue()->monitor();
  EXPECT_EQ(63, monitor->posted(kMonitorClassVideo));
  // Frames dropped by status are reported as consumed too; otherwise the backlog would grow by one
  // with each of them.
  EXPECT_EQ(63, monitor->consumed(kMonitorClassVideo, 1));
  EXPECT_EQ(0, monitor->Backlog(kMonitorClassVideo));
}

TEST_F(CapturePluginNoJvmTest, ShortOrMissingBufferIsRefused) {
  qx::test::LogCapture log(rtc::LS_VERBOSE);
  // 128 bytes, where the two chroma planes would need 64 more.
  Feed(1000, I420, 16, 8, 16 * 8);  // luma only
  Feed(2000, NV21, 16, 8, 0);       // no bytes
  int refused = 0;
  for (const auto& line : log.lines())
    refused += line.find("capture video data refused") != std::string::npos;
  EXPECT_EQ(2, refused);
  // Refused frames are not counted for the rate.
  EXPECT_EQ(0, plugin_->GetLastFramePtsMs());
  // A null config first, then a null owner. Both return before the plugin is used, and the second
  // call's 4 bytes are freed by their deleter.
  CaptureVideoPlugin::OnVideoData(nullptr, 0, plugin_.get(), 1, nullptr);
  CaptureVideoPlugin::OnVideoData(
      std::shared_ptr<uint8_t>(static_cast<uint8_t*>(std::malloc(4)), &std::free), 4, nullptr, 1,
      nullptr);
  bool logged = false;
  for (const auto& line : log.lines())
    logged |= line.find("OnVideoData report exception video data .") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(CapturePluginNoJvmTest, ItemOfAnotherKindIsRefused) {
  // The type tag is right but the object is a plain PluginData, so the dynamic cast refuses it.
  EXPECT_EQ(kMcNullArgument,
            plugin_->DataProcess(std::make_shared<PluginData>(kPluginDataRawVideo), nullptr));
  auto item = std::make_shared<CaptureVideoPluginData>();
  // The item holds its bytes; they go back (here: are freed) although the item is refused.
  item->buffer_ = std::shared_ptr<uint8_t>(static_cast<uint8_t*>(std::malloc(8)), &std::free);
  item->data_ = item->buffer_.get();
  // This item passes the cast and is refused for its missing config, after DataProcess has taken
  // the buffer out of it.
  EXPECT_EQ(kMcNullArgument, plugin_->DataProcess(item, nullptr));
}

}  // namespace
}  // namespace avcore
