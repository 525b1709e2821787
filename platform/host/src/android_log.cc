/*
 * Answers the liblog calls on the host by writing to stderr. The print form goes through the
 * va_list form into a fixed buffer and on to __android_log_write, which filters by priority,
 * writes one line and then passes the message to an optional hook. The level override and the hook
 * are atomics, so they can change while other threads log.
 */
#include <android/log.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Indexed by priority: ANDROID_LOG_ERROR is 6 and gives 'E'.
constexpr char kPriorityLetters[] = "??VDIWEFS";

// The level set by qx_host_set_log_level, or -1 for the environment's.
std::atomic<int> g_level_override{-1};

int MinPriority() {
  const int override_level = g_level_override.load(std::memory_order_relaxed);
  if (override_level >= 0) return override_level;
  // Read once, so later changes of the variable have no effect; text that is no number gives 0.
  static const int level = [] {
    const char* env = std::getenv("QX_ANDROID_LOG_LEVEL");
    return env != nullptr ? std::atoi(env) : static_cast<int>(ANDROID_LOG_INFO);
  }();
  return level;
}

std::mutex& WriteMutex() {
  static std::mutex mutex;
  return mutex;
}

std::atomic<qx_host_log_hook> g_hook{nullptr};

}  // namespace

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  if (prio < MinPriority() || prio >= ANDROID_LOG_SILENT) {
    return -1;
  }
  if (tag == nullptr) tag = "";
  if (text == nullptr) text = "";
  char letter = prio >= 0 && prio < ANDROID_LOG_SILENT ? kPriorityLetters[prio] : '?';
  int written;
  {
    // One line at a time, so lines of several threads never interleave.
    std::lock_guard<std::mutex> lock(WriteMutex());
    written = std::fprintf(stderr, "%c/%s: %s\n", letter, tag, text);
  }
  // Runs outside the write lock, so a hook that logs does not deadlock on it.
  if (qx_host_log_hook hook = g_hook.load()) {
    hook(prio, tag, text);
  }
  return written;
}

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
  char buffer[1024] = "";
  if (fmt != nullptr) std::vsnprintf(buffer, sizeof(buffer), fmt, ap);
  return __android_log_write(prio, tag, buffer);
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int result = __android_log_vprint(prio, tag, fmt, ap);
  va_end(ap);
  return result;
}

extern "C" void qx_host_set_log_hook(qx_host_log_hook hook) { g_hook.store(hook); }

extern "C" void qx_host_set_log_level(int min_priority) {
  g_level_override.store(min_priority < 0 ? -1 : min_priority, std::memory_order_relaxed);
}
