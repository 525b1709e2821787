#include "media_core/common/base/checks.h"

#include <android/log.h>
#include <errno.h>

#include <cstdio>
#include <cstdlib>

namespace rtc {

FatalMessage::FatalMessage(const char* file, int line, const char* condition) {
  Init(file, line);
  if (condition != nullptr) {
    stream_ << "Check failed: " << condition << std::endl << "# ";
  }
}

FatalMessage::FatalMessage(const char* file, int line, std::string* result) {
  Init(file, line);
  stream_ << "Check failed: " << *result << std::endl << "# ";
  delete result;
}

void FatalMessage::Init(const char* file, int line) {
  // errno first: building the text may change it.
  const int last_error = errno;
  stream_ << std::endl
          << std::endl
          << "#" << std::endl
          << "# Fatal error in " << (file != nullptr ? file : "(unknown)") << ", line " << line
          << std::endl
          << "# last system error: " << last_error << std::endl
          << "# ";
}

FatalMessage::~FatalMessage() {
  std::fflush(stdout);
  std::fflush(stderr);
  stream_ << std::endl << "#" << std::endl;
  const std::string text = stream_.str();
  // Where the Android log cannot take the text (filtered or unavailable), stderr is the last
  // place left that someone may read.
  if (__android_log_write(ANDROID_LOG_FATAL, "rtc", text.c_str()) < 0) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }
  std::abort();
}

}  // namespace rtc
