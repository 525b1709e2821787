// The screen bridge and plugin against the Java screen stand-in in a real JVM.
#include <jni.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/screen_capture/screen_capture_plugin.h"
#include "media_core/plugin_qel/video_capture/testing/frame_sink.h"
#include "tests/support/jvm_fixture.h"

namespace avcore {
namespace {

JNIEnv* LoadedEnv() {
  JNIEnv* env = qx::test::JvmEnv();
  static const int loaded = Load_CaptureScreenJNI(qx::test::Jvm());
  EXPECT_EQ(0, loaded);
  return env;
}

jclass ScreenClass() { return GetCaptureClass(kScreenClassName); }

void SetStatic(JNIEnv* env, const char* field, bool value) {
  jfieldID id = env->GetStaticFieldID(ScreenClass(), field, "Z");
  ASSERT_NE(nullptr, id);
  env->SetStaticBooleanField(ScreenClass(), id, value ? JNI_TRUE : JNI_FALSE);
}

std::string Calls(JNIEnv* env, jobject screen) {
  jmethodID calls = env->GetMethodID(ScreenClass(), "calls", "()Ljava/lang/String;");
  auto text = static_cast<jstring>(env->CallObjectMethod(screen, calls));
  const char* chars = env->GetStringUTFChars(text, nullptr);
  std::string out(chars);
  env->ReleaseStringUTFChars(text, chars);
  env->DeleteLocalRef(text);
  return out;
}

jint CallOnTexture(JNIEnv* env, jobject screen, jlong pts) {
  jmethodID on_texture = env->GetMethodID(ScreenClass(), "onTexture", "(JIIII)I");
  return env->CallIntMethod(screen, on_texture, pts, 720, 1280, 90, 17);
}

class ScreenCaptureJvmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = LoadedEnv();
    SetStatic(env_, "autoDeliver", false);
    SetStatic(env_, "failStart", false);
    handler_.RegisterExternMsgHandler([this](std::shared_ptr<const PluginMsg> msg) {
      if (auto* event = dynamic_cast<const CaptureEventNotifyReq*>(msg.get())) {
        std::lock_guard<std::mutex> lock(mutex_);
        codes_.push_back(event->code);
      }
      return 0;
    });
    plugin_ = std::make_shared<ScreenCapturePlugin>(&handler_);
    ASSERT_EQ(0, plugin_->CommonInit());
    sink_ = std::make_shared<test::FrameSink>(&handler_, 11);
    ASSERT_EQ(0, sink_->CommonInit());
    test::LinkAndWait(&handler_, plugin_, sink_);
    config_.width = 720;
    config_.height = 1280;
    config_.fps = 20;
  }
  void TearDown() override {
    plugin_->Stop();
    plugin_->UnInitCap();
    sink_->CommonUnInit();
    plugin_->CommonUnInit();
    handler_.UnInit();
    SetStatic(env_, "autoDeliver", true);
    SetStatic(env_, "failStart", false);
  }
  std::vector<int64_t> codes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return codes_;
  }
  bool WaitForFrames(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sink_->count() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  JNIEnv* env_ = nullptr;
  MicroCoreHandler handler_;
  std::mutex mutex_;
  std::vector<int64_t> codes_;
  std::shared_ptr<ScreenCapturePlugin> plugin_;
  std::shared_ptr<test::FrameSink> sink_;
  CaptureConfig config_;
};

