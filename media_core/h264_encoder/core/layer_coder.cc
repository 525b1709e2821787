#include "media_core/h264_encoder/core/layer_coder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media_core/h264_encoder/common/cpu_features.h"
#include "media_core/h264_encoder/common/expand_border.h"
#include "media_core/h264_encoder/common/nal_unit.h"
#include "media_core/h264_encoder/core/cabac_writer.h"
#include "media_core/h264_encoder/core/cavlc_writer.h"
#include "media_core/h264_encoder/core/deblocking.h"
#include "media_core/h264_encoder/core/dynamic_slicing.h"
#include "media_core/h264_encoder/core/encoder_context.h"
#include "media_core/h264_encoder/core/half_pel_bands.h"
#include "media_core/h264_encoder/core/layer_pictures.h"
#include "media_core/h264_encoder/core/mb_base_layer.h"
#include "media_core/h264_encoder/core/mb_decision_helpers.h"
#include "media_core/h264_encoder/core/mb_inter.h"
#include "media_core/h264_encoder/core/mb_intra.h"
#include "media_core/h264_encoder/core/mb_loops.h"
#include "media_core/h264_encoder/core/motion_search.h"
#include "media_core/h264_encoder/core/param_validation.h"
#include "media_core/h264_encoder/core/recon_dump.h"
#include "media_core/h264_encoder/core/slice_header.h"
#include "media_core/h264_encoder/core/slice_list.h"
#include "media_core/h264_encoder/processing/vp_scene_change.h"

namespace lumo {

namespace {

constexpr int32_t kLumaBorder = 32;
constexpr int32_t kChromaBorder = 16;
constexpr int32_t kBytesPerMbBound = 1024;  // far above what CAVLC spends on a macroblock
// QP per doubling of a macroblock's (intra cost + inter saving) / intra cost.
constexpr float kPropagationStrength = 2.0f;

void AllocBordered(SBorderedPicture* pic, int32_t width, int32_t height) {
  for (int i = 0; i < 3; ++i) {
    const int32_t w = i == 0 ? width : width / 2, h = i == 0 ? height : height / 2;
    const int32_t b = i == 0 ? kLumaBorder : kChromaBorder;
    const int32_t stride = w + 2 * b;
    pic->vData[i].assign(static_cast<size_t>(stride) * (h + 2 * b), 0);
    pic->sPic.pData[i] = pic->vData[i].data() + b * stride + b;
    pic->sPic.iLineSize[i] = stride;
  }
  pic->sPic.iWidthInPixel = width;
  pic->sPic.iHeightInPixel = height;
  const size_t mbs = static_cast<size_t>(width / 16) * (height / 16);
  pic->vMbMv.assign(mbs, SMVUnitXY{0, 0});
  pic->sPic.sMvList = pic->vMbMv.data();
  pic->vMbQp.assign(mbs, 0);
  pic->sPic.pRefMbQp = pic->vMbQp.data();
  pic->vMbType.assign(mbs, 0);
  pic->sPic.pMbType = pic->vMbType.data();
  pic->vMbSkipSad.assign(mbs, 0);
  pic->sPic.pMbSkipSad = pic->vMbSkipSad.data();
}

// The source with its right and bottom edges repeated to whole macroblocks.
void LoadSource(const SSourcePicture& source, SEncPicture* pic) {
  for (int i = 0; i < 3; ++i) {
    const int32_t w = i == 0 ? source.iPicWidth : source.iPicWidth / 2;
    const int32_t h = i == 0 ? source.iPicHeight : source.iPicHeight / 2;
    const int32_t pw = i == 0 ? pic->iWidthInPixel : pic->iWidthInPixel / 2;
    const int32_t ph = i == 0 ? pic->iHeightInPixel : pic->iHeightInPixel / 2;
    for (int32_t y = 0; y < ph; ++y) {
      const uint8_t* row =
          source.pData[i] + static_cast<int64_t>(std::min(y, h - 1)) * source.iStride[i];
      uint8_t* dst = pic->pData[i] + y * pic->iLineSize[i];
      memcpy(dst, row, static_cast<size_t>(w));
      memset(dst + w, row[w - 1], static_cast<size_t>(pw - w));
    }
  }
}

// A picture's complexity for the rate control: the luma SAD against the reference for P
// pictures, the deviation from each macroblock's mean for I pictures (the SAD against a block
// of the mean, which is the SAD against zero, rounded, over 256).
// Over the macroblock rows first_row .. end_row - 1 (the picture's complexity is the sum over
// all rows, so row groups may be summed apart).
int64_t PictureComplexityRows(const SLumoFuncPtrList& funcs, const SEncPicture& cur,
                              const SEncPicture* ref, int32_t first_row, int32_t end_row) {
  const PSampleSadSatdCostFunc sad = funcs.pfBlockSad[0];
  alignas(16) static const uint8_t kZero[256] = {};
  alignas(16) uint8_t mean_block[256];
  const int32_t cs = cur.iLineSize[0];
  int64_t sum = 0;
  for (int32_t my = first_row * 16; my < end_row * 16 && my < cur.iHeightInPixel; my += 16) {
    for (int32_t mx = 0; mx < cur.iWidthInPixel; mx += 16) {
      const uint8_t* c = cur.pData[0] + my * cs + mx;
      if (ref != nullptr) {
        sum += sad(c, cs, ref->pData[0] + my * ref->iLineSize[0] + mx, ref->iLineSize[0]);
        continue;
      }
      const int32_t mean = (sad(c, cs, kZero, 16) + 128) >> 8;
      std::memset(mean_block, mean, sizeof(mean_block));
      sum += sad(c, cs, mean_block, 16);
    }
  }
  return sum;
}

// PSNR of a plane of the reconstruction against the source over the picture's own size.
float PlanePsnr(const SEncPicture& recon, const SSourcePicture& source, int32_t plane) {
  const int32_t w = plane == 0 ? source.iPicWidth : source.iPicWidth / 2;
  const int32_t h = plane == 0 ? source.iPicHeight : source.iPicHeight / 2;
  int64_t sse = 0;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* a = recon.pData[plane] + y * recon.iLineSize[plane];
    const uint8_t* b = source.pData[plane] + static_cast<int64_t>(y) * source.iStride[plane];
    for (int32_t x = 0; x < w; ++x) sse += (a[x] - b[x]) * (a[x] - b[x]);
  }
  if (sse == 0) return 99.99f;
  return static_cast<float>(10.0 * std::log10(255.0 * 255.0 * w * h / static_cast<double>(sse)));
}

int32_t AppendNal(SLumoEncoderCtx* ctx, SNalUnit nal) {
  // A P picture after inserted parameter sets is marked as such in the coder only.
  if (nal.eNalUnitType == kNalPAfterInsertedPps) nal.eNalUnitType = NAL_UNIT_CODED_SLICE;
  const int32_t room = static_cast<int32_t>(ctx->vOutBuffer.size()) - ctx->iOutUsed;
  int32_t length = 0;
  if (EncodeNalUnit(nal, room, ctx->vOutBuffer.data() + ctx->iOutUsed, &length) != 0) {
    return ENC_RETURN_MEMOVERFLOWFOUND;
  }
  // The callers make room beforehand (ReserveFrameNals): layer records point into the array.
  if (ctx->iNalUsed >= static_cast<int32_t>(ctx->vNalLen.size())) return ENC_RETURN_UNEXPECTED;
  ctx->vNalLen[ctx->iNalUsed++] = length;
  ctx->iOutUsed += length;
  return 0;
}

int32_t AppendSliceNal(SLumoEncoderCtx* ctx, int32_t type, int32_t ref_idc, const uint8_t* rbsp,
                       int32_t size) {
  return AppendNal(ctx, SNalUnit{type, ref_idc, rbsp, size});
}

// A filler NAL unit (type 12, nal_ref_idc 0) of bytes 0xFF bytes and the stop bit, as a layer
// record of its own (type 0) after the picture's: its length; 0 when nothing fits (the padding
// is cut to what the frame's buffer still holds: its layer records point into that buffer), -1
// when the unit could not be written.
int32_t WriteFillerNal(SLumoEncoderCtx* ctx, int32_t bytes, int32_t frame_type, int32_t did,
                       FrameBsInfo* info) {
  if (info->iLayerNum >= MAX_LAYER_NUM_OF_FRAME) return -1;
  const int32_t room = static_cast<int32_t>(ctx->vOutBuffer.size()) - ctx->iOutUsed;
  const int32_t fits = room * 2 / 3 - 16;  // the NAL writer wants half as much room again
  if (bytes > fits) {
    LumoLog(ctx->pLog, LUMO_LOG_LEVEL_WARNING,
            "WriteFillerNal(), %d padding bytes cut to the %d the frame buffer holds", bytes,
            std::max(0, fits));
    bytes = fits;
  }
  if (bytes < 1) return 0;
  std::vector<uint8_t> rbsp(static_cast<size_t>(bytes) + 1, 0xff);
  rbsp.back() = 0x80;
  if (ReserveFrameNals(&ctx->vNalLen, info, ctx->iNalUsed, 1, 1) != 0) return -1;
  const int32_t first_nal = ctx->iNalUsed, first_byte = ctx->iOutUsed;
  if (AppendSliceNal(ctx, 12, 0, rbsp.data(), static_cast<int32_t>(rbsp.size())) != 0) return -1;
  LayerBsInfo& layer = info->sLayerInfo[info->iLayerNum++];
  layer = LayerBsInfo{};
  layer.eFrameType = frame_type;
  layer.uiSpatialId = static_cast<uint8_t>(did);
  layer.uiLayerType = 0;
  layer.iNalCount = 1;
  layer.pNalLengthInByte = ctx->vNalLen.data() + first_nal;
  layer.pBsBuf = ctx->vOutBuffer.data() + first_byte;
  const int32_t length = ctx->iOutUsed - first_byte;
  info->iFrameSizeInBytes += length;
  return length;
}

// nal_ref_idc of a picture: 3 for temporal id 0 and I pictures, 0 for the highest temporal
// layer, 1 for the one below, 3 otherwise.
int32_t NalRefIdc(bool intra, int32_t tid, int32_t stages) {
  if (intra || tid == 0) return 3;
  if (tid == stages) return 0;
  if (tid == stages - 1) return 1;
  return 3;
}

int32_t SubSequenceId(int32_t frame_type, int32_t tid) {
  switch (frame_type) {
    case videoFrameTypeIDR:
      return 0;
    case videoFrameTypeI:
      return 1;
    case videoFrameTypeP:
      return 3 + tid;
    default:
      return 7;
  }
}

}  // namespace

void PrepareHalfPelPlanes(SBorderedPicture* picture) {
  SEncPicture& pic = picture->sPic;
  const size_t bytes = picture->vData[0].size();
  const ptrdiff_t origin = pic.pData[0] - picture->vData[0].data();
  for (int i = 0; i < 3; ++i) {
    if (picture->vHalfPel[i].size() != bytes) picture->vHalfPel[i].assign(bytes, 0);
    pic.pHalfPelPlanes[i + 1] = picture->vHalfPel[i].data() + origin;
  }
}

void BuildHalfPelPlanes(const SLumoFuncPtrList& funcs, SBorderedPicture* picture) {
  PrepareHalfPelPlanes(picture);
  SEncPicture& pic = picture->sPic;
  std::vector<int16_t> row(static_cast<size_t>(HalfPelRegionWidth(pic)) + 8);
  BuildHalfPelBand(funcs, &pic, 0, HalfPelRegionRows(pic), row.data());
  for (int32_t plane = 1; plane < 4; ++plane) PadHalfPelPlaneBorders(&pic, plane);
  FinishHalfPelPlanes(&pic);
}

