/*
 * Exercises the test helpers against real programs and real files: commands run to completion, a
 * child that runs alongside the test, temp directory removal, ffprobe parsing and Annex B
 * splitting. The tests are independent, and those that need files each work in their own TempDir,
 * whose destructor cleans up. The run and split tests are tables of cases with exact expected
 * results. The removal tests copy the path out of an inner scope, so they can look at the disk
 * after the destructor has run. The probe test needs ffmpeg and ffprobe installed.
 */
#include "tests/support/media_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace qx {
namespace test {
namespace {

// A row with started == false expects exit_code -1 and no output, the values CommandResult starts
// with.
struct RunCase {
  const char* name;
  std::vector<std::string> argv;
  std::string stdin_data;
  bool started;
  int exit_code;
  std::string out;
  std::string err;
};

TEST(MediaToolsTest, RunCommandCapturesOutputAndStatus) {
  const RunCase cases[] = {
      {"stdout", {"echo", "hello"}, "", true, 0, "hello\n", ""},
      // Arguments reach the program as they are: no shell sees them.
      {"verbatim", {"echo", "$(id) `id`; *"}, "", true, 0, "$(id) `id`; *\n", ""},
      {"stderr and status", {"sh", "-c", "echo oops >&2; exit 3"}, "", true, 3, "", "oops\n"},
      {"stdin", {"cat"}, "piped in", true, 0, "piped in", ""},
      // The child closes its input unread: no SIGPIPE for the test.
      {"stdin not read",
       {"sh", "-c", "exec <&-; sleep 0.1; echo done"},
       std::string(1 << 20, 'x'),
       true,
       0,
       "done\n",
       ""},
      {"signal", {"sh", "-c", "kill -9 $$"}, "", true, 128 + 9, "", ""},
      {"missing program", {"qx-no-such-program"}, "", false, -1, "", ""},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    // The 1 << 20 byte row is larger than a Linux pipe's default 64 KiB buffer, so the data cannot
    // all be parked there before the child closes its end.
    options.stdin_data = c.stdin_data;
    CommandResult result = RunCommand(c.argv, options);
    EXPECT_EQ(result.started, c.started) << result.error;
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.ok(), c.started && c.exit_code == 0);
  }
}

TEST(MediaToolsTest, RunCommandKillsAHungChild) {
  RunOptions options;
  options.timeout = std::chrono::milliseconds(200);
  CommandResult result = RunCommand({"sleep", "60"}, options);
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.timed_out);
  // SIGKILL is 9, so the code is 137. started stays true: a timeout is told apart by timed_out,
  // not by a failure to start.
  EXPECT_EQ(result.exit_code, 128 + 9);
  EXPECT_FALSE(Succeeded(result));
}

TEST(MediaToolsTest, RunCommandSetsEnvironmentAndDirectory) {
  TempDir dir;
  RunOptions options;
  // One name that is new and one that normally exists already, so both adding and overriding are
  // covered. The child's sh expands them, as RunCommand passes the text on unchanged.
  options.env = {"QX_PROBE=set", "HOME=/qx"};
  options.cwd = dir.path();
  CommandResult result = RunCommand({"sh", "-c", "echo $QX_PROBE $HOME; pwd"}, options);
  ASSERT_TRUE(Succeeded(result));
  EXPECT_EQ(result.out, "set /qx\n" + dir.path() + "\n");
}

TEST(MediaToolsTest, ChildProcessStopsOnSignal) {
  TempDir dir;
  SpawnOptions options;
  // Both streams into one file, in the order written.
  options.stdout_path = dir.File("out");
  // The streams must share a file offset or append; with separate offsets "bye" would be written
  // over "up".
  options.stderr_path = dir.File("out");
  std::string error;
  std::unique_ptr<ChildProcess> child =
      ChildProcess::Spawn({"sh", "-c",
                           "trap 'echo bye >&2; exit 7' TERM; echo up; while :; do "
                           "sleep 0.05; done"},
                          options, &error);
  ASSERT_NE(child, nullptr) << error;
  // Waits for the trap to be installed.
  while (ReadFile(dir.File("out")).value_or("").empty()) {
    // Ends the wait if the child dies before it prints; otherwise the loop would spin forever on
    // an empty file.
    ASSERT_TRUE(child->Running());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(child->Running());
  // 7 comes from the trap. Death by an unhandled SIGTERM would give 128 + 15 = 143, and running
  // out of the grace period 137. The shell runs the trap once its current 0.05 s sleep ends, well
  // within the default 5 s.
  EXPECT_EQ(child->Stop(SIGTERM), 7);
  EXPECT_FALSE(child->Running());
  EXPECT_EQ(ReadFile(dir.File("out")), "up\nbye\n");

  EXPECT_EQ(ChildProcess::Spawn({"qx-no-such-program"}, options, &error), nullptr);
  EXPECT_NE(error.find("qx-no-such-program"), std::string::npos);
}

TEST(MediaToolsTest, TempDirIsRemovedWithItsContents) {
  TempDir outside;
  ASSERT_TRUE(WriteFile(outside.File("keep"), "kept"));
  std::string path;
  {
    TempDir dir("qx-media-tools");
    path = dir.path();
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(dir.File("sub/file"), "abc"));
    // A link to a directory that outlives this scope: a removal that followed it would delete
    // "keep".
    ASSERT_EQ(symlink(outside.path().c_str(), dir.File("link").c_str()), 0);
    EXPECT_EQ(ReadFile(dir.File("sub/file")), "abc");
    EXPECT_EQ(FileSize(dir.File("sub/file")), 3);
  }
  EXPECT_EQ(FileSize(path), -1);
  EXPECT_EQ(ReadFile(outside.File("keep")), "kept");  // the link was not followed
  EXPECT_EQ(ReadFile(path + "/sub/file"), std::nullopt);
}

