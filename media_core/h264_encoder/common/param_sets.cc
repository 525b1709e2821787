/*
 * Turns a layer's configuration into H.264 parameter sets and serialises them as bits. Filling
 * comes first: the sizes, cropping and profile are worked out, then the first table row that fits
 * gives the level, which goes into the set and back into the layer's configuration. The picture
 * set is filled after the sequence set it refers to, because it copies that set's id. The
 * reference-count checks work apart from this on their own parameter struct, using the same level
 * table. The writers only read filled structs and append fields in the order a decoder parses
 * them. The level table is the one piece of shared data, and it is constant.
 */
#include "media_core/h264_encoder/common/param_sets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumo {

// ITU-T H.264 Table A-1, in the order 1, 1b, 1.1 ... 5.2; 32767 where the standard sets no bound.
const SLevelLimits g_ksLevelLimits[LEVEL_NUMBER] = {
    {10, 1485, 99, 396, 64, 175, -256, 255, 2, 32767},
    {9, 1485, 99, 396, 128, 350, -256, 255, 2, 32767},
    {11, 3000, 396, 900, 192, 500, -512, 511, 2, 32767},
    {12, 6000, 396, 2376, 384, 1000, -512, 511, 2, 32767},
    {13, 11880, 396, 2376, 768, 2000, -512, 511, 2, 32767},
    {20, 11880, 396, 2376, 2000, 2000, -512, 511, 2, 32767},
    {21, 19800, 792, 4752, 4000, 4000, -1024, 1023, 2, 32767},
    {22, 20250, 1620, 8100, 4000, 4000, -1024, 1023, 2, 32767},
    {30, 40500, 1620, 8100, 10000, 10000, -1024, 1023, 2, 32},
    {31, 108000, 3600, 18000, 14000, 14000, -2048, 2047, 4, 16},
    {32, 216000, 5120, 20480, 20000, 20000, -2048, 2047, 4, 16},
    {40, 245760, 8192, 32768, 20000, 25000, -2048, 2047, 4, 16},
    {41, 245760, 8192, 32768, 50000, 62500, -2048, 2047, 2, 16},
    {42, 522240, 8704, 34816, 50000, 62500, -2048, 2047, 2, 16},
    {50, 589824, 22080, 110400, 135000, 135000, -2048, 2047, 2, 16},
    {51, 983040, 36864, 184320, 240000, 240000, -2048, 2047, 2, 16},
    {52, 2073600, 36864, 184320, 240000, 240000, -2048, 2047, 2, 16},
};

namespace {

// Walks the table from the top and returns the first row that meets every limit, so the row order
// decides the result: 1b (9) is tried after 1 (10) and before 1.1 (11). Sizes are in macroblocks.
// When no row fits, the result is 51.
int32_t ChooseLevel(int32_t mb_w, int32_t mb_h, double fps, int32_t num_ref, int32_t bitrate) {
  const int64_t mbs = static_cast<int64_t>(mb_w) * mb_h;
  for (const SLevelLimits& l : g_ksLevelLimits) {
    // Equality passes. 176x144 is 11x9 = 99 macroblocks, and at 15 fps that is 1485 per second,
    // exactly the level 1 limit.
    if (l.uiMaxMBPS < mbs * fps) continue;
    if (l.uiMaxFS < mbs) continue;
    // Limits each side to sqrt(8 x MaxFS) macroblocks, which the area test alone would miss. A
    // 30x3 strip has 90 macroblocks, under level 1's 99, but 30 x 30 = 900 exceeds 8 x 99 = 792,
    // so the row is skipped.
    if (8LL * l.uiMaxFS < static_cast<int64_t>(mb_w) * mb_w ||
        8LL * l.uiMaxFS < static_cast<int64_t>(mb_h) * mb_h)
      continue;
    // All reference pictures must fit in the decoded picture buffer together. 1280x720 with 6
    // references needs 6 x 3600 = 21600 macroblocks, so 3.2 (20480) is passed over and 4.0 (32768)
    // is taken.
    if (l.uiMaxDPBMbs < num_ref * mbs) continue;
    // The table holds bitrates in units that count as 1200 bit/s here, so level 1 covers 64 x 1200
    // = 76800 bit/s. A bitrate of 0 drops this test. The 64-bit product keeps the larger rows from
    // overflowing.
    if (bitrate > 0 && static_cast<int64_t>(l.uiMaxBR) * 1200 < bitrate) continue;
    return l.uiLevelIdc;
  }
  return 51;
}

// Finds a row by its level number, with 1b looked up as 9. The result points into the constant
// table and is null for a number the table lacks, so callers have to test it.
const SLevelLimits* LevelRow(int32_t level_idc) {
  for (const SLevelLimits& l : g_ksLevelLimits) {
    if (l.uiLevelIdc == level_idc) return &l;
  }
  return nullptr;
}

}  // namespace

