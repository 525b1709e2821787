// The function table's installers. Each writes its plain kernels first and, when the CPU flags
// have the vector bit (NEON on AArch64; SSE2, SSSE3, AVX2 on x86-64, each form over the one
// before), overwrites the entries that have a vector form.
#include "media_core/h264_encoder/common/func_table.h"

#include <cstring>

#include "media_core/h264_encoder/common/coding_kernels.h"
#include "media_core/h264_encoder/common/cpu_features.h"
#include "media_core/h264_encoder/common/deblock_kernels.h"
#include "media_core/h264_encoder/common/distortion_kernels.h"
#include "media_core/h264_encoder/common/edge_strength.h"
#include "media_core/h264_encoder/common/expand_border.h"
#include "media_core/h264_encoder/common/intra_pred.h"
#include "media_core/h264_encoder/common/mc_kernels.h"
#include "media_core/h264_encoder/common/x86/x86_kernels.h"

namespace lumo {
namespace {

// Vector kernels exist only in the 64-bit Arm build; elsewhere the flag changes nothing.
inline bool UseNeon(uint32_t cpu_flags) {
#if defined(__aarch64__)
  // With the flag clear the plain kernels stay installed, even though the NEON ones are built in.
  return (cpu_flags & kCpuNeon) != 0;
#else
  (void)cpu_flags;
  // The constant false makes the installers return before their NEON part, which the preprocessor
  // has removed in this build.
  return false;
#endif
}

// The x86-64 forms of one installer's entries, by the instruction sets the flags report.
inline bool UseX86(uint32_t cpu_flags, uint32_t feature) {
#if defined(__x86_64__)
  // True when any bit of feature is present, so a mask of two instruction sets would pass with
  // just one of them. A kernel that needs two sets therefore takes two calls, as in the SSE4.1
  // step of InstallX86Distortion.
  return (cpu_flags & feature) != 0;
#else
  (void)cpu_flags;
  (void)feature;
  return false;
#endif
}

// Replaces distortion entries in rising order of instruction set, each step writing over what the
// one before left. With SSE2, SSSE3 and AVX2 all reported, pfBlockSatd[0] is set three times and
// ends as the AVX2 form, while pfBlockSatd[4] stops at the SSSE3 form. Swapping the steps would
// leave an earlier form in place. Entries that no step writes, such as pfSatd16x16By8x8, keep the
// plain kernel.
void InstallX86Distortion(SLumoFuncPtrList* t, uint32_t cpu_flags) {
#if defined(__x86_64__)
  if (UseX86(cpu_flags, kCpuSse2)) {
// The size is pasted into the kernel names and the index picks the same shape in all five arrays:
// LUMO_SET_SSE2(8x16, 2) stores SampleSad8x16Sse2 in pfBlockSad[2]. The kernels of one array share
// a type, so the compiler does not notice a size paired with the wrong index.
#define LUMO_SET_SSE2(size, index)                           \
  t->pfBlockSad[index] = SampleSad##size##Sse2;              \
  t->pfBlockSatd[index] = SampleSatd##size##Sse2;            \
  t->pfNeighbourSad[index] = SampleNeighbourSad##size##Sse2; \
  t->pfSad3Ref[index] = SampleSad3Ref##size##Sse2;           \
  t->pfSad4Ref[index] = SampleSad4Ref##size##Sse2;
    // The shape order shared by the five distortion arrays. 4x4 has index 4 and stands before 8x4
    // and 4x8, so the order is not one of falling block size.
    LUMO_SET_SSE2(16x16, 0)
    LUMO_SET_SSE2(16x8, 1)
    LUMO_SET_SSE2(8x16, 2)
    LUMO_SET_SSE2(8x8, 3)
    LUMO_SET_SSE2(4x4, 4)
    LUMO_SET_SSE2(8x4, 5)
    LUMO_SET_SSE2(4x8, 6)
#undef LUMO_SET_SSE2
    t->pfQuadSad16x16 = SampleQuadSad16x16Sse2;
  }
  // Two of the seven four-reference shapes have an SSE4.1 form; the other five keep the SSE2 one.
  if (UseX86(cpu_flags, kCpuSse2) && UseX86(cpu_flags, kCpuSse41)) {
    t->pfSad4Ref[2] = SampleSad4Ref8x16Sse41;
    t->pfSad4Ref[3] = SampleSad4Ref8x8Sse41;
  }
  // Moves all seven SATD shapes to SSSE3. The SAD arrays are not touched and keep what the steps
  // above stored.
  if (UseX86(cpu_flags, kCpuSsse3)) {
    t->pfBlockSatd[0] = SampleSatd16x16Ssse3;
    t->pfBlockSatd[1] = SampleSatd16x8Ssse3;
    t->pfBlockSatd[2] = SampleSatd8x16Ssse3;
    t->pfBlockSatd[3] = SampleSatd8x8Ssse3;
    t->pfBlockSatd[4] = SampleSatd4x4Ssse3;
    t->pfBlockSatd[5] = SampleSatd8x4Ssse3;
    t->pfBlockSatd[6] = SampleSatd4x8Ssse3;
  }
  // Has to come last, because it overrides the SSE4.1 choice for pfSad4Ref[2] and [3] and the
  // SSSE3 choice for the first four SATD shapes. Shapes 4 to 6 have no AVX2 form here and keep the
  // one set before.
  if (UseX86(cpu_flags, kCpuAvx2)) {
    t->pfSad4Ref[2] = SampleSad4Ref8x16Avx2;
    t->pfSad4Ref[3] = SampleSad4Ref8x8Avx2;
    t->pfBlockSatd[0] = SampleSatd16x16Avx2;
    t->pfBlockSatd[1] = SampleSatd16x8Avx2;
    t->pfBlockSatd[2] = SampleSatd8x16Avx2;
    t->pfBlockSatd[3] = SampleSatd8x8Avx2;
  }
#else
  (void)t;
  (void)cpu_flags;
#endif
}

// Six entries change here. Scans, block copies, coefficient costs and the non-zero searches keep
// their plain form on x86-64 whatever the flags say.
void InstallX86Coding(SLumoFuncPtrList* t, uint32_t cpu_flags) {
#if defined(__x86_64__)
  if (!UseX86(cpu_flags, kCpuSse2)) return;
  t->pfForwardDct4x4 = ForwardDct4x4Sse2;
  t->pfForwardDct4x4Quad = ForwardDct4x4QuadSse2;
  t->pfQuantizeBlock4x4 = QuantizeBlock4x4Sse2;
  t->pfQuantizeFourBlocks4x4 = QuantizeFourBlocks4x4Sse2;
  t->pfQuantizeFourBlocks4x4Max = QuantizeFourBlocks4x4MaxSse2;
  t->pfQuantizeLumaDc = QuantizeLumaDcSse2;
#else
  (void)t;
  (void)cpu_flags;
#endif
}

// Swaps all eight edge filters together, so luma and chroma, both directions and both strengths
// are either all plain or all SSE2.
void InstallX86Deblocking(SLumoFuncPtrList* t, uint32_t cpu_flags) {
#if defined(__x86_64__)
  if (!UseX86(cpu_flags, kCpuSse2)) return;
  t->pfLumaDeblockLt4Hor = DeblockLumaLt4HorSse2;
  t->pfLumaDeblockEq4Hor = DeblockLumaEq4HorSse2;
  t->pfLumaDeblockLt4Ver = DeblockLumaLt4VerSse2;
  t->pfLumaDeblockEq4Ver = DeblockLumaEq4VerSse2;
  t->pfChromaDeblockLt4Hor = DeblockChromaLt4HorSse2;
  t->pfChromaDeblockEq4Hor = DeblockChromaEq4HorSse2;
  t->pfChromaDeblockLt4Ver = DeblockChromaLt4VerSse2;
  t->pfChromaDeblockEq4Ver = DeblockChromaEq4VerSse2;
#else
  (void)t;
  (void)cpu_flags;
#endif
}

// Replaces four of the eleven reconstruction entries. The 8x8 kernels, the luma DC path and the
// flat and rotated forms stay plain on x86-64.
void InstallX86Reconstruction(SLumoFuncPtrList* t, uint32_t cpu_flags) {
#if defined(__x86_64__)
  if (!UseX86(cpu_flags, kCpuSse2)) return;
  t->pfDequantizeBlock4x4 = DequantizeBlock4x4Sse2;
  t->pfDequantizeFourBlocks4x4 = DequantizeFourBlocks4x4Sse2;
  t->pfIdctAdd4x4 = IdctAdd4x4Sse2;
  t->pfIdctAddFour4x4Col = IdctAddFour4x4ColSse2;
#else
  (void)t;
  (void)cpu_flags;
#endif
}

}  // namespace

// Treats the table as an array of pointer-sized cells and reads the cell with the given number.
// Entry 0 is the first field and 214 the last, while -1 and 215 give null. A null result can
// therefore mean a number out of range as well as an entry that is empty.
const void* FuncTableEntry(const SLumoFuncPtrList& table, int32_t entry) {
  if (entry < 0 || entry >= kFuncTableEntries) return nullptr;
  const void* value = nullptr;
  // Copying the bytes reads a function pointer as const void* without accessing the field through
  // a wrong type. The range check above also matters for the offset: entry is converted to
  // unsigned in the product, so a negative number would become a huge one.
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&table) + entry * sizeof(void*),
              sizeof(value));
  return value;
}

