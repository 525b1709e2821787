// The one capture of log lines in tests. CapturedLines keeps the lines (and the level, where the
// logger gives one, and the steady-clock time each arrived) in arrival order, from any thread;
// LogCapture feeds it from the system log while it lives. Loggers with a hook of their own (the
// RTMP client's, the net SDK's) feed a CapturedLines from that hook.
//
// Thread-safe: lines may arrive on any thread while the test reads them.
#ifndef TESTS_SUPPORT_LOG_CAPTURE_H_
#define TESTS_SUPPORT_LOG_CAPTURE_H_

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media_core/common/log/logging.h"

namespace qx {
namespace test {

class CapturedLines {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct TimedLine {
    TimePoint at;
    std::string text;
  };

  void Add(const std::string& line, int level = 0) {
    const TimePoint at = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(*mutex_);
    lines_.push_back(line);
    levels_.push_back(level);
    times_.push_back(at);
  }

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(*mutex_);
    return lines_;
  }
  // The lines given with `level`.
  std::vector<std::string> lines_at(int level) const {
    std::lock_guard<std::mutex> lock(*mutex_);
    std::vector<std::string> out;
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (levels_[i] == level) out.push_back(lines_[i]);
    }
    return out;
  }
  // The latest line, or "".
  std::string last() const {
    std::lock_guard<std::mutex> lock(*mutex_);
    return lines_.empty() ? std::string() : lines_.back();
  }
  // Every line, each ended by a newline unless it already is.
  std::string Text() const {
    std::lock_guard<std::mutex> lock(*mutex_);
    std::string text;
    for (const std::string& line : lines_) {
      text += line;
      if (line.empty() || line.back() != '\n') text += '\n';
    }
    return text;
  }
  // The last `n` characters of Text(), for failure messages.
  std::string Tail(size_t n = 8000) const {
    const std::string text = Text();
    return text.size() > n ? text.substr(text.size() - n) : text;
  }
  size_t count() const {
    std::lock_guard<std::mutex> lock(*mutex_);
    return lines_.size();
  }
  // How many lines hold `text`.
  int Count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(*mutex_);
    int count = 0;
    for (const std::string& line : lines_) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }
  bool Contains(const std::string& text) const { return Count(text) > 0; }
  // The first line holding `text`, or "".
  std::string Find(const std::string& text) const {
    std::lock_guard<std::mutex> lock(*mutex_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return line;
    }
    return std::string();
  }
  // The lines holding `text`, with the time each arrived.
  std::vector<TimedLine> TimedLinesWith(const std::string& text) const {
    std::lock_guard<std::mutex> lock(*mutex_);
    std::vector<TimedLine> out;
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].find(text) != std::string::npos) out.push_back({times_[i], lines_[i]});
    }
    return out;
  }
  // When the lines holding `text` arrived.
  std::vector<TimePoint> TimesOf(const std::string& text) const {
    std::vector<TimePoint> out;
    for (const TimedLine& line : TimedLinesWith(text)) out.push_back(line.at);
    return out;
  }
  // Waits until some line holds `text`; the timeout is a hang guard, give it a wide margin.
  bool WaitFor(const std::string& text,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Contains(text)) {
      if (std::chrono::steady_clock::now() >= deadline) return Contains(text);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(*mutex_);
    lines_.clear();
    levels_.clear();
    times_.clear();
  }

 private:
  // On the heap: captures live on test stacks, and ThreadSanitizer, which does not see a
  // std::mutex end, would take a later mutex at the same stack address for this one and report
  // lock cycles that do not exist.
  const std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
  std::vector<std::string> lines_;
  std::vector<int> levels_;
  std::vector<TimePoint> times_;
};

// The system log's lines at `threshold` and above, from construction to destruction. A line is
// kept whole, trailing newline included.
class LogCapture : public rtc::LogSink, public CapturedLines {
 public:
  explicit LogCapture(rtc::LoggingSeverity threshold = rtc::LS_VERBOSE) {
    rtc::LogMessage::AddLogToStream(this, threshold);
  }
  ~LogCapture() override { rtc::LogMessage::RemoveLogToStream(this); }

  void OnLogMessage(const std::string& message) override { Add(message); }
};

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_LOG_CAPTURE_H_
