// A sink that keeps every line it receives, for the logging tests. Thread-safe.
#ifndef MEDIA_CORE_COMMON_LOG_TEST_LOG_SINK_H_
#define MEDIA_CORE_COMMON_LOG_TEST_LOG_SINK_H_

#include <mutex>
#include <string>
#include <vector>

#include "media_core/common/log/logging.h"

namespace rtc {

class CapturingLogSink : public LogSink {
 public:
  // Registers itself with `threshold`; removes itself when destroyed.
  explicit CapturingLogSink(LoggingSeverity threshold) {
    LogMessage::AddLogToStream(this, threshold);
  }
  ~CapturingLogSink() override { LogMessage::RemoveLogToStream(this); }

  void OnLogMessage(const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(message);
  }

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::string last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.empty() ? std::string() : lines_.back();
  }
  size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_LOG_TEST_LOG_SINK_H_
