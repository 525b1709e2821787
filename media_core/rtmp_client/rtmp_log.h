// The RTMP client's own log facility: one process-wide level and one hook that receives every
// line the client writes. The stream writer replaces the hook to route lines into the system log.
// Thread-safe: the level and the hook are read and written atomically.
#ifndef MEDIA_CORE_RTMP_CLIENT_RTMP_LOG_H_
#define MEDIA_CORE_RTMP_CLIENT_RTMP_LOG_H_

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

enum RtmpLogLevel : int32_t {
  kRtmpLogCrit = 0,
  kRtmpLogError = 1,
  kRtmpLogWarning = 2,
  kRtmpLogInfo = 3,
  kRtmpLogDebug = 4,
  kRtmpLogDebug2 = 5,
  kRtmpLogAll = 6,
};

// Receives the level, the printf format and its arguments of one line.
using RtmpLogHook = void (*)(int32_t level, const char* format, va_list args);

// Default level 1 (error).
void RTMP_SetLogLevel(int32_t level);
int32_t RTMP_GetLogLevel();
// A null hook restores the default one, which writes "LEVEL: text" lines to standard error.
void RTMP_SetLogHook(RtmpLogHook hook);

// Hands one line to the hook, whatever the level; the hook filters.
void RTMP_Log(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Dumps raw bytes at `level` as lines of 16 bytes (offset, hex, printable characters); does
// nothing unless the log level is 5 (debug2) or more.
void RTMP_LogHex(int32_t level, const uint8_t* data, size_t len);

#endif  // MEDIA_CORE_RTMP_CLIENT_RTMP_LOG_H_
