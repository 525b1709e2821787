// The logging funnel. Every component writes its lines through rtc::LogMessage; a finished line
// goes to every registered rtc::LogSink whose threshold it reaches, and nowhere else.
//
//   RTC_LOG(LS_INFO) << "StartPushInternal() return result = " << result;
//   RTC_LOG_ERRNO(LS_ERROR) << "open failed";       // appends " : [0x<errno>] <strerror>"
//   RTC_LOG_TAG(LS_WARNING, "ve") << "queue full";  // "ve: queue full"
//
// A line reads "[<pid>:<tid>] " (once LogThreads is on), "[<SEVERITY>] ", "(<file>:<line>): ",
// the tag and ": " (tagged form), the text, " : <extra>" for an error context, and a newline.
// The macros compare the severity with the minimum severity first and build nothing below it.
//
// Thread-safe: any thread may log; delivery, registration and removal are serialised by one
// recursive lock, so a sink may log from inside OnLogMessage (that line is delivered first).
#ifndef MEDIA_CORE_COMMON_LOG_LOGGING_H_
#define MEDIA_CORE_COMMON_LOG_LOGGING_H_

#include <errno.h>
#include <stddef.h>

#include <atomic>
#include <sstream>
#include <string>

#include "media_core/common/log/location.h"

namespace rtc {

enum LoggingSeverity {
  LS_SENSITIVE = 0,
  LS_VERBOSE,
  LS_DEBUG,
  LS_INFO,
  LS_WARNING,
  LS_ERROR,
  // Only a threshold: nothing is logged at it.
  LS_NONE,
};

// The error context of a line: none, an errno value (its text is added), or any other non-zero
// value for a bare code.
enum LogErrorContext {
  ERRCTX_NONE = 0,
  ERRCTX_ERRNO = 1,
};

// The text that stands for a severity in a line ("INFO"); "UNKNOWN" outside the scale.
const char* LoggingSeverityName(int severity);

class LogSink {
 public:
  LogSink() = default;
  virtual ~LogSink() = default;
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;

  // One complete line, trailing newline included. Called with the funnel's lock held.
  virtual void OnLogMessage(const std::string& message) = 0;
};

namespace logging_internal {
// Written only under the sink lock; read by every statement without it.
extern std::atomic<int> g_min_log_severity;
}  // namespace logging_internal

class LogMessage {
 public:
  // The full form. `file` may be null (no "(file:line): " then); `error_context` is a
  // LogErrorContext or any other non-zero value for a bare `error_code`.
  LogMessage(const char* file, int line, LoggingSeverity severity, int error_context = ERRCTX_NONE,
             int error_code = 0);
  // The tagged form: the prefix, then `tag` and ": ".
  LogMessage(const char* file, int line, LoggingSeverity severity, const std::string& tag);
  // The same; a null tag counts as an empty one.
  LogMessage(const char* file, int line, LoggingSeverity severity, const char* tag);
  // The bare form: only "[<tid>] " (once LogThreads is on) before the text.
  explicit LogMessage(LoggingSeverity severity);
  // Finishes the line and hands it to the sinks.
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return print_stream_; }

  // Adds `sink` with `threshold` at the end of the sink list (the same sink may stand in it
  // more than once); the sink must stay alive until it is removed.
  static void AddLogToStream(LogSink* sink, LoggingSeverity threshold);
  // Removes the first entry of `sink`, if any.
  static void RemoveLogToStream(LogSink* sink);
  // Starts every later line with "[<pid>:<tid>] ".
  static void LogThreads(bool on = true);

  // The lowest threshold of any sink, LS_NONE without sinks.
  static int GetMinLogSeverity() {
    return logging_internal::g_min_log_severity.load(std::memory_order_relaxed);
  }
  // Whether a line of `severity` would reach a sink; what the statements check first.
  static bool Loggable(int severity) { return severity >= GetMinLogSeverity(); }

 private:
  void Init(const char* file, int line, LoggingSeverity severity, int error_context,
            int error_code);

  std::ostringstream print_stream_;
  LoggingSeverity severity_;
  std::string tag_;
  std::string extra_;
};

// Makes `cond ? (void)0 : Voidify() & stream << ...` a void expression.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

// Formats like vsnprintf and returns the number of characters stored. On an encoding error or
// when the text does not fit, the buffer ends at its last byte and size - 1 is returned; a
// zero size stores nothing and returns 0.
size_t sprintfn(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The printf-style entry of the OpenSL ES code. Levels: 1 verbose, 3 info, 4 warning, 5 error;
// 2 and every other value log nothing. The text is cut at 4089 characters and ends in exactly
// one newline before the funnel adds its own.
void LogPrintf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace rtc

#define RTC_LOG_FILE_LINE(sev, file, line) \
  !rtc::LogMessage::Loggable(sev)          \
      ? static_cast<void>(0)               \
      : rtc::LogMessageVoidify() & rtc::LogMessage(file, line, sev).stream()

// RTC_LOG(LS_INFO) << ...
#define RTC_LOG(sev) RTC_LOG_FILE_LINE(rtc::sev, __FILE__, __LINE__)
// The same with a severity chosen at run time (an rtc::LoggingSeverity value).
#define RTC_LOG_V(sev) RTC_LOG_FILE_LINE(sev, __FILE__, __LINE__)

// Appends " : [0x<code>] <system text>" for the errno value `err`.
#define RTC_LOG_ERRNO_EX(sev, err)     \
  !rtc::LogMessage::Loggable(rtc::sev) \
      ? static_cast<void>(0)           \
      : rtc::LogMessageVoidify() &     \
            rtc::LogMessage(__FILE__, __LINE__, rtc::sev, rtc::ERRCTX_ERRNO, err).stream()
#define RTC_LOG_ERRNO(sev) RTC_LOG_ERRNO_EX(sev, errno)

// RTC_LOG_TAG(LS_INFO, tag) << ...: the tagged form.
#define RTC_LOG_TAG(sev, tag)          \
  !rtc::LogMessage::Loggable(rtc::sev) \
      ? static_cast<void>(0)           \
      : rtc::LogMessageVoidify() & rtc::LogMessage(__FILE__, __LINE__, rtc::sev, tag).stream()

#endif  // MEDIA_CORE_COMMON_LOG_LOGGING_H_
