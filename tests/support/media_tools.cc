/*
 * Runs outside programs for the tests and turns what they print into values the tests can check.
 * RunCommand and ChildProcess::Spawn share one path: PrepareSetup resolves the program and builds
 * its environment, StartChild forks, and RunChild resets inherited state and executes it, sending
 * an errno back through a pipe when that fails. RunCommand waits and collects output; a
 * ChildProcess runs beside the test and is reaped through Running or Stop. The ffprobe and tshark
 * helpers build on these two. A child is tied to the thread that started it, so that thread must
 * outlive it.
 */
#include "tests/support/media_tools.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "rapidjson/document.h"

extern char** environ;

namespace qx {
namespace test {
namespace {

using Clock = std::chrono::steady_clock;

// For messages: arguments are joined by spaces without quoting, so the text is not meant to be run
// again.
std::string Join(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& arg : argv) {
    if (!text.empty()) text += ' ';
    text += arg;
  }
  return text;
}

// Follows the shell's convention for a child ended by a signal: SIGKILL (9) gives 137. A status
// that is neither an exit nor a signal gives -1.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// This process's environment with the NAME=value entries of extra put over it.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string item(*entry);
    // Names are compared whole, up to the first '=', so an extra PATH=/x replaces PATH but leaves
    // PATH_INFO alone.
    std::string name = item.substr(0, item.find('='));
    bool replaced = false;
    for (const std::string& over : extra) {
      if (over.substr(0, over.find('=')) == name) replaced = true;
    }
    if (!replaced) env.push_back(item);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers lead into `strings`, which must stay alive and unchanged until exec; the null at
// the end is what execve needs to find the end of the list.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// What the child needs, all prepared before fork(): between fork() and exec the child may
// only make async-signal-safe calls, since other threads of this process may hold locks.
struct ChildSetup {
  // The resolved program for execve; argv[0] keeps the name the caller gave.
  std::string path;
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::string cwd;
  int stdio[3] = {-1, -1, -1};  // descriptors to become the child's 0, 1 and 2
  // The child's XDG_RUNTIME_DIR when this process has none: audio clients (espeak-ng, sox,
  // GStreamer through PulseAudio) otherwise make a directory of their own in /tmp that
  // nobody removes.
  std::unique_ptr<TempDir> runtime_dir;
};

// Runs in the forked child and never returns. A failure in the descriptor, directory or exec steps
// sends its errno through error_fd before exiting, which is how StartChild tells it from a program
// that ran and returned 127.
[[noreturn]] void RunChild(const ChildSetup& setup, char* const* argv, char* const* envp,
                           pid_t parent, int error_fd) {
  // Dies with the thread that started it, so a crashed test leaves no peer running.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent ended between fork() and prctl(), the death signal would never come, so the
  // child leaves by itself.
  if (getppid() != parent) _exit(127);
  // Dispositions set to "ignore" and blocked signals survive exec; the peers expect neither
  // (nginx stops on SIGQUIT, tshark on SIGINT).
  struct sigaction default_action;
  std::memset(&default_action, 0, sizeof(default_action));
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    // The kernel lets nobody change the action of SIGKILL and SIGSTOP.
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &default_action, nullptr);
  }
  // Unblocking comes after the reset above, so a signal held back until now meets the default
  // action and not a handler of the test process.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  for (int target = 0; target < 3; ++target) {
    int fd = setup.stdio[target];
    if (fd == target) {
      // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
      // cleared by hand. In the other case dup2 makes a copy without the flag.
      fcntl(fd, F_SETFD, 0);
    } else if (dup2(fd, target) < 0) {
      int e = errno;
      (void)!write(error_fd, &e, sizeof(e));
      _exit(127);
    }
  }
  // Nothing else of this process (listening sockets, pipes of other children) leaks into the
  // peer; error_fd is close-on-exec and reports a failed exec.
  if (error_fd > 3) close_range(3, error_fd - 1, 0);
  // The two ranges leave out error_fd itself. The first is skipped when error_fd is 3, since it
  // would run from 3 to 2.
  close_range(error_fd + 1, ~0U, 0);
  if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) {
    int e = errno;
    (void)!write(error_fd, &e, sizeof(e));
    _exit(127);
  }
  execve(setup.path.c_str(), argv, envp);
  // Reached only when execve failed; on success it does not return.
  int e = errno;
  (void)!write(error_fd, &e, sizeof(e));
  _exit(127);
}