// Both chroma entries receive the same routine, plain or NEON. There is no x86 step, so x86-64
// keeps the plain border code.
void InitExpandFunctions(SLumoFuncPtrList* t, uint32_t cpu_flags) {
  t->pfExpandLumaPicture = ExpandLumaBorderC;
  t->pfExpandChromaPicture[0] = ExpandChromaBorderC;
  t->pfExpandChromaPicture[1] = ExpandChromaBorderC;
  // The plain entries are in place by now, so leaving here still gives a complete set. The same
  // pattern ends the plain part of the other installers.
  if (!UseNeon(cpu_flags)) return;
#if defined(__aarch64__)
  t->pfExpandLumaPicture = ExpandLumaBorderNeon;
  t->pfExpandChromaPicture[0] = ExpandChromaBorderNeon;
  t->pfExpandChromaPicture[1] = ExpandChromaBorderNeon;
#endif
}

// Fills three dispatch tables indexed by prediction mode. The first entries follow the H.264 mode
// numbers, 0 to 3 for 16x16 and chroma and 0 to 8 for 4x4; the entries after them are further
// variants of the DC modes and of two 4x4 directions. The numbering differs between the tables: DC
// is mode 2 for 16x16 but mode 0 for chroma.
void InitIntraPredFuncs(SLumoFuncPtrList* t, uint32_t cpu_flags) {
  const PIntraPredFunc i16[7] = {
      IntraPred16x16Vertical, IntraPred16x16Horizontal, IntraPred16x16Dc,   IntraPred16x16Plane,
      IntraPred16x16DcLeft,   IntraPred16x16DcTop,      IntraPred16x16Dc128};
  const PIntraPredFunc i4[14] = {IntraPred4x4Vertical,
                                 IntraPred4x4Horizontal,
                                 IntraPred4x4Dc,
                                 IntraPred4x4DiagonalDownLeft,
                                 IntraPred4x4DiagonalDownRight,
                                 IntraPred4x4VerticalRight,
                                 IntraPred4x4HorizontalDown,
                                 IntraPred4x4VerticalLeft,
                                 IntraPred4x4HorizontalUp,
                                 IntraPred4x4DcLeft,
                                 IntraPred4x4DcTop,
                                 IntraPred4x4Dc128,
                                 IntraPred4x4DiagonalDownLeftTop,
                                 IntraPred4x4VerticalLeftTop};
  const PIntraPredFunc ic[7] = {IntraPredChromaDc,       IntraPredChromaHorizontal,
                                IntraPredChromaVertical, IntraPredChromaPlane,
                                IntraPredChromaDcLeft,   IntraPredChromaDcTop,
                                IntraPredChromaDc128};
  // The copy length comes from the local array, so each one must match its field exactly (7, 14
  // and 7 pointers). A longer local array would overwrite the field that follows in the table.
  std::memcpy(t->pfIntraPred16x16, i16, sizeof(i16));
  std::memcpy(t->pfIntraPred4x4, i4, sizeof(i4));
  std::memcpy(t->pfIntraPredChroma, ic, sizeof(ic));
#if defined(__x86_64__)
  // Index 3 is the plane mode in both tables, and the one mode with an SSE2 form.
  if (UseX86(cpu_flags, kCpuSse2)) {
    t->pfIntraPred16x16[3] = IntraPred16x16PlaneSse2;
    t->pfIntraPredChroma[3] = IntraPredChromaPlaneSse2;
  }
#endif
  if (!UseNeon(cpu_flags)) return;
#if defined(__aarch64__)
  // Indexes not assigned below keep the plain kernel: 6 for 16x16, 0, 4, 9 and 11 for 4x4, and 4
  // and 6 for chroma.
  t->pfIntraPred16x16[0] = IntraPred16x16VerticalNeon;
  t->pfIntraPred16x16[1] = IntraPred16x16HorizontalNeon;
  t->pfIntraPred16x16[2] = IntraPred16x16DcNeon;
  t->pfIntraPred16x16[3] = IntraPred16x16PlaneNeon;
  t->pfIntraPred16x16[4] = IntraPred16x16DcLeftNeon;
  t->pfIntraPred16x16[5] = IntraPred16x16DcTopNeon;
  t->pfIntraPred4x4[1] = IntraPred4x4HorizontalNeon;
  t->pfIntraPred4x4[2] = IntraPred4x4DcNeon;
  t->pfIntraPred4x4[3] = IntraPred4x4DiagonalDownLeftNeon;
  t->pfIntraPred4x4[5] = IntraPred4x4VerticalRightNeon;
  t->pfIntraPred4x4[6] = IntraPred4x4HorizontalDownNeon;
  t->pfIntraPred4x4[7] = IntraPred4x4VerticalLeftNeon;
  t->pfIntraPred4x4[8] = IntraPred4x4HorizontalUpNeon;
  t->pfIntraPred4x4[10] = IntraPred4x4DcTopNeon;
  t->pfIntraPred4x4[12] = IntraPred4x4DiagonalDownLeftTopNeon;
  t->pfIntraPred4x4[13] = IntraPred4x4VerticalLeftTopNeon;
  t->pfIntraPredChroma[0] = IntraPredChromaDcNeon;
  t->pfIntraPredChroma[1] = IntraPredChromaHorizontalNeon;
  t->pfIntraPredChroma[2] = IntraPredChromaVerticalNeon;
  t->pfIntraPredChroma[3] = IntraPredChromaPlaneNeon;
  t->pfIntraPredChroma[5] = IntraPredChromaDcTopNeon;
#endif
}