namespace {

// Resets slice k of the picture into rbsp, writes its header (and starts CABAC): 0, or the
// overflow code when the buffer cannot take the header.
// Pictures in a row of a one-slice screen layer whose switch counter stayed 0 (one count for
// every encoder of the process).
std::atomic<int32_t> g_iScreenToolsIdlePictures{0};

// The screen tools of an intra-block-copy slice, before it is coded: on with the layer's
// feature-search switch unless forbidden; and turned on, raising the switch counter, when the
// slice's last trials coded more than twice as many blocks without the transform as with it
// (in I slices more than as many).
void SwitchScreenTools(SLayerCoder& lc, SEncSlice* slice, bool single_slice) {
  std::lock_guard<std::mutex> lock(lc.mScreenToolsSwitch);
  SFeatureSearchSetup& sw = lc.sFeatureSetup;
  const bool forbidden = lc.bScreenToolsForbidden;
  slice->bScreenToolsOn = !forbidden && sw.uiFeatureSearchOn != 0;
  int32_t share = slice->iTransformSkipCount * 100 / (slice->iTransformCount + 1);
  if (slice->eSliceType == I_SLICE) share *= 2;
  int32_t* seeded;
  if (share <= 199 || forbidden) {
    slice->iTransformCount = slice->iTransformSkipCount = 0;
    seeded = slice->bScreenToolsOn ? &slice->iTransformSkipCount : &slice->iTransformCount;
  } else {
    const int32_t step = share > 599 ? 20 : share < 300 ? 8 : 15;
    if (sw.iSwitchCounter < 20) sw.iSwitchCounter += step;
    slice->bScreenToolsOn = true;
    slice->iTransformCount = 0;
    seeded = &slice->iTransformSkipCount;
  }
  *seeded = 1;
  slice->iIbcCost = 0;
  if (single_slice) {
    if (sw.iSwitchCounter != 0) {
      g_iScreenToolsIdlePictures = 0;
    } else if (++g_iScreenToolsIdlePictures > 99) {
      sw.iSwitchCounter = 2;
    }
  }
}

int32_t PrepareSlice(SLayerCoder& lc, int32_t slice_idx, int32_t first_mb, int32_t mb_count,
                     SEncSlice* slice, std::vector<uint8_t>* rbsp) {
  const SPictureSliceParams& pic = lc.sPicSlices;
  // The trials' counts carry over to the slice of the next picture.
  const int32_t transform_count = slice->iTransformCount;
  const int32_t transform_skip_count = slice->iTransformSkipCount;
  *slice = SEncSlice{};
  slice->iTransformCount = transform_count;
  slice->iTransformSkipCount = transform_skip_count;
  InitBits(&slice->sBsWrite, rbsp->data(), static_cast<int32_t>(rbsp->size()));
  SSliceHeaderInput in = pic.sHeader;
  in.iFirstMbInSlice = first_mb;
  SSliceHeader header;
  InitSliceHeader(lc.pLog, in, &header);
  header.uiCabacInitIdc = 0;
  SSliceHeaderBits bits{};
  // An enhancement layer's header (restricted header) has the fields of a plain slice header of
  // its picture, and those of inter-layer prediction when the picture uses it.
  const int32_t header_nal_type = pic.eNalUnitType != NAL_UNIT_CODED_SLICE_EXT ? pic.eNalUnitType
                                  : pic.bIdr ? NAL_UNIT_CODED_SLICE_IDR
                                             : NAL_UNIT_CODED_SLICE;
  if (WriteSliceHeader(lc.pLog, &slice->sBsWrite, header, header_nal_type, pic.iRefIdc, lc.bCabac,
                       &bits) != 0) {
    return ENC_RETURN_MEMOVERFLOWFOUND;
  }
  slice->iMarkingInsertPos = bits.iMarkingInsertPos;
  slice->iHeaderEndPos = bits.iHeaderEndPos;
  slice->iSliceIdx = slice_idx;
  slice->iFirstMbInSlice = first_mb;
  slice->iCountMbNumInSlice = mb_count;
  slice->eSliceType = in.eSliceType;
  slice->iSliceQp = lc.pPps->iPicInitQp + header.iSliceQpDelta;
  slice->uiLastMbQp = static_cast<uint8_t>(slice->iSliceQp);
  slice->iChromaQpIndexOffset = 0;  // what the PPS carries
  slice->iNumRefIdxActive = 1;
  slice->iDisableDeblockingFilterIdc = in.uiDisableDeblockingFilterIdc;
  slice->iSliceAlphaC0Offset = in.iAlphaOffset;
  slice->iSliceBetaOffset = in.iBetaOffset;
  slice->bTransform8x8ModeFlag = lc.pPps->bTransform8x8ModeFlag;
  slice->bSliceIbc = lc.sDq.bEnableIBC;
  slice->bAdaptiveBaseMode = pic.bInterLayerPred;
  slice->bSliceSccOpt = lc.sDq.bSCCOpt;
  if (slice->bSliceIbc) {
    SwitchScreenTools(lc, slice, lc.vPartitions.empty() && lc.vSlices.size() == 1);
  }
  if (lc.bCabac && CabacSliceStart(&lc.sDq, slice) != 0) return ENC_RETURN_MEMOVERFLOWFOUND;
  return 0;
}

// After a screen picture: the feature-search switch from the cost reductions its slices' searches
// brought.
void UpdateLayerFeatureSwitch(SLayerCoder& lc, bool p_picture) {
  int64_t sum = 0, motion = 0;
  const auto add = [&](const SEncSlice& slice) {
    sum += slice.iIbcCost;
    motion += slice.iMotionCost;
  };
  if (lc.vPartitions.empty()) {
    for (size_t k = 0; k < lc.vSlices.size(); ++k) {
      if (lc.vMbCountOfSlice[k] != 0) add(*lc.vSlices[k]);
    }
  } else {
    for (const SSlicePartition& part : lc.vPartitions) {
      for (int32_t k = 0; k < part.iCodedSlices; ++k) add(*part.vSlices[k]);
    }
  }
  const int32_t mbs = lc.sDq.iMbWidth * lc.sDq.iMbHeight;
  if (p_picture && mbs > 0) lc.iAvgMotionCost = motion / mbs;
  if (lc.sDq.bEnableIBC) {
    // The intra-block-copy tools keep their own switch (SwitchScreenTools).
    UpdateFeatureSearchSwitch(&lc.sFeatureSetup, sum, mbs, true);
    return;
  }
  FeatureSearchSwitchAfterPicture(
      &lc.sFeatureSetup,
      reinterpret_cast<PFeatureSwitchFunc>(lc.sFuncs.pfFeatureSearch[kFeatureSlotSwitch]), sum,
      mbs);
}

// Codes one prepared slice (header already written) and ends its bitstream; on the encoder's
// thread or, with slice threads, on a pool thread beside the other slices of the picture.
int32_t CodeSliceOfPicture(void* opaque, int32_t k) {
  SLayerCoder& lc = *static_cast<SLayerCoder*>(opaque);
  SEncSlice& slice = *lc.vSlices[k];
  // Whatever the slice's end (an error too), a filter behind it must not wait for it longer.
  struct Finished {
    CCodedRows* rows;
    int32_t k;
    ~Finished() {
      if (rows != nullptr) rows->Finish(k);
    }
  } finished{lc.bFilterBehindSlices ? &lc.sCodedRows : nullptr, k};
  slice.pCodedRows = finished.rows;
  if (finished.rows != nullptr) finished.rows->Start(k);
  const int32_t coded = lc.sCore.eSliceType == I_SLICE ? CodeISlice(&lc.sCore, &slice)
                                                       : CodePSlice(&lc.sCore, &slice);
  if (coded != 0) return coded;
  WriteSliceTrailingBits(&slice, lc.bCabac);
  (void)DeblockSliceByTable(&lc.sFuncs, lc.sDeblockPic, lc.sDeblockParams, slice.iFirstMbInSlice);
  // A slice thread done before the others filters the rows above them that are coded already,
  // instead of waiting for them (the encoder's thread codes the first slice).
  if (lc.bFilterBehindSlices && k > 0) {
    lc.sCodedRows.Finish(k);
    lc.sDeblockRows.RunBehindCoding(&lc.sFuncs, lc.sDeblockPic, lc.sDeblockParams, lc.sCodedRows);
  }
  return 0;
}

// Codes partition p of a size-limited picture as slices p, p + P, p + 2P, ... (P partitions),
// each ending in front of the macroblock that would take it past the byte limit.
int32_t CodePartitionOfPicture(void* opaque, int32_t p) {
  SLayerCoder& lc = *static_cast<SLayerCoder*>(opaque);
  SSlicePartition& part = lc.vPartitions[p];
  const int32_t partitions = static_cast<int32_t>(lc.vPartitions.size());
  const size_t rbsp_bytes = static_cast<size_t>(lc.iSliceSizeConstraint) + 4 * kBytesPerMbBound;
  part.iCodedSlices = 0;
  int32_t first = part.iFirstMb;
  int32_t slice_idx = p;
  while (first <= part.iEndMb) {
    const size_t k = static_cast<size_t>(part.iCodedSlices);
    if (k == part.vSlices.size()) {
      // The records grow in steps, by the share of the partition still to code.
      int32_t grown = static_cast<int32_t>(k) + 1;
      if (k > 0) {
        GrowSliceCount(partitions, static_cast<int32_t>(k), part.iFirstMb, first - 1, part.iEndMb,
                       &grown);
      }
      while (part.vSlices.size() <
             static_cast<size_t>(std::max(grown, static_cast<int32_t>(k) + 1))) {
        part.vSlices.push_back(std::make_unique<SEncSlice>());
        part.vSlices.back()->iSliceIdx = -1;  // spare until it is prepared
        part.vRbsp.emplace_back(rbsp_bytes, 0);
      }
    }
    SEncSlice& slice = *part.vSlices[k];
    const int32_t prepared =
        PrepareSlice(lc, slice_idx, first, part.iEndMb - first + 1, &slice, &part.vRbsp[k]);
    if (prepared != 0) return prepared;
    slice.iPartitionEndMb = part.iEndMb;
    slice.iSliceSizeConstraint = lc.iSliceSizeConstraint;
    const int32_t coded = lc.sCore.eSliceType == I_SLICE ? CodeISliceSizeLimited(&lc.sCore, &slice)
                                                         : CodePSliceSizeLimited(&lc.sCore, &slice);
    if (coded != 0) return coded;
    WriteSliceTrailingBits(&slice, lc.bCabac);
    ++part.iCodedSlices;
    if (slice.iNextSliceFirstMb < 0) break;
    first = slice.iNextSliceFirstMb;
    slice_idx += partitions;
  }
  return 0;
}

// Pads the three half-pel planes once they are built: a few microseconds, done by the thread
// that built them instead of in a round of tasks of its own (a round costs more to start and
// end than the padding takes).
void PadReferencePlanes(SEncPicture* pic) {
  for (int32_t plane = 1; plane <= 3; ++plane) PadHalfPelPlaneBorders(pic, plane);
}

// The work of the picture's helper tasks: before the slices, the complexity of groups of
// macroblock rows; after them, the half-pel bands of the new reference, then the padding of
// its three planes.
int32_t PostProcessPicture(void* opaque, int32_t k) {
  SLayerCoder& lc = *static_cast<SLayerCoder*>(opaque);
  SEncPicture* pic = &lc.sRecon[lc.iCurRecon].sPic;
  if (lc.iPostPhase == kPhaseComplexity) {
    const int32_t rows = lc.sDq.iMbHeight, n = lc.iBands;
    lc.iComplexityPart[k] = PictureComplexityRows(lc.sFuncs, lc.sSource.sPic, lc.pComplexityRef,
                                                  rows * k / n, rows * (k + 1) / n);
  } else if (lc.iPostPhase == kPhaseDeblock) {
    lc.sDeblockRows.Run(&lc.sFuncs, lc.sDeblockPic, lc.sDeblockParams);
  } else if (lc.iPostPhase == kPhaseDeblockAndReference) {
    if (k == 0) {
      lc.sDeblockRows.Run(&lc.sFuncs, lc.sDeblockPic, lc.sDeblockParams);
      ExpandChromaPictureBorders(pic->pData, pic->iWidthInPixel, pic->iHeightInPixel,
                                 pic->iLineSize, lc.sFuncs.pfExpandChromaPicture);
    } else {
      lc.sReferenceRows.Run(lc.sFuncs, pic, lc.sDeblockRows, lc.sDq.iMbWidth, lc.sDq.iMbHeight,
                            lc.vBandRowBuf[0].data());
      PadReferencePlanes(pic);
    }
  } else if (lc.iPostPhase == kPhaseHalfPelBands) {
    BuildHalfPelBand(lc.sFuncs, pic, lc.iBandFirstRow[k], lc.iBandRows[k],
                     lc.vBandRowBuf[k].data());
  } else {
    PadHalfPelPlaneBorders(pic, k + 1);
  }
  return 0;
}

// The coder of spatial layer did; what it needs of the frame's output buffer and NAL lengths is
// added to *out_bytes and *nal_count.
int32_t InitOneLayerCoder(SLumoEncoderCtx* ctx, int32_t did, std::unique_ptr<SLayerCoder>* out,
                          size_t* out_bytes, size_t* nal_count) {
  const SLumoSvcCodingParam& coding = ctx->sParam;
  const SEncParamExt& p = coding.sParam;
  const SSpatialLayerConfig& cfg = p.sSpatialLayers[did];
  const bool size_limited = cfg.sSliceArgument.uiSliceMode == SM_SIZELIMITED_SLICE;
  auto layer = std::make_unique<SLayerCoder>();
  layer->iDid = did;
  layer->pPreProcess = CLumoPreProcess::Create();
  if (layer->pPreProcess == nullptr) return 1;
  SLayerCoder& lc = *layer;
  int32_t cores = 1;
  const uint32_t cpu = DetectCpuFeatures(&cores);
  if (InitEncoderFunctionList(&lc.sFuncs, cpu) != 0) return 1;
  if (InitEntropyCodingFuncs(&lc.sFuncs, p.iEntropyCodingModeFlag != 0) != 0) {
    LumoLog(ctx->pLog, LUMO_LOG_LEVEL_ERROR,
            "InitLayerCoder(), the entropy coder %d is not available", p.iEntropyCodingModeFlag);
    return 1;
  }
  SLtrSettings ltr;
  ltr.iLongTermCount = p.bEnableLongTermReference ? p.iLTRRefNum : 0;
  ltr.iNumRefFrames = ctx->sSps[did].iNumRefFrames;
  ltr.iLog2MaxFrameNum = static_cast<int32_t>(ctx->sSps[did].uiLog2MaxFrameNum);
  ltr.iMarkPeriod = static_cast<int32_t>(p.iLtrMarkPeriod);
  ltr.bLosslessLink = p.bIsLosslessLink;
  ltr.iTemporalLayers = p.iTemporalLayerNum;
  lc.sRefs.Init(ctx->pLog, ltr);
  // The low complexity (the live preset) tries five of the nine intra 4x4 modes, the ones
  // around the winner of DC, horizontal and vertical: a tenth less time per picture on detailed
  // moving content for no measurable loss.
  InitIntraDecisionFuncs(&lc.sFuncs, p.iComplexityMode == 0);
  InitMotionSearchFuncs(&lc.sFuncs, p.iMeMethod, false);
  // Screen content: every reference is indexed by its 8x8 block sums for the feature search.
  const bool features = p.iUsageType == SCREEN_CONTENT_REAL_TIME;
  InitFeatureSearchFuncs(&lc.sFuncs, cpu, features);
  // Intra block copy writes a syntax of the encoder's own, which only CABAC carries.
  lc.sDq.bEnableIBC = features && p.bEnableIBC;
  // The screen-content optimisations make every macroblock of a P slice try P_Skip.
  lc.sDq.bSCCOpt = p.bSCCOpt;
  if (lc.sDq.bEnableIBC && p.iEntropyCodingModeFlag == 0) {
    LumoLog(ctx->pLog, LUMO_LOG_LEVEL_ERROR,
            "InitLayerCoder(), intra block copy needs CABAC (iEntropyCodingModeFlag 1)");
    return 1;
  }
  if (features) {
    const int32_t w = cfg.iVideoWidth, h = cfg.iVideoHeight;
    if (AllocFeatureSearchPreparation(w, h, kScreenFeatureFlags, &lc.sFeatureSetup) != 0) return 1;
    for (int32_t slot = 0; slot < lc.sRefs.SlotCount(); ++slot) {
      SBorderedPicture& pic = lc.sRecon[slot];
      if (AllocScreenBlockFeatureStorage(w, h, kScreenFeatureFlags, &pic.sFeatures) != 0) return 1;
      pic.sPic.pFeatureStore = &pic.sFeatures;
    }
  }
  lc.bCabac = p.iEntropyCodingModeFlag != 0;
  lc.pLog = ctx->pLog;
  lc.pSps = &ctx->sSps[did];
  lc.pPps = &ctx->sPps[did];
  // Set before any slice runs: slices coded side by side only read it.
  lc.sFuncs.pfMdMb = reinterpret_cast<PGenericFunc>(DecidePMb);

  const int32_t mb_w = (cfg.iVideoWidth + 15) >> 4;
  const int32_t mb_h = (cfg.iVideoHeight + 15) >> 4;
  const int32_t mbs = mb_w * mb_h;
  lc.vMbs.assign(mbs, SMB{});
  lc.vMvs.assign(static_cast<size_t>(mbs) * 16, SMVUnitXY{0, 0});
  lc.vRefIdx.assign(static_cast<size_t>(mbs) * 4, 0);
  lc.vNonZero.assign(static_cast<size_t>(mbs) * 24, 0);
  lc.vCoeffs.assign(static_cast<size_t>(mbs) * kCoeffLevelsPerMb, 0);
  lc.vMbSliceIdx.assign(mbs, 0);
  SSliceArgument arg = cfg.sSliceArgument;
  if (InitSlicePEncCtx(&lc.sSeg, ctx->pMemAlign.get(), mb_w, mb_h, &arg) != 0) {
    LumoLog(ctx->pLog, LUMO_LOG_LEVEL_ERROR, "InitLayerCoder(), the slice map cannot be made");
    return 1;
  }
  // Size-limited pictures find their slices while coding: no fixed layout.
  const int32_t slices = size_limited ? 1 : std::max(1, lc.sSeg.iSliceNumInFrame);
  lc.vFirstMbOfSlice.assign(slices, -1);
  lc.vMbCountOfSlice.assign(slices, 0);
  if (InitSliceMbInfo(arg, mb_w, mbs, slices, lc.vFirstMbOfSlice.data(),
                      lc.vMbCountOfSlice.data()) != 0) {
    LumoLog(ctx->pLog, LUMO_LOG_LEVEL_ERROR,
            "InitLayerCoder(), the slice layout ends before its last slice");
    return 1;
  }
  for (int32_t i = 0; i < mbs; ++i) {
    SMB& mb = lc.vMbs[i];
    mb.sMv = &lc.vMvs[16 * i];
    mb.pRefIndex = &lc.vRefIdx[4 * i];
    mb.pNonZeroCount = &lc.vNonZero[24 * i];
    mb.pCoeffLevel = &lc.vCoeffs[static_cast<size_t>(kCoeffLevelsPerMb) * i];
    mb.iMbXY = i;
    mb.iMbX = static_cast<int16_t>(i % mb_w);
    mb.iMbY = static_cast<int16_t>(i / mb_w);
    const uint16_t slice = GetSliceIdcOfMb(&lc.sSeg, i);
    const int32_t s = slice < slices ? slice : 0;
    lc.vMbSliceIdx[i] = static_cast<int16_t>(s);
  }
  if (size_limited) {
    lc.iSliceSizeConstraint = lc.sSeg.iSliceSizeConstraint;
    int32_t first[kMaxSlicePartitions], end[kMaxSlicePartitions];
    const int32_t partitions =
        SplitSlicePartitions(mb_w, mb_h, coding.iCountThreadsNum, first, end);
    lc.vPartitions.resize(partitions);
    for (int32_t k = 0; k < partitions; ++k) {
      lc.vPartitions[k].iFirstMb = first[k];
      lc.vPartitions[k].iEndMb = end[k];
    }
  } else {
    for (int32_t s = 0; s < slices; ++s) lc.vSlices.push_back(std::make_unique<SEncSlice>());
    lc.vSliceRbsp.resize(slices);
    for (int32_t s = 0; s < slices; ++s) {
      lc.vSliceRbsp[s].assign(static_cast<size_t>(lc.vMbCountOfSlice[s]) * kBytesPerMbBound + 4096,
                              0);
    }
  }
  AllocBordered(&lc.sSource, mb_w * 16, mb_h * 16);
  for (int32_t slot = 0; slot < lc.sRefs.SlotCount(); ++slot) {
    AllocBordered(&lc.sRecon[slot], mb_w * 16, mb_h * 16);
  }

  lc.sDq.sMbDataP = lc.vMbs.data();
  lc.sDq.iMbWidth = static_cast<int16_t>(mb_w);
  lc.sDq.iMbHeight = static_cast<int16_t>(mb_h);
  lc.sDq.pMbSliceIdx = lc.vMbSliceIdx.data();
  lc.sDq.iLoopFilterDisableIdc = p.iLoopFilterDisableIdc;
  lc.sDq.iLoopFilterAlphaC0Offset = p.iLoopFilterAlphaC0Offset * 2;
  lc.sDq.iLoopFilterBetaOffset = p.iLoopFilterBetaOffset * 2;
  lc.sDq.uiLoopFilterMode =
      p.iLoopFilterDisableIdc == 1 ? DEBLOCKING_OFF : DEBLOCKING_WHOLE_PICTURE;
  lc.sCore.pFuncList = &lc.sFuncs;
  lc.sCore.pLog = ctx->pLog;
  lc.sCore.pCurDqLayer = &lc.sDq;
  lc.sCore.sMbParams.iSubPelRefine = p.iSubPelRefine;
  lc.sCore.sMbParams.bTrellisCabac = p.bTrellis && p.iEntropyCodingModeFlag != 0;
  lc.sCore.sMbParams.bIntraTrellisCabac = lc.sCore.sMbParams.bTrellisCabac && p.bIntraTrellis;
  lc.sCore.sMbParams.iMotionEstMethod = p.iMeMethod;
  lc.sCore.sMbParams.bEnableBackgroundDetection = p.bEnableBackgroundDetection;
  InitBackgroundFuncs(&lc.sFuncs, p.bEnableBackgroundDetection);
  SelectBackgroundDecisionFunc(&lc.sFuncs, p.bEnableBackgroundDetection);
  SelectScdPskipDecisionFunc(
      &lc.sFuncs, p.iUsageType == SCREEN_CONTENT_REAL_TIME && p.bEnableSceneChangeDetect);
  lc.sCore.sMbParams.bScreenContent = p.iUsageType == SCREEN_CONTENT_REAL_TIME;
  lc.sCore.sMbParams.bRateControlled = p.iRCMode != RC_OFF_MODE;
  // The complexity mode chooses how many partitions the P decision tries: low none below
  // 16x8/8x16, medium 8x8 quadrants, high also their 8x4, 4x8 and 4x4 blocks.
  lc.sCore.sMbParams.bEnable8x8Search = p.iComplexityMode != 0;
  lc.sCore.sMbParams.bEnableSub8x8 = p.iComplexityMode == 2;
  lc.sCore.sMbParams.bPresetFastDecision = p.iComplexityMode == 0;
  // Below high, the partition searches stop at half samples and only the chosen partitions
  // get the quarter-sample rounds.
  lc.sCore.sMbParams.bDeferQuarterPel = p.iComplexityMode != 2;

  lc.sNumbering.iLog2MaxFrameNum = static_cast<int32_t>(lc.pSps->uiLog2MaxFrameNum);
  lc.sNumbering.iLog2MaxPocLsb = static_cast<int32_t>(lc.pSps->uiLog2MaxPocLsb);
  lc.sFrameType.sParams = {
      p.iUsageType,      p.bEnableSceneChangeDetect, 1, p.bEnableLongTermReference, p.iLTRRefNum,
      p.bIsLosslessLink, p.bEncInitiativeLTR};
  if (ctx->pLog != nullptr) lc.sFrameType.sLog = *ctx->pLog;
  lc.sFrameType.sLayers[0].bEncCurFrmAsIdrFlag = true;

  *out_bytes += static_cast<size_t>(mbs) * kBytesPerMbBound * 3 / 2 + 16384;
  // The slices of the fixed layout (a size-limited picture starts with room for the most slices
  // a layout can have and grows as it needs), its parameter sets and a filler unit.
  *nal_count += static_cast<size_t>(size_limited ? MAX_SLICES_NUM : slices) + 4;
  const int32_t tasks = size_limited ? static_cast<int32_t>(lc.vPartitions.size()) : slices;
  lc.bLoadBalancing = p.bUseLoadBalancing &&
                      cfg.sSliceArgument.uiSliceMode == SM_FIXEDSLCNUM_SLICE &&
                      coding.iCountThreadsNum >= slices && (slices == 2 || slices == 4);
  if (coding.iCountThreadsNum > 1 && tasks > 1) {
    const ESliceTaskKind kind = size_limited        ? kConstrainedSizeTasks
                                : lc.bLoadBalancing ? kLoadBalancingTasks
                                                    : kPlainSliceTasks;
    lc.pTaskScheduler = CLumoTaskScheduler::Create(
        ctx->pLog, coding.iCountThreadsNum, tasks,
        size_limited ? CodePartitionOfPicture : CodeSliceOfPicture, &lc, kind,
        /*caller_runs=*/true);
    if (lc.pTaskScheduler == nullptr) {
      LumoLog(ctx->pLog, LUMO_LOG_LEVEL_ERROR,
              "InitLayerCoder(), the slice threads cannot be started");
      return 1;
    }
  }
  lc.bLoadBalancing = lc.bLoadBalancing && lc.pTaskScheduler != nullptr;
  if (coding.iCountThreadsNum > 1 && p.iSubPelRefine > 1) {
    lc.iBands = SplitHalfPelBands(lc.sRecon[0].sPic, coding.iCountThreadsNum, lc.iBandFirstRow,
                                  lc.iBandRows);
    for (int32_t k = 0; k < lc.iBands; ++k) {
      lc.vBandRowBuf[k].assign(static_cast<size_t>(HalfPelRegionWidth(lc.sRecon[0].sPic)) + 8, 0);
    }
    lc.pPostScheduler =
        CLumoTaskScheduler::Create(ctx->pLog, coding.iCountThreadsNum, std::max(lc.iBands, 3),
                                   PostProcessPicture, &lc, kPlainSliceTasks, /*caller_runs=*/true);
    if (lc.pPostScheduler == nullptr) {
      LumoLog(ctx->pLog, LUMO_LOG_LEVEL_ERROR,
              "InitLayerCoder(), the post-processing threads cannot be started");
      return 1;
    }
  }
  *out = std::move(layer);
  return 0;
}

}  // namespace