// Writers still adding files while the directory goes (as nginx's marker writer can, after
// nginx): the directory is gone all the same once they have stopped.
TEST(MediaToolsTest, TempDirIsRemovedWhileLateWritersAddFiles) {
  std::string path;
  std::atomic<int> writing{0};
  std::vector<std::thread> writers;
  {
    TempDir dir("qx-media-tools");
    path = dir.path();
    ASSERT_EQ(mkdir(dir.File("rec").c_str(), 0755), 0);
    for (int w = 0; w < 3; ++w) {
      const std::string prefix = dir.File("rec/" + std::to_string(w) + "-");
      // prefix is copied because it dies with each loop pass; writing can be a reference because
      // the threads are joined before it goes.
      writers.emplace_back([prefix, &writing] {
        // New names for 200 ms, or until the directory they go into is gone.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        bool counted = false;
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
          const int fd = open((prefix + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
          if (fd < 0) break;
          close(fd);
          // Counts each writer once, at its first file, so a total of 3 means that all three are
          // under way when the TempDir is destroyed, not that one of them made three files.
          if (!counted) ++writing;
          counted = true;
        }
      });
    }
    while (writing < 3) std::this_thread::yield();
  }
  // Joined before the check, so that no writer is still active when the path is looked up.
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(FileSize(path), -1);
  RemoveTree(path);  // what a failure left
}

TEST(MediaToolsTest, ProbeReadsWhatFfmpegWrote) {
  TempDir dir;
  const std::string file = dir.File("clip.mkv");
  ASSERT_TRUE(Succeeded(RunCommand({"ffmpeg",
                                    "-hide_banner",
                                    "-nostdin",
                                    "-loglevel",
                                    "error",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "testsrc=size=160x96:rate=10:duration=1",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "sine=sample_rate=48000:duration=1",
                                    "-ac",
                                    "2",
                                    "-c:v",
                                    "mpeg4",
                                    "-c:a",
                                    "pcm_s16le",
                                    file})));
  ProbeOptions options;
  // Frames are counted by decoding: 10 per second for 1 second gives the 10 expected below.
  options.count_frames = true;
  ProbeResult probe = Probe(file, options);
  ASSERT_TRUE(probe.ok) << probe.error;
  ASSERT_NE(probe.video(), nullptr);
  EXPECT_EQ(probe.video()->codec_name, "mpeg4");
  EXPECT_EQ(probe.video()->width, 160);
  EXPECT_EQ(probe.video()->height, 96);
  EXPECT_DOUBLE_EQ(probe.video()->r_frame_rate, 10.0);
  EXPECT_EQ(probe.video()->frames, 10);
  ASSERT_NE(probe.audio(), nullptr);
  EXPECT_EQ(probe.audio()->codec_name, "pcm_s16le");
  EXPECT_EQ(probe.audio()->sample_rate, 48000);
  EXPECT_EQ(probe.audio()->channels, 2);
  EXPECT_NEAR(probe.duration, 1.0, 0.1);

  ASSERT_TRUE(WriteFile(dir.File("junk.flv"), "not media"));
  ProbeResult junk = Probe(dir.File("junk.flv"));
  EXPECT_FALSE(junk.ok);
  EXPECT_NE(junk.error.find("junk.flv"), std::string::npos) << junk.error;
}

TEST(MediaToolsTest, SplitAnnexBCutsAtEveryStartCode) {
  using std::string_literals::operator""s;
  struct Case {
    const char* name;
    // A std::string, since the streams hold zero bytes: the s suffix keeps the full length, where
    // a plain literal would end at its first \0.
    std::string stream;
    std::vector<std::string> nals;
  } cases[] = {
      {"empty", "", {}},
      {"no start code", "abc", {}},
      {"three-byte start codes", "\0\0\1ab\0\0\1cd"s, {"ab", "cd"}},
      {"four-byte start code pads the unit before it", "\0\0\0\1ab\0\0\0\1cd"s, {"ab", "cd"}},
      {"zero bytes inside a unit stay", "\0\0\1a\0b\0\0\1c"s, {"a\0b"s, "c"}},
      {"start code at the end", "\0\0\1ab\0\0\1"s, {"ab"}},
  };
  for (const Case& c : cases) {
    // Bytes before the first start code belong to no unit, so "abc" gives none, and a start code
    // with nothing after it adds no empty unit. In the four-byte case the extra zero before 0 0 1
    // counts as padding of "ab" and is dropped, while the zero in "a\0b" is data and stays.
    EXPECT_EQ(c.nals, SplitAnnexB(c.stream)) << c.name;
  }
}

}  // namespace
}  // namespace test
}  // namespace qx
