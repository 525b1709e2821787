// Post-to-run latency and throughput of rtc::TaskQueue and rtc::Thread, each against a plain
// mutex-and-condition-variable queue (one thread draining a std::deque of closures) doing the same
// work in the same binary. The ratios (ours / plain, medians over --benchmark_repetitions) are
// printed after the table: above 1 ours is slower.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media_core/common/mrtc/thread/task_queue.h"
#include "media_core/common/mrtc/thread/thread.h"

namespace {

constexpr int kBatch = 1000;

// The yardstick: one worker thread draining a locked deque, woken through a condition variable.
class PlainQueue {
 public:
  PlainQueue() : worker_([this] { Run(); }) {}
  ~PlainQueue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    cv_.notify_one();
    worker_.join();
  }

  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      cv_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  std::thread worker_;
};

// Counts the messages of an rtc::Thread.
class CountingHandler : public rtc::MessageHandler {
 public:
  explicit CountingHandler(std::atomic<int64_t>* done) : done_(done) {}
  void OnMessage(rtc::Message*) override { done_->fetch_add(1, std::memory_order_release); }

 private:
  std::atomic<int64_t>* const done_;
};

void WaitFor(const std::atomic<int64_t>& done, int64_t target) {
  while (done.load(std::memory_order_acquire) < target) {
  }
}

// Latency: post one task and spin until it has run.

void BM_TaskQueueLatency(benchmark::State& state) {
  rtc::TaskQueue queue("bench_tq");
  std::atomic<int64_t> done{0};
  int64_t target = 0;
  for (auto _ : state) {
    queue.PostTask([&done] { done.fetch_add(1, std::memory_order_release); });
    WaitFor(done, ++target);
  }
}
BENCHMARK(BM_TaskQueueLatency)->UseRealTime();

void BM_ThreadLatency(benchmark::State& state) {
  rtc::Thread thread;
  thread.Start();
  std::atomic<int64_t> done{0};
  CountingHandler handler(&done);
  int64_t target = 0;
  for (auto _ : state) {
    thread.Post(RTC_FROM_HERE, &handler);
    WaitFor(done, ++target);
  }
  thread.Stop();
}
BENCHMARK(BM_ThreadLatency)->UseRealTime();

void BM_PlainLatency(benchmark::State& state) {
  PlainQueue queue;
  std::atomic<int64_t> done{0};
  int64_t target = 0;
  for (auto _ : state) {
    queue.Post([&done] { done.fetch_add(1, std::memory_order_release); });
    WaitFor(done, ++target);
  }
}
BENCHMARK(BM_PlainLatency)->UseRealTime();

// Throughput: post a batch and wait for its last task.

void BM_TaskQueueThroughput(benchmark::State& state) {
  rtc::TaskQueue queue("bench_tq");
  std::atomic<int64_t> done{0};
  int64_t target = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      queue.PostTask([&done] { done.fetch_add(1, std::memory_order_release); });
    }
    target += kBatch;
    WaitFor(done, target);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TaskQueueThroughput)->UseRealTime();

void BM_ThreadThroughput(benchmark::State& state) {
  rtc::Thread thread;
  thread.Start();
  std::atomic<int64_t> done{0};
  CountingHandler handler(&done);
  int64_t target = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) thread.Post(RTC_FROM_HERE, &handler);
    target += kBatch;
    WaitFor(done, target);
  }
  thread.Stop();
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ThreadThroughput)->UseRealTime();

void BM_PlainThroughput(benchmark::State& state) {
  PlainQueue queue;
  std::atomic<int64_t> done{0};
  int64_t target = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      queue.Post([&done] { done.fetch_add(1, std::memory_order_release); });
    }
    target += kBatch;
    WaitFor(done, target);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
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
        {"BM_ThreadLatency", "BM_PlainLatency"},
        {"BM_TaskQueueThroughput", "BM_PlainThroughput"},
        {"BM_ThreadThroughput", "BM_PlainThroughput"},
    };
    printf("\nratios (median time per iteration, ours / plain):\n");
    for (const auto& pair : kPairs) {
      const double ours = Median(pair.first);
      const double plain = Median(pair.second);
      if (ours <= 0 || plain <= 0) continue;
      printf("  %-24s / %-20s %6.2f\n", pair.first, pair.second, ours / plain);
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
