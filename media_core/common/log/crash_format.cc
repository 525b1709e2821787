/*
 * Formats crash-handler lines, names crash kinds, makes random ids and prepares directories. A
 * line is formatted into a stack buffer first; then the logcat switch and the hook, both atomics,
 * decide where it goes and what the caller gets back. Ids depend on counters kept between calls,
 * so each call moves the next one's seed.
 */
#include "media_core/common/log/crash_format.h"

#include <android/log.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

std::atomic<bool> g_crash_logcat{false};
std::atomic<CrashLogHook> g_crash_log_hook{nullptr};

constexpr char kIdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kIdAlphabetSize = sizeof(kIdAlphabet) - 1;

bool g_seed_set = false;
unsigned g_seed_counter = 0;
unsigned g_pick_counter = 1;

}  // namespace

int FormatLogMessage(int level, const char* tag, const char* file, int line, const char* format,
                     ...) {
  char text[2048] = {};
  va_list args;
  va_start(args, format);
  int len = vsnprintf(text, sizeof(text), format != nullptr ? format : "", args);
  va_end(args);
  if (len < 0) len = 0;
  // vsnprintf returns the length the whole text would have had: 3000 for a 3000-character line, of
  // which 2047 are in the buffer.
  if (len > static_cast<int>(sizeof(text)) - 1) len = sizeof(text) - 1;
  if (g_crash_logcat.load()) {
    __android_log_print(ANDROID_LOG_INFO, tag != nullptr ? tag : "", " (%s:%d): %s",
                        file != nullptr ? file : "", line, text);
  }
  // One load serves both the test and the call, so a concurrent SetCrashLogHook(nullptr) cannot
  // slip between them. `tag` and `file` arrive as passed, null included.
  if (CrashLogHook hook = g_crash_log_hook.load()) return hook(level, tag, file, line, text);
  return len;
}

void EnableCrashLogcat() { g_crash_logcat.store(true); }

void DisableCrashLogcatForTest() { g_crash_logcat.store(false); }

void SetCrashLogHook(CrashLogHook hook) { g_crash_log_hook.store(hook); }

std::string CrashKindName(int kind) {
  switch (kind) {
    case 0:
      return "Signal";
    case 1:
      return "Exception";
    case 2:
      return "MemoryError";
    case 3:
      return "Terminate";
    default:
      return "Unknown";
  }
}

std::string MakeRandomId(const void* object, int length) {
  if (!g_seed_set) {
    g_seed_set = true;
    g_seed_counter = static_cast<unsigned>(reinterpret_cast<uintptr_t>(object) % 1024);
  }
  // The counter changes the seed for a second call within the same second.
  srand(g_seed_counter + static_cast<unsigned>(time(nullptr)));
  ++g_seed_counter;
  std::string id;
  for (int i = 0; i < length; ++i) {
    const unsigned pick = g_pick_counter + static_cast<unsigned>(rand()) + 1;
    id += kIdAlphabet[pick % kIdAlphabetSize];
    ++g_pick_counter;
  }
  return id;
}

bool EnsureDirectory(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  struct stat st;
  // An existing path is settled here: a plain file is refused without trying mkdir.
  if (stat(path, &st) == 0) return S_ISDIR(st.st_mode) && access(path, W_OK) == 0;
  return mkdir(path, 0755) == 0;
}