// Fills the set from the layer, which is also modified: its level may be raised. Both pointers are
// dereferenced unchecked. The steps build on each other: the macroblock size feeds the cropping
// and the level, and the profile decides how level 1b is expressed.
int32_t InitSequenceParameterSet(SLumoSps* sps, SLayerParamConfig* layer, int32_t source_width,
                                 int32_t source_height, int32_t num_ref, uint32_t sps_id,
                                 bool want_cropping, int32_t layer_count, bool extra_constraint) {
  // Later steps set only what differs from zero. The left and top crop offsets and any constraint
  // flag not raised below rely on this clearing.
  std::memset(sps, 0, sizeof(*sps));
  // Rounds up to whole macroblocks: a width of 1270 gives (1270 + 15) >> 4 = 80, coded as 1280
  // samples.
  sps->iMbWidth = static_cast<int16_t>((layer->iVideoWidth + 15) >> 4);
  sps->iMbHeight = static_cast<int16_t>((layer->iVideoHeight + 15) >> 4);
  sps->uiLog2MaxFrameNum = 15;
  sps->uiLog2MaxPocLsb = 16;
  const int32_t coded_w = sps->iMbWidth * 16, coded_h = sps->iMbHeight * 16;
  // Cropping is computed against the source size, and only when the coded picture covers it.
  // Otherwise the offsets and the flag stay zero.
  if (want_cropping && coded_w >= source_width && coded_h >= source_height) {
    // Crop offsets count in steps of two luma samples for 4:2:0 frames, so an odd source size is
    // first rounded down to even. A 1080-line source is coded as 68 x 16 = 1088 lines, giving a
    // bottom offset of (1088 - 1080) / 2 = 4.
    const int32_t even_w = source_width & ~1, even_h = source_height & ~1;
    sps->iFrameCropRight = static_cast<int16_t>((coded_w - even_w) / 2);
    sps->iFrameCropBottom = static_cast<int16_t>((coded_h - even_h) / 2);
    sps->bFrameCroppingFlag = even_w < coded_w || even_h < coded_h;
  }
  sps->uiProfileIdc = static_cast<uint8_t>(layer->uiProfileIdc != 0 ? layer->uiProfileIdc : 66);
  // Profile 66 raises constraint flags 0 and 1, and Main (77) raises only flag 1. High (100) gets
  // neither.
  if (sps->uiProfileIdc == 66) {
    sps->bConstraintSet0Flag = sps->bConstraintSet1Flag = true;
  } else if (sps->uiProfileIdc < 78) {
    sps->bConstraintSet1Flag = true;
  }
  sps->bConstraintSet2Flag = layer_count > 1 && extra_constraint;
  int32_t level = ChooseLevel(sps->iMbWidth, sps->iMbHeight, layer->fFrameRate, num_ref,
                              layer->iSpatialBitrate);
  // For these three profiles, level 1b is signalled as level 11 with constraint_set3_flag, while
  // other profiles keep the number 9. This has to come before the comparison below, so that the
  // layer receives 11 and not 9.
  if (level == 9 &&
      (sps->uiProfileIdc == 66 || sps->uiProfileIdc == 77 || sps->uiProfileIdc == 88)) {
    level = 11;
    sps->bConstraintSet3Flag = true;
  }
  // The chosen level is a floor: a higher configured level is kept. Because the result is stored
  // in the layer, a second call with the same layer starts from the raised value, and the level
  // never drops unless the caller resets it.
  if (layer->uiLevelIdc == 0 || layer->uiLevelIdc < level) layer->uiLevelIdc = level;
  sps->iLevelIdc = static_cast<uint8_t>(layer->uiLevelIdc);
  // Gaps in frame_num are ruled out only for a single layer with a single reference.
  sps->bGapsInFrameNumValueAllowedFlag = layer_count != 1 || num_ref != 1;
  sps->bFrameMbsOnlyFlag = true;
  sps->sVui = layer->sVui;
  sps->iNumRefFrames = static_cast<int16_t>(num_ref);
  sps->uiSpsId = sps_id;
  return 0;
}

