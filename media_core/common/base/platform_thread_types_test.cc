#include "media_core/common/base/platform_thread_types.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <thread>

namespace rtc {
namespace {

// The kernel's own view of the calling thread: /proc/thread-self links to "<pid>/task/<tid>".
PlatformThreadId KernelThreadId() {
  char target[PATH_MAX] = {};
  if (readlink("/proc/thread-self", target, sizeof(target) - 1) <= 0) return -1;
  const std::string link = target;
  return std::stoi(link.substr(link.rfind('/') + 1));
}

TEST(CurrentThreadIdTest, IsTheKernelThreadId) {
  EXPECT_EQ(CurrentThreadId(), KernelThreadId());
  EXPECT_EQ(CurrentThreadId(), getpid());  // the main thread's id is the process id
  PlatformThreadId other = 0;
  PlatformThreadId other_kernel = 0;
  std::thread thread([&] {
    other = CurrentThreadId();
    other_kernel = KernelThreadId();
  });
  thread.join();
  EXPECT_EQ(other, other_kernel);
  EXPECT_NE(other, CurrentThreadId());
}

}  // namespace
}  // namespace rtc