SLayerCoder* LayerCoderOf(SLumoEncoderCtx* ctx, int32_t did) {
  if (did == 0) return ctx->pLayerCoder.get();
  if (did < 1 || did >= MAX_SPATIAL_LAYER_NUM) return nullptr;
  return ctx->pUpperLayerCoders[did - 1].get();
}

bool RequestLtrRecovery(SLumoEncoderCtx* ctx, const SLTRRecoverRequest& request) {
  SLayerCoder* lc = LayerCoderOf(ctx, request.iLayerId);
  if (lc == nullptr) return false;
  const bool recovering =
      lc->sRefs.OnRecoveryRequest(request.uiFeedbackType, static_cast<uint16_t>(request.uiIDRPicId),
                                  request.iLastCorrectFrameNum, lc->sNumbering.iFrameNum);
  if (recovering && request.uiFeedbackType == LTR_RECOVERY_REQUEST) lc->iInsertPps = 1;
  return recovering;
}

int32_t ApplyLtrMarkingFeedback(SLumoEncoderCtx* ctx, const SLTRMarkingFeedback& feedback) {
  SLayerCoder* lc = LayerCoderOf(ctx, feedback.iLayerId);
  if (lc == nullptr) return 1;
  lc->sRefs.OnMarkingFeedback(feedback.uiFeedbackType, static_cast<uint16_t>(feedback.uiIDRPicId),
                              feedback.iLTRFrameNum);
  return 0;
}

