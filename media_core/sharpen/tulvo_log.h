// The sharpening library's own logger: one line to standard output and to the Android log (tag
// "TULVO"). Thread-safe: lines from several threads are serialised by the logger's mutex.
#ifndef MEDIA_CORE_SHARPEN_TULVO_LOG_H_
#define MEDIA_CORE_SHARPEN_TULVO_LOG_H_

#include <cstdarg>
#include <cstddef>

namespace tulvo {

enum LogLevel { kLogDebug = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3 };

constexpr size_t kLogLineBytes = 4096;

// Writes nothing below the minimum level (info) or when logging is disabled.
void Log(int level, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// "[TULVO-<function>:<line>]" then the message, ending in a newline, into buffer
// (kLogLineBytes). A message that does not fit is cut and the newline then sits at byte 4094.
// Returns the line's length without the terminating zero.
size_t FormatLogLine(char* buffer, const char* function, int line, const char* format,
                     va_list args);

}  // namespace tulvo

#define TULVO_LOG(level, ...) ::tulvo::Log(level, __func__, __LINE__, __VA_ARGS__)

#endif  // MEDIA_CORE_SHARPEN_TULVO_LOG_H_
