// Running the outside programs tests measure against (ffmpeg, ffprobe, tshark, nginx), and the
// temp dirs and files they work in.
//
// Programs are started from argument vectors, never through a shell, so no caller text is ever
// interpreted. A started child is killed (SIGKILL) when the thread that started it exits, so a
// crashed test leaves no server or capture behind: start children from the test's own thread,
// or from a thread that outlives them.
//
// Thread-compatible, except that RunCommand() and ChildProcess::Spawn() may run concurrently
// from several threads.
#ifndef TESTS_SUPPORT_MEDIA_TOOLS_H_
#define TESTS_SUPPORT_MEDIA_TOOLS_H_

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace qx {
namespace test {

// ---- programs ------------------------------------------------------------------------------

// The absolute path of an executable found on PATH (or name itself when it holds a '/' and is
// executable); nullopt when there is none.
std::optional<std::string> FindProgram(const std::string& name);

struct RunOptions {
  // The child is killed with SIGKILL after this long; generous, it only stops a hung peer
  // from hanging the test.
  std::chrono::milliseconds timeout = std::chrono::seconds(120);
  std::string stdin_data;        // written to the child's stdin, which is then closed
  std::vector<std::string> env;  // "NAME=value" entries set on top of this process's
  std::string cwd;               // empty: this process's
};

struct CommandResult {
  std::string command;   // argv joined with blanks, for messages
  bool started = false;  // false: not run at all, see error
  bool timed_out = false;
  // Exit status, or 128 + the signal number when a signal ended it; -1 when not started.
  int exit_code = -1;
  std::string out;    // everything written to stdout
  std::string err;    // everything written to stderr
  std::string error;  // why it could not be started
  bool ok() const { return started && !timed_out && exit_code == 0; }
};

// Runs argv[0] (looked up on PATH when it has no '/') with argv to completion, capturing
// stdout and stderr.
CommandResult RunCommand(const std::vector<std::string>& argv, const RunOptions& options = {});

// Success when the command ran and exited with 0; otherwise fails with the command, its exit
// status and its stderr. EXPECT_TRUE(Succeeded(RunCommand({...})));
::testing::AssertionResult Succeeded(const CommandResult& result);

struct SpawnOptions {
  std::string stdout_path;       // stdout goes to this file (truncated); empty: /dev/null
  std::string stderr_path;       // likewise for stderr
  std::vector<std::string> env;  // "NAME=value" entries set on top of this process's
  std::string cwd;
};

class TempDir;

// A child process that runs alongside the test (a server, a capture). Stdin is /dev/null.
class ChildProcess {
 public:
  // Starts it; null with *error set when it cannot be started (program missing, exec failed).
  static std::unique_ptr<ChildProcess> Spawn(const std::vector<std::string>& argv,
                                             const SpawnOptions& options, std::string* error);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills it (SIGKILL) when still running and reaps it.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // True while it runs; reaps it once it has exited.
  bool Running();
  // Waits up to timeout for it to exit; its exit code (as CommandResult::exit_code) or nullopt
  // when it still runs.
  std::optional<int> WaitFor(std::chrono::milliseconds timeout);
  // Sends signal, waits up to grace, then kills it with SIGKILL. Returns the exit code; a child
  // that had to be killed reports 128 + SIGKILL.
  int Stop(int signal = SIGTERM, std::chrono::milliseconds grace = std::chrono::seconds(5));
  // The exit code once it has exited.
  std::optional<int> exit_code() const { return exit_code_; }

 private:
  explicit ChildProcess(pid_t pid);

  pid_t pid_;
  std::optional<int> exit_code_;
  std::unique_ptr<TempDir> runtime_dir_;  // removed once the child has been reaped
};

// ---- files -------------------------------------------------------------------------------

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction
// unless QX_KEEP_TEMP=1 is set. When it cannot be made, records a test failure and path() is
// empty.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "qx-test");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Removes the directory and everything below it (kept when QX_KEEP_TEMP=1); files that a
  // late writer adds meanwhile are removed too, for up to 2 s.
  ~TempDir();

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Makes a fresh directory as TempDir does; empty on failure. The caller removes it.
std::string MakeTempDir(const std::string& prefix);
// Removes path and, when it is a directory, everything below it (symbolic links are removed,
// not followed). True when nothing is left.
bool RemoveTree(const std::string& path);
// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
// The port a server announces as "PORT <n>" at the start of its output file, waiting up to
// `timeout_ms` while `child` runs; 0 when none came.
int WaitForPortLine(const std::string& path, ChildProcess* child, int timeout_ms);
[[nodiscard]] bool WriteFile(const std::string& path, const std::string& contents);
// Size in bytes, or -1 when it does not exist.
int64_t FileSize(const std::string& path);

// ---- ffprobe ------------------------------------------------------------------------------

struct ProbedStream {
  int index = -1;
  std::string codec_type;  // "video", "audio", "data"
  std::string codec_name;  // "h264", "aac", ...
  std::string profile;     // "High", "LC", ...
  int width = 0;
  int height = 0;
  std::string pix_fmt;
  double frame_rate = 0;    // avg_frame_rate in frames per second; 0 when unknown
  double r_frame_rate = 0;  // the stream's base rate; 0 when unknown
  int sample_rate = 0;
  int channels = 0;
  double duration = -1;   // seconds; -1 when the container does not say
  int64_t bit_rate = -1;  // bits per second; -1 when unknown
  int64_t frames = -1;    // frames counted by decoding (ProbeOptions::count_frames), else the
                          // container's count, else -1
};

struct ProbeResult {
  bool ok = false;
  std::string error;  // ffprobe's complaint when !ok
  std::string format_name;
  double duration = -1;  // container duration in seconds; -1 when unknown
  std::vector<ProbedStream> streams;

  // The first stream of that codec_type, or null.
  const ProbedStream* FirstOfType(const std::string& codec_type) const;
  const ProbedStream* video() const { return FirstOfType("video"); }
  const ProbedStream* audio() const { return FirstOfType("audio"); }
};

struct ProbeOptions {
  bool count_frames = false;  // decode everything to count frames (slower)
};

// `ffprobe -v error -show_streams -show_format -of json <input>`, parsed.
ProbeResult Probe(const std::string& input, const ProbeOptions& options = {});

// ---- H.264 streams -----------------------------------------------------------------------

// The NAL units of an Annex B stream, without their start codes and without the zero bytes
// that pad a unit before the next start code.
std::vector<std::string> SplitAnnexB(const std::string& stream);

struct ExpectedH264 {
  std::string profile;  // ffprobe's name, "High", "Main", ...
  int width = 0;
  int height = 0;
  int64_t frames = 0;     // counted by decoding
  double frame_rate = 0;  // the stream's base rate; 0: not checked
};

// Writes an Annex B stream into a temp dir, probes it (counting frames) and decodes it with
// ffmpeg. Records a failure unless it is H.264 as expected and decodes without a complaint.
void ExpectH264Stream(const std::string& annex_b, const ExpectedH264& expected);

// ---- tshark -------------------------------------------------------------------------------

struct TsharkQuery {
  std::string display_filter;          // -Y; empty: every packet
  std::vector<std::string> fields;     // -e, at least one, e.g. "rtmpt.header.typeid"
  std::vector<std::string> decode_as;  // -d, e.g. "tcp.port==19350,rtmpt" for a port that
                                       // the dissector does not know by default
  bool two_pass = false;               // -2: filter after reassembly over the whole file
};

struct TsharkResult {
  bool ok = false;
  std::string error;
  // One row per packet that passed the filter, one text per field; a field present several
  // times in a packet gives its values joined with ','; an absent field gives "".
  std::vector<std::vector<std::string>> rows;
};

// Dissects a capture file: `tshark -r <pcap> -n -T fields -E separator=/t -E occurrence=a
// -E aggregator=, ...`.
TsharkResult TsharkFields(const std::string& pcap, const TsharkQuery& query);

// A running `tshark -i <interface> -f <capture filter> -w <pcap>` (needs capture rights; the
// tests run as root).
class TsharkCapture {
 public:
  // Starts the capture and returns once tshark reports that it is capturing. On failure
  // records a test failure with tshark's complaint and returns null.
  static std::unique_ptr<TsharkCapture> Start(const std::string& interface,
                                              const std::string& capture_filter,
                                              const std::string& pcap_path);
  TsharkCapture(const TsharkCapture&) = delete;
  TsharkCapture& operator=(const TsharkCapture&) = delete;
  ~TsharkCapture();  // Stop() when not stopped yet

  // Ends the capture and waits for tshark to exit. Everything sent before the call is in the
  // file: it first waits for the file to stop growing for a second (the kernel delivers
  // captured packets late), then stops tshark with SIGINT. True when tshark exited cleanly and
  // the capture file exists; otherwise *error (when given) says why.
  bool Stop(std::string* error = nullptr);
  const std::string& pcap_path() const { return pcap_path_; }

 private:
  TsharkCapture() = default;

  std::unique_ptr<ChildProcess> process_;
  std::string pcap_path_;
  std::string stderr_path_;
  std::unique_ptr<TempDir> dir_;
};

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_MEDIA_TOOLS_H_
