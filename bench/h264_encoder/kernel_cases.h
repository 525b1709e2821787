// The encoder kernels as benchmark cases: each case runs one kernel a given number of times over
// prepared blocks (positions varying from call to call), in its plain and, on AArch64, its NEON
// form. Shared by the Google Benchmark binary (host) and the ratio driver (cross build).
#ifndef BENCH_H264_ENCODER_KERNEL_CASES_H_
#define BENCH_H264_ENCODER_KERNEL_CASES_H_

#include <functional>
#include <string>
#include <vector>

namespace lumo_bench {

struct KernelCase {
  std::string name;
  std::function<void(int calls)> plain;
  std::function<void(int calls)> vec;  // empty where the kernel has no vector form (or off Arm)
};

std::vector<KernelCase> KernelCases();

}  // namespace lumo_bench

#endif  // BENCH_H264_ENCODER_KERNEL_CASES_H_
