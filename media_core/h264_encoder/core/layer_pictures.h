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

// The size at which the input shows in a layer with its aspect ratio kept.
struct SLayerSize {
  int32_t iWidth = 0;
  int32_t iHeight = 0;
};

// For each of the `layer_num` layers (at most MAX_SPATIAL_LAYER_NUM) the size at which the
// input, its width and height first rounded down to even as they are coded, fits the layer:
// the dimension in which the input is relatively larger takes the layer's size, the other the
// input's times the same ratio (rounded down), each at least 4. An input of the layer's aspect
// ratio fills it exactly. Returns whether the top layer is smaller than the input in either
// dimension.
bool ComputeLayerSizes(int32_t input_width, int32_t input_height, const SSpatialLayerConfig* layers,
                       int32_t layer_num, SLayerSize* out);

// The layers to code at this frame, lowest first, into out (up to MAX_SPATIAL_LAYER_NUM): the
// top layer takes the input as it is, each lower one the input scaled into its layer coder's
// buffer at the size ComputeLayerSizes gives (exact halves by 2x2 averaging, other ratios by
// bilinear interpolation), the rest of the layer's picture beyond that size rounded down to
// even black (luma 0, chroma 128), so an input of another aspect ratio is not distorted. A
// simulcast layer below the input's frame rate is due only at the pictures its temporal table gives
// a level; at the others its place in the GOP moves on and it is left out. Returns the number of
// layers, -1 when a layer has no coder.
int32_t BuildLayerPictures(SLumoEncoderCtx* ctx, const SSourcePicture& source, SLayerPicture* out);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_LAYER_PICTURES_H_
