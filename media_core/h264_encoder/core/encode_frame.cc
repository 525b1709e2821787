/*
 * Takes one source picture through checking, timestamping and coding, and leaves the result in the
 * caller's frame record. LumoEncoderEncodeExt clears the output, has CheckSourcePicture reject
 * unreadable input, settles the timestamp and then hands over to CodeLayerPicture. ForceCodingIDR
 * works apart from that path: it only resets counters and sets flags in the context, so it has to
 * run before the picture it is meant for.
 */
#include "media_core/h264_encoder/core/encode_frame.h"

#include "media_core/h264_encoder/common/nal_unit.h"
#include "media_core/h264_encoder/core/layer_coder.h"

namespace lumo {

int32_t CheckSourcePicture(const SLogContext* log, const SSourcePicture& source, int32_t width,
                           int32_t height) {
  if (source.iPicWidth != width || source.iPicHeight != height) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR,
            "LumoEncoderEncodeExt(), source picture %dx%d differs from the configured %dx%d",
            source.iPicWidth, source.iPicHeight, width, height);
    return ENC_RETURN_INVALID_PARAMSET;
  }
  // Chroma is half as wide, rounded up: a width of 5 needs 3 samples per chroma row.
  const int32_t chroma_width = (width + 1) / 2;
  const int32_t needed[3] = {width, chroma_width, chroma_width};
  for (int32_t plane = 0; plane < 3; ++plane) {
    if (source.pData[plane] == nullptr || source.iStride[plane] < needed[plane]) {
      LumoLog(log, LUMO_LOG_LEVEL_ERROR,
              "LumoEncoderEncodeExt(), plane %d unreadable: data %p, stride %d for width %d", plane,
              static_cast<const void*>(source.pData[plane]), source.iStride[plane], needed[plane]);
      return ENC_RETURN_INVALID_PARAMSET;
    }
  }
  return 0;
}

int64_t SynthesiseTimestamp(int64_t previous, int64_t input, float frame_rate) {
  // A previous value of -1 means there is none yet, so a first input of 0 is kept. Later, an input
  // of 0 or one that does not advance is replaced: after 100, another 100 at 30 fps becomes 100 +
  // 33 = 133.
  if (previous >= input || (previous != -1 && input == 0)) {
    return previous + static_cast<int32_t>(1000 / (frame_rate > 0 ? frame_rate : 30));
  }
  return input;
}

int32_t ForceCodingIDR(SLumoEncoderCtx* ctx, int32_t did) {
  if (ctx == nullptr) return 1;
  SLumoSvcCodingParam& coding = ctx->sParam;
  // Only simulcast layers can restart alone; in other streams a valid did still restarts every
  // layer.
  const bool one = coding.sParam.bSimulcastAVC && did >= 0 && did < MAX_SPATIAL_LAYER_NUM;
  for (int32_t i = 0; i < MAX_SPATIAL_LAYER_NUM; ++i) {
    if (one && i != did) continue;
    SSpatialLayerInternal& layer = coding.sDependencyLayers[i];
    layer.iCodingIndex = 0;
    layer.iFrameIndex = 0;
    layer.iPOC = 0;
    layer.iFrameNum = 0;
    layer.bEncCurFrmAsIdrFlag = true;
  }
  // The encoder-wide flag is set even when just one layer restarts.
  coding.bEncCurFrmAsIdrFlag = true;
  if (one) {
    LumoLog(ctx->pLog, LUMO_LOG_LEVEL_INFO, "ForceCodingIDR(iDid %d)at InputFrameCount=%d\n", did,
            ctx->uiInputFrameCount);
  } else {
    LumoLog(ctx->pLog, LUMO_LOG_LEVEL_INFO, "ForceCodingIDR(iDid 0-%d)at InputFrameCount=%d\n",
            coding.sParam.iSpatialLayerNum - 1, ctx->uiInputFrameCount);
  }
  return 0;
}

int32_t LumoEncoderEncodeExt(SLumoEncoderCtx* ctx, FrameBsInfo* info,
                             const SSourcePicture* source) {
  if (ctx == nullptr || info == nullptr || source == nullptr) return 1;
  // Comes before the checks that can fail, so a rejected picture leaves an empty record of type
  // skip, not the last picture's output.
  ResetFrameOutput(ctx, info);
  const SEncParamExt& p = ctx->sParam.sParam;
  const int32_t top = p.iSpatialLayerNum - 1;
  const int32_t checked = CheckSourcePicture(ctx->pLog, *source, p.sSpatialLayers[top].iVideoWidth,
                                             p.sSpatialLayers[top].iVideoHeight);
  // Leaves before the timestamp and the input count change, so a rejected picture does not advance
  // either of them.
  if (checked != 0) return checked;
  info->uiTimeStamp = SynthesiseTimestamp(ctx->iLastTimestamp, source->uiTimeStamp,
                                          ctx->sParam.sDependencyLayers[top].fOutputFrameRate);
  ctx->iLastTimestamp = info->uiTimeStamp;
  ++ctx->uiInputFrameCount;
  if (ctx->pLayerCoder == nullptr) return ENC_RETURN_UNEXPECTED;
  const int32_t coded = CodeLayerPicture(ctx, *source, info);
  if (coded != 0) {
    // Drops whatever layers were written before the failure, so the caller gets no partial access
    // unit. The timestamp and input count stay advanced.
    ResetFrameOutput(ctx, info);
    return coded;
  }
  if (info->eFrameType == videoFrameTypeSkip) return 0;
  LumoLog(ctx->pLog, LUMO_LOG_LEVEL_DEBUG,
          "LumoEncoderEncodeExt() OutputInfo iLayerNum = %d,iFrameSize = %d", info->iLayerNum,
          info->iFrameSizeInBytes);
  for (int32_t i = 0; i < info->iLayerNum; ++i) {
    const LayerBsInfo& layer = info->sLayerInfo[i];
    LumoLog(ctx->pLog, LUMO_LOG_LEVEL_DEBUG,
            "LumoEncoderEncodeExt() OutputInfo iLayerId = %d,iNalType = %d,iNalCount = %d, first "
            "Nal Length=%d,uiSpatialId = %d,uiTemporalId = %d,iSubSeqId = %d",
            i, layer.uiLayerType, layer.iNalCount,
            layer.iNalCount > 0 ? layer.pNalLengthInByte[0] : 0, layer.uiSpatialId,
            layer.uiTemporalId, layer.iSubSeqId);
  }
  return 0;
}

}  // namespace lumo