// Fills the SSD, SAD, SATD and intra cost entries. The SSD kernels have one form for every CPU;
// the rest may be overwritten by the x86 or NEON part further down.
void InitDistortionFuncs(SLumoFuncPtrList* t, uint32_t cpu_flags) {
  t->pfSsd4x4 = SampleSsd4x4C;
  t->pfSsd16x16 = SampleSsd16x16C;
  t->pfSsd8x8 = SampleSsd8x8C;
  t->pfSsd8x4 = SampleSsd8x4C;
  t->pfSsd4x8 = SampleSsd4x8C;
#define LUMO_SET_PLAIN(size, index)                       \
  t->pfBlockSad[index] = SampleSad##size##C;              \
  t->pfBlockSatd[index] = SampleSatd##size##C;            \
  t->pfNeighbourSad[index] = SampleNeighbourSad##size##C; \
  t->pfSad3Ref[index] = SampleSad3Ref##size##C;           \
  t->pfSad4Ref[index] = SampleSad4Ref##size##C;
  LUMO_SET_PLAIN(16x16, 0)
  LUMO_SET_PLAIN(16x8, 1)
  LUMO_SET_PLAIN(8x16, 2)
  LUMO_SET_PLAIN(8x8, 3)
  LUMO_SET_PLAIN(4x4, 4)
  LUMO_SET_PLAIN(8x4, 5)
  LUMO_SET_PLAIN(4x8, 6)
#undef LUMO_SET_PLAIN
  t->pfSatd16x16By8x8 = SampleSatd16x16By8x8C;
  t->pfQuadSad16x16 = SampleQuadSad16x16C;
  // These five have no plain kernel here and the x86 part does not set them, so they stay null
  // unless the NEON part runs. Code that reads them has to be ready for null. Storing null also
  // clears what an earlier call with other flags left behind.
  t->pfIntraCost4x4Satd = nullptr;
  t->pfIntraCost16x16Satd = nullptr;
  t->pfIntraCost16x16Sad = nullptr;
  t->pfIntraCostChromaSatd = nullptr;
  t->pfIntraCostChromaSad = nullptr;
  // Has to follow the plain stores above, which would otherwise wipe out the x86 forms.
  InstallX86Distortion(t, cpu_flags);
  if (!UseNeon(cpu_flags)) return;
#if defined(__aarch64__)
// Used for shapes 0 to 4, so 8x4 and 4x8 keep the plain SAD, SATD and neighbour kernels. The
// three- and four-reference arrays go through LUMO_SET_NEON_REF instead and are replaced for all
// seven shapes.
#define LUMO_SET_NEON5(size, index)               \
  t->pfBlockSad[index] = SampleSad##size##Neon;   \
  t->pfBlockSatd[index] = SampleSatd##size##Neon; \
  t->pfNeighbourSad[index] = SampleNeighbourSad##size##Neon;
#define LUMO_SET_NEON_REF(size, index)             \
  t->pfSad3Ref[index] = SampleSad3Ref##size##Neon; \
  t->pfSad4Ref[index] = SampleSad4Ref##size##Neon;
  LUMO_SET_NEON5(16x16, 0)
  LUMO_SET_NEON5(16x8, 1)
  LUMO_SET_NEON5(8x16, 2)
  LUMO_SET_NEON5(8x8, 3)
  LUMO_SET_NEON5(4x4, 4)
  LUMO_SET_NEON_REF(16x16, 0)
  LUMO_SET_NEON_REF(16x8, 1)
  LUMO_SET_NEON_REF(8x16, 2)
  LUMO_SET_NEON_REF(8x8, 3)
  LUMO_SET_NEON_REF(4x4, 4)
  LUMO_SET_NEON_REF(8x4, 5)
  LUMO_SET_NEON_REF(4x8, 6)
#undef LUMO_SET_NEON5
#undef LUMO_SET_NEON_REF
  t->pfSatd16x16By8x8 = SampleSatd16x16By8x8Neon;
  t->pfQuadSad16x16 = SampleQuadSad16x16Neon;
  t->pfIntraCost4x4Satd = IntraCost4x4SatdNeon;
  t->pfIntraCost16x16Satd = IntraCost16x16SatdNeon;
  t->pfIntraCost16x16Sad = IntraCost16x16SadNeon;
  t->pfIntraCostChromaSatd = IntraCostChromaSatdNeon;
  t->pfIntraCostChromaSad = IntraCostChromaSadNeon;
#endif
}

