// Counts the GL calls that move pixels: draws, clears, texture storage (re)definitions, texture
// uploads in place and read-backs, so tests and benchmarks can tell how much GL work a frame
// costs.
//
// Linking this file into an executable puts its own definitions of those GL entry points in front
// of the driver's (the executable's symbols win over a shared library's), and each one counts and
// forwards to the driver's function. Only calls from code linked into the executable are seen;
// that is where the render stage lives in tests and benchmarks. Counters are process-wide and
// atomic.
#ifndef TESTS_SUPPORT_GL_CALL_COUNTER_H_
#define TESTS_SUPPORT_GL_CALL_COUNTER_H_

#include <cstdint>

namespace qx {
namespace test {

struct GlCallCounts {
  int64_t draws = 0;            // glDrawArrays + glDrawElements
  int64_t clears = 0;           // glClear
  int64_t texture_images = 0;   // glTexImage2D: storage made or made again
  int64_t texture_updates = 0;  // glTexSubImage2D: pixels replaced in place
  int64_t read_backs = 0;       // glReadPixels
  int64_t upload_bytes = 0;     // bytes handed to glTexImage2D / glTexSubImage2D with pixels

  GlCallCounts operator-(const GlCallCounts& earlier) const;
};

// The counts since the process started.
GlCallCounts GlCalls();

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_GL_CALL_COUNTER_H_
