// Residual coding kernels: forward transforms, quantisation, dequantisation and reconstruction,
// scans, level counts and costs, block copies and zero fill. Coefficients are signed 16-bit in
// the raster layout (4 x vertical + horizontal frequency) or the transposed one (vertical +
// 4 x horizontal; vertical + 8 x horizontal for 8x8). Pure functions.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_CODING_KERNELS_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_CODING_KERNELS_H_

#include <cstdint>

namespace lumo {

// ---- forward transforms ----
void ForwardDct4x4C(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t ps);
// An 8x8 area as four 4x4 blocks (transposed layout, 16 coefficients apart).
void ForwardDct4x4QuadC(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                        int32_t ps);
void ForwardDct8x8C(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t ps);
// Four 8x8 quadrants of a macroblock: source stride 16, prediction stride 32.
void ForwardDct8x8QuadC(int16_t* coef, const uint8_t* src16, const uint8_t* pred32);
// H.D.H of the 16 blocks' DC values, rounded (x + 1) >> 1 and saturated, raster output.
void LumaDcHadamardC(int16_t* out16, const int16_t* coef_area);
// The same butterfly in place, without rounding (16-bit wrap-around).
void LumaDcInverseHadamard(int16_t* dc16);
// 4 x (source - prediction), rotated by 180 degrees.
void RotatedResidual4x4C(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                         int32_t ps);

// ---- quantisation: q = ((|x| + f) * m) >> 16 with the sign of x; the offsets f and the
// multipliers m come from the quantiser's tables, 0..32767 (the vector forms rely on it) ----
void QuantizeBlock4x4C(int16_t* coef, const int16_t* f8, const int16_t* m8);
void QuantizeBlock4x4FlatC(int16_t* coef, const int16_t* f8, const int16_t* m8);
void QuantizeFourBlocks4x4C(int16_t* coef, const int16_t* f8, const int16_t* m8);
void QuantizeFourBlocks4x4MaxC(int16_t* coef, const int16_t* f8, const int16_t* m8, int16_t* max4);
void QuantizeLumaDcC(int16_t* coef, int16_t f, int16_t m);
void QuantizeChromaDcC(int16_t* coef, int16_t f, int16_t m);
// Multipliers before offsets; returns the OR of the 64 levels.
int32_t QuantizeBlock8x8C(int16_t* coef, const int16_t* m64, const int16_t* f64);
// Flat quantisation of 16 values; the largest magnitude goes to *max.
void QuantizeCoefficientsMax(int16_t* coef, const int16_t* f8, const int16_t* m8, int16_t* max);
// The four chroma DC values through the 2x2 Hadamard, quantised to levels4 (and copied to
// levels_copy4); the DC positions are cleared. Returns the number of non-zero levels.
int32_t ChromaDcTransformQuantC(int16_t* coef_area, int16_t f, int16_t m, int16_t* levels4,
                                int16_t* levels_copy4);
// The 2x2 Hadamard of the four chroma DC values (16 coefficients apart), unquantised.
void ChromaDcSums(const int16_t* coef_area, int16_t* t4);
// 1 when any chroma DC level would be non-zero.
int32_t ChromaDcNonZeroCheckC(const int16_t* coef_area, int16_t f, int16_t m);

// ---- dequantisation and reconstruction ----
void DequantizeBlock4x4C(int16_t* coef, const int16_t* s8);
void DequantizeBlock4x4FlatC(int16_t* coef, const int16_t* s8);
void DequantizeFourBlocks4x4C(int16_t* coef, const int16_t* s8);
void DequantizeBlock8x8C(int16_t* coef, const int32_t* table6x64, int32_t qp);
void LumaDcInverseTransformDequantC(int16_t* dc16, int32_t scale);
void DequantizeLumaDcLowQp(int16_t* dc16, int32_t qp);
void ChromaDcInverseTransformDequant(int16_t* dc4, int32_t scale);
void IdctAdd4x4C(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps, const int16_t* coef);
void IdctAdd4x4ColC(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps, const int16_t* coef);
void IdctAddFour4x4ColC(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                        const int16_t* coef);
void IdctAdd8x8C(uint8_t* dst32, const int16_t* coef);
void IdctAdd8x8QuadC(uint8_t* dst32, const int16_t* coef);
void IdctAddDcOnly16x16C(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                         const int16_t* dc16);
void IdctAddRotated4x4C(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                        const int16_t* coef);

// ---- scans, counts, costs ----
// The 8x8 frame zigzag read from the transposed layout, and the 8x8 cost by zero-run length.
extern const uint8_t kZigzag8x8Col[64];
// The 4x4 zigzag read from the transposed layout.
extern const uint8_t kZigzag4x4Col[16];
extern const uint8_t kCostTable8[64];
void ZigzagScan4x4C(int16_t* out, const int16_t* in);
void ZigzagScan4x4ColC(int16_t* out, const int16_t* in);
void ZigzagScanAc4x4ColC(int16_t* out, const int16_t* in);
void RotatedScan4x4C(int16_t* out, const int16_t* in);
void ZigzagScan8x8C(int16_t* out, const int16_t* in);
int32_t LastNonZero4x4C(const int16_t* levels);
int32_t LastNonZeroAc4x4C(const int16_t* levels);
int32_t LastNonZeroDc2x2C(const int16_t* levels);
int32_t LastNonZero8x8C(const int16_t* levels);
int32_t CountNonZero4x4C(const int16_t* levels);
int32_t CoefficientCost4x4C(const int16_t* levels);
int32_t CoefficientCost8x8C(const int16_t* levels);

// ---- copies and zero fill ----
void CopyBlock16x16C(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss);
void CopyBlock16x8C(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss);
void CopyBlock8x16C(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss);
void CopyBlock8x8C(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss);
void CopyBlock8x4C(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss);
void CopyBlock4x8C(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss);
void CopyBlock4x4C(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss);
// Clears exactly n bytes (n >= 0).
void ZeroFillC(void* dst, int32_t n);

#if defined(__aarch64__)
void ForwardDct4x4Neon(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                       int32_t ps);
void ForwardDct4x4QuadNeon(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                           int32_t ps);
void ForwardDct8x8Neon(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                       int32_t ps);
void ForwardDct8x8QuadNeon(int16_t* coef, const uint8_t* src16, const uint8_t* pred32);
void LumaDcHadamardNeon(int16_t* out16, const int16_t* coef_area);
void QuantizeBlock4x4Neon(int16_t* coef, const int16_t* f8, const int16_t* m8);
void QuantizeFourBlocks4x4Neon(int16_t* coef, const int16_t* f8, const int16_t* m8);
void QuantizeFourBlocks4x4MaxNeon(int16_t* coef, const int16_t* f8, const int16_t* m8,
                                  int16_t* max4);
void QuantizeLumaDcNeon(int16_t* coef, int16_t f, int16_t m);
int32_t QuantizeBlock8x8Neon(int16_t* coef, const int16_t* m64, const int16_t* f64);
int32_t ChromaDcTransformQuantNeon(int16_t* coef_area, int16_t f, int16_t m, int16_t* levels4,
                                   int16_t* levels_copy4);
int32_t ChromaDcNonZeroCheckNeon(const int16_t* coef_area, int16_t f, int16_t m);
void DequantizeBlock4x4Neon(int16_t* coef, const int16_t* s8);
void DequantizeFourBlocks4x4Neon(int16_t* coef, const int16_t* s8);
void DequantizeBlock8x8Neon(int16_t* coef, const int32_t* table6x64, int32_t qp);
void LumaDcInverseTransformDequantNeon(int16_t* dc16, int32_t scale);
void IdctAdd4x4Neon(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps, const int16_t* coef);
void IdctAddFour4x4ColNeon(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                           const int16_t* coef);
void IdctAdd8x8Neon(uint8_t* dst32, const int16_t* coef);
void IdctAdd8x8QuadNeon(uint8_t* dst32, const int16_t* coef);
void IdctAddDcOnly16x16Neon(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                            const int16_t* dc16);
void ZigzagScan8x8Neon(int16_t* out, const int16_t* in);
int32_t LastNonZero4x4Neon(const int16_t* levels);
int32_t LastNonZero8x8Neon(const int16_t* levels);
int32_t CountNonZero4x4Neon(const int16_t* levels);
int32_t CoefficientCost8x8Neon(const int16_t* levels);
void CopyBlock16x16Neon(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss);
void CopyBlock16x16SecondNeon(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss);
void CopyBlock16x8Neon(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss);
void CopyBlock8x16Neon(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss);
void CopyBlock8x8Neon(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss);
void ZeroFillNeon(void* dst, int32_t n);
#endif

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_CODING_KERNELS_H_
