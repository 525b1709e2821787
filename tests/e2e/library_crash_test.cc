// The crash handler of the built library in a real Java launcher, as an application loads it
// (System.loadLibrary): a SIGSEGV sent from outside to the engine's queue thread leaves one
// report that names the library's frames, and the next start of the application announces it
// once. Runs java as an outside program, so the sanitizer stages (whose library would need their
// runtime preloaded into java) leave it out.
#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/crash_reports.h"
#include "tests/support/media_tools.h"

namespace {

std::vector<std::string> JavaCommand(const std::string& cache, bool wait) {
  std::vector<std::string> argv = {QX_JAVA,
                                   "-XX:-UsePerfData",
                                   "-Xmx256m",
                                   std::string("-Djava.library.path=") + QX_LIBRARY_DIR,
                                   "-cp",
                                   QX_JAVA_JAR,
                                   "qx.test.engine.CrashProbe",
                                   cache};
  if (wait) argv.push_back("wait");
  return argv;
}

// The kernel id of the thread of `pid` named `name`, or 0.
pid_t ThreadNamed(pid_t pid, const std::string& name) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  pid_t found = 0;
  if (DIR* dir = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const auto comm = qx::test::ReadFile(tasks + "/" + entry->d_name + "/comm");
      if (comm && *comm == name + "\n") found = static_cast<pid_t>(std::stoi(entry->d_name));
    }
    closedir(dir);
  }
  return found;
}

TEST(LibraryCrashTest, ASegvSentToTheEngineThreadIsReportedAndAnnouncedOnce) {
  qx::test::TempDir dir("qx_library_crash");
  const std::string cache = dir.path() + "/cache";
  qx::test::SpawnOptions options;
  options.stdout_path = dir.File("out.txt");
  options.stderr_path = dir.File("err.txt");
  // The runtime writes its own crash log into its working directory.
  options.cwd = dir.path();
  std::string error;
  auto java = qx::test::ChildProcess::Spawn(JavaCommand(cache, true), options, &error);
  ASSERT_NE(java, nullptr) << error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (qx::test::ReadFile(dir.File("out.txt")).value_or("").find("initialised") ==
             std::string::npos &&
         std::chrono::steady_clock::now() < deadline && java->Running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(qx::test::ReadFile(dir.File("out.txt")).value_or("").find("initialised, announced 0"),
            std::string::npos)
      << qx::test::ReadFile(dir.File("err.txt")).value_or("");
  const pid_t tid = ThreadNamed(java->pid(), "live_pusher_tid");
  ASSERT_NE(tid, 0);
  ASSERT_EQ(syscall(SYS_tgkill, java->pid(), tid, SIGSEGV), 0);
  const auto exit_code = java->WaitFor(std::chrono::seconds(60));
  ASSERT_TRUE(exit_code.has_value());
  EXPECT_NE(*exit_code, 0);

  const std::vector<std::string> reports = qx::test::CrashReports(cache + "/crash");
  ASSERT_EQ(reports.size(), 1u) << qx::test::ReadFile(dir.File("out.txt")).value_or("");
  std::smatch name;
  ASSERT_TRUE(std::regex_match(
      reports[0], name, std::regex(R"(Crash_Signal_([A-Za-z0-9]{8})_\d+_(\d{8}-\d{6})\.log)")));
  const std::string report = qx::test::ReadFile(cache + "/crash/" + reports[0]).value_or("");
  EXPECT_NE(report.find("signal: 11 SIGSEGV  code: -6 SI_TKILL"), std::string::npos) << report;
  EXPECT_NE(report.find("thread: " + std::to_string(tid) + " \"live_pusher_tid\""),
            std::string::npos)
      << report;
  // The library's frames name their module and offset; the offsets lie in the engine queue
  // thread's own code, its loop waiting for work.
  const std::string library = std::string(QX_LIBRARY_DIR) + "/libquirnaplex.so";
  const std::regex frame(R"(  #\d\d pc 0x[0-9a-f]+ libquirnaplex\.so \+0x([0-9a-f]+) )");
  std::vector<std::string> symbols;
  for (std::sregex_iterator it(report.begin(), report.end(), frame), end; it != end; ++it) {
    symbols.push_back(qx::test::SymbolAt(library, std::stoull((*it)[1].str(), nullptr, 16)));
  }
  ASSERT_FALSE(symbols.empty()) << report;
  EXPECT_TRUE(std::any_of(symbols.begin(), symbols.end(),
                          [](const std::string& symbol) {
                            return symbol.find("TaskBaseFixedThread4Loop") != std::string::npos;
                          }))
      << ::testing::PrintToString(symbols) << report;

  qx::test::RunOptions run;
  run.cwd = dir.path();
  run.timeout = std::chrono::seconds(60);
  const auto second = qx::test::RunCommand(JavaCommand(cache, false), run);
  ASSERT_TRUE(second.ok()) << second.out << second.err;
  EXPECT_NE(second.out.find("initialised, announced 1 " + name[1].str() + " " + name[2].str()),
            std::string::npos)
      << second.out;
  const auto third = qx::test::RunCommand(JavaCommand(cache, false), run);
  ASSERT_TRUE(third.ok()) << third.out << third.err;
  EXPECT_NE(third.out.find("initialised, announced 0"), std::string::npos) << third.out;
}

}  // namespace