// Sees just the nine motion-compensation slots, not the whole table. On x86-64 four of them can
// get a vector form; the three half-pel filters, pfLumaPredict and pfAverageBlocks stay plain
// there.
void InitInterpFuncSlots(SInterpFuncSlots* s, uint32_t cpu_flags) {
  s->pfHalfPelH = HalfPelHC;
  s->pfHalfPelV = HalfPelVC;
  s->pfHalfPelCentre = HalfPelCentreC;
  s->pfChromaPredict = ChromaPredictC;
  s->pfLumaPredict = LumaPredictC;
  s->pfAverageBlocks = AverageBlocksC;
  s->pfBuildHalfPelPlanes = BuildHalfPelPlanesC;
  s->pfPlanePredictCopy = PlanePredictCopyC;
  s->pfPlanePredictRef = PlanePredictRefC;
#if defined(__x86_64__)
  if (UseX86(cpu_flags, kCpuSse2)) {
    s->pfChromaPredict = ChromaPredictSse2;
    s->pfBuildHalfPelPlanes = BuildHalfPelPlanesSse2;
    s->pfPlanePredictCopy = PlanePredictCopySse2;
    s->pfPlanePredictRef = PlanePredictRefSse2;
  }
  // Comes after the SSE2 block because it replaces a pointer stored there. The other three SSE2
  // slots have no AVX2 form here.
  if (UseX86(cpu_flags, kCpuAvx2)) s->pfBuildHalfPelPlanes = BuildHalfPelPlanesAvx2;
#endif
  if (!UseNeon(cpu_flags)) return;
#if defined(__aarch64__)
  s->pfHalfPelH = HalfPelHNeon;
  s->pfHalfPelV = HalfPelVNeon;
  s->pfHalfPelCentre = HalfPelCentreNeon;
  s->pfChromaPredict = ChromaPredictNeon;
  s->pfLumaPredict = LumaPredictNeon;
  s->pfAverageBlocks = AverageBlocksNeon;
  s->pfBuildHalfPelPlanes = BuildHalfPelPlanesNeon;
  s->pfPlanePredictCopy = PlanePredictCopyNeon;
  s->pfPlanePredictRef = PlanePredictRefNeon;
#endif
}

