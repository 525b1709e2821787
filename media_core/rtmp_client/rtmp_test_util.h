// Test helpers of the RTMP client: a capture of the client's log lines.
#ifndef MEDIA_CORE_RTMP_CLIENT_RTMP_TEST_UTIL_H_
#define MEDIA_CORE_RTMP_CLIENT_RTMP_TEST_UTIL_H_

#include <stdarg.h>
#include <stdio.h>

#include "media_core/rtmp_client/rtmp_log.h"
#include "tests/support/log_capture.h"

namespace rtmp_test {

// Collects every client log line (all levels) while it lives; one at a time.
class LogCapture : public qx::test::CapturedLines {
 public:
  LogCapture() {
    Instance() = this;
    saved_level_ = RTMP_GetLogLevel();
    RTMP_SetLogLevel(kRtmpLogAll);
    RTMP_SetLogHook(&Hook);
  }
  ~LogCapture() {
    RTMP_SetLogHook(nullptr);
    RTMP_SetLogLevel(saved_level_);
    Instance() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

 private:
  static LogCapture*& Instance() {
    static LogCapture* instance = nullptr;
    return instance;
  }
  static void Hook(int32_t level, const char* format, va_list args) {
    char line[4096];
    vsnprintf(line, sizeof(line), format, args);
    LogCapture* self = Instance();
    if (self == nullptr) return;
    self->Add(line, level);
  }

  int32_t saved_level_ = kRtmpLogError;
};

}  // namespace rtmp_test

#endif  // MEDIA_CORE_RTMP_CLIENT_RTMP_TEST_UTIL_H_
