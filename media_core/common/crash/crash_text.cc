/*
 * Builds report text in a fixed buffer, each appender passing its characters through Put. Put
 * empties a full buffer through Flush when there is a descriptor and otherwise drops what no
 * longer fits. The number writers share one scheme: digits are gathered lowest first in a local
 * array, then emitted backwards.
 */
#include "media_core/common/crash/crash_text.h"

#include <unistd.h>

namespace crash {

void CrashText::Put(char c) {
  // One byte stays free so that c_str() can terminate the text: at most 1023 characters are held.
  if (used_ + 1 >= sizeof(buffer_)) {
    if (fd_ < 0) return;
    Flush();
  }
  buffer_[used_++] = c;
}

CrashText& CrashText::Text(const char* text) {
  if (text == nullptr) return *this;
  while (*text != '\0') Put(*text++);
  return *this;
}

CrashText& CrashText::Text(const char* text, size_t length) {
  if (text == nullptr) return *this;
  for (size_t i = 0; i < length && text[i] != '\0'; ++i) Put(text[i]);
  return *this;
}

CrashText& CrashText::Dec(int64_t value) {
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    Put('-');
    // Negating as unsigned avoids signed overflow: INT64_MIN becomes 9223372036854775808.
    magnitude = 0 - magnitude;
  }
  return Padded(magnitude, 1);
}

CrashText& CrashText::Padded(uint64_t value, int digits) {
  char text[24];
  int n = 0;
  do {
    text[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < 20);
  while (n < digits && n < 20) text[n++] = '0';
  while (n > 0) Put(text[--n]);
  return *this;
}

CrashText& CrashText::Hex(uint64_t value, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  char text[16];
  int n = 0;
  do {
    text[n++] = kDigits[value & 0xf];
    value >>= 4;
  } while (value != 0 && n < 16);
  while (n < digits && n < 16) text[n++] = '0';
  Put('0');
  Put('x');
  while (n > 0) Put(text[--n]);
  return *this;
}

void CrashText::Flush() {
  if (fd_ < 0) return;
  size_t done = 0;
  while (done < used_) {
    const ssize_t n = write(fd_, buffer_ + done, used_ - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  used_ = 0;
}

const char* CrashText::c_str() {
  buffer_[used_] = '\0';
  return buffer_;
}

}  // namespace crash
