// The camera bridge and plugin against the Java camera stand-in in a real JVM.
#include <jni.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/base/event.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/video_capture/capture_video.h"
#include "media_core/plugin_qel/video_capture/capture_video_plugin.h"
#include "media_core/plugin_qel/video_capture/testing/capture_events.h"
#include "media_core/plugin_qel/video_capture/testing/frame_sink.h"
#include "tests/support/jvm_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_kit.h"

namespace avcore {
namespace {

JNIEnv* LoadedEnv() {
  JNIEnv* env = qx::test::JvmEnv();
  static const int loaded = Load_CaptureVideoJNI(qx::test::Jvm());
  EXPECT_EQ(0, loaded);
  return env;
}

jclass CameraClass(JNIEnv*) { return GetCaptureClass(kCameraClassName); }

void SetStatic(JNIEnv* env, const char* field, bool value) {
  jclass clazz = CameraClass(env);
  jfieldID id = env->GetStaticFieldID(clazz, field, "Z");
  ASSERT_NE(nullptr, id);
  env->SetStaticBooleanField(clazz, id, value ? JNI_TRUE : JNI_FALSE);
}

std::string Calls(JNIEnv* env, jobject camera) {
  jmethodID calls = env->GetMethodID(CameraClass(env), "calls", "()Ljava/lang/String;");
  auto text = static_cast<jstring>(env->CallObjectMethod(camera, calls));
  const char* chars = env->GetStringUTFChars(text, nullptr);
  std::string out(chars);
  env->ReleaseStringUTFChars(text, chars);
  env->DeleteLocalRef(text);
  return out;
}

jint CallOnData(JNIEnv* env, jobject camera, int length, jlong pts, int width, int height,
                int format, int fill = 7) {
  jbyteArray array = env->NewByteArray(length);
  std::vector<jbyte> bytes(length, static_cast<jbyte>(fill));
  env->SetByteArrayRegion(array, 0, length, bytes.data());
  jmethodID on_data = env->GetMethodID(CameraClass(env), "onData", "([BJIIIII)I");
  const jint result = env->CallIntMethod(camera, on_data, array, pts, 1, 90, width, height, format);
  env->DeleteLocalRef(array);
  return result;
}

jint CallOnTexture(JNIEnv* env, jobject camera, jlong pts) {
  jmethodID on_texture = env->GetMethodID(CameraClass(env), "onTexture", "(JIIIII)I");
  return env->CallIntMethod(camera, on_texture, pts, 0, 270, 640, 480, 17);
}

// What a bridge hands to its callback.
struct Delivery {
  std::vector<uint8_t> bytes;
  int size = 0;
  int64_t pts = 0;
  CaptureConfig config;
  bool had_bytes = false;
};
std::mutex g_deliveries_mutex;
std::vector<Delivery> g_deliveries;

void RecordDelivery(std::shared_ptr<uint8_t> data, int size, void*, int64_t pts,
                    CaptureConfig* config) {
  Delivery d;
  d.had_bytes = data != nullptr;
  if (data != nullptr) d.bytes.assign(data.get(), data.get() + size);
  d.size = size;
  d.pts = pts;
  d.config = *config;
  std::lock_guard<std::mutex> lock(g_deliveries_mutex);
  g_deliveries.push_back(d);
}

class CaptureBridgeJvmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = LoadedEnv();
    SetStatic(env_, "autoDeliver", false);
    SetStatic(env_, "failStart", false);
    std::lock_guard<std::mutex> lock(g_deliveries_mutex);
    g_deliveries.clear();
  }
  void TearDown() override { SetStatic(env_, "autoDeliver", true); }
  JNIEnv* env_ = nullptr;
  int owner_ = 0;
};