void SetLtrMarkPeriod(SLumoEncoderCtx* ctx, int32_t period) {
  for (int32_t did = 0; did < MAX_SPATIAL_LAYER_NUM; ++did) {
    SLayerCoder* lc = LayerCoderOf(ctx, did);
    if (lc != nullptr) lc->sRefs.SetMarkPeriod(period);
  }
}

int32_t InitLayerCoder(SLumoEncoderCtx* ctx) {
  const SEncParamExt& p = ctx->sParam.sParam;
  size_t out_bytes = 0, nal_count = 2 * MAX_SPATIAL_LAYER_NUM + 8;
  for (int32_t did = 0; did < p.iSpatialLayerNum; ++did) {
    std::unique_ptr<SLayerCoder>* slot =
        did == 0 ? &ctx->pLayerCoder : &ctx->pUpperLayerCoders[did - 1];
    if (InitOneLayerCoder(ctx, did, slot, &out_bytes, &nal_count) != 0) return 1;
    // An enhancement layer of a scalable stream knows the layer below it.
    if (IsScalableEnhancementLayer(*ctx, did)) {
      SLayerCoder& layer = **slot;
      layer.sDq.pRefLayer = &LayerCoderOf(ctx, did - 1)->sDq;
      const SDqLayer& base = *layer.sDq.pRefLayer;
      layer.bUseInterLayerPred = did == p.iSpatialLayerNum - 1 && !layer.bCabac &&
                                 layer.sDq.iMbWidth == 2 * base.iMbWidth &&
                                 layer.sDq.iMbHeight == 2 * base.iMbHeight;
    }
  }
  int32_t layer_count = 0, acquired = 0;
  if (AcquireLayersNals(ctx->pLog, ctx->sParam, ctx->pParametersetStrategy.get(), &layer_count,
                        &acquired) != 0) {
    return 1;
  }
  if (ctx->vOutBuffer.size() < out_bytes) ctx->vOutBuffer.resize(out_bytes);
  // Layer records point into the NAL lengths: reserved once.
  ctx->vNalLen.assign(std::max(nal_count, static_cast<size_t>(acquired)), 0);
  return 0;
}

void FreeLayerCoder(SLumoEncoderCtx* ctx) {
  for (int32_t did = 0; did < MAX_SPATIAL_LAYER_NUM; ++did) {
    std::unique_ptr<SLayerCoder>& slot =
        did == 0 ? ctx->pLayerCoder : ctx->pUpperLayerCoders[did - 1];
    if (slot == nullptr) continue;
    UninitSliceSegment(&slot->sSeg, ctx->pMemAlign.get());
    slot.reset();
  }
}