void InitCodingKernelFuncs(SLumoFuncPtrList* t, uint32_t cpu_flags) {
  t->pfCopyBlock16x16 = CopyBlock16x16C;
  // Starts as the same routine as pfCopyBlock16x16, but the NEON part gives it a kernel of its
  // own, so the two entries can differ.
  t->pfCopyBlock16x16Second = CopyBlock16x16C;
  t->pfCopyBlock8x8 = CopyBlock8x8C;
  t->pfCopyBlock16x8 = CopyBlock16x8C;
  t->pfCopyBlock8x16 = CopyBlock8x16C;
  t->pfCopyBlock4x4 = CopyBlock4x4C;
  t->pfCopyBlock8x4 = CopyBlock8x4C;
  t->pfCopyBlock4x8 = CopyBlock4x8C;
  t->pfRotatedResidual4x4 = RotatedResidual4x4C;
  t->pfForwardDct4x4 = ForwardDct4x4C;
  t->pfForwardDct4x4Quad = ForwardDct4x4QuadC;
  t->pfForwardDct8x8Quad = ForwardDct8x8QuadC;
  t->pfCoefficientCost4x4 = CoefficientCost4x4C;
  t->pfCoefficientCost8x8 = CoefficientCost8x8C;
  t->pfZigzagScan4x4 = ZigzagScan4x4C;
  t->pfZigzagScan4x4Col = ZigzagScan4x4ColC;
  t->pfRotatedScan4x4 = RotatedScan4x4C;
  t->pfZigzagScanAc4x4Col = ZigzagScanAc4x4ColC;
  t->pfZigzagScan8x8 = ZigzagScan8x8C;
  t->pfLastNonZero4x4 = LastNonZero4x4C;
  t->pfLastNonZeroAc4x4 = LastNonZeroAc4x4C;
  // Starts equal to pfLastNonZero4x4. The NEON part replaces this entry and not the first one, so
  // on AArch64 the two can lead to different kernels; both AC entries stay plain.
  t->pfLastNonZero4x4Second = LastNonZero4x4C;
  t->pfLastNonZeroDc2x2 = LastNonZeroDc2x2C;
  t->pfLastNonZeroAc4x4Second = LastNonZeroAc4x4C;
  t->pfLastNonZero8x8 = LastNonZero8x8C;
  t->pfQuantizeBlock4x4Flat = QuantizeBlock4x4FlatC;
  t->pfQuantizeBlock4x4 = QuantizeBlock4x4C;
  t->pfQuantizeFourBlocks4x4 = QuantizeFourBlocks4x4C;
  t->pfQuantizeLumaDc = QuantizeLumaDcC;
  t->pfQuantizeChromaDc = QuantizeChromaDcC;
  t->pfQuantizeFourBlocks4x4Max = QuantizeFourBlocks4x4MaxC;
  t->pfChromaDcTransformQuant = ChromaDcTransformQuantC;
  t->pfChromaDcNonZeroCheck = ChromaDcNonZeroCheckC;
  t->pfQuantizeBlock8x8 = QuantizeBlock8x8C;
  t->pfLumaDcHadamard = LumaDcHadamardC;
  t->pfCountNonZero4x4 = CountNonZero4x4C;
  InstallX86Coding(t, cpu_flags);
  if (!UseNeon(cpu_flags)) return;
#if defined(__aarch64__)
  // The copies of 4x4, 8x4 and 4x8 blocks and every scan except the 8x8 one have no NEON form here
  // and keep the plain kernel.
  t->pfCopyBlock16x16 = CopyBlock16x16Neon;
  t->pfCopyBlock16x16Second = CopyBlock16x16SecondNeon;
  t->pfCopyBlock8x8 = CopyBlock8x8Neon;
  t->pfCopyBlock16x8 = CopyBlock16x8Neon;
  t->pfCopyBlock8x16 = CopyBlock8x16Neon;
  t->pfForwardDct4x4 = ForwardDct4x4Neon;
  t->pfForwardDct4x4Quad = ForwardDct4x4QuadNeon;
  t->pfForwardDct8x8Quad = ForwardDct8x8QuadNeon;
  t->pfCoefficientCost8x8 = CoefficientCost8x8Neon;
  t->pfZigzagScan8x8 = ZigzagScan8x8Neon;
  t->pfLastNonZero4x4Second = LastNonZero4x4Neon;
  t->pfLastNonZero8x8 = LastNonZero8x8Neon;
  t->pfQuantizeBlock4x4 = QuantizeBlock4x4Neon;
  t->pfQuantizeFourBlocks4x4 = QuantizeFourBlocks4x4Neon;
  t->pfQuantizeLumaDc = QuantizeLumaDcNeon;
  t->pfQuantizeFourBlocks4x4Max = QuantizeFourBlocks4x4MaxNeon;
  t->pfChromaDcTransformQuant = ChromaDcTransformQuantNeon;
  t->pfChromaDcNonZeroCheck = ChromaDcNonZeroCheckNeon;
  t->pfQuantizeBlock8x8 = QuantizeBlock8x8Neon;
  t->pfLumaDcHadamard = LumaDcHadamardNeon;
  t->pfCountNonZero4x4 = CountNonZero4x4Neon;
#endif
}

