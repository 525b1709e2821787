// Small helpers shared by the threading tests.
#ifndef MEDIA_CORE_COMMON_MRTC_THREAD_THREAD_TEST_UTIL_H_
#define MEDIA_CORE_COMMON_MRTC_THREAD_THREAD_TEST_UTIL_H_

#include <grp.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "media_core/common/base/platform_thread_types.h"

namespace rtc {
namespace test {

// What the kernel calls thread `tid` of this process.
inline std::string KernelThreadName(PlatformThreadId tid) {
  std::ifstream comm("/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(tid) +
                     "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Turns the calling process into an ordinary unprivileged one, as an application process is:
// no real-time scheduling allowed, and a process limit of `max_processes` when not negative.
// Only for the child process of a death test. False when it could not be done.
inline bool DropPrivileges(long max_processes) {  // NOLINT(runtime/int)
  struct rlimit no_rt = {0, 0};
  if (setrlimit(RLIMIT_RTPRIO, &no_rt) != 0) return false;
  if (max_processes >= 0) {
    struct rlimit nproc = {static_cast<rlim_t>(max_processes), static_cast<rlim_t>(max_processes)};
    if (setrlimit(RLIMIT_NPROC, &nproc) != 0) return false;
  }
  if (getuid() == 0) {
    if (setgroups(0, nullptr) != 0) return false;
    if (setgid(65534) != 0) return false;
    if (setuid(65534) != 0) return false;
  }
  return getuid() != 0;
}

}  // namespace test
}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_MRTC_THREAD_THREAD_TEST_UTIL_H_
