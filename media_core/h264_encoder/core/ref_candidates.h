// The choice of the long-term pictures the screen-content analysis compares a picture with:
// which of the pictures the decoder holds it may refer to, and in which order they are tried.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_REF_CANDIDATES_H_
#define MEDIA_CORE_H264_ENCODER_CORE_REF_CANDIDATES_H_

#include <cstdint>
#include <vector>

#include "media_core/h264_encoder/core/ltr_marking.h"

namespace lumo {

// A picture the decoder holds, as the candidate choice sees it.
struct SHeldPicture {
  int32_t iSlot = -1;       // its reconstruction slot
  bool bUsedAsRef = false;  // still a reference (a marking the receiver lost is not)
  bool bIsLongRef = false;
  bool bConfirmed = false;  // the receiver has confirmed its long-term marking
  uint8_t uiTemporalId = 0;
  int32_t iLongTermIdx = -1;  // -1: short-term
  int32_t iFrameNum = 0;
};

// The long-term candidates of a picture of temporal level `level` among `held` (newest first):
// with confirmed_only the confirmed long-term pictures, else every long-term picture a receiver
// that keeps the levels up to `level` holds: a confirmed one, one of level 0 for a level-0
// picture, or one of a lower level. The picture with long-term index `preferred_idx` (the one
// the level refers to unless told otherwise) comes first, marked preferred; the others follow
// newest first. The count of confirmed candidates into *confirmed_count.
std::vector<SRefCandidate> CollectRefCandidatesLtr(const std::vector<SHeldPicture>& held,
                                                   int32_t level, int32_t preferred_idx,
                                                   bool confirmed_only, int32_t* confirmed_count);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_REF_CANDIDATES_H_