// Starts the child; its pid, or -1 with *error set.
pid_t StartChild(ChildSetup& setup, std::string* error) {
  // Built before the fork because they allocate memory, which the child must not do.
  std::vector<char*> argv = CStrings(setup.argv);
  std::vector<char*> envp = CStrings(setup.env);
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) {
    *error = std::string("pipe2: ") + std::strerror(errno);
    return -1;
  }
  // Taken before the fork, so the child can compare it with its own getppid().
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    close(error_pipe[0]);
    close(error_pipe[1]);
    return -1;
  }
  if (pid == 0) {
    close(error_pipe[0]);
    RunChild(setup, argv.data(), envp.data(), parent, error_pipe[1]);
  }
  // The parent's copy of the write end must go first, or the read below would never see end of
  // file after a successful exec.
  close(error_pipe[1]);
  int child_errno = 0;
  ssize_t n;
  do {
    // Blocks until the child's exec settles. Success closes the child's end and gives 0 bytes; a
    // failure gives the errno as an int.
    n = read(error_pipe[0], &child_errno, sizeof(child_errno));
  } while (n < 0 && errno == EINTR);
  close(error_pipe[0]);
  if (n > 0) {
    int status;
    // The child that failed is reaped here, so the caller has no pid to wait for.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *error = "cannot run " + setup.path + ": " + std::strerror(child_errno);
    return -1;
  }
  return pid;
}

// Does the work that can fail before any process exists: false with *error set for an empty
// command or a program that cannot be found.
bool PrepareSetup(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& cwd, ChildSetup* setup, std::string* error) {
  if (argv.empty()) {
    *error = "empty command";
    return false;
  }
  std::optional<std::string> path = FindProgram(argv[0]);
  if (!path) {
    *error = "program not found: " + argv[0];
    return false;
  }
  setup->path = *path;
  setup->argv = argv;
  std::vector<std::string> extra = env;
  // A value in the caller's own entries counts as well, since those are put over this process's
  // environment.
  const bool has_runtime_dir = std::getenv("XDG_RUNTIME_DIR") != nullptr ||
                               std::any_of(env.begin(), env.end(), [](const std::string& e) {
                                 return e.rfind("XDG_RUNTIME_DIR=", 0) == 0;
                               });
  if (!has_runtime_dir) {
    // The directory lives as long as its owner: in RunCommand until the child has been reaped, in
    // Spawn as long as the ChildProcess that takes it over. If it cannot be made, the variable
    // stays unset.
    setup->runtime_dir = std::make_unique<TempDir>("qx-run");
    if (!setup->runtime_dir->path().empty()) {
      extra.push_back("XDG_RUNTIME_DIR=" + setup->runtime_dir->path());
    }
  }
  setup->env = MergedEnvironment(extra);
  setup->cwd = cwd;
  return true;
}

// An empty path discards the output; otherwise the file is emptied first. Returns -1 with errno
// set when the open fails.
int OpenOutput(const std::string& path) {
  if (path.empty()) return open("/dev/null", O_WRONLY | O_CLOEXEC);
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  // Called by nftw, which stops at the first nonzero result. An entry that somebody else has
  // already removed counts as done.
  return remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

std::string StringMember(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return "";
  if (it->value.IsString()) return it->value.GetString();
  // Integers are tried before other numbers, so 48000 becomes "48000" and not "48000.000000". A
  // missing member or another type gives "".
  if (it->value.IsInt64()) return std::to_string(it->value.GetInt64());
  if (it->value.IsNumber()) return std::to_string(it->value.GetDouble());
  return "";
}

// ffprobe writes most numbers as strings, and "N/A" for unknown ones.
double NumberMember(const rapidjson::Value& object, const char* name, double unknown) {
  std::string text = StringMember(object, name);
  if (text.empty() || text == "N/A") return unknown;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // strtod leaves `end` at the start when it found no number; text after a number is ignored.
  return end != text.c_str() ? value : unknown;
}

// "30000/1001" in frames per second; 0 for "0/0" and anything unreadable.
double RateMember(const rapidjson::Value& object, const char* name) {
  std::string text = StringMember(object, name);
  size_t slash = text.find('/');
  if (slash == std::string::npos) return 0;
  double num = std::strtod(text.substr(0, slash).c_str(), nullptr);
  double den = std::strtod(text.substr(slash + 1).c_str(), nullptr);
  // 30000/1001 gives about 29.97; a denominator of 0 or an unreadable one is caught here before
  // the division.
  return den > 0 ? num / den : 0;
}

}  // namespace

