// The small pieces the crash handler uses: its own line formatter (which does not go through the
// funnel), crash-kind names, random session ids and a directory check.
// FormatLogMessage is thread-safe; EnableCrashLogcat and SetCrashLogHook are called during the
// crash handler's set-up; MakeRandomId uses the process-wide rand() state.
#ifndef MEDIA_CORE_COMMON_LOG_CRASH_FORMAT_H_
#define MEDIA_CORE_COMMON_LOG_CRASH_FORMAT_H_

#include <string>

// Receives every formatted crash-handler line; its result is FormatLogMessage's.
typedef int (*CrashLogHook)(int level, const char* tag, const char* file, int line,
                            const char* text);

// Formats into 2048 bytes (cut at 2047 characters); writes " (<file>:<line>): <text>" to the
// Android log at INFO when the logcat switch is on; returns the hook's result, or the formatted
// length without a hook.
int FormatLogMessage(int level, const char* tag, const char* file, int line, const char* format,
                     ...) __attribute__((format(printf, 5, 6)));

// Turns the logcat switch on; nothing of the library turns it off.
void EnableCrashLogcat();
// Turns the logcat switch off again: a test that turned it on restores the process's state.
void DisableCrashLogcatForTest();
// Null removes the hook.
void SetCrashLogHook(CrashLogHook hook);

// 0 "Signal", 1 "Exception", 2 "MemoryError", 3 "Terminate", others "Unknown".
std::string CrashKindName(int kind);

// `length` characters of [A-Za-z0-9]; `object`'s address seeds the first call of the process.
std::string MakeRandomId(const void* object, int length);

// True when `path` is a writable directory, or was created (mode 0755, one level only).
bool EnsureDirectory(const char* path);

#endif  // MEDIA_CORE_COMMON_LOG_CRASH_FORMAT_H_