// Reuses the plain filling for the embedded set, so the layer's level may be raised here too.
// Clearing the whole struct first leaves the first three extension values at zero, which
// WriteSubsetSpsRbsp depends on.
int32_t InitSubsetSequenceParameterSet(SSubsetSps* subset, SLayerParamConfig* layer,
                                       int32_t source_width, int32_t source_height, int32_t num_ref,
                                       uint32_t sps_id, bool want_cropping, int32_t layer_count,
                                       bool extra_constraint) {
  std::memset(subset, 0, sizeof(*subset));
  InitSequenceParameterSet(&subset->pSps, layer, source_width, source_height, num_ref, sps_id,
                           want_cropping, layer_count, extra_constraint);
  subset->uiSvcExt[3] = 1;
  subset->uiProfileIdc = static_cast<uint8_t>(layer->uiProfileIdc);
  return 0;
}

// Links the picture set to a sequence set by copying that set's id, so the sequence set must be
// filled before this call. Arguments are checked before anything is written, so a failing call
// leaves the picture set as it was.
int32_t InitPictureParameterSet(SLumoPps* pps, const SLumoSps* sps, const SSubsetSps* subset,
                                uint32_t pps_id, bool entropy_coding, bool use_subset,
                                bool deblocking_control, bool constrained_intra,
                                bool transform_8x8) {
  if (pps == nullptr || (sps == nullptr && subset == nullptr)) return 1;
  if ((use_subset && subset == nullptr) || (!use_subset && sps == nullptr)) return 1;
  std::memset(pps, 0, sizeof(*pps));
  pps->iPpsId = pps_id;
  pps->iSpsId = use_subset ? subset->pSps.uiSpsId : sps->uiSpsId;
  pps->bUsesSubsetSps = use_subset;
  // The writer stores these values as differences from 26, so both are coded as 0.
  pps->iPicInitQp = pps->iPicInitQs = 26;
  pps->bEntropyCodingModeFlag = entropy_coding;
  pps->bDeblockingFilterControlPresentFlag = deblocking_control;
  pps->bConstainedIntraPredFlag = constrained_intra;
  pps->bTransform8x8ModeFlag = transform_8x8;
  return 0;
}

// Looks at bitrate alone, unlike ChooseLevel, and overwrites the layer's level even when that was
// higher. A negative row starts at the first one. When 1 is returned, the layer keeps its old
// level.
int32_t SelectLevelByBitrate(SLayerParamConfig* layer, int32_t row) {
  row = std::max(row, 0);
  while (row < LEVEL_NUMBER &&
         static_cast<int64_t>(g_ksLevelLimits[row].uiMaxBR) * 1200 < layer->iSpatialBitrate) {
    ++row;
    if (row >= LEVEL_NUMBER || g_ksLevelLimits[row].uiLevelIdc == 52) return 1;
  }
  if (row >= LEVEL_NUMBER) return 1;
  layer->uiLevelIdc = g_ksLevelLimits[row].uiLevelIdc;
  return 0;
}

