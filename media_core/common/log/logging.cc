/*
 * Builds a log line in a string stream during the life of a LogMessage and delivers it from the
 * destructor. The constructors write the prefix, the caller streams the text, and the destructor
 * appends the error suffix and newline, then walks the sink list under the lock. Adding or
 * removing a sink recomputes a cached minimum severity, which the macros and LogPrintf read
 * without the lock to drop lines early.
 */
#include "media_core/common/log/logging.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "media_core/common/base/critical_section.h"
#include "media_core/common/base/platform_thread_types.h"

namespace rtc {

namespace logging_internal {
std::atomic<int> g_min_log_severity{LS_NONE};
}  // namespace logging_internal

namespace {

// Takes part only in computing the minimum severity.
constexpr int kDebugThreshold = LS_NONE;

std::atomic<bool> g_log_threads{false};

struct SinkEntry {
  LogSink* sink;
  LoggingSeverity threshold;
};

// Never destroyed: statements may run during static destruction.
CriticalSection& SinkLock() {
  static CriticalSection* lock = new CriticalSection();
  return *lock;
}

std::vector<SinkEntry>& Sinks() {
  static std::vector<SinkEntry>* sinks = new std::vector<SinkEntry>();
  return *sinks;
}

void UpdateMinLogSeverityLocked() {
  // LS_NONE tops the scale, so an empty list leaves it in place. Thresholds LS_DEBUG (2) and
  // LS_WARNING (4) give 2, and 4 once the first is removed.
  int min_severity = kDebugThreshold;
  for (const SinkEntry& entry : Sinks())
    min_severity = std::min<int>(min_severity, entry.threshold);
  // Relaxed order is enough because the value is only an early filter; the destructor compares the
  // thresholds themselves under the lock.
  logging_internal::g_min_log_severity.store(min_severity, std::memory_order_relaxed);
}

// The part of `file` after the later of its last '/' and last '\'.
const char* FileName(const char* file) {
  const char* end1 = strrchr(file, '/');
  const char* end2 = strrchr(file, '\\');
  if (end1 == nullptr && end2 == nullptr) return file;
  // Adding 1 steps past the separator: "a/b\c.cc" gives "c.cc", and "dir/" gives an empty name.
  return (end1 > end2 ? end1 : end2) + 1;
}

}  // namespace

const char* LoggingSeverityName(int severity) {
  // Indexed by the enum value, so the order must follow LoggingSeverity from 0 to 6.
  static const char* const kNames[] = {"SENSITIVE", "VERBOSE", "DEBUG", "INFO",
                                       "WARNING",   "ERROR",   "NONE"};
  if (severity < LS_SENSITIVE || severity > LS_NONE) return "UNKNOWN";
  return kNames[severity];
}

LogMessage::LogMessage(const char* file, int line, LoggingSeverity severity, int error_context,
                       int error_code)
    : severity_(severity) {
  Init(file, line, severity, error_context, error_code);
}

LogMessage::LogMessage(const char* file, int line, LoggingSeverity severity, const std::string& tag)
    : severity_(severity), tag_(tag) {
  Init(file, line, severity, ERRCTX_NONE, 0);
  // Written after Init so that the tag follows the file and line. An empty tag still leaves its ":
  // ".
  print_stream_ << tag_ << ": ";
}

// Null is replaced first, since building a std::string from a null pointer is undefined.
LogMessage::LogMessage(const char* file, int line, LoggingSeverity severity, const char* tag)
    : LogMessage(file, line, severity, std::string(tag != nullptr ? tag : "")) {}

LogMessage::LogMessage(LoggingSeverity severity) : severity_(severity) {
  if (g_log_threads.load(std::memory_order_relaxed)) {
    print_stream_ << "[" << CurrentThreadId() << "] ";
  }
}

void LogMessage::Init(const char* file, int line, LoggingSeverity severity, int error_context,
                      int error_code) {
  if (g_log_threads.load(std::memory_order_relaxed)) {
    print_stream_ << "[" << getpid() << ":" << CurrentThreadId() << "] ";
  }
  print_stream_ << "[" << LoggingSeverityName(severity) << "] ";
  if (file != nullptr) {
    print_stream_ << "(" << FileName(file) << ":" << line << "): ";
  }
  if (error_context != ERRCTX_NONE) {
    char code[16];
    // The cast prints a negative code as its bit pattern: -1 becomes "[0xffffffff]", 12 characters
    // plus the terminator.
    snprintf(code, sizeof(code), "[0x%08x]", static_cast<unsigned>(error_code));
    // Kept aside until the destructor, because the caller's text has yet to be streamed.
    extra_ = code;
    if (error_context == ERRCTX_ERRNO) {
      char text[256];
      // The GNU strerror_r may return a static text instead of filling `text`.
      const char* message = strerror_r(error_code, text, sizeof(text));
      extra_ += " ";
      extra_ += message != nullptr ? message : "";
    }
  }
}

LogMessage::~LogMessage() {
  if (!extra_.empty()) print_stream_ << " : " << extra_;
  print_stream_ << "\n";
  const std::string line = print_stream_.str();
  CritScope lock(&SinkLock());
  // By index: a sink that logs from inside OnLogMessage re-enters here (the lock is recursive),
  // and one that registers or removes a sink there must not invalidate this walk.
  std::vector<SinkEntry>& sinks = Sinks();
  for (size_t i = 0; i < sinks.size(); ++i) {
    // Compared per sink, since the cached minimum is just the lowest threshold and directly built
    // messages skip that check.
    if (severity_ >= sinks[i].threshold) sinks[i].sink->OnLogMessage(line);
  }
}

void LogMessage::AddLogToStream(LogSink* sink, LoggingSeverity threshold) {
  if (sink == nullptr) return;
  CritScope lock(&SinkLock());
  Sinks().push_back({sink, threshold});
  UpdateMinLogSeverityLocked();
}

void LogMessage::RemoveLogToStream(LogSink* sink) {
  CritScope lock(&SinkLock());
  std::vector<SinkEntry>& sinks = Sinks();
  auto it = std::find_if(sinks.begin(), sinks.end(),
                         [sink](const SinkEntry& entry) { return entry.sink == sink; });
  if (it != sinks.end()) sinks.erase(it);
  UpdateMinLogSeverityLocked();
}

void LogMessage::LogThreads(bool on) { g_log_threads.store(on, std::memory_order_relaxed); }

size_t sprintfn(char* buffer, size_t size, const char* format, ...) {
  if (buffer == nullptr || size == 0) return 0;
  va_list args;
  va_start(args, format);
  const int len = vsnprintf(buffer, size, format != nullptr ? format : "", args);
  va_end(args);
  // vsnprintf returns the full length: "abcdef" into 4 bytes gives 6, so "abc" is kept and 3
  // returned.
  if (len < 0 || static_cast<size_t>(len) >= size) {
    buffer[size - 1] = '\0';
    return size - 1;
  }
  return static_cast<size_t>(len);
}

void LogPrintf(int level, const char* format, ...) {
  LoggingSeverity severity;
  int line;
  // The line numbers are fixed per level so that such lines can be told apart in the logs.
  switch (level) {
    case 1:
      severity = LS_VERBOSE;
      line = 683;
      break;
    case 3:
      severity = LS_INFO;
      line = 686;
      break;
    case 4:
      severity = LS_WARNING;
      line = 689;
      break;
    case 5:
      severity = LS_ERROR;
      line = 692;
      break;
    default:
      return;
  }
  if (!LogMessage::Loggable(severity)) return;

  char buffer[4090];
  va_list args;
  va_start(args, format);
  int len = vsnprintf(buffer, sizeof(buffer), format != nullptr ? format : "", args);
  va_end(args);
  if (len < 0) len = 0;
  // The length may exceed what was stored: 5000 becomes 4089. Negative results are zeroed before
  // this cast, which would turn them into huge sizes.
  size_t length = std::min(static_cast<size_t>(len), sizeof(buffer) - 1);
  while (length > 0 && buffer[length - 1] == '\n') --length;
  std::string text(buffer, length);
  text += '\n';
  // The temporary dies at the end of this statement, and its destructor delivers the line.
  LogMessage(__FILE__, line, severity).stream() << text;
}

}  // namespace rtc