// ---- programs ------------------------------------------------------------------------------

std::optional<std::string> FindProgram(const std::string& name) {
  if (name.empty()) return std::nullopt;
  // As in a shell, a name with a slash is a path and PATH is not searched for it.
  if (name.find('/') != std::string::npos) {
    if (access(name.c_str(), X_OK) == 0) return name;
    return std::nullopt;
  }
  const char* path_env = std::getenv("PATH");
  std::string path = path_env != nullptr ? path_env : "/usr/local/bin:/usr/bin:/bin";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry, which a shell takes for the current directory, is skipped.
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    struct stat st;
    // Directories can pass the X_OK test too, so the candidate must also be a regular file.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

// Runs the program to its end, feeding stdin while collecting stdout and stderr in one poll loop,
// so that neither side stalls on a full pipe. When it could not be started, `started` keeps its
// initial value and `error` says why.
CommandResult RunCommand(const std::vector<std::string>& argv, const RunOptions& options) {
  CommandResult result;
  result.command = Join(argv);
  ChildSetup setup;
  if (!PrepareSetup(argv, options.env, options.cwd, &setup, &result.error)) return result;

  // -1 marks a pipe not made yet, so the clean-up below closes just those that were opened.
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.error = std::string("pipe2: ") + std::strerror(errno);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      if (fd >= 0) close(fd);
    }
    return result;
  }
  setup.stdio[0] = in_pipe[0];
  setup.stdio[1] = out_pipe[1];
  setup.stdio[2] = err_pipe[1];
  pid_t pid = StartChild(setup, &result.error);
  // The child has its own copies by now. Were the parent to keep these write ends, its reads would
  // never reach end of file; keeping the read end of stdin would hide that the child stopped
  // reading.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }
  result.started = true;

  // A child that exits without reading all its input would make the writes below raise
  // SIGPIPE, which kills the test; blocked, the write fails with EPIPE instead.
  sigset_t pipe_signal;
  // The mask belongs to this thread, and so does the SIGPIPE its own write raises, so other
  // threads are not affected.
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);

  int in_fd = in_pipe[1];
  size_t in_written = 0;
  if (options.stdin_data.empty()) {
    // Closing at once gives a child that reads stdin end of file instead of a wait.
    close(in_fd);
    in_fd = -1;
  } else {
    // A blocking write of input larger than the pipe could hang while the child is itself stuck
    // writing output that nobody reads.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  const Clock::time_point deadline = Clock::now() + options.timeout;
  // Ends when both outputs have reached end of file, even if some input is still unwritten.
  while (out_fd >= 0 || err_fd >= 0) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result.timed_out = true;
      // Only the kill happens here; the child is reaped by the waitpid after the loop.
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int count = 0;
    for (int fd : {out_fd, err_fd}) {
      if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    }
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    // Waits a second at most, which also keeps the value within an int; the deadline is checked
    // again on the next round. An interrupted poll gives -1, and the loop below is then skipped.
    int ready = poll(fds, count, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < count && ready > 0; ++i) {
      // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the read or
      // write then shows what happened.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t n = write(in_fd, options.stdin_data.data() + in_written,
                          options.stdin_data.size() - in_written);
        if (n > 0) in_written += static_cast<size_t>(n);
        // After EPIPE the rest of the input is given up by counting it as written, so the pipe is
        // closed below and not polled again.
        if (n < 0 && errno != EAGAIN && errno != EINTR) in_written = options.stdin_data.size();
        if (in_written == options.stdin_data.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[16384];
      ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        (fds[i].fd == out_fd ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // A reference, so that setting it to -1 takes this stream out of the next poll and lets
        // the outer loop end.
        int& fd = fds[i].fd == out_fd ? out_fd : err_fd;
        close(fd);
        fd = -1;
      }
    }
  }
  // After a timeout or a failed poll some of these are still open.
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) close(fd);
  }
  // Drops the SIGPIPE a failed write left pending before unblocking it.
  const timespec no_wait = {0, 0};
  while (sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
  }
  // Restores the mask as it was, so SIGPIPE stays blocked if the caller had blocked it before.
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = ExitCodeOf(status);
  return result;
}