namespace {

// Steps shared by both checks: the long-term count, the needed count, the automatic count.
int32_t NeededRefCount(const SLogContext* log, SRefLimitParams* p) {
  // Works by side effect as well as by result: iLTRRefNum is forced to the supported number, 4 for
  // usage type 1 on a lossless link and 2 otherwise, or to 0 when long-term references are off.
  // This must precede the sum below, which uses the corrected number.
  const bool screen_lossless = p->iUsageType == 1 && p->bIsLosslessLink;
  const int32_t supported = screen_lossless ? 4 : 2;
  if (p->bEnableLongTermReference) {
    if (p->iLTRRefNum != supported) {
      LumoLog(log, LUMO_LOG_LEVEL_WARNING,
              "iLTRRefNum(%d) does not equal to currently supported %d, will be reset",
              p->iLTRRefNum, supported);
      p->iLTRRefNum = supported;
    }
  } else {
    p->iLTRRefNum = 0;
  }
  int32_t short_term;
  if (p->iUsageType == 1 && p->bEnableLongTermReference && p->bIsLosslessLink &&
      !p->bEncInitiativeLTR) {
    // Here short-term references grow with the logarithm of the GOP: a size of 8 needs 3. The
    // other branch takes half the GOP, so 8 needs 4. Sizes below 2 are handled apart because log2
    // gives 0 for 1 and has no finite value for 0.
    short_term = p->iGopSize < 2 ? 1 : static_cast<int32_t>(std::floor(std::log2(p->iGopSize)));
  } else {
    short_term = p->iGopSize < 2 ? 1 : p->iGopSize / 2;
  }
  if (p->iTemporalLayerNum == 1) return 1;
  // The sum is capped: a GOP of 16 with 2 long-term references asks for 8 + 2 = 10 and gets 6.
  return std::clamp(short_term + p->iLTRRefNum, 1, screen_lossless ? 8 : 6);
}

// The counts never exceed what a decoded picture buffer can hold.
void CapRefCounts(SRefLimitParams* p) {
  p->iNumRefFrame = std::min(p->iNumRefFrame, MAX_REF_PIC_COUNT);
  // Runs after the line above so that it compares with the capped count. The maximum is never left
  // below the count, which also resolves an automatic -1: a count of 4 gives a maximum of 4.
  p->iMaxNumRefFrame = std::min(std::max(p->iMaxNumRefFrame, p->iNumRefFrame), MAX_REF_PIC_COUNT);
}

}  // namespace

// On a return of 2, both counts stay as the caller gave them and the cap is not applied, but
// iLTRRefNum may already have been corrected.
int32_t CheckRefFrameLimitByNumRef(const SLogContext* log, SRefLimitParams* p) {
  const int32_t needed = NeededRefCount(log, p);
  if (p->iNumRefFrame == -1) {
    p->iNumRefFrame = needed;
  } else if (p->iNumRefFrame < needed) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "iNumRefFrame(%d) setting does not support the temporal and LTR setting, will be reset "
            "to %d",
            p->iNumRefFrame, needed);
    return 2;
  }
  CapRefCounts(p);
  return 0;
}