TEST_F(CaptureBridgeJvmTest, OnDataHandsOnBufferOfExpectedLength) {
  CaptureVideo video(&owner_, &RecordDelivery);
  ASSERT_NE(nullptr, video.java_object());
  const struct {
    int android_format, array_length, width, height, expected_length, format;
  } cases[] = {
      {17, 1280 * 720 * 3 / 2, 1280, 720, 1382400, NV21},
      {35, 64 * 32 * 3 / 2, 64, 32, 3072, I420},
      {40, 64 * 32 * 3, 64, 32, 6144, I444},
      {17, 100, 64, 32, 3072, NV21},  // short array: the rest is zero
      {99, 64 * 32 * 3 / 2, 64, 32, 3072, NV21},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(0, CallOnData(env_, video.java_object(), c.array_length, 4242, c.width, c.height,
                            c.android_format));
    QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  }
  std::lock_guard<std::mutex> lock(g_deliveries_mutex);
  ASSERT_EQ(5u, g_deliveries.size());
  for (size_t i = 0; i < 5; ++i) {
    const Delivery& d = g_deliveries[i];
    EXPECT_EQ(cases[i].expected_length, d.size) << i;
    EXPECT_EQ(cases[i].format, d.config.format) << i;
    EXPECT_EQ(cases[i].width, d.config.stride) << i;
    EXPECT_EQ(90, d.config.orientation);
    EXPECT_EQ(1, d.config.camera_id);
    EXPECT_EQ(25, d.config.fps);
    EXPECT_EQ(4242, d.pts);
  }
  const Delivery& short_one = g_deliveries[3];
  EXPECT_EQ(7, short_one.bytes[99]);
  EXPECT_EQ(0, short_one.bytes[100]);
  EXPECT_EQ(0, short_one.bytes[3071]);
}

// Frames of one size let go before the next arrives live on one buffer of the bridge's pool; a
// short array in a reused buffer still reads zeros after its bytes, not the frame before.
TEST_F(CaptureBridgeJvmTest, SteadyFramesReuseOneBuffer) {
  CaptureVideo video(&owner_, &RecordDelivery);
  ASSERT_NE(nullptr, video.java_object());
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(0, CallOnData(env_, video.java_object(), 3072, 1000 + i, 64, 32, 17, 9));
  }
  EXPECT_EQ(0, CallOnData(env_, video.java_object(), 100, 2000, 64, 32, 17, 7));
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  EXPECT_EQ(video.frame_pool().counts().allocations, 1);
  EXPECT_EQ(video.frame_pool().counts().reuses, 10);
  std::lock_guard<std::mutex> lock(g_deliveries_mutex);
  ASSERT_EQ(11u, g_deliveries.size());
  EXPECT_EQ(std::vector<uint8_t>(3072, 9), g_deliveries[9].bytes);
  const Delivery& short_one = g_deliveries[10];
  EXPECT_EQ(std::vector<uint8_t>(100, 7),
            std::vector<uint8_t>(short_one.bytes.begin(), short_one.bytes.begin() + 100));
  EXPECT_EQ(std::vector<uint8_t>(3072 - 100, 0),
            std::vector<uint8_t>(short_one.bytes.begin() + 100, short_one.bytes.end()));
}

TEST_F(CaptureBridgeJvmTest, NativesWithoutBridgeAndTextureBeforeStart) {
  CaptureVideo video(&owner_, &RecordDelivery);
  EXPECT_EQ(0, CallOnTexture(env_, video.java_object(), 55));
  {
    std::lock_guard<std::mutex> lock(g_deliveries_mutex);
    ASSERT_EQ(1u, g_deliveries.size());
    EXPECT_FALSE(g_deliveries[0].had_bytes);
    EXPECT_EQ(-1, g_deliveries[0].config.texture_id);
    EXPECT_EQ(TEXTURE_OES, g_deliveries[0].config.format);
    EXPECT_EQ(270, g_deliveries[0].config.orientation);
  }
  // A Java object whose handler is 0 has no bridge.
  jmethodID ctor = env_->GetMethodID(CameraClass(env_), "<init>", "(J)V");
  jobject orphan = env_->NewObject(CameraClass(env_), ctor, static_cast<jlong>(0));
  EXPECT_EQ(-1, CallOnData(env_, orphan, 96, 1, 8, 8, 17));
  EXPECT_EQ(-1, CallOnTexture(env_, orphan, 1));
  jmethodID on_started = env_->GetMethodID(CameraClass(env_), "onStarted", "()I");
  jmethodID on_stopped = env_->GetMethodID(CameraClass(env_), "onStopped", "()I");
  EXPECT_EQ(-1, env_->CallIntMethod(video.java_object(), on_started));
  EXPECT_EQ(-1, env_->CallIntMethod(video.java_object(), on_stopped));
  // A size whose buffer cannot be formed is refused.
  EXPECT_EQ(-1, CallOnData(env_, video.java_object(), 16, 1, -8, 8, 17));
  env_->DeleteLocalRef(orphan);
  std::lock_guard<std::mutex> lock(g_deliveries_mutex);
  EXPECT_EQ(1u, g_deliveries.size());
}

