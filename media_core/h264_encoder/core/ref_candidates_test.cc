#include "media_core/h264_encoder/core/ref_candidates.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace lumo {
namespace {

// The pictures a decoder holds, newest first: slot, used, long-term, confirmed, temporal id,
// long-term index, frame_num.
const std::vector<SHeldPicture> kHeld = {
    {6, true, false, false, 0, -1, 9},  // the newest, short-term: never a long-term candidate
    {5, true, true, false, 2, 3, 8},    // unconfirmed, level 2
    {4, true, true, false, 1, 2, 6},    // unconfirmed, level 1
    {3, false, true, true, 0, 1, 4},    // its marking was lost
    {2, true, true, false, 0, 0, 2},    // unconfirmed, level 0
    {1, true, true, true, 1, 4, 1},     // confirmed, level 1
};

struct Case {
  const char* name;
  int32_t level;
  int32_t preferred_idx;
  bool confirmed_only;
  std::vector<int32_t> slots;  // the candidates' slots in order
  int32_t preferred_slot;      // -1: none marked preferred
  int32_t confirmed;
};

class CollectRefCandidatesLtrTest : public testing::TestWithParam<Case> {};

TEST_P(CollectRefCandidatesLtrTest, ChoosesAndOrdersTheHeldLongTermPictures) {
  const Case& c = GetParam();
  int32_t confirmed = -1;
  const std::vector<SRefCandidate> list =
      CollectRefCandidatesLtr(kHeld, c.level, c.preferred_idx, c.confirmed_only, &confirmed);
  std::vector<int32_t> slots;
  int32_t preferred_slot = -1;
  for (const SRefCandidate& cand : list) {
    slots.push_back(cand.iSlot);
    if (cand.bPreferred) {
      EXPECT_EQ(preferred_slot, -1) << "two preferred";
      preferred_slot = cand.iSlot;
    }
    // Each candidate carries the held picture's index, confirmation and frame_num.
    for (const SHeldPicture& pic : kHeld) {
      if (pic.iSlot != cand.iSlot) continue;
      EXPECT_EQ(cand.iLongTermIdx, pic.iLongTermIdx);
      EXPECT_EQ(cand.bConfirmed, pic.bConfirmed);
      EXPECT_EQ(cand.iFrameNum, pic.iFrameNum);
    }
  }
  EXPECT_EQ(slots, c.slots);
  EXPECT_EQ(preferred_slot, c.preferred_slot);
  EXPECT_EQ(confirmed, c.confirmed);
  if (c.preferred_slot >= 0) {
    EXPECT_EQ(list.front().iSlot, c.preferred_slot);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CollectRefCandidatesLtrTest,
    testing::Values(
        // Level 0: the confirmed ones and those of level 0.
        Case{"Level0", 0, -1, false, {2, 1}, -1, 1},
        // Level 2: every one below level 2 or confirmed, newest first.
        Case{"Level2", 2, -1, false, {4, 2, 1}, -1, 1},
        Case{"Level3", 3, -1, false, {5, 4, 2, 1}, -1, 1},
        // The preferred index moves to the first place, the rest keep their order.
        Case{"Level3PreferredOldest", 3, 4, false, {1, 5, 4, 2}, 1, 1},
        Case{"Level2PreferredMiddle", 2, 0, false, {2, 4, 1}, 2, 1},
        // A preferred index the level may not use is no candidate at all.
        Case{"Level0PreferredAbove", 0, 2, false, {2, 1}, -1, 1},
        // A lost marking is never a candidate, preferred or not.
        Case{"PreferredLost", 3, 1, false, {5, 4, 2, 1}, -1, 1},
        // Confirmed only: whatever the level.
        Case{"ConfirmedOnly", 3, -1, true, {1}, -1, 1},
        Case{"ConfirmedOnlyPreferredUnconfirmed", 0, 0, true, {1}, -1, 1}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(CollectRefCandidatesLtrTest, NothingHeldGivesNoCandidate) {
  int32_t confirmed = -1;
  EXPECT_TRUE(CollectRefCandidatesLtr({}, 0, 0, false, &confirmed).empty());
  EXPECT_EQ(confirmed, 0);
}

}  // namespace
}  // namespace lumo
