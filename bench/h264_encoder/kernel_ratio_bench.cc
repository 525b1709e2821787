// Each encoder kernel's NEON form against its plain form in one process: the best of 5 timed
// rounds of each, nanoseconds per call and the NEON / plain ratio (below 1 NEON is faster).
// Under qemu-aarch64 the absolute times are the emulator's; the ratio is what carries over, and
// even it is only indicative (qemu's cost per emulated instruction differs between scalar and
// vector instructions).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/h264_encoder/kernel_cases.h"

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
  auto best_ns = [calls](const std::function<void(int)>& run) {
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
      const auto start = std::chrono::steady_clock::now();
      run(calls);
      const std::chrono::duration<double, std::nano> spent =
          std::chrono::steady_clock::now() - start;
      best = std::min(best, spent.count() / calls);
    }
    return best;
  };
  std::printf("%-30s %12s %12s %8s\n", "kernel", "plain ns", "neon ns", "ratio");
  for (const auto& c : lumo_bench::KernelCases()) {
    const double plain = best_ns(c.plain);
    if (c.vec) {
      const double vec = best_ns(c.vec);
      std::printf("%-30s %12.1f %12.1f %8.2f\n", c.name.c_str(), plain, vec, vec / plain);
    } else {
      std::printf("%-30s %12.1f %12s %8s\n", c.name.c_str(), plain, "-", "-");
    }
  }
  return 0;
}
