// The Java binding in a real JVM (-Xcheck:jni): loading, registration of every native, the
// null-handle results, the configuration read from Java, and events reaching onNotification.
#include <jni.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "sources/native/src/live_pusher_new/android/bridges.h"
#include "sources/native/src/live_pusher_new/android/config_reader.h"
#include "sources/native/src/live_pusher_new/android/jni_env.h"
#include "sources/native/src/live_pusher_new/event_texts.h"
#include "sources/native/src/live_pusher_new/native_live_pusher.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/jvm_fixture.h"
#include "tests/support/process_threads.h"

// Declared here because the suite calls the load entry itself with the fixture's VM. The C linkage
// has to match the exported, unmangled name.
extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

namespace {

// -Xcheck:jni for the process's JVM, set before the fixture creates it.
const bool kCheckJni = [] { return setenv("QX_JVM_CHECK_JNI", "1", 1) == 0; }();

// Collects what the JVM prints on stdout and stderr (where -Xcheck:jni reports).
class OutputCapture {
 public:
  // Works on file descriptors 1 and 2 rather than on C++ streams, so output written by the JVM's
  // own code is caught too. Flushing before the switch sends text that is already buffered to its
  // old destination instead of into the capture.
  OutputCapture() {
    std::snprintf(path_, sizeof(path_), "/tmp/qx_jni_out_XXXXXX");
    // mkstemp replaces the X's inside path_ itself, so path_ names the real file when Finish opens
    // and unlinks it.
    fd_ = mkstemp(path_);
    fflush(stdout);
    fflush(stderr);
    // These duplicates keep the original stdout and stderr open while 1 and 2 point at the file;
    // Finish needs them to switch back.
    saved_out_ = dup(1);
    saved_err_ = dup(2);
    // Both descriptors refer to the same open file and share one offset, so stdout and stderr text
    // follow each other instead of overwriting.
    dup2(fd_, 1);
    dup2(fd_, 2);
  }
  // Call exactly once per capture: this is the step that restores the process's output, closes the
  // descriptors and removes the file. Assertions on the result belong after it, so that their
  // messages reach the real output.
  std::string Finish() {
    // Flushed while 1 and 2 still point at the file; after the switch back, buffered text would
    // miss the capture.
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    close(saved_out_);
    close(saved_err_);
    close(fd_);
    // A new stream starts reading at offset 0, whereas fd_'s offset stands wherever the last write
    // ended. If nothing was printed, the result is an empty string.
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path_);
    return text.str();
  }

 private:
  char path_[64];
  int fd_;
  int saved_out_;
  int saved_err_;
};

// Result and output of the single load done in SetUpTestSuite, kept for
// LoadReturnsJni14WithoutWarnings to check later.
jint g_load_result = 0;
std::string g_load_output;

class PusherJniTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the natives registered by this load serve
  // every PusherJniTest case. The JVM is obtained before the capture begins, which keeps its
  // start-up output out of g_load_output.
  static void SetUpTestSuite() {
    // kCheckJni is set during static initialization, before any test runs; false means setenv
    // failed and the JNI checks would not be on.
    ASSERT_TRUE(kCheckJni);
    JNIEnv* env = qx::test::JvmEnv();
    OutputCapture capture;
    g_load_result = JNI_OnLoad(qx::test::Jvm(), nullptr);
    g_load_output = capture.Finish();
    QX_ASSERT_NO_JAVA_EXCEPTION(env);
  }

  void SetUp() override {
    // The render of a preview draws with Mesa's software EGL, chosen before its first EGL call.
    ASSERT_NE(qx::test::GlDisplay(), EGL_NO_DISPLAY);
    env_ = qx::test::JvmEnv();
  }

  jclass Probe() { return env_->FindClass("qx/test/engine/PusherProbe"); }
  jclass Pusher() { return env_->FindClass("com/vorel/live/pusher/LivePusherJNI"); }

  // Runs the Java no-argument constructor and returns a local reference that belongs to the
  // caller. The class reference is dropped here because
  // RepeatedLifeCyclesReturnToTheThreadBaseline calls this many times within one native frame.
  jobject NewPusher() {
    jclass cls = Pusher();
    jobject object = env_->NewObject(cls, env_->GetMethodID(cls, "<init>", "()V"));
    env_->DeleteLocalRef(cls);
    return object;
  }

  // Reads the Java long that holds the engine's address. The tests expect it to equal initLive's
  // return value and to be 0 after unInitLive.
  jlong Handle(jobject pusher) {
    jclass cls = Pusher();
    const jlong handle = env_->GetLongField(pusher, env_->GetFieldID(cls, "mNativeHandler", "J"));
    env_->DeleteLocalRef(cls);
    return handle;
  }

  // A JNIEnv is valid only on the thread it was obtained for, so code running on another thread
  // must not use this one.
  JNIEnv* env_ = nullptr;
};

