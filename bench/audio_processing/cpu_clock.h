// What the audio processing drivers share: the calling thread's CPU clock and a log sink that
// drops the module's lines.
#ifndef BENCH_AUDIO_PROCESSING_CPU_CLOCK_H_
#define BENCH_AUDIO_PROCESSING_CPU_CLOCK_H_

#include <ctime>

namespace bench_audio {

inline void Quiet(const char*, int) {}

inline double ThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

}  // namespace bench_audio

#endif  // BENCH_AUDIO_PROCESSING_CPU_CLOCK_H_
