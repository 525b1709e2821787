// SLumoFuncPtrList: the encoder's table of replaceable routines, one per encoder. Every pixel
// kernel is called through it. InitEncoderFunctionList fills it once at set-up; the per-picture
// code rewrites a few mode-decision entries between pictures.
//
// Written by the thread that drives the encoder, only between pictures; slice threads read it
// while a picture is encoded.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_FUNC_TABLE_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_FUNC_TABLE_H_

#include <cstdint>

#include "media_core/h264_encoder/common/func_types.h"

namespace lumo {

// The nine motion-compensation entries (table entries 15-23).
struct SInterpFuncSlots {
  // The order of these nine fields is part of the table's numbering: moving one changes what
  // FuncTableEntry returns for entries 15 to 23.
  PHalfPelFunc pfHalfPelH;
  PHalfPelFunc pfHalfPelV;
  PHalfPelFunc pfHalfPelCentre;
  PChromaPredictFunc pfChromaPredict;
  PLumaPredictFunc pfLumaPredict;
  PAverageBlocksFunc pfAverageBlocks;
  // The one slot here with SSE2, AVX2 and NEON forms; InitInterpFuncSlots lets AVX2 win over SSE2.
  PBuildHalfPelPlanesFunc pfBuildHalfPelPlanes;
  PPlanePredictCopyFunc pfPlanePredictCopy;
  PPlanePredictRefFunc pfPlanePredictRef;
};

// 215 pointer-sized entries; the comments give the entry numbers. Reserved entries stay null.
struct SLumoFuncPtrList {
  // FuncTableEntry finds an entry by its offset alone, so the fields must stay pointer-sized and
  // in number order. With 8-byte pointers, entry 24 lies at byte 192.
  PExpandBorderFunc pfExpandLumaPicture;                 // 0
  PExpandBorderFunc pfExpandChromaPicture[2];            // 1-2
  // InitEncoderFunctionList does not write entries 3 to 14. They hold whatever the table held
  // before, until the encoding core sets them.
  PGenericFunc pfInterMdBackgroundDecision;              // 3
  PGenericFunc pfSetupModeDecision[3];                   // 4-6
  PGenericFunc pfInterMdIntraCheck;                      // 7
  PGenericFunc pfSearchIntra4x4;                         // 8
  PGenericFunc pfDecideP8x8;                             // 9
  PGenericFunc pfMdMb;                                   // 10
  PGenericFunc pfBackgroundSkip;                         // 11
  PGenericFunc pfStoreMbRefQp;                           // 12
  PGenericFunc pfScdPskipDecision;                       // 13
  PGenericFunc pfSetMvPredictor;                         // 14
  // The nested struct takes nine cells, so the next field is entry 15 + 9 = 24. A tenth slot in it
  // would shift every later number.
  SInterpFuncSlots sMcFuncs;                             // 15-23
  PSampleSsdFunc pfSsd4x4;                               // 24
  PSampleSsdArrayFunc pfSsd16x16;                        // 25
  // Holds the numbering in place: without these two cells pfSsd8x8 would be entry 26 and not 28.
  void* pReserved26[2];                                  // 26-27
  PSampleSsdArrayFunc pfSsd8x8;                          // 28
  void* pReserved29;                                     // 29
  PSampleSsdArrayFunc pfSsd8x4;                          // 30
  PSampleSsdArrayFunc pfSsd4x8;                          // 31
  // Indexed by block shape: 0 is 16x16, 1 is 16x8, 2 is 8x16, 3 is 8x8, 4 is 4x4, 5 is 8x4 and 6
  // is 4x8. The SATD, neighbour and multi-reference arrays use the same order, so 8x8 is entry 35
  // here and 42 in pfBlockSatd.
  PSampleSadSatdCostFunc pfBlockSad[7];                  // 32-38
  PSampleSadSatdCostFunc pfBlockSatd[7];                 // 39-45
  PSampleSadSatdCostFunc pfSatd16x16By8x8;               // 46
  void* pReserved47[6];                                  // 47-52
  PSampleSadNeighbourFunc pfNeighbourSad[7];             // 53-59
  PSampleSad3RefFunc pfSad3Ref[7];                       // 60-66
  PSampleSad4RefFunc pfSad4Ref[7];                       // 67-73
  // This entry and the next four are null unless InitDistortionFuncs installed the NEON kernels.
  PIntraCost4x4Func pfIntraCost4x4Satd;                  // 74
  PIntraCost16x16Func pfIntraCost16x16Satd;              // 75
  PIntraCost16x16Func pfIntraCost16x16Sad;               // 76
  PIntraCostChromaFunc pfIntraCostChromaSatd;            // 77
  PIntraCostChromaFunc pfIntraCostChromaSad;             // 78
  PSampleSadQuadFunc pfQuadSad16x16;                     // 79
  // Points at the first element of one of this table's own arrays, so pfMeCost[3] is the 8x8 cost.
  // A copy of the table would still point into the table it was copied from. Kernels installed
  // later in that array are seen through this pointer at once.
  PSampleSadSatdCostFunc* pfMeCost;                      // 80: entry 39 or 32 (per picture)
  // Can be null, so it has to be tested before it is indexed.
  PSampleSadSatdCostFunc* pfMeSatd;                      // 81: entry 39 or null (per picture)
  // Holds the routine itself and not its address in the table, unlike entry 80. A later
  // InitDistortionFuncs call therefore does not change it, and it becomes null when the entry it
  // was taken from is null.
  PIntraCost16x16Func pfIntraCost16x16;                  // 82: 75 or 76 (per picture)
  PIntraCostChromaFunc pfIntraCostChroma;                // 83: 77 or 78 (per picture)
  PIntraCost4x4Func pfIntraCost4x4;                      // 84: 74 (per picture)
  // Indexed by prediction mode, not by block shape, although it has seven elements like the
  // distortion arrays.
  PIntraPredFunc pfIntraPred16x16[7];                    // 85-91
  PIntraPredFunc pfIntraPred4x4[14];                     // 92-105
  PIntraPredFunc pfIntraPredChroma[7];                   // 106-112
  void* pReserved113[2];                                 // 113-114
  // Entries 115 to 135 are motion search routines that the kernel installers leave alone.
  PGenericFunc pfSearchBlockMotion[3];                   // 115-117
  PGenericFunc pfSearchMethod[7];                        // 118-124
  PGenericFunc pfEvaluateCurrentMotion;                  // 125
  PGenericFunc pfFeatureSearch[10];                      // 126-135
  PCopyBlockFunc pfCopyBlock16x16;                       // 136
  PCopyBlockFunc pfCopyBlock16x16Second;                 // 137
  PCopyBlockFunc pfCopyBlock8x8;                         // 138
  PCopyBlockFunc pfCopyBlock16x8;                        // 139
  PCopyBlockFunc pfCopyBlock8x16;                        // 140
  PCopyBlockFunc pfCopyBlock4x4;                         // 141
  PCopyBlockFunc pfCopyBlock8x4;                         // 142
  PCopyBlockFunc pfCopyBlock4x8;                         // 143
  PResidualTransformFunc pfRotatedResidual4x4;           // 144
  PResidualTransformFunc pfForwardDct4x4;                // 145
  PResidualTransformFunc pfForwardDct4x4Quad;            // 146
  PTransform8x8QuadFunc pfForwardDct8x8Quad;             // 147
  PLevelsFunc pfCoefficientCost4x4;                      // 148
  PLevelsFunc pfCoefficientCost8x8;                      // 149
  PScanFunc pfZigzagScan4x4;                             // 150
  PScanFunc pfZigzagScan4x4Col;                          // 151
  PScanFunc pfRotatedScan4x4;                            // 152
  PScanFunc pfZigzagScanAc4x4Col;                        // 153
  PScanFunc pfZigzagScan8x8;                             // 154
  PLevelsFunc pfLastNonZero4x4;                          // 155
  PLevelsFunc pfLastNonZeroAc4x4;                        // 156
  // Installed separately from entry 155: with NEON this one gets the vector kernel while entry 155
  // keeps the plain one.
  PLevelsFunc pfLastNonZero4x4Second;                    // 157
  PLevelsFunc pfLastNonZeroDc2x2;                        // 158
  PLevelsFunc pfLastNonZeroAc4x4Second;                  // 159
  PLevelsFunc pfLastNonZero8x8;                          // 160
  PQuantizeFunc pfQuantizeBlock4x4Flat;                  // 161
  PQuantizeFunc pfQuantizeBlock4x4;                      // 162
  PQuantizeFunc pfQuantizeFourBlocks4x4;                 // 163
  PQuantizeDcFunc pfQuantizeLumaDc;                      // 164
  PQuantizeDcFunc pfQuantizeChromaDc;                    // 165
  PQuantizeMaxFunc pfQuantizeFourBlocks4x4Max;           // 166
  PChromaDcTransformQuantFunc pfChromaDcTransformQuant;  // 167
  PChromaDcCheckFunc pfChromaDcNonZeroCheck;             // 168
  PQuantize8x8Func pfQuantizeBlock8x8;                   // 169
  PLumaDcHadamardFunc pfLumaDcHadamard;                  // 170
  PLevelsFunc pfCountNonZero4x4;                         // 171
  PDequantizeFunc pfDequantizeBlock4x4Flat;              // 172
  PDequantizeFunc pfDequantizeBlock4x4;                  // 173
  PDequantizeFunc pfDequantizeFourBlocks4x4;             // 174
  PDequantize8x8Func pfDequantizeBlock8x8;               // 175
  PLumaDcDequantFunc pfLumaDcInverseTransformDequant;    // 176
  PIdctAddFunc pfIdctAddFour4x4Col;                      // 177
  PIdctAddFunc pfIdctAdd4x4;                             // 178
  void* pReserved179;                                    // 179
  PIdctAddFunc pfIdctAddRotated4x4;                      // 180
  PIdctAddFunc pfIdctAddDcOnly16x16;                     // 181
  PIdctAdd8x8Func pfIdctAdd8x8;                          // 182
  PIdctAdd8x8Func pfIdctAdd8x8Quad;                      // 183
  PLumaDeblockLt4Func pfLumaDeblockLt4Hor;               // 184
  PLumaDeblockEq4Func pfLumaDeblockEq4Hor;               // 185
  PLumaDeblockLt4Func pfLumaDeblockLt4Ver;               // 186
  PLumaDeblockEq4Func pfLumaDeblockEq4Ver;               // 187
  PChromaDeblockLt4Func pfChromaDeblockLt4Hor;           // 188
  PChromaDeblockEq4Func pfChromaDeblockEq4Hor;           // 189
  PChromaDeblockLt4Func pfChromaDeblockLt4Ver;           // 190
  PChromaDeblockEq4Func pfChromaDeblockEq4Ver;           // 191
  PEdgeStrengthFunc pfComputeMbEdgeStrength;             // 192
  PGenericFunc pfDeblockSlice;                           // 193
  PNonZeroFlagsFunc pfNonZeroCountsToFlags;              // 194
  PGenericFunc pfMotionSearch[11];                       // 195-205
  PZeroFillFunc pfZeroFill;                              // 206
  PZeroFillFunc pfZeroFillSecond;                        // 207
  PZeroFillFunc pfZeroFillThird;                         // 208
  PGenericFunc pfEntropy[5];                             // 209-213
  // Code that walks all entries must not call this one. Entries 80 and 81 are not functions
  // either, but pointers to table entries.
  void* pParametersetStrategy;                           // 214: not a function
};

// Also the bound that FuncTableEntry checks, so valid numbers run from 0 to 214.
constexpr int32_t kFuncTableEntries = 215;
// Stops the build when an entry is added or lost; with 8-byte pointers the size has to be 1720
// bytes. Two swapped entries keep the size the same and pass, so after a move the numbers in the
// comments need a check by hand.
static_assert(sizeof(SLumoFuncPtrList) == kFuncTableEntries * sizeof(void*),
              "the table is 215 pointer-sized entries");

// The table's entries as raw pointers, by entry number (for dumps and checks).
const void* FuncTableEntry(const SLumoFuncPtrList& table, int32_t entry);

// Fills the kernel entries of the table: zero fill, border expansion, intra prediction,
// distortion, motion compensation, coding and reconstruction kernels, deblocking kernels and the
// non-zero flag routine; plain kernels first, replaced by the vector kernels when cpu_flags has
// kCpuNeon (and the build has them). Entries of the encoding core are left as they are.
// Returns 0.
int32_t InitEncoderFunctionList(SLumoFuncPtrList* table, uint32_t cpu_flags);

// The family installers, in the order InitEncoderFunctionList calls them.
void InitExpandFunctions(SLumoFuncPtrList* table, uint32_t cpu_flags);
// Writes all of entries 85 to 112, so a routine put there by hand is lost on a second call.
void InitIntraPredFuncs(SLumoFuncPtrList* table, uint32_t cpu_flags);
// Has to run before entries 80 to 84 are chosen, because those are taken from the entries it
// fills. It also resets entries 74 to 78 to null when NEON is not in use.
void InitDistortionFuncs(SLumoFuncPtrList* table, uint32_t cpu_flags);
// Takes the nested struct, so a caller with a whole table passes the address of sMcFuncs.
void InitInterpFuncSlots(SInterpFuncSlots* slots, uint32_t cpu_flags);
// Covers entries 136 to 171, from the block copies to pfCountNonZero4x4.
void InitCodingKernelFuncs(SLumoFuncPtrList* table, uint32_t cpu_flags);
// Covers entries 172 to 183 and skips the reserved entry 179.
void InitReconstructionFuncs(SLumoFuncPtrList* table, uint32_t cpu_flags);
// Covers entries 184 to 192; pfDeblockSlice, entry 193, is left as it is.
void InitDeblockingFunctions(SLumoFuncPtrList* table, uint32_t cpu_flags);
// Writes one pointer through entry, which must not be null; InitEncoderFunctionList passes the
// address of entry 194.
void InitNonZeroFlagFunction(PNonZeroFlagsFunc* entry, uint32_t cpu_flags);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_FUNC_TABLE_H_