namespace {

// Calls visit for every slice the current picture coded.
template <typename Visit>
void ForEachCodedSlice(const SLayerCoder& lc, Visit visit) {
  if (lc.vPartitions.empty()) {
    for (size_t k = 0; k < lc.vSlices.size(); ++k) {
      if (lc.vMbCountOfSlice[k] > 0) visit(*lc.vSlices[k]);
    }
    return;
  }
  for (const SSlicePartition& part : lc.vPartitions) {
    for (int32_t k = 0; k < part.iCodedSlices; ++k) visit(*part.vSlices[k]);
  }
}

int32_t RunSliceTasks(SLumoEncoderCtx* ctx, SLayerCoder& lc, const std::vector<bool>& run,
                      SliceCodeFunc code) {
  if (lc.pTaskScheduler != nullptr) {
    const int32_t error = lc.pTaskScheduler->RunTaskList(run);
    if (error != 0) {
      LumoLog(ctx->pLog, LUMO_LOG_LEVEL_ERROR,
              "CodeLayerPicture(), multi-slice (mode %d) encoding error = %d!",
              static_cast<int32_t>(
                  ctx->sParam.sParam.sSpatialLayers[lc.iDid].sSliceArgument.uiSliceMode),
              error);
    }
    return error;
  }
  for (size_t k = 0; k < run.size(); ++k) {
    if (!run[k]) continue;
    const int32_t coded = code(&lc, static_cast<int32_t>(k));
    if (coded != 0) {
      LumoLog(ctx->pLog, LUMO_LOG_LEVEL_ERROR, "CodeLayerPicture(), slice %d coding error %d",
              static_cast<int32_t>(k), coded);
      return coded;
    }
  }
  return 0;
}

// The NAL units each slice of the picture is written as: with a prefix unit ahead of it, two.
int32_t NalUnitsPerSlice(const SLayerCoder& lc) { return lc.sPicSlices.bPrefixNal ? 2 : 1; }

int32_t AppendCodedSlice(SLumoEncoderCtx* ctx, const SLayerCoder& lc, const SEncSlice& slice,
                         const std::vector<uint8_t>& rbsp) {
  const SPictureSliceParams& pic = lc.sPicSlices;
  const int32_t size = static_cast<int32_t>(slice.sBsWrite.pCurBuf - rbsp.data());
  if (pic.bPrefixNal) {
    // Nothing to store of a base picture (no reference base pictures): the two flags cleared.
    const uint8_t prefix_payload[1] = {0x20};
    SNalUnit prefix{NAL_UNIT_PREFIX, pic.iRefIdc, prefix_payload, pic.iRefIdc > 0 ? 1 : 0};
    prefix.bIdrFlag = pic.bIdr;
    prefix.uiTemporalId = pic.uiTemporalId;
    const int32_t appended = AppendNal(ctx, prefix);
    if (appended != 0) return appended;
  }
  SNalUnit nal{pic.eNalUnitType, pic.iRefIdc, rbsp.data(), size};
  nal.bIdrFlag = pic.bIdr;
  nal.uiDependencyId = pic.uiDependencyId;
  nal.uiTemporalId = pic.uiTemporalId;
  nal.bNoInterLayerPred = !pic.bInterLayerPred;
  return AppendNal(ctx, nal);
}

// After a picture of measured slices: each slice's share of the coding speed; when the times
// were unbalanced, the next picture's slices get macroblocks by those shares (at least a GOM
// each with rate control, else a row), and the map and buffers follow.
void RebalanceSlices(SLumoEncoderCtx* ctx, SLayerCoder& lc) {
  const int32_t n = static_cast<int32_t>(lc.vSlices.size());
  if (n > kMaxSlicePartitions) return;
  uint32_t times[kMaxSlicePartitions] = {};
  int32_t ratios[kMaxSlicePartitions] = {};
  for (int32_t k = 0; k < n; ++k) {
    times[k] = lc.pTaskScheduler->SliceConsumeTime(k);
    lc.vSlices[k]->uiSliceConsumeTime = times[k];
  }
  CalcSliceLoadRatio(lc.vMbCountOfSlice.data(), times, n, ratios);
  for (int32_t k = 0; k < n; ++k) lc.vSlices[k]->iSliceLoadRatio = ratios[k];
  lc.bSlicingChanged = false;
  if (!IsSliceLoadUnbalanced(times, n)) return;
  const bool rc_on = ctx->sParam.sParam.iRCMode != RC_OFF_MODE;
  const int32_t total = lc.sDq.iMbWidth * lc.sDq.iMbHeight;
  int32_t min_per_slice = lc.sDq.iMbWidth;
  if (rc_on) {
    min_per_slice = ctx->pRc[lc.iDid]->state().iNumberMbGom;
    if (min_per_slice < 1) {
      LumoLog(ctx->pLog, LUMO_LOG_LEVEL_ERROR,
              "[MT] DynamicAdjustSlicing(), invalid iNumMbInEachGom= %d from RC, iDid= %d, "
              "iCountNumMb= %d",
              min_per_slice, lc.iDid, total);
      return;
    }
  }
  int32_t counts[kMaxSlicePartitions] = {};
  if (!DynamicAdjustSlicing(total, n, ratios, min_per_slice, rc_on, counts)) return;
  if (ResetMbMapBySliceCounts(&lc.sSeg, lc.vFirstMbOfSlice.data(), lc.vMbCountOfSlice.data(),
                              counts) != 0) {
    return;
  }
  lc.bSlicingChanged = true;
  for (int32_t mb = 0; mb < total; ++mb) {
    lc.vMbSliceIdx[mb] = static_cast<int16_t>(lc.sSeg.pOverallMbMap[mb]);
  }
  for (int32_t k = 0; k < n; ++k) {
    const size_t bytes = static_cast<size_t>(lc.vMbCountOfSlice[k]) * kBytesPerMbBound + 4096;
    if (lc.vSliceRbsp[k].size() < bytes) lc.vSliceRbsp[k].resize(bytes);
  }
}

// An intra picture's expected size against the size limit of its partitions' slices: with
// rate control the picture's share of the bitrate, else 60 bytes per macroblock scaled by QP.
void WarnSmallSliceConstraint(SLumoEncoderCtx* ctx, const SLayerCoder& lc, int32_t qp) {
  const SEncParamExt& p = ctx->sParam.sParam;
  const int32_t mbs = lc.sDq.iMbWidth * lc.sDq.iMbHeight;
  double bytes;
  if (p.iRCMode != RC_OFF_MODE) {
    const double fps = std::max(1.0f, p.sSpatialLayers[lc.iDid].fFrameRate);
    bytes = p.sSpatialLayers[lc.iDid].iSpatialBitrate / fps / 8;
  } else {
    int64_t estimate = static_cast<int64_t>(mbs) * 60;
    if (qp < 26) {
      bytes = static_cast<double>(estimate) * (26 - qp) * 0.25;
    } else {
      bytes = static_cast<double>(estimate >> ((qp - 26) / 4));
    }
  }
  const double per_partition = bytes / static_cast<double>(lc.vPartitions.size());
  if (lc.iSliceSizeConstraint < per_partition) {
    LumoLog(ctx->pLog, LUMO_LOG_LEVEL_WARNING,
            "Set-SliceConstraint(%d) too small for current resolution (MB# %d) under QP/BR!",
            lc.iSliceSizeConstraint, mbs);
  }
}

// The picture's complexity for the rate control, on the helper tasks when there are any.
int64_t PictureComplexity(SLumoEncoderCtx* ctx, SLayerCoder& lc, const SEncPicture* ref) {
  if (lc.pPostScheduler == nullptr) {
    return PictureComplexityRows(lc.sFuncs, lc.sSource.sPic, ref, 0, lc.sDq.iMbHeight);
  }
  lc.iPostPhase = kPhaseComplexity;
  lc.pComplexityRef = ref;
  std::vector<bool> run(std::max(lc.iBands, 3), false);
  for (int32_t k = 0; k < lc.iBands; ++k) run[k] = true;
  if (lc.pPostScheduler->RunTaskList(run) != 0) {
    LumoLog(ctx->pLog, LUMO_LOG_LEVEL_WARNING,
            "CodeLayerPicture(), complexity tasks failed: computed on this thread");
    return PictureComplexityRows(lc.sFuncs, lc.sSource.sPic, ref, 0, lc.sDq.iMbHeight);
  }
  int64_t sum = 0;
  for (int32_t k = 0; k < lc.iBands; ++k) sum += lc.iComplexityPart[k];
  return sum;
}

// The in-loop filter of the whole picture after its slices: on the helper tasks when there are
// any (what rows they leave, for a task the pool could not run, on this thread), else here.
void DeblockCodedPicture(SLumoEncoderCtx* ctx, SLayerCoder& lc) {
  if (lc.pPostScheduler == nullptr || lc.sDq.uiLoopFilterMode != DEBLOCKING_WHOLE_PICTURE) {
    const int32_t first_mb = 0;
    DeblockFrameByMode(&lc.sFuncs, lc.sDeblockPic, lc.sDq.uiLoopFilterMode, &lc.sDeblockParams,
                       &first_mb, 1);
    return;
  }
  lc.iPostPhase = kPhaseDeblock;
  lc.sDeblockRows.Reset(lc.sDq.iMbHeight);
  std::vector<bool> run(std::max(lc.iBands, 3), false);
  for (int32_t k = 0; k < lc.iBands; ++k) run[k] = true;
  if (lc.pPostScheduler->RunTaskList(run) != 0) {
    LumoLog(ctx->pLog, LUMO_LOG_LEVEL_WARNING,
            "CodeLayerPicture(), deblocking tasks failed: finished on this thread");
  }
  lc.sDeblockRows.Run(&lc.sFuncs, lc.sDeblockPic, lc.sDeblockParams);
}

// The half-pel planes of the new reference: serially, or in row bands and then plane by plane
// on the post-processing tasks.
int32_t BuildReferencePlanes(SLumoEncoderCtx* ctx, SLayerCoder& lc) {
  SBorderedPicture* picture = &lc.sRecon[lc.iCurRecon];
  if (lc.pPostScheduler == nullptr) {
    BuildHalfPelPlanes(lc.sFuncs, picture);
    return 0;
  }
  PrepareHalfPelPlanes(picture);
  const int32_t tasks = std::max(lc.iBands, 3);
  for (lc.iPostPhase = kPhaseHalfPelBands; lc.iPostPhase <= kPhasePadPlanes; ++lc.iPostPhase) {
    std::vector<bool> run(tasks, false);
    const int32_t jobs = lc.iPostPhase == kPhaseHalfPelBands ? lc.iBands : 3;
    for (int32_t k = 0; k < jobs; ++k) run[k] = true;
    const int32_t error = lc.pPostScheduler->RunTaskList(run);
    if (error != 0) {
      LumoLog(ctx->pLog, LUMO_LOG_LEVEL_ERROR,
              "CodeLayerPicture(), half-pel planes (phase %d) error = %d!", lc.iPostPhase, error);
      return error;
    }
  }
  FinishHalfPelPlanes(&picture->sPic);
  return 0;
}

// Whether the in-loop filter, the borders and the half-pel planes of the new reference may run
// as one: the filter of the whole picture on one task while the other follows it.
bool CanDeblockWithReference(const SLayerCoder& lc) {
  return lc.pPostScheduler != nullptr && lc.iBands >= 2 &&
         lc.sDq.uiLoopFilterMode == DEBLOCKING_WHOLE_PICTURE &&
         lc.sDeblockParams.uiDisableDeblockingFilterIdc != 1;
}

// Whether the slice threads filter the picture's rows behind the slices while those are coded
// (with_reference: the picture is filtered as DeblockWithReference does): fixed slices on
// threads, the first on the encoder's thread, none copying from the picture itself (that reads
// any coded sample above), no slice timing for the re-balancing (the filter would count in it).
void ArmFilterBehindSlices(SLayerCoder& lc, bool with_reference) {
  const int32_t n = static_cast<int32_t>(lc.vSlices.size());
  lc.bFilterBehindSlices = with_reference && CanDeblockWithReference(lc) &&
                           lc.pTaskScheduler != nullptr && lc.vPartitions.empty() &&
                           !lc.bLoadBalancing && !lc.sDq.bEnableIBC && n >= 2 &&
                           n <= CCodedRows::kMaxSlices;
  if (!lc.bFilterBehindSlices) return;
  lc.sCodedRows.Reset(lc.vFirstMbOfSlice.data(), lc.vMbCountOfSlice.data(), n, lc.sDq.iMbWidth);
  lc.sDeblockRows.Reset(lc.sDq.iMbHeight);
}

// The in-loop filter, the borders and the half-pel planes of a new reference (what
// DeblockCodedPicture, ExpandPictureBorders and BuildReferencePlanes do one after the other):
// this thread filters the picture (the post scheduler runs its first task on the caller) while
// a helper builds the luma borders and half-pel rows behind it; what a refused task leaves is
// finished here.
int32_t DeblockWithReference(SLumoEncoderCtx* ctx, SLayerCoder& lc) {
  SEncPicture* pic = &lc.sRecon[lc.iCurRecon].sPic;
  PrepareHalfPelPlanes(&lc.sRecon[lc.iCurRecon]);
  // Rows the slice threads filtered behind the slices are done already.
  if (!lc.bFilterBehindSlices) lc.sDeblockRows.Reset(lc.sDq.iMbHeight);
  lc.sReferenceRows.Reset();
  lc.iPostPhase = kPhaseDeblockAndReference;
  std::vector<bool> run(std::max(lc.iBands, 3), false);
  run[0] = run[1] = true;
  if (lc.pPostScheduler->RunTaskList(run) != 0) {
    LumoLog(ctx->pLog, LUMO_LOG_LEVEL_WARNING,
            "CodeLayerPicture(), deblocking tasks failed: finished on this thread");
    lc.sDeblockRows.Run(&lc.sFuncs, lc.sDeblockPic, lc.sDeblockParams);
    ExpandChromaPictureBorders(pic->pData, pic->iWidthInPixel, pic->iHeightInPixel, pic->iLineSize,
                               lc.sFuncs.pfExpandChromaPicture);
  }
  if (!lc.sReferenceRows.done()) {
    lc.sReferenceRows.Run(lc.sFuncs, pic, lc.sDeblockRows, lc.sDq.iMbWidth, lc.sDq.iMbHeight,
                          lc.vBandRowBuf[0].data());
    PadReferencePlanes(pic);
  }
  FinishHalfPelPlanes(pic);
  return 0;
}

// The bytes of a coded slice's RBSP.
int32_t SlicePayloadBytes(const SEncSlice& slice) {
  return static_cast<int32_t>(slice.sBsWrite.pCurBuf - slice.sBsWrite.pStartBuf);
}

// A single-slice picture of a higher temporal layer that came out far above its budget becomes
// a base-layer reference: nal_ref_idc 3, and the header bit of the reference marking a
// non-reference header lacks. Where that bit cannot be put in, the picture stays as coded.
void PromoteCodedSlice(SLayerCoder& lc, SEncSlice* slice, std::vector<uint8_t>* rbsp) {
  lc.sPromotion.iActualBytes = SlicePayloadBytes(*slice);
  if (!ShouldPromoteToBaseLayer(lc.pLog, lc.sPromotion)) return;
  if (lc.sPicSlices.iRefIdc == 0) {
    int32_t size = lc.sPromotion.iActualBytes;
    if (InsertMarkingBit(rbsp->data(), &size, static_cast<int32_t>(rbsp->size()),
                         slice->iMarkingInsertPos, slice->iHeaderEndPos, lc.bCabac) != 0) {
      LumoLog(lc.pLog, LUMO_LOG_LEVEL_WARNING,
              "CodeLayerPicture(), the reference marking cannot be put into the slice header: "
              "picture kept in temporal layer %d",
              lc.sPromotion.iTemporalId);
      return;
    }
    slice->sBsWrite.pCurBuf = rbsp->data() + size;
  }
  lc.sPicSlices.iRefIdc = 3;
  lc.bPromoted = true;
}

// The fixed layout's slices: headers first, then the slices (side by side with slice threads),
// gathered in slice order whoever coded them, so the stream does not depend on the threads.
int32_t CodeFixedSlices(SLumoEncoderCtx* ctx, SLayerCoder& lc, FrameBsInfo* info) {
  std::vector<bool> run(lc.vSlices.size(), false);
  for (size_t k = 0; k < lc.vSlices.size(); ++k) {
    if (lc.vMbCountOfSlice[k] == 0) continue;
    run[k] = true;
    const int32_t prepared =
        PrepareSlice(lc, static_cast<int32_t>(k), lc.vFirstMbOfSlice[k], lc.vMbCountOfSlice[k],
                     lc.vSlices[k].get(), &lc.vSliceRbsp[k]);
    if (prepared != 0) return prepared;
  }
  const int32_t coded = RunSliceTasks(ctx, lc, run, CodeSliceOfPicture);
  if (coded != 0) return coded;
  if (lc.bPromotionDue && lc.vSlices.size() == 1) {
    PromoteCodedSlice(lc, lc.vSlices[0].get(), &lc.vSliceRbsp[0]);
  }
  const int32_t count = static_cast<int32_t>(std::count(run.begin(), run.end(), true));
  const int32_t nals = count * NalUnitsPerSlice(lc);
  if (ReserveFrameNals(&ctx->vNalLen, info, ctx->iNalUsed, nals, nals) != 0) {
    return ENC_RETURN_UNEXPECTED;
  }
  for (size_t k = 0; k < lc.vSlices.size(); ++k) {
    if (!run[k]) continue;
    const int32_t appended = AppendCodedSlice(ctx, lc, *lc.vSlices[k], lc.vSliceRbsp[k]);
    if (appended != 0) return appended;
  }
  // The slices' own buffers hold them no longer: the boundaries may move for the next picture.
  if (lc.bLoadBalancing) RebalanceSlices(ctx, lc);
  return 0;
}

// Size-limited slices: each partition cut into slices while coded, then put in order partition
// by partition, written in that order, and the slice map rewritten by it.
int32_t CodeSizeLimitedSlices(SLumoEncoderCtx* ctx, SLayerCoder& lc, FrameBsInfo* info) {
  std::vector<SEncSlice*> records;
  for (const SSlicePartition& part : lc.vPartitions) {
    for (const auto& slice : part.vSlices) records.push_back(slice.get());
  }
  ResetSliceBuffers(records.data(), static_cast<int32_t>(records.size()));
  const std::vector<bool> run(lc.vPartitions.size(), true);
  const int32_t coded = RunSliceTasks(ctx, lc, run, CodePartitionOfPicture);
  if (coded != 0) return coded;
  // The records of partitions that had to grow while coding.
  records.clear();
  int32_t coded_of[kMaxSlicePartitions] = {};
  int32_t slice_count = 0;
  for (size_t p = 0; p < lc.vPartitions.size(); ++p) {
    const SSlicePartition& part = lc.vPartitions[p];
    for (const auto& slice : part.vSlices) records.push_back(slice.get());
    coded_of[p] = part.iCodedSlices;
    slice_count += part.iCodedSlices;
  }
  std::vector<SEncSlice*> ordered;
  const int32_t order = ReOrderSliceInLayer(
      SM_SIZELIMITED_SLICE, coded_of, static_cast<int32_t>(lc.vPartitions.size()), records.data(),
      static_cast<int32_t>(records.size()), slice_count, &ordered);
  if (order != 0) {
    LumoLog(ctx->pLog, LUMO_LOG_LEVEL_ERROR, "CodeLayerPicture(), ReOrderSliceInLayer failed");
    return order;
  }
  const int32_t per_slice = NalUnitsPerSlice(lc);
  if (ReserveFrameNals(&ctx->vNalLen, info, ctx->iNalUsed, slice_count * per_slice,
                       MAX_SLICES_NUM * per_slice) != 0) {
    return ENC_RETURN_UNEXPECTED;
  }
  for (int32_t k = 0; k < slice_count; ++k) {
    const SEncSlice& slice = *ordered[k];
    // A slice's RBSP stays with its record: find the partition buffer that holds it.
    const std::vector<uint8_t>* rbsp = nullptr;
    for (const SSlicePartition& part : lc.vPartitions) {
      for (size_t r = 0; r < part.vSlices.size() && rbsp == nullptr; ++r) {
        if (part.vSlices[r].get() == &slice) rbsp = &part.vRbsp[r];
      }
    }
    if (rbsp == nullptr) return ENC_RETURN_UNEXPECTED;
    const int32_t appended = AppendCodedSlice(ctx, lc, slice, *rbsp);
    if (appended != 0) return appended;
    for (int32_t mb = slice.iFirstMbInSlice; mb < slice.iFirstMbInSlice + slice.iCountMbNumInSlice;
         ++mb) {
      lc.vMbSliceIdx[mb] = static_cast<int16_t>(k);
      lc.vMbs[mb].iSliceIdx = static_cast<int16_t>(k);
      lc.sSeg.pOverallMbMap[mb] = static_cast<uint16_t>(k);
    }
  }
  lc.sSeg.iSliceNumInFrame = slice_count;
  return 0;
}

}  // namespace

