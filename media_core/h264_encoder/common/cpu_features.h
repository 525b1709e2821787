// CPU queries made by the encoder set-up before it chooses kernels and thread counts.
// Thread-safe.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_CPU_FEATURES_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_CPU_FEATURES_H_

#include <cstdint>

namespace lumo {

// The flag the installers test on 64-bit Arm: the vector (NEON) kernels are present.
constexpr uint32_t kCpuNeon = 4;
// The x86-64 instruction sets the installers test (bits of their own, above the Arm ones): SSE2
// is always there; the others as the CPU (and the operating system, for AVX2's registers)
// reports them.
constexpr uint32_t kCpuSse2 = 0x100;
constexpr uint32_t kCpuSsse3 = 0x200;
constexpr uint32_t kCpuSse41 = 0x400;
constexpr uint32_t kCpuAvx2 = 0x800;

// The feature word: 6 on 64-bit Arm (bit value 4 marks NEON); on x86-64 the kCpuSse2.. bits the
// CPU has; 0 elsewhere, where only the plain kernels exist. core_count is left untouched, so the
// caller's 0 means "unknown".
uint32_t DetectCpuFeatures(int32_t* core_count);

// Restricts what DetectCpuFeatures reports to the bits of mask (default: all), so that one binary
// can run the encoder on its plain kernels beside its vector ones (the instruction-count
// benchmark compares the two). Encoders initialised afterwards see the restricted word.
void SetCpuFeatureMask(uint32_t mask);
// The mask set last (all bits by default), for the feature words outside DetectCpuFeatures.
uint32_t CpuFeatureMask();

// The number of online processors, computed once per process; always returns 0.
int32_t QueryCpuCoreCount(int32_t* count);
int32_t GetCpuCoreCount();

// The encoder's thread-count rule: 1..4 kept, larger values give 4; 0 means automatic, the
// detected core count when it is non-zero, else platform_cores, clamped to 1..4.
int32_t ResolveThreadCount(int32_t configured, int32_t detected_cores, int32_t platform_cores);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_CPU_FEATURES_H_
