#include "media_core/h264_encoder/core/ltr_marking.h"

#include <algorithm>
#include <set>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/codec_api.h"

namespace lumo {
namespace {

struct Coder {
  CLtrReferences refs;
  int32_t frame_num = 0;
  int32_t poc = 0;
  bool advance = false;
  SRefPicPlan last;

  explicit Coder(const SLtrSettings& s) { refs.Init(nullptr, s); }
  // Codes one picture; reference pictures advance frame_num for the next one.
  SRefPicPlan Code(bool idr, bool reference, int32_t tid) {
    if (idr) {
      frame_num = 0;
    } else if (advance) {
      frame_num = (frame_num + 1) & 15;
    }
    advance = reference;
    last = refs.Plan(idr, reference, tid, frame_num);
    refs.Commit(last, reference, frame_num, poc, 0);
    poc += 2;
    return last;
  }
  int32_t LongTermsHeld() const {
    int32_t n = 0;
    for (int32_t i = 0; i < refs.LongTermCount(); ++i) n += refs.LongTerm(i).iSlot >= 0 ? 1 : 0;
    return n;
  }
};

SLtrSettings Settings(int32_t long_terms, int32_t num_ref, int32_t period, bool lossless,
                      int32_t temporal_layers = 1) {
  SLtrSettings s;
  s.iLongTermCount = long_terms;
  s.iNumRefFrames = num_ref;
  s.iLog2MaxFrameNum = 4;  // frame_num wraps every 16 reference pictures
  s.iMarkPeriod = period;
  s.bLosslessLink = lossless;
  s.iTemporalLayers = temporal_layers;
  return s;
}

struct BufferCase {
  int32_t long_terms, num_ref, period, gop;
};

class LtrBufferTest : public ::testing::TestWithParam<BufferCase> {};

// Over wrapping frame_nums and temporal layers the decoder's buffer never holds more than the
// SPS allows, the picture being coded never overwrites a kept reconstruction, and every P
// picture refers to the newest reference picture of its temporal level or a lower one, which
// the decoder still holds and finds first in its list.
TEST_P(LtrBufferTest, BufferStaysWithinTheReferenceCount) {
  const BufferCase c = GetParam();
  const int32_t levels = c.gop == 8 ? 4 : (c.gop == 4 ? 3 : (c.gop == 2 ? 2 : 1));
  Coder coder(Settings(c.long_terms, c.num_ref, c.period, true, levels));
  ASSERT_EQ(coder.refs.LongTermCount(), c.long_terms);
  ASSERT_EQ(coder.refs.SlotCount(), 1 + levels + c.long_terms);
  struct Held {
    int32_t slot = -1, frame_num = 0;
  };
  Held newest[4];  // the newest reference of each level or a lower one
  int32_t markings = 0;
  const int32_t tids[8] = {0, 3, 2, 3, 1, 3, 2, 3};
  for (int32_t i = 0; i < 80; ++i) {
    // The temporal id of each position in a period of gop pictures.
    const int32_t tid = tids[(i % c.gop) * (8 / c.gop)];
    const bool reference = tid < levels - 1 || levels == 1;
    std::set<int32_t> held;
    for (int32_t k = 0; k < c.long_terms; ++k) {
      if (coder.refs.LongTerm(k).iSlot >= 0) held.insert(coder.refs.LongTerm(k).iSlot);
    }
    for (const Held& h : newest) {
      if (h.slot >= 0) held.insert(h.slot);
    }
    const std::vector<int32_t> shorts = coder.refs.ShortTermFrameNums();
    const SRefPicPlan plan = coder.Code(i == 0, reference, tid);
    SCOPED_TRACE(i);
    EXPECT_EQ(held.count(plan.iCurSlot), 0u);
    EXPECT_LT(plan.iCurSlot, coder.refs.SlotCount());
    if (i > 0) {
      EXPECT_EQ(plan.iRefSlot, newest[tid].slot);
      const int32_t ref_frame_num = newest[tid].frame_num;
      if (plan.iRefLongTermIdx >= 0) {
        EXPECT_EQ(coder.refs.LongTerm(plan.iRefLongTermIdx).iSlot, plan.iRefSlot);
        EXPECT_TRUE(plan.sSyntax.bModifyList && !plan.sSyntax.bModifyShortTerm);
      } else {
        ASSERT_NE(std::find(shorts.begin(), shorts.end(), ref_frame_num), shorts.end());
        const int32_t first =
            plan.sSyntax.bModifyList
                ? (coder.frame_num - 1 - static_cast<int32_t>(plan.sSyntax.uiAbsDiffPicNumMinus1) +
                   32) &
                      15
                : shorts.back();
        EXPECT_EQ(first, ref_frame_num);
        EXPECT_EQ(plan.sSyntax.bModifyList, shorts.back() != ref_frame_num);
      }
    }
    if (plan.iMarkLongTermIdx >= 0 && i > 0) {
      ++markings;
      EXPECT_EQ(tid, 0);
    }
    const int32_t in_buffer =
        static_cast<int32_t>(coder.refs.ShortTermFrameNums().size()) + coder.LongTermsHeld();
    EXPECT_LE(in_buffer, c.num_ref);
    if (reference) {
      for (int32_t l = tid; l < 4; ++l) newest[l] = {plan.iCurSlot, coder.frame_num};
    }
  }
  const int32_t base_pictures = 80 / c.gop - 1;  // temporal id 0 after the IDR
  if (c.long_terms > 0) {
    EXPECT_GE(markings, base_pictures / c.period - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LtrBufferTest,
                         ::testing::Values(BufferCase{2, 3, 3, 1}, BufferCase{2, 4, 2, 4},
                                           BufferCase{4, 5, 3, 1}, BufferCase{4, 7, 1, 4},
                                           BufferCase{1, 2, 5, 1}, BufferCase{0, 2, 0, 4},
                                           BufferCase{0, 1, 0, 2}, BufferCase{0, 4, 0, 8},
                                           BufferCase{2, 6, 2, 8}, BufferCase{2, 4, 1, 4}));

TEST(LtrMarkingTest, ABaseLevelPictureMovesTheLastBaseLevelPictureAboveTheUpperLevelsOnes) {
  // Three temporal levels, no long-term references: frames 0 (level 0), 1 (level 1), then a
  // level-0 picture with frame_num 2 refers to frame 0, two pictures back.
  Coder coder(Settings(0, 2, 0, true, 3));
  const SRefPicPlan idr = coder.Code(true, true, 0);
  coder.Code(false, false, 2);
  const SRefPicPlan one = coder.Code(false, true, 1);
  EXPECT_EQ(one.iRefSlot, idr.iCurSlot);
  EXPECT_FALSE(one.sSyntax.bModifyList);
  const SRefPicPlan top = coder.Code(false, false, 2);
  EXPECT_EQ(top.iRefSlot, one.iCurSlot);
  EXPECT_FALSE(top.sSyntax.bModifyList);
  const SRefPicPlan base = coder.Code(false, true, 0);
  EXPECT_EQ(base.iRefSlot, idr.iCurSlot);
  EXPECT_NE(base.iCurSlot, one.iCurSlot);
  ASSERT_TRUE(base.sSyntax.bModifyList);
  EXPECT_TRUE(base.sSyntax.bModifyShortTerm);
  EXPECT_EQ(base.sSyntax.uiAbsDiffPicNumMinus1, 1u);  // frame 0 from frame 2
  EXPECT_EQ(coder.refs.Candidates(0)[0].iSlot, base.iCurSlot);
  // A promoted picture ends as a base-level reference: the next base-level one refers to it.
  SRefPicPlan promoted = coder.refs.Plan(false, false, 2, 3);
  EXPECT_EQ(promoted.iRefSlot, base.iCurSlot);
  promoted.iTid = 0;
  coder.refs.Commit(promoted, true, 3, 14, 0);
  EXPECT_EQ(coder.refs.Plan(false, true, 0, 4).iRefSlot, promoted.iCurSlot);
  EXPECT_EQ(coder.refs.Candidates(1)[0].iSlot, promoted.iCurSlot);
}

TEST(LtrMarkingTest, TheIdrIsLongTermIndexZeroAndTheNextPictureMovesItToTheFront) {
  Coder coder(Settings(2, 3, 30, false));
  const SRefPicPlan idr = coder.Code(true, true, 0);
  EXPECT_TRUE(idr.sSyntax.bLongTermRefFlag);
  EXPECT_FALSE(coder.refs.LongTerm(0).bConfirmed);  // a lossy link waits for the feedback
  const SRefPicPlan p = coder.Code(false, true, 0);
  EXPECT_TRUE(p.sSyntax.bModifyList);
  EXPECT_EQ(p.sSyntax.uiLongTermPicNum, 0u);
  EXPECT_FALSE(p.sSyntax.bAdaptiveMarking);
  const SRefPicPlan next = coder.Code(false, true, 0);
  EXPECT_FALSE(next.sSyntax.bModifyList);  // the newest short-term picture leads the list
}

TEST(LtrMarkingTest, MarkingUnmarksTheOldestShortTermPicturesThatNoLongerFit) {
  Coder coder(Settings(2, 3, 4, true));
  for (int32_t i = 0; i < 4; ++i) coder.Code(i == 0, true, 0);
  // IDR long-term, short-term 2 and 3; picture 4 becomes long-term index 1: one must go.
  EXPECT_EQ(coder.refs.ShortTermFrameNums(), (std::vector<int32_t>{2, 3}));
  const SRefPicPlan mark = coder.Code(false, true, 0);
  ASSERT_TRUE(mark.sSyntax.bAdaptiveMarking);
  ASSERT_EQ(mark.sSyntax.iMmcoCount, 3);
  EXPECT_EQ(mark.sSyntax.sMmco[0].uiOp, kMmcoUnmarkShortTerm);
  EXPECT_EQ(mark.sSyntax.sMmco[0].uiValue, 1u);  // picture 2 from picture 4
  EXPECT_EQ(mark.sSyntax.sMmco[1].uiOp, kMmcoSetMaxLongTermIdx);
  EXPECT_EQ(mark.sSyntax.sMmco[1].uiValue, 2u);
  EXPECT_EQ(mark.sSyntax.sMmco[2].uiOp, kMmcoMarkCurrentLongTerm);
  EXPECT_EQ(mark.sSyntax.sMmco[2].uiValue, 1u);
  EXPECT_EQ(coder.refs.ShortTermFrameNums(), (std::vector<int32_t>{3}));
  EXPECT_EQ(coder.refs.LongTerm(1).iFrameNum, 4);
}

TEST(LtrMarkingTest, RecoveryUsesTheNewestConfirmedPictureNotAfterTheLastCorrectOne) {
  Coder coder(Settings(2, 3, 3, false));
  for (int32_t i = 0; i < 7; ++i) coder.Code(i == 0, true, 0);
  // Long-term: index 1 = frame 3, index 0 = frame 6 (replacing the IDR, nothing confirmed).
  ASSERT_EQ(coder.refs.LongTerm(1).iFrameNum, 3);
  ASSERT_EQ(coder.refs.LongTerm(0).iFrameNum, 6);
  EXPECT_FALSE(coder.refs.OnRecoveryRequest(LTR_RECOVERY_REQUEST, 0, 5, 6));  // none confirmed
  coder.refs.OnMarkingFeedback(LTR_MARKING_SUCCESS, 0, 3);
  coder.refs.OnMarkingFeedback(LTR_MARKING_SUCCESS, 0, 6);
  coder.refs.OnMarkingFeedback(LTR_MARKING_SUCCESS, 1, 6);  // another IDR period: ignored
  EXPECT_FALSE(coder.refs.OnRecoveryRequest(IDR_RECOVERY_REQUEST, 0, 5, 6));
  EXPECT_FALSE(coder.refs.OnRecoveryRequest(LTR_RECOVERY_REQUEST, 1, 5, 6));
  // Frame 6 came after the last correct frame 5: frame 3 recovers.
  ASSERT_TRUE(coder.refs.OnRecoveryRequest(LTR_RECOVERY_REQUEST, 0, 5, 6));
  const SRefPicPlan upper = coder.Code(false, false, 1);  // waits for temporal id 0
  EXPECT_FALSE(upper.bRecovery);
  const SRefPicPlan recovery = coder.Code(false, true, 0);
  EXPECT_TRUE(recovery.bRecovery);
  EXPECT_EQ(recovery.iRefSlot, coder.refs.LongTerm(1).iSlot);
  EXPECT_EQ(recovery.sSyntax.uiLongTermPicNum, 1u);
  EXPECT_FALSE(coder.refs.RecoveryPending());
  EXPECT_FALSE(coder.Code(false, true, 0).bRecovery);
}

TEST(LtrMarkingTest, CandidatesAreTheLastReferenceThenTheLongTermPicturesNewestFirst) {
  Coder coder(Settings(2, 3, 3, false));
  EXPECT_TRUE(coder.refs.Candidates(0).empty());
  for (int32_t i = 0; i < 5; ++i) coder.Code(i == 0, true, 0);
  // IDR = index 0 (frame 0), frame 3 = index 1, the last reference frame 4 (short-term).
  coder.refs.OnMarkingFeedback(LTR_MARKING_SUCCESS, 0, 0);
  std::vector<SRefCandidate> list = coder.refs.Candidates(0);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].iSlot, coder.last.iCurSlot);
  EXPECT_EQ(list[0].iLongTermIdx, -1);
  EXPECT_TRUE(list[0].bPreferred);
  EXPECT_EQ(list[0].iFrameNum, 4);
  EXPECT_EQ(list[1].iLongTermIdx, 1);
  EXPECT_FALSE(list[1].bConfirmed);
  EXPECT_EQ(list[2].iLongTermIdx, 0);
  EXPECT_TRUE(list[2].bConfirmed);
  EXPECT_EQ(list[2].iFrameNum, 0);
  EXPECT_EQ(list[2].iSlot, coder.refs.LongTerm(0).iSlot);
  // Referring to the IDR: the list moves it to the front; its slot is not overwritten.
  const SRefPicPlan back = coder.refs.Plan(false, true, 0, 5, 0);
  EXPECT_EQ(back.iRefSlot, coder.refs.LongTerm(0).iSlot);
  EXPECT_TRUE(back.sSyntax.bModifyList);
  EXPECT_EQ(back.sSyntax.uiLongTermPicNum, 0u);
  for (const SRefCandidate& c : list) EXPECT_NE(back.iCurSlot, c.iSlot);
  // A marking reported lost is no candidate and not referred to.
  coder.refs.OnMarkingFeedback(LTR_MARKING_FAILED, 0, 3);
  list = coder.refs.Candidates(0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].iLongTermIdx, 0);
  EXPECT_EQ(coder.refs.Plan(false, true, 0, 5, 1).iRefSlot, list[0].iSlot);
}

TEST(LtrMarkingTest, HeldSlotsAreEachLevelsNewestReferenceAndTheLongTermPictures) {
  Coder coder(Settings(2, 4, 3, false, 2));
  EXPECT_TRUE(coder.refs.HeldSlots().empty());
  const SRefPicPlan idr = coder.Code(true, true, 0);
  EXPECT_EQ(coder.refs.HeldSlots(),
            (std::vector<int32_t>{idr.iCurSlot, idr.iCurSlot, idr.iCurSlot}));
  const SRefPicPlan upper = coder.Code(false, true, 1);
  const SRefPicPlan base = coder.Code(false, true, 0);
  // Level 0: the base picture; level 1: the base picture, newer than the upper one; the IDR as
  // long-term index 0.
  EXPECT_EQ(coder.refs.HeldSlots(),
            (std::vector<int32_t>{base.iCurSlot, base.iCurSlot, idr.iCurSlot}));
  EXPECT_NE(upper.iCurSlot, base.iCurSlot);
}

TEST(LtrMarkingTest, AFailedMarkingIsReplacedFirstAndNeverRecoversFrom) {
  Coder coder(Settings(2, 3, 3, true));
  for (int32_t i = 0; i < 4; ++i) coder.Code(i == 0, true, 0);
  // Lossless link: IDR (index 0) and frame 3 (index 1) count as received.
  coder.refs.OnMarkingFeedback(LTR_MARKING_FAILED, 0, 3);
  ASSERT_TRUE(coder.refs.OnRecoveryRequest(LTR_RECOVERY_REQUEST, 0, -1, 3));
  EXPECT_EQ(coder.Code(false, true, 0).iRefLongTermIdx, 0);  // the IDR, not frame 3
  coder.Code(false, true, 0);
  const SRefPicPlan mark = coder.Code(false, true, 0);
  EXPECT_EQ(mark.iMarkLongTermIdx, 1);  // over the failed one, the IDR stays
}

TEST(LtrMarkingTest, ReferenceCountTooSmallForLongTermPicturesTurnsThemOff) {
  Coder coder(Settings(2, 1, 3, true));
  EXPECT_EQ(coder.refs.LongTermCount(), 0);
  EXPECT_EQ(coder.refs.SlotCount(), 2);
  for (int32_t i = 0; i < 6; ++i) {
    const SRefPicPlan plan = coder.Code(i == 0, true, 0);
    EXPECT_FALSE(plan.sSyntax.bLongTermRefFlag || plan.sSyntax.bModifyList ||
                 plan.sSyntax.bAdaptiveMarking);
  }
  EXPECT_FALSE(coder.refs.OnRecoveryRequest(LTR_RECOVERY_REQUEST, 0, 4, 5));
  // A later IDR period with fewer references keeps fewer long-term pictures.
  Coder wide(Settings(4, 5, 3, true));
  wide.refs.SetNumRefFrames(3);
  EXPECT_EQ(wide.refs.LongTermCount(), 2);
}

}  // namespace
}  // namespace lumo
