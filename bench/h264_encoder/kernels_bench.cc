// Throughput of the encoder's pixel kernels on the host (plain forms; the vector forms exist only
// on AArch64, where bench_h264_kernel_ratio compares them). 64 calls per iteration over varying
// block positions; items per second are calls per second.
#include <benchmark/benchmark.h>

#include "bench/h264_encoder/kernel_cases.h"

namespace {

constexpr int kCallsPerIteration = 64;

void RegisterAll() {
  static const std::vector<lumo_bench::KernelCase> cases = lumo_bench::KernelCases();
  for (const auto& c : cases) {
    benchmark::RegisterBenchmark(("BM_" + c.name).c_str(), [&c](benchmark::State& state) {
      for (auto _ : state) c.plain(kCallsPerIteration);
      state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
