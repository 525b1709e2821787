// Post-to-run latency and throughput of rtc::TaskQueue and rtc::Thread, each against a plain
// mutex-and-condition-variable queue (one thread draining a std::deque of closures) doing the same
// work in the same binary. The ratios (ours / plain, medians over --benchmark_repetitions) are
// printed after the table: above 1 ours is slower. Beside them, the task queue's wake-up alone (a
// byte through a pipe to a thread in a libevent loop, no task), on a plain thread and on one
// started as the queue's, to tell what of its latency is the wake-up, what the thread and what
// the queue.
#include <benchmark/benchmark.h>
#include <event2/event.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/plain_queue.h"
#include "media_core/common/mrtc/thread/platform_thread.h"
#include "media_core/common/mrtc/thread/task_queue.h"
#include "media_core/common/mrtc/thread/thread.h"

namespace {

constexpr int kBatch = 1000;

// Each task and message adds one to a counter.
void CountOne(std::atomic<int64_t>* done) { done->fetch_add(1, std::memory_order_release); }

// Counts the messages of an rtc::Thread.
class CountingHandler : public rtc::MessageHandler {
 public:
  explicit CountingHandler(std::atomic<int64_t>* done) : done_(done) {}
  void OnMessage(rtc::Message*) override { CountOne(done_); }

 private:
  std::atomic<int64_t>* const done_;
};

// The voluntary context switches (sleeps) of the thread that runs what `post` posts so far: a
// task reads them there and the caller spins until it has.
template <typename Post>
int64_t WorkerSleeps(Post post) {
  std::atomic<int64_t> sleeps{-1};
  post([&sleeps] {
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    sleeps.store(usage.ru_nvcsw, std::memory_order_release);
  });
  while (sleeps.load(std::memory_order_acquire) < 0) {
  }
  return sleeps.load();
}

// Runs `measure` and reports how often per task the worker went to sleep (`sleeps_per_task`):
// a task posted to a worker that is still awake costs no wake-up.
template <typename Post, typename Measure>
void CountWorkerSleeps(benchmark::State& state, int tasks_per_iteration, Post post,
                       Measure measure) {
  const int64_t before = WorkerSleeps(post);
  measure();
  const int64_t after = WorkerSleeps(post);
  const double tasks = static_cast<double>(state.iterations()) * tasks_per_iteration;
  // One sleep belongs to the read itself, after `before`.
  state.counters["sleeps_per_task"] = tasks > 0 ? (after - before - 1) / tasks : 0;
}

// Latency: post one task and spin until it has run.

void BM_TaskQueueLatency(benchmark::State& state) {
  rtc::TaskQueue queue("bench_tq");
  std::atomic<int64_t> done{0};
  CountWorkerSleeps(
      state, 1, [&](auto task) { queue.PostTask(std::move(task)); },
      [&] {
        bench::MeasureLatency(state, &done, [&] { queue.PostTask([&done] { CountOne(&done); }); });
      });
}
BENCHMARK(BM_TaskQueueLatency)->UseRealTime();

// The same with one task that keeps itself (its Run answers false), so that no post allocates
// and no run frees: what is left over the bare wake-up is the queue's own list and lock.
class SelfOwnedCountTask : public rtc::QueuedTask {
 public:
  explicit SelfOwnedCountTask(std::atomic<int64_t>* done) : done_(done) {}
  bool Run() override {
    CountOne(done_);
    return false;
  }

 private:
  std::atomic<int64_t>* const done_;
};

void BM_TaskQueueLatencyNoAlloc(benchmark::State& state) {
  std::atomic<int64_t> done{0};
  SelfOwnedCountTask task(&done);  // outlives the queue
  rtc::TaskQueue queue("bench_tq");
  bench::MeasureLatency(state, &done,
                        [&] { queue.PostTask(std::unique_ptr<rtc::QueuedTask>(&task)); });
}
BENCHMARK(BM_TaskQueueLatencyNoAlloc)->UseRealTime();

void BM_ThreadLatency(benchmark::State& state) {
  rtc::Thread thread;
  thread.Start();
  std::atomic<int64_t> done{0};
  CountingHandler handler(&done);
  bench::MeasureLatency(state, &done, [&] { thread.Post(RTC_FROM_HERE, &handler); });
  thread.Stop();
}
BENCHMARK(BM_ThreadLatency)->UseRealTime();

void BM_PlainLatency(benchmark::State& state) {
  bench::PlainQueue queue;
  std::atomic<int64_t> done{0};
  CountWorkerSleeps(
      state, 1, [&](auto task) { queue.Post(std::move(task)); },
      [&] {
        bench::MeasureLatency(state, &done, [&] { queue.Post([&done] { CountOne(&done); }); });
      });
}
BENCHMARK(BM_PlainLatency)->UseRealTime();

// The wake-up alone: each post writes one byte, the loop's thread reads it and counts.
class PipeWake {
 public:
  // as_queue_thread: the loop runs on a platform thread started as the task queue starts its own
  // (normal priority, which is SCHED_FIFO where the process may have it); otherwise on a
  // std::thread at the scheduling it inherits, as the plain queue's worker.
  PipeWake(std::atomic<int64_t>* done, bool as_queue_thread)
      : done_(done), base_(event_base_new()) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    read_end_ = fds[0];
    write_end_ = fds[1];
    fcntl(read_end_, F_SETFL, fcntl(read_end_, F_GETFL) | O_NONBLOCK);
    event_ = event_new(base_, read_end_, EV_READ | EV_PERSIST, &PipeWake::OnByte, this);
    event_add(event_, nullptr);
    if (as_queue_thread) {
      queue_thread_ = std::make_unique<rtc::PlatformThread>(&PipeWake::Loop, this, "bench_wake",
                                                            rtc::kNormalPriority);
      queue_thread_->Start();
    } else {
      loop_ = std::thread([this] { Loop(this); });
    }
  }
  ~PipeWake() {
    quit_.store(true);
    Post();
    if (queue_thread_) queue_thread_->Stop();
    if (loop_.joinable()) loop_.join();
    event_free(event_);
    event_base_free(base_);
    close(read_end_);
    close(write_end_);
  }
  PipeWake(const PipeWake&) = delete;
  PipeWake& operator=(const PipeWake&) = delete;

