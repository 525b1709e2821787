#include "media_core/h264_encoder/core/ltr_marking.h"

#include <algorithm>

#include "media_core/h264_encoder/core/codec_api.h"
#include "media_core/h264_encoder/core/ref_candidates.h"

namespace lumo {

void CLtrReferences::Init(const SLogContext* log, const SLtrSettings& settings) {
  *this = CLtrReferences{};
  log_ = log;
  settings_ = settings;
  configured_long_terms_ = std::clamp(settings.iLongTermCount, 0, kMaxLongTermRefs);
  levels_ = std::clamp(settings.iTemporalLayers, 1, kMaxTemporalLevels);
  long_term_slots_ = kMaxLongTermRefs;
  SetNumRefFrames(settings.iNumRefFrames);
  long_term_slots_ = settings_.iLongTermCount;  // the reconstructions kept for them
}

void CLtrReferences::SetNumRefFrames(int32_t num_ref_frames) {
  settings_.iNumRefFrames = std::max(1, num_ref_frames);
  // The short-term references of one period of the temporal levels must fit beside the
  // long-term ones: the sliding window must not drop the picture the next base-level one
  // refers to (every reference picture between two base-level ones stays, half of a period).
  const int32_t shorts = std::max(1, (1 << (levels_ - 1)) / 2);
  const int32_t count = std::max(
      0, std::min({configured_long_terms_, settings_.iNumRefFrames - shorts, long_term_slots_}));
  if (count < configured_long_terms_ && count != settings_.iLongTermCount) {
    LumoLog(log_, LUMO_LOG_LEVEL_WARNING,
            "%d long-term references do not fit %d reference frames: %d used",
            configured_long_terms_, settings_.iNumRefFrames, count);
  }
  settings_.iLongTermCount = count;
}

int32_t CLtrReferences::FrameNumDistance(int32_t from, int32_t to) const {
  const int32_t max = 1 << settings_.iLog2MaxFrameNum;
  return ((to - from) % max + max) % max;
}

int32_t CLtrReferences::FreeSlot(int32_t except) const {
  for (int32_t slot = 0; slot < SlotCount(); ++slot) {
    bool used = slot == except;
    for (const SLevelRef& r : level_ref_) used = used || r.iSlot == slot;
    for (int32_t i = 0; i < settings_.iLongTermCount; ++i) used = used || long_[i].iSlot == slot;
    if (!used) return slot;
  }
  return 0;  // unreachable: at most one slot per level and the long-term count are held
}

int32_t CLtrReferences::ChooseMarkIndex() const {
  const int32_t count = settings_.iLongTermCount;
  int32_t newest_confirmed = -1;
  for (int32_t i = 0; i < count; ++i) {
    if (long_[i].iSlot < 0) return i;
    if (long_[i].bConfirmed &&
        (newest_confirmed < 0 || long_[i].iMarkOrder > long_[newest_confirmed].iMarkOrder)) {
      newest_confirmed = i;
    }
  }
  // A lost marking first, then the oldest unconfirmed one, then the oldest confirmed one, but
  // never the newest confirmed picture while there is another index: it is what a recovery
  // needs until a newer one is confirmed.
  int32_t best = -1;
  auto rank = [](const SLongTermRef& r) { return r.bLost ? 0 : (!r.bConfirmed ? 1 : 2); };
  for (int32_t i = 0; i < count; ++i) {
    if (i == newest_confirmed && count > 1) continue;
    if (best < 0 || rank(long_[i]) < rank(long_[best]) ||
        (rank(long_[i]) == rank(long_[best]) && long_[i].iMarkOrder < long_[best].iMarkOrder)) {
      best = i;
    }
  }
  return best < 0 ? 0 : best;
}

int32_t CLtrReferences::ChooseRecoveryIndex(int32_t cur_frame_num) const {
  int32_t best = -1;
  for (int32_t i = 0; i < settings_.iLongTermCount; ++i) {
    const SLongTermRef& r = long_[i];
    if (r.iSlot < 0 || !r.bConfirmed || r.bLost) continue;
    // A picture after the receiver's last correct one may itself be broken there.
    if (recovery_last_correct_ >= 0 &&
        FrameNumDistance(r.iFrameNum, cur_frame_num) <
            FrameNumDistance(recovery_last_correct_, cur_frame_num)) {
      continue;
    }
    if (best < 0 || r.iMarkOrder > long_[best].iMarkOrder) best = i;
  }
  return best;
}

std::vector<SRefCandidate> CLtrReferences::Candidates(int32_t tid) const {
  std::vector<SRefCandidate> list;
  const SLevelRef& level = level_ref_[Level(tid)];
  if (level.iSlot < 0) return list;
  // The level's reference is the first candidate also when it is short-term: this buffer keeps
  // short-term pictures beside the long-term ones.
  if (level.iLongTermIdx < 0) {
    list.push_back({level.iSlot, -1, false, true, level.iFrameNum});
  }
  std::vector<SHeldPicture> held;
  for (int32_t i = 0; i < settings_.iLongTermCount; ++i) {
    const SLongTermRef& r = long_[i];
    if (r.iSlot < 0) continue;
    // Every long-term picture is of temporal id 0.
    held.push_back({r.iSlot, !r.bLost, true, r.bConfirmed, 0, i, r.iFrameNum});
  }
  std::sort(held.begin(), held.end(), [this](const SHeldPicture& a, const SHeldPicture& b) {
    return long_[a.iLongTermIdx].iMarkOrder > long_[b.iLongTermIdx].iMarkOrder;
  });
  int32_t confirmed = 0;
  const std::vector<SRefCandidate> long_terms =
      CollectRefCandidatesLtr(held, Level(tid), level.iLongTermIdx, false, &confirmed);
  list.insert(list.end(), long_terms.begin(), long_terms.end());
  return list;
}

std::vector<int32_t> CLtrReferences::HeldSlots() const {
  std::vector<int32_t> slots;
  for (int32_t l = 0; l < levels_; ++l) {
    if (level_ref_[l].iSlot >= 0) slots.push_back(level_ref_[l].iSlot);
  }
  for (int32_t i = 0; i < settings_.iLongTermCount; ++i) {
    if (long_[i].iSlot >= 0) slots.push_back(long_[i].iSlot);
  }
  return slots;
}

SRefPicPlan CLtrReferences::Plan(bool idr, bool reference, int32_t tid, int32_t frame_num,
                                 int32_t long_term_ref) const {
  SRefPicPlan plan;
  plan.iTid = tid;
  const int32_t count = settings_.iLongTermCount;
  if (idr) {
    // An IDR empties the buffer; with long-term references it is the first of them.
    plan.iCurSlot = 0;
    if (count > 0 && reference) {
      plan.sSyntax.bLongTermRefFlag = true;
      plan.iMarkLongTermIdx = 0;
    }
    return plan;
  }
  const SLevelRef& level = level_ref_[Level(tid)];
  plan.iRefSlot = level.iSlot;
  plan.iRefLongTermIdx = level.iLongTermIdx;
  if (recovery_pending_ && tid == 0) {
    const int32_t idx = ChooseRecoveryIndex(frame_num);
    if (idx >= 0) {
      plan.iRefSlot = long_[idx].iSlot;
      plan.iRefLongTermIdx = idx;
      plan.bRecovery = true;
    }
  }
  if (!plan.bRecovery && long_term_ref >= 0 && long_term_ref < count &&
      long_[long_term_ref].iSlot >= 0 && !long_[long_term_ref].bLost) {
    plan.iRefSlot = long_[long_term_ref].iSlot;
    plan.iRefLongTermIdx = long_term_ref;
  }
  // The default list starts with the newest short-term picture; a long-term one, or an older
  // short-term one (a lower level's above the pictures of upper levels), is moved in front
  // explicitly.
  if (plan.iRefLongTermIdx >= 0) {
    plan.sSyntax.bModifyList = true;
    plan.sSyntax.uiLongTermPicNum = static_cast<uint32_t>(plan.iRefLongTermIdx);
  } else if (!short_frame_num_.empty() && short_frame_num_.back() != level.iFrameNum) {
    plan.sSyntax.bModifyList = true;
    plan.sSyntax.bModifyShortTerm = true;
    plan.sSyntax.uiAbsDiffPicNumMinus1 =
        static_cast<uint32_t>(FrameNumDistance(level.iFrameNum, frame_num) - 1);
  }
  plan.iCurSlot = FreeSlot(plan.iRefSlot);
  const bool mark_due = count > 0 && reference && tid == 0 && settings_.iMarkPeriod > 0 &&
                        refs_since_mark_ + 1 >= settings_.iMarkPeriod;
  if (!mark_due) return plan;
  const int32_t idx = ChooseMarkIndex();
  plan.iMarkLongTermIdx = idx;
  SRefPicSyntax& s = plan.sSyntax;
  s.bAdaptiveMarking = true;
  // No sliding window with explicit marking: the buffer must still hold what remains.
  int32_t longs = 1;
  for (int32_t i = 0; i < count; ++i) longs += (i != idx && long_[i].iSlot >= 0) ? 1 : 0;
  int32_t shorts = static_cast<int32_t>(short_frame_num_.size());
  for (size_t k = 0; shorts + longs > settings_.iNumRefFrames && k < short_frame_num_.size();
       ++k, --shorts) {
    const int32_t diff = FrameNumDistance(short_frame_num_[k], frame_num);
    s.sMmco[s.iMmcoCount++] = {kMmcoUnmarkShortTerm, static_cast<uint32_t>(diff - 1)};
  }
  if (idx >= max_long_idx_plus1_) {
    s.sMmco[s.iMmcoCount++] = {kMmcoSetMaxLongTermIdx, static_cast<uint32_t>(count)};
  }
  s.sMmco[s.iMmcoCount++] = {kMmcoMarkCurrentLongTerm, static_cast<uint32_t>(idx)};
  return plan;
}

void CLtrReferences::Commit(const SRefPicPlan& plan, bool reference, int32_t frame_num, int32_t poc,
                            uint16_t idr_pic_id) {
  if (!reference) return;
  const SLongTermRef marked{plan.iCurSlot,           frame_num, poc,          idr_pic_id,
                            settings_.bLosslessLink, false,     ++mark_order_};
  if (plan.iRefSlot < 0) {  // IDR
    short_frame_num_.clear();
    for (SLongTermRef& r : long_) r = SLongTermRef{};
    idr_pic_id_ = idr_pic_id;
    recovery_pending_ = false;
    max_long_idx_plus1_ = 0;
    if (plan.iMarkLongTermIdx == 0) {
      long_[0] = marked;
      max_long_idx_plus1_ = 1;
    } else {
      short_frame_num_.push_back(frame_num);
    }
    // Every level refers to the IDR picture next.
    for (SLevelRef& r : level_ref_) r = {plan.iCurSlot, plan.iMarkLongTermIdx, frame_num};
    refs_since_mark_ = 0;
    return;
  }
  const SRefPicSyntax& s = plan.sSyntax;
  if (s.bAdaptiveMarking) {
    for (int32_t k = 0; k < s.iMmcoCount; ++k) {
      const SMmcoOp& op = s.sMmco[k];
      if (op.uiOp == kMmcoUnmarkShortTerm) {
        auto it = std::find_if(short_frame_num_.begin(), short_frame_num_.end(), [&](int32_t fn) {
          return FrameNumDistance(fn, frame_num) == static_cast<int32_t>(op.uiValue) + 1;
        });
        if (it != short_frame_num_.end()) short_frame_num_.erase(it);
      } else if (op.uiOp == kMmcoSetMaxLongTermIdx) {
        max_long_idx_plus1_ = static_cast<int32_t>(op.uiValue);
        for (int32_t i = max_long_idx_plus1_; i < kMaxLongTermRefs; ++i) long_[i] = SLongTermRef{};
      } else if (op.uiOp == kMmcoMarkCurrentLongTerm) {
        long_[op.uiValue] = marked;
      }
    }
    refs_since_mark_ = 0;
  } else {
    int32_t longs = 0;
    for (const SLongTermRef& r : long_) longs += r.iSlot >= 0 ? 1 : 0;
    if (!short_frame_num_.empty() &&
        static_cast<int32_t>(short_frame_num_.size()) + longs >= settings_.iNumRefFrames) {
      short_frame_num_.erase(short_frame_num_.begin());
    }
    short_frame_num_.push_back(frame_num);
    if (plan.iTid == 0) ++refs_since_mark_;
  }
  // The picture is the newest reference of its level and of every level above it.
  const int32_t long_idx = s.bAdaptiveMarking ? plan.iMarkLongTermIdx : -1;
  for (int32_t l = Level(plan.iTid); l < kMaxTemporalLevels; ++l) {
    level_ref_[l] = {plan.iCurSlot, long_idx, frame_num};
  }
  if (plan.bRecovery) recovery_pending_ = false;
}

bool CLtrReferences::OnRecoveryRequest(int32_t type, uint16_t idr_pic_id,
                                       int32_t last_correct_frame_num, int32_t cur_frame_num) {
  if (type == NO_RECOVERY_REQUSET) return true;
  if (type != LTR_RECOVERY_REQUEST || settings_.iLongTermCount == 0) return false;
  // The receiver is in another IDR period: none of this period's references can help it.
  if (idr_pic_id != idr_pic_id_) {
    LumoLog(log_, LUMO_LOG_LEVEL_INFO,
            "LTR recovery request of IDR %d while coding IDR %d: an IDR recovers", idr_pic_id,
            idr_pic_id_);
    return false;
  }
  const int32_t saved = recovery_last_correct_;
  recovery_last_correct_ = last_correct_frame_num;
  if (ChooseRecoveryIndex(cur_frame_num) < 0) {
    recovery_last_correct_ = saved;
    LumoLog(log_, LUMO_LOG_LEVEL_INFO,
            "LTR recovery request (last correct frame_num %d): no confirmed long-term reference, "
            "an IDR recovers",
            last_correct_frame_num);
    return false;
  }
  recovery_pending_ = true;
  return true;
}

void CLtrReferences::OnMarkingFeedback(int32_t type, uint16_t idr_pic_id, int32_t frame_num) {
  if (idr_pic_id != idr_pic_id_) return;  // about pictures no longer held
  for (int32_t i = 0; i < settings_.iLongTermCount; ++i) {
    SLongTermRef& r = long_[i];
    if (r.iSlot < 0 || r.iFrameNum != frame_num) continue;
    if (type == LTR_MARKING_SUCCESS) {
      r.bConfirmed = true;
      r.bLost = false;
    } else if (type == LTR_MARKING_FAILED) {
      r.bConfirmed = false;
      r.bLost = true;
    }
  }
}

}  // namespace lumo
