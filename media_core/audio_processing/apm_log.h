// The audio processing module's own log path and fatal checks, apart from the system's logging
// funnel: every line is formatted into a fixed buffer and handed to one process-wide sink that
// the application may replace. A failed consistency check writes a report through the same sink
// and aborts the process.
//
// Thread contract: thread-safe. The sink pointer is process-wide (an atomic, no lock); writing a
// line is reentrant (stack buffers only). The sink itself must be callable from any thread.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_APM_LOG_H_
#define MEDIA_CORE_AUDIO_PROCESSING_APM_LOG_H_

#include <cstdint>
#include <sstream>
#include <string>

namespace tesmar_apm {

// (text, length). The text is zero-terminated as well.
using ApmLogSink = void (*)(const char* text, int length);

constexpr int kLogLineBytes = 2048;
constexpr int kLogPrefixBytes = 256;

// Installs `sink`, or the default (standard output) when null. Returns 0.
int ApmLog_SetSink(ApmLogSink sink);

// Writes prefix then the formatted message (cut to the line buffer) to the sink.
void ApmLog_Write(const char* prefix, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Builds "[TesmarApm]: (<file name>: <line>) " into prefix (kLogPrefixBytes).
void ApmLog_Prefix(char* prefix, const char* file, int line);

// The fatal report: construction opens it, Check adds the failed condition, destruction writes
// it to the sink and aborts.
class ApmFatal {
 public:
  ApmFatal(const char* file, int line);
  ApmFatal(const ApmFatal&) = delete;
  ApmFatal& operator=(const ApmFatal&) = delete;
  [[noreturn]] ~ApmFatal();
  // Appends "Check failed: <text>" (the text is released by the caller's std::string).
  ApmFatal& Check(const std::string& result_text);
  std::ostream& stream() { return stream_; }

 private:
  std::ostringstream stream_;
};

// "<expression> (<a> vs. <b>)".
std::string ApmCheck_MakeOpText(int64_t a, int64_t b, const char* expression);

// a / b, checked to divide exactly (fatal otherwise).
int64_t CheckedDivExactImpl(int64_t a, int64_t b, const char* file, int line);

}  // namespace tesmar_apm

#define APM_LOG(...)                                                  \
  do {                                                                \
    char apm_log_prefix_[::tesmar_apm::kLogPrefixBytes];              \
    ::tesmar_apm::ApmLog_Prefix(apm_log_prefix_, __FILE__, __LINE__); \
    ::tesmar_apm::ApmLog_Write(apm_log_prefix_, __VA_ARGS__);         \
  } while (0)

#define APM_CHECK(condition)                                                        \
  do {                                                                              \
    if (!(condition)) ::tesmar_apm::ApmFatal(__FILE__, __LINE__).Check(#condition); \
  } while (0)

#define APM_CHECK_OP(a, op, b)                                                          \
  do {                                                                                  \
    const int64_t apm_a_ = static_cast<int64_t>(a);                                     \
    const int64_t apm_b_ = static_cast<int64_t>(b);                                     \
    if (!(apm_a_ op apm_b_))                                                            \
      ::tesmar_apm::ApmFatal(__FILE__, __LINE__)                                        \
          .Check(::tesmar_apm::ApmCheck_MakeOpText(apm_a_, apm_b_, #a " " #op " " #b)); \
  } while (0)

#define APM_CHECK_EQ(a, b) APM_CHECK_OP(a, ==, b)
#define APM_CHECK_GE(a, b) APM_CHECK_OP(a, >=, b)

namespace tesmar_apm {
inline int64_t CheckedDivExactAt(int64_t a, int64_t b, const char* file, int line) {
  return CheckedDivExactImpl(a, b, file, line);
}
}  // namespace tesmar_apm

#define CheckedDivExact(a, b) CheckedDivExactAt((a), (b), __FILE__, __LINE__)

#endif  // MEDIA_CORE_AUDIO_PROCESSING_APM_LOG_H_
