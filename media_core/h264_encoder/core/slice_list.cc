/*
 * Puts a picture's slice records into writing order and keeps the frame's NAL length list large
 * enough while pointers into it stay valid. Records are first marked spare, then numbered by the
 * coding threads, then ordered once. Growth goes through one function that moves the layer
 * pointers along with the storage.
 */
#include "media_core/h264_encoder/core/slice_list.h"

#include <algorithm>
#include <cstdint>

#include "media_core/h264_encoder/core/slice_segment.h"

namespace lumo {

void ResetSliceBuffers(SEncSlice* const* records, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (records[i] != nullptr) records[i]->iSliceIdx = -1;
  }
}

int32_t ReOrderSliceInLayer(uint32_t slice_mode, const int32_t* coded, int32_t partitions,
                            SEncSlice* const* records, int32_t count, int32_t slice_count,
                            std::vector<SEncSlice*>* ordered) {
  if (ordered == nullptr || (count > 0 && records == nullptr) || slice_count < 0) return 4;
  const bool size_limited = slice_mode == SM_SIZELIMITED_SLICE;
  int32_t divisor = 1;
  // One entry for each partition, which is why more than four are refused below.
  int32_t first_of[4] = {};
  if (size_limited) {
    if (partitions < 0 || partitions > 4 || (partitions > 0 && coded == nullptr)) return 4;
    if (partitions == 0 && slice_count != 0) return 4;
    int32_t sum = 0;
    for (int32_t p = 0; p < partitions; ++p) {
      first_of[p] = sum;
      sum += coded[p];
    }
    if (sum != slice_count) return 4;
    divisor = std::max(1, partitions);
  }
  ordered->assign(static_cast<size_t>(slice_count), nullptr);
  std::vector<SEncSlice*> spare;
  for (int32_t i = 0; i < count; ++i) {
    SEncSlice* slice = records[i];
    if (slice == nullptr) return 4;
    if (slice->iSliceIdx < 0) {
      spare.push_back(slice);
      continue;
    }
    const int32_t g = slice->iSliceIdx;
    // With coded = {3, 2}, first_of is {0, 3}: slice 3 belongs to partition 1 as its second slice
    // and gets 3 / 2 + 3 = 4.
    const int32_t index = size_limited ? g / divisor + first_of[g % divisor] : g;
    // A partition's slice numbered past what it coded lands on another partition's place.
    if (size_limited && g / divisor >= coded[g % divisor]) return 4;
    if (index >= slice_count || (*ordered)[index] != nullptr) return 4;
    // The number is replaced in the record itself, so the function must not run twice on the same
    // picture: the new numbers would be taken for interleaved ones. After an error some records
    // may already carry new numbers.
    slice->iSliceIdx = index;
    (*ordered)[index] = slice;
  }
  for (SEncSlice* slice : *ordered) {
    if (slice == nullptr) return 4;
  }
  ordered->insert(ordered->end(), spare.begin(), spare.end());
  return 0;
}

int32_t FrameBsRealloc(std::vector<int32_t>* nal_lengths, FrameBsInfo* info, int32_t extra) {
  if (nal_lengths == nullptr || info == nullptr) return 16;
  // Where each record points, as an offset into the list (records elsewhere stay).
  const uintptr_t old_base = reinterpret_cast<uintptr_t>(nal_lengths->data());
  const uintptr_t old_end = old_base + nal_lengths->size() * sizeof(int32_t);
  const int32_t layers = std::clamp(info->iLayerNum, 0, MAX_LAYER_NUM_OF_FRAME);
  size_t offsets[MAX_LAYER_NUM_OF_FRAME] = {};
  bool inside[MAX_LAYER_NUM_OF_FRAME] = {};
  for (int32_t l = 0; l < layers; ++l) {
    // Addresses are compared as integers because a record may point into an unrelated array, where
    // ordering raw pointers is unspecified.
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->sLayerInfo[l].pNalLengthInByte);
    // The end itself counts as inside, so a layer placed just past the last length, with nothing
    // stored yet, moves too. The test for a zero base keeps null records of an empty list from
    // matching.
    inside[l] = old_base != 0 && at >= old_base && at <= old_end;
    if (inside[l]) offsets[l] = (at - old_base) / sizeof(int32_t);
  }
  // May move the storage, so the offsets had to be taken before this line.
  nal_lengths->resize(nal_lengths->size() + static_cast<size_t>(std::max(1, extra)), 0);
  for (int32_t l = 0; l < layers; ++l) {
    if (inside[l]) info->sLayerInfo[l].pNalLengthInByte = nal_lengths->data() + offsets[l];
  }
  return 0;
}

int32_t ReserveFrameNals(std::vector<int32_t>* nal_lengths, FrameBsInfo* info, int32_t used,
                         int32_t needed, int32_t max_slices) {
  if (nal_lengths == nullptr) return 16;
  // For 4 used, 8 needed and a list of 10, 2 are missing; max_slices = 35 then grows it by 37.
  const int32_t missing = used + needed - static_cast<int32_t>(nal_lengths->size());
  if (missing <= 0) return 0;
  return FrameBsRealloc(nal_lengths, info, missing + std::max(0, max_slices));
}

}  // namespace lumo
