// Host stand-in of the Android log. Lines go to stderr as "<prio>/<tag>: <text>"; the environment
// variable QX_ANDROID_LOG_LEVEL (a priority number, default ANDROID_LOG_INFO) filters them.
// Thread-safe.
#ifndef PLATFORM_HOST_INCLUDE_ANDROID_LOG_H_
#define PLATFORM_HOST_INCLUDE_ANDROID_LOG_H_

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT,
} android_LogPriority;

// Each returns the number of bytes written, or a negative value when nothing was written.
int __android_log_write(int prio, const char* tag, const char* text);
int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));

// Test hook: every accepted line is also handed to this function (null removes it).
typedef void (*qx_host_log_hook)(int prio, const char* tag, const char* text);
void qx_host_set_log_hook(qx_host_log_hook hook);

// Test switch: lines below `min_priority` are dropped from now on, whatever
// QX_ANDROID_LOG_LEVEL says (ANDROID_LOG_SILENT drops every line; the fuzz targets run so); a
// negative value goes back to the environment's level.
void qx_host_set_log_level(int min_priority);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_HOST_INCLUDE_ANDROID_LOG_H_