  void Post() {
    const char byte = 2;
    if (write(write_end_, &byte, 1) != 1) std::abort();
  }

 private:
  static void Loop(void* context) { event_base_dispatch(static_cast<PipeWake*>(context)->base_); }

  static void OnByte(int fd, short, void* context) {  // NOLINT
    auto* self = static_cast<PipeWake*>(context);
    char byte;
    if (read(fd, &byte, 1) != 1) return;
    if (self->quit_.load()) {
      event_base_loopbreak(self->base_);
      return;
    }
    CountOne(self->done_);
  }

  std::atomic<int64_t>* const done_;
  std::atomic<bool> quit_{false};
  event_base* const base_;
  event* event_ = nullptr;
  int read_end_ = -1;
  int write_end_ = -1;
  std::thread loop_;
  std::unique_ptr<rtc::PlatformThread> queue_thread_;
};

void BM_PipeWakeLatency(benchmark::State& state) {
  std::atomic<int64_t> done{0};
  PipeWake wake(&done, /*as_queue_thread=*/false);
  bench::MeasureLatency(state, &done, [&] { wake.Post(); });
}
BENCHMARK(BM_PipeWakeLatency)->UseRealTime();

void BM_PipeWakeLatencyQueueThread(benchmark::State& state) {
  std::atomic<int64_t> done{0};
  PipeWake wake(&done, /*as_queue_thread=*/true);
  bench::MeasureLatency(state, &done, [&] { wake.Post(); });
}
BENCHMARK(BM_PipeWakeLatencyQueueThread)->UseRealTime();

// Throughput: post a batch and wait for its last task.

void BM_TaskQueueThroughput(benchmark::State& state) {
  rtc::TaskQueue queue("bench_tq");
  std::atomic<int64_t> done{0};
  CountWorkerSleeps(
      state, kBatch, [&](auto task) { queue.PostTask(std::move(task)); },
      [&] {
        bench::MeasureThroughput(state, kBatch, &done,
                                 [&] { queue.PostTask([&done] { CountOne(&done); }); });
      });
}
BENCHMARK(BM_TaskQueueThroughput)->UseRealTime();

void BM_ThreadThroughput(benchmark::State& state) {
  rtc::Thread thread;
  thread.Start();
  std::atomic<int64_t> done{0};
  CountingHandler handler(&done);
  bench::MeasureThroughput(state, kBatch, &done, [&] { thread.Post(RTC_FROM_HERE, &handler); });
  thread.Stop();
}
BENCHMARK(BM_ThreadThroughput)->UseRealTime();

void BM_PlainThroughput(benchmark::State& state) {
  bench::PlainQueue queue;
  std::atomic<int64_t> done{0};
  CountWorkerSleeps(
      state, kBatch, [&](auto task) { queue.Post(std::move(task)); },
      [&] {
        bench::MeasureThroughput(state, kBatch, &done,
                                 [&] { queue.Post([&done] { CountOne(&done); }); });
      });
}
BENCHMARK(BM_PlainThroughput)->UseRealTime();

// Keeps each benchmark's per-iteration real times, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the output is pasted into bench/README.md.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() {
    const std::pair<const char*, const char*> kPairs[] = {
        {"BM_TaskQueueLatency", "BM_PlainLatency"},
        {"BM_PipeWakeLatency", "BM_PlainLatency"},
        {"BM_TaskQueueLatency", "BM_PipeWakeLatency"},
        {"BM_PipeWakeLatencyQueueThread", "BM_PipeWakeLatency"},
        {"BM_TaskQueueLatency", "BM_PipeWakeLatencyQueueThread"},
        {"BM_TaskQueueLatencyNoAlloc", "BM_PipeWakeLatencyQueueThread"},
        {"BM_TaskQueueLatency", "BM_TaskQueueLatencyNoAlloc"},
        {"BM_ThreadLatency", "BM_PlainLatency"},
        {"BM_TaskQueueThroughput", "BM_PlainThroughput"},
        {"BM_ThreadThroughput", "BM_PlainThroughput"},
    };
    printf("\nratios (median time per iteration, ours / plain):\n");
    for (const auto& pair : kPairs) {
      const double ours = Median(pair.first);
      const double plain = Median(pair.second);
      if (ours <= 0 || plain <= 0) continue;
      printf("  %-29s / %-29s %6.2f\n", pair.first, pair.second, ours / plain);
    }
  }

 private:
  double Median(const std::string& name) {
    auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }

  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