int32_t CheckRefFrameLimitByLevel(const SLogContext* log, SRefLimitParams* p) {
  const int32_t needed = NeededRefCount(log, p);
  if (p->iNumRefFrame == -1) {
    p->iNumRefFrame = needed;
  } else if (p->iNumRefFrame < needed) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "iNumRefFrame(%d) setting does not support the temporal and LTR setting, will be reset "
            "to %d",
            p->iNumRefFrame, needed);
    p->iNumRefFrame = needed;
  }
  CapRefCounts(p);
  if (p->iNumRefFrame == -1 || p->iMaxNumRefFrame == -1) return 0;
  // The bound of 4 matches the size of the per-layer arrays.
  for (int32_t i = 0; i < std::min(p->iSpatialLayerNum, 4); ++i) {
    if (p->uiLevelIdc[i] == 0) continue;
    const SLevelLimits* row = LevelRow(p->uiLevelIdc[i]);
    const int64_t mbs =
        static_cast<int64_t>((p->iWidth[i] + 15) >> 4) * ((p->iHeight[i] + 15) >> 4);
    // A level outside the table is skipped, and so is a layer without a size, which would
    // otherwise divide by zero below.
    if (row == nullptr || mbs == 0) continue;
    // Whole pictures that fit in the level's buffer, at most 16. Level 3.1 with 1280x720 gives
    // 18000 / 3600 = 5, and level 5.1 with 176x144 gives 184320 / 99 = 1861, cut to 16.
    const int32_t limit =
        static_cast<int32_t>(std::min<int64_t>(row->uiMaxDPBMbs / mbs, MAX_REF_PIC_COUNT));
    if (limit < p->iMaxNumRefFrame) {
      LumoLog(log, LUMO_LOG_LEVEL_WARNING,
              "iMaxNumRefFrame(%d) adjusted to %d because of limitation from uiLevelIdc=%d",
              p->iMaxNumRefFrame, limit, p->uiLevelIdc[i]);
      p->iMaxNumRefFrame = limit;
      if (p->iNumRefFrame > limit) {
        LumoLog(log, LUMO_LOG_LEVEL_WARNING,
                "iNumRefFrame(%d) adjusted to %d because of limitation from uiLevelIdc=%d",
                p->iNumRefFrame, limit, p->uiLevelIdc[i]);
        p->iNumRefFrame = limit;
      }
    } else {
      LumoLog(log, LUMO_LOG_LEVEL_INFO,
              "iMaxNumRefFrame(%d) adjusted to %d because of uiLevelIdc=%d -- under level-idc "
              "first strategy ",
              p->iMaxNumRefFrame, limit, p->uiLevelIdc[i]);
      p->iMaxNumRefFrame = limit;
    }
  }
  return 0;
}

namespace {

// Lists profiles whose sequence set carries the chroma format and bit depth fields. A decoder
// decides by the profile number whether to parse them, so a wrong entry would shift every later
// field. 83 and 86 are included, so subset sets for those profiles carry the block too.
bool IsHighProfile(uint8_t profile) {
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
      return true;
    default:
      return false;
  }
}

// Presence flags decide what follows them, so each optional group must be written exactly when its
// flag is 1. Statuses are ORed together: one failed write makes the result nonzero, though writing
// carries on.
int32_t WriteVui(SBitWriter* bs, const SLumoSps& sps) {
  const SVuiConfig& v = sps.sVui;
  int32_t e = BsWriteOneBit(bs, v.bAspectRatioPresent);
  if (v.bAspectRatioPresent) {
    e |= BsWriteBits(bs, 8, static_cast<uint32_t>(v.eAspectRatio));
    // Only the extended value 255 is followed by an explicit width and height.
    if (v.eAspectRatio == 255) {
      e |= BsWriteBits(bs, 16, v.sAspectRatioExtWidth);
      e |= BsWriteBits(bs, 16, v.sAspectRatioExtHeight);
    }
  }
  e |= BsWriteOneBit(bs, 0);  // overscan_info_present_flag
  e |= BsWriteOneBit(bs, v.bVideoSignalTypePresent);
  if (v.bVideoSignalTypePresent) {
    e |= BsWriteBits(bs, 3, v.uiVideoFormat);
    e |= BsWriteOneBit(bs, v.bFullRange);
    e |= BsWriteOneBit(bs, v.bColorDescriptionPresent);
    if (v.bColorDescriptionPresent) {
      e |= BsWriteBits(bs, 8, v.uiColorPrimaries);
      e |= BsWriteBits(bs, 8, v.uiTransferCharacteristics);
      e |= BsWriteBits(bs, 8, v.uiColorMatrix);
    }
  }
  e |= BsWriteOneBit(bs, 0);  // chroma_loc_info_present_flag
  e |= BsWriteOneBit(bs, v.bTimingInfoPresent);
  if (v.bTimingInfoPresent) {
    e |= BsWriteBits(bs, 32, v.uiNumUnitsInTick);
    e |= BsWriteBits(bs, 32, v.uiTimeScale);
    e |= BsWriteOneBit(bs, v.bFixedFrameRate);
  }
  e |= BsWriteOneBit(bs, 0);  // nal_hrd_parameters_present_flag
  e |= BsWriteOneBit(bs, 0);  // vcl_hrd_parameters_present_flag
  e |= BsWriteOneBit(bs, 0);  // pic_struct_present_flag
  // Bitstream restriction: no reordering, so a decoder may output each picture at once.
  e |= BsWriteOneBit(bs, 1);
  e |= BsWriteOneBit(bs, 1);  // motion_vectors_over_pic_boundaries_flag
  e |= BsWriteUE(bs, 0);      // max_bytes_per_pic_denom
  e |= BsWriteUE(bs, 0);      // max_bits_per_mb_denom
  e |= BsWriteUE(bs, 16);     // log2_max_mv_length_horizontal
  e |= BsWriteUE(bs, 16);     // log2_max_mv_length_vertical
  e |= BsWriteUE(bs, 0);      // max_num_reorder_frames
  // Equals the reference count written in the sequence set, since without reordering no further
  // pictures need to be held.
  e |= BsWriteUE(bs, static_cast<uint32_t>(sps.iNumRefFrames));  // max_dec_frame_buffering
  return e;
}

