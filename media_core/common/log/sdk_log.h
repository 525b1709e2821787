// The SDK's log statements. The SDK's own level scale 1..7 maps onto the funnel's severities:
//
//   level: 1 ALL   2 VERBOSE  3 DEBUG  4 INFO  5 WARN     6 ERROR  7 FATAL  other: UnknownLogLevel
//   sev.:  0       1          2        3       4 WARNING  5        5               0
//
//   SDK_LOGI("ve", "InitEncode() return result = 0x%x", result);
//
// A statement writes "[<tag>]<text>" (at most 2047 characters) through the funnel with the
// caller's file and line, and builds nothing when its severity is below the funnel's minimum.
// Thread-safe.
#ifndef MEDIA_CORE_COMMON_LOG_SDK_LOG_H_
#define MEDIA_CORE_COMMON_LOG_SDK_LOG_H_

#include <stdint.h>

#include "media_core/common/log/file_log_adapter.h"
#include "media_core/common/log/logging.h"

// The funnel severity of an SDK level.
rtc::LoggingSeverity SdkLevelToSeverity(int level);

// The name of an SDK level ("INFO"; "UnknownLogLevel" outside 1..7).
const char* LogLevelName(int level);

// The SDK's working log level: 3, and nothing changes it.
int32_t GetWorkLogLevel();

// Whether a statement at SDK `level` would be built.
inline bool SdkLogEnabled(int level) {
  return rtc::LogMessage::Loggable(SdkLevelToSeverity(level));
}

// `tag`, `file` and `format` may be null (an empty tag and text, no file then).
void SdkLogPrintf(int level, const char* tag, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// The level check comes first, so the arguments of a statement that is not logged are not even
// evaluated.
#define SDK_LOG_AT(level, tag, fmt, ...)                                \
  do {                                                                  \
    if (SdkLogEnabled(level)) {                                         \
      SdkLogPrintf(level, tag, __FILE__, __LINE__, fmt, ##__VA_ARGS__); \
    }                                                                   \
  } while (0)

#define SDK_LOGV(tag, fmt, ...) SDK_LOG_AT(2, tag, fmt, ##__VA_ARGS__)
#define SDK_LOGD(tag, fmt, ...) SDK_LOG_AT(3, tag, fmt, ##__VA_ARGS__)
#define SDK_LOGI(tag, fmt, ...) SDK_LOG_AT(4, tag, fmt, ##__VA_ARGS__)
#define SDK_LOGW(tag, fmt, ...) SDK_LOG_AT(5, tag, fmt, ##__VA_ARGS__)
#define SDK_LOGE(tag, fmt, ...) SDK_LOG_AT(6, tag, fmt, ##__VA_ARGS__)

#endif  // MEDIA_CORE_COMMON_LOG_SDK_LOG_H_