TEST_F(PusherJniTest, LoadReturnsJni14WithoutWarnings) {
  // The JNI version carries the major number in the high 16 bits and the minor in the low 16:
  // 0x10004 is 1 and 4, JNI 1.4.
  EXPECT_EQ(g_load_result, 0x10004);
  EXPECT_EQ(g_load_output.find("WARNING"), std::string::npos) << g_load_output;
  // The count of 85 is checked from three sides: the native table here, the probe's nativeCount,
  // and javap's listing of the class. Adding or removing a native means changing all three
  // expectations.
  EXPECT_EQ(live_jni::NativeMethodCount(), 85);
  // Every callback and configuration field of the class was found.
  EXPECT_EQ(live_jni::GetBinding().missing_members, 0);
}

TEST_F(PusherJniTest, EveryNativeIsRegisteredAndAnswersWithoutEngine) {
  jclass probe = Probe();
  EXPECT_EQ(env_->CallStaticIntMethod(probe, env_->GetStaticMethodID(probe, "nativeCount", "()I")),
            85);
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  OutputCapture capture;
  // A null result means that no native gave an unexpected answer; otherwise the string describes
  // the failures and becomes the test's failure message.
  auto errors = static_cast<jstring>(env_->CallStaticObjectMethod(
      probe, env_->GetStaticMethodID(probe, "callAllWithoutEngine", "()Ljava/lang/String;")));
  const std::string output = capture.Finish();
  // Checked before errors is touched, because most JNI calls are not allowed while an exception is
  // pending.
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  if (errors != nullptr) {
    const char* text = env_->GetStringUTFChars(errors, nullptr);
    ADD_FAILURE() << text;
    env_->ReleaseStringUTFChars(errors, text);
  }
  EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
}

TEST_F(PusherJniTest, JavapShowsEightyFiveNatives) {
  // The -p option makes javap list private members as well, so private natives are counted. The -J
  // prefix passes its option to the JVM that runs javap.
  const std::string command = std::string("javap -J-XX:-UsePerfData -p -cp ") +
                              qx::test::JavaJarPath() + " com.vorel.live.pusher.LivePusherJNI";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[512];
  int natives = 0;
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    // The spaces on both sides match the modifier alone, not a method whose name merely contains
    // "native".
    if (std::string(line).find(" native ") != std::string::npos) ++natives;
  }
  // pclose returns the command's wait status, so a javap that is not found or cannot read the jar
  // fails here as well as in the count.
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(natives, 85);
}

