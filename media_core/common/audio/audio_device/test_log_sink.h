// A log sink for tests: keeps every line it is given from the moment it is made until it is
// destroyed. Thread-safe.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_TEST_LOG_SINK_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_TEST_LOG_SINK_H_

#include <mutex>
#include <string>
#include <vector>

#include "media_core/common/log/logging.h"

namespace mrtc {
namespace test {

class CapturingLogSink : public rtc::LogSink {
 public:
  explicit CapturingLogSink(rtc::LoggingSeverity threshold = rtc::LS_VERBOSE) {
    rtc::LogMessage::AddLogToStream(this, threshold);
  }
  ~CapturingLogSink() override { rtc::LogMessage::RemoveLogToStream(this); }

  void OnLogMessage(const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(message);
  }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Lines holding `text`.
  int Count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const std::string& line : lines_) count += line.find(text) != std::string::npos;
    return count;
  }
  // The first line holding `text`, or "".
  std::string Find(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return line;
    }
    return "";
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace test
}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_TEST_LOG_SINK_H_
