// The yardstick of the queue benchmarks: one worker thread draining a locked std::deque of
// closures, woken through a condition variable, and the loops that time a queue, this one or
// ours, by counting the tasks that have run.
#ifndef BENCH_COMMON_PLAIN_QUEUE_H_
#define BENCH_COMMON_PLAIN_QUEUE_H_

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace bench {

class PlainQueue {
 public:
  // bound: the most tasks it holds (0: no bound).
  explicit PlainQueue(size_t bound = 0) : bound_(bound), worker_([this] { Run(); }) {}
  // Runs what is still queued, then ends the worker.
  ~PlainQueue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    cv_.notify_one();
    worker_.join();
  }
  PlainQueue(const PlainQueue&) = delete;
  PlainQueue& operator=(const PlainQueue&) = delete;

  // False, and the task dropped, when the queue is bounded and full.
  bool Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (bound_ > 0 && tasks_.size() >= bound_) return false;
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
    return true;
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

  const size_t bound_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  std::thread worker_;
};

// Spins (no yield: the time to notice counts as part of the latency) until done reaches target.
inline void SpinUntil(const std::atomic<int64_t>& done, int64_t target) {
  while (done.load(std::memory_order_acquire) < target) {
  }
}

// Post-to-run latency: each iteration posts one task through post_one, a task that adds one to
// done when it runs, and spins until it has run.
template <typename PostOne>
void MeasureLatency(benchmark::State& state, std::atomic<int64_t>* done, PostOne post_one) {
  int64_t target = done->load(std::memory_order_acquire);
  for (auto _ : state) {
    post_one();
    SpinUntil(*done, ++target);
  }
}

// Throughput: each iteration posts batch such tasks and waits for the last to have run.
template <typename PostOne>
void MeasureThroughput(benchmark::State& state, int batch, std::atomic<int64_t>* done,
                       PostOne post_one) {
  int64_t target = done->load(std::memory_order_acquire);
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) post_one();
    target += batch;
    SpinUntil(*done, target);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

}  // namespace bench

#endif  // BENCH_COMMON_PLAIN_QUEUE_H_