TEST_F(PusherJniTest, NonDefaultJavaConfigurationBecomesTheRecord) {
  jclass probe = Probe();
  jobject pusher = env_->CallStaticObjectMethod(
      probe,
      env_->GetStaticMethodID(probe, "nonDefault", "()Lcom/vorel/live/pusher/LivePusherJNI;"));
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  avcore::LivePusherConfig c;
  live_jni::ReadConfig(env_, pusher, &c);
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  // The 64-bit type lets fields of different integer widths and flags share one table without
  // narrowing, and the name identifies the field in a failure.
  struct IntCase {
    const char* name;
    int64_t got, want;
  } ints[] = {
      {"resolutionWidth", c.resolutionWidth, 368},
      {"resolutionHeight", c.resolutionHeight, 640},
      {"fps", c.fps, 15},
      {"targetBitrate", c.targetBitrate, 1000},
      {"minBitrate", c.minBitrate, 200},
      {"initialBitrate", c.initialBitrate, 600},
      {"gop", c.gop, 3},
      {"bFrames", c.bFrames, 1},
      {"audioSample", c.audioSample, 48000},
      {"audioChannel", c.audioChannel, 2},
      {"audioProfile", c.audioProfile, 5},
      {"audioBitRate", c.audioBitRate, 96000},
      {"audioSceneMode", c.audioSceneMode, 2},
      {"connectRetryCount", c.connectRetryCount, 4},
      {"connectRetryInterval", c.connectRetryInterval, 500},
      {"sendTimeout", c.sendTimeout, 2000},
      {"orientaion", c.orientaion, 1},
      {"customRotation", c.customRotation, 90},
      {"cameraPosition", c.cameraPosition, 1},
      {"encoderMode", c.encoderMode, 1},
      {"encoderType", c.encoderType, 1},
      {"audioEncoderMode", c.audioEncoderMode, 1},
      {"pushMirror", c.pushMirror, 0},
      {"previewMirror", c.previewMirror, 0},
      {"audioOnly", c.audioOnly, 1},
      {"videoOnly", c.videoOnly, 1},
      {"autoFocus", c.autoFocus, 0},
      {"flash", c.flash, 1},
      {"videoFormat", c.videoFormat, 14},
      {"audioFormat", c.audioFormat, 1},
      {"useOxuPlayerForBGM", c.useOxuPlayerForBGM, 1},
      {"enableNarrowbandHDForScreenPusher", c.enableNarrowbandHDForScreenPusher, 0},
      {"enableCrashHandler", c.enableCrashHandler, 0},
      {"focusBySensor", c.focusBySensor, 1},
      {"apiLevel", c.apiLevel, 29},
      {"surfaceCbMode", c.surfaceCbMode, 1},
      {"audioCaptureWithouMix", c.audioCaptureWithouMix, 1},
      {"ptsMaxDiff", c.ptsMaxDiff, 500},
      {"maxTimeoutCount", c.maxTimeoutCount, 7},
      {"maxVideoListSize", c.maxVideoListSize, 77},
      {"dropKeepVideoListSize", c.dropKeepVideoListSize, 11},
      {"queueSizeNeedBitrateControl (never read)", c.queueSizeNeedBitrateControl, 30},
      {"minBitrateControlInterval", c.minBitrateControlInterval, 2000000},
      {"upBpsRequestFreeDuration", c.upBpsRequestFreeDuration, 30000000},
      {"rtmpUpBPsMinFreePrecent", c.rtmpUpBPsMinFreePrecent, 40},
      {"needUpBpsCacheSize", c.needUpBpsCacheSize, 2},
      {"maxControlFailedTime", c.maxControlFailedTime, 5},
      {"minFps", c.minFps, 10},
      {"enableBitrateControl", c.enableBitrateControl, 0},
      {"enableAutoResolution", c.enableAutoResolution, 1},
      {"headSetOn", c.headSetOn, 1},
      {"qualityMode", c.qualityMode, 1},
      {"displayMode", c.displayMode, 2},
      {"requireGLSharedContext", c.requireGLSharedContext, 1},
  };
  // EXPECT rather than ASSERT, so one run reports every field that differs.
  for (const auto& i : ints) EXPECT_EQ(i.got, i.want) << i.name;
  EXPECT_FLOAT_EQ(c.exposure, 3.0f);
  EXPECT_EQ(c.packageName, "com.example.app");
  EXPECT_EQ(c.SD_DIR, "/sdcard");
  EXPECT_EQ(c.SDK_CACHE_PATH, "/tmp/qx-cache");
  ASSERT_NE(c.context, nullptr);
  // ReadConfig leaves a global reference in context, which outlives the native call and can be
  // used from other threads. Whoever holds the record must delete it, as the next line does.
  EXPECT_EQ(env_->GetObjectRefType(c.context), JNIGlobalRefType);
  env_->DeleteGlobalRef(c.context);
  EXPECT_EQ(c.mediaProjectionPermissionResultData, nullptr);

  // Null static strings read as empty; Java's zeros are taken as given, except a frame rate
  // and size of 0, which fall back to the defaults.
  env_->CallStaticVoidMethod(probe, env_->GetStaticMethodID(probe, "clearStatics", "()V"));
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  jobject plain = NewPusher();
  jclass cls = Pusher();
  env_->SetIntField(plain, env_->GetFieldID(cls, "fps", "I"), 0);
  env_->SetIntField(plain, env_->GetFieldID(cls, "resolutionWidth", "I"), 0);
  avcore::LivePusherConfig d;
  // Filled beforehand to prove that a null Java string overwrites the old value with an empty one,
  // rather than leaving the field untouched.
  d.packageName = "stale";
  live_jni::ReadConfig(env_, plain, &d);
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  EXPECT_EQ(d.packageName, "");
  EXPECT_EQ(d.SDK_CACHE_PATH, "");
  EXPECT_EQ(d.fps, 25);
  EXPECT_EQ(d.resolutionWidth, 720);
  EXPECT_EQ(d.apiLevel, 21);  // the stand-in's own value
}