void InitReconstructionFuncs(SLumoFuncPtrList* t, uint32_t cpu_flags) {
  t->pfDequantizeBlock4x4Flat = DequantizeBlock4x4FlatC;
  t->pfDequantizeBlock4x4 = DequantizeBlock4x4C;
  t->pfDequantizeFourBlocks4x4 = DequantizeFourBlocks4x4C;
  t->pfDequantizeBlock8x8 = DequantizeBlock8x8C;
  t->pfLumaDcInverseTransformDequant = LumaDcInverseTransformDequantC;
  t->pfIdctAddFour4x4Col = IdctAddFour4x4ColC;
  t->pfIdctAdd4x4 = IdctAdd4x4C;
  t->pfIdctAddRotated4x4 = IdctAddRotated4x4C;
  t->pfIdctAddDcOnly16x16 = IdctAddDcOnly16x16C;
  t->pfIdctAdd8x8 = IdctAdd8x8C;
  t->pfIdctAdd8x8Quad = IdctAdd8x8QuadC;
  InstallX86Reconstruction(t, cpu_flags);
  if (!UseNeon(cpu_flags)) return;
#if defined(__aarch64__)
  // Nine of the eleven entries are replaced; pfDequantizeBlock4x4Flat and pfIdctAddRotated4x4 stay
  // plain.
  t->pfDequantizeBlock4x4 = DequantizeBlock4x4Neon;
  t->pfDequantizeFourBlocks4x4 = DequantizeFourBlocks4x4Neon;
  t->pfDequantizeBlock8x8 = DequantizeBlock8x8Neon;
  t->pfLumaDcInverseTransformDequant = LumaDcInverseTransformDequantNeon;
  t->pfIdctAddFour4x4Col = IdctAddFour4x4ColNeon;
  t->pfIdctAdd4x4 = IdctAdd4x4Neon;
  t->pfIdctAddDcOnly16x16 = IdctAddDcOnly16x16Neon;
  t->pfIdctAdd8x8 = IdctAdd8x8Neon;
  t->pfIdctAdd8x8Quad = IdctAdd8x8QuadNeon;
#endif
}

