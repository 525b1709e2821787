// The Java pusher session of the end-to-end tests: the demo's configuration, init, preview on a
// host Surface and push to nginx-rtmp through the real JVM, with helpers that read the pusher
// object, the picture the render presented on a surface and the recording.
#ifndef TESTS_E2E_JAVA_PUSH_FIXTURE_H_
#define TESTS_E2E_JAVA_PUSH_FIXTURE_H_

#include <android/native_window_jni.h>
#include <jni.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/plugin_qel/video_encoder/video_encoder_plugin.h"
#include "media_core/plugin_qel/video_render/plugin/video_render_plugin.h"
#include "platform/host/native_window/native_window_host.h"
#include "sources/native/src/live_pusher_new/native_live_pusher.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/jvm_fixture.h"
#include "tests/support/media_tools.h"
#include "tests/support/test_kit.h"

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

namespace qx {
namespace test {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFps = 25;
constexpr int kSampleRate = 44100;
constexpr int kSeconds = 10;

class JavaPushFixture : public ::testing::Test {
 protected:
  // Every suite of a binary sets up here, but the runtime loads the library once per process:
  // its load hook runs once, as on the device.
  static void SetUpTestSuite() {
    ASSERT_NE(qx::test::GlDisplay(), EGL_NO_DISPLAY);
    JNIEnv* env = qx::test::JvmEnv();
    static const jint loaded = JNI_OnLoad(qx::test::Jvm(), nullptr);
    ASSERT_EQ(loaded, 0x10004);
    ASSERT_FALSE(env->ExceptionCheck());
  }
  void SetUp() override {
    env_ = qx::test::JvmEnv();
    demo_ = env_->FindClass("com/vorel/demo/LivePushDemo");
    ASSERT_NE(demo_, nullptr);
  }

  jobject Configure(const std::string& cache, int width = kWidth, int height = kHeight) {
    jmethodID configure = env_->GetStaticMethodID(
        demo_, "configure", "(IIIIILjava/lang/String;)Lcom/vorel/live/pusher/LivePusherJNI;");
    jstring dir = env_->NewStringUTF(cache.c_str());
    jobject pusher =
        env_->CallStaticObjectMethod(demo_, configure, width, height, kFps, kSampleRate, 1, dir);
    env_->DeleteLocalRef(dir);
    return pusher;
  }

  // The Android buffer format the host camera hands out from its next start.
  void SetCameraBufferFormat(int format) {
    jclass cls = env_->FindClass("com/vorel/component/capture/QelVideoPusherJNI");
    env_->SetStaticIntField(cls, env_->GetStaticFieldID(cls, "bufferFormat", "I"), format);
    env_->DeleteLocalRef(cls);
  }

  jobject NewSurface(int width, int height) {
    jclass cls = env_->FindClass("android/view/Surface");
    jobject surface =
        env_->NewObject(cls, env_->GetMethodID(cls, "<init>", "(II)V"), width, height);
    env_->DeleteLocalRef(cls);
    return surface;
  }

  int IntField(jobject object, const char* name) {
    jclass cls = env_->GetObjectClass(object);
    const int value = env_->GetIntField(object, env_->GetFieldID(cls, name, "I"));
    env_->DeleteLocalRef(cls);
    return value;
  }
  int64_t LongField(jobject object, const char* name) {
    jclass cls = env_->GetObjectClass(object);
    const int64_t value = env_->GetLongField(object, env_->GetFieldID(cls, name, "J"));
    env_->DeleteLocalRef(cls);
    return value;
  }

  std::vector<uint32_t> EventCodes(jobject result) {
    jclass cls = env_->GetObjectClass(result);
    jstring text = static_cast<jstring>(env_->CallObjectMethod(
        result, env_->GetMethodID(cls, "eventCodes", "()Ljava/lang/String;")));
    const char* chars = env_->GetStringUTFChars(text, nullptr);
    std::vector<uint32_t> codes;
    for (const char* p = chars; *p != '\0';) {
      char* next = nullptr;
      codes.push_back(static_cast<uint32_t>(std::strtoul(p, &next, 16)));
      p = next;
      while (*p == ' ') ++p;
    }
    env_->ReleaseStringUTFChars(text, chars);
    env_->DeleteLocalRef(cls);
    return codes;
  }

