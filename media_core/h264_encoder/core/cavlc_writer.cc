/*
 * Turns macroblock decisions and quantised levels into CAVLC syntax in the slice's bit writer.
 * WriteMbCavlc drives the work: it counts skipped macroblocks into a run, writes that run ahead of
 * the next coded macroblock, then adds the header, coded block pattern, QP delta and residual,
 * whose blocks go through WriteResidualBlockCavlc. The skip run and the last coded QP live in the
 * slice and carry over from one macroblock to the next. A run still pending after the last
 * macroblock needs WriteTrailingSkipRun before WriteSliceTrailingBits. InitEntropyCodingFuncs
 * selects between these entries and the CABAC ones.
 */
#include "media_core/h264_encoder/core/cavlc_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media_core/h264_encoder/core/cabac_writer.h"
#include "media_core/h264_encoder/core/cavlc_tables.h"
#include "media_core/h264_encoder/core/mb_residual.h"

namespace lumo {
namespace {

// Bytes that must remain in the buffer once a macroblock is written: exactly 801 passes, 800 is an
// overflow.
constexpr int32_t kMinSpaceAfterMb = 801;

inline void WriteCode(SBitWriter* bs, const SVlcCode& code) {
  BsWriteBits(bs, code.uiLen, code.uiCode);
}

// te(v) of a reference index with num_ref_idx_active references.
inline void WriteRefIndex(SBitWriter* bs, int32_t refs, int8_t ref) {
  // With one reference the index is implied and nothing is written; with two it is a single
  // inverted bit, index 0 giving 1.
  if (refs == 2) {
    BsWriteOneBit(bs, ref == 0 ? 1 : 0);
  } else if (refs > 2) {
    BsWriteUE(bs, static_cast<uint32_t>(ref));
  }
}

inline void WriteMvd(SBitWriter* bs, SMVUnitXY mv, SMVUnitXY pred) {
  BsWriteSE(bs, mv.iMvX - pred.iMvX);
  BsWriteSE(bs, mv.iMvY - pred.iMvY);
}

// Without a QP delta in the stream a decoder keeps the previous QP, so the record must take it
// too, whatever QP was chosen before. The clamp keeps the table index in range: luma QP 50 with
// offset 4 reads entry 51.
inline void SetSkippedQp(SEncSlice* slice, SMB* mb) {
  mb->uiLumaQp = slice->uiLastMbQp;
  mb->uiChromaQp = kChromaQpTable[std::clamp(mb->uiLumaQp + slice->iChromaQpIndexOffset, 0, 51)];
}

// nC of the block at a position of the non-zero-count cache.
inline int32_t PredictNc(const int8_t* nz, int32_t pos) {
  // The cache has eight entries per row, so these are the left and upper neighbours. A negative
  // count marks one that does not take part, while zero is a real count. Counts 3 and 4 give (3 +
  // 4 + 1) >> 1 = 4.
  const int32_t a = nz[pos - 1], b = nz[pos - 8];
  if (a >= 0 && b >= 0) return (a + b + 1) >> 1;
  if (a >= 0) return a;
  if (b >= 0) return b;
  return 0;
}

// The chroma index of the function table as coded intra_chroma_pred_mode, and the 16x16 one.
const uint8_t kChromaCodedMode[7] = {0, 1, 2, 3, 0, 0, 0};
// Entries 4 to 6 fold onto DC prediction, which is mode 2 for 16x16 luma but mode 0 for chroma.
const uint8_t kI16x16CodedMode[7] = {0, 1, 2, 3, 2, 2, 2};

}  // namespace

int32_t InitEntropyCodingFuncs(SLumoFuncPtrList* table, bool cabac) {
  if (cabac) {
    InitCabacEntropyFuncs(table);
    return ENC_RETURN_SUCCESS;
  }
  // The casts erase the signatures, so a caller must cast each entry back to its function's exact
  // type before calling it.
  table->pfEntropy[ENTROPY_COLLECT_LEVELS] = reinterpret_cast<PGenericFunc>(CollectLevelsAndRuns);
  table->pfEntropy[ENTROPY_WRITE_MB] = reinterpret_cast<PGenericFunc>(WriteMbCavlc);
  table->pfEntropy[ENTROPY_BITS_WRITTEN] = reinterpret_cast<PGenericFunc>(GetBitsWrittenCavlc);
  table->pfEntropy[ENTROPY_SAVE_STATE] = reinterpret_cast<PGenericFunc>(SaveWriterStateCavlc);
  table->pfEntropy[ENTROPY_RESTORE_STATE] = reinterpret_cast<PGenericFunc>(RestoreWriterStateCavlc);
  return ENC_RETURN_SUCCESS;
}

// Scans down from index highest, so levels and runs come out last coefficient first, the order
// CAVLC codes them in. Returns the zeros below the last non-zero coefficient. For 5, 0, -1, 0...
// the levels are -1, 5, the runs 1, 0, and the result is 2 + 1 - 2 = 1.
int32_t CollectLevelsAndRuns(const int16_t* coeffs, uint8_t* runs, int16_t* levels, int32_t* total,
                             int32_t highest) {
  int32_t i = highest;
  while (i >= 0 && coeffs[i] == 0) --i;
  const int32_t last = i;
  int32_t count = 0;
  while (i >= 0) {
    levels[count] = coeffs[i--];
    uint8_t run = 0;
    while (i >= 0 && coeffs[i] == 0) {
      ++run;
      --i;
    }
    runs[count++] = run;
  }
  *total = count;
  return count == 0 ? 0 : last + 1 - count;
}

int32_t WriteResidualBlockCavlc(const int16_t* coeffs, int32_t highest, bool has_coeffs,
                                int32_t category, int32_t nc, SBitWriter* bs) {
  const int32_t cls = CoeffTokenClass(nc);
  // The coefficients are not read in this case, so the flag must agree with them.
  if (!has_coeffs) {
    WriteCode(bs, kCoeffToken[cls][0][0]);
    return ENC_RETURN_SUCCESS;
  }
  uint8_t runs[16];
  int16_t levels[16];
  int32_t total = 0;
  int32_t total_zeros = CollectLevelsAndRuns(coeffs, runs, levels, &total, highest);
  // A set flag with all-zero coefficients still gives a valid empty block, and the table lookups
  // by total - 1 below never see a total of 0.
  if (total == 0) {
    WriteCode(bs, kCoeffToken[cls][0][0]);
    return ENC_RETURN_SUCCESS;
  }
  int32_t trailing = 0;
  while (trailing < total && trailing < 3 && std::abs(levels[trailing]) == 1) ++trailing;
  WriteCode(bs, kCoeffToken[cls][total][trailing]);
  for (int32_t k = 0; k < trailing; ++k) BsWriteOneBit(bs, levels[k] < 0 ? 1 : 0);

  // Blocks with many coefficients tend to have large levels, so they start with a one-bit suffix.
  int32_t suffix_length = (total > 10 && trailing < 3) ? 1 : 0;
  for (int32_t k = trailing; k < total; ++k) {
    const int32_t level = levels[k];
    const int32_t magnitude = std::abs(level);
    // Interleaves the signs: 1, -1, 2, -2 become 0, 1, 2, 3.
    int32_t level_code = level > 0 ? 2 * (magnitude - 1) : 2 * magnitude - 1;
    // With fewer than three trailing ones, the next level cannot be 1 or -1, so those two codes
    // are dropped. A first level of -3 goes from 5 to 3 and, without a suffix, is written as 0001.
    if (k == trailing && trailing < 3) level_code -= 2;
    const int32_t prefix = level_code >> suffix_length;
    // Codes 14 to 29 without a suffix use prefix 14 and a four-bit remainder: fourteen zeros, a
    // one and four bits make 19.
    if (suffix_length == 0 && level_code >= 14 && level_code < 30) {
      BsWriteBits(bs, 19, (1u << 4) | static_cast<uint32_t>(level_code - 14));
    } else if (prefix > 14) {
      // A remainder above 2047 is refused. By then the token and earlier levels are already in the
      // writer, so a failed call leaves a partial block behind.
      int32_t escape = level_code - (15 << suffix_length);
      if (escape > 2047) return EncReturnOverflow;
      if (suffix_length == 0) escape -= 15;
      BsWriteBits(bs, 16, 1);  // prefix 15: fifteen zeros and a one
      BsWriteBits(bs, 12, static_cast<uint32_t>(escape));
    } else {
      BsWriteBits(bs, prefix + 1, 1);
      if (suffix_length > 0) {
        BsWriteBits(bs, suffix_length,
                    static_cast<uint32_t>(level_code & ((1 << suffix_length) - 1)));
      }
    }
    if (suffix_length == 0) suffix_length = 1;
    // The suffix grows once a level passes 3, 6, 12, 24 or 48, up to six bits. A first level of 4
    // coded without a suffix moves the length to 1 and then straight to 2.
    if (magnitude > (3 << (suffix_length - 1)) && suffix_length < 6) ++suffix_length;
  }

  // A full block has no room for zeros, so its zero count is implied.
  if (total < highest + 1) {
    if (category == kCatChromaDc) {
      WriteCode(bs, kTotalZerosChromaDc[total - 1][total_zeros]);
    } else {
      WriteCode(bs, kTotalZeros[total - 1][total_zeros]);
    }
  }
  int32_t zeros_left = total_zeros;
  // The lowest coefficient's run is not written, since it equals the zeros left over. Coding also
  // stops once none are left.
  for (int32_t k = 0; k < total - 1 && zeros_left > 0; ++k) {
    const int32_t run = runs[k];
    WriteCode(bs, kRunBefore[std::min(zeros_left, 7) - 1][run]);
    zeros_left -= run;
  }
  return ENC_RETURN_SUCCESS;
}

void WriteMbHeaderCavlc(SEncSlice* slice, SMB* mb) {
  if (slice->eSliceType != P_SLICE && slice->eSliceType != I_SLICE) return;
  SBitWriter* bs = &slice->sBsWrite;
  const SMbCache* cache = &slice->sMbCacheInfo;
  // Intra types are numbered after the five inter types in a P slice.
  const uint32_t offset = slice->eSliceType == P_SLICE ? 5 : 0;
  const uint32_t type = mb->uiMbType;
  if (type == MB_TYPE_INTRA4x4) {
    BsWriteUE(bs, offset);
    if (slice->bTransform8x8ModeFlag) BsWriteOneBit(bs, mb->bTransform8x8Flag ? 1 : 0);
    for (int32_t i = 0; i < 16; ++i) {
      BsWriteOneBit(bs, cache->pPrevIntra4x4PredModeFlag[i] ? 1 : 0);
      if (!cache->pPrevIntra4x4PredModeFlag[i]) {
        BsWriteBits(bs, 3, static_cast<uint32_t>(cache->pRemIntra4x4PredModeFlag[i]));
      }
    }
    BsWriteUE(bs, kChromaCodedMode[mb->uiChromaPredMode]);
  } else if (type == MB_TYPE_INTRA16x16) {
    const uint32_t chroma_cbp = mb->uiCbp >> 4;
    const uint32_t luma_nonzero = (mb->uiCbp & 15) != 0 ? 12 : 0;
    // This type carries the coded block pattern itself, so WriteMbCavlc writes none for it. In a P
    // slice, mode 2 with chroma pattern 1 and luma AC present gives 5 + 1 + 2 + 4 + 12 = 24.
    BsWriteUE(bs,
              offset + 1 + kI16x16CodedMode[mb->uiI16x16PredMode] + 4 * chroma_cbp + luma_nonzero);
    BsWriteUE(bs, kChromaCodedMode[mb->uiChromaPredMode]);
  } else if (type == MB_TYPE_16x16) {
    BsWriteUE(bs, 0);
    WriteRefIndex(bs, slice->iNumRefIdxActive, mb->pRefIndex[0]);
    WriteMvd(bs, mb->sMv[0], cache->sMbMvp[0]);
  } else if (type == MB_TYPE_16x8) {
    BsWriteUE(bs, 1);
    WriteRefIndex(bs, slice->iNumRefIdxActive, mb->pRefIndex[0]);
    // Reference indices are stored per 8x8 quadrant, so the lower half is quadrant 2. Both indices
    // precede both vectors.
    WriteRefIndex(bs, slice->iNumRefIdxActive, mb->pRefIndex[2]);
    WriteMvd(bs, mb->sMv[0], cache->sMbMvp[0]);
    // Vectors are stored per 4x4 block in raster order, where 8 starts the third row, but
    // predictions here are indexed by partition.
    WriteMvd(bs, mb->sMv[8], cache->sMbMvp[1]);
  } else if (type == MB_TYPE_8x16) {
    BsWriteUE(bs, 2);
    WriteRefIndex(bs, slice->iNumRefIdxActive, mb->pRefIndex[0]);
    WriteRefIndex(bs, slice->iNumRefIdxActive, mb->pRefIndex[1]);
    WriteMvd(bs, mb->sMv[0], cache->sMbMvp[0]);
    WriteMvd(bs, mb->sMv[2], cache->sMbMvp[1]);
  }
}

void WriteP8x8HeaderCavlc(SEncSlice* slice, SMB* mb) {
  SBitWriter* bs = &slice->sBsWrite;
  const SMbCache* cache = &slice->sMbCacheInfo;
  const bool any_ref = mb->pRefIndex[0] != 0 || mb->pRefIndex[1] != 0 || mb->pRefIndex[2] != 0 ||
                       mb->pRefIndex[3] != 0;
  // Type 4 tells the decoder that all four indices are zero, which saves writing them; the choice
  // rests on the indices, not on the stored macroblock type.
  BsWriteUE(bs, any_ref ? 3 : 4);
  for (int32_t q = 0; q < 4; ++q) {
    const uint8_t sub = mb->uiSubMbType[q];
    BsWriteUE(bs, sub == 8 ? 3 : sub == 4 ? 2 : sub == 2 ? 1 : 0);
  }
  if (any_ref) {
    for (int32_t q = 0; q < 4; ++q) WriteRefIndex(bs, slice->iNumRefIdxActive, mb->pRefIndex[q]);
  }
  for (int32_t q = 0; q < 4; ++q) {
    const int32_t r = (q >> 1) * 8 + (q & 1) * 2;  // raster index of the quadrant's first block
    int32_t blocks[4];
    int32_t n = 0;
    switch (mb->uiSubMbType[q]) {
      case 2:  // 8x4
        blocks[n++] = r;
        blocks[n++] = r + 4;
        break;
      case 4:  // 4x8
        blocks[n++] = r;
        blocks[n++] = r + 1;
        break;
      case 8:  // 4x4
        blocks[n++] = r;
        blocks[n++] = r + 1;
        blocks[n++] = r + 4;
        blocks[n++] = r + 5;
        break;
      default:
        blocks[n++] = r;
        break;
    }
    // Unlike the larger partitions, sub-partitions find their prediction under the block's own
    // raster index. An 8x4 split of quadrant 3 uses blocks 10 and 14.
    for (int32_t k = 0; k < n; ++k) WriteMvd(bs, mb->sMv[blocks[k]], cache->sMbMvp[blocks[k]]);
  }
}

// The non-zero-count cache must already hold this macroblock's counts as well as its neighbours',
// because they decide both whether a block is coded and which token table is used.
int32_t WriteMbResidualCavlc(SEncSlice* slice, SMB* mb, SBitWriter* bs) {
  const int8_t* nz = slice->sMbCacheInfo.iNonZeroCoeffCount;
  const int16_t* levels = mb->pCoeffLevel;
  const uint8_t cbp = mb->uiCbp;
  if (mb->uiMbType == MB_TYPE_INTRA16x16) {
    const int16_t* dc = levels + kCoeffLumaDc;
    bool any = false;
    for (int32_t i = 0; i < 16; ++i) any = any || dc[i] != 0;
    // The DC block takes its context from the position of luma block 0.
    if (WriteResidualBlockCavlc(dc, 15, any, kCatLuma4x4, PredictNc(nz, kCacheNnzLumaPos[0]), bs) !=
        0) {
      return EncReturnOverflow;
    }
    if ((cbp & 15) != 0) {
      for (int32_t n = 0; n < 16; ++n) {
        const int32_t raster = kDecodingOrderRaster[n];
        const int32_t pos = kCacheNnzLumaPos[raster];
        // The DC coefficient is coded separately, so 15 coefficients remain and the highest index
        // is 14. Once any luma bit is set, all 16 blocks are written, empty ones included.
        if (WriteResidualBlockCavlc(levels + 16 * raster, 14, nz[pos] > 0, kCatLumaAc16x16,
                                    PredictNc(nz, pos), bs) != 0) {
          return EncReturnOverflow;
        }
      }
    }
  } else {
    for (int32_t n = 0; n < 16; ++n) {
      // Four consecutive blocks in decoding order share one pattern bit; block 5 tests bit 1.
      if ((cbp & (1 << (n >> 2))) == 0) continue;
      const int32_t raster = kDecodingOrderRaster[n];
      const int32_t pos = kCacheNnzLumaPos[raster];
      if (WriteResidualBlockCavlc(levels + 16 * raster, 15, nz[pos] > 0, kCatLuma4x4,
                                  PredictNc(nz, pos), bs) != 0) {
        return EncReturnOverflow;
      }
    }
  }
  // 0 means no chroma residual, 1 only DC, 2 DC and AC. Both planes' DC blocks come before any AC
  // block.
  const int32_t chroma = cbp >> 4;
  if (chroma >= 1) {
    for (int32_t plane = 0; plane < 2; ++plane) {
      const int16_t* dc = levels + kCoeffChromaDc + 4 * plane;
      const bool any = dc[0] != 0 || dc[1] != 0 || dc[2] != 0 || dc[3] != 0;
      if (WriteResidualBlockCavlc(dc, 3, any, kCatChromaDc, 17, bs) != 0) return EncReturnOverflow;
    }
  }
  if (chroma == 2) {
    for (int32_t plane = 0; plane < 2; ++plane) {
      for (int32_t b = 0; b < 4; ++b) {
        const int32_t pos = kCacheNnzChromaPos[4 * plane + b];
        if (WriteResidualBlockCavlc(levels + kCoeffChromaAc + 64 * plane + 16 * b, 14, nz[pos] > 0,
                                    kCatChromaAc, PredictNc(nz, pos), bs) != 0) {
          return EncReturnOverflow;
        }
      }
    }
  }
  return ENC_RETURN_SUCCESS;
}

int32_t CheckBitstreamSpace(const SEncSlice* /*slice*/, const SBitWriter* bs) {
  return bs->pEndBuf - bs->pCurBuf < kMinSpaceAfterMb ? EncReturnOverflow : ENC_RETURN_SUCCESS;
}

int32_t WriteMbCavlc(SEncCtx* /*ctx*/, SEncSlice* slice, SMB* mb) {
  SBitWriter* bs = &slice->sBsWrite;
  const uint32_t type = mb->uiMbType;
  if (type == MB_TYPE_SKIP) {
    SetSkippedQp(slice, mb);
    ++slice->iMbSkipRun;
    return ENC_RETURN_SUCCESS;
  }
  if (slice->eSliceType == P_SLICE) {
    // The run is written even when it is 0, because the decoder expects it before every coded
    // macroblock of a P slice.
    BsWriteUE(bs, static_cast<uint32_t>(slice->iMbSkipRun));
    slice->iMbSkipRun = 0;
  }
  const bool base_mode = slice->bAdaptiveBaseMode && mb->bBaseModeFlag;
  if (slice->bAdaptiveBaseMode) BsWriteOneBit(bs, base_mode ? 1 : 0);
  if (base_mode) {
    // Type and vectors follow from the layer below.
  } else if (type == MB_TYPE_8x8 || type == MB_TYPE_8x8_REF0) {
    WriteP8x8HeaderCavlc(slice, mb);
  } else {
    WriteMbHeaderCavlc(slice, mb);
  }
  const bool inter = (type & MB_TYPE_INTER_MASK) != 0;
  if (type == MB_TYPE_INTRA4x4) {
    BsWriteUE(bs, kCbpToCodeIntra[mb->uiCbp]);
  } else if (inter) {
    BsWriteUE(bs, kCbpToCodeInter[mb->uiCbp]);
  }
  if (slice->bTransform8x8ModeFlag && inter && NoSubPartitionBelow8x8(mb)) {
    if ((mb->uiCbp & 15) != 0) {
      BsWriteOneBit(bs, mb->bTransform8x8Flag ? 1 : 0);
    } else {
      // The flag is not sent without luma coefficients, so the record is set to the value a
      // decoder infers.
      mb->bTransform8x8Flag = false;
    }
  }
  // Intra 16x16 is excluded because its DC block, and so its QP delta, is written even with an
  // empty pattern.
  if (mb->uiCbp == 0 && type != MB_TYPE_INTRA16x16) {
    SetSkippedQp(slice, mb);
    return CheckBitstreamSpace(slice, bs);
  }
  BsWriteSE(bs, static_cast<int32_t>(mb->uiLumaQp) - static_cast<int32_t>(slice->uiLastMbQp));
  // Updated only after the delta is formed: from 28 to 30 the delta is 2, and the next macroblock
  // is measured from 30.
  slice->uiLastMbQp = mb->uiLumaQp;
  if (WriteMbResidualCavlc(slice, mb, bs) != 0) return EncReturnOverflow;
  return CheckBitstreamSpace(slice, bs);
}

int32_t GetBitsWrittenCavlc(const SEncSlice* slice) {
  const SBitWriter& bs = slice->sBsWrite;
  // The last term counts bits still held in the 32-bit word: 8 bytes stored and 20 bits free give
  // 64 - 20 + 32 = 76. A pending skip run is not included.
  return static_cast<int32_t>(bs.pCurBuf - bs.pStartBuf) * 8 - bs.iLeftBits + 32;
}

void SaveWriterStateCavlc(SWriterState* state, const SEncSlice* slice, int32_t value) {
  state->iStartPos = GetBitsWrittenCavlc(slice);
  state->pCurBuf = slice->sBsWrite.pCurBuf;
  state->uiCurBits = slice->sBsWrite.uiCurBits;
  state->iLeftBits = slice->sBsWrite.iLeftBits;
  state->uiLastMbQp = slice->uiLastMbQp;
  state->iCallerValue = value;
}

int32_t RestoreWriterStateCavlc(const SWriterState* state, SEncSlice* slice) {
  slice->sBsWrite.pCurBuf = state->pCurBuf;
  slice->sBsWrite.uiCurBits = state->uiCurBits;
  slice->sBsWrite.iLeftBits = state->iLeftBits;
  slice->uiLastMbQp = state->uiLastMbQp;
  return state->iCallerValue;
}

void WriteTrailingSkipRun(SEncSlice* slice) {
  if (slice->iMbSkipRun > 0) {
    BsWriteUE(&slice->sBsWrite, static_cast<uint32_t>(slice->iMbSkipRun));
    slice->iMbSkipRun = 0;
  }
}

void WriteSliceTrailingBits(SEncSlice* slice, bool cabac) {
  if (cabac) {
    CabacSliceEnd(slice);
    return;
  }
  BsRbspTrailingBits(&slice->sBsWrite);
}

}  // namespace lumo
