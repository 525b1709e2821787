/*
 * Builds the encoder context and writes its parameter sets into the output buffer.
 * LumoInitEncoderExt validates the parameters, then sets up rate control, the parameter sets, the
 * buffers and the layer coder in that order. The writers turn the stored sets into NAL units
 * through one scratch buffer, and AppendNal puts each at the end of vOutBuffer with its length in
 * vNalLen. Layer records hold pointers into these two arrays, so lengths are reserved before a
 * record is made. iOutUsed and iNalUsed mark how far the arrays are filled, and ResetFrameOutput
 * sets both back for the next picture.
 */
#include "media_core/h264_encoder/core/encoder_context.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "media_core/h264_encoder/common/bit_writer.h"
#include "media_core/h264_encoder/common/nal_unit.h"
#include "media_core/h264_encoder/core/param_validation.h"
#include "media_core/h264_encoder/core/slice_list.h"

namespace lumo {

namespace {

// Capacity of the scratch buffer for a single parameter set; each set overwrites the one before,
// after AppendNal has encapsulated it.
constexpr int32_t kParamSetRbspBytes = 1024;

// Gathers what the parameter set initialisers need about one layer. The frame rate is the layer's
// output rate, not the rate of the input.
SLayerParamConfig LayerConfig(const SLumoSvcCodingParam& coding, int32_t layer) {
  const SSpatialLayerConfig& cfg = coding.sParam.sSpatialLayers[layer];
  SLayerParamConfig out{};
  out.iVideoWidth = cfg.iVideoWidth;
  out.iVideoHeight = cfg.iVideoHeight;
  out.fFrameRate = coding.sDependencyLayers[layer].fOutputFrameRate;
  // With rate control off the configured bitrate is not enforced, so 0 is passed on in its place.
  out.iSpatialBitrate = coding.sParam.iRCMode == RC_OFF_MODE ? 0 : cfg.iSpatialBitrate;
  out.uiProfileIdc = cfg.uiProfileIdc;
  out.uiLevelIdc = cfg.uiLevelIdc;
  out.sVui = cfg.sVui;
  // The frame rate travels in the VUI timing, so a raw stream says how fast to play it.
  out.sVui.bTimingInfoPresent = out.fFrameRate > 0;
  // H.264 counts two ticks per frame, so the rate is time scale / (2 * units): 30 fps gives 60000
  // / (2 * 1000) = 30. The added 0.5 rounds the scale to the nearest integer.
  out.sVui.uiNumUnitsInTick = 1000;
  out.sVui.uiTimeScale = static_cast<uint32_t>(out.fFrameRate * 2000.0f + 0.5f);
  out.sVui.bFixedFrameRate = true;
  out.sVui.bVuiParamPresentFlag = true;
  return out;
}

// Encapsulates the RBSP in bs as one NAL unit at the end of the output.
int32_t AppendNal(SLumoEncoderCtx* ctx, int32_t type, int32_t ref_idc, SBitWriter* bs) {
  SNalUnit nal{type, ref_idc, bs->pStartBuf, static_cast<int32_t>(bs->pCurBuf - bs->pStartBuf)};
  // Only the unused tail of the buffer is offered. iOutUsed and iNalUsed move on only after both
  // checks pass, so a failed call leaves the fill marks as they were.
  const int32_t room = static_cast<int32_t>(ctx->vOutBuffer.size()) - ctx->iOutUsed;
  int32_t length = 0;
  if (EncodeNalUnit(nal, room, ctx->vOutBuffer.data() + ctx->iOutUsed, &length) != 0) return 1;
  // The callers make room beforehand (ReserveFrameNals): layer records point into the array.
  if (ctx->iNalUsed >= static_cast<int32_t>(ctx->vNalLen.size())) return 1;
  ctx->vNalLen[ctx->iNalUsed++] = length;
  ctx->iOutUsed += length;
  return 0;
}

}  // namespace

// Creates one rate controller per spatial layer from the validated parameters. It hands pMemAlign
// to each controller, so the allocator has to exist before this runs. The first controller that
// fails to initialise ends the loop with 1.
int32_t InitRateControl(SLumoEncoderCtx* ctx) {
  const SEncParamExt& p = ctx->sParam.sParam;
  for (int32_t i = 0; i < p.iSpatialLayerNum; ++i) {
    const SSpatialLayerConfig& cfg = p.sSpatialLayers[i];
    SRcParams rc{};
    rc.iRCMode = p.iRCMode;
    rc.iUsageType = p.iUsageType;
    rc.iBitsVaryPercentage = p.iBitsVaryPercentage;
    rc.iMinQp = p.iMinQp;
    rc.iMaxQp = p.iMaxQp;
    rc.bEnableFrameSkip = p.bEnableFrameSkip;
    rc.bPaddingFlag = p.iPaddingFlag != 0;
    rc.iDecompositionStages = ctx->sParam.sDependencyLayers[i].iDecompositionStages;
    rc.iWeightSelector = p.iTLWIdx;
    rc.bAltWeight = p.bAltWeight;
    rc.bFastConverge = ctx->sParam.bRcFastConverge;
    rc.iFastConvergeQpDiff = ctx->sParam.iRcFastConvergeQpDiff;
    // Every layer is told the slice mode of layer 0 here, besides its own in uiSliceMode below.
    rc.uiBaseSliceMode = p.sSpatialLayers[0].sSliceArgument.uiSliceMode;
    rc.bAnalysisFlag1 = p.bAnalysisFlags[0];
    rc.bAnalysisFlag2 = p.bAnalysisFlags[1];
    rc.iVideoWidth = cfg.iVideoWidth;
    rc.iVideoHeight = cfg.iVideoHeight;
    rc.fFrameRate = ctx->sParam.sDependencyLayers[i].fOutputFrameRate;
    rc.iSpatialBitrate = cfg.iSpatialBitrate;
    rc.iMaxSpatialBitrate = cfg.iMaxSpatialBitrate;
    rc.iDLayerQp = cfg.iDLayerQp;
    rc.uiSliceMode = cfg.sSliceArgument.uiSliceMode;
    rc.iSliceNum = static_cast<int32_t>(cfg.sSliceArgument.uiSliceNum);
    rc.bToolFlagE = p.bToolFlags[4];
    // The macroblock tree needs adaptive quantisation as well; its own switch alone does not turn
    // it on.
    rc.bMbTree = p.bEnableAdaptiveQuant && p.bMbTree;
    rc.iTemporalLayerNum = p.iTemporalLayerNum;
    ctx->pRc[i] = std::make_unique<CLumoRateControl>(ctx->pMemAlign.get(), ctx->pLog);
    if (ctx->pRc[i]->Init(rc) != 0) return 1;
  }
  return 0;
}

// Tests a bit instead of comparing for equality, so a strategy value that combines SPS_LISTING
// with other bits counts as listing too.
bool IsListingStrategy(int32_t strategy) { return (strategy & SPS_LISTING) != 0; }

// Simulcast layers are streams of their own, so there even the layers above 0 use a plain SPS and
// PPS.
bool IsScalableEnhancementLayer(const SLumoEncoderCtx& ctx, int32_t did) {
  const SEncParamExt& p = ctx.sParam.sParam;
  return did > 0 && did < p.iSpatialLayerNum && !p.bSimulcastAVC;
}

// Fills sSps and sPps for each spatial layer, and sSubsetSps for scalable enhancement layers. The
// loop has to start at layer 0, because the subset ids are counted from the base SPS's id. The
// sets are only prepared here; the Write functions emit them.
void InitParameterSets(SLumoEncoderCtx* ctx) {
  const SLumoSvcCodingParam& coding = ctx->sParam;
  const SEncParamExt& p = coding.sParam;
  CParametersetStrategy* strategy = ctx->pParametersetStrategy.get();
  const bool listing = IsListingStrategy(p.eSpsPpsIdStrategy);
  for (int32_t i = 0; i < p.iSpatialLayerNum; ++i) {
    SLayerParamConfig layer = LayerConfig(coding, i);
    const int32_t width = coding.sDependencyLayers[i].iActualWidth;
    const int32_t height = coding.sDependencyLayers[i].iActualHeight;
    const int32_t num_ref = p.iNumRefFrame < 1 ? 1 : p.iNumRefFrame;
    const bool cabac = p.iEntropyCodingModeFlag != 0;
    if (IsScalableEnhancementLayer(*ctx, i)) {
      // Subset SPSs have ids of their own: the first enhancement layer's is the base SPS's, so
      // that its PPS names an SPS also for a decoder that passes over subset SPSs; the PPS id
      // is the layer's index plus the strategy's offset, apart from the base layer's.
      const uint32_t subset_id =
          (ctx->sSps[0].uiSpsId + static_cast<uint32_t>(i) - 1) % MAX_SPS_COUNT;
      (void)InitSubsetSequenceParameterSet(&ctx->sSubsetSps[i], &layer, width, height, num_ref,
                                           subset_id, p.bEnableFrameCroppingFlag,
                                           p.iSpatialLayerNum, false);
      // Keeps the plain part of the subset SPS in sSps too, so sSps[i] is filled for each layer,
      // whichever path it took.
      ctx->sSps[i] = ctx->sSubsetSps[i].pSps;
      const uint32_t pps_id =
          (static_cast<uint32_t>(i) + strategy->GetCurrentPpsId(i)) % MAX_PPS_COUNT;
      (void)InitPictureParameterSet(&ctx->sPps[i], nullptr, &ctx->sSubsetSps[i], pps_id, cabac,
                                    true, true, false, p.bTrans8x8);
      ctx->sPps[i].iPicInitQp = 26;
      continue;
    }
    // A listing strategy answers with an index into the listed sets. A negative index, or a
    // strategy that does not list, leads to a separate SPS with an id from the strategy.
    const int32_t sps_index =
        listing ? strategy->InitSps(ctx->vListedSps.data(), ctx->vListedSubsetSps.data(), false,
                                    &layer, width, height, num_ref, 0, p.bEnableFrameCroppingFlag,
                                    p.iSpatialLayerNum, false)
                : -1;
    if (sps_index >= 0) {
      ctx->sSps[i] = ctx->vListedSps[sps_index];
    } else {
      const uint32_t sps_id = strategy->GetCurrentSpsId(i, i);
      (void)InitSequenceParameterSet(&ctx->sSps[i], &layer, width, height, num_ref, sps_id,
                                     p.bEnableFrameCroppingFlag, p.iSpatialLayerNum, false);
    }
    // PPSs are listed only under SPS_PPS_LISTING. A strategy that lists SPSs alone still builds a
    // PPS per layer below, with an id from GetCurrentPpsId.
    const int32_t pps_index =
        p.eSpsPpsIdStrategy == SPS_PPS_LISTING
            ? strategy->InitPps(ctx->vListedPps.data(), &ctx->sSps[i], nullptr, 0, cabac, false,
                                true, false, p.bTrans8x8)
            : -1;
    if (pps_index >= 0) {
      ctx->sPps[i] = ctx->vListedPps[pps_index];
    } else {
      const uint32_t pps_id = strategy->GetCurrentPpsId(i);
      (void)InitPictureParameterSet(&ctx->sPps[i], &ctx->sSps[i], nullptr, pps_id, cabac, false,
                                    true, false, p.bTrans8x8);
    }
    // Set after the PPS is built or copied, so both paths end with the same base: a slice of QP 30
    // then codes a delta of 4.
    ctx->sPps[i].iPicInitQp = 26;
  }
}

// Empties the output without releasing memory. Every layer record gets a NAL count of 0, but its
// old pointers remain, so a reader has to go by iLayerNum and the counts.
void ResetFrameOutput(SLumoEncoderCtx* ctx, FrameBsInfo* info) {
  ctx->iOutUsed = 0;
  ctx->iNalUsed = 0;
  info->iLayerNum = 0;
  info->eFrameType = videoFrameTypeSkip;
  info->iFrameSizeInBytes = 0;
  for (LayerBsInfo& layer : info->sLayerInfo) {
    layer.eFrameType = videoFrameTypeSkip;
    layer.iNalCount = 0;
  }
}

namespace {

// The NAL units from first_nal / first_byte on as one layer record of parameter sets.
int32_t CloseParameterSetRecord(SLumoEncoderCtx* ctx, FrameBsInfo* info, int32_t spatial_id,
                                int32_t first_nal, int32_t first_byte) {
  // Checked before the index is advanced, so a full record table is left untouched.
  if (info->iLayerNum >= MAX_LAYER_NUM_OF_FRAME) return 1;
  LayerBsInfo& layer = info->sLayerInfo[info->iLayerNum++];
  layer.uiTemporalId = 0;
  layer.uiSpatialId = static_cast<uint8_t>(spatial_id);
  layer.uiQualityId = 0;
  layer.eFrameType = videoFrameTypeIDR;
  layer.uiLayerType = 0;
  layer.iSubSeqId = 0;
  // The record covers everything appended since the caller noted its start: two NAL units of 20
  // and 8 bytes give a count of 2 and add 28 to the frame size.
  layer.iNalCount = ctx->iNalUsed - first_nal;
  layer.pNalLengthInByte = ctx->vNalLen.data() + first_nal;
  layer.pBsBuf = ctx->vOutBuffer.data() + first_byte;
  info->iFrameSizeInBytes += ctx->iOutUsed - first_byte;
  return 0;
}

}  // namespace

// Writes the sets of layer did as two records, or with a negative did those of all layers as one.
// Failure returns 1 and may leave NAL units already appended, so the caller has to drop the
// output.
int32_t WriteParameterSets(SLumoEncoderCtx* ctx, FrameBsInfo* info, int32_t did) {
  if (info->iLayerNum >= MAX_LAYER_NUM_OF_FRAME) return 1;
  const int32_t layers = ctx->sParam.sParam.iSpatialLayerNum;
  const int32_t first_layer = did >= 0 ? did : 0;
  const int32_t end_layer = did >= 0 ? did + 1 : layers;
  ctx->vRbspBuffer.resize(kParamSetRbspBytes);
  // Reserve the lengths first: the layer records point into the array.
  if (ReserveFrameNals(&ctx->vNalLen, info, ctx->iNalUsed, 2 * layers, 0) != 0) return 1;
  int32_t first_nal = ctx->iNalUsed;
  int32_t first_byte = ctx->iOutUsed;
  // The first pass writes the SPSs and the second the PPSs, so each PPS follows the SPS it refers
  // to. Three scalable layers with did -1 give one SPS, two subset SPSs and three PPSs, six NAL
  // units in a single record.
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (int32_t i = first_layer; i < end_layer; ++i) {
      SBitWriter bs;
      InitBits(&bs, ctx->vRbspBuffer.data(), kParamSetRbspBytes);
      const bool subset = IsScalableEnhancementLayer(*ctx, i);
      const int32_t written = pass == 1 ? WritePpsRbsp(&bs, ctx->sPps[i])
                              : subset  ? WriteSubsetSpsRbsp(&bs, ctx->sSubsetSps[i])
                                        : WriteSpsRbsp(&bs, ctx->sSps[i]);
      if (written != 0) return 1;
      const int32_t type = pass == 1 ? NAL_UNIT_PPS : subset ? NAL_UNIT_SUBSET_SPS : NAL_UNIT_SPS;
      // The reference idc is 3, the highest; H.264 does not allow 0 for parameter sets.
      if (AppendNal(ctx, type, 3, &bs) != 0) return 1;
    }
    // One layer's sets: the SPS and the PPS each a record of their own.
    if (did >= 0) {
      if (CloseParameterSetRecord(ctx, info, did, first_nal, first_byte) != 0) return 1;
      // Moves the start past the SPS, so the second record covers the PPS alone.
      first_nal = ctx->iNalUsed;
      first_byte = ctx->iOutUsed;
    }
  }
  return did >= 0 ? 0 : CloseParameterSetRecord(ctx, info, 0, first_nal, first_byte);
}