  // The picture the render last presented on the preview window, read on the render's queue.
  std::vector<uint8_t> ReadPreview(jobject pusher, jobject surface, int32_t* w, int32_t* h) {
    std::vector<uint8_t> pixels;
    EXPECT_EQ(TryReadPreview(pusher, surface, &pixels, w, h), 0);
    return pixels;
  }
  // The same without judging: 0 with the picture in *pixels, else the read's failure (-1 while
  // nothing was presented on the surface).
  int32_t TryReadPreview(jobject pusher, jobject surface, std::vector<uint8_t>* pixels, int32_t* w,
                         int32_t* h) {
    pixels->clear();
    engine::NativeLivePusher* engine = EngineOf(pusher);
    if (engine == nullptr) return -1;
    auto render = engine->PluginAt(engine::NativeLivePusher::kVideoRender);
    if (!render) return -1;
    std::vector<uint8_t> read(static_cast<size_t>(kWidth) * kHeight * 4);
    ANativeWindow* window = ANativeWindow_fromSurface(env_, surface);
    int32_t result = -1;
    render->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [&] {
      result = qx_host_native_window_read_presented(window, read.data(),
                                                    static_cast<int64_t>(read.size()), w, h);
      return 0;
    });
    ANativeWindow_release(window);
    if (result == 0) pixels->swap(read);
    return result;
  }

  jobject Begin(jobject pusher, jobject surface, const std::string& url) {
    jmethodID begin = env_->GetStaticMethodID(demo_, "begin",
                                              "(Lcom/vorel/live/pusher/LivePusherJNI;Landroid/view/"
                                              "Surface;Ljava/lang/String;)Lcom/vorel/demo/"
                                              "LivePushDemo$Result;");
    jstring text = env_->NewStringUTF(url.c_str());
    jobject result = env_->CallStaticObjectMethod(demo_, begin, pusher, surface, text);
    env_->DeleteLocalRef(text);
    EXPECT_FALSE(env_->ExceptionCheck());
    return result;
  }
  jobject End(jobject pusher, jobject result, int seconds) {
    jmethodID end = env_->GetStaticMethodID(
        demo_, "end",
        "(Lcom/vorel/live/pusher/LivePusherJNI;Lcom/vorel/demo/LivePushDemo$Result;I)Lcom/vorel/"
        "demo/LivePushDemo$Result;");
    jobject out = env_->CallStaticObjectMethod(demo_, end, pusher, result, seconds);
    EXPECT_FALSE(env_->ExceptionCheck());
    return out;
  }
  // Waits (up to `ms`) for the pusher object to have received event `code`.
  bool AwaitEvent(jobject pusher, uint32_t code, int64_t ms) {
    jclass cls = env_->GetObjectClass(pusher);
    jobject event = env_->CallObjectMethod(
        pusher,
        env_->GetMethodID(cls, "awaitEvent", "(IJ)Lcom/vorel/live/pusher/LivePusherJNI$Event;"),
        static_cast<jint>(code), static_cast<jlong>(ms));
    env_->DeleteLocalRef(cls);
    const bool got = event != nullptr;
    if (event != nullptr) env_->DeleteLocalRef(event);
    return got && !env_->ExceptionCheck();
  }

