/*
 * Measures the cost of one log line through the stream-style RTC_LOG and the printf-style
 * SDK_LOGI, with the same text and arguments in both. Each benchmark first registers a sink that
 * drops what it gets, then logs at info level in a loop. A sink threshold of LS_WARNING gives the
 * cost of a line that no such sink wants, LS_INFO that of a line formatted and delivered.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "media_core/common/log/logging.h"
#include "media_core/common/log/sdk_log.h"

namespace {

class NullSink : public rtc::LogSink {
 public:
  void OnLogMessage(const std::string& message) override { benchmark::DoNotOptimize(message); }
};

// Registers a dropping sink at `threshold` for the life of one benchmark.
class ScopedNullSink {
 public:
  explicit ScopedNullSink(rtc::LoggingSeverity threshold) {
    rtc::LogMessage::AddLogToStream(&sink_, threshold);
  }
  // Runs before sink_ is destroyed, so the logger doesn't keep a pointer to a dead sink.
  ~ScopedNullSink() { rtc::LogMessage::RemoveLogToStream(&sink_); }

 private:
  NullSink sink_;
};

void BM_RtcLogBelowMinimum(benchmark::State& state) {
  ScopedNullSink sink(rtc::LS_WARNING);
  int i = 0;
  for (auto _ : state) {
    RTC_LOG(LS_INFO) << "frame " << i << " dropped, queue " << 42;
    ++i;
  }
}
BENCHMARK(BM_RtcLogBelowMinimum);

void BM_SdkLogBelowMinimum(benchmark::State& state) {
  ScopedNullSink sink(rtc::LS_WARNING);
  int i = 0;
  for (auto _ : state) {
    SDK_LOGI("ve", "frame %d dropped, queue %d", i, 42);
    ++i;
  }
}
BENCHMARK(BM_SdkLogBelowMinimum);

void BM_RtcLogToNullSink(benchmark::State& state) {
  ScopedNullSink sink(rtc::LS_INFO);
  int i = 0;
  for (auto _ : state) {
    RTC_LOG(LS_INFO) << "frame " << i << " dropped, queue " << 42;
    ++i;
  }
}
BENCHMARK(BM_RtcLogToNullSink);

void BM_SdkLogToNullSink(benchmark::State& state) {
  ScopedNullSink sink(rtc::LS_INFO);
  int i = 0;
  for (auto _ : state) {
    SDK_LOGI("ve", "frame %d dropped, queue %d", i, 42);
    ++i;
  }
}
BENCHMARK(BM_SdkLogToNullSink);

void BM_RtcLogToNullSinkWithThreadIds(benchmark::State& state) {
  ScopedNullSink sink(rtc::LS_INFO);
  rtc::LogMessage::LogThreads(true);
  int i = 0;
  for (auto _ : state) {
    RTC_LOG(LS_INFO) << "frame " << i << " dropped, queue " << 42;
    ++i;
  }
  // The switch is static, not per sink: left on, it would slow the benchmarks that run later.
  rtc::LogMessage::LogThreads(false);
}
BENCHMARK(BM_RtcLogToNullSinkWithThreadIds);

}  // namespace

BENCHMARK_MAIN();
