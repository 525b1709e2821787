/*
 * Formats log statements into a fixed stack buffer and streams the result into rtc::LogMessage.
 * One table, indexed by level minus one, supplies both severity and name, and IsSdkLevel guards
 * each lookup so that other levels get fallbacks instead.
 */
#include "media_core/common/log/sdk_log.h"

#include <stdarg.h>
#include <stdio.h>

namespace {

struct SdkLevel {
  const char* name;
  rtc::LoggingSeverity severity;
};

constexpr SdkLevel kSdkLevels[] = {
    {"ALL", rtc::LS_SENSITIVE}, {"VERBOSE", rtc::LS_VERBOSE}, {"DEBUG", rtc::LS_DEBUG},
    {"INFO", rtc::LS_INFO},     {"WARN", rtc::LS_WARNING},    {"ERROR", rtc::LS_ERROR},
    {"FATAL", rtc::LS_ERROR},
};

constexpr int kWorkLogLevel = 3;
constexpr size_t kSdkLogBufferSize = 2048;

bool IsSdkLevel(int level) { return level >= 1 && level <= 7; }

}  // namespace

rtc::LoggingSeverity SdkLevelToSeverity(int level) {
  return IsSdkLevel(level) ? kSdkLevels[level - 1].severity : rtc::LS_SENSITIVE;
}

const char* LogLevelName(int level) {
  return IsSdkLevel(level) ? kSdkLevels[level - 1].name : "UnknownLogLevel";
}

int32_t GetWorkLogLevel() { return kWorkLogLevel; }

void SdkLogPrintf(int level, const char* tag, const char* file, int line, const char* format, ...) {
  const rtc::LoggingSeverity severity = SdkLevelToSeverity(level);
  // Direct calls reach this point without the check made by SDK_LOG_AT.
  if (!rtc::LogMessage::Loggable(severity)) return;

  char buffer[kSdkLogBufferSize] = {};
  int used = snprintf(buffer, sizeof(buffer), "[%s]", tag != nullptr ? tag : "");
  if (used < 0) used = 0;
  // snprintf returns the untruncated length: a 2100-character tag gives used = 2102, so without
  // this test buffer + used would point past the end and the remaining size would wrap.
  if (static_cast<size_t>(used) < sizeof(buffer) - 1) {
    va_list args;
    va_start(args, format);
    vsnprintf(buffer + used, sizeof(buffer) - used, format != nullptr ? format : "", args);
    va_end(args);
  }
  rtc::LogMessage(file, line, severity).stream() << buffer;
}
