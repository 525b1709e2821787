#include "media_core/common/base/platform_thread_types.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace rtc {

PlatformThreadId CurrentThreadId() {
  // The symbolic number: gettid's raw number differs between processors (178 on arm64, 186 on
  // x86_64), and the C library's gettid() wrapper is missing on older Android levels.
  return static_cast<PlatformThreadId>(syscall(SYS_gettid));
}

}  // namespace rtc
