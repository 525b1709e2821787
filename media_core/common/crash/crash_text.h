// Text for crash reports built without the heap, locks or stdio, so that a signal handler may use
// it: a fixed buffer that goes to a file descriptor with write() when full and at Flush().
//
// Thread-compatible; every method is async-signal-safe.
#ifndef MEDIA_CORE_COMMON_CRASH_CRASH_TEXT_H_
#define MEDIA_CORE_COMMON_CRASH_CRASH_TEXT_H_

#include <stddef.h>
#include <stdint.h>

namespace crash {

class CrashText {
 public:
  // `fd` < 0 keeps the text in the buffer only (what fits), for names and tests.
  explicit CrashText(int fd) : fd_(fd) {}
  CrashText(const CrashText&) = delete;
  CrashText& operator=(const CrashText&) = delete;

  CrashText& Text(const char* text);
  // At most `length` characters of `text`, stopping at a NUL.
  CrashText& Text(const char* text, size_t length);
  CrashText& Dec(int64_t value);
  // "0x" and `value` in lower-case hexadecimal, at least `digits` digits.
  CrashText& Hex(uint64_t value, int digits = 1);
  // `value` in decimal, zero-padded to `digits`.
  CrashText& Padded(uint64_t value, int digits);
  // Writes the buffer out (nothing without a descriptor).
  void Flush();

  // The buffered text, NUL-terminated (what is left since the last Flush).
  const char* c_str();

 private:
  void Put(char c);

  const int fd_;
  char buffer_[1024];
  size_t used_ = 0;
};

}  // namespace crash

#endif  // MEDIA_CORE_COMMON_CRASH_CRASH_TEXT_H_