namespace {

// The listed sets: every listed SPS, then the PPSs, as two layer records or as one.
int32_t WriteListedSets(SLumoEncoderCtx* ctx, FrameBsInfo* info, bool one_record) {
  auto state = std::make_unique<SParaSetSavedState>();
  // The lists are read from a snapshot of the strategy's state, not from the context's own listed
  // arrays.
  ctx->pParametersetStrategy->SaveState(state.get());
  const bool pps_listed = ctx->sParam.sParam.eSpsPpsIdStrategy == SPS_PPS_LISTING;
  // At least one SPS is written even if the strategy reports none, and the upper bound keeps k
  // inside the table.
  const int32_t sps_count = std::clamp(state->iSpsNum, 1, MAX_SPS_COUNT);
  // Without listed PPSs only the PPS of layer 0 is written.
  const int32_t pps_count = pps_listed ? std::clamp(state->iPpsNum, 1, MAX_PPS_COUNT) : 1;
  if (ReserveFrameNals(&ctx->vNalLen, info, ctx->iNalUsed, sps_count + pps_count, 0) != 0) {
    return 4;
  }
  ctx->vRbspBuffer.resize(kParamSetRbspBytes);
  int32_t first_nal = ctx->iNalUsed;
  int32_t first_byte = ctx->iOutUsed;
  for (int32_t pass = 0; pass < 2; ++pass) {
    // With two records each pass starts a new span; with one, the start stays at the first SPS.
    if (!one_record) {
      first_nal = ctx->iNalUsed;
      first_byte = ctx->iOutUsed;
    }
    for (int32_t k = 0; k < (pass == 0 ? sps_count : pps_count); ++k) {
      SBitWriter bs;
      InitBits(&bs, ctx->vRbspBuffer.data(), kParamSetRbspBytes);
      // Works on a copy, so setting the initial QP changes neither the snapshot nor the context.
      SLumoPps pps = pps_listed ? state->sPps[k] : ctx->sPps[0];
      pps.iPicInitQp = ctx->sPps[0].iPicInitQp;  // what the slices' QP deltas are taken from
      const int32_t written =
          pass == 0 ? WriteSpsRbsp(&bs, state->sSps[k]) : WritePpsRbsp(&bs, pps);
      if (written != 0) return 4;
      if (AppendNal(ctx, pass == 0 ? NAL_UNIT_SPS : NAL_UNIT_PPS, 3, &bs) != 0) return 4;
    }
    // Leaves the span open after the SPSs, so the record closed after the second pass holds both
    // kinds.
    if (one_record && pass == 0) continue;
    if (info->iLayerNum >= MAX_LAYER_NUM_OF_FRAME) {
      LumoLog(ctx->pLog, LUMO_LOG_LEVEL_ERROR,
              "WriteSavcParaset(), iLayerNum(%d) > MAX_LAYER_NUM_OF_FRAME(%d)!", info->iLayerNum,
              MAX_LAYER_NUM_OF_FRAME);
      return 4;
    }
    if (CloseParameterSetRecord(ctx, info, 0, first_nal, first_byte) != 0) return 4;
  }
  return 0;
}

}  // namespace

