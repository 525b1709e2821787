// The bookkeeping around a layer's slice records while a picture is coded: the records of a
// size-limited picture put into the order they are written in (each slice thread codes its own
// partition's slices, numbered partition by partition in turn), and the frame's list of NAL
// lengths grown while the frame is written, with the layer records that point into it moved
// along. Pure functions over the caller's records; thread-compatible.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_SLICE_LIST_H_
#define MEDIA_CORE_H264_ENCODER_CORE_SLICE_LIST_H_

#include <cstdint>
#include <vector>

#include "media_core/h264_encoder/core/codec_api.h"
#include "media_core/h264_encoder/core/slice_record.h"

namespace lumo {

// Marks every record as spare (iSliceIdx -1) before a picture's slices are taken from them.
void ResetSliceBuffers(SEncSlice* const* records, int32_t count);

// The coded slices of a picture in writing order. records holds every slice record of the
// layer, partition by partition (spare ones have iSliceIdx -1); coded[p] is the number of slices
// partition p coded. With size-limited slicing (mode 3) partition p numbered its slices p,
// p + P, p + 2P, ... (P = partitions): slice g becomes g / P + the slices of the partitions
// before g % P, so that each partition's slices follow one another; other modes keep the
// numbers (one partition). *ordered gets the coded records by their new numbers, then the spare
// ones. 0, or 4 when the records do not add up: a number outside the picture's slice_count or
// given twice, coded counts that do not sum to slice_count, or a partition's slice missing.
[[nodiscard]] int32_t ReOrderSliceInLayer(uint32_t slice_mode, const int32_t* coded,
                                          int32_t partitions, SEncSlice* const* records,
                                          int32_t count, int32_t slice_count,
                                          std::vector<SEncSlice*>* ordered);

// Grows the frame's NAL lengths by extra entries (at least one) and points the frame's layer
// records that lie in them (info->sLayerInfo[0 .. iLayerNum - 1]) at their place in the grown
// array. 0, or 16 without a list or frame.
[[nodiscard]] int32_t FrameBsRealloc(std::vector<int32_t>* nal_lengths, FrameBsInfo* info,
                                     int32_t extra);

// Makes room for `needed` more NAL lengths after the `used` ones: FrameBsRealloc by what is
// missing and a layer's worth of slices more (max_slices) when the list is too short. 0, or the
// error of FrameBsRealloc.
[[nodiscard]] int32_t ReserveFrameNals(std::vector<int32_t>* nal_lengths, FrameBsInfo* info,
                                       int32_t used, int32_t needed, int32_t max_slices);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_SLICE_LIST_H_
