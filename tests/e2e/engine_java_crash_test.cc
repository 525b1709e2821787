// The crash handler in a JVM that runs the library: children of this test start their own JVM,
// initialise a pusher with the crash handler on and then crash in native code, provoke the
// runtime's own null-pointer faults, or start again and take the report's announcement. Each
// child is this program started again with "--child <mode> <directory>".
#include <dirent.h>
#include <jni.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/crash/crash_signal_handler.h"
#include "tests/support/crash_reports.h"
#include "tests/support/jvm_fixture.h"
#include "tests/support/media_tools.h"

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

// Not inlined and outside any namespace, so that the report's frame can be checked against the
// symbol table.
volatile uintptr_t qx_e2e_crash_address = 0x18;
extern "C" __attribute__((noinline)) void qx_e2e_crash_fault() {
  *reinterpret_cast<volatile int*>(qx_e2e_crash_address) = 1;
}

// A fault inside the C library, called from our code: the runtime's handler, installed before
// ours, gets it first.
extern "C" __attribute__((noinline)) void qx_e2e_crash_in_libc() {
  void* (*volatile fill)(void*, int, size_t) = &memset;
  fill(reinterpret_cast<void*>(qx_e2e_crash_address), 0, 64);
  // Work after the call keeps this frame on the stack (no tail call).
  qx_e2e_crash_address = qx_e2e_crash_address + 1;
}

