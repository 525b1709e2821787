// The pictures one input frame gives the spatial layers: which layers code at this frame and
// the input at each one's size.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_LAYER_PICTURES_H_
#define MEDIA_CORE_H264_ENCODER_CORE_LAYER_PICTURES_H_

#include <cstdint>

#include "media_core/h264_encoder/core/codec_api.h"
#include "media_core/h264_encoder/core/encoder_context.h"

namespace lumo {

struct SLayerPicture {
  int32_t iDid = 0;
  SSourcePicture sSource{};  // the input at the layer's size
};

// The layers to code at this frame, lowest first, into out (up to MAX_SPATIAL_LAYER_NUM): the
// top layer takes the input as it is, each lower one the input scaled to its size into its
// layer coder's buffer (exact halves by 2x2 averaging, other ratios by bilinear
// interpolation). A simulcast layer below the input's frame rate is due only at the pictures
// its temporal table gives a level; at the others its place in the GOP moves on and it is left
// out. Returns the number of layers, -1 when a layer has no coder.
int32_t BuildLayerPictures(SLumoEncoderCtx* ctx, const SSourcePicture& source, SLayerPicture* out);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_LAYER_PICTURES_H_