TEST_F(CaptureBridgeJvmTest, StartTurnsOnTorchAndFocusAfterStart) {
  CaptureVideo video(&owner_, &RecordDelivery);
  CaptureConfig config;
  config.width = 320;
  config.height = 240;
  config.flash = true;
  ASSERT_EQ(0, video.Init(&config));
  video.set_texture_id(9);
  SetStatic(env_, "failStart", true);
  EXPECT_EQ(-1, video.Start());  // the answer of start, even after the other two calls
  EXPECT_EQ("init(0,320,240,25,0,0,false,false),start(9),setTorch(true),setAutoFocus(true,0.0,0.0)",
            Calls(env_, video.java_object()));
  float matrix[16] = {};
  ASSERT_TRUE(video.GetTransformMatrix(matrix));
  // The stand-in's transform before any picture: the device's usual upside-down matrix.
  EXPECT_EQ(1.0f, matrix[0]);
  EXPECT_EQ(-1.0f, matrix[5]);
  EXPECT_EQ(1.0f, matrix[13]);
  EXPECT_EQ(0, video.GetCameraSupportFlash());  // the stand-in has no flash
  EXPECT_EQ(10, video.GetMaxZoom());
  EXPECT_EQ(0, video.Destroy());
  EXPECT_EQ(nullptr, video.java_object());
  EXPECT_EQ(-1, video.Stop());
}

// The owner's callback may close its own bridge (a frame that triggers a teardown): closing
// then waits for the other threads only, and later frames are dropped.
TEST_F(CaptureBridgeJvmTest, CloseDeliveryFromWithinTheCallback) {
  struct Closer {
    CaptureVideo* video = nullptr;
    int frames = 0;
  } closer;
  auto close_on_frame = [](std::shared_ptr<uint8_t>, int, void* owner, int64_t, CaptureConfig*) {
    auto* c = static_cast<Closer*>(owner);
    ++c->frames;
    c->video->CloseDelivery();
  };
  CaptureVideo video(&closer, close_on_frame);
  closer.video = &video;
  ASSERT_NE(nullptr, video.java_object());
  EXPECT_EQ(0, CallOnData(env_, video.java_object(), 96, 1, 8, 8, 17));
  EXPECT_EQ(-1, CallOnData(env_, video.java_object(), 96, 2, 8, 8, 17));
  EXPECT_EQ(-1, CallOnTexture(env_, video.java_object(), 3));
  EXPECT_EQ(1, closer.frames);
}

// The render's GL thread latches the camera texture and reads its transform while the engine
// destroys the camera: every call either reaches the live Java object or answers "missing", and
// none goes through the released reference (the threads label runs this under TSan). A second
// reader at the same time (the bridge's Java array is then taken) gets the same transform.
TEST_F(CaptureBridgeJvmTest, GlThreadCallsRacingDestroyNeverUseTheReleasedObject) {
  for (int round = 0; round < 20; ++round) {
    CaptureVideo video(&owner_, &RecordDelivery);
    ASSERT_NE(nullptr, video.java_object());
    std::atomic<int> started{0};
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, missing{0}, wrong{0};
    auto reader = [&] {
      JNIEnv* env = GetCaptureJNIEnv();
      ASSERT_NE(nullptr, env);
      while (!stop.load()) {
        const int latched = video.UpdateTexImage();
        float matrix[16];
        std::fill(std::begin(matrix), std::end(matrix), 7.0f);
        if (video.GetTransformMatrix(matrix)) {
          if (matrix[0] != 1.0f || matrix[5] != -1.0f || matrix[13] != 1.0f) ++wrong;
          if (latched == 0) ++answered;
        } else {
          if (matrix[0] != 7.0f) ++wrong;  // a missing answer leaves the array alone
          ++missing;
        }
        ++started;
      }
    };
    std::thread gl(reader);
    std::thread second(reader);
    while (started.load() < 2) std::this_thread::yield();
    EXPECT_EQ(0, video.Destroy());
    EXPECT_EQ(nullptr, video.java_object());
    // Once destroyed, the calls answer "missing".
    EXPECT_EQ(-1, video.UpdateTexImage());
    float after[16] = {};
    EXPECT_FALSE(video.GetTransformMatrix(after));
    stop = true;
    gl.join();
    second.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_GE(answered.load() + missing.load(), 2);
  }
}