// Gives the SPSs and the PPSs a layer record each, and returns 4 on failure.
int32_t WriteSavcParasetListing(SLumoEncoderCtx* ctx, FrameBsInfo* info) {
  return WriteListedSets(ctx, info, false);
}

int32_t WriteAllParameterSets(SLumoEncoderCtx* ctx, FrameBsInfo* info) {
  if (IsListingStrategy(ctx->sParam.sParam.eSpsPpsIdStrategy)) {
    // Folds the listing writer's 4 into 1, so both branches report failure with the same value.
    return WriteListedSets(ctx, info, true) == 0 ? 0 : 1;
  }
  return WriteParameterSets(ctx, info, -1);
}

// Sets *out only when every step has succeeded. On failure it returns 1, the partly built context
// is destroyed and the caller's pointer keeps its value.
int32_t LumoInitEncoderExt(const SLogContext* log, const SEncParamExt& param, int32_t cpu_cores,
                           std::unique_ptr<SLumoEncoderCtx>* out) {
  auto ctx = std::make_unique<SLumoEncoderCtx>();
  ctx->pLog = log;
  ctx->iCpuCores = cpu_cores;
  InitCodingParam(&ctx->sParam, param, cpu_cores);
  if (ParamValidationExt(log, &ctx->sParam, cpu_cores) != 0) return 1;
  // Must come before rate control and the parameter sets, which read the layers' temporal settings
  // and output frame rates.
  const int32_t temporal = DetermineTemporalSettings(&ctx->sParam);
  if (temporal != 0) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR,
            "LumoInitEncoderExt(), DetermineTemporalSettings failed return %d (check in/out frame "
            "rate and temporal layer setting! -- in/out = 2^x, x <= temppral_layer_num)",
            temporal);
    return 1;
  }
  ctx->pMemAlign = std::make_unique<CountingAllocator>(16);
  if (InitRateControl(ctx.get()) != 0) return 1;
  const SEncParamExt& p = ctx->sParam.sParam;
  ctx->pParametersetStrategy =
      CreateParametersetStrategy(p.eSpsPpsIdStrategy, p.bSimulcastAVC, p.iSpatialLayerNum);
  if (ctx->pParametersetStrategy == nullptr) return 1;
  InitParameterSets(ctx.get());
  // Room for the largest coded picture: uncompressed 4:2:0 plus headers, per layer.
  int64_t bytes = 4096;
  for (int32_t i = 0; i < p.iSpatialLayerNum; ++i) {
    const int64_t mbs = static_cast<int64_t>((p.sSpatialLayers[i].iVideoWidth + 15) >> 4) *
                        ((p.sSpatialLayers[i].iVideoHeight + 15) >> 4);
    // Allows 600 bytes per macroblock, where raw 8-bit 4:2:0 takes 384. One layer of 320x240 has
    // 20 * 15 = 300 macroblocks, so the buffer gets 4096 + 180000 + 1024 = 185120 bytes.
    bytes += mbs * 400 * 3 / 2 + 1024;
  }
  ctx->vOutBuffer.resize(static_cast<size_t>(bytes));
  // Only a starting size; ReserveFrameNals makes more room when a frame needs it.
  ctx->vNalLen.resize(16);
  // Runs last, when the parameters, rate control, parameter sets and buffers in the context are
  // ready.
  if (InitLayerCoder(ctx.get()) != 0) return 1;
  *out = std::move(ctx);
  return 0;
}

}  // namespace lumo