// Codes from each range of the event table, one without a text of its own; the texts themselves
// are the event table's (checked on their own beside it). The last one also carries the payload
// checked below.
const uint32_t kEventCodes[] = {0x0,        0x10000001, 0x30020301, 0x30030900,
                                0xf0030000, 0xf0030201, 0xf0030906};

// Returns a String field as a C++ string, with "<null>" for a null reference so that it cannot be
// mistaken for an empty text. The characters are copied into out before the release, after which
// chars is no longer valid.
std::string JavaText(JNIEnv* env, jobject object, jclass cls, const char* field) {
  auto text = static_cast<jstring>(
      env->GetObjectField(object, env->GetFieldID(cls, field, "Ljava/lang/String;")));
  if (text == nullptr) return "<null>";
  const char* chars = env->GetStringUTFChars(text, nullptr);
  std::string out = chars;
  env->ReleaseStringUTFChars(text, chars);
  env->DeleteLocalRef(text);
  return out;
}

TEST_F(PusherJniTest, EventsReachJavaOnTheEngineQueueWithTheirTexts) {
  jobject pusher = NewPusher();
  jclass cls = Pusher();
  env_->SetBooleanField(pusher, env_->GetFieldID(cls, "enableCrashHandler", "Z"), JNI_FALSE);
  const jlong handle =
      env_->CallLongMethod(pusher, env_->GetMethodID(cls, "initLive", "(Z)J"), JNI_FALSE);
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(Handle(pusher), handle);
  // The handle is the engine's address widened to a Java long; going through intptr_t fits it to
  // the platform's pointer size. The pointer may be used only until unInitLive.
  auto* engine = reinterpret_cast<engine::NativeLivePusher*>(static_cast<intptr_t>(handle));
  // All events are sent before the first is awaited. The waits below ask by code, so other events
  // the engine sends in between do not disturb them.
  for (const uint32_t code : kEventCodes) {
    engine->PluginMsgProcess(
        std::make_shared<avcore::ExEventMsg>(code, 1, 2, 3, 4, 5, 64, "first", "second"));
  }
  // The last code is awaited once in the loop and again for its payload, so awaitEvent has to keep
  // an event available after returning it.
  jmethodID await =
      env_->GetMethodID(cls, "awaitEvent", "(IJ)Lcom/vorel/live/pusher/LivePusherJNI$Event;");
  jclass event_class = env_->FindClass("com/vorel/live/pusher/LivePusherJNI$Event");
  for (const uint32_t code : kEventCodes) {
    // The call is variadic, so the casts must give exactly the int and long of the signature (IJ).
    // Codes above 0x7fffffff turn negative on the way: 0xf0030000 becomes -268238848, with the
    // same bits.
    jobject event =
        env_->CallObjectMethod(pusher, await, static_cast<jint>(code), static_cast<jlong>(10000));
    QX_ASSERT_NO_JAVA_EXCEPTION(env_);
    ASSERT_NE(event, nullptr) << std::hex << code;
    // The expected text comes from the same event table, so this checks delivery to Java and not
    // the wording.
    EXPECT_EQ(JavaText(env_, event, event_class, "text"), engine::EventText(code))
        << std::hex << code;
    // The Java side records the name of the thread it was called on; this name shows that the
    // callback ran on the engine's queue thread and not on the caller of PluginMsgProcess.
    EXPECT_EQ(JavaText(env_, event, event_class, "thread"), "live_pusher_tid");
    env_->DeleteLocalRef(event);
  }
  // The payload arrives in order: five ints, the long and the two texts.
  jobject last = env_->CallObjectMethod(pusher, await, static_cast<jint>(0xf0030906),
                                        static_cast<jlong>(1000));
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  ASSERT_NE(last, nullptr);
  // Of the values sent, 1 to 5 are the ints and 64 is the long, which travels in its own 64-bit
  // slot.
  EXPECT_EQ(env_->GetLongField(last, env_->GetFieldID(event_class, "value64", "J")), 64);
  EXPECT_EQ(JavaText(env_, last, event_class, "text1"), "first");
  EXPECT_EQ(JavaText(env_, last, event_class, "text2"), "second");

  // From here on engine points to a destroyed object and must not be used.
  env_->CallVoidMethod(pusher, env_->GetMethodID(cls, "unInitLive", "()V"));
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  // The freed engine's address must not stay in the Java field.
  EXPECT_EQ(Handle(pusher), 0);
  // With the field already 0, a second unInitLive has to pass without an exception.
  env_->CallVoidMethod(pusher, env_->GetMethodID(cls, "unInitLive", "()V"));
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
}