// A sink whose first frame stays in DataProcess until released: a frame in flight.
class BlockingSink : public PluginInterface {
 public:
  BlockingSink(MicroCoreHandler* handler, uint32_t id)
      : PluginInterface(handler, id, "BlockingSink", "bs", nullptr, 2) {}
  int32_t DataProcess(std::shared_ptr<PluginData>, std::shared_ptr<PluginLinkInfo>) override {
    if (frames_.fetch_add(1) == 0) {
      entered_.Set();
      release_.Wait(-1);
    }
    return 0;
  }
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) override { return 0; }

  std::atomic<int> frames_{0};
  rtc::Event entered_{false, false};
  rtc::Event release_{false, false};
};

// The camera's thread is inside onData, deep in the plugin, when the engine destroys the camera
// and drops the plugin. The destruction must wait for that frame (it must not free the bridge
// or the plugin under it), and a frame the Java camera sends after destroy is dropped.
TEST(CaptureDestroyJvmTest, CaptureDestroyWaitsForFrameInFlight) {
  JNIEnv* env = LoadedEnv();
  SetStatic(env, "autoDeliver", false);
  SetStatic(env, "failStart", false);
  MicroCoreHandler handler;
  auto plugin = std::make_shared<CaptureVideoPlugin>(&handler);
  ASSERT_EQ(0, plugin->CommonInit());
  auto sink = std::make_shared<BlockingSink>(&handler, 14);
  ASSERT_EQ(0, sink->CommonInit());
  test::LinkAndWait(&handler, plugin, sink);
  CaptureConfig config;
  config.width = 64;
  config.height = 32;
  ASSERT_EQ(0, plugin->CaptureInit(&config));
  ASSERT_EQ(0, plugin->CaptureStart(5, 1));
  // Java keeps its camera object (and the bridge address in it) after the bridge lets go.
  jobject camera = env->NewGlobalRef(plugin->bridge()->java_object());

  jint in_flight_result = -2;
  std::thread camera_thread([&] {
    JNIEnv* thread_env = qx::test::JvmEnv();
    in_flight_result = CallOnData(thread_env, camera, 64 * 32 * 3 / 2, 1, 64, 32, 17);
    qx::test::Jvm()->DetachCurrentThread();
  });
  sink->entered_.Wait(-1);

  std::weak_ptr<CaptureVideoPlugin> weak = plugin;
  rtc::Event destroyed(true, false);
  std::thread engine_thread([&, plugin = std::move(plugin)]() mutable {
    plugin->CaptureDestory();
    plugin->CommonUnInit();
    plugin.reset();
    destroyed.Set();
  });
  // However long it is given, destruction does not finish while the frame is in the plugin.
  EXPECT_FALSE(destroyed.Wait(300)) << "destroyed under a frame in flight";
  sink->release_.Set();
  camera_thread.join();
  engine_thread.join();
  EXPECT_TRUE(destroyed.Wait(0));
  EXPECT_EQ(0, in_flight_result);
  EXPECT_TRUE(weak.expired());

  EXPECT_EQ(-1, CallOnData(env, camera, 64 * 32 * 3 / 2, 2, 64, 32, 17));
  EXPECT_EQ(1, sink->frames_.load());
  env->DeleteGlobalRef(camera);
  sink->CommonUnInit();
  handler.UnInit();
  SetStatic(env, "autoDeliver", true);
}

class CapturePluginJvmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = LoadedEnv();
    SetStatic(env_, "autoDeliver", true);
    SetStatic(env_, "failStart", false);
    plugin_ = std::make_shared<CaptureVideoPlugin>(&handler_);
    ASSERT_EQ(0, plugin_->CommonInit());
    sink_ = std::make_shared<test::FrameSink>(&handler_, 13);
    ASSERT_EQ(0, sink_->CommonInit());
    test::LinkAndWait(&handler_, plugin_, sink_);
    config_.width = 1280;
    config_.height = 720;
    config_.fps = 25;
    config_.orientation = 90;
  }
  void TearDown() override {
    plugin_->CaptureStop();
    plugin_->CaptureDestory();
    sink_->CommonUnInit();
    plugin_->CommonUnInit();
    handler_.UnInit();
    SetStatic(env_, "autoDeliver", true);
    SetStatic(env_, "failStart", false);
  }
  // Waits (generously) until the sink holds `count` frames.
  bool WaitForFrames(size_t count) {
    return qx::test::WaitFor([&] { return sink_->count() >= count; }, std::chrono::seconds(60));
  }

  JNIEnv* env_ = nullptr;
  MicroCoreHandler handler_;
  test::CaptureEvents events_{&handler_};
  std::shared_ptr<CaptureVideoPlugin> plugin_;
  std::shared_ptr<test::FrameSink> sink_;
  CaptureConfig config_;
};

TEST_F(CapturePluginJvmTest, CameraDeliversAtConfiguredRateWithFormatAndSize) {
  ASSERT_EQ(0, plugin_->CaptureInit(&config_));
  EXPECT_EQ(kCaptureInited, plugin_->status());
  ASSERT_EQ(0, plugin_->CaptureStart(5, 3));
  EXPECT_EQ(kCaptureStarted, plugin_->status());
  EXPECT_EQ(1, plugin_->IsCapturing());
  // 3 s at 25 fps plus margin; the rate is measured on the camera's own timestamps.
  ASSERT_TRUE(WaitForFrames(90));
  const auto frames = sink_->frames();
  const int64_t first = frames.front()->pts_;
  int in_window = 0;
  for (const auto& frame : frames) in_window += frame->pts_ < first + 3000000 ? 1 : 0;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The stand-in camera runs on the wall clock: a sanitized build on a loaded machine misses
  // frames, so the rate is checked outside them only.
  EXPECT_GE(in_window, 68) << "75 expected";
  EXPECT_LE(in_window, 82) << "75 expected";
  EXPECT_GE(plugin_->GetCaptureFps(), 22);
  EXPECT_LE(plugin_->GetCaptureFps(), 28);
#endif
  const auto& frame = *frames.back();
  // A camera mounted at 90 degrees hands out its buffers in its own shape: 1280x720 turned.
  EXPECT_EQ(NV21, frame.format_);
  EXPECT_EQ(720, frame.strides_[0]);
  EXPECT_EQ(360, frame.strides_[1]);
  EXPECT_EQ(1382400, frame.size_);
  EXPECT_EQ(720, frame.width_);
  EXPECT_EQ(1280, frame.height_);
  EXPECT_EQ(90, frame.rotation_);
  EXPECT_EQ(3, frame.view_id_);
  EXPECT_EQ(4, frame.source_plugin_id_);
  EXPECT_GT(frame.capture_time_ms_, 0);
  // The moving test pattern: consecutive frames differ.
  EXPECT_NE(0, std::memcmp(frames[0]->data_, frames[1]->data_, 720 * 1280));

  EXPECT_EQ(0, plugin_->CaptureStart(5, 3));  // already started: no second Java start
  EXPECT_EQ(0, plugin_->CaptureStop());
  EXPECT_EQ(kCaptureStopped, plugin_->status());
  EXPECT_EQ(std::vector<int64_t>{kCaptureCloseCameraSuccess}, events_.Codes());
  EXPECT_EQ(0, plugin_->GetLastFramePtsMs());
  const std::string calls = Calls(env_, plugin_->bridge()->java_object());
  EXPECT_NE(std::string::npos, calls.find("init(0,1280,720,25,90,0,false,false),start(5)"));
  EXPECT_EQ(calls.find("start(5)"), calls.rfind("start(5)"));
  EXPECT_EQ(0, plugin_->CaptureDestory());
  EXPECT_EQ(kCaptureUninit, plugin_->status());
}

