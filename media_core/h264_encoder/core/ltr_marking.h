// The references of one coded layer and their marking in the bitstream: which reconstruction
// slot each reference picture is kept in, a model of the decoder's reference buffer under the
// marking this encoder writes (sliding window, long-term marking by memory management
// operations), the reference list syntax of the next picture, and the receiver's long-term
// feedback (marking confirmed or lost, recovery requests). Without long-term references every
// P picture refers to the newest reference picture of its temporal level or a lower one, so that
// a receiver that drops the upper levels still holds every picture the rest refers to; with one
// temporal level that is the last reference, with the default list and the sliding window.
// Thread-compatible: the thread that drives the encoder, between pictures.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_LTR_MARKING_H_
#define MEDIA_CORE_H264_ENCODER_CORE_LTR_MARKING_H_

#include <cstdint>
#include <vector>

#include "media_core/h264_encoder/common/enc_log.h"

namespace lumo {

constexpr int32_t kMaxLongTermRefs = 4;
constexpr int32_t kMaxTemporalLevels = 4;
constexpr int32_t kMaxMmcoOps = 2 * 16 + 3;

// memory_management_control_operation values written.
constexpr uint8_t kMmcoUnmarkShortTerm = 1;      // value: difference_of_pic_nums_minus1
constexpr uint8_t kMmcoSetMaxLongTermIdx = 4;    // value: max_long_term_frame_idx_plus1
constexpr uint8_t kMmcoMarkCurrentLongTerm = 6;  // value: long_term_frame_idx

struct SMmcoOp {
  uint8_t uiOp;
  uint32_t uiValue;
};

// The reference syntax of a picture's slice headers.
struct SRefPicSyntax {
  // ref_pic_list_modification: the long-term picture first, or, when bModifyShortTerm, the
  // short-term picture abs_diff_pic_num_minus1 + 1 pictures back (an older one than the newest).
  bool bModifyList = false;
  bool bModifyShortTerm = false;
  uint32_t uiLongTermPicNum = 0;
  uint32_t uiAbsDiffPicNumMinus1 = 0;
  bool bLongTermRefFlag = false;  // IDR: the picture becomes long-term index 0
  bool bAdaptiveMarking = false;  // the operations below instead of the sliding window
  int32_t iMmcoCount = 0;
  SMmcoOp sMmco[kMaxMmcoOps] = {};
};

// One long-term index as the encoder knows it.
struct SLongTermRef {
  int32_t iSlot = -1;  // reconstruction slot; -1: the index holds no picture
  int32_t iFrameNum = 0;
  int32_t iPoc = 0;
  uint16_t uiIdrPicId = 0;
  bool bConfirmed = false;  // the receiver has it (or the link is lossless)
  bool bLost = false;       // the receiver reported its marking failed
  int64_t iMarkOrder = 0;
};

// What the next picture does with the references.
struct SRefPicPlan {
  int32_t iCurSlot = 0;           // slot its reconstruction goes into
  int32_t iRefSlot = -1;          // slot of its reference, -1 for an IDR
  int32_t iRefLongTermIdx = -1;   // the reference's long-term index, -1 when short-term
  int32_t iMarkLongTermIdx = -1;  // the index the picture is marked with, -1 none
  bool bRecovery = false;         // refers back to a confirmed long-term picture on request
  int32_t iTid = 0;
  SRefPicSyntax sSyntax;
};

// A picture the decoder holds that the next picture may refer to.
struct SRefCandidate {
  int32_t iSlot = 0;
  int32_t iLongTermIdx = -1;  // -1: the short-term reference of the picture's level
  bool bConfirmed = false;    // a long-term picture the receiver has confirmed
  bool bPreferred = false;    // the picture the next one refers to unless told otherwise
  int32_t iFrameNum = 0;
};

struct SLtrSettings {
  int32_t iLongTermCount = 0;  // long-term indices used (0: no long-term references)
  int32_t iNumRefFrames = 1;   // the SPS's max_num_ref_frames
  int32_t iLog2MaxFrameNum = 4;
  int32_t iMarkPeriod = 30;     // reference pictures of temporal id 0 between two markings
  bool bLosslessLink = false;   // a marking counts as received when it is sent
  int32_t iTemporalLayers = 1;  // temporal levels of the layer (1 to kMaxTemporalLevels)
};

class CLtrReferences {
 public:
  // The long-term count is limited so that the decoder's buffer holds it beside the short-term
  // references of one period of the temporal levels (one with a single level).
  void Init(const SLogContext* log, const SLtrSettings& settings);
  // Reconstruction slots the layer needs: the current picture's, one per temporal level and
  // the long-term count in use.
  int32_t SlotCount() const { return 1 + levels_ + long_term_slots_; }
  int32_t LongTermCount() const { return settings_.iLongTermCount; }
  bool HasReference() const { return level_ref_[0].iSlot >= 0; }
  // The SPS of the next IDR period holds num_ref_frames references: the long-term count in use
  // follows it (never above the count set at Init). Call before the IDR's Plan.
  void SetNumRefFrames(int32_t num_ref_frames);
  void SetMarkPeriod(int32_t period) { settings_.iMarkPeriod = period; }

