/*
 * Filters the held pictures down to usable long-term references in one pass that keeps their
 * order, then puts the preferred one in front.
 */
#include "media_core/h264_encoder/core/ref_candidates.h"

namespace lumo {

std::vector<SRefCandidate> CollectRefCandidatesLtr(const std::vector<SHeldPicture>& held,
                                                   int32_t level, int32_t preferred_idx,
                                                   bool confirmed_only, int32_t* confirmed_count) {
  std::vector<SRefCandidate> others;
  SRefCandidate preferred;
  bool has_preferred = false;
  *confirmed_count = 0;
  for (const SHeldPicture& pic : held) {
    if (!pic.bUsedAsRef || !pic.bIsLongRef) continue;
    // An unconfirmed picture must lie below the level: at level 2, temporal id 1 passes and 2 does
    // not. Nothing lies below level 0, so there id 0 passes.
    const bool received =
        pic.bConfirmed ||
        (!confirmed_only && ((pic.uiTemporalId == 0 && level == 0) || pic.uiTemporalId < level));
    if (!received) continue;
    if (pic.bConfirmed) ++*confirmed_count;
    const SRefCandidate candidate{pic.iSlot, pic.iLongTermIdx, pic.bConfirmed, false,
                                  pic.iFrameNum};
    // The sign check keeps a preferred_idx of -1 from matching a picture whose index is -1.
    if (pic.iLongTermIdx == preferred_idx && preferred_idx >= 0) {
      // Two pictures of one index: the later holds the first place.
      preferred = candidate;
      preferred.bPreferred = true;
      has_preferred = true;
    } else {
      others.push_back(candidate);
    }
  }
  if (has_preferred) others.insert(others.begin(), preferred);
  return others;
}

}  // namespace lumo