::testing::AssertionResult Succeeded(const CommandResult& result) {
  if (result.ok()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "`" << result.command << "` ";
  // The order matters: a command killed at its timeout also has an exit code, normally 137, which
  // would hide the real reason.
  if (!result.started) {
    failure << "did not start: " << result.error;
  } else if (result.timed_out) {
    failure << "timed out";
  } else {
    failure << "exited with " << result.exit_code;
  }
  if (!result.err.empty()) failure << "\nstderr:\n" << result.err;
  return failure;
}

std::unique_ptr<ChildProcess> ChildProcess::Spawn(const std::vector<std::string>& argv,
                                                  const SpawnOptions& options, std::string* error) {
  ChildSetup setup;
  if (!PrepareSetup(argv, options.env, options.cwd, &setup, error)) return nullptr;
  // The child reads end of file at once and cannot take input meant for the test.
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = OpenOutput(options.stdout_path);
  // One file for both must be one open file, or the two streams overwrite each other.
  int err = !options.stderr_path.empty() && options.stderr_path == options.stdout_path
                ? fcntl(out, F_DUPFD_CLOEXEC, 0)
                : OpenOutput(options.stderr_path);
  pid_t pid = -1;
  if (in < 0 || out < 0 || err < 0) {
    *error = std::string("cannot open the child's output: ") + std::strerror(errno);
  } else {
    setup.stdio[0] = in;
    setup.stdio[1] = out;
    setup.stdio[2] = err;
    pid = StartChild(setup, error);
  }
  // Once StartChild has returned, the child holds copies of its own or does not exist.
  for (int fd : {in, out, err}) {
    if (fd >= 0) close(fd);
  }
  if (pid < 0) return nullptr;
  std::unique_ptr<ChildProcess> child(new ChildProcess(pid));
  // Keeps the child's runtime directory in place while it runs.
  child->runtime_dir_ = std::move(setup.runtime_dir);
  return child;
}

ChildProcess::ChildProcess(pid_t pid) : pid_(pid) {}

ChildProcess::~ChildProcess() {
  // Destroying a child that still runs kills it without grace and reaps it, so no zombie is left.
  if (!exit_code_) Stop(SIGKILL, std::chrono::milliseconds(0));
}

// Does more than ask: it reaps a child that has ended and stores its exit code. The system may
// then give the pid to another process, so nothing may signal pid_ once exit_code_ is set.
bool ChildProcess::Running() {
  if (exit_code_) return false;
  int status = 0;
  pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    exit_code_ = ExitCodeOf(status);
    return false;
  }
  if (done < 0 && errno == ECHILD) {
    exit_code_ = -1;  // reaped elsewhere
    return false;
  }
  return true;
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (Running()) {
    // Checked after Running(), so a timeout of 0 still looks once and returns the code of a child
    // that has already ended.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_code_;
}

// Sends `signal`, waits up to `grace`, then uses SIGKILL. A child that has already ended gets no
// signal and its stored code is returned, so a second call does no harm.
int ChildProcess::Stop(int signal, std::chrono::milliseconds grace) {
  if (!Running()) return *exit_code_;
  kill(pid_, signal);
  if (WaitFor(grace)) return *exit_code_;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that outlasted the grace time is recorded as 137, whatever its status says.
  exit_code_ = 128 + SIGKILL;
  return *exit_code_;
}

// ---- files -------------------------------------------------------------------------------

std::string MakeTempDir(const std::string& prefix) {
  // An empty TMPDIR counts as unset.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so `pattern` is the result. On failure
  // errno is left for the caller's message.
  if (mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

bool RemoveTree(const std::string& path) {
  struct stat st;
  // lstat judges the path itself, not what a symbolic link leads to; a path that is not there
  // counts as removed.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  // FTW_DEPTH visits a directory after its contents, since remove fails on one that is not empty.
  // FTW_PHYS does not follow links, so their targets outside the tree stay. 16 limits the
  // directories held open at once.
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  // The outcome is read from the disk and not from nftw, whose walk may stop early.
  return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

TempDir::TempDir(const std::string& prefix) : path_(MakeTempDir(prefix)) {
  // Marks the test as failed but does not stop it; path() is then empty, which users of the
  // directory can check.
  if (path_.empty()) ADD_FAILURE() << "cannot make a temp dir: " << std::strerror(errno);
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  const char* keep = std::getenv("QX_KEEP_TEMP");
  // Only the exact value "1" keeps the directory.
  if (keep != nullptr && std::strcmp(keep, "1") == 0) {
    std::fprintf(stderr, "kept %s\n", path_.c_str());
    return;
  }
  // A process the test started may still write into the directory while it goes: nginx's
  // recording-done marker comes from a process of its own that can outlive nginx. What such a
  // writer adds during one pass is taken by the next, for as long as a late writer may take.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!RemoveTree(path_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream contents;
  // For an empty file this sets the fail state of `contents`, not of `in`, so the result is "" and
  // not nullopt.
  contents << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return contents.str();
}

// Reads the file afresh about every 10 ms until it starts with a line such as "PORT 40123", which
// gives 40123. Returns 0 on timeout, for a null child, or once the child has ended without such a
// line being seen.
int WaitForPortLine(const std::string& path, ChildProcess* child, int timeout_ms) {
  int port = 0;
  for (int waited = 0; waited < timeout_ms && port == 0 && child && child->Running();
       waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream out(path);
    std::string word;
    if (out >> word && word == "PORT") out >> port;
  }
  return port;
}

bool WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // Closed before the state is checked, so an error in writing out the buffered end counts as a
  // failure too.
  out.close();
  return static_cast<bool>(out);
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  // -1 sets a missing file apart from an empty one, which gives 0.
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// ---- ffprobe ------------------------------------------------------------------------------

const ProbedStream* ProbeResult::FirstOfType(const std::string& codec_type) const {
  for (const ProbedStream& stream : streams) {
    // Points into `streams`, so it holds only while this result lives and its list is unchanged.
    if (stream.codec_type == codec_type) return &stream;
  }
  return nullptr;
}

ProbeResult Probe(const std::string& input, const ProbeOptions& options) {
  ProbeResult probe;
  std::vector<std::string> argv = {"ffprobe",      "-v",  "error", "-show_streams",
                                   "-show_format", "-of", "json"};
  // Makes ffprobe decode the input to count its frames, which takes longer but does not rely on
  // what the container claims.
  if (options.count_frames) argv.push_back("-count_frames");
  // "-i" keeps an input that starts with '-' from being read as an option.
  argv.push_back("-i");
  argv.push_back(input);
  CommandResult run = RunCommand(argv);
  if (!run.ok()) {
    probe.error = Succeeded(run).message();
    return probe;
  }
  rapidjson::Document json;
  json.Parse(run.out.c_str());
  if (json.HasParseError() || !json.IsObject()) {
    probe.error = "ffprobe printed no JSON object: " + run.out;
    return probe;
  }
  auto format = json.FindMember("format");
  if (format != json.MemberEnd() && format->value.IsObject()) {
    probe.format_name = StringMember(format->value, "format_name");
    probe.duration = NumberMember(format->value, "duration", -1);
  }
  auto streams = json.FindMember("streams");
  if (streams != json.MemberEnd() && streams->value.IsArray()) {
    for (const rapidjson::Value& s : streams->value.GetArray()) {
      if (!s.IsObject()) continue;
      ProbedStream stream;
      stream.index = static_cast<int>(NumberMember(s, "index", -1));
      stream.codec_type = StringMember(s, "codec_type");
      stream.codec_name = StringMember(s, "codec_name");
      stream.profile = StringMember(s, "profile");
      stream.width = static_cast<int>(NumberMember(s, "width", 0));
      stream.height = static_cast<int>(NumberMember(s, "height", 0));
      stream.pix_fmt = StringMember(s, "pix_fmt");
      stream.frame_rate = RateMember(s, "avg_frame_rate");
      stream.r_frame_rate = RateMember(s, "r_frame_rate");
      stream.sample_rate = static_cast<int>(NumberMember(s, "sample_rate", 0));
      stream.channels = static_cast<int>(NumberMember(s, "channels", 0));
      stream.duration = NumberMember(s, "duration", -1);
      stream.bit_rate = static_cast<int64_t>(NumberMember(s, "bit_rate", -1));
      stream.frames = static_cast<int64_t>(NumberMember(s, "nb_read_frames", -1));
      // nb_read_frames is there only when frames were counted; otherwise the container's own
      // number is used, and -1 stays when that is missing too.
      if (stream.frames < 0) stream.frames = static_cast<int64_t>(NumberMember(s, "nb_frames", -1));
      probe.streams.push_back(stream);
    }
  }
  // Means that ffprobe ran and its output was parsed; the stream list may still be empty.
  probe.ok = true;
  return probe;
}

// ---- H.264 streams -----------------------------------------------------------------------

std::vector<std::string> SplitAnnexB(const std::string& s) {
  // Takes the units between 00 00 01 start codes, without the codes. For 00 00 00 01 67 42 00 00
  // 01 68 the codes are found at offsets 1 and 6, giving 67 42 and 68. Bytes before the first code
  // are dropped.
  std::vector<std::string> nals;
  size_t start = std::string::npos;
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (start != std::string::npos) {
        // Zeros before the next code belong to its four-byte form or are padding; a NAL unit
        // itself never ends in a zero byte.
        size_t end = i;
        while (end > start && s[end - 1] == 0) --end;
        nals.push_back(s.substr(start, end - start));
      }
      start = i + 3;
      i += 2;
    }
  }
  // The last unit runs to the end of the data as it is, with no zeros trimmed; a start code with
  // nothing after it adds no unit.
  if (start != std::string::npos && start < s.size()) nals.push_back(s.substr(start));
  return nals;
}

// The ASSERTs return from this function only, so the calling test goes on after a failure unless
// it checks for one.
void ExpectH264Stream(const std::string& annex_b, const ExpectedH264& expected) {
  TempDir dir("h264-stream");
  const std::string path = dir.File("out.h264");
  ASSERT_TRUE(WriteFile(path, annex_b));
  ProbeOptions options;
  options.count_frames = true;
  const ProbeResult probe = Probe(path, options);
  ASSERT_TRUE(probe.ok) << probe.error;
  ASSERT_NE(nullptr, probe.video());
  EXPECT_EQ("h264", probe.video()->codec_name);
  EXPECT_EQ(expected.profile, probe.video()->profile);
  EXPECT_EQ(expected.width, probe.video()->width);
  EXPECT_EQ(expected.height, probe.video()->height);
  // A frame rate of 0 or less means the caller does not check it.
  if (expected.frame_rate > 0) {
    EXPECT_DOUBLE_EQ(expected.frame_rate, probe.video()->r_frame_rate);
  }
  EXPECT_EQ(expected.frames, probe.video()->frames);
  // Decodes everything and throws the pictures away. ffmpeg can report damaged data and still exit
  // with 0, so stderr must be empty as well.
  const CommandResult decode = RunCommand({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
  EXPECT_TRUE(decode.ok());
  EXPECT_EQ("", decode.err);
}

// ---- tshark -------------------------------------------------------------------------------

TsharkResult TsharkFields(const std::string& pcap, const TsharkQuery& query) {
  TsharkResult result;
  if (query.fields.empty()) {
    result.error = "no fields asked for";
    return result;
  }
  // A field that occurs several times in a packet has its values joined by commas in one cell, so
  // tabs separate fields only.
  std::vector<std::string> argv = {"tshark", "-r",           pcap, "-n",
                                   "-T",     "fields",       "-E", "separator=/t",
                                   "-E",     "occurrence=a", "-E", "aggregator=,"};
  if (query.two_pass) argv.push_back("-2");
  for (const std::string& decode : query.decode_as) {
    argv.push_back("-d");
    argv.push_back(decode);
  }
  if (!query.display_filter.empty()) {
    argv.push_back("-Y");
    argv.push_back(query.display_filter);
  }
  for (const std::string& field : query.fields) {
    argv.push_back("-e");
    argv.push_back(field);
  }
  CommandResult run = RunCommand(argv);
  if (!run.ok()) {
    result.error = Succeeded(run).message();
    return result;
  }
  std::stringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> row;
    size_t start = 0;
    // Split by hand to keep empty cells: "a", tab, tab, "b" gives "a", "" and "b". An empty line
    // gives one empty cell.
    for (;;) {
      size_t tab = line.find('\t', start);
      row.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // Gives each row one cell per field asked for, so callers can index by field position.
    row.resize(query.fields.size());
    result.rows.push_back(std::move(row));
  }
  result.ok = true;
  return result;
}

std::unique_ptr<TsharkCapture> TsharkCapture::Start(const std::string& interface,
                                                    const std::string& capture_filter,
                                                    const std::string& pcap_path) {
  // Returning early destroys this object; its destructor calls Stop only if a process was started.
  std::unique_ptr<TsharkCapture> capture(new TsharkCapture());
  capture->pcap_path_ = pcap_path;
  capture->dir_ = std::make_unique<TempDir>("qx-tshark");
  if (capture->dir_->path().empty()) return nullptr;
  capture->stderr_path_ = capture->dir_->File("tshark.err");
  SpawnOptions options;
  options.stderr_path = capture->stderr_path_;
  std::string error;
  // -n: no name look-ups, which could stall on a machine without a resolver.
  capture->process_ = ChildProcess::Spawn(
      {"tshark", "-n", "-i", interface, "-f", capture_filter, "-w", pcap_path}, options, &error);
  if (!capture->process_) {
    ADD_FAILURE() << "tshark: " << error;
    return nullptr;
  }
  // tshark says so on stderr once dumpcap has the interface open; packets from then on are
  // in the capture.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  for (;;) {
    std::string err = ReadFile(capture->stderr_path_).value_or("");
    if (err.find("Capturing on") != std::string::npos) break;
    // Looked at after the message, so a capture that has begun is accepted even when the deadline
    // has just passed.
    if (!capture->process_->Running() || Clock::now() >= deadline) {
      capture->process_->Stop(SIGKILL, std::chrono::milliseconds(0));
      ADD_FAILURE() << "tshark did not start capturing on " << interface << ":\n"
                    << ReadFile(capture->stderr_path_).value_or("");
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return capture;
}

TsharkCapture::~TsharkCapture() {
  // This goes through the same wait for late packets as a direct call, so it takes a second or
  // more while tshark runs.
  if (process_) Stop();
}

bool TsharkCapture::Stop(std::string* error) {
  if (!process_) {
    if (error != nullptr) *error = "not capturing";
    return false;
  }
  // The kernel hands captured packets to dumpcap in blocks, up to a quarter second late, and
  // whatever is still in an unfinished block when the capture stops is lost. dumpcap writes
  // what it got within a further tenth of a second, so a file that has stopped growing for a
  // second holds everything sent before Stop() was called.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  int64_t size = FileSize(pcap_path_);
  Clock::time_point changed = Clock::now();
  // Each growth of the file restarts the one-second wait; steady traffic is cut off by the
  // 30-second deadline, and a tshark that has ended is not waited for.
  while (Clock::now() - changed < std::chrono::seconds(1) && Clock::now() < deadline &&
         process_->Running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int64_t now_size = FileSize(pcap_path_);
    if (now_size != size) {
      size = now_size;
      changed = Clock::now();
    }
  }
  // SIGINT lets tshark finish the file. If it needs more than 10 seconds it is killed, and the
  // resulting 137 is reported below as a failure.
  int code = process_->Stop(SIGINT, std::chrono::seconds(10));
  // A second Stop() then answers "not capturing", and the destructor has nothing left to do.
  process_.reset();
  std::string why;
  if (code != 0) {
    why =
        "tshark exited with " + std::to_string(code) + ":\n" + ReadFile(stderr_path_).value_or("");
  } else if (FileSize(pcap_path_) <= 0) {
    why = "tshark wrote no capture file " + pcap_path_;
  }
  // Also written on success, where it becomes empty.
  if (error != nullptr) *error = why;
  return why.empty();
}

}  // namespace test
}  // namespace qx
