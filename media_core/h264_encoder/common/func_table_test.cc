// The function table after InitEncoderFunctionList with CPU flags 0 and 4: which kernel each
// entry holds, which entries the vector flag replaces and which it keeps.
#include "media_core/h264_encoder/common/func_table.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/common/coding_kernels.h"
#include "media_core/h264_encoder/common/cpu_features.h"
#include "media_core/h264_encoder/common/deblock_kernels.h"
#include "media_core/h264_encoder/common/distortion_kernels.h"
#include "media_core/h264_encoder/common/edge_strength.h"
#include "media_core/h264_encoder/common/expand_border.h"
#include "media_core/h264_encoder/common/intra_pred.h"
#include "media_core/h264_encoder/common/mc_kernels.h"

namespace lumo {
namespace {

// Checks a filled function table entry by entry against a hand-written list of expected kernels.
// ExpectedTable gives the plain kernel and, where there is one, the vector kernel for an entry
// number; Filled builds a table for a flag word, and FuncTableEntry reads it back by number. Two
// tests walk the whole list, one with flags 0 and one with kCpuNeon, while a third runs the
// distortion installer alone and counts what it writes. The vector column and VectorKernelsBuilt
// hang on the same __aarch64__ condition, so a build for another target expects the plain column
// under both flag words.
struct Expected {
  // Position as FuncTableEntry counts it, below kFuncTableEntries. The number identifies a row,
  // not the kernel: ZeroFillC is expected at 206, 207 and 208 alike.
  int entry;
  // Used only in failure messages, where a raw address would say little. Entries 74 to 78 have no
  // plain kernel and carry the text "null".
  const char* plain_name;
  // Null where the entry must be empty with flags 0, so one comparison covers both installed
  // kernels and empty entries.
  const void* plain;
  const void* vec;  // null: the plain kernel stays with the vector flag
};

#if defined(__aarch64__)
// The cast to const void* lets kernels of different signatures share one column and be compared
// with what FuncTableEntry returns.
#define LUMO_VEC(f) reinterpret_cast<const void*>(f)
#else
// The preprocessor drops the argument here, so the names of the vector kernels need no declaration
// or definition on other targets.
#define LUMO_VEC(f) nullptr
#endif
// Turning the argument into a string keeps the printed name and the pointer in step. The cast is
// also why entries 74 to 78 are written as plain braces: reinterpret_cast does not accept nullptr
// as its operand.
#define LUMO_E(entry, plain, vec) \
  { entry, #plain, reinterpret_cast<const void*>(plain), vec }

// Builds the list anew on each call. A kernel may stand in several rows with different vector
// forms: CopyBlock16x16C is the plain kernel of 136 and 137, and LastNonZero4x4C serves 155, which
// keeps it under the vector flag, and 157, which does not.
std::vector<Expected> ExpectedTable() {
  // A number missing from this list is also a statement: the flags 0 test requires such an entry
  // to be null. Giving a plain kernel to entry 26, for example, means adding a row here, and in
  // the range 24 to 79 it also means raising the count of 42 in the distortion test.
  return {
      LUMO_E(0, ExpandLumaBorderC, LUMO_VEC(ExpandLumaBorderNeon)),
      LUMO_E(1, ExpandChromaBorderC, LUMO_VEC(ExpandChromaBorderNeon)),
      LUMO_E(2, ExpandChromaBorderC, LUMO_VEC(ExpandChromaBorderNeon)),
      LUMO_E(15, HalfPelHC, LUMO_VEC(HalfPelHNeon)),
      LUMO_E(16, HalfPelVC, LUMO_VEC(HalfPelVNeon)),
      LUMO_E(17, HalfPelCentreC, LUMO_VEC(HalfPelCentreNeon)),
      LUMO_E(18, ChromaPredictC, LUMO_VEC(ChromaPredictNeon)),
      LUMO_E(19, LumaPredictC, LUMO_VEC(LumaPredictNeon)),
      LUMO_E(20, AverageBlocksC, LUMO_VEC(AverageBlocksNeon)),
      LUMO_E(21, BuildHalfPelPlanesC, LUMO_VEC(BuildHalfPelPlanesNeon)),
      LUMO_E(22, PlanePredictCopyC, LUMO_VEC(PlanePredictCopyNeon)),
      LUMO_E(23, PlanePredictRefC, LUMO_VEC(PlanePredictRefNeon)),
      LUMO_E(24, SampleSsd4x4C, nullptr),
      LUMO_E(25, SampleSsd16x16C, nullptr),
      LUMO_E(28, SampleSsd8x8C, nullptr),
      LUMO_E(30, SampleSsd8x4C, nullptr),
      LUMO_E(31, SampleSsd4x8C, nullptr),
      LUMO_E(32, SampleSad16x16C, LUMO_VEC(SampleSad16x16Neon)),
      LUMO_E(33, SampleSad16x8C, LUMO_VEC(SampleSad16x8Neon)),
      LUMO_E(34, SampleSad8x16C, LUMO_VEC(SampleSad8x16Neon)),
      LUMO_E(35, SampleSad8x8C, LUMO_VEC(SampleSad8x8Neon)),
      LUMO_E(36, SampleSad4x4C, LUMO_VEC(SampleSad4x4Neon)),
      LUMO_E(37, SampleSad8x4C, nullptr),
      LUMO_E(38, SampleSad4x8C, nullptr),
      LUMO_E(39, SampleSatd16x16C, LUMO_VEC(SampleSatd16x16Neon)),
      LUMO_E(40, SampleSatd16x8C, LUMO_VEC(SampleSatd16x8Neon)),
      LUMO_E(41, SampleSatd8x16C, LUMO_VEC(SampleSatd8x16Neon)),
      LUMO_E(42, SampleSatd8x8C, LUMO_VEC(SampleSatd8x8Neon)),
      LUMO_E(43, SampleSatd4x4C, LUMO_VEC(SampleSatd4x4Neon)),
      LUMO_E(44, SampleSatd8x4C, nullptr),
      LUMO_E(45, SampleSatd4x8C, nullptr),
      LUMO_E(46, SampleSatd16x16By8x8C, LUMO_VEC(SampleSatd16x16By8x8Neon)),
      LUMO_E(53, SampleNeighbourSad16x16C, LUMO_VEC(SampleNeighbourSad16x16Neon)),
      LUMO_E(54, SampleNeighbourSad16x8C, LUMO_VEC(SampleNeighbourSad16x8Neon)),
      LUMO_E(55, SampleNeighbourSad8x16C, LUMO_VEC(SampleNeighbourSad8x16Neon)),
      LUMO_E(56, SampleNeighbourSad8x8C, LUMO_VEC(SampleNeighbourSad8x8Neon)),
      LUMO_E(57, SampleNeighbourSad4x4C, LUMO_VEC(SampleNeighbourSad4x4Neon)),
      LUMO_E(58, SampleNeighbourSad8x4C, nullptr),
      LUMO_E(59, SampleNeighbourSad4x8C, nullptr),
      LUMO_E(60, SampleSad3Ref16x16C, LUMO_VEC(SampleSad3Ref16x16Neon)),
      LUMO_E(61, SampleSad3Ref16x8C, LUMO_VEC(SampleSad3Ref16x8Neon)),
      LUMO_E(62, SampleSad3Ref8x16C, LUMO_VEC(SampleSad3Ref8x16Neon)),
      LUMO_E(63, SampleSad3Ref8x8C, LUMO_VEC(SampleSad3Ref8x8Neon)),
      LUMO_E(64, SampleSad3Ref4x4C, LUMO_VEC(SampleSad3Ref4x4Neon)),
      LUMO_E(65, SampleSad3Ref8x4C, LUMO_VEC(SampleSad3Ref8x4Neon)),
      LUMO_E(66, SampleSad3Ref4x8C, LUMO_VEC(SampleSad3Ref4x8Neon)),
      LUMO_E(67, SampleSad4Ref16x16C, LUMO_VEC(SampleSad4Ref16x16Neon)),
      LUMO_E(68, SampleSad4Ref16x8C, LUMO_VEC(SampleSad4Ref16x8Neon)),
      LUMO_E(69, SampleSad4Ref8x16C, LUMO_VEC(SampleSad4Ref8x16Neon)),
      LUMO_E(70, SampleSad4Ref8x8C, LUMO_VEC(SampleSad4Ref8x8Neon)),
      LUMO_E(71, SampleSad4Ref4x4C, LUMO_VEC(SampleSad4Ref4x4Neon)),
      LUMO_E(72, SampleSad4Ref8x4C, LUMO_VEC(SampleSad4Ref8x4Neon)),
      LUMO_E(73, SampleSad4Ref4x8C, LUMO_VEC(SampleSad4Ref4x8Neon)),
      {74, "null", nullptr, LUMO_VEC(IntraCost4x4SatdNeon)},
      {75, "null", nullptr, LUMO_VEC(IntraCost16x16SatdNeon)},
      {76, "null", nullptr, LUMO_VEC(IntraCost16x16SadNeon)},
      {77, "null", nullptr, LUMO_VEC(IntraCostChromaSatdNeon)},
      {78, "null", nullptr, LUMO_VEC(IntraCostChromaSadNeon)},
      LUMO_E(79, SampleQuadSad16x16C, LUMO_VEC(SampleQuadSad16x16Neon)),
      LUMO_E(85, IntraPred16x16Vertical, LUMO_VEC(IntraPred16x16VerticalNeon)),
      LUMO_E(86, IntraPred16x16Horizontal, LUMO_VEC(IntraPred16x16HorizontalNeon)),
      LUMO_E(87, IntraPred16x16Dc, LUMO_VEC(IntraPred16x16DcNeon)),
      LUMO_E(88, IntraPred16x16Plane, LUMO_VEC(IntraPred16x16PlaneNeon)),
      LUMO_E(89, IntraPred16x16DcLeft, LUMO_VEC(IntraPred16x16DcLeftNeon)),
      LUMO_E(90, IntraPred16x16DcTop, LUMO_VEC(IntraPred16x16DcTopNeon)),
      LUMO_E(91, IntraPred16x16Dc128, nullptr),
      LUMO_E(92, IntraPred4x4Vertical, nullptr),
      LUMO_E(93, IntraPred4x4Horizontal, LUMO_VEC(IntraPred4x4HorizontalNeon)),
      LUMO_E(94, IntraPred4x4Dc, LUMO_VEC(IntraPred4x4DcNeon)),
      LUMO_E(95, IntraPred4x4DiagonalDownLeft, LUMO_VEC(IntraPred4x4DiagonalDownLeftNeon)),
      LUMO_E(96, IntraPred4x4DiagonalDownRight, nullptr),
      LUMO_E(97, IntraPred4x4VerticalRight, LUMO_VEC(IntraPred4x4VerticalRightNeon)),
      LUMO_E(98, IntraPred4x4HorizontalDown, LUMO_VEC(IntraPred4x4HorizontalDownNeon)),
      LUMO_E(99, IntraPred4x4VerticalLeft, LUMO_VEC(IntraPred4x4VerticalLeftNeon)),
      LUMO_E(100, IntraPred4x4HorizontalUp, LUMO_VEC(IntraPred4x4HorizontalUpNeon)),
      LUMO_E(101, IntraPred4x4DcLeft, nullptr),
      LUMO_E(102, IntraPred4x4DcTop, LUMO_VEC(IntraPred4x4DcTopNeon)),
      LUMO_E(103, IntraPred4x4Dc128, nullptr),
      LUMO_E(104, IntraPred4x4DiagonalDownLeftTop, LUMO_VEC(IntraPred4x4DiagonalDownLeftTopNeon)),
      LUMO_E(105, IntraPred4x4VerticalLeftTop, LUMO_VEC(IntraPred4x4VerticalLeftTopNeon)),
      LUMO_E(106, IntraPredChromaDc, LUMO_VEC(IntraPredChromaDcNeon)),
      LUMO_E(107, IntraPredChromaHorizontal, LUMO_VEC(IntraPredChromaHorizontalNeon)),
      LUMO_E(108, IntraPredChromaVertical, LUMO_VEC(IntraPredChromaVerticalNeon)),
      LUMO_E(109, IntraPredChromaPlane, LUMO_VEC(IntraPredChromaPlaneNeon)),
      LUMO_E(110, IntraPredChromaDcLeft, nullptr),
      LUMO_E(111, IntraPredChromaDcTop, LUMO_VEC(IntraPredChromaDcTopNeon)),
      LUMO_E(112, IntraPredChromaDc128, nullptr),
      LUMO_E(136, CopyBlock16x16C, LUMO_VEC(CopyBlock16x16Neon)),
      LUMO_E(137, CopyBlock16x16C, LUMO_VEC(CopyBlock16x16SecondNeon)),
      LUMO_E(138, CopyBlock8x8C, LUMO_VEC(CopyBlock8x8Neon)),
      LUMO_E(139, CopyBlock16x8C, LUMO_VEC(CopyBlock16x8Neon)),
      LUMO_E(140, CopyBlock8x16C, LUMO_VEC(CopyBlock8x16Neon)),
      LUMO_E(141, CopyBlock4x4C, nullptr),
      LUMO_E(142, CopyBlock8x4C, nullptr),
      LUMO_E(143, CopyBlock4x8C, nullptr),
      LUMO_E(144, RotatedResidual4x4C, nullptr),
      LUMO_E(145, ForwardDct4x4C, LUMO_VEC(ForwardDct4x4Neon)),
      LUMO_E(146, ForwardDct4x4QuadC, LUMO_VEC(ForwardDct4x4QuadNeon)),
      LUMO_E(147, ForwardDct8x8QuadC, LUMO_VEC(ForwardDct8x8QuadNeon)),
      LUMO_E(148, CoefficientCost4x4C, nullptr),
      LUMO_E(149, CoefficientCost8x8C, LUMO_VEC(CoefficientCost8x8Neon)),
      LUMO_E(150, ZigzagScan4x4C, nullptr),
      LUMO_E(151, ZigzagScan4x4ColC, nullptr),
      LUMO_E(152, RotatedScan4x4C, nullptr),
      LUMO_E(153, ZigzagScanAc4x4ColC, nullptr),
      LUMO_E(154, ZigzagScan8x8C, LUMO_VEC(ZigzagScan8x8Neon)),
      LUMO_E(155, LastNonZero4x4C, nullptr),
      LUMO_E(156, LastNonZeroAc4x4C, nullptr),
      LUMO_E(157, LastNonZero4x4C, LUMO_VEC(LastNonZero4x4Neon)),
      LUMO_E(158, LastNonZeroDc2x2C, nullptr),
      LUMO_E(159, LastNonZeroAc4x4C, nullptr),
      LUMO_E(160, LastNonZero8x8C, LUMO_VEC(LastNonZero8x8Neon)),
      LUMO_E(161, QuantizeBlock4x4FlatC, nullptr),
      LUMO_E(162, QuantizeBlock4x4C, LUMO_VEC(QuantizeBlock4x4Neon)),
      LUMO_E(163, QuantizeFourBlocks4x4C, LUMO_VEC(QuantizeFourBlocks4x4Neon)),
      LUMO_E(164, QuantizeLumaDcC, LUMO_VEC(QuantizeLumaDcNeon)),
      LUMO_E(165, QuantizeChromaDcC, nullptr),
      LUMO_E(166, QuantizeFourBlocks4x4MaxC, LUMO_VEC(QuantizeFourBlocks4x4MaxNeon)),
      LUMO_E(167, ChromaDcTransformQuantC, LUMO_VEC(ChromaDcTransformQuantNeon)),
      LUMO_E(168, ChromaDcNonZeroCheckC, LUMO_VEC(ChromaDcNonZeroCheckNeon)),
      LUMO_E(169, QuantizeBlock8x8C, LUMO_VEC(QuantizeBlock8x8Neon)),
      LUMO_E(170, LumaDcHadamardC, LUMO_VEC(LumaDcHadamardNeon)),
      LUMO_E(171, CountNonZero4x4C, LUMO_VEC(CountNonZero4x4Neon)),
      LUMO_E(172, DequantizeBlock4x4FlatC, nullptr),
      LUMO_E(173, DequantizeBlock4x4C, LUMO_VEC(DequantizeBlock4x4Neon)),
      LUMO_E(174, DequantizeFourBlocks4x4C, LUMO_VEC(DequantizeFourBlocks4x4Neon)),
      LUMO_E(175, DequantizeBlock8x8C, LUMO_VEC(DequantizeBlock8x8Neon)),
      LUMO_E(176, LumaDcInverseTransformDequantC, LUMO_VEC(LumaDcInverseTransformDequantNeon)),
      LUMO_E(177, IdctAddFour4x4ColC, LUMO_VEC(IdctAddFour4x4ColNeon)),
      LUMO_E(178, IdctAdd4x4C, LUMO_VEC(IdctAdd4x4Neon)),
      LUMO_E(180, IdctAddRotated4x4C, nullptr),
      LUMO_E(181, IdctAddDcOnly16x16C, LUMO_VEC(IdctAddDcOnly16x16Neon)),
      LUMO_E(182, IdctAdd8x8C, LUMO_VEC(IdctAdd8x8Neon)),
      LUMO_E(183, IdctAdd8x8QuadC, LUMO_VEC(IdctAdd8x8QuadNeon)),
      LUMO_E(184, DeblockLumaLt4HorC, LUMO_VEC(DeblockLumaLt4HorNeon)),
      LUMO_E(185, DeblockLumaEq4HorC, LUMO_VEC(DeblockLumaEq4HorNeon)),
      LUMO_E(186, DeblockLumaLt4VerC, LUMO_VEC(DeblockLumaLt4VerNeon)),
      LUMO_E(187, DeblockLumaEq4VerC, LUMO_VEC(DeblockLumaEq4VerNeon)),
      LUMO_E(188, DeblockChromaLt4HorC, LUMO_VEC(DeblockChromaLt4HorNeon)),
      LUMO_E(189, DeblockChromaEq4HorC, LUMO_VEC(DeblockChromaEq4HorNeon)),
      LUMO_E(190, DeblockChromaLt4VerC, LUMO_VEC(DeblockChromaLt4VerNeon)),
      LUMO_E(191, DeblockChromaEq4VerC, LUMO_VEC(DeblockChromaEq4VerNeon)),
      LUMO_E(192, ComputeMbEdgeStrength, nullptr),
      LUMO_E(194, NonZeroCountsToFlagsC, LUMO_VEC(NonZeroCountsToFlagsNeon)),
      LUMO_E(206, ZeroFillC, LUMO_VEC(ZeroFillNeon)),
      LUMO_E(207, ZeroFillC, LUMO_VEC(ZeroFillNeon)),
      LUMO_E(208, ZeroFillC, LUMO_VEC(ZeroFillNeon)),
  };
}
#undef LUMO_E
#undef LUMO_VEC

// The table of a given flag word, all other entries null.
SLumoFuncPtrList Filled(uint32_t flags) {
  // The empty braces clear the table first, so an entry the initialiser does not write reads back
  // as null rather than as leftover stack contents. The check for unlisted entries relies on this.
  SLumoFuncPtrList t{};
  // Zero is the success value. An EXPECT is used because the fatal ASSERT macros need a function
  // returning void; after a failure the table is still returned and the caller's comparisons run
  // on it.
  EXPECT_EQ(InitEncoderFunctionList(&t, flags), 0);
  return t;
}

// Must use the same condition as LUMO_VEC. If it were true where the vector column is null, the
// tests would demand different copy kernels at 136 and 137 and 36 changed distortion entries on a
// target that has none.
bool VectorKernelsBuilt() {
#if defined(__aarch64__)
  return true;
#else
  return false;
#endif
}

// Covers the table from both sides: listed entries must hold exactly their plain kernel, and the
// remaining ones must be null. Together the two loops look at every entry once.
TEST(FuncTableTest, FlagsZeroInstallsEveryPlainKernel) {
  const SLumoFuncPtrList t = Filled(0);
  // Collects the listed numbers, including 74 to 78, whose expected plain value is null and is
  // already compared in the loop below.
  std::set<int> filled;
  for (const Expected& e : ExpectedTable()) {
    // A mismatch does not stop the loop, so one run reports all wrong entries with their number
    // and plain name.
    EXPECT_EQ(FuncTableEntry(t, e.entry), e.plain) << "entry " << e.entry << " " << e.plain_name;
    filled.insert(e.entry);
  }
  // Entries of the encoding core and the reserved ones stay null.
  for (int entry = 0; entry < kFuncTableEntries; ++entry) {
    // Catches a kernel installed at the wrong number even when the listed entries are all correct.
    if (!filled.count(entry)) {
      EXPECT_EQ(FuncTableEntry(t, entry), nullptr) << "entry " << entry;
    }
  }
}

// Walks the same list with kCpuNeon set. Unlisted entries are not looked at here; only the flags 0
// test checks that they are null.
TEST(FuncTableTest, VectorFlagReplacesEntriesThatHaveAVectorForm) {
  const SLumoFuncPtrList t = Filled(kCpuNeon);
  for (const Expected& e : ExpectedTable()) {
    // A row without a vector kernel must keep its plain one: entry 37 still expects SampleSad8x4C
    // under the flag, while 36 moves from SampleSad4x4C to SampleSad4x4Neon. Without vector
    // kernels the plain column applies throughout, so 74 to 78 are expected to be null.
    const void* want = (e.vec != nullptr && VectorKernelsBuilt()) ? e.vec : e.plain;
    EXPECT_EQ(FuncTableEntry(t, e.entry), want) << "entry " << e.entry << " " << e.plain_name;
  }
  // The guard is needed because without vector kernels entries 136 and 137 both hold
  // CopyBlock16x16C and the inequality would fail.
  if (VectorKernelsBuilt()) {
    // The two 16x16 copy entries hold two different vector kernels.
    EXPECT_NE(FuncTableEntry(t, 136), FuncTableEntry(t, 137));
    // Reads the typed field instead of an entry number, so this check does not depend on the
    // numbering. ZigzagScan4x4C is listed without a vector form and has to survive the flag.
    EXPECT_EQ(t.pfZigzagScan4x4, ZigzagScan4x4C);
  }
}

// Calls InitDistortionFuncs directly, so the counts belong to that installer and are not mixed
// with entries written by others.
TEST(FuncTableTest, DistortionInstallerCounts) {
  // 42 plain distortion entries and five empty intra-cost entries; the vector flag changes 36
  // entries (31 kernels and the five intra costs); other bits of the flag word change nothing
  // (the x86 instruction-set bits have their own test).
  constexpr uint32_t kX86 = kCpuSse2 | kCpuSsse3 | kCpuSse41 | kCpuAvx2;
  // All four tables start out null, so an entry that differs between two of them was written
  // differently by the installer.
  SLumoFuncPtrList plain{}, vec{}, all{}, others{};
  InitDistortionFuncs(&plain, 0);
  InitDistortionFuncs(&vec, kCpuNeon);
  // Every bit except the four x86 ones is set, kCpuNeon included, so the result must equal that of
  // kCpuNeon alone.
  InitDistortionFuncs(&all, ~kX86);
  // The same word without kCpuNeon must give the plain table, which shows that no other bit
  // selects the vector kernels.
  InitDistortionFuncs(&others, ~(kCpuNeon | kX86));
  int plain_count = 0, changed = 0;
  // Both ends are included, 56 entries in all: 42 with a plain kernel, the five intra costs, and
  // nine that appear in no row (26, 27, 29 and 47 to 52).
  for (int entry = 24; entry <= 79; ++entry) {
    if (FuncTableEntry(plain, entry) != nullptr) ++plain_count;
    // A change from null to a kernel counts as well, which is how the five intra costs enter the
    // total.
    if (FuncTableEntry(plain, entry) != FuncTableEntry(vec, entry)) ++changed;
    EXPECT_EQ(FuncTableEntry(all, entry), FuncTableEntry(vec, entry)) << entry;
    EXPECT_EQ(FuncTableEntry(others, entry), FuncTableEntry(plain, entry)) << entry;
  }
  EXPECT_EQ(plain_count, 42);
  // The 31 kernels are five SAD, five SATD, the 16x16 SATD by 8x8, five neighbour SAD, fourteen
  // for three and four references, and the quad SAD; with the five intra costs that makes 36.
  EXPECT_EQ(changed, VectorKernelsBuilt() ? 36 : 0);
  // With flags 0 these entries are null, so a caller has to test them before calling through them.
  for (int entry = 74; entry <= 78; ++entry) EXPECT_EQ(FuncTableEntry(plain, entry), nullptr);
  // Fields between these that belong to no installer are left as they were.
  SLumoFuncPtrList marked{};
  // The table's own address serves as a marker: it is not null, and an installer would have no
  // reason to write it, so any store to the field shows up.
  marked.pReserved26[0] = &marked;
  // Presets a prediction entry with a real kernel, since the typed field cannot take an arbitrary
  // address. A null left by clearing the whole table would be noticed too.
  marked.pfIntraPred16x16[0] = IntraPred16x16Dc128;
  // Run with the vector flag so that the vector assignments are covered by the check as well as
  // the plain ones.
  InitDistortionFuncs(&marked, kCpuNeon);
  EXPECT_EQ(marked.pReserved26[0], &marked);
  EXPECT_EQ(marked.pfIntraPred16x16[0], IntraPred16x16Dc128);
}

}  // namespace
}  // namespace lumo
