#include "media_core/common/crash/crash_signal_handler.h"

#include <dirent.h>
#include <setjmp.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/log/logging.h"
#include "tests/support/crash_reports.h"
#include "tests/support/media_tools.h"

// Outside any namespace and not inlined, so that the report's frame can be checked against the
// symbol table.
volatile uintptr_t qx_crash_test_address = 0x10;
extern "C" __attribute__((noinline)) void qx_crash_test_fault() {
  *reinterpret_cast<volatile int*>(qx_crash_test_address) = 1;
}
extern "C" __attribute__((noinline)) void qx_crash_test_fault_in_libc() {
  void* (*volatile fill)(void*, int, size_t) = &memset;
  fill(reinterpret_cast<void*>(0x10), 0, 64);
}
extern "C" __attribute__((noinline)) void qx_crash_test_abort() { abort(); }
// The same fault after a second engine installed the handlers with its own settings and left.
char qx_crash_test_other_dir[512];
extern "C" __attribute__((noinline)) void qx_crash_test_fault_after_a_newer_install_left() {
  crash::CrashHandlerSettings other;
  other.directory = qx_crash_test_other_dir;
  other.session = "ZzYy9876";
  other.sdk_version = "1.0.0";
  const int id = crash::InstallCrashSignalHandlers(other);
  if (id == 0) _exit(6);
  crash::UninstallCrashSignalHandlers(id);
  qx_crash_test_fault();
}
// The same fault on eight threads at once.
std::atomic<bool> qx_crash_test_go{false};
extern "C" __attribute__((noinline)) void qx_crash_test_fault_on_many_threads() {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] {
      while (!qx_crash_test_go.load()) {
      }
      qx_crash_test_fault();
    });
  }
  qx_crash_test_go.store(true);
  for (std::thread& thread : threads) thread.join();
}
// A fault in the C library, which the previous handler takes and aborts on, while another
// thread faults into that handler and leaves it (as the Java runtime's null checks and safepoint
// polls do on other threads); see AbortingPreviousHandler.
std::atomic<pid_t> qx_crash_test_aborting_tid{0};
std::atomic<pid_t> qx_crash_test_other_tid{0};
std::atomic<bool> qx_crash_test_in_previous{false};
std::atomic<bool> qx_crash_test_other_done{false};
sigjmp_buf qx_crash_test_other_jump;
extern "C" __attribute__((noinline)) void qx_crash_test_abort_while_others_pass_on() {
  qx_crash_test_aborting_tid = static_cast<pid_t>(syscall(SYS_gettid));
  std::thread other([] {
    qx_crash_test_other_tid = static_cast<pid_t>(syscall(SYS_gettid));
    while (!qx_crash_test_in_previous.load()) {
    }
    if (sigsetjmp(qx_crash_test_other_jump, 1) == 0) {
      void* (*volatile fill)(void*, int, size_t) = &memset;
      fill(reinterpret_cast<void*>(qx_crash_test_address), 0, 64);
    }
    qx_crash_test_other_done.store(true);
  });
  // The process ends in the abort, before a join could run.
  other.detach();
  void* (*volatile fill)(void*, int, size_t) = &memset;
  fill(reinterpret_cast<void*>(qx_crash_test_address), 0, 64);
  // Work after the call keeps this frame on the stack (no tail call).
  qx_crash_test_address = qx_crash_test_address + 1;
}
// The same fault in a process with some 20000 mappings (a large application has thousands):
// every other page of one region is made inaccessible, so that none of them merge.
extern "C" __attribute__((noinline)) void qx_crash_test_fault_among_many_mappings() {
  constexpr size_t kPages = 20000;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* region = mmap(nullptr, kPages * page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) _exit(4);
  for (size_t i = 0; i < kPages; i += 2) {
    if (mprotect(static_cast<char*>(region) + i * page, page, PROT_NONE) != 0) _exit(5);
  }
  void* (*volatile fill)(void*, int, size_t) = &memset;
  fill(reinterpret_cast<void*>(qx_crash_test_address), 0, 64);
  // Work after the call keeps this frame on the stack (no tail call).
  qx_crash_test_address = qx_crash_test_address + 1;
}
// Deeper without end (the bound is never reached before the stack is).
volatile int qx_crash_test_depth_limit = 1 << 30;
extern "C" __attribute__((noinline)) int qx_crash_test_recurse(int depth) {
  volatile char frame[256];
  frame[depth & 255] = static_cast<char>(depth);
  if (depth >= qx_crash_test_depth_limit) return frame[0];
  return qx_crash_test_recurse(depth + 1) + frame[0];
}
// A stack overflow on a thread of the library's kind (which sets up its alternate stack).
extern "C" __attribute__((noinline)) void qx_crash_test_overflow_on_thread() {
  std::thread([] {
    crash::EnsureAlternateSignalStack();
    qx_crash_test_recurse(0);
  }).join();
}

