#include "media_core/h264_encoder/core/layer_pictures.h"

#include <algorithm>

#include "media_core/h264_encoder/core/layer_coder.h"
#include "media_core/h264_encoder/processing/vp_downsample.h"
#include "media_core/h264_encoder/processing/vp_kernels.h"

namespace lumo {
namespace {

SSourcePicture ScaleSource(const SSourcePicture& source, SLayerCoder* lc, int32_t width,
                           int32_t height) {
  const int32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  lc->vScaledSource.resize(static_cast<size_t>(width) * height + 2 * static_cast<size_t>(cw) * ch);
  SSourcePicture out = source;
  out.iPicWidth = width;
  out.iPicHeight = height;
  out.pData[0] = lc->vScaledSource.data();
  out.pData[1] = out.pData[0] + static_cast<size_t>(width) * height;
  out.pData[2] = out.pData[1] + static_cast<size_t>(cw) * ch;
  out.iStride[0] = width;
  out.iStride[1] = out.iStride[2] = cw;
  for (int32_t plane = 0; plane < 3; ++plane) {
    const int32_t sw = plane == 0 ? source.iPicWidth : (source.iPicWidth + 1) / 2;
    const int32_t sh = plane == 0 ? source.iPicHeight : (source.iPicHeight + 1) / 2;
    const int32_t dw = plane == 0 ? width : cw, dh = plane == 0 ? height : ch;
    if (sw == 2 * dw && sh == 2 * dh) {
      VpDownsampleHalfC(out.pData[plane], out.iStride[plane], source.pData[plane],
                        source.iStride[plane], dw, dh);
    } else {
      VpDownsampleBilinearAccurateC(out.pData[plane], out.iStride[plane], dw, dh,
                                    source.pData[plane], source.iStride[plane], sw, sh);
    }
  }
  return out;
}

}  // namespace

int32_t BuildLayerPictures(SLumoEncoderCtx* ctx, const SSourcePicture& source, SLayerPicture* out) {
  const SEncParamExt& p = ctx->sParam.sParam;
  const int32_t top = p.iSpatialLayerNum - 1;
  const int32_t gop = static_cast<int32_t>(std::max(1u, ctx->sParam.uiGopSize));
  int32_t count = 0;
  for (int32_t did = 0; did <= top; ++did) {
    SLayerCoder* lc = LayerCoderOf(ctx, did);
    if (lc == nullptr) return -1;
    SSpatialLayerInternal& internal = ctx->sParam.sDependencyLayers[did];
    if (p.bSimulcastAVC && internal.uiCodingIdx2TemporalId[internal.iCodingIndex % gop] == 0xff) {
      ++internal.iCodingIndex;
      continue;
    }
    const SSpatialLayerConfig& cfg = p.sSpatialLayers[did];
    out[count].iDid = did;
    out[count].sSource =
        did == top ? source : ScaleSource(source, lc, cfg.iVideoWidth, cfg.iVideoHeight);
    ++count;
  }
  return count;
}

}  // namespace lumo