void InitDeblockingFunctions(SLumoFuncPtrList* t, uint32_t cpu_flags) {
  t->pfLumaDeblockLt4Hor = DeblockLumaLt4HorC;
  t->pfLumaDeblockEq4Hor = DeblockLumaEq4HorC;
  t->pfLumaDeblockLt4Ver = DeblockLumaLt4VerC;
  t->pfLumaDeblockEq4Ver = DeblockLumaEq4VerC;
  t->pfChromaDeblockLt4Hor = DeblockChromaLt4HorC;
  t->pfChromaDeblockEq4Hor = DeblockChromaEq4HorC;
  t->pfChromaDeblockLt4Ver = DeblockChromaLt4VerC;
  t->pfChromaDeblockEq4Ver = DeblockChromaEq4VerC;
  // One routine serves every CPU; neither vector part below replaces it.
  t->pfComputeMbEdgeStrength = ComputeMbEdgeStrength;
  InstallX86Deblocking(t, cpu_flags);
  if (!UseNeon(cpu_flags)) return;
#if defined(__aarch64__)
  t->pfLumaDeblockLt4Hor = DeblockLumaLt4HorNeon;
  t->pfLumaDeblockEq4Hor = DeblockLumaEq4HorNeon;
  t->pfLumaDeblockLt4Ver = DeblockLumaLt4VerNeon;
  t->pfLumaDeblockEq4Ver = DeblockLumaEq4VerNeon;
  t->pfChromaDeblockLt4Hor = DeblockChromaLt4HorNeon;
  t->pfChromaDeblockEq4Hor = DeblockChromaEq4HorNeon;
  t->pfChromaDeblockLt4Ver = DeblockChromaLt4VerNeon;
  t->pfChromaDeblockEq4Ver = DeblockChromaEq4VerNeon;
#endif
}