TEST_F(CapturePluginJvmTest, SurfaceModeDeliversTextureFrames) {
  config_.surface_cb_mode = true;
  ASSERT_EQ(0, plugin_->CaptureInit(&config_));
  ASSERT_EQ(0, plugin_->CaptureStart(6, 1));
  ASSERT_TRUE(WaitForFrames(5));
  for (const auto& frame : sink_->frames()) {
    EXPECT_EQ(TEXTURE_OES, frame->format_);
    EXPECT_EQ(6, frame->texture_id_);
    EXPECT_EQ(nullptr, frame->data_);
    EXPECT_EQ(720, frame->width_);  // turned, as for buffers
    EXPECT_EQ(4, frame->source_plugin_id_);
  }
}

TEST_F(CapturePluginJvmTest, StatusRulesAndEvents) {
  SetStatic(env_, "autoDeliver", false);
  ASSERT_EQ(0, plugin_->CaptureInit(&config_));
  auto first_bridge = plugin_->bridge();
  EXPECT_EQ(0, plugin_->CaptureInit(&config_));  // again: kept as it is
  EXPECT_EQ(first_bridge, plugin_->bridge());
  EXPECT_EQ(kCaptureInvalidState, plugin_->CaptureStop());  // from kCaptureInited
  EXPECT_EQ(kCaptureInvalidState, plugin_->CapturePause());

  SetStatic(env_, "failStart", true);
  EXPECT_EQ(kCaptureCameraOpenFailed, plugin_->CaptureStart(5, 1));
  EXPECT_TRUE(events_.Codes().empty());  // no event from CaptureStart
  EXPECT_EQ(kCaptureCameraOpenFailed,
            plugin_->CaptureResume());  // from kCaptureInited: the event too
  EXPECT_EQ(std::vector<int64_t>{kCaptureCameraOpenFailed}, events_.Codes());
  EXPECT_EQ(kCaptureInited, plugin_->status());
  SetStatic(env_, "failStart", false);
  ASSERT_EQ(0, plugin_->CaptureResume());
  EXPECT_EQ(kCaptureStarted, plugin_->status());

  jobject camera = plugin_->bridge()->java_object();
  EXPECT_EQ(0, CallOnData(env_, camera, 1382400, 1000000, 1280, 720, 17));
  EXPECT_EQ(1u, sink_->count());
  ASSERT_EQ(0, plugin_->CapturePause());
  EXPECT_EQ(0, plugin_->CapturePause());
  EXPECT_TRUE(plugin_->IsPaused());
  EXPECT_EQ(0, CallOnData(env_, camera, 1382400, 2000000, 1280, 720, 17));
  EXPECT_EQ(1u, sink_->count());                  // no frame leaves while paused...
  EXPECT_EQ(2000, plugin_->GetLastFramePtsMs());  // ...but the pts moves on
  EXPECT_EQ(0, plugin_->CaptureResume());
  EXPECT_EQ(0, plugin_->CaptureResume());
  EXPECT_NE(std::string::npos, Calls(env_, camera).find("pause(false),resume"));
  ASSERT_EQ(0, plugin_->CapturePause());
  EXPECT_EQ(0, plugin_->CaptureStop());  // from kCapturePaused it stops and reports
  EXPECT_EQ(kCaptureCloseCameraSuccess, events_.Codes().back());
  EXPECT_EQ(0, plugin_->CaptureResume());  // from kCaptureStopped: resume
  EXPECT_EQ(kCaptureStarted, plugin_->status());
}

