// Setting up the macroblock cache for the next macroblock: plane pointers into the source,
// reconstructed and reference pictures, the neighbours' intra modes, non-zero counts, vectors
// and reference indices, and the macroblock's motion-vector range.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_MB_CACHE_SETUP_H_
#define MEDIA_CORE_H264_ENCODER_CORE_MB_CACHE_SETUP_H_

#include <cstdint>

#include "media_core/h264_encoder/core/dq_layer.h"
#include "media_core/h264_encoder/core/mb_cache.h"
#include "media_core/h264_encoder/core/slice_record.h"

namespace lumo {

// Motion-vector range of a macroblock in full samples (minimum inclusive, maximum exclusive in
// the searches), and the one that keeps a search inside its slice.
struct SMvRange {
  int16_t iMinX, iMinY, iMaxX, iMaxY;
};
struct SMbMvRanges {
  SMvRange sPicture;
  SMvRange sSlice;
  bool bSliceRangeValid;
};

// Neighbour flags of a macroblock of the slice that starts at first_mb (a neighbour in another
// slice is not available). Slices are runs of macroblocks in raster order, so a neighbour, which
// always comes earlier, is in the slice when it does not come before first_mb: the slice map,
// which other slice threads may be rewriting, is not read.
uint8_t ComputeMbNeighbourAvail(const SDqLayer* layer, int32_t mb_xy, int32_t first_mb);
// Loads the neighbours' intra modes, non-zero counts, vectors and reference indices.
void LoadMbNeighbourCache(SMbCache* cache, const SMB* mb, const SDqLayer* layer);
// Resets the current macroblock's entries of the vector cache (before a partition is predicted).
void ResetMbMvCache(SMbCache* cache);
void SetMbCachePointers(SEncCtx* ctx, SMB* mb, SMbCache* cache, int32_t slice_first_mb);
// Reference pointers and the vector ranges of an inter macroblock.
void SetMbInterCache(SEncCtx* ctx, SMbCache* cache, SMB* mb, const SEncSlice* slice,
                     SMbMvRanges* ranges);
// Points the cache's reference planes at a reference picture.
void SetMbRefPointers(SMbCache* cache, const SMB* mb, const SEncPicture* ref);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_MB_CACHE_SETUP_H_
