/*
 * Turns one input frame into the list of pictures the spatial layers code. BuildLayerPictures gets
 * all fits from ComputeLayerSizes, then walks the layers upwards; ScaleSource makes each lower
 * picture straight from the input, not from the layer above. Scaled samples live in the layer
 * coder's buffer, so a returned picture points at memory that the next scaling for that layer
 * overwrites.
 */
#include "media_core/h264_encoder/core/layer_pictures.h"

#include <algorithm>
#include <cstring>

#include "media_core/h264_encoder/core/layer_coder.h"
#include "media_core/h264_encoder/processing/vp_downsample.h"
#include "media_core/h264_encoder/processing/vp_kernels.h"

namespace lumo {
namespace {

// Sets a width x height plane to value outside its top left x0 x y0 area.
void FillPlane(uint8_t* plane, int32_t stride, int32_t x0, int32_t y0, int32_t width,
               int32_t height, uint8_t value) {
  for (int32_t y = 0; y < height; ++y) {
    const int32_t from = y < y0 ? x0 : 0;
    // A row the kept area covers fully is skipped; memset takes an unsigned size, so a negative
    // count would become huge.
    if (from < width) {
      std::memset(plane + static_cast<size_t>(y) * stride + from, value, width - from);
    }
  }
}

// The input at fit's size in the top left of a width x height picture in the layer coder's
// buffer; the rest black.
SSourcePicture ScaleSource(const SSourcePicture& source, SLayerCoder* lc, int32_t width,
                           int32_t height, const SLayerSize& fit) {
  const int32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  // The three planes lie back to back without padding; chroma rounds up, so a 5 x 5 picture takes
  // 25 + 2 * 9 samples.
  lc->vScaledSource.resize(static_cast<size_t>(width) * height + 2 * static_cast<size_t>(cw) * ch);
  SSourcePicture out = source;
  out.iPicWidth = width;
  out.iPicHeight = height;
  out.pData[0] = lc->vScaledSource.data();
  out.pData[1] = out.pData[0] + static_cast<size_t>(width) * height;
  out.pData[2] = out.pData[1] + static_cast<size_t>(cw) * ch;
  out.iStride[0] = width;
  out.iStride[1] = out.iStride[2] = cw;
  // An odd input's last column and row are not coded.
  const int32_t in_w = source.iPicWidth & ~1, in_h = source.iPicHeight & ~1;
  for (int32_t plane = 0; plane < 3; ++plane) {
    const int32_t sw = plane == 0 ? in_w : in_w / 2, sh = plane == 0 ? in_h : in_h / 2;
    const int32_t dw = plane == 0 ? fit.iWidth : (fit.iWidth + 1) / 2;
    const int32_t dh = plane == 0 ? fit.iHeight : (fit.iHeight + 1) / 2;
    // Decided per plane: from an input width of 1282 to a fit of 641 luma is an exact half, but
    // chroma goes from 641 to 321 and is interpolated.
    if (sw == 2 * dw && sh == 2 * dh) {
      VpDownsampleHalfC(out.pData[plane], out.iStride[plane], source.pData[plane],
                        source.iStride[plane], dw, dh);
    } else {
      VpDownsampleBilinearAccurateC(out.pData[plane], out.iStride[plane], dw, dh,
                                    source.pData[plane], source.iStride[plane], sw, sh);
    }
    // An odd fit loses its last column or row: of 45 rows 44 luma and 22 chroma rows stay, so the
    // black starts at the same place in all planes.
    const int32_t keep_w = plane == 0 ? fit.iWidth & ~1 : fit.iWidth / 2;
    const int32_t keep_h = plane == 0 ? fit.iHeight & ~1 : fit.iHeight / 2;
    FillPlane(out.pData[plane], out.iStride[plane], keep_w, keep_h, plane == 0 ? width : cw,
              plane == 0 ? height : ch, plane == 0 ? 0 : 128);
  }
  return out;
}

}  // namespace

bool ComputeLayerSizes(int32_t input_width, int32_t input_height, const SSpatialLayerConfig* layers,
                       int32_t layer_num, SLayerSize* out) {
  const int64_t in_w = input_width & ~1, in_h = input_height & ~1;
  const int32_t count = std::min(layer_num, static_cast<int32_t>(MAX_SPATIAL_LAYER_NUM));
  for (int32_t did = count - 1; did >= 0; --did) {
    const int64_t w = layers[did].iVideoWidth, h = layers[did].iVideoHeight;
    int64_t fit_w = w, fit_h = h;
    // Cross products compare the ratios without division: 1280 x 720 into 640 x 480 gives 614400 >
    // 460800, so the height becomes 720 * 640 / 1280 = 360. Equal ratios take the other branch,
    // which yields the layer's own width.
    if (in_w * h > in_h * w) {
      fit_h = in_w > 0 ? in_h * w / in_w : 0;  // wider than the layer: its width sets the ratio
    } else {
      fit_w = in_h > 0 ? in_w * h / in_h : 0;
    }
    out[did].iWidth = static_cast<int32_t>(std::max<int64_t>(4, fit_w));
    out[did].iHeight = static_cast<int32_t>(std::max<int64_t>(4, fit_h));
  }
  // Without layers there is no top one to index.
  if (count <= 0) return false;
  const SSpatialLayerConfig& top = layers[count - 1];
  return top.iVideoWidth < in_w || top.iVideoHeight < in_h;
}

int32_t BuildLayerPictures(SLumoEncoderCtx* ctx, const SSourcePicture& source, SLayerPicture* out) {
  const SEncParamExt& p = ctx->sParam.sParam;
  const int32_t top = p.iSpatialLayerNum - 1;
  const int32_t gop = static_cast<int32_t>(std::max(1u, ctx->sParam.uiGopSize));
  SLayerSize fit[MAX_SPATIAL_LAYER_NUM];
  ComputeLayerSizes(source.iPicWidth, source.iPicHeight, p.sSpatialLayers, p.iSpatialLayerNum, fit);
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
    // Entries are packed, so once a layer is left out the position differs from the layer number
    // and iDid has to tell it.
    out[count].iDid = did;
    out[count].sSource =
        did == top ? source : ScaleSource(source, lc, cfg.iVideoWidth, cfg.iVideoHeight, fit[did]);
    ++count;
  }
  return count;
}

}  // namespace lumo
