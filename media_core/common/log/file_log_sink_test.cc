#include "media_core/common/log/file_log_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/log/rotating_log_file.h"
#include "tests/support/media_tools.h"

namespace rtc {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every line of the directory's log files, oldest file first.
std::vector<std::string> LinesOf(const std::string& dir) {
  std::vector<std::string> all;
  for (const std::string& name : RotatingLogFile::List(dir)) {
    for (std::string& line : Lines(qx::test::ReadFile(dir + name).value_or("")))
      all.push_back(std::move(line));
  }
  return all;
}

TEST(RotatingLogFileTest, RotatesAtTheSizeBoundAndKeepsTheNewestFiles) {
  qx::test::TempDir temp("qx_rotate");
  const std::string dir = temp.path() + "/";
  struct Case {
    size_t max_bytes;
    int max_files;
  } cases[] = {{1000, 3}, {2500, 2}, {100000, 4}};
  for (const Case& c : cases) {
    for (const std::string& name : RotatingLogFile::List(dir)) unlink((dir + name).c_str());
    {
      RotatingLogFile file(dir, c.max_bytes, c.max_files);
      for (int i = 0; i < 200; ++i) {
        char line[101];
        snprintf(line, sizeof(line), "%06d %092d\n", i, 0);  // 100 bytes
        ASSERT_TRUE(file.Write(line));
      }
    }
    const std::vector<std::string> names = RotatingLogFile::List(dir);
    const size_t per_file = c.max_bytes / 100;
    const size_t files_needed = (200 + per_file - 1) / per_file;
    ASSERT_EQ(names.size(), std::min<size_t>(files_needed, c.max_files)) << c.max_bytes;
    for (const std::string& name : names) {
      struct stat st;
      ASSERT_EQ(stat((dir + name).c_str(), &st), 0);
      EXPECT_LE(static_cast<size_t>(st.st_size), c.max_bytes) << name;
    }
    // The newest lines are kept, in order, ending with the last one written.
    const std::vector<std::string> lines = LinesOf(dir);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(0, 6), "000199");
    for (size_t i = 1; i < lines.size(); ++i) {
      EXPECT_EQ(std::stoi(lines[i].substr(0, 6)), std::stoi(lines[i - 1].substr(0, 6)) + 1);
    }
  }
}

// A line longer than a file may grow is cut to fit one file, ending in its newline; the lines
// around it keep their files.
TEST(RotatingLogFileTest, ALineLongerThanAFileIsCutToFitOne) {
  qx::test::TempDir temp("qx_rotate_long");
  const std::string dir = temp.path() + "/";
  const std::string longest = std::string(2500, 'x') + "\n";
  {
    RotatingLogFile file(dir, 1000, 5);
    ASSERT_TRUE(file.Write("before\n"));
    ASSERT_TRUE(file.Write(longest));
    ASSERT_TRUE(file.Write("after\n"));
  }
  const std::vector<std::string> names = RotatingLogFile::List(dir);
  ASSERT_EQ(names.size(), 3u);
  std::vector<std::string> texts;
  for (const std::string& name : names) {
    texts.push_back(qx::test::ReadFile(dir + name).value_or(""));
    EXPECT_LE(texts.back().size(), 1000u) << name;
  }
  EXPECT_EQ(texts[0], "before\n");
  EXPECT_EQ(texts[1], std::string(999, 'x') + "\n");
  EXPECT_EQ(texts[2], "after\n");
}

TEST(RotatingLogFileTest, NamesAreLocalTimeStampsAndOtherFilesAreLeftAlone) {
  qx::test::TempDir temp("qx_rotate_names");
  const std::string dir = temp.path() + "/";
  std::ofstream(dir + "notes.log") << "mine";
  std::ofstream(dir + "Crash_Signal_abc_1_20270101-000000.log") << "report";
  {
    RotatingLogFile file(dir, 10, 1);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(file.Write("0123456789\n"));
  }
  const std::vector<std::string> names = RotatingLogFile::List(dir);
  ASSERT_EQ(names.size(), 1u);
  const time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  char day[16];
  strftime(day, sizeof(day), "%Y%m%d", &local);
  EXPECT_EQ(names[0].substr(0, 20), std::string("live_pusher_") + day) << names[0];
  EXPECT_TRUE(std::ifstream(dir + "notes.log").good());
  EXPECT_TRUE(std::ifstream(dir + "Crash_Signal_abc_1_20270101-000000.log").good());
  for (const char* bad : {"live_pusher_20270101-141603-123-00.txt", "live_pusher_x.log",
                          "live_pusher_20270101-1416031-23-00.log"}) {
    EXPECT_FALSE(RotatingLogFile::IsLogFileName(bad)) << bad;
  }
  EXPECT_TRUE(RotatingLogFile::IsLogFileName("live_pusher_20270101-141603-123-00.log"));
}