  // The engine behind a Java pusher object (null before initLive or after unInitLive).
  engine::NativeLivePusher* EngineOf(jobject pusher) {
    return reinterpret_cast<engine::NativeLivePusher*>(
        static_cast<intptr_t>(LongField(pusher, "mNativeHandler")));
  }
  // The video encoder plugin of that engine (null without an engine).
  std::shared_ptr<avcore::VideoEncoderPlugin> Encoder(jobject pusher) {
    engine::NativeLivePusher* engine = EngineOf(pusher);
    if (engine == nullptr) return nullptr;
    return std::dynamic_pointer_cast<avcore::VideoEncoderPlugin>(
        engine->PluginAt(engine::NativeLivePusher::kVideoEncoder));
  }
  bool BoolField(jobject object, const char* name) {
    jclass cls = env_->GetObjectClass(object);
    const bool value = env_->GetBooleanField(object, env_->GetFieldID(cls, name, "Z")) != JNI_FALSE;
    env_->DeleteLocalRef(cls);
    return value;
  }
  void SetIntField(jobject object, const char* name, int value) {
    jclass cls = env_->GetObjectClass(object);
    env_->SetIntField(object, env_->GetFieldID(cls, name, "I"), value);
    env_->DeleteLocalRef(cls);
  }
  void SetBoolField(jobject object, const char* name, bool value) {
    jclass cls = env_->GetObjectClass(object);
    env_->SetBooleanField(object, env_->GetFieldID(cls, name, "Z"), value ? JNI_TRUE : JNI_FALSE);
    env_->DeleteLocalRef(cls);
  }
  // The references the window of `surface` has, not counting the one taken to look.
  int32_t WindowRefs(jobject surface) {
    ANativeWindow* window = ANativeWindow_fromSurface(env_, surface);
    const int32_t count = qx_host_native_window_ref_count(window) - 1;
    ANativeWindow_release(window);
    return count;
  }

  JNIEnv* env_ = nullptr;
  jclass demo_ = nullptr;
};

// True when `want` occurs in `got` in this order (other codes may come between).
inline bool InOrder(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
  size_t at = 0;
  for (uint32_t code : got) {
    if (at < want.size() && code == want[at]) ++at;
  }
  return at == want.size();
}

// Sleeps until `seconds` after `start` on the steady clock.
inline void SleepUntil(std::chrono::steady_clock::time_point start, double seconds) {
  std::this_thread::sleep_until(start +
                                std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
}

// Polls `done` every 20 ms (it reads the JVM or runs ffprobe) until it holds or `ms` have
// passed; whether it held.
inline bool WaitUntil(int64_t ms, const std::function<bool()>& done) {
  return WaitFor(done, std::chrono::milliseconds(ms), std::chrono::milliseconds(20));
}

// A bitrate decision for the engine's monitoring tick (the MonitorOverrides' decision): the
// next tick takes it once, later ticks decide nothing until the next Set.
class TickDecision {
 public:
  void Set(int64_t decision) {
    std::lock_guard<std::mutex> lock(mutex_);
    decision_ = decision;
  }
  std::function<int64_t()> Taker() {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      const int64_t once = decision_;
      decision_ = 0;
      return once;
    };
  }

 private:
  std::mutex mutex_;
  int64_t decision_ = 0;
};

struct Packet {
  double pts;
  int64_t size;
  bool key;
};

// The packets of one stream ("v:0", "a:0") of the recording, in file order.
inline std::vector<Packet> Packets(const std::string& flv, const std::string& stream) {
  auto r =
      qx::test::RunCommand({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                            "packet=pts_time,size,flags", "-of", "csv=p=0", flv});
  EXPECT_TRUE(qx::test::Succeeded(r)) << r.err;
  std::vector<Packet> packets;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const size_t second = line.find(',', comma + 1);
    const bool key = second != std::string::npos && line.compare(second + 1, 1, "K") == 0;
    packets.push_back({std::atof(line.c_str()), std::atoll(line.c_str() + comma + 1), key});
  }
  return packets;
}

inline std::string Probe(const std::string& file, const std::string& stream,
                         const std::string& entry) {
  auto r = qx::test::RunCommand({"ffprobe", "-v", "error", "-select_streams", stream,
                                 "-show_entries", entry, "-of", "default=nw=1:nk=1", file});
  EXPECT_TRUE(qx::test::Succeeded(r)) << r.err;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace test
}  // namespace qx

#endif  // TESTS_E2E_JAVA_PUSH_FIXTURE_H_
