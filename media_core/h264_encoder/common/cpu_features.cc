/*
 * Reports CPU features and core counts, and turns a configured thread count into a usable one.
 * Detected features pass through a process-wide mask on each query, so a mask change affects later
 * queries but not words already handed out.
 */
#include "media_core/h264_encoder/common/cpu_features.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace lumo {
namespace {

// All bits set means no restriction.
std::atomic<uint32_t> g_feature_mask{~0u};

uint32_t DetectUnmasked() {
#if defined(__aarch64__)
  return 6;  // NEON is part of every 64-bit Arm core
#elif defined(__x86_64__)
  // Detection runs once; initialisation of a local static is thread-safe.
  static const uint32_t flags = [] {
    __builtin_cpu_init();
    uint32_t f = kCpuSse2;
    if (__builtin_cpu_supports("ssse3")) f |= kCpuSsse3;
    if (__builtin_cpu_supports("sse4.1")) f |= kCpuSse41;
    if (__builtin_cpu_supports("avx2")) f |= kCpuAvx2;
    return f;
  }();
  return flags;
#else
  return 0;
#endif
}

}  // namespace

uint32_t DetectCpuFeatures(int32_t* /*core_count*/) {
  return DetectUnmasked() & g_feature_mask.load(std::memory_order_relaxed);
}

void SetCpuFeatureMask(uint32_t mask) { g_feature_mask.store(mask, std::memory_order_relaxed); }

uint32_t CpuFeatureMask() { return g_feature_mask.load(std::memory_order_relaxed); }

int32_t QueryCpuCoreCount(int32_t* count) {
  static std::once_flag once;
  static int32_t cores = 0;
  std::call_once(once, [] {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // A failed sysconf call (-1) is reported as 0 cores.
    cores = online > 0 ? static_cast<int32_t>(online) : 0;
  });
  *count = cores;
  return 0;
}

int32_t GetCpuCoreCount() {
  int32_t count = 0;
  QueryCpuCoreCount(&count);
  return count;
}

// Zero or negative configured means automatic. (0, 0, 8) gives 4, and (0, 0, 0) still gives 1
// through the clamp.
int32_t ResolveThreadCount(int32_t configured, int32_t detected_cores, int32_t platform_cores) {
  if (configured >= 1) return std::min(configured, 4);
  const int32_t cores = detected_cores != 0 ? detected_cores : platform_cores;
  return std::clamp(cores, 1, 4);
}

}  // namespace lumo