// Works on a single entry through its address, so the caller passes the field and not the table.
void InitNonZeroFlagFunction(PNonZeroFlagsFunc* entry, uint32_t cpu_flags) {
  *entry = NonZeroCountsToFlagsC;
  if (!UseNeon(cpu_flags)) return;
#if defined(__aarch64__)
  *entry = NonZeroCountsToFlagsNeon;
#endif
}

// Runs each installer once. They write separate entries, so their order among themselves does not
// change the result; what counts is that each stores its plain kernels before its vector ones.
// Fields outside these families, such as pfMdMb or pfMeCost, are not written, so the table needs
// defined contents, for example zeros, before this call if those fields may be read early.
int32_t InitEncoderFunctionList(SLumoFuncPtrList* t, uint32_t cpu_flags) {
  t->pfZeroFill = t->pfZeroFillSecond = t->pfZeroFillThird = ZeroFillC;
#if defined(__aarch64__)
  if (UseNeon(cpu_flags)) t->pfZeroFill = t->pfZeroFillSecond = t->pfZeroFillThird = ZeroFillNeon;
#endif
  InitExpandFunctions(t, cpu_flags);
  InitIntraPredFuncs(t, cpu_flags);
  InitDistortionFuncs(t, cpu_flags);
  InitInterpFuncSlots(&t->sMcFuncs, cpu_flags);
  InitCodingKernelFuncs(t, cpu_flags);
  InitReconstructionFuncs(t, cpu_flags);
  InitDeblockingFunctions(t, cpu_flags);
  InitNonZeroFlagFunction(&t->pfNonZeroCountsToFlags, cpu_flags);
  return 0;
}

}  // namespace lumo