TEST_F(ScreenCaptureJvmTest, StartPumpsAndReportsStopEndsThePump) {
  SetStatic(env_, "autoDeliver", true);
  ASSERT_EQ(0, plugin_->InitCap(&config_));
  ASSERT_EQ(0, plugin_->Start(7, 2));
  EXPECT_EQ(std::vector<int64_t>{kCaptureScreenStarted}, codes());
  jobject screen = plugin_->bridge()->java_object();
  EXPECT_EQ("init(0,720,1280,20,0,false),start(7)", Calls(env_, screen));
  ASSERT_TRUE(WaitForFrames(20));
  bool pumped = false;
  bool delivered = false;
  for (const auto& frame : sink_->frames()) {
    EXPECT_EQ(TEXTURE_OES, frame->format_);
    EXPECT_EQ(7, frame->texture_id_);
    EXPECT_EQ(2, frame->view_id_);
    EXPECT_EQ(10, frame->source_plugin_id_);
    // Pumped frames carry the wall clock, Java's the monotonic clock since boot.
    const bool wall_clock = frame->pts_ > int64_t{1000000000} * 1000000;
    pumped |= wall_clock && frame->pts_ % 1000 == 0;
    delivered |= !wall_clock;
  }
  EXPECT_TRUE(pumped);
  EXPECT_TRUE(delivered);

  SetStatic(env_, "autoDeliver", false);
  ASSERT_EQ(0, plugin_->Stop());
  EXPECT_EQ(kCaptureScreenStopped, codes().back());
  test::Drain(plugin_);
  const size_t after_stop = sink_->count();
  // Several pump periods later nothing more came.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  test::Drain(plugin_);
  EXPECT_EQ(after_stop, sink_->count());

  // A texture frame Java reports while stopped is still sent on.
  EXPECT_EQ(0, CallOnTexture(env_, screen, 777000));
  EXPECT_EQ(after_stop + 1, sink_->count());
  EXPECT_EQ(777000, sink_->frames().back()->pts_);
}

TEST_F(ScreenCaptureJvmTest, StartFailureAndRepeatedRequests) {
  ASSERT_EQ(0, plugin_->InitCap(&config_));
  auto first = plugin_->bridge();
  EXPECT_EQ(0, plugin_->InitCap(&config_));
  EXPECT_EQ(first, plugin_->bridge());
  SetStatic(env_, "failStart", true);
  EXPECT_EQ(kCaptureScreenStartFailed, plugin_->Start(3, 1));
  EXPECT_EQ(kCaptureInited, plugin_->status());
  EXPECT_EQ(std::vector<int64_t>{kCaptureScreenStartFailed}, codes());
  SetStatic(env_, "failStart", false);
  ASSERT_EQ(0, plugin_->Start(3, 1));
  EXPECT_EQ(0, plugin_->Start(3, 1));
  auto update = plugin_->GetUpdateTexImage();
  auto matrix_of = plugin_->GetTransformMatrix();
  ASSERT_TRUE(update);
  ASSERT_TRUE(matrix_of);
  EXPECT_EQ(0, update());
  float* matrix = matrix_of();
  ASSERT_NE(nullptr, matrix);
  EXPECT_EQ(1.0f, matrix[15]);
  std::free(matrix);
  EXPECT_EQ(0, plugin_->UnInitCap());  // also ends the pump
  EXPECT_EQ(kCaptureUninit, plugin_->status());
  EXPECT_EQ(-1, update());
}

TEST_F(ScreenCaptureJvmTest, UnlinkedDestinationGetsNoDeliveredFrame) {
  ASSERT_EQ(0, plugin_->InitCap(&config_));
  jobject screen = plugin_->bridge()->java_object();
  EXPECT_EQ(0, CallOnTexture(env_, screen, 1000));
  EXPECT_EQ(1u, sink_->count());
  test::UnlinkAndWait(&handler_, plugin_, sink_);
  EXPECT_EQ(0, CallOnTexture(env_, screen, 2000));
  EXPECT_EQ(1u, sink_->count());
  EXPECT_EQ(-1, sink_->frames().back()->view_id_);
  auto monitor = plugin_->GetTaskQueue()->monitor();
  EXPECT_EQ(2, monitor->posted(kMonitorClassVideo));
  EXPECT_EQ(0, monitor->Backlog(kMonitorClassVideo));
}

}  // namespace
}  // namespace avcore