// Several threads log at once, fewer lines than the queue holds: every line reaches the files,
// each thread's lines in their order, each stamped with the wall clock.
TEST(FileLogSinkTest, AFloodBelowTheBoundLosesNothing) {
  qx::test::TempDir temp("qx_sink_flood");
  FileLogSink::Options options;
  options.directory = temp.path() + "/logs/";
  options.max_file_bytes = 256 * 1024;
  options.max_files = 100;
  options.queue_lines = 40000;
  FileLogSink sink(options);
  ASSERT_TRUE(sink.Start());
  constexpr int kThreads = 4;
  constexpr int kLines = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&sink, t] {
      for (int i = 0; i < kLines; ++i) {
        sink.OnLogMessage("[INFO] (x.cc:1): thread " + std::to_string(t) + " line " +
                          std::to_string(i) + "\n");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  sink.Stop();
  EXPECT_EQ(sink.dropped(), 0u);
  std::vector<int> next(kThreads, 0);
  int total = 0;
  for (const std::string& line : LinesOf(options.directory)) {
    // "2027-01-01 14:16:03.123 [INFO] ..."
    ASSERT_GT(line.size(), 24u);
    EXPECT_EQ(line[4], '-');
    EXPECT_EQ(line[10], ' ');
    EXPECT_EQ(line[19], '.');
    int t = -1;
    int i = -1;
    ASSERT_EQ(sscanf(line.c_str() + 24, "[INFO] (x.cc:1): thread %d line %d", &t, &i), 2) << line;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(i, next[t]) << line;
    next[t] = i + 1;
    ++total;
  }
  EXPECT_EQ(total, kThreads * kLines);
}

// A writer stuck on the disk never holds up the threads that log: each line is taken at once;
// below the queue's bound every line reaches the file once the writer goes on, past it the
// surplus is dropped, counted and noted in the file.
TEST(FileLogSinkTest, AStalledWriterNeverBlocksTheCaller) {
  constexpr int kThreads = 3;
  constexpr size_t kBound = 900;
  // Up to the bound exactly, just past it, and far past it.
  const struct {
    int lines_per_thread;
    uint64_t dropped;
  } cases[] = {{300, 0}, {301, 3}, {1000, kThreads * 1000 - kBound}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines_per_thread);
    qx::test::TempDir temp("qx_sink_stall");
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    std::atomic<bool> stalled{false};
    FileLogSink::Options options;
    options.directory = temp.path() + "/";
    options.queue_lines = kBound;
    options.before_write = [&] {
      stalled = true;
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait(lock, [&] { return released; });
    };
    FileLogSink sink(options);
    ASSERT_TRUE(sink.Start());
    sink.OnLogMessage("first\n");  // the writer takes it and stalls
    while (!stalled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<double> worst_ms(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < c.lines_per_thread; ++i) {
          const auto start = std::chrono::steady_clock::now();
          sink.OnLogMessage("[INFO] (x.cc:1): line " + std::to_string(t) + " " + std::to_string(i) +
                            "\n");
          const double ms =
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
          worst_ms[t] = std::max(worst_ms[t], ms);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    // The writer is still stalled here: a caller that waited for it would not have come back.
    // The bound is a millisecond; a loaded machine may preempt a caller, hence the wide margin.
    const double worst = *std::max_element(worst_ms.begin(), worst_ms.end());
    std::printf("longest call with the writer stalled: %.3f ms\n", worst);
    EXPECT_LT(worst, 100.0);
    EXPECT_EQ(sink.dropped(), c.dropped);
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    cv.notify_all();
    sink.Stop();
    const std::vector<std::string> lines = LinesOf(options.directory);
    const size_t kept = static_cast<size_t>(kThreads * c.lines_per_thread) - c.dropped;
    ASSERT_EQ(lines.size(), 1u + kept + (c.dropped > 0 ? 1u : 0u));
    // Each thread's lines in their order, from its first on.
    std::vector<int> next(kThreads, 0);
    for (size_t i = 1; i <= kept; ++i) {
      const size_t at = lines[i].find("): line ");
      ASSERT_NE(at, std::string::npos) << lines[i];
      int t = -1;
      int n = -1;
      ASSERT_EQ(sscanf(lines[i].c_str() + at, "): line %d %d", &t, &n), 2) << lines[i];
      ASSERT_GE(t, 0);
      ASSERT_LT(t, kThreads);
      EXPECT_EQ(n, next[t]) << lines[i];
      next[t] = n + 1;
    }
    if (c.dropped > 0) {
      EXPECT_NE(lines.back().find(std::to_string(c.dropped) + " log lines dropped"),
                std::string::npos)
          << lines.back();
    } else {
      for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], c.lines_per_thread);
    }
  }
}

