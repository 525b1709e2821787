/*
 * Formats log lines on the caller's stack and passes them to one replaceable process-wide sink.
 * Fatal reports take the same path. An ApmFatal gathers text while it lives, and its destructor
 * writes the report and aborts.
 */
#include "media_core/audio_processing/apm_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tesmar_apm {
namespace {

void DefaultSink(const char* text, int /*length*/) { printf("%s", text); }

// Read on every instance's processing thread while an owner may install another sink.
std::atomic<ApmLogSink> g_sink{&DefaultSink};

const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

// A thread that loaded the old sink just before the swap may still call it after this returns, so
// that function must stay callable.
int ApmLog_SetSink(ApmLogSink sink) {
  g_sink.store(sink ? sink : &DefaultSink, std::memory_order_relaxed);
  return 0;
}

void ApmLog_Prefix(char* prefix, const char* file, int line) {
  snprintf(prefix, kLogPrefixBytes, "[TesmarApm]: (%s: %d) ", BaseName(file), line);
}

void ApmLog_Write(const char* prefix, const char* format, ...) {
  char line[kLogLineBytes];
  size_t used = strnlen(prefix, kLogPrefixBytes - 1);
  memcpy(line, prefix, used);
  va_list args;
  va_start(args, format);
  const int written = vsnprintf(line + used, sizeof(line) - used, format, args);
  va_end(args);
  // vsnprintf returns the length the full message would have had, so used can pass the buffer: 40
  // prefix bytes plus 3000 give 3040, clamped to 2047. A negative result leaves just the prefix.
  if (written > 0) used += static_cast<size_t>(written);
  if (used > sizeof(line) - 1) used = sizeof(line) - 1;
  line[used] = '\0';
  ApmLogSink sink = g_sink.load(std::memory_order_relaxed);
  if (sink) sink(line, static_cast<int>(used));
}

ApmFatal::ApmFatal(const char* file, int line) {
  stream_ << "\n\n#\n# Fatal error in " << file << ", line " << line << "\n# last system error: "
          << "   \n# ";
}

ApmFatal& ApmFatal::Check(const std::string& result_text) {
  stream_ << "Check failed: " << result_text << "\n# ";
  return *this;
}

ApmFatal::~ApmFatal() {
  fflush(stdout);
  fflush(stderr);
  stream_ << "\n";
  const std::string text = stream_.str();
  char prefix[kLogPrefixBytes];
  ApmLog_Prefix(prefix, "checks.cc", 47);
  ApmLog_Write(prefix, "ANDROID_LOG_ERROR, %s, %s\n", "rtc", text.c_str());
  fflush(stderr);
  abort();
}

std::string ApmCheck_MakeOpText(int64_t a, int64_t b, const char* expression) {
  std::ostringstream out;
  out << expression << " (" << a << " vs. " << b << ")";
  return out.str();
}

int64_t CheckedDivExactImpl(int64_t a, int64_t b, const char* file, int line) {
  // Testing zero first keeps a % b defined for b of 0. The ApmFatal temporary aborts at the end of
  // its statement, so the division below runs just for exact cases.
  if (b == 0 || a % b != 0) {
    std::ostringstream text;
    text << "a % b == 0 (" << a << " is not evenly divisible by " << b << ")";
    ApmFatal(file, line).Check(text.str());
  }
  return a / b;
}

}  // namespace tesmar_apm