namespace crash {
namespace {

// Previous handler of the children: records that it ran by its exit code.
void PreviousHandler(int) { _exit(42); }

// The same, but a fault of qx_crash_test_abort_while_others_pass_on's other thread is left
// again, and one of its first thread aborts once the other thread has come and gone.
void AbortingPreviousHandler(int signal) {
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (signal == SIGSEGV && tid == qx_crash_test_other_tid) {
    siglongjmp(qx_crash_test_other_jump, 1);
  }
  if (signal == SIGSEGV && tid == qx_crash_test_aborting_tid) {
    qx_crash_test_in_previous.store(true);
    while (!qx_crash_test_other_done.load()) {
    }
    abort();
  }
  _exit(42);
}

struct Outcome {
  int status = 0;
  std::vector<std::string> reports;
  std::string report;
};

// Runs `crash` in a forked child with the handlers installed over `previous` (null: the
// default action) and collects what it left.
Outcome RunChild(void (*crash)(), void (*previous)(int), const std::string& dir) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (const int signal : kCrashSignals) {
      struct sigaction action;
      memset(&action, 0, sizeof(action));
      action.sa_handler = previous != nullptr ? previous : SIG_DFL;
      sigaction(signal, &action, nullptr);
    }
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    CrashHandlerSettings settings;
    settings.directory = dir;
    settings.session = "AbCd1234";
    settings.sdk_version = "9.8.7";
    if (!InstallCrashSignalHandlers(settings)) _exit(3);
    RTC_LOG(LS_INFO) << "the line before the crash";
    crash();
    _exit(0);
  }
  Outcome outcome;
  waitpid(pid, &outcome.status, 0);
  outcome.reports = qx::test::CrashReports(dir + "crash");
  if (outcome.reports.size() == 1)
    outcome.report = qx::test::ReadFile(dir + "crash/" + outcome.reports[0]).value_or("");
  return outcome;
}

