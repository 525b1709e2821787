// The macroblock level of the rate control: inside each slice the picture's groups of
// macroblocks (GOMs) get shares of the slice's bit budget, and at the start of every GOM the
// slice QP steps up or down by how the spent bits compare with the budget; each macroblock
// codes with that QP (plus its adaptive-quantisation offset). Every slice keeps its own state,
// so slices coded side by side stay independent and the stream does not depend on the threads.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_RC_MB_LEVEL_H_
#define MEDIA_CORE_H264_ENCODER_CORE_RC_MB_LEVEL_H_

#include <cstdint>
#include <vector>

namespace lumo {

// What the picture's rate control decided for its macroblocks; set before the slices run.
struct SRcPictureMb {
  bool bMbQpAdaptation = false;  // the GOM steps apply to this picture
  int32_t iFrameQp = 26;
  int32_t iMinFrameQp = 0, iMaxFrameQp = 51;
  int32_t iGomSize = 1;    // macroblocks per GOM
  int32_t iBitsPerMb = 0;  // target bits per macroblock x 100
  bool bFastConverge = false;
  int32_t iBitsLevel = 0;             // 2: the budget is already exceeded
  const int8_t* pAqOffset = nullptr;  // adaptive-quantisation offset per macroblock, or none
  // With adaptive quantisation: the propagation offset per macroblock, or none, and the QP
  // limits that bound the frame's range moved by it.
  const float* pMbTreeOffset = nullptr;
  int32_t iMinQpLimit = 0, iMaxQpLimit = 51;
  // The picture's cost per GOM against its reference (iGomCount entries), or none.
  const uint32_t* pGomSad = nullptr;
  int32_t iGomCount = 0;
  int32_t iPictureMbs = 0;  // macroblocks of the picture
  // P pictures: the cost of each macroblock as coded, its bits times its QP's quantiser step
  // (written by the slices, each its own macroblocks), and those of the last P picture coded, or
  // none.
  int32_t* pMbCost = nullptr;
  const int32_t* pLastMbCost = nullptr;
};

// The cost of each GOM of gom_size macroblocks from the costs of the picture's macroblocks
// (mbs of them), scaled down together where a sum would pass 32 bits.
void RcGomCostsFromMbCosts(const int32_t* mb_costs, int32_t mbs, int32_t gom_size,
                           std::vector<uint32_t>* gom_costs);

// One slice's budget and spending.
struct SRcSliceState {
  int32_t iStartMb = 0, iEndMb = 0, iTargetBits = 0;
  int32_t iOthersTargetBits = 0;  // the picture's budget beyond this slice's (0 for one slice)
  int32_t iBitsUsed = 0;
  int32_t iGomIndex = 0, iGomBits = 0, iGomTargetBits = 0;
  int32_t iSliceQp = 26;
  int32_t iBitPosAtMbStart = 0;
  int32_t iCurrentMb = 0;
  int64_t iQpSum = 0;
  int32_t iCountedMbs = 0, iIntraMbs = 0;
};

// The slice's budget for mb_count macroblocks from first_mb, its QP the frame's, and the first
// GOM's share. A slice of several gets the share of the picture's budget that its macroblocks
// took of the last P picture's costs (bits times quantiser step, so that the slices' QPs meet
// rather than drift apart), or else that its GOMs' costs make of the picture's (as the
// GOMs of one slice share it), so that slices coded side by side spend where the content is;
// without either, its share of the macroblocks.
void RcSliceStart(const SRcPictureMb& pic, SRcSliceState* slice, int32_t first_mb,
                  int32_t mb_count);
// Before macroblock mb_xy is decided (bit_pos: the slice's bits so far): its QP. At a GOM start
// (other than the slice's first) the slice QP steps first and the new GOM gets its share.
int32_t RcMbInit(const SRcPictureMb& pic, SRcSliceState* slice, int32_t mb_xy, int32_t bit_pos);
// After the macroblock was written (bit_pos: the slice's bits now) with qp.
void RcMbUpdate(const SRcPictureMb& pic, SRcSliceState* slice, int32_t bit_pos, int32_t qp,
                bool intra);
// The current GOM's share of what is left of the slice's budget: the share of the next GOM's
// cost among the costs of the GOMs after the current one to the slice's last, or, without
// costs, that part divided by their number; all of it for the slice's last GOM; 0 when nothing
// is left.
int32_t RcAllocateGomBits(const SRcPictureMb& pic, const SRcSliceState& slice);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_RC_MB_LEVEL_H_