int32_t WriteSpsData(SBitWriter* bs, const SLumoSps& sps) {
  int32_t e = BsWriteBits(bs, 8, sps.uiProfileIdc);
  e |= BsWriteOneBit(bs, sps.bConstraintSet0Flag);
  e |= BsWriteOneBit(bs, sps.bConstraintSet1Flag);
  e |= BsWriteOneBit(bs, sps.bConstraintSet2Flag);
  e |= BsWriteOneBit(bs, sps.bConstraintSet3Flag);
  e |= BsWriteBits(bs, 4, 0);  // constraint_set4_flag, constraint_set5_flag, reserved_zero_2bits
  e |= BsWriteBits(bs, 8, sps.iLevelIdc);
  e |= BsWriteUE(bs, sps.uiSpsId);
  if (IsHighProfile(sps.uiProfileIdc)) {
    e |= BsWriteUE(bs, 1);      // chroma_format_idc 4:2:0
    e |= BsWriteUE(bs, 0);      // bit_depth_luma_minus8
    e |= BsWriteUE(bs, 0);      // bit_depth_chroma_minus8
    e |= BsWriteOneBit(bs, 0);  // qpprime_y_zero_transform_bypass_flag
    e |= BsWriteOneBit(bs, 0);  // seq_scaling_matrix_present_flag
  }
  // Coded as the exponent minus 4, so 15 becomes 11 and 16 becomes 12 below. The subtraction is
  // unsigned, so an exponent under 4 would wrap to a huge value.
  e |= BsWriteUE(bs, sps.uiLog2MaxFrameNum - 4);
  e |= BsWriteUE(bs, 0);  // pic_order_cnt_type
  e |= BsWriteUE(bs, sps.uiLog2MaxPocLsb - 4);
  e |= BsWriteUE(bs, static_cast<uint32_t>(sps.iNumRefFrames));
  e |= BsWriteOneBit(bs, sps.bGapsInFrameNumValueAllowedFlag);
  // Sizes are coded minus one, so 80 macroblocks are written as 79 and a filled set needs at least
  // one in each direction.
  e |= BsWriteUE(bs, static_cast<uint32_t>(sps.iMbWidth - 1));
  e |= BsWriteUE(bs, static_cast<uint32_t>(sps.iMbHeight - 1));
  // Must stay 1 with this writer: a 0 would require a further field flag right after it, and the
  // height above would then count in other units.
  e |= BsWriteOneBit(bs, sps.bFrameMbsOnlyFlag);
  e |= BsWriteOneBit(bs, 1);  // direct_8x8_inference_flag
  e |= BsWriteOneBit(bs, sps.bFrameCroppingFlag);
  if (sps.bFrameCroppingFlag) {
    e |= BsWriteUE(bs, static_cast<uint32_t>(sps.iFrameCropLeft));
    e |= BsWriteUE(bs, static_cast<uint32_t>(sps.iFrameCropRight));
    e |= BsWriteUE(bs, static_cast<uint32_t>(sps.iFrameCropTop));
    e |= BsWriteUE(bs, static_cast<uint32_t>(sps.iFrameCropBottom));
  }
  e |= BsWriteOneBit(bs, sps.sVui.bVuiParamPresentFlag);
  if (sps.sVui.bVuiParamPresentFlag) e |= WriteVui(bs, sps);
  return e;
}

}  // namespace

