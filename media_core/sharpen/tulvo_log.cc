/*
 * Formats a line into one shared buffer and writes it to standard output and the Android log. Log
 * drops unwanted levels first, then holds the mutex from formatting until both writes are done,
 * because the next caller reuses the same buffer.
 */
#include "media_core/sharpen/tulvo_log.h"

#include <android/log.h>

#include <cstdio>
#include <mutex>

namespace tulvo {
namespace {

struct Logger {
  std::mutex mutex;
  char buffer[kLogLineBytes];
  bool enabled = true;
  int min_level = kLogInfo;
};

// Made when the library is loaded, so that it exists before any filter.
Logger* const g_logger = new Logger();

int AndroidPriority(int level) {
  switch (level) {
    case kLogInfo:
      return ANDROID_LOG_INFO;
    case kLogWarning:
      return ANDROID_LOG_WARN;
    case kLogError:
      return ANDROID_LOG_ERROR;
    default:
      return ANDROID_LOG_DEBUG;
  }
}

}  // namespace

size_t FormatLogLine(char* buffer, const char* function, int line, const char* format,
                     va_list args) {
  int head = std::snprintf(buffer, kLogLineBytes, "[TULVO-%s:%d]", function, line);
  if (head < 0) head = 0;
  // snprintf returns the length it wanted, not what it wrote, so a very long function name is held
  // to 4094 here. That keeps the remaining size passed to vsnprintf at 2 or more.
  size_t used =
      static_cast<size_t>(head) < kLogLineBytes - 2 ? static_cast<size_t>(head) : kLogLineBytes - 2;
  int body = std::vsnprintf(buffer + used, kLogLineBytes - used, format, args);
  // This too is the wanted length and can pass the end of the buffer until the cap below.
  if (body > 0) used += static_cast<size_t>(body);
  // Room for the newline and the terminating zero; a cut line ends at byte 4094.
  if (used > kLogLineBytes - 2) used = kLogLineBytes - 2;
  buffer[used] = '\n';
  buffer[used + 1] = '\0';
  return used + 1;
}

void Log(int level, const char* function, int line, const char* format, ...) {
  Logger* logger = g_logger;
  if (logger == nullptr || !logger->enabled || level < logger->min_level) return;
  std::lock_guard<std::mutex> lock(logger->mutex);
  va_list args;
  va_start(args, format);
  FormatLogLine(logger->buffer, function, line, format, args);
  va_end(args);
  std::printf("%s", logger->buffer);
  std::fflush(stdout);
  __android_log_write(AndroidPriority(level), "TULVO", logger->buffer);
}

}  // namespace tulvo
