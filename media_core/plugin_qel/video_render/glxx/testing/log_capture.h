// Test helper: collects the log lines written while it is alive. Thread-compatible.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_TESTING_LOG_CAPTURE_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_TESTING_LOG_CAPTURE_H_

#include <string>
#include <vector>

#include "media_core/common/log/logging.h"

namespace avcore {
namespace testing {

class LogCapture : public rtc::LogSink {
 public:
  explicit LogCapture(rtc::LoggingSeverity threshold = rtc::LS_VERBOSE) {
    rtc::LogMessage::AddLogToStream(this, threshold);
  }
  ~LogCapture() override { rtc::LogMessage::RemoveLogToStream(this); }

  void OnLogMessage(const std::string& message) override { lines_.push_back(message); }

  // Number of lines that contain text.
  int Count(const std::string& text) const {
    int count = 0;
    for (const auto& line : lines_) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }
  bool Contains(const std::string& text) const { return Count(text) > 0; }
  const std::vector<std::string>& lines() const { return lines_; }
  void Clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};

}  // namespace testing
}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_TESTING_LOG_CAPTURE_H_
