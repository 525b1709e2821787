// Plugin framework throughput and latency, each against a plain mutex-and-condition-variable
// queue doing the same work in the same binary. The ratios (framework / plain) are printed after
// the table (medians over --benchmark_repetitions): above 1 the framework is slower.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/plain_queue.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_interface.h"

namespace {

constexpr int kBatch = 1000;
constexpr size_t kBound = 256;  // both chains' queues hold at most this many items

class Item : public avcore::PluginData {
 public:
  Item() : avcore::PluginData(11) {}
};

// One stage of the framework chain: forwards every item along its links, or counts it at the end.
// A full next queue is offered the item again, so nothing is lost (the plain chain does the same).
class ChainPlugin : public avcore::PluginInterface {
 public:
  ChainPlugin(avcore::MicroCoreHandler* handler, uint32_t id, std::atomic<int64_t>* arrived)
      : PluginInterface(handler, id, "bench", "bn", nullptr, 1), arrived_(arrived) {}
  // The stage that is never a link's source has no links_, and so is the one that counts. Its
  // release increment pairs with the acquire load on which the benchmark loop waits.
  int32_t DataProcess(std::shared_ptr<avcore::PluginData> data,
                      std::shared_ptr<avcore::PluginLinkInfo>) override {
    if (links_.empty()) {
      arrived_->fetch_add(1, std::memory_order_release);
      return 0;
    }
    for (const auto& link : links_) {
      while (link->SendData(data) == -1) std::this_thread::yield();
    }
    return 0;
  }
  int32_t OnLinkAsSource(std::shared_ptr<avcore::PluginLinkInfo> link) override {
    links_.push_back(std::move(link));
    return 0;
  }
  // Drops every link, whichever was named: in this chain a stage is the source of one link at
  // most.
  int32_t OnUnlinkAsSource(std::shared_ptr<avcore::PluginLinkInfo>) override {
    links_.clear();
    return 0;
  }
  int32_t OnLinkAsDest(std::shared_ptr<avcore::PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsDest(std::shared_ptr<avcore::PluginLinkInfo>) override { return 0; }

 private:
  std::atomic<int64_t>* arrived_;
  std::vector<std::shared_ptr<avcore::PluginLinkInfo>> links_;
};

// Times a batch from the first send until the tail has counted the last item, through three
// plugins.
void BM_FrameworkChain(benchmark::State& state) {
  avcore::MicroCoreHandler handler;
  std::atomic<int64_t> arrived{0};
  auto head = std::make_shared<ChainPlugin>(&handler, 1, &arrived);
  auto middle = std::make_shared<ChainPlugin>(&handler, 2, &arrived);
  auto tail = std::make_shared<ChainPlugin>(&handler, 3, &arrived);
  for (auto* p : {head.get(), middle.get(), tail.get()}) p->CommonInit();
  handler.LinkSourceDest(head, middle, nullptr);
  handler.LinkSourceDest(middle, tail, nullptr);
  // The links must be in place before the first item: a head whose links_ is still empty would
  // count items itself and the chain would go unmeasured.
  for (auto* p : {head.get(), middle.get(), tail.get()}) p->GetTaskQueue()->Flush(true, true);
  int64_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      auto item = std::make_shared<Item>();
      while (handler.SendData(head, item) == -1) std::this_thread::yield();
    }
    // arrived is not reset between iterations, so the target grows with it: the third iteration
    // waits for 3000.
    expected += kBatch;
    while (arrived.load(std::memory_order_acquire) < expected) std::this_thread::yield();
  }
  // An item counts once for the whole chain, not once per stage.
  state.SetItemsProcessed(state.iterations() * kBatch);
  for (auto* p : {head.get(), middle.get(), tail.get()}) p->CommonUnInit();
  handler.UnInit();
}
// The work happens on other threads, so wall time is what counts. UseRealTime also appends
// "/real_time" to the benchmark's name, which Finalize relies on.
BENCHMARK(BM_FrameworkChain)->UseRealTime();

void BM_PlainChain(benchmark::State& state) {
  std::atomic<int64_t> arrived{0};
  bench::PlainQueue q1(kBound), q2(kBound), q3(kBound);
  auto stage3 = [&arrived](std::shared_ptr<avcore::PluginData>) {
    arrived.fetch_add(1, std::memory_order_release);
  };
  // Retrying here holds up q2's worker while q3 is full, so q2 and then q1 fill in turn and the
  // producer is slowed as well. The stages are defined last to first because each captures the
  // next by reference.
  auto stage2 = [&q3, &stage3](std::shared_ptr<avcore::PluginData> data) {
    while (!q3.Post([&stage3, data] { stage3(data); })) std::this_thread::yield();
  };
  auto stage1 = [&q2, &stage2](std::shared_ptr<avcore::PluginData> data) {
    while (!q2.Post([&stage2, data] { stage2(data); })) std::this_thread::yield();
  };
  int64_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      std::shared_ptr<avcore::PluginData> item = std::make_shared<Item>();
      while (!q1.Post([&stage1, item] { stage1(item); })) std::this_thread::yield();
    }
    expected += kBatch;
    while (arrived.load(std::memory_order_acquire) < expected) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PlainChain)->UseRealTime();

void BM_FrameworkCommandLatency(benchmark::State& state) {
  auto queue = avcore::SerialTaskQueue::Create(avcore::kQueueThreadFixed, "bench_tid");
  std::atomic<int64_t> done{0};
  bench::MeasureLatency(state, &done, [&] {
    queue->PostTask(avcore::CoreTask::Create(
        RTC_FROM_HERE, "cmd", [&done] { done.fetch_add(1, std::memory_order_release); }));
  });
  // done is declared after queue and so destroyed before it: the queue is stopped while its tasks'
  // counter still exists.
  queue->Stop();
}
BENCHMARK(BM_FrameworkCommandLatency)->UseRealTime();

void BM_PlainCommandLatency(benchmark::State& state) {
  bench::PlainQueue queue;
  std::atomic<int64_t> done{0};
  bench::MeasureLatency(
      state, &done, [&] { queue.Post([&done] { done.fetch_add(1, std::memory_order_release); }); });
}
BENCHMARK(BM_PlainCommandLatency)->UseRealTime();

// Prints the table as usual, then framework / plain for each pair.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps the single repetitions only: the mean, median and deviation rows that the library adds
  // would distort the median taken here. If aggregates alone are reported, times_ stays empty and
  // no ratio is printed.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // These keys must equal the registered names with their suffix. A renamed benchmark, or an
    // option that adds to the name, makes the ratio vanish without a message.
    Ratio("chain throughput (time per batch)", "BM_FrameworkChain/real_time",
          "BM_PlainChain/real_time");
    Ratio("command post-to-run latency", "BM_FrameworkCommandLatency/real_time",
          "BM_PlainCommandLatency/real_time");
  }

 private:
  void Ratio(const char* what, const std::string& framework, const std::string& plain) {
    auto f = times_.find(framework);
    auto p = times_.find(plain);
    // A filter on the command line may have left out one of the pair.
    if (f == times_.end() || p == times_.end()) return;
    const double plain_time = Median(p->second);
    if (plain_time <= 0) return;
    GetOutputStream() << "ratio framework/plain (median of " << f->second.size() << "), " << what
                      << ": " << Median(f->second) / plain_time << "\n";
  }
  // Takes a copy, so sorting leaves times_ in run order. values must not be empty, which holds
  // because an entry in times_ is created together with its first time. An even count gives the
  // upper of the two middle values: 1, 2, 3, 4 gives 3.
  static double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // Calls the reporter's Finalize after the last benchmark, and that prints the ratios.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