// The log directory goes away while the sink writes (an app clearing its cache): while its place
// is taken the lines are lost and counted; once it is free again the directory is made again,
// the loss is noted where the lines go on, and the lines after it are kept.
TEST(FileLogSinkTest, ADirectoryThatWentAwayIsMadeAgainAndTheLossNoted) {
  qx::test::TempDir temp("qx_sink_gone");
  const std::string dir = temp.path() + "/logs";
  // The writer holds each batch until the test lets it go on, so the test knows which batch the
  // directory's state applies to.
  std::mutex mutex;
  std::condition_variable cv;
  int batches = 0;
  int allowed = 0;
  FileLogSink::Options options;
  options.directory = dir + "/";
  options.max_file_bytes = 150;  // one 100-byte line per file: every line opens a file
  options.before_write = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    ++batches;
    cv.notify_all();
    cv.wait(lock, [&] { return allowed >= batches; });
  };
  auto line = [](const char* word) { return std::string(word) + std::string(75, '.') + "\n"; };
  FileLogSink sink(options);
  ASSERT_TRUE(sink.Start());
  auto next_batch = [&](const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex);
    const int n = batches + 1;
    lock.unlock();
    sink.OnLogMessage(text);
    lock.lock();
    cv.wait(lock, [&] { return batches == n; });  // taken by the writer, held
  };
  // Lets the held batch (with `all`, every later one too) be written.
  auto let_go = [&](bool all) {
    std::lock_guard<std::mutex> lock(mutex);
    allowed = all ? std::numeric_limits<int>::max() : batches;
    cv.notify_all();
  };
  next_batch(line("one"));
  let_go(false);
  next_batch(line("two"));  // "one" is written now
  // The directory and its file go; a plain file takes its place, so it cannot be made again.
  for (const std::string& name : RotatingLogFile::List(dir + "/"))
    unlink((dir + "/" + name).c_str());
  ASSERT_EQ(rmdir(dir.c_str()), 0);
  ASSERT_TRUE(qx::test::WriteFile(dir, "in the way"));
  let_go(false);
  next_batch(line("three"));  // "two" found no directory
  ASSERT_EQ(unlink(dir.c_str()), 0);
  let_go(true);
  sink.Stop();
  EXPECT_EQ(sink.dropped(), 0u);
  const std::vector<std::string> lines = LinesOf(dir + "/");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[WARNING] (file_log_sink): 1 log lines lost: the log file could not be "
                          "written"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[1].substr(24), line("three").substr(0, 80));
}

TEST(FileLogSinkTest, RefusesADirectoryItCannotMake) {
  FileLogSink::Options options;
  options.directory = "/proc/qx_no_such_dir/";
  FileLogSink sink(options);
  EXPECT_FALSE(sink.Start());
  sink.OnLogMessage("lost\n");
  EXPECT_EQ(sink.dropped(), 1u);
  sink.Stop();
}

}  // namespace
}  // namespace rtc