namespace {

constexpr int kEventCrashReport = static_cast<int>(0xf003090c);
constexpr int kEventInitDone = static_cast<int>(0xf0030201);

// ---- the children ------------------------------------------------------------------------------

struct Pusher {
  JNIEnv* env;
  jclass cls;
  jobject object;
};

Pusher InitPusher(const std::string& dir) {
  JNIEnv* env = qx::test::JvmEnv();
  if (JNI_OnLoad(qx::test::Jvm(), nullptr) != 0x10004) {
    fprintf(stderr, "JNI_OnLoad failed\n");
    _exit(10);
  }
  jclass cls = env->FindClass("com/vorel/live/pusher/LivePusherJNI");
  jstring path = env->NewStringUTF(dir.c_str());
  env->SetStaticObjectField(cls, env->GetStaticFieldID(cls, "SDK_CACHE_PATH", "Ljava/lang/String;"),
                            path);
  jobject object = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
  env->SetBooleanField(object, env->GetFieldID(cls, "enableCrashHandler", "Z"), JNI_TRUE);
  const jlong handle =
      env->CallLongMethod(object, env->GetMethodID(cls, "initLive", "(Z)J"), JNI_FALSE);
  if (env->ExceptionCheck() || handle == 0) {
    fprintf(stderr, "initLive failed\n");
    _exit(11);
  }
  jobject done = env->CallObjectMethod(
      object,
      env->GetMethodID(cls, "awaitEvent", "(IJ)Lcom/vorel/live/pusher/LivePusherJNI$Event;"),
      kEventInitDone, static_cast<jlong>(10000));
  if (done == nullptr) {
    fprintf(stderr, "no init event\n");
    _exit(12);
  }
  return {env, cls, object};
}

void UnInitPusher(const Pusher& p) {
  p.env->CallVoidMethod(p.object, p.env->GetMethodID(p.cls, "unInitLive", "()V"));
}

std::string EventText(JNIEnv* env, jobject event, const char* field) {
  jclass cls = env->GetObjectClass(event);
  auto text = static_cast<jstring>(
      env->GetObjectField(event, env->GetFieldID(cls, field, "Ljava/lang/String;")));
  if (text == nullptr) return "<null>";
  const char* chars = env->GetStringUTFChars(text, nullptr);
  std::string out = chars;
  env->ReleaseStringUTFChars(text, chars);
  return out;
}

int CountEvents(const Pusher& p, int code) {
  jclass probe = p.env->FindClass("qx/test/engine/CrashProbe");
  return p.env->CallStaticIntMethod(
      probe,
      p.env->GetStaticMethodID(probe, "countEvents", "(Lcom/vorel/live/pusher/LivePusherJNI;I)I"),
      p.object, code);
}

// Initialises a pusher and crashes in native code.
int ChildCrash(const std::string& dir) {
  InitPusher(dir);
  printf("initialised\n");
  fflush(stdout);
  qx_e2e_crash_fault();
  return 20;
}

// The same, in the C library called from native code.
int ChildCrashInLibc(const std::string& dir) {
  InitPusher(dir);
  printf("initialised\n");
  fflush(stdout);
  qx_e2e_crash_in_libc();
  return 20;
}

// Initialises a pusher and prints the crash announcements it got: "announced N <text1> <text2>".
int ChildAnnounce(const std::string& dir) {
  Pusher p = InitPusher(dir);
  jobject event = p.env->CallObjectMethod(
      p.object,
      p.env->GetMethodID(p.cls, "awaitEvent", "(IJ)Lcom/vorel/live/pusher/LivePusherJNI$Event;"),
      kEventCrashReport, static_cast<jlong>(1000));
  // The announcements go out during initialisation, before the init event; a second one would
  // have arrived by now.
  const int count = CountEvents(p, kEventCrashReport);
  if (event != nullptr) {
    printf("announced %d %s %s\n", count, EventText(p.env, event, "text1").c_str(),
           EventText(p.env, event, "text2").c_str());
  } else {
    printf("announced %d\n", count);
  }
  UnInitPusher(p);
  return 0;
}

bool SameAction(const struct sigaction& a, const struct sigaction& b) {
  constexpr int kRestorer = 0x04000000;  // the C library adds it to what it installs
  return (a.sa_flags & ~kRestorer) == (b.sa_flags & ~kRestorer) &&
         reinterpret_cast<void*>(a.sa_sigaction) == reinterpret_cast<void*>(b.sa_sigaction);
}

// With the handler installed the runtime's null checks keep working; after unInitLive the
// handlers from before are back. Prints what it found; 0 when all was well.
int ChildNullChecks(const std::string& dir) {
  JNIEnv* env = qx::test::JvmEnv();
  struct sigaction before[6];
  for (int i = 0; i < 6; ++i) sigaction(crash::kCrashSignals[i], nullptr, &before[i]);
  Pusher p = InitPusher(dir);
  int failures = 0;
  for (int i = 0; i < 6; ++i) {
    struct sigaction now;
    sigaction(crash::kCrashSignals[i], nullptr, &now);
    if (SameAction(now, before[i])) {
      printf("signal %d: not installed\n", crash::kCrashSignals[i]);
      ++failures;
    }
  }
  jclass probe = env->FindClass("qx/test/engine/CrashProbe");
  jmethodID provoke = env->GetStaticMethodID(probe, "provokeNullPointers", "(I)I");
  constexpr int kRounds = 2000000;
  const int caught = env->CallStaticIntMethod(probe, provoke, kRounds);
  if (env->ExceptionCheck() || caught != kRounds / 2) {
    printf("caught %d of %d null pointers\n", caught, kRounds / 2);
    ++failures;
  }
  const uint64_t passed_on = crash::CrashSignalsPassedOn();
  printf("faults passed on to the runtime: %llu\n", static_cast<unsigned long long>(passed_on));
  if (passed_on == 0) ++failures;
  UnInitPusher(p);
  for (int i = 0; i < 6; ++i) {
    struct sigaction now;
    sigaction(crash::kCrashSignals[i], nullptr, &now);
    if (!SameAction(now, before[i])) {
      printf("signal %d: not restored\n", crash::kCrashSignals[i]);
      ++failures;
    }
  }
  printf("failures %d\n", failures);
  return failures == 0 ? 0 : 30;
}

int RunChild(const std::string& mode, const std::string& dir) {
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (mode == "crash") return ChildCrash(dir);
  if (mode == "crash-in-libc") return ChildCrashInLibc(dir);
  if (mode == "announce") return ChildAnnounce(dir);
  if (mode == "null-checks") return ChildNullChecks(dir);
  return 2;
}

// ---- the tests
// -----------------------------------------------------------------------------------

qx::test::CommandResult Child(const std::string& mode, const qx::test::TempDir& dir) {
  qx::test::RunOptions options;
  // The runtime's own crash log and replay files land in the child's working directory.
  options.cwd = dir.path();
  options.timeout = std::chrono::seconds(120);
  return qx::test::RunCommand({qx::test::SelfPath(), "--child", mode, dir.path() + "/cache"},
                              options);
}

// A native crash leaves one report naming the crashing frame; the next start announces it once,
// with its session and time, and the one after announces nothing.
TEST(JavaCrashTest, ANativeCrashIsReportedAndAnnouncedOnce) {
  qx::test::TempDir dir("qx_java_crash");
  const qx::test::CommandResult crashed = Child("crash", dir);
  ASSERT_TRUE(crashed.started) << crashed.error;
  ASSERT_NE(crashed.out.find("initialised"), std::string::npos) << crashed.out << crashed.err;
  EXPECT_NE(crashed.exit_code, 0);
  const std::string reports_dir = dir.path() + "/cache/crash/";
  const std::vector<std::string> reports = qx::test::CrashReports(reports_dir);
  ASSERT_EQ(reports.size(), 1u) << crashed.out << crashed.err;
  std::smatch name;
  ASSERT_TRUE(std::regex_match(
      reports[0], name, std::regex(R"(Crash_Signal_([A-Za-z0-9]{8})_\d+_(\d{8}-\d{6})\.log)")))
      << reports[0];
  const std::string session = name[1];
  const std::string time = name[2];
  std::ifstream in(reports_dir + reports[0]);
  std::stringstream text;
  text << in.rdbuf();
  const std::string report = text.str();
  EXPECT_NE(report.find("sdk version: 4.4.1\n"), std::string::npos) << report;
  EXPECT_NE(report.find("signal: 11 SIGSEGV  code: 1 SEGV_MAPERR  fault address: 0x18\n"),
            std::string::npos)
      << report;
  // The engine's own lines of the initialisation are among the last lines.
  EXPECT_NE(report.find("pusher init with config success"), std::string::npos) << report;
  std::smatch frame;
  ASSERT_TRUE(
      std::regex_search(report, frame, std::regex(R"(  #00 pc 0x[0-9a-f]+ (\S+) \+0x([0-9a-f]+))")))
      << report;
  EXPECT_EQ(frame[1].str(), "engine_java_crash_test");
  uint64_t begin = 0;
  uint64_t end = 0;
  ASSERT_TRUE(qx::test::SymbolRange("qx_e2e_crash_fault", &begin, &end));
  const uint64_t offset = std::stoull(frame[2].str(), nullptr, 16);
  EXPECT_GE(offset, begin) << report;
  EXPECT_LT(offset, end) << report;

  const qx::test::CommandResult second = Child("announce", dir);
  ASSERT_TRUE(second.ok()) << second.out << second.err;
  EXPECT_NE(second.out.find("announced 1 " + session + " " + time + "\n"), std::string::npos)
      << second.out;
  const qx::test::CommandResult third = Child("announce", dir);
  ASSERT_TRUE(third.ok()) << third.out << third.err;
  EXPECT_NE(third.out.find("announced 0\n"), std::string::npos) << third.out;
  EXPECT_TRUE(qx::test::CrashReports(reports_dir).empty());
}

// A fault in the C library called from native code goes to the runtime's handler first, which
// takes it for a crash and aborts: the abort's report shows the frames of the first fault, the C
// library's and ours below it.
TEST(JavaCrashTest, AFaultTheRuntimeTakesFirstIsReportedWhenItAborts) {
  qx::test::TempDir dir("qx_java_crash_libc");
  const qx::test::CommandResult crashed = Child("crash-in-libc", dir);
  ASSERT_NE(crashed.out.find("initialised"), std::string::npos) << crashed.out << crashed.err;
  EXPECT_NE(crashed.exit_code, 0);
  const std::string reports_dir = dir.path() + "/cache/crash/";
  const std::vector<std::string> reports = qx::test::CrashReports(reports_dir);
  ASSERT_EQ(reports.size(), 1u) << crashed.out << crashed.err;
  const std::string report = qx::test::ReadFile(reports_dir + reports[0]).value_or("");
  EXPECT_NE(report.find("signal: 6 SIGABRT"), std::string::npos) << report;
  EXPECT_NE(report.find("raised while the previous handler handled SIGSEGV"), std::string::npos)
      << report;
  std::smatch frames;
  ASSERT_TRUE(std::regex_search(
      report, frames,
      std::regex(R"(  #00 pc 0x[0-9a-f]+ libc\.so\.6 \+0x[0-9a-f]+ \S+\n  #01 pc 0x[0-9a-f]+ )"
                 R"(engine_java_crash_test \+0x([0-9a-f]+) )")))
      << report;
  uint64_t begin = 0;
  uint64_t end = 0;
  ASSERT_TRUE(qx::test::SymbolRange("qx_e2e_crash_in_libc", &begin, &end));
  const uint64_t offset = std::stoull(frames[1].str(), nullptr, 16);
  EXPECT_GT(offset, begin) << report;
  EXPECT_LE(offset, end) << report;
}

// The runtime's null checks fault into its own handler through ours; unInitLive puts the
// handlers from before back.
TEST(JavaCrashTest, NullChecksKeepWorkingAndUninitRestoresTheHandlers) {
  qx::test::TempDir dir("qx_java_npe");
  const qx::test::CommandResult result = Child("null-checks", dir);
  EXPECT_TRUE(result.ok()) << result.out << result.err;
  EXPECT_NE(result.out.find("failures 0"), std::string::npos) << result.out;
  EXPECT_TRUE(qx::test::CrashReports(dir.path() + "/cache/crash/").empty());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--child") == 0) return RunChild(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
