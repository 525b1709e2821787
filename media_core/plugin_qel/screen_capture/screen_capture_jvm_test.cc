// The screen bridge and plugin against the Java screen stand-in in a real JVM.
#include <jni.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/base/event.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/screen_capture/screen_capture_plugin.h"
#include "media_core/plugin_qel/video_capture/testing/frame_sink.h"
#include "tests/support/jvm_fixture.h"
#include "tests/support/test_kit.h"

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
    return qx::test::WaitFor([&] { return sink_->count() >= count; }, std::chrono::seconds(60));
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
  float matrix[16] = {};
  ASSERT_TRUE(matrix_of(matrix));
  EXPECT_EQ(1.0f, matrix[15]);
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

// What the screen bridge's owner sees; freed right after the bridge, so that a frame reaching
// either late is a use after free (the test runs under AddressSanitizer).
struct ScreenOwner {
  std::atomic<int> frames{0};
  rtc::Event entered{true, false};
  rtc::Event release{true, false};
};

void CountFrame(std::shared_ptr<uint8_t>, int, void* owner, int64_t, CaptureConfig*) {
  auto* screen_owner = static_cast<ScreenOwner*>(owner);
  if (screen_owner->frames.fetch_add(1) == 0) {
    screen_owner->entered.Set();
    screen_owner->release.Wait(rtc::Event::kForever);
  }
}

// A Java screen object keeps calling onTexture from its own thread while the engine destroys
// and frees the bridge: the destruction waits for the frame in flight, and every later call is
// dropped without touching the freed bridge or its owner.
TEST(ScreenDestroyJvmTest, DestroyWhileJavaKeepsDeliveringTouchesNothingFreed) {
  JNIEnv* env = LoadedEnv();
  SetStatic(env, "autoDeliver", false);
  auto owner = std::make_unique<ScreenOwner>();
  auto screen = std::make_unique<CaptureScreen>(owner.get(), &CountFrame);
  ASSERT_NE(nullptr, screen->java_object());
  // Java keeps its screen object (and the bridge address in it) after the bridge lets go.
  jobject java_screen = env->NewGlobalRef(screen->java_object());
  ScreenOwner* const owner_seen = owner.get();

  std::atomic<bool> destroy_done{false};
  std::atomic<bool> destroyed{false};
  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0}, dropped{0}, dropped_after_destroy{0};
  std::thread java_thread([&] {
    JNIEnv* thread_env = qx::test::JvmEnv();
    for (jlong pts = 1; !stop.load(); ++pts) {
      const bool after = destroy_done.load();
      if (CallOnTexture(thread_env, java_screen, pts) == 0) {
        EXPECT_FALSE(after) << "a frame delivered after the bridge was freed";
        ++delivered;
      } else {
        ++dropped;
        if (after) ++dropped_after_destroy;
      }
    }
    qx::test::Jvm()->DetachCurrentThread();
  });
  ASSERT_TRUE(owner_seen->entered.Wait(60000));

  rtc::Event destroy_returned(true, false);
  std::thread engine_thread([&] {
    EXPECT_EQ(0, screen->Destroy());
    EXPECT_EQ(nullptr, screen->java_object());
    destroy_done = true;
    destroy_returned.Set();
    screen.reset();
    owner.reset();
    destroyed = true;
  });
  // However long it is given, the destruction does not finish while the frame is in flight.
  EXPECT_FALSE(destroy_returned.Wait(300)) << "destroyed under a frame in flight";
  owner_seen->release.Set();
  engine_thread.join();
  // The Java side goes on calling into the freed bridge for a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (dropped_after_destroy.load() < 200 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  java_thread.join();
  EXPECT_GE(delivered.load(), 1);
  EXPECT_GE(dropped_after_destroy.load(), 200);
  env->DeleteGlobalRef(java_screen);
  SetStatic(env, "autoDeliver", true);
}

}  // namespace
}  // namespace avcore