namespace {

// How costly the layer's picture is to code, for the rate control. Screen content with its
// analysis: the analysis' complexity, which counts scrolled and intra-predictable blocks as
// cheap (intra only in an I picture; the scroll only where the picture refers to the analysed
// reference). Camera content after background detection, without long-term references: the
// SADs its statistics summed against the reference, per GOM as well in the bitrate modes, for
// the macroblock level (the quality mode in P pictures only). Else
// the SAD of each whole macroblock against the reference (an I picture: against its own mean).
int64_t AnalyzeComplexity(SLumoEncoderCtx* ctx, SLayerCoder& lc, bool intra, const SEncPicture* ref,
                          bool screen_analysed, bool analysis_holds) {
  const SEncParamExt& p = ctx->sParam.sParam;
  const bool screen = p.iUsageType == SCREEN_CONTENT_REAL_TIME;
  int64_t complexity = -1;
  if (screen && p.bEnableSceneChangeDetect && (screen_analysed || intra)) {
    VpScrollParam scroll{};
    if (analysis_holds) {
      scroll.bScrollDetected = lc.sScreen.bScrollDetected;
      scroll.iScrollDx = lc.sScreen.iScrollDx;
      scroll.iScrollDy = lc.sScreen.iScrollDy;
    }
    complexity =
        lc.pPreProcess->ScreenComplexity(lc.sSource.sPic, intra, lc.sRefPlan.iRefSlot, scroll);
  }
  // With long-term references, and in an I picture of the quality mode, the rate control takes
  // the plain SAD below instead of the camera analysis.
  const bool camera_analysis = !p.bEnableLongTermReference &&
                               ((p.iRCMode == RC_QUALITY_MODE && !intra) ||
                                p.iRCMode == RC_BITRATE_MODE || p.iRCMode == RC_TIMESTAMP_MODE);
  if (complexity < 0 && !screen && camera_analysis && lc.sDq.pBackgroundMbFlag != nullptr) {
    complexity = lc.pPreProcess->CameraComplexity(p.iRCMode != RC_QUALITY_MODE,
                                                  ctx->pRc[lc.iDid]->state().iNumberMbGom);
  }
  if (complexity < 0) complexity = PictureComplexity(ctx, lc, ref);
  return complexity;
}

// The temporal id of the layer's picture at its coding index (an index of no level codes at
// the base level).
uint8_t CodingTemporalId(const SLumoSvcCodingParam& coding, const SSpatialLayerInternal& internal) {
  const int32_t gop = static_cast<int32_t>(std::max(1u, coding.uiGopSize));
  const uint8_t tid = internal.uiCodingIdx2TemporalId[internal.iCodingIndex % gop];
  return tid == 0xff ? 0 : tid;
}

// Codes the layer's picture of source (the input at the layer's size) into info: the layer's
// parameter sets first on an IDR, then its slices as one layer record. Its frame type (4 when
// the rate control skipped it) into *frame_type_out. An enhancement layer of a scalable stream
// takes base_type, the base layer's type of this frame, and the base layer writes every
// layer's sets.
int32_t CodeOneLayer(SLumoEncoderCtx* ctx, SLayerCoder& lc, const SSourcePicture& source,
                     int32_t base_type, FrameBsInfo* info, int32_t* frame_type_out) {
  const int32_t did = lc.iDid;
  SLumoSvcCodingParam& coding = ctx->sParam;
  const SEncParamExt& p = coding.sParam;
  SSpatialLayerInternal& internal = coding.sDependencyLayers[did];
  CLumoRateControl* rc = ctx->pRc[did].get();
  LoadSource(source, &lc.sSource.sPic);
  *frame_type_out = videoFrameTypeSkip;

  // Frame type: IDR first, on request and at the intra period; rate control may skip a P.
  SFrameTypeLayer& ft = lc.sFrameType.sLayers[0];
  ft.bEncCurFrmAsIdrFlag = ft.bEncCurFrmAsIdrFlag || internal.bEncCurFrmAsIdrFlag ||
                           coding.bEncCurFrmAsIdrFlag || !lc.sRefs.HasReference();
  for (int32_t i = 0; i < MAX_LTR_REF_NUM; ++i) {
    const bool held = i < lc.sRefs.LongTermCount() && lc.sRefs.LongTerm(i).iSlot >= 0;
    ft.sLtr[i] = {held, held, held, held && lc.sRefs.LongTerm(i).bConfirmed};
  }
  if (p.bEnableDenoise) lc.pPreProcess->Denoise(&lc.sSource.sPic);
  lc.sFrameType.sPreprocess = {};
  lc.sFrameType.sPreprocess.bIdrPeriodFlag =
      p.uiIntraPeriod != 0 && lc.iFramesSinceIdr >= static_cast<int32_t>(p.uiIntraPeriod);
  if (lc.sFrameType.sPreprocess.bIdrPeriodFlag) {
    LumoLog(ctx->pLog, LUMO_LOG_LEVEL_DEBUG,
            "pSvcParam->uiIntraPeriod=%d, pCtx->pVaa->bIdrPeriodFlag=%d",
            static_cast<int>(p.uiIntraPeriod), 1);
  }
  // Camera content: every picture becomes the next one's scene-change reference, also when the
  // intra period decides or the rate control skips it. Screen content compares with the sources
  // of the pictures the decoder holds (kept once each is coded) and refers to the cheapest.
  const bool screen = p.iUsageType == SCREEN_CONTENT_REAL_TIME;
  const bool keep_source = p.bEnableSceneChangeDetect && !screen;
  bool screen_analysed = false;
  if (p.bEnableSceneChangeDetect) {
    const int32_t scene =
        screen ? lc.pPreProcess->DetectScreenChange(
                     lc.sSource.sPic, lc.sRefs.Candidates(CodingTemporalId(coding, internal)),
                     lc.sDq.iMbWidth, lc.sDq.iMbHeight, &lc.sScreen)
               : lc.pPreProcess->DetectSceneChange(lc.sSource.sPic);
    screen_analysed = screen && scene == kVpNoSceneChange;
    if (screen_analysed) {
      LumoLog(ctx->pLog, LUMO_LOG_LEVEL_DEBUG, "iVaaFrameSceneChangeIdc = %d,codingIdx = %d", 0,
              internal.iCodingIndex);
    }
    if (!lc.sFrameType.sPreprocess.bIdrPeriodFlag) {
      lc.sFrameType.sPreprocess.iSceneChangeKind = scene;
      lc.sFrameType.sPreprocess.bSceneChangeFlag = scene == kVpLargeSceneChange;
    }
  }
  // The windows of the maximum bitrate run in the quality and bitrate modes.
  if (p.iRCMode != RC_OFF_MODE && p.iRCMode != RC_BUFFERBASED_MODE &&
      p.iRCMode != RC_TIMESTAMP_MODE) {
    rc->UpdateMaxBitrateWindow(info->uiTimeStamp);
  }
  if (p.iRCMode == RC_TIMESTAMP_MODE) rc->FrameDelayJudgeTimeStamp(info->uiTimeStamp);
  const bool enhancement = IsScalableEnhancementLayer(*ctx, did);
  // Holding the bitrate may skip a picture even with frame skip off, as its last resort.
  const bool skip_wanted = !enhancement && p.iRCMode != RC_OFF_MODE &&
                           (p.bEnableFrameSkip || rc->HoldsBitrate()) && rc->JudgeFrameSkip();
  const int32_t frame_type =
      enhancement ? base_type : DecideFrameType(&lc.sFrameType, 1, 0, skip_wanted);
  if (frame_type == videoFrameTypeSkip) {
    if (keep_source) lc.pPreProcess->KeepAsReference(lc.sSource.sPic);
    if (p.iRCMode != RC_TIMESTAMP_MODE) rc->UpdateBufferWhenSkipped();
    // A picture skipped to hold the bitrate still counts towards the intra period: key frames
    // stay as far apart in time as configured, so a viewer joins as soon as ever.
    if (rc->HoldsBitrate() && !p.bEnableFrameSkip) ++lc.iFramesSinceIdr;
    LumoLog(ctx->pLog, LUMO_LOG_LEVEL_DEBUG,
            "[Rc] Frame timestamp = %lld, iDid = %d,skip one frame due to target_br, continual "
            "skipped %d frames",
            static_cast<long long>(info->uiTimeStamp), did, rc->state().iSkipFrameNum);
    return 0;
  }
  const bool idr = frame_type == videoFrameTypeIDR;
  ft.iSceneChangeGuard = idr ? 0 : ft.iSceneChangeGuard + 1;
  ft.bEncCurFrmAsIdrFlag = false;
  internal.bEncCurFrmAsIdrFlag = false;
  coding.bEncCurFrmAsIdrFlag = false;
  if (idr) {
    internal.iCodingIndex = 0;
    lc.iFramesSinceIdr = 0;
  }
  uint8_t tid = CodingTemporalId(coding, internal);
  int32_t ref_idc = NalRefIdc(idr, tid, internal.iDecompositionStages);

  SPictureKind kind{};
  PrepareFrameNumbering(frame_type, &lc.sNumbering, &kind);
  kind.eNalRefIdc = ref_idc;
  if (idr) {
    lc.iInsertPps = 0;
  }
  if (idr && !enhancement) {
    // A scalable stream's layers start their IDR periods together: the base layer numbers them
    // all and writes all their sets.
    const bool scalable = !p.bSimulcastAVC && p.iSpatialLayerNum > 1;
    if (lc.sRefs.HasReference()) {
      const int32_t last = scalable ? p.iSpatialLayerNum - 1 : did;
      for (int32_t l = did; l <= last; ++l) {
        ctx->pParametersetStrategy->UpdateAfterIdr(
            IsScalableEnhancementLayer(*ctx, l) ? PARA_SET_TYPE_SUBSETSPS : PARA_SET_TYPE_AVCSPS,
            l);
        ctx->pParametersetStrategy->UpdateAfterIdr(PARA_SET_TYPE_PPS, l);
        ++coding.sDependencyLayers[l].uiIdrPicId;
      }
      InitParameterSets(ctx);
    }
    // A simulcast layer is a stream of its own: its own sets ahead of its own IDR.
    const int32_t sets_of = p.bSimulcastAVC ? did : -1;
    const int32_t written = IsListingStrategy(p.eSpsPpsIdStrategy) && !p.bSimulcastAVC
                                ? WriteSavcParasetListing(ctx, info)
                                : WriteParameterSets(ctx, info, sets_of);
    if (written != 0) return ENC_RETURN_MEMOVERFLOWFOUND;
  }

  // The reference: the last reference picture, or a long-term one the receiver asked to recover
  // from; ahead of that one the parameter sets again, where the id strategy allows them.
  if (idr) lc.sRefs.SetNumRefFrames(lc.pSps->iNumRefFrames);
  lc.sRefPlan = lc.sRefs.Plan(idr, ref_idc > 0, tid, lc.sNumbering.iFrameNum,
                              screen_analysed ? lc.sScreen.iRefLongTermIdx : -1);
  // The analysis holds for the picture when it refers to the one the analysis chose (a recovery
  // refers to another).
  const bool analysis_holds =
      screen_analysed && !idr && lc.sRefPlan.iRefSlot == lc.sScreen.iRefSlot;
  int32_t nal_type = kind.eNalUnitType;
  if (!idr && tid == 0 && lc.iInsertPps > 0) {
    if (p.eSpsPpsIdStrategy != INCREASING_ID || p.bSimulcastAVC) {
      LumoLog(ctx->pLog, LUMO_LOG_LEVEL_ERROR,
              "PrepareEncoderFrame(), eSpsPpsIdStrategy=SPS_LISTING or CONSTANT_ID, or "
              "bSimulcastAVC, not compatible with iInsertPPS!");
      lc.iInsertPps = 0;
    } else {
      if (WriteParameterSets(ctx, info, -1) != 0) return ENC_RETURN_MEMOVERFLOWFOUND;
      lc.iInsertPps = 3;
      nal_type = kNalPAfterInsertedPps;
    }
  }
  lc.iCurRecon = lc.sRefPlan.iCurSlot;
  SEncPicture* cur = &lc.sRecon[lc.iCurRecon].sPic;
  cur->bHalfPelPlanesValid = false;  // about to be overwritten
  lc.sRecon[lc.iCurRecon].sFeatures.bFeatureComputed = false;
  SEncPicture* ref = idr ? nullptr : &lc.sRecon[lc.sRefPlan.iRefSlot].sPic;
  // Background detection's statistics of the picture against its reference also give the rate
  // control its complexity.
  lc.pPreProcess->Invalidate();
  lc.sDq.pBackgroundMbFlag = nullptr;
  if (p.bEnableBackgroundDetection && kind.eSliceType == P_SLICE && ref != nullptr &&
      lc.pPreProcess->DetectBackground(lc.sSource.sPic, *ref, lc.sDq.iMbWidth, lc.sDq.iMbHeight,
                                       &lc.vMbBackground)) {
    lc.sDq.pBackgroundMbFlag = lc.vMbBackground.data();
  }
  // Adaptive quantisation: each macroblock's offset, and their mean for the frame QP.
  lc.sDq.pMbQpDelta = nullptr;
  float aq_average = 0.0f;
  if (p.bEnableAdaptiveQuant && lc.pPreProcess->AdaptiveQuant(lc.sSource.sPic, lc.sDq.iMbWidth,
                                                              lc.sDq.iMbHeight, &lc.vMbQpDelta)) {
    lc.sDq.pMbQpDelta = lc.vMbQpDelta.data();
    int64_t sum = 0;
    for (const int8_t d : lc.vMbQpDelta) sum += d;
    if (!lc.vMbQpDelta.empty()) aq_average = static_cast<float>(sum) / lc.vMbQpDelta.size();
  }
  rc->SetAdaptiveQuantAverage(lc.sDq.pMbQpDelta != nullptr, aq_average);
  int32_t qp;
  if (p.iRCMode == RC_OFF_MODE) {
    qp = rc->PictureInitFixedQp(tid);
  } else if (p.iRCMode == RC_BUFFERBASED_MODE) {
    qp = rc->PictureInitBufferBased(coding.bDeliveryStatus, 0);
  } else {
    const int64_t complexity = AnalyzeComplexity(ctx, lc, kind.eSliceType == I_SLICE, ref,
                                                 screen_analysed, analysis_holds);
    // With adaptive quantisation: what the macroblocks of a picture that others will refer to
    // are worth to them.
    float propagation = 0.0f;
    const float* offsets = nullptr;
    if (p.bMbTree && p.bEnableAdaptiveQuant && !screen && kind.eSliceType == P_SLICE &&
        ref != nullptr && tid + 1 < p.iTemporalLayerNum &&
        lc.pPreProcess->PropagationOffsets(lc.sSource.sPic, *ref, lc.sDq.iMbWidth, lc.sDq.iMbHeight,
                                           kPropagationStrength, &lc.vMbTreeOffset, &propagation)) {
      offsets = lc.vMbTreeOffset.data();
    }
    rc->SetPropagationOffsets(offsets, propagation);
    qp = rc->PictureInit(kind.eSliceType == I_SLICE, tid, complexity, info->uiTimeStamp);
  }
  lc.sCore.eSliceType = kind.eSliceType;
  lc.sCore.iGlobalQp = qp;
  lc.sCore.sMbParams.iMaxQp = p.iRCMode == RC_OFF_MODE ? 51 : rc->QpCeiling();
  lc.sCore.sMbParams.iMinQp = p.iRCMode == RC_OFF_MODE ? 0 : rc->QpFloor();
  // At QP 51 a bitrate still too high for the content takes the skip wherever it costs at least
  // half the 8x8 partitions: the step before skipping whole pictures.
  lc.sCore.sMbParams.bForceSkipAtMaxQp = rc->HoldsBitrate() && rc->QpCeiling() >= 51;
  lc.sCore.sMbParams.iQpBeyondMax =
      p.iRCMode == RC_OFF_MODE || kind.eSliceType != P_SLICE ? 0 : rc->QpBeyondMax();
  lc.sDq.pEncPic = &lc.sSource.sPic;
  // A frame QP the adaptive offsets would push past the layer's ceiling codes without them.
  if (rc->AdaptiveQuantCleared()) lc.sDq.pMbQpDelta = nullptr;
  if (keep_source) lc.pPreProcess->KeepAsReference(lc.sSource.sPic);
  // Screen content: static and scrolled macroblocks are settled from the analysis.
  lc.sDq.pStaticBlockIdc = nullptr;
  lc.sDq.bScrollDetected = false;
  lc.sDq.sScrollMv = {0, 0};
  if (analysis_holds && kind.eSliceType == P_SLICE && ref != nullptr) {
    lc.sDq.pStaticBlockIdc = lc.sScreen.vStaticBlockIdc.data();
    lc.sDq.bScrollDetected = lc.sScreen.bScrollDetected;
    lc.sDq.sScrollMv = {static_cast<int16_t>(lc.sScreen.iScrollDx),
                        static_cast<int16_t>(lc.sScreen.iScrollDy)};
  }
  SelectMvPredictorFunc(&lc.sFuncs, lc.sDq.bScrollDetected);
  // The feature search runs in P pictures while its switch is on and the last P picture's
  // motion stayed cheap; an I picture measures nothing.
  const bool feature_search =
      screen && kind.eSliceType == P_SLICE &&
      FeatureSearchApplies(lc.sFeatureSetup.uiFeatureSearchOn != 0, lc.iAvgMotionCost);
  SetMeFunctions(&lc.sFuncs, ctx->pLog, screen, feature_search, p.iMeMethod,
                 lc.sCore.sMbParams.bEnableSub8x8);
  lc.sCore.pRcMb = nullptr;
  if (p.iRCMode != RC_OFF_MODE && p.iRCMode != RC_BUFFERBASED_MODE) {
    lc.sRcMb = rc->PictureMbLevel(lc.sDq.pMbQpDelta);
    // Without the last P picture's costs, camera content shares the picture's budget out by
    // what its GOMs cost against the reference.
    const std::vector<uint32_t>& goms = lc.pPreProcess->GomCosts();
    if (lc.sRcMb.pGomSad == nullptr && !goms.empty()) {
      lc.sRcMb.pGomSad = goms.data();
      lc.sRcMb.iGomCount = static_cast<int32_t>(goms.size());
    }
    if (lc.sRcMb.bMbQpAdaptation) lc.sCore.pRcMb = &lc.sRcMb;
  }
  lc.sDq.pDecPic = cur;
  lc.sDq.uiTemporalId = static_cast<uint8_t>(tid);
  if (enhancement) nal_type = NAL_UNIT_CODED_SLICE_EXT;
  lc.sDq.pRefList[0] = ref;
  lc.sDq.iRefCount = ref != nullptr ? 1 : 0;
  // Intra pictures count themselves as the reference; set here, before slices run side by side.
  lc.sDq.pRefPic = kind.eSliceType == I_SLICE ? cur : ref;

  // The slices, each its own NAL unit.
  const int32_t first_nal = ctx->iNalUsed;
  const int32_t first_byte = ctx->iOutUsed;
  const SLumoSps& sps = *lc.pSps;
  const int32_t idc = p.iLoopFilterDisableIdc;
  SPictureSliceParams& pic = lc.sPicSlices;
  pic.sHeader = SSliceHeaderInput{};
  pic.sHeader.eSliceType = kind.eSliceType;
  pic.sHeader.iFrameNum = lc.sNumbering.iFrameNum;
  pic.sHeader.uiIdrPicId = internal.uiIdrPicId;
  pic.sHeader.iPoc = lc.sNumbering.iPOC;
  pic.sHeader.iGlobalQp = qp;
  pic.sHeader.uiDisableDeblockingFilterIdc = static_cast<uint8_t>(idc);
  pic.sHeader.iAlphaOffset = static_cast<int8_t>(lc.sDq.iLoopFilterAlphaC0Offset);
  pic.sHeader.iBetaOffset = static_cast<int8_t>(lc.sDq.iLoopFilterBetaOffset);
  pic.sHeader.pSps = lc.pSps;
  pic.sHeader.pPps = lc.pPps;
  pic.sHeader.pRefSyntax = &lc.sRefPlan.sSyntax;
  pic.eNalUnitType = nal_type;
  pic.iRefIdc = ref_idc;
  pic.bPrefixNal =
      did == 0 && !p.bSimulcastAVC && (p.bPrefixNalAddingCtrl || p.iSpatialLayerNum > 1);
  pic.bIdr = idr;
  pic.uiDependencyId = static_cast<uint8_t>(did);
  pic.uiTemporalId = static_cast<uint8_t>(tid);
  pic.bInterLayerPred = enhancement && lc.bUseInterLayerPred && kind.eSliceType == P_SLICE;
  pic.sHeader.bInterLayerPred = pic.bInterLayerPred;
  pic.sHeader.uiRefLayerDqId = static_cast<uint32_t>(did - 1) << 4;
  // The slices' loops find the decision entry of the picture in place: set here, before slices
  // run side by side.
  lc.sFuncs.pfMdMb =
      reinterpret_cast<PGenericFunc>(pic.bInterLayerPred ? DecideMbWithBaseLayer : DecidePMb);
  lc.bPromoted = false;
  lc.bPromotionDue = p.bSceneChangeT0 && p.iRCMode == RC_BITRATE_MODE && !pic.bPrefixNal &&
                     nal_type != NAL_UNIT_CODED_SLICE_EXT && kind.eSliceType == P_SLICE &&
                     tid > 0 && ref != nullptr &&
                     p.sSpatialLayers[did].sSliceArgument.uiSliceMode == SM_SINGLE_SLICE;
  lc.sPromotion = {
      rc->state().iTargetBits, 0,   lc.iRefTargetBits,
      lc.iRefActualBytes,      tid, ref != nullptr ? static_cast<int32_t>(ref->uiTemporalId) : -1};
  if (!lc.vPartitions.empty() && kind.eSliceType == I_SLICE) WarnSmallSliceConstraint(ctx, lc, qp);
  lc.bScreenToolsForbidden = coding.iEncSpeedupIdx != 0;
  lc.sDeblockPic = {{cur->pData[0], cur->pData[1], cur->pData[2]},
                    {cur->iLineSize[0], cur->iLineSize[1], cur->iLineSize[2]},
                    lc.sDq.iMbWidth,
                    lc.sDq.iMbHeight,
                    lc.vMbs.data(),
                    &lc.sSeg};
  lc.sDeblockParams = {static_cast<uint8_t>(idc),
                       static_cast<int8_t>(lc.sDq.iLoopFilterAlphaC0Offset),
                       static_cast<int8_t>(lc.sDq.iLoopFilterBetaOffset)};
  lc.bDeblockInSlices =
      coding.bDeblockingParallelFlag && lc.pTaskScheduler != nullptr && lc.vPartitions.empty();
  SelectSliceDeblocking(&lc.sFuncs, lc.bDeblockInSlices, lc.sDq.uiLoopFilterMode);
  ArmFilterBehindSlices(lc, !lc.bDeblockInSlices && ref_idc > 0 && p.iSubPelRefine > 1);
  const int32_t coded = lc.vPartitions.empty() ? CodeFixedSlices(ctx, lc, info)
                                               : CodeSizeLimitedSlices(ctx, lc, info);
  if (coded != 0) return coded;
  if (screen) UpdateLayerFeatureSwitch(lc, kind.eSliceType == P_SLICE);
  const int32_t layer_bytes = ctx->iOutUsed - first_byte;
  if (lc.bPromoted) {
    // The GOP starts again at this picture.
    internal.iCodingIndex = 0;
    tid = internal.uiCodingIdx2TemporalId[0];
    ref_idc = pic.iRefIdc;
    kind.eNalRefIdc = ref_idc;
    rc->OnTemporalPromotion();
  }
  if (tid != internal.iDecompositionStages) {
    lc.iRefTargetBits = rc->state().iTargetBits;
    lc.iRefActualBytes = 0;
    ForEachCodedSlice(
        lc, [&](const SEncSlice& slice) { lc.iRefActualBytes += SlicePayloadBytes(slice); });
  }

  // In-loop filter, borders for the next picture's references, the dump.
  // Filtering begun behind the slices goes on in the same way.
  const bool with_reference =
      lc.bFilterBehindSlices ||
      (!lc.bDeblockInSlices && ref_idc > 0 && p.iSubPelRefine > 1 && CanDeblockWithReference(lc));
  if (with_reference) {
    const int32_t built = DeblockWithReference(ctx, lc);
    if (built != 0) return built;
  } else if (!lc.bDeblockInSlices) {
    DeblockCodedPicture(ctx, lc);
  }
  if (ref_idc > 0) {
    if (!with_reference) {
      uint8_t* planes[3] = {cur->pData[0], cur->pData[1], cur->pData[2]};
      ExpandPictureBorders(planes, cur->iWidthInPixel, cur->iHeightInPixel, cur->iLineSize,
                           lc.sFuncs.pfExpandLumaPicture, lc.sFuncs.pfExpandChromaPicture);
    }
    if (p.iSubPelRefine > 1 && !with_reference) {
      const int32_t built = BuildReferencePlanes(ctx, lc);
      if (built != 0) return built;
    }
    if (cur->pFeatureStore != nullptr) {
      PrepareFeatureSearchOnReference(&lc.sFuncs, cur->pData[0], cur->iLineSize[0], qp,
                                      lc.sFeatureSetup.vFeatureOfBlock.data(),
                                      &lc.sRecon[lc.iCurRecon].sFeatures);
    }
  }
  if (internal.sRecFileName[0] != '\0') {
    const SReconPicture recon{{cur->pData[0], cur->pData[1], cur->pData[2]},
                              {cur->iLineSize[0], cur->iLineSize[1], cur->iLineSize[2]},
                              cur->iWidthInPixel,
                              cur->iHeightInPixel};
    const SFrameCropping crop{sps.bFrameCroppingFlag, sps.iFrameCropLeft, sps.iFrameCropRight,
                              sps.iFrameCropTop, sps.iFrameCropBottom};
    DumpReconstructedFrame(&recon, internal.sRecFileName, did, lc.bDumpStarted, crop, crop, false);
    lc.bDumpStarted = true;
  }
  // Level check (MinCr): a frame above 3/4 of the picture's samples in bytes (half that for
  // levels 3.1, 3.2 and 4.0) breaks the level's compression floor; it is still sent.
  const int32_t level = sps.iLevelIdc;
  int64_t limit = static_cast<int64_t>(cur->iWidthInPixel) * cur->iHeightInPixel * 3 / 4;
  if (level == 31 || level == 32 || level == 40) limit /= 2;
  if (info->iFrameSizeInBytes + layer_bytes > limit) {
    LumoLog(ctx->pLog, LUMO_LOG_LEVEL_WARNING,
            "LumoEncoderEncodeExt()MinCr Checking,codec bitstream size is larger than Level "
            "limitation");
  }
  if (coding.bCalcPsnr && did == p.iSpatialLayerNum - 1) {
    for (int32_t plane = 0; plane < 3; ++plane) info->fPsnr[plane] = PlanePsnr(*cur, source, plane);
  }
  int64_t qp_sum = 0;
  int32_t counted_mbs = 0;
  ForEachCodedSlice(lc, [&](const SEncSlice& slice) {
    qp_sum += slice.sRcSlice.iQpSum;
    counted_mbs += slice.sRcSlice.iCountedMbs;
  });
  rc->PictureUpdate(layer_bytes, lc.sCore.pRcMb != nullptr ? qp_sum : 0,
                    lc.sCore.pRcMb != nullptr ? counted_mbs : 0);
  rc->LogLayerFrame(did, static_cast<int64_t>(info->uiTimeStamp), frame_type, layer_bytes);

  LayerBsInfo& layer = info->sLayerInfo[info->iLayerNum++];
  layer.uiTemporalId = tid;
  layer.uiSpatialId = static_cast<uint8_t>(did);
  layer.uiQualityId = 0;
  layer.eFrameType = frame_type;
  layer.uiLayerType = 1;
  layer.iSubSeqId = SubSequenceId(frame_type, tid);
  layer.iNalCount = ctx->iNalUsed - first_nal;
  layer.pNalLengthInByte = ctx->vNalLen.data() + first_nal;
  layer.pBsBuf = ctx->vOutBuffer.data() + first_byte;
  info->iFrameSizeInBytes += layer_bytes;
  *frame_type_out = frame_type;
  info->iPoc = lc.sNumbering.iPOC;
  info->iRefPoc = ref != nullptr ? ref->iFramePoc : -1;
  info->uiIdrPicId = internal.uiIdrPicId;
  if (p.iPaddingFlag != 0 && p.iRCMode != RC_OFF_MODE) {
    const int32_t padding = rc->TakePaddingSize();
    if (padding > 0 && WriteFillerNal(ctx, padding, frame_type, did, info) < 0) {
      return ENC_RETURN_UNEXPECTED;
    }
  }
  cur->iFramePoc = lc.sNumbering.iPOC;
  cur->iFrameNum = lc.sNumbering.iFrameNum;
  cur->iPictureType = kind.eSliceType;
  cur->uiTemporalId = tid;

  lc.sRefPlan.iTid = tid;  // a promoted picture is of the base level from here on
  lc.sRefs.Commit(lc.sRefPlan, ref_idc > 0, cur->iFrameNum, cur->iFramePoc, internal.uiIdrPicId);
  if (lc.iInsertPps == 3) lc.iInsertPps = 0;
  if (ref_idc > 0) {
    if (screen && p.bEnableSceneChangeDetect) {
      lc.pPreProcess->UpdateSourceRefListWithLtr(lc.sRefPlan.iCurSlot, lc.sSource.sPic,
                                                 lc.sRefs.HeldSlots());
    }
    lc.sNumbering.bAdvanceFrameNum = true;
  }
  ++lc.iFramesSinceIdr;
  ++internal.iCodingIndex;
  return 0;
}

// A layer of a scalable stream whose base layer the rate control skipped: its windows and its
// buffer move on as for a skipped picture of its own.
void PassSkippedLayer(SLumoEncoderCtx* ctx, int32_t did, int64_t timestamp) {
  const SEncParamExt& p = ctx->sParam.sParam;
  CLumoRateControl* rc = ctx->pRc[did].get();
  if (p.iRCMode == RC_OFF_MODE) return;
  if (p.iRCMode != RC_BUFFERBASED_MODE && p.iRCMode != RC_TIMESTAMP_MODE) {
    rc->UpdateMaxBitrateWindow(timestamp);
  }
  if (p.iRCMode != RC_TIMESTAMP_MODE) rc->UpdateBufferWhenSkipped();
}

}  // namespace

