// Helper processes tied to a pipe the test holds: each reads the pipe's end as its stdin (tools
// like vde_switch, wirefilter and cat end at its end of file), so that they all end when the test
// closes the pipe, and also when the test process dies however it dies.
#ifndef TESTS_SUPPORT_TIED_PROCESS_H_
#define TESTS_SUPPORT_TIED_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace qx {
namespace test {

// Starts argv[0] (looked up on PATH) with stdin `pipe_read_fd` and stdout and stderr into `log`;
// its pid, or -1 after a test failure.
pid_t SpawnTiedToPipe(const std::vector<std::string>& argv, int pipe_read_fd,
                      const std::string& log);
// Reaps a tied helper once the pipe is closed: waits up to 2 s for it to end, then kills it.
void ReapTied(pid_t pid);

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_TIED_PROCESS_H_
