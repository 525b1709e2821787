// Times tulvo's Cas over a 1280x720 luma plane: each kernel out of place, and the filter in
// place (the plugin's use, which adds the copy into the filter's buffer). Prints milliseconds per
// plane, planes per second and, where the NEON kernel exists, its ratio to the portable kernel
// (below 1 NEON is faster). Under qemu the absolute times are the emulator's; the ratio is what
// carries over.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "media_core/sharpen/cas.h"
#include "media_core/sharpen/cas_kernel.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr float kPeak = 16.0f - 11.99f * 0.75f;

template <typename F>
double BestMsPerPlane(F&& run, int planes, int rounds) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < planes; ++i) run();
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    best = std::min(best, spent.count() / planes);
  }
  return best;
}

void Report(const char* name, double ms) {
  std::printf("%-28s %8.3f ms/plane %9.1f planes/s\n", name, ms, 1000.0 / ms);
}

}  // namespace

int main(int argc, char** argv) {
  int planes = 50;
  if (argc > 1) planes = std::max(1, std::atoi(argv[1]));
  std::vector<uint8_t> src(kWidth * kHeight), dst(kWidth * kHeight);
  std::mt19937 rng(5);
  // A screen-like picture: flat areas with text-like edges and some noise.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t v = ((x / 40 + y / 24) & 1) ? 230 : 40;
      if ((rng() & 15) == 0) v = static_cast<uint8_t>(rng());
      src[y * kWidth + x] = v;
    }
  }
  const double plain = BestMsPerPlane(
      [&] {
        tulvo::internal::CasKernelPlain(src.data(), kWidth, dst.data(), kWidth, kWidth, kHeight,
                                        kPeak);
      },
      planes, 5);
  Report("portable kernel", plain);
#if defined(__aarch64__)
  const double neon = BestMsPerPlane(
      [&] {
        tulvo::internal::CasKernelNeon(src.data(), kWidth, dst.data(), kWidth, kWidth, kHeight,
                                       kPeak);
      },
      planes, 5);
  Report("NEON kernel", neon);
  std::printf("NEON / portable ratio: %.3f\n", neon / plain);
#endif
  tulvo::Cas* cas = tulvo::CreateCas(0.75f);
  std::vector<uint8_t> frame = src;
  const double in_place = BestMsPerPlane(
      [&] {
        std::memcpy(frame.data(), src.data(), frame.size());
        (void)tulvo::process_luma(cas, frame.data(), kWidth, frame.data(), kWidth, kWidth, kHeight);
      },
      planes, 5);
  Report("process_luma in place", in_place);
  tulvo::DestroyCas(cas);
  return 0;
}