TEST(CrashSignalHandlerDeathTest, AFaultInOurCodeLeavesOneReportNamingTheFrame) {
  qx::test::TempDir temp("qx_crash_fault");
  const std::string dir = temp.path() + "/";
  const Outcome outcome = RunChild(&qx_crash_test_fault, nullptr, dir);
  // The default action ends it (a sanitizer's own handler would exit instead).
  EXPECT_TRUE(WIFSIGNALED(outcome.status) || WEXITSTATUS(outcome.status) != 0);
  ASSERT_EQ(outcome.reports.size(), 1u);
  EXPECT_TRUE(std::regex_match(outcome.reports[0],
                               std::regex(R"(Crash_Signal_AbCd1234_\d+_\d{8}-\d{6}\.log)")))
      << outcome.reports[0];
  const std::string& report = outcome.report;
  EXPECT_NE(report.find("sdk version: 9.8.7\n"), std::string::npos) << report;
  EXPECT_NE(report.find("session: AbCd1234\n"), std::string::npos);
  EXPECT_NE(report.find("signal: 11 SIGSEGV  code: 1 SEGV_MAPERR  fault address: 0x10\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("the line before the crash"), std::string::npos);
  EXPECT_NE(report.find("end of report\n"), std::string::npos);
  // Frame 0 is the faulting function: this program at an offset inside qx_crash_test_fault.
  std::smatch frame;
  ASSERT_TRUE(
      std::regex_search(report, frame, std::regex(R"(  #00 pc 0x[0-9a-f]+ (\S+) \+0x([0-9a-f]+))")))
      << report;
  EXPECT_EQ(frame[1].str(), "common_crash_test");
  uint64_t begin = 0;
  uint64_t end = 0;
  ASSERT_TRUE(qx::test::SymbolRange("qx_crash_test_fault", &begin, &end));
  const uint64_t offset = std::stoull(frame[2].str(), nullptr, 16);
  EXPECT_GE(offset, begin) << report;
  EXPECT_LT(offset, end) << report;
}

// Threads that crash while another's crash is being reported wait for its report before the
// process ends.
TEST(CrashSignalHandlerDeathTest, CrashesOnSeveralThreadsAtOnceLeaveOneCompleteReport) {
  for (int round = 0; round < 3; ++round) {
    qx::test::TempDir temp("qx_crash_threads");
    const Outcome outcome =
        RunChild(&qx_crash_test_fault_on_many_threads, nullptr, temp.path() + "/");
    EXPECT_TRUE(WIFSIGNALED(outcome.status) || WEXITSTATUS(outcome.status) != 0);
    ASSERT_EQ(outcome.reports.size(), 1u) << round;
    EXPECT_NE(outcome.report.find("signal: 11 SIGSEGV  code: 1 SEGV_MAPERR  fault address: 0x10\n"),
              std::string::npos)
        << outcome.report;
    EXPECT_NE(outcome.report.find("end of report\n"), std::string::npos) << outcome.report;
  }
}

// An engine that leaves takes its settings along: the one still there reports under its own
// session, into its own directory.
TEST(CrashSignalHandlerDeathTest, TheEngineLeftReportsUnderItsOwnSettings) {
  qx::test::TempDir temp("qx_crash_engines");
  const std::string dir = temp.path() + "/first/";
  const std::string other_dir = temp.path() + "/second/";
  snprintf(qx_crash_test_other_dir, sizeof(qx_crash_test_other_dir), "%s", other_dir.c_str());
  const Outcome outcome = RunChild(&qx_crash_test_fault_after_a_newer_install_left, nullptr, dir);
  EXPECT_TRUE(qx::test::CrashReports(other_dir + "crash").empty());
  ASSERT_EQ(outcome.reports.size(), 1u) << outcome.status;
  EXPECT_TRUE(std::regex_match(outcome.reports[0],
                               std::regex(R"(Crash_Signal_AbCd1234_\d+_\d{8}-\d{6}\.log)")))
      << outcome.reports[0];
  EXPECT_NE(outcome.report.find("sdk version: 9.8.7\n"), std::string::npos) << outcome.report;
}

// The mappings are read at the crash however many there are: every frame names its module.
TEST(CrashSignalHandlerDeathTest, EveryFrameNamesItsModuleAmongManyMappings) {
  qx::test::TempDir temp("qx_crash_mappings");
  const std::string dir = temp.path() + "/";
  const Outcome outcome = RunChild(&qx_crash_test_fault_among_many_mappings, nullptr, dir);
  ASSERT_EQ(outcome.reports.size(), 1u) << outcome.status;
  const std::string& report = outcome.report;
  EXPECT_EQ(report.find("<anonymous>"), std::string::npos) << report;
  // The C library's memset faulted (a sanitizer's interceptor may stand between), called from
  // this program.
  const std::regex line(R"(  #(\d\d) pc 0x[0-9a-f]+ (\S+) \+0x([0-9a-f]+) )");
  uint64_t begin = 0;
  uint64_t end = 0;
  ASSERT_TRUE(qx::test::SymbolRange("qx_crash_test_fault_among_many_mappings", &begin, &end));
  std::string first_module;
  bool caller_found = false;
  for (std::sregex_iterator it(report.begin(), report.end(), line), stop; it != stop; ++it) {
    if ((*it)[1].str() == "00") first_module = (*it)[2].str();
    const uint64_t offset = std::stoull((*it)[3].str(), nullptr, 16);
    if ((*it)[2].str() == "common_crash_test" && offset > begin && offset <= end) {
      caller_found = true;
    }
  }
  EXPECT_FALSE(first_module.empty()) << report;
  EXPECT_NE(first_module, "common_crash_test") << report;
  EXPECT_TRUE(caller_found) << report;
}

// The previous handler's abort is reported with the frames of the fault it took, although other
// threads went through that handler meanwhile.
TEST(CrashSignalHandlerDeathTest, AnAbortOfThePreviousHandlerShowsTheFaultItTook) {
  qx::test::TempDir temp("qx_crash_nested");
  const std::string dir = temp.path() + "/";
  const Outcome outcome =
      RunChild(&qx_crash_test_abort_while_others_pass_on, &AbortingPreviousHandler, dir);
  EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 42) << outcome.status;
  ASSERT_EQ(outcome.reports.size(), 1u);
  const std::string& report = outcome.report;
  EXPECT_NE(report.find("signal: 6 SIGABRT"), std::string::npos) << report;
  EXPECT_NE(report.find("raised while the previous handler handled SIGSEGV\n"), std::string::npos)
      << report;
  // The first frame is the fault's (memset, or a sanitizer's interceptor), not the abort's.
  std::smatch first;
  ASSERT_TRUE(
      std::regex_search(report, first, std::regex(R"(  #00 pc 0x[0-9a-f]+ (\S+) \+0x[0-9a-f]+ )")))
      << report;
  EXPECT_NE(first[1].str(), "common_crash_test") << report;
  uint64_t begin = 0;
  uint64_t end = 0;
  ASSERT_TRUE(qx::test::SymbolRange("qx_crash_test_abort_while_others_pass_on", &begin, &end));
  const std::regex frame(R"(  #(\d\d) pc 0x[0-9a-f]+ common_crash_test \+0x([0-9a-f]+) )");
  std::string caller_frame;
  for (std::sregex_iterator it(report.begin(), report.end(), frame), stop; it != stop; ++it) {
    const uint64_t offset = std::stoull((*it)[2].str(), nullptr, 16);
    if (offset > begin && offset <= end) {
      caller_frame = (*it)[1].str();
      break;
    }
  }
  // Right under the C library's frame (and an interceptor's).
  EXPECT_TRUE(caller_frame == "01" || caller_frame == "02") << report;
}

// Which signals leave a report and which handler runs after ours.
TEST(CrashSignalHandlerDeathTest, ReportsOnlyCrashesWithOurFramesAndPassesTheSignalOn) {
  struct Case {
    const char* name;
    void (*crash)();
    bool previous_handler;
    bool report;
    const char* signal_line;
  } cases[] = {
      // Ours: reported, then the previous handler runs.
      {"fault, previous handler", &qx_crash_test_fault, true, true, "signal: 11 SIGSEGV"},
      // Another module's fault with a handler before us is that handler's (the JVM's null
      // checks): passed on untouched.
      {"libc fault, previous handler", &qx_crash_test_fault_in_libc, true, false, nullptr},
      // Without one, the stack shows our frame under libc's: reported.
      {"libc fault, default", &qx_crash_test_fault_in_libc, false, true, "signal: 11 SIGSEGV"},
      {"abort, default", &qx_crash_test_abort, false, true, "signal: 6 SIGABRT"},
      // Only the alternate stack leaves room for the handler after an overflow.
      {"stack overflow, default", &qx_crash_test_overflow_on_thread, false, true,
       "signal: 11 SIGSEGV"},
  };
  for (const Case& c : cases) {
    qx::test::TempDir temp("qx_crash_case");
    const std::string dir = temp.path() + "/";
    const Outcome outcome = RunChild(c.crash, c.previous_handler ? &PreviousHandler : nullptr, dir);
    if (c.previous_handler) {
      EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 42) << c.name;
    } else {
      EXPECT_FALSE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << c.name;
    }
    ASSERT_EQ(outcome.reports.size(), c.report ? 1u : 0u) << c.name;
    if (c.report) {
      EXPECT_NE(outcome.report.find(c.signal_line), std::string::npos) << c.name << outcome.report;
      EXPECT_NE(outcome.report.find("common_crash_test"), std::string::npos) << outcome.report;
    }
  }
}

