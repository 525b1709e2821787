// Test helpers of the RTMP client: a capture of the client's log lines.
#ifndef MEDIA_CORE_RTMP_CLIENT_RTMP_TEST_UTIL_H_
#define MEDIA_CORE_RTMP_CLIENT_RTMP_TEST_UTIL_H_

#include <stdarg.h>
#include <stdio.h>

#include <mutex>
#include <string>
#include <vector>

#include "media_core/rtmp_client/rtmp_log.h"

namespace rtmp_test {

// Collects every client log line (all levels) while it lives; one at a time.
class LogCapture {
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
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  std::vector<std::string> lines_at(int32_t level) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (levels_[i] == level) out.push_back(lines_[i]);
    }
    return out;
  }
  bool Contains(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Whether `text` appears anywhere in the log, for secrets that must never show.
  bool AnyLineHas(const std::string& text) { return Contains(text); }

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
    std::lock_guard<std::mutex> lock(self->mu_);
    self->lines_.emplace_back(line);
    self->levels_.push_back(level);
  }

  std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<int32_t> levels_;
  int32_t saved_level_ = kRtmpLogError;
};

}  // namespace rtmp_test

#endif  // MEDIA_CORE_RTMP_CLIENT_RTMP_TEST_UTIL_H_
