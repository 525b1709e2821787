// The mode decision of a macroblock of a scalable stream's top layer that may take its motion
// from the layer below: the ordinary P decision, then, where the collocated base macroblock
// moves as one block, the base vector doubled as a 16x16 macroblock that writes neither its type
// nor its vector (base_mode_flag) when that costs no more than the decision's own 16x16; where
// the layer below coded intra, an intra macroblock too, without a motion search.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_MB_BASE_LAYER_H_
#define MEDIA_CORE_H264_ENCODER_CORE_MB_BASE_LAYER_H_

#include <cstdint>

#include "media_core/h264_encoder/core/dq_layer.h"
#include "media_core/h264_encoder/core/mb_cache.h"
#include "media_core/h264_encoder/core/slice_record.h"

namespace lumo {

// The macroblock of the layer below at mb's place when layer is twice its size both ways
// (null otherwise).
const SMB* CollocatedBaseMb(const SDqLayer& layer, const SMB& mb);

// The motion a decoder infers for macroblock mb of layer from the collocated macroblock of the
// layer below (twice smaller both ways): its vector doubled, when that macroblock is inter (or
// P_Skip) with one vector and reference index 0 throughout. False otherwise (intra, split
// motion, another reference, no layer below, not twice the size).
bool InferBaseLayerMotion(const SDqLayer& layer, const SMB& mb, SMVUnitXY* mv);

// The decision entry of such a layer's P slices (the loops install it): over an intra (or intra
// block copy) base macroblock the layer's own intra 16x16 unless P_Skip is chosen; else as
// above. Non-zero when the macroblock became P_Skip. Sets mb->bBaseModeFlag when the macroblock is
// coded with the inferred motion.
int32_t DecideMbWithBaseLayer(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache,
                              int32_t lambda);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_MB_BASE_LAYER_H_