  // The pictures a P picture of temporal id tid may refer to, newest first: the newest reference
  // of its level or a lower one, then the long-term pictures the receiver has not reported lost
  // (all of temporal id 0).
  std::vector<SRefCandidate> Candidates(int32_t tid) const;
  // The plan of the next picture: idr, whether it will be a reference, its temporal id and
  // frame_num; a P picture refers to long-term picture long_term_ref (one of Candidates()) when
  // it is given and no recovery is due, else to the newest reference of its level or a lower
  // one. Pure: nothing changes until Commit.
  SRefPicPlan Plan(bool idr, bool reference, int32_t tid, int32_t frame_num,
                   int32_t long_term_ref = -1) const;
  // The picture was coded with plan; reference tells whether it ended as a reference (a
  // promoted picture is one, with the sliding window, and plan.iTid then says its new level),
  // with its frame_num, POC and IDR id.
  void Commit(const SRefPicPlan& plan, bool reference, int32_t frame_num, int32_t poc,
              uint16_t idr_pic_id);

  // Options 18 and 19; the recovery answers false when only an IDR can recover the receiver.
  bool OnRecoveryRequest(int32_t type, uint16_t idr_pic_id, int32_t last_correct_frame_num,
                         int32_t cur_frame_num);
  void OnMarkingFeedback(int32_t type, uint16_t idr_pic_id, int32_t frame_num);

  const SLongTermRef& LongTerm(int32_t idx) const { return long_[idx]; }
  // The reconstruction slots of the pictures the decoder holds that a later picture may refer
  // to: each level's newest reference and the long-term pictures.
  std::vector<int32_t> HeldSlots() const;
  bool RecoveryPending() const { return recovery_pending_; }
  // Short-term frame_nums the decoder holds, oldest first (for tests and the frame type).
  const std::vector<int32_t>& ShortTermFrameNums() const { return short_frame_num_; }

 private:
  int32_t FreeSlot(int32_t except) const;
  int32_t ChooseMarkIndex() const;
  int32_t ChooseRecoveryIndex(int32_t cur_frame_num) const;
  int32_t FrameNumDistance(int32_t from, int32_t to) const;
  int32_t Level(int32_t tid) const { return tid < 0 ? 0 : (tid >= levels_ ? levels_ - 1 : tid); }

  // The newest reference picture of a temporal level or a lower one.
  struct SLevelRef {
    int32_t iSlot = -1;
    int32_t iLongTermIdx = -1;  // -1: short-term
    int32_t iFrameNum = 0;
  };

  const SLogContext* log_ = nullptr;
  SLtrSettings settings_;
  int32_t configured_long_terms_ = 0;
  int32_t long_term_slots_ = 0;
  int32_t levels_ = 1;
  SLevelRef level_ref_[kMaxTemporalLevels];
  std::vector<int32_t> short_frame_num_;  // decoder's short-term references, oldest first
  SLongTermRef long_[kMaxLongTermRefs];
  int32_t max_long_idx_plus1_ = 0;  // the decoder's MaxLongTermFrameIdx + 1
  int32_t refs_since_mark_ = 0;
  int64_t mark_order_ = 0;
  uint16_t idr_pic_id_ = 0;
  bool recovery_pending_ = false;
  int32_t recovery_last_correct_ = -1;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_LTR_MARKING_H_