TEST_F(PusherJniTest, RepeatedLifeCyclesReturnToTheThreadBaseline) {
  jclass cls = Pusher();
  // Method IDs stay valid as long as the class is loaded, so one lookup serves all cycles.
  jmethodID init = env_->GetMethodID(cls, "initLive", "(Z)J");
  jmethodID preview = env_->GetMethodID(cls, "startLivePreview", "(Landroid/view/Surface;ZZ)I");
  jmethodID uninit = env_->GetMethodID(cls, "unInitLive", "()V");
  // One full life: create, init, preview without a Surface, uninit. ASSERT needs a function
  // returning void and leaves only this lambda, so the calls after a failed cycle still run.
  auto cycle = [&] {
    jobject pusher = NewPusher();
    env_->SetBooleanField(pusher, env_->GetFieldID(cls, "enableCrashHandler", "Z"), JNI_FALSE);
    const jlong handle = env_->CallLongMethod(pusher, init, JNI_FALSE);
    QX_ASSERT_NO_JAVA_EXCEPTION(env_);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(env_->CallIntMethod(pusher, preview, nullptr, JNI_TRUE, JNI_FALSE), 0);
    QX_ASSERT_NO_JAVA_EXCEPTION(env_);
    env_->CallVoidMethod(pusher, uninit);
    QX_ASSERT_NO_JAVA_EXCEPTION(env_);
    // All cycles share the test's native frame, so without this every round would leave another
    // local reference behind.
    env_->DeleteLocalRef(pusher);
  };
  // Two cycles run before the measurement, so threads that are started once and then kept count as
  // part of the baseline and not as growth.
  cycle();
  cycle();
  const int baseline = qx::test::ThreadCountSettlingAt(qx::test::ThreadCountWithoutJvm());
  // Repetition makes a leak plain: one thread left behind per cycle would put the count 20 above
  // the baseline.
  for (int i = 0; i < 20; ++i) cycle();
  EXPECT_EQ(qx::test::ThreadCountSettlingAt(baseline), baseline);
}

}  // namespace

