#include "media_core/rtmp_client/rtmp_log.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

namespace {

constexpr size_t kMaxLineBytes = 2048;

std::atomic<int32_t> g_log_level{kRtmpLogError};

const char* const kLevelNames[] = {"CRIT", "ERROR", "WARNING", "INFO", "DEBUG", "DEBUG2"};

void DefaultLogHook(int32_t level, const char* format, va_list args) {
  char line[kMaxLineBytes];
  vsnprintf(line, sizeof(line), format, args);
  const int32_t max_level = g_log_level.load(std::memory_order_relaxed);
  // Unnamed AMF values are dumped as "no-name"; they only make sense in a full trace.
  if (max_level <= kRtmpLogDebug2 && strstr(line, "no-name") != nullptr) return;
  if (level > max_level) return;
  const char* name = (level >= 0 && level <= kRtmpLogDebug2) ? kLevelNames[level] : "ALL";
  fprintf(stderr, "%s: %s\n", name, line);
}

std::atomic<RtmpLogHook> g_log_hook{&DefaultLogHook};

}  // namespace

void RTMP_SetLogLevel(int32_t level) { g_log_level.store(level, std::memory_order_relaxed); }

int32_t RTMP_GetLogLevel() { return g_log_level.load(std::memory_order_relaxed); }

void RTMP_SetLogHook(RtmpLogHook hook) {
  g_log_hook.store(hook != nullptr ? hook : &DefaultLogHook, std::memory_order_relaxed);
}

void RTMP_Log(int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_log_hook.load(std::memory_order_relaxed)(level, format, args);
  va_end(args);
}

void RTMP_LogHex(int32_t level, const uint8_t* data, size_t len) {
  if (RTMP_GetLogLevel() < kRtmpLogDebug2 || data == nullptr) return;
  static const char kHex[] = "0123456789abcdef";
  for (size_t offset = 0; offset < len; offset += 16) {
    // "oooo:" + 16 x " xx" + one extra space + "  " + 16 printable characters.
    char line[80];
    size_t pos = static_cast<size_t>(
        snprintf(line, sizeof(line), "%04x:", static_cast<unsigned>(offset & 0xffff)));
    const size_t count = len - offset < 16 ? len - offset : 16;
    for (size_t i = 0; i < 16; ++i) {
      if (i == 8) line[pos++] = ' ';
      if (i < count) {
        line[pos++] = ' ';
        line[pos++] = kHex[data[offset + i] >> 4];
        line[pos++] = kHex[data[offset + i] & 0x0f];
      } else {
        line[pos++] = ' ';
        line[pos++] = ' ';
        line[pos++] = ' ';
      }
    }
    line[pos++] = ' ';
    line[pos++] = ' ';
    for (size_t i = 0; i < count; ++i) {
      const uint8_t c = data[offset + i];
      line[pos++] = (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
    }
    line[pos] = '\0';
    RTMP_Log(level, "%s", line);
  }
}
