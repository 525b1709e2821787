/*
 * Forks and execs a helper whose stdin is a pipe, and later reaps it. The pipe's write end has to
 * be closed in between, or ReapTied runs into its timeout and kills.
 */
#include "tests/support/tied_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "gtest/gtest.h"

namespace qx {
namespace test {

pid_t SpawnTiedToPipe(const std::vector<std::string>& argv, int pipe_read_fd,
                      const std::string& log) {
  // Built before fork, so the child does not allocate; the pointers borrow from argv.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return -1;
  }
  if (child == 0) {
    dup2(pipe_read_fd, 0);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    execvp(args[0], args.data());
    // Reached only when execvp fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  return child;
}

void ReapTied(pid_t pid) {
  // With -1, waitpid would take any child and kill would signal every process it may.
  if (pid <= 0) return;
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace test
}  // namespace qx