namespace {

TEST_F(PusherJniTest, BridgesCallTheJavaObject) {
  jobject pusher = NewPusher();
  // A local reference is valid only on the thread that created it. The bridges run on another
  // thread below, so they get a global one, deleted at the end once that thread has been joined.
  jobject user = env_->NewGlobalRef(pusher);
  jclass cls = Pusher();
  const avcore::CustomFilterCallbacks filter = live_jni::FilterBridge();
  const avcore::CustomDetectorCallbacks detector = live_jni::DetectorBridge();
  // The render and detector threads are native threads, attached by the bridge.
  OutputCapture capture;
  // The thread is joined at once, so the locals captured by reference outlive it and all its
  // output is written before Finish reads the file.
  std::thread([&] {
    filter.create(user, nullptr);
    EXPECT_EQ(filter.process(7, 16, 16, 0, user), 7);  // the stand-in returns its texture
    filter.destroy(user);
    detector.create(user);
    EXPECT_EQ(detector.process(0, 1, 2, 3, 4, 5, user), 0);
    detector.destroy(user);
    filter.create(nullptr, nullptr);  // no object: nothing happens
    // 4 bytes per pixel, 3 wide and 2 high, make 24 bytes, filled with 0 to 23. All stay below
    // 128, so they compare equal after becoming signed Java bytes.
    std::vector<uint8_t> rgba(4 * 3 * 2);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i);
    avcore::SnapshotPicture picture{rgba.data(), 3, 2};
    live_jni::SnapshotBridge()(&picture, user);
    avcore::SnapshotPicture empty{rgba.data(), 0, 2};
    live_jni::SnapshotBridge()(&empty, user);  // width 0: no Java call
  }).join();
  const std::string output = capture.Finish();
  EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
  // Exactly 1: the create with a null object must not have reached this one.
  EXPECT_EQ(env_->CallIntMethod(pusher, env_->GetMethodID(cls, "beautyCreates", "()I")), 1);
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  EXPECT_EQ(env_->CallIntMethod(pusher, env_->GetMethodID(cls, "detectCreates", "()I")), 1);
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  jobject list =
      env_->CallObjectMethod(pusher, env_->GetMethodID(cls, "snapshots", "()Ljava/util/List;"));
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  jclass list_class = env_->FindClass("java/util/List");
  // Two pictures were passed but only the 3 by 2 one arrives, since the one of width 0 is dropped
  // before Java.
  ASSERT_EQ(env_->CallIntMethod(list, env_->GetMethodID(list_class, "size", "()I")), 1);
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  jobject bitmap = env_->CallObjectMethod(
      list, env_->GetMethodID(list_class, "get", "(I)Ljava/lang/Object;"), 0);
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  jclass bitmap_class = env_->FindClass("android/graphics/Bitmap");
  auto bytes = static_cast<jbyteArray>(
      env_->CallObjectMethod(bitmap, env_->GetMethodID(bitmap_class, "getPixelBytes", "()[B")));
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  // ASSERT, because the copy below reads a fixed 24 bytes and a shorter array would raise a Java
  // exception.
  ASSERT_EQ(env_->GetArrayLength(bytes), 24);
  jbyte copied[24];
  env_->GetByteArrayRegion(bytes, 0, 24, copied);
  // Equality at every index shows that the pixels reach the Bitmap with channel order and row
  // order unchanged.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(copied[i], i);
  env_->DeleteGlobalRef(user);
}

}  // namespace