TEST_F(CapturePluginJvmTest, BufferFormatsGetNaturalStrides) {
  SetStatic(env_, "autoDeliver", false);
  ASSERT_EQ(0, plugin_->CaptureInit(&config_));
  ASSERT_EQ(0, plugin_->CaptureStart(5, 2));
  jobject camera = plugin_->bridge()->java_object();
  EXPECT_EQ(0, CallOnData(env_, camera, 64 * 32 * 3 / 2, 1, 64, 32, 35));
  EXPECT_EQ(0, CallOnData(env_, camera, 64 * 32 * 3, 2, 64, 32, 40));
  EXPECT_EQ(0, CallOnTexture(env_, camera, 3));
  const auto frames = sink_->frames();
  ASSERT_EQ(3u, frames.size());
  const struct {
    int format;
    int strides[4];
    int sizes[4];
  } expected[] = {{I420, {64, 32, 32, 0}, {2048, 512, 512, 0}},
                  {I444, {64, 64, 64, 0}, {2048, 2048, 2048, 0}},
                  {TEXTURE_OES, {640, 0, 0, 0}, {0, 0, 0, 0}}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(expected[i].format, frames[i]->format_) << i;
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(expected[i].strides[j], frames[i]->strides_[j]) << i << " " << j;
      EXPECT_EQ(expected[i].sizes[j], frames[i]->plane_sizes_[j]) << i << " " << j;
    }
  }
  EXPECT_EQ(5, frames[2]->texture_id_);
  EXPECT_EQ(nullptr, frames[2]->data_);
}

TEST_F(CapturePluginJvmTest, CameraParamsAndTextureFunctions) {
  SetStatic(env_, "autoDeliver", false);
  ASSERT_EQ(0, plugin_->CaptureInit(&config_));
  const struct {
    int op;
    float value;
    bool flag;
    const char* call;
  } cases[] = {{3, 2.9f, false, "setZoom(2)"},
               {5, -1.5f, false, "setExposureCompensation(-1)"},
               {4, 0, true, "setTorch(true)"},
               {1, 0, false, "setAutoFocus(false,0.0,0.0)"},
               {2, 0.25f, true, "setAutoFocus(true,0.25,0.75)"},
               {0, 0, false, "switchCamera"},
               {9, 0, false, "setOrientation(180)"},
               {7, 3, true, nullptr}};
  jobject camera = plugin_->bridge()->java_object();
  for (const auto& c : cases) {
    CaptureCameraParam param;
    param.op = c.op;
    param.value = c.value;
    param.y = 0.75f;
    param.flag = c.flag;
    param.orientation = 180;
    const std::string before = Calls(env_, camera);
    EXPECT_EQ(0, plugin_->SetCameraParam(&param));
    const std::string after = Calls(env_, camera);
    if (c.call == nullptr) {
      EXPECT_EQ(before, after);
    } else {
      EXPECT_EQ(before + "," + c.call, after);
    }
  }
  EXPECT_EQ(2.0f, plugin_->GetCurrentZoom());
  EXPECT_EQ(10.0f, plugin_->GetMaxZoom());
  EXPECT_EQ(-4.0f, plugin_->GetMinExposure());
  EXPECT_EQ(4.0f, plugin_->GetMaxExposure());
  EXPECT_EQ(-1.0f, plugin_->GetCurrentExposure());
  EXPECT_EQ(1, plugin_->GetCameraSupportAutoFocus());

  auto update = plugin_->GetUpdateTexImage();
  auto matrix_of = plugin_->GetTransformMatrix();
  ASSERT_TRUE(update);
  ASSERT_TRUE(matrix_of);
  // The render plugin calls them on its own thread, which the bridge attaches to the VM and
  // detaches again when the thread ends.
  qx::test::LogCapture log(rtc::LS_VERBOSE);
  int update_result = -2;
  bool read = false;
  float matrix[16] = {};
  std::thread gl([&] {
    update_result = update();
    read = matrix_of(matrix);
  });
  gl.join();
  bool detached = false;
  for (const auto& line : log.lines()) {
    detached |=
        line.find("capture video, JNI_ThreadDestroyed: Thread destroyed pid=") != std::string::npos;
  }
  EXPECT_TRUE(detached);
  EXPECT_EQ(0, update_result);
  ASSERT_TRUE(read);
  EXPECT_EQ(-1.0f, matrix[5]);
  EXPECT_EQ(1.0f, matrix[13]);

  plugin_->SetFrameRate(20);
  EXPECT_EQ(50, plugin_->frame_interval_ms());
  plugin_->SetFrameRate(0);
  EXPECT_EQ(0, plugin_->frame_interval_ms());
  ASSERT_EQ(0, plugin_->CaptureDestory());
  // The functions outlive the bridge and answer "gone".
  EXPECT_EQ(-1, update());
  EXPECT_FALSE(matrix_of(matrix));
}

}  // namespace
}  // namespace avcore