TEST(CrashSignalHandlerTest, UninstallPutsThePreviousHandlersBack) {
  struct sigaction before[6];
  for (int i = 0; i < 6; ++i) ASSERT_EQ(sigaction(kCrashSignals[i], nullptr, &before[i]), 0);
  qx::test::TempDir temp("qx_crash_install");
  CrashHandlerSettings settings;
  settings.directory = temp.path() + "/";
  settings.session = "s";
  const int first = InstallCrashSignalHandlers(settings);
  ASSERT_NE(first, 0);
  const int second = InstallCrashSignalHandlers(settings);  // a second engine
  ASSERT_NE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(CrashSignalHandlerInstalls(), 2);
  auto ours = [](int signal) {
    struct sigaction now;
    sigaction(signal, nullptr, &now);
    return (now.sa_flags & SA_SIGINFO) && (now.sa_flags & SA_ONSTACK);
  };
  for (const int signal : kCrashSignals) EXPECT_TRUE(ours(signal)) << signal;
  stack_t alt;
  ASSERT_EQ(sigaltstack(nullptr, &alt), 0);
  EXPECT_FALSE(alt.ss_flags & SS_DISABLE);
  UninstallCrashSignalHandlers(first);
  for (const int signal : kCrashSignals) EXPECT_TRUE(ours(signal)) << signal;
  UninstallCrashSignalHandlers(first);  // already undone: no effect
  EXPECT_EQ(CrashSignalHandlerInstalls(), 1);
  for (const int signal : kCrashSignals) EXPECT_TRUE(ours(signal)) << signal;
  UninstallCrashSignalHandlers(second);
  EXPECT_EQ(CrashSignalHandlerInstalls(), 0);
  for (int i = 0; i < 6; ++i) {
    struct sigaction after;
    ASSERT_EQ(sigaction(kCrashSignals[i], nullptr, &after), 0);
    // The C library adds its restorer flag to whatever it installs.
    constexpr int kRestorer = 0x04000000;
    EXPECT_EQ(after.sa_flags & ~kRestorer, before[i].sa_flags & ~kRestorer) << kCrashSignals[i];
    EXPECT_EQ(reinterpret_cast<void*>(after.sa_sigaction),
              reinterpret_cast<void*>(before[i].sa_sigaction))
        << kCrashSignals[i];
  }
  UninstallCrashSignalHandlers(second);  // one too many: no effect
  EXPECT_EQ(CrashSignalHandlerInstalls(), 0);
  // Nothing was written without a crash.
  EXPECT_TRUE(qx::test::CrashReports(settings.directory + "crash").empty());
}

}  // namespace
}  // namespace crash