namespace {

// Uses plain TEST because formatting needs no JVM. It pins the exact text a default LiveInfo
// gives, then changes a few fields to reach the other codec names.
TEST(LiveInfoTextTest, FreshRecordTexts) {
  const engine::LiveInfo fresh;
  const std::string info = live_jni::FormatPusherInfo(fresh);
  // compare on the first 7 characters ties this field to the very start of the text, unlike the
  // find calls below.
  EXPECT_EQ(info.compare(0, 7, "lisp:0,"), 0) << info;
  EXPECT_NE(info.find(",lach:1,laprf:2,"), std::string::npos) << info;
  EXPECT_NE(info.find(",lvect:h264_hard,lvebn:0,laect:0,lbfn:aac_soft,lrtt:0"), std::string::npos)
      << info;
  const std::string perf = live_jni::FormatPerformanceInfo(fresh);
  // The bars on both sides make the value match whole; a size of 20 would not pass as 2.
  EXPECT_NE(perf.find("|mVideoEncodingGopSize:2|"), std::string::npos) << perf;
  EXPECT_NE(perf.find("|mVideoEncodingHeight:2|mAudioCapturingSampleRate:0"), std::string::npos)
      << perf;
  engine::LiveInfo soft;
  // Together these two values turn h264_hard into h264_soft and aac_soft into aac_hard.
  soft.f17 = 1;
  soft.f20 = 0;
  soft.queue_text = "audio_device,marem:0";
  const std::string text = live_jni::FormatPusherInfo(soft);
  EXPECT_NE(text.find(",lvect:h264_soft,"), std::string::npos);
  EXPECT_NE(text.find(",lbfn:aac_hard,"), std::string::npos);
  // The queue text is 20 characters long, so this shows that it closes the line with nothing after
  // it.
  EXPECT_EQ(text.substr(text.size() - 20), "audio_device,marem:0");
}

}  // namespace

namespace {

// The preview opens the camera stand-in; camera settings reach it.
TEST_F(PusherJniTest, PreviewOpensTheCameraAndSettingsReachIt) {
  jobject pusher = NewPusher();
  jclass cls = Pusher();
  env_->SetBooleanField(pusher, env_->GetFieldID(cls, "enableCrashHandler", "Z"), JNI_FALSE);
  const jlong handle =
      env_->CallLongMethod(pusher, env_->GetMethodID(cls, "initLive", "(Z)J"), JNI_FALSE);
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  ASSERT_NE(handle, 0);
  // Gives the test a direct view of the engine's state and configuration beside the Java calls;
  // valid until unInitLive.
  auto* engine = reinterpret_cast<engine::NativeLivePusher*>(static_cast<intptr_t>(handle));
  EXPECT_EQ(env_->CallIntMethod(
                pusher, env_->GetMethodID(cls, "startLivePreview", "(Landroid/view/Surface;ZZ)I"),
                nullptr, JNI_TRUE, JNI_FALSE),
            0);
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  // Read straight after the call, so the state must already have changed when startLivePreview
  // returns.
  EXPECT_EQ(engine->state(), engine::kStatePreviewing);
  // Each switch flips the camera: the position reads 1 after the first call and 0 after the
  // second.
  EXPECT_EQ(env_->CallIntMethod(pusher, env_->GetMethodID(cls, "switchLiveCamera", "()I")), 0);
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  EXPECT_EQ(engine->ConfigSnapshot().cameraPosition, 1);
  EXPECT_EQ(env_->CallIntMethod(pusher, env_->GetMethodID(cls, "switchLiveCamera", "()I")), 0);
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  EXPECT_EQ(engine->ConfigSnapshot().cameraPosition, 0);
  EXPECT_EQ(env_->CallIntMethod(pusher, env_->GetMethodID(cls, "stopLivePreview", "()I")), 0);
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  jmethodID await =
      env_->GetMethodID(cls, "awaitEvent", "(IJ)Lcom/vorel/live/pusher/LivePusherJNI$Event;");
  // Awaited before unInitLive, while the engine that delivers the event still exists; a null
  // result would mean it did not arrive.
  jobject stopped = env_->CallObjectMethod(pusher, await, static_cast<jint>(0xf0030203),
                                           static_cast<jlong>(10000));
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  EXPECT_NE(stopped, nullptr);
  env_->CallVoidMethod(pusher, env_->GetMethodID(cls, "unInitLive", "()V"));
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
}

}  // namespace