int32_t WriteSpsRbsp(SBitWriter* bs, const SLumoSps& sps) {
  return WriteSpsData(bs, sps) | BsRbspTrailingBits(bs);
}

int32_t WriteSubsetSpsRbsp(SBitWriter* bs, const SSubsetSps& subset) {
  int32_t e = WriteSpsData(bs, subset.pSps);
  // The embedded set's profile decides here, the same number that was written at the start of the
  // data, so a decoder reaches the same choice.
  if (subset.pSps.uiProfileIdc == 83 || subset.pSps.uiProfileIdc == 86) {
    // seq_parameter_set_svc_extension, dyadic spatial scalability.
    e |= BsWriteOneBit(bs,
                       subset.uiSvcExt[0]);  // inter_layer_deblocking_filter_control_present_flag
    e |= BsWriteBits(bs, 2, subset.uiSvcExt[1]);  // extended_spatial_scalability_idc
    e |= BsWriteOneBit(bs, 1);                    // chroma_phase_x_plus1_flag
    e |= BsWriteBits(bs, 2, 1);                   // chroma_phase_y_plus1
    // Zero here and in extended_spatial_scalability_idc means that no dependent fields follow.
    // Setting either to 1 would call for extra syntax elements that are not written.
    e |= BsWriteOneBit(bs, subset.uiSvcExt[2]);   // seq_tcoeff_level_prediction_flag
    e |= BsWriteOneBit(bs, subset.uiSvcExt[3]);   // slice_header_restriction_flag
    e |= BsWriteOneBit(bs, 0);                    // svc_vui_parameters_present_flag
  }
  e |= BsWriteOneBit(bs, 0);  // additional_extension2_flag
  return e | BsRbspTrailingBits(bs);
}

// The ids come first, then flags and offsets in fixed order. Features not configurable here are
// written as zero, and a slice group count of one means that no group map follows.
int32_t WritePpsRbsp(SBitWriter* bs, const SLumoPps& pps) {
  int32_t e = BsWriteUE(bs, pps.iPpsId);
  e |= BsWriteUE(bs, pps.iSpsId);
  e |= BsWriteOneBit(bs, pps.bEntropyCodingModeFlag);
  e |= BsWriteOneBit(bs, 0);   // bottom_field_pic_order_in_frame_present_flag
  e |= BsWriteUE(bs, 0);       // num_slice_groups_minus1
  e |= BsWriteUE(bs, 0);       // num_ref_idx_l0_default_active_minus1
  e |= BsWriteUE(bs, 0);       // num_ref_idx_l1_default_active_minus1
  e |= BsWriteOneBit(bs, 0);   // weighted_pred_flag
  e |= BsWriteBits(bs, 2, 0);  // weighted_bipred_idc
  e |= BsWriteSE(bs, pps.iPicInitQp - 26);
  e |= BsWriteSE(bs, pps.iPicInitQs - 26);
  e |= BsWriteSE(bs, 0);  // chroma_qp_index_offset
  e |= BsWriteOneBit(bs, pps.bDeblockingFilterControlPresentFlag);
  e |= BsWriteOneBit(bs, pps.bConstainedIntraPredFlag);
  e |= BsWriteOneBit(bs, 0);  // redundant_pic_cnt_present_flag
  // These three fields form an optional tail that a decoder detects by finding more data before
  // the stop bit. They are written together or not at all, and without 8x8 transforms the set
  // keeps its shorter form.
  if (pps.bTransform8x8ModeFlag) {
    e |= BsWriteOneBit(bs, 1);  // transform_8x8_mode_flag
    e |= BsWriteOneBit(bs, 0);  // pic_scaling_matrix_present_flag
    e |= BsWriteSE(bs, 0);      // second_chroma_qp_index_offset
  }
  return e | BsRbspTrailingBits(bs);
}

}  // namespace lumo