int32_t CodeLayerPicture(SLumoEncoderCtx* ctx, const SSourcePicture& source, FrameBsInfo* info) {
  const SEncParamExt& p = ctx->sParam.sParam;
  const int32_t top = p.iSpatialLayerNum - 1;
  SLayerPicture layers[MAX_SPATIAL_LAYER_NUM];
  const int32_t count = BuildLayerPictures(ctx, source, layers);
  if (count < 0) return ENC_RETURN_UNEXPECTED;
  int32_t frame_type = videoFrameTypeSkip;
  bool first = true;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t did = layers[k].iDid;
    int32_t layer_type = videoFrameTypeSkip;
    const int32_t coded = CodeOneLayer(ctx, *LayerCoderOf(ctx, did), layers[k].sSource, frame_type,
                                       info, &layer_type);
    if (coded != 0) return coded;
    // A skipped simulcast layer is passed over; a scalable stream's layers all follow its base.
    // The frame's type is its layers', or mixed.
    if (layer_type == videoFrameTypeSkip) {
      if (p.bSimulcastAVC) continue;
      for (int32_t upper = did + 1; upper <= top; ++upper) {
        PassSkippedLayer(ctx, upper, info->uiTimeStamp);
      }
      break;
    }
    frame_type = first || layer_type == frame_type ? layer_type : videoFrameTypeIPMixed;
    first = false;
  }
  info->eFrameType = frame_type;
  return 0;
}

}  // namespace lumo
