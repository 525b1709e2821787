// Helpers that the Java and the OpenSL ES back-end tests share: waiting for a condition that a
// back end reaches in real time, and looking for log lines.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_BACKEND_TEST_UTIL_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_BACKEND_TEST_UTIL_H_

#include <chrono>
#include <functional>
#include <string>

#include "tests/support/log_capture.h"
#include "tests/support/test_kit.h"

namespace mrtc {
namespace test {

// Polls until `done` holds; false after a generous 20 s (a hang, not a speed limit).
inline bool WaitUntil(const std::function<bool()>& done) {
  return qx::test::WaitFor(done, std::chrono::seconds(20));
}

// How many of the sink's lines hold text.
inline int CountLines(const qx::test::LogCapture& sink, const std::string& text) {
  int n = 0;
  for (const std::string& line : sink.lines()) {
    if (line.find(text) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace test
}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_BACKEND_TEST_UTIL_H_
