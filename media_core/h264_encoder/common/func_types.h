// Signatures of the encoder's replaceable routines: the pixel kernels and the other entries of
// the function table. Kernels are pure functions: no state, no allocation, no locks.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_FUNC_TYPES_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_FUNC_TYPES_H_

#include <cstddef>
#include <cstdint>

namespace lumo {

// Fixes the calling contract between the encoder and the kernels held in the function table, so a
// plain and a vector kernel of one type can take each other's place without a change at the call
// site. Callers pass planes as a pointer plus a stride and own every buffer, including the scratch
// space and the outputs written through pointers. EBlockSize picks a kernel within a per-size
// array, and SLineCost carries the vector cost terms into the line search. Changing a signature
// means changing all kernels of that type together.
struct SMB;
// Declared here but not defined because the dependency runs both ways: the table is made of these
// pointer types, while PEdgeStrengthFunc takes a pointer to the table. A pointer parameter needs
// no complete type.
struct SLumoFuncPtrList;

// Block-size index of the per-size arrays.
enum EBlockSize {
  // The values are array positions, so their order must match the order in which the kernels are
  // installed. The SAD kernels occupy entries 32 to 38 and the SATD kernels 39 to 45 in this
  // order: BLOCK_16x16 gives 32 and 39.
  BLOCK_16x16 = 0,
  // Width comes first, so this is 16 samples wide and 8 high; BLOCK_8x16 is the upright
  // counterpart. Swapping the two would still compile, since the kernels share one signature, but
  // would measure the wrong area.
  BLOCK_16x8 = 1,
  BLOCK_8x16 = 2,
  // The last size with both sides at least 8; values 0 to 3 are the larger blocks and 4 to 6 have
  // a side of 4. As an example of the numbering, index 3 leads to entry 35 for SAD, 42 for SATD,
  // 56 for neighbour SAD, 63 for three references and 70 for four.
  BLOCK_8x8 = 3,
  // Stands before the two larger sizes that follow, so the values are not sorted by area and a
  // comparison of indices does not compare block sizes.
  BLOCK_4x4 = 4,
  // This size and BLOCK_4x8 keep their plain SAD, SATD and neighbour SAD kernels under the vector
  // flag, but do get vector forms for three and four references.
  BLOCK_8x4 = 5,
  BLOCK_4x8 = 6,
  // The number of sizes, for array lengths and loop bounds, and not a valid index. A new size has
  // to go before it and raise it; that lengthens the per-size arrays and shifts the table entries
  // after them.
  BLOCK_SIZE_ALL = 7
};

// Border expansion: (plane at sample (0, 0), stride, width, height).
using PExpandBorderFunc = void (*)(uint8_t* plane, int32_t stride, int32_t width, int32_t height);

// Distortion.
using PSampleSadSatdCostFunc = int32_t (*)(const uint8_t* a, int32_t stride_a, const uint8_t* b,
                                           int32_t stride_b);
using PSampleSadQuadFunc = void (*)(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                                    int32_t ref_stride, int32_t* out4);
using PSampleSadNeighbourFunc = void (*)(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                                         int32_t ref_stride, int32_t* out4);
using PSampleSad3RefFunc = void (*)(const uint8_t* src16, const uint8_t* ref0, const uint8_t* ref1,
                                    const uint8_t* ref2, intptr_t ref_stride, int32_t* out3);
using PSampleSad4RefFunc = void (*)(const uint8_t* src16, const uint8_t* ref0, const uint8_t* ref1,
                                    const uint8_t* ref2, const uint8_t* ref3, intptr_t ref_stride,
                                    int32_t* out4);
// The cost minimum along a line of block positions of the cross search (see
// SampleSadColumn8x8C): the vector cost of position k is lambda * (2 * n + 1) + fixed, n the
// bit length of the signed code of 4 * (first + k) - predicted.
struct SLineCost {
  // Weighs the bit count only; iFixed is added afterwards and is not scaled. With iLambda 4, n = 3
  // and iFixed 10 the vector cost is 4 * 7 + 10 = 38.
  int32_t iLambda;
  // Position of k = 0. It is multiplied by 4 before iPredicted is subtracted because the two
  // fields use different units, so one step of k moves the difference by 4: with iFirst 10 and
  // iPredicted 38 it is 2 at k = 0 and 6 at k = 1.
  int32_t iFirst;      // full samples along the line
  // Kept in the finer unit because a predicted vector need not fall on a full sample; rounding it
  // here would change the bit length and with it the cost.
  int32_t iPredicted;  // quarter samples
  // The same for every position of the line, so it cannot change which one is cheapest. It does
  // raise the total, which matters when that total is compared with a cost found elsewhere.
  int32_t iFixed;      // the cost of the other vector component
};
using PSampleSadLineFunc = int32_t (*)(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                                       int32_t ref_stride, int32_t count, const SLineCost* line,
                                       uint32_t* best);
using PSampleSsdFunc = uint32_t (*)(const uint8_t* a, int32_t stride_a, const uint8_t* b,
                                    int32_t stride_b);
using PSampleSsdArrayFunc = void (*)(const uint8_t* a, int32_t stride_a, const uint8_t* b,
                                     int32_t stride_b, uint32_t* out);
// Combined intra costs: see intra_cost.h.
using PIntraCost4x4Func = int32_t (*)(const uint8_t* rec, int32_t rec_stride, const uint8_t* src,
                                      int32_t src_stride, uint8_t* pred16, int32_t* best_mode,
                                      int32_t cost_dc, int32_t cost_h, int32_t cost_v);
using PIntraCost16x16Func = int32_t (*)(const uint8_t* rec, int32_t rec_stride, const uint8_t* src,
                                        int32_t src_stride, int32_t* best_mode, int32_t lambda,
                                        uint8_t* scratch256);
using PIntraCostChromaFunc = int32_t (*)(const uint8_t* rec_cb, int32_t rec_stride,
                                         const uint8_t* src_cb, int32_t src_stride,
                                         int32_t* best_mode, int32_t lambda, uint8_t* scratch128,
                                         const uint8_t* rec_cr, const uint8_t* src_cr);

// Intra prediction: (packed destination, block in the reconstructed plane, plane stride).
using PIntraPredFunc = void (*)(uint8_t* dst, const uint8_t* src, int32_t stride);

// Motion compensation.
using PHalfPelFunc = void (*)(const uint8_t* src, int32_t src_stride, uint8_t* dst,
                              int32_t dst_stride, int32_t width, int32_t height);
using PLumaPredictFunc = void (*)(const uint8_t* src, int32_t src_stride, uint8_t* dst,
                                  int32_t dst_stride, int16_t mvx, int16_t mvy, int32_t width,
                                  int32_t height);
using PChromaPredictFunc = PLumaPredictFunc;
using PAverageBlocksFunc = void (*)(uint8_t* dst, int32_t dst_stride, const uint8_t* a,
                                    int32_t stride_a, const uint8_t* b, int32_t stride_b,
                                    int32_t width, int32_t height);
using PBuildHalfPelPlanesFunc = void (*)(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c,
                                         const uint8_t* src, int32_t stride, int32_t width,
                                         int32_t height, int16_t* row_buf);
using PPlanePredictCopyFunc = void (*)(uint8_t* dst, int32_t dst_stride, uint8_t* const planes[4],
                                       int32_t plane_stride, int16_t mvx, int16_t mvy,
                                       int32_t width, int32_t height);
using PPlanePredictRefFunc = uint8_t* (*)(uint8_t* dst, int32_t* dst_stride_in_out,
                                          uint8_t* const planes[4], int32_t plane_stride,
                                          int16_t mvx, int16_t mvy, int32_t width, int32_t height);

// Coding kernels.
using PCopyBlockFunc = void (*)(uint8_t* dst, int32_t dst_stride, const uint8_t* src,
                                int32_t src_stride);
using PResidualTransformFunc = void (*)(int16_t* coef, const uint8_t* src, int32_t src_stride,
                                        const uint8_t* pred, int32_t pred_stride);
using PTransform8x8QuadFunc = void (*)(int16_t* coef, const uint8_t* src16, const uint8_t* pred32);
using PLumaDcHadamardFunc = void (*)(int16_t* out16, const int16_t* coef_area);
using PLevelsFunc = int32_t (*)(const int16_t* levels);
using PScanFunc = void (*)(int16_t* out, const int16_t* in);
using PQuantizeFunc = void (*)(int16_t* coef, const int16_t* offsets, const int16_t* multipliers);
using PQuantizeMaxFunc = void (*)(int16_t* coef, const int16_t* offsets, const int16_t* multipliers,
                                  int16_t* max4);
using PQuantizeDcFunc = void (*)(int16_t* coef, int16_t offset, int16_t multiplier);
using PQuantize8x8Func = int32_t (*)(int16_t* coef, const int16_t* multipliers64,
                                     const int16_t* offsets64);
using PChromaDcTransformQuantFunc = int32_t (*)(int16_t* coef_area, int16_t offset,
                                                int16_t multiplier, int16_t* levels4,
                                                int16_t* levels_copy4);
using PChromaDcCheckFunc = int32_t (*)(const int16_t* coef_area, int16_t offset,
                                       int16_t multiplier);
using PDequantizeFunc = void (*)(int16_t* coef, const int16_t* scale8);
using PDequantize8x8Func = void (*)(int16_t* coef, const int32_t* table6x64, int32_t qp);
using PLumaDcDequantFunc = void (*)(int16_t* dc16, int32_t scale);
using PIdctAddFunc = void (*)(uint8_t* dst, int32_t dst_stride, const uint8_t* pred,
                              int32_t pred_stride, const int16_t* coef);
using PIdctAdd8x8Func = void (*)(uint8_t* dst32, const int16_t* coef);
using PZeroFillFunc = void (*)(void* dst, int32_t n);

// Deblocking.
using PLumaDeblockLt4Func = void (*)(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta,
                                     const int8_t* tc0);
using PLumaDeblockEq4Func = void (*)(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta);
using PChromaDeblockLt4Func = void (*)(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha,
                                       int32_t beta, const int8_t* tc);
using PChromaDeblockEq4Func = void (*)(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha,
                                       int32_t beta);
using PEdgeStrengthFunc = void (*)(const SLumoFuncPtrList* table, SMB* mb, uint8_t* strength32,
                                   uint32_t mb_type, int32_t mbs_per_row, bool left_available,
                                   bool top_available);
using PNonZeroFlagsFunc = void (*)(int8_t* counts24);

// Entries whose routines belong to the encoding core; typed there.
using PGenericFunc = void (*)();

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_FUNC_TYPES_H_
