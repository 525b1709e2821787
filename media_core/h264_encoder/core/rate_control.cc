#include "media_core/h264_encoder/core/rate_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumo {
namespace {

// Temporal weights (x 2000) by selector, decomposition stages and temporal id.
const int32_t kWeights[2][4][4] = {
    {{2000, 0, 0, 0}, {1200, 800, 0, 0}, {800, 600, 300, 0}, {500, 300, 250, 175}},
    {{2000, 0, 0, 0}, {1600, 400, 0, 0}, {1200, 400, 200, 0}, {500, 300, 250, 175}}};
const int32_t kAltWeights[2][4][4] = {
    {{2000, 0, 0, 0}, {1600, 400, 0, 0}, {1120, 400, 240, 0}, {550, 300, 245, 165}},
    {{2000, 0, 0, 0}, {1200, 800, 0, 0}, {1200, 400, 200, 0}, {500, 300, 250, 175}}};
// I frames by picture size class: the bpp thresholds and the first QP per bpp class.
const double kBppThresholds[4][3] = {
    {0.5, 0.75, 1.0}, {0.2, 0.3, 0.4}, {0.05, 0.09, 0.13}, {0.03, 0.06, 0.1}};
const int32_t kFirstIntraQp[4][4] = {
    {28, 26, 24, 22}, {30, 28, 26, 24}, {32, 30, 28, 26}, {34, 32, 30, 28}};
const int32_t kIntraQpLimits[4][2] = {{37, 25}, {36, 24}, {35, 23}, {34, 22}};  // max, min

// Holding the bitrate. The lowest QP the range widens to when even the configured minimum leaves
// the bitrate unspent; the bits of the first I picture per unit of its complexity at a QStep of 1
// (its QP from the complexity, measured on detailed camera-like content, 175-280); the debt (in
// seconds of the bitrate) the QP range widens at and returns from, the credit kept at most, and
// the debt from which a picture is skipped at QP 51.
constexpr int32_t kLowestWidenedQp = 12;
constexpr int64_t kFirstIntraBitsPerComplexity = 200;
constexpr double kCreditKept = 0.5;
constexpr double kCreditWidensFloor = 0.25;
constexpr double kCreditRestoresFloor = 0.0625;
constexpr double kCreditRestoresCeiling = 0.25;
constexpr double kDebtSkips = 0.25;
constexpr double kDebtOpensPicture = 0.25;
// The most QP steps beyond 51 the macroblock decisions weigh bits for (a QStep 4 times 51's).
constexpr int32_t kMaxQpBeyondMax = 12;

inline int32_t Clip(int32_t v, int32_t lo, int32_t hi) { return std::max(lo, std::min(v, hi)); }
inline int64_t RoundDiv(int64_t num, int64_t den) {
  if (den == 0) return 0;
  const double v = static_cast<double>(num) / static_cast<double>(den);
  return static_cast<int64_t>(std::llround(v));
}

}  // namespace

int32_t RcQpToQStep(int32_t qp) {
  // Asked for by every macroblock: the 52 steps are computed once.
  struct SQStepTable {
    int32_t iStep[52];
    SQStepTable() {
      for (int32_t q = 0; q < 52; ++q) {
        iStep[q] = static_cast<int32_t>(std::lround(100.0 * std::pow(2.0, (q - 4) / 6.0)));
      }
    }
  };
  static const SQStepTable table;
  return table.iStep[Clip(qp, 0, 51)];
}

int32_t RcQStepToQp(int32_t qstep) {
  if (qstep < 64) return 0;
  return static_cast<int32_t>(std::lround(6.0 * std::log2(qstep / 100.0) + 4.0));
}

int32_t RcChromaQp(int32_t luma_qp, int32_t chroma_qp_index_offset) {
  // ITU-T H.264 Table 8-15 from qPI 30 up.
  static const uint8_t kChromaAbove29[22] = {29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36,
                                             36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};
  const int32_t qpi = Clip(luma_qp + chroma_qp_index_offset, 0, 51);
  return qpi < 30 ? qpi : kChromaAbove29[qpi - 30];
}

int32_t RcTemporalCascadeQp(int32_t qp, int32_t stages, int32_t temporal_id) {
  if (stages == 0) return qp;
  const int32_t shifted = temporal_id == 0 ? qp - (stages + 2) : qp - (stages - temporal_id);
  return Clip(shifted, 1, 51);
}

void RcInitSliceTarget(SRcSliceBudget* slice, int32_t first_mb, int32_t mb_count,
                       int32_t bits_per_mb) {
  slice->iStartMbSlice = first_mb;
  slice->iEndMbSlice = first_mb + mb_count - 1;
  slice->iTargetBitsSlice =
      static_cast<int32_t>((static_cast<int64_t>(bits_per_mb) * mb_count + 50) / 100);
}

int32_t RcGomQpUpdate(int32_t slice_qp, int32_t slice_target_bits, int32_t slice_bits_used,
                      int32_t gom_bits, int32_t gom_target_bits, bool fast_converge,
                      int32_t bits_level, int32_t min_frame_qp, int32_t max_frame_qp) {
  const int64_t left = static_cast<int64_t>(slice_target_bits) - slice_bits_used;
  int32_t qp = slice_qp;
  if (left < 1) {
    qp += fast_converge ? 8 : 2;
  } else {
    const int64_t h = left + gom_bits - gom_target_bits;
    if (h < 1) {
      qp -= 2;
    } else {
      const int64_t ratio = left * 10000 / (h + 1);
      if (ratio <= 8408) {
        qp += 2;
      } else if (ratio <= 9438) {
        qp += 1;
      } else if (ratio > 10600 && !(fast_converge && bits_level == 2)) {
        qp -= 1;
      }
    }
  }
  return Clip(qp, min_frame_qp, max_frame_qp);
}

CLumoRateControl::CLumoRateControl(CountingAllocator* allocator, const SLogContext* log)
    : allocator_(allocator), log_(log) {}

CLumoRateControl::~CLumoRateControl() {
  allocator_->Free(rc_.pTemporalOverRc, "pLumoSvcRc->pTemporalOverRc");
}

int32_t CLumoRateControl::Init(const SRcParams& params) {
  params_ = params;
  params_.iDecompositionStages = Clip(params.iDecompositionStages, 0, 3);
  params_.iWeightSelector = params.iWeightSelector == 1 ? 1 : 0;
  allocator_->Free(rc_.pTemporalOverRc, "pLumoSvcRc->pTemporalOverRc");
  rc_ = SLumoSvcRc{};
  const int32_t v = Clip(params.iBitsVaryPercentage, 0, 100);
  rc_.iNumberMbFrame = (params.iVideoWidth >> 4) * (params.iVideoHeight >> 4);
  rc_.iRcVaryPercentage = rc_.iRcVaryRatio = v;
  rc_.iSkipBufferRatio = 50;
  rc_.iQpRangeUpperInFrame = (900 - 6 * v) / 100;
  rc_.iQpRangeLowerInFrame = (400 - v) / 100;
  rc_.iSkipQpValue = params.iVideoWidth <= 495 ? 24 : 31;
  int32_t gom_rows = params.iVideoWidth <= 495 ? v / 100 + 1 : v / 50 + 2;
  if (params.bToolFlagE && params.iSliceNum == 1) {
    if (params.iVideoWidth <= 495) {
      gom_rows = 3 - v / 100;
    } else if (params.iVideoWidth <= 975) {
      gom_rows = 4;
    }
  }
  rc_.iNumberMbGom = gom_rows * (params.iVideoWidth >> 4);
  if (params.uiSliceMode == 2 || params.uiSliceMode == 3) rc_.iNumberMbGom = rc_.iNumberMbFrame;
  rc_.iGomSize =
      rc_.iNumberMbGom > 0 ? (rc_.iNumberMbFrame + rc_.iNumberMbGom - 1) / rc_.iNumberMbGom : 0;
  rc_.iFrameDeltaQpUpper = 5 - v / 50;
  rc_.iFrameDeltaQpLower = 3 - v / 100;
  rc_.iMinQp = params.iMinQp;
  rc_.iMaxQp = params.iMaxQp;
  debt_ = 0;
  qp_floor_ = Clip(params.iMinQp, 0, 51);
  qp_ceiling_ = Clip(params.iMaxQp, qp_floor_, 51);
  rc_.iBitRate = params.iSpatialBitrate;
  rc_.dFrameRate = params.fFrameRate;
  const int32_t records = params_.iDecompositionStages + 1;
  rc_.pTemporalOverRc = static_cast<STemporalRc*>(allocator_->Mallocz(
      static_cast<int32_t>(sizeof(STemporalRc)) * records, "pLumoSvcRc->pTemporalOverRc"));
  if (rc_.pTemporalOverRc == nullptr) {
    LumoLog(log_, LUMO_LOG_LEVEL_ERROR, "RcInit(), allocation of the temporal records failed");
    return 1;
  }
  return 0;
}

void CLumoRateControl::SetFastConverge(bool on, int32_t qp_diff) {
  params_.bFastConverge = on;
  params_.iFastConvergeQpDiff = std::max(0, qp_diff);
}

void CLumoRateControl::SetBitrate(int32_t bitrate, float frame_rate) {
  rc_.iBitRate = bitrate;
  rc_.dFrameRate = frame_rate;
}

void CLumoRateControl::SetupTemporalWeights() {
  const int32_t stages = params_.iDecompositionStages, sel = params_.iWeightSelector;
  for (int32_t tid = 0; tid <= stages; ++tid) {
    STemporalRc& t = rc_.pTemporalOverRc[tid];
    t.iTlayerWeight = kWeights[sel][stages][tid];
    t.iAltWeight = kAltWeights[sel][stages][tid];
  }
  ApplyQpRangeToTemporalRecords();
  const int32_t gop = 1 << stages;
  for (int32_t pos = 0; pos < 8; ++pos) {
    const int32_t in_gop = pos % gop;
    int32_t tid = 0;
    for (int32_t i = 1; i <= stages; ++i) {
      const int32_t first = 1 << (stages - i), step = 1 << (stages - i + 1);
      if (in_gop >= first && (in_gop - first) % step == 0) tid = i;
    }
    rc_.iTlOfFrames[pos] = static_cast<int8_t>(tid);
  }
  rc_.iPreviousGopSize = gop;
  rc_.iGopNumberInVGop = 8 / gop;
}

void CLumoRateControl::ApplyQpRangeToTemporalRecords() {
  for (int32_t tid = 0; tid <= params_.iDecompositionStages; ++tid) {
    STemporalRc& t = rc_.pTemporalOverRc[tid];
    t.iMinQp = Clip(qp_floor_ + 2 * tid, 0, 51);
    t.iMaxQp = Clip(qp_ceiling_ + 2 * tid, t.iMinQp, 51);
  }
}

// The configured QP range is what the app prefers; the bitrate is what it relies on. Bits spent
// beyond the bitrate open the ceiling to 51 at once (the model then takes only what the target
// needs); it returns to the configured maximum one step a picture once a quarter second's bits
// are in hand. Bits left unspent at the configured minimum lower the floor the same way.
void CLumoRateControl::UpdateQpRange() {
  const int64_t second = std::max<int64_t>(1, rc_.iBitRate);
  const int32_t floor = qp_floor_, ceiling = qp_ceiling_;
  const int32_t min_qp = Clip(params_.iMinQp, 0, 51);
  const int32_t max_qp = Clip(params_.iMaxQp, min_qp, 51);
  if (debt_ > 0) {
    qp_ceiling_ = 51;
  } else if (debt_ < -static_cast<int64_t>(second * kCreditRestoresCeiling)) {
    qp_ceiling_ = std::max(max_qp, qp_ceiling_ - 1);
  }
  if (debt_ < -static_cast<int64_t>(second * kCreditWidensFloor)) {
    qp_floor_ = std::min(min_qp, kLowestWidenedQp);
  } else if (debt_ > -static_cast<int64_t>(second * kCreditRestoresFloor)) {
    qp_floor_ = std::min(min_qp, qp_floor_ + 1);
  }
  if (qp_floor_ != floor || qp_ceiling_ != ceiling) {
    ApplyQpRangeToTemporalRecords();
    LumoLog(log_, LUMO_LOG_LEVEL_INFO,
            "[Rc] QP range %d..%d (configured %d..%d) to hold %lld bit/s, debt %lld bits",
            qp_floor_, qp_ceiling_, min_qp, max_qp, static_cast<long long>(rc_.iBitRate),
            static_cast<long long>(debt_));
  }
}

// The first I picture has no model yet: where the table's QP would spend more than the target on
// this picture's complexity, the QP that complexity asks for.
void CLumoRateControl::FirstIntraQpFromComplexity(int32_t* qp) const {
  if (frame_complexity_ <= 0 || rc_.iTargetBits <= 0) return;
  const int64_t qstep = kFirstIntraBitsPerComplexity * frame_complexity_ / rc_.iTargetBits;
  *qp = std::max(*qp, RcQStepToQp(static_cast<int32_t>(std::min<int64_t>(qstep, 1 << 30))));
}

void CLumoRateControl::ApplyBitrate() {
  const double fps = rc_.dFrameRate;
  const int32_t b = fps > 0.000001 ? static_cast<int32_t>(std::lround(rc_.iBitRate / fps))
                                   : static_cast<int32_t>(rc_.iBitRate);
  const int32_t gop = 1 << params_.iDecompositionStages;
  for (int32_t tid = 0; tid <= params_.iDecompositionStages; ++tid) {
    STemporalRc& t = rc_.pTemporalOverRc[tid];
    const int64_t f = static_cast<int64_t>(t.iTlayerWeight) * gop * b;
    t.iMinBitsTl =
        static_cast<int32_t>((f * (100 - (100 - rc_.iRcVaryRatio) / 2) + 100000) / 200000);
    t.iMaxBitsTl = static_cast<int32_t>((f * 150 + 100000) / 200000);
  }
  rc_.iBufferSizeSkip = (rc_.iBitRate * rc_.iSkipBufferRatio + 50) / 100;
  rc_.iBufferSizePadding = (rc_.iBitRate + 1) / 2;
  if (rc_.iBitsPerFrame > 1) {
    rc_.iRemainingBits = RoundDiv(rc_.iRemainingBits * b, rc_.iBitsPerFrame);
    // The debt as the same share of a second at the new rate.
    debt_ = RoundDiv(debt_ * b, rc_.iBitsPerFrame);
  }
  rc_.iBitsPerFrame = b;
  rc_.iMaxBitsPerFrame = fps > 0.000001
                             ? static_cast<int32_t>(std::lround(params_.iMaxSpatialBitrate / fps))
                             : params_.iMaxSpatialBitrate;
}

bool CLumoRateControl::BitrateChanged() {
  if (rc_.iBitRate != rc_.iPreviousBitrate ||
      std::fabs(rc_.dFrameRate - rc_.dPreviousFps) > 0.000001) {
    rc_.iPreviousBitrate = static_cast<int32_t>(rc_.iBitRate);
    rc_.dPreviousFps = rc_.dFrameRate;
    return true;
  }
  return false;
}

void CLumoRateControl::StartVGop() {
  rc_.iRemainingWeights = rc_.iGopNumberInVGop * 2000;
  rc_.iRemainingBits = static_cast<int64_t>(8) * rc_.iBitsPerFrame;
  if (HoldsBitrate()) {
    // The bits spent beyond the bitrate are repaid at a second's worth a second (bits in hand
    // spent the same way): the VGOP's eight pictures carry eight of its thirtieths.
    const double fps = rc_.dFrameRate > 0.000001 ? rc_.dFrameRate : 1.0;
    rc_.iRemainingBits = std::max<int64_t>(
        rc_.iBitsPerFrame, rc_.iRemainingBits - static_cast<int64_t>(8.0 * debt_ / fps));
  }
  rc_.iFrameCodedInVGop = rc_.iGopIndexInVGop = rc_.iSkipFrameInVGop = 0;
  for (int32_t tid = 0; tid <= params_.iDecompositionStages; ++tid)
    rc_.pTemporalOverRc[tid].iGopBitsDq = 0;
}

void CLumoRateControl::ResetLayer() {
  rc_.iIntraComplexity = rc_.iIntraComplxMean = 0;
  rc_.iIntraMbCount = 0;
  for (int32_t tid = 0; tid <= params_.iDecompositionStages; ++tid) {
    STemporalRc& t = rc_.pTemporalOverRc[tid];
    t.iLinearCmplx = t.iFrameCmplxMean = 0;
    t.iPFrameNum = 0;
  }
  rc_.iBufferFullnessSkip = 0;
  rc_.iBufferMaxBrFullness[0] = rc_.iBufferMaxBrFullness[1] = 0;
  rc_.iPredFrameBit = 0;
  rc_.iBufferFullnessPadding = 0;
  rc_.iGopIndexInVGop = 0;
  rc_.iRemainingBits = 0;
  rc_.iBitsPerFrame = 0;
  rc_.iPreviousBitrate = static_cast<int32_t>(rc_.iBitRate);
  rc_.dPreviousFps = rc_.dFrameRate;
  SetupTemporalWeights();
  ApplyBitrate();
  StartVGop();
}

void CLumoRateControl::AdvanceGop(bool intra) {
  const int32_t gop = 1 << params_.iDecompositionStages;
  if (rc_.iPreviousGopSize == gop && rc_.iGopIndexInVGop < rc_.iGopNumberInVGop &&
      (!intra || params_.bFastConverge)) {
    ++rc_.iGopIndexInVGop;
    return;
  }
  if (rc_.iPreviousGopSize != gop) {
    SetupTemporalWeights();
    ApplyBitrate();
  }
  StartVGop();
  ++rc_.iGopIndexInVGop;
}

// The weight of the picture: its layer's (or the alternative one), and with three temporal
// layers on camera content the analysis flags' shifts by VGOP position, which sum to nothing
// over the VGOP: the first takes from positions 1 and 5 what it gives 3 and 7, the second gives
// position 0 what it takes from 4.
int32_t CLumoRateControl::FrameWeight() const {
  const STemporalRc& t = rc_.pTemporalOverRc[temporal_id_];
  int32_t w = params_.bAltWeight && params_.iUsageType < 2 ? t.iAltWeight : t.iTlayerWeight;
  if (params_.iUsageType == 0 && params_.iDecompositionStages == 2) {
    const int32_t p = rc_.iFrameCodedInVGop;
    if (params_.bAnalysisFlag1) {
      if (p == 1 || p == 5) w -= 150;
      if (p == 3 || p == 7) w += 150;
    }
    if (params_.bAnalysisFlag2) {
      if (p == 0) w += 100;
      if (p == 4) w -= 100;
    }
  }
  return w;
}

void CLumoRateControl::ComputeTargetBits(bool intra) {
  rc_.iCurrentBitsLevel = 0;
  const STemporalRc& t = rc_.pTemporalOverRc[temporal_id_];
  const int32_t w = FrameWeight();
  if (intra) {
    rc_.iTargetBits = 4 * rc_.iBitsPerFrame;
    if (HoldsBitrate() && rc_.dFrameRate > 0.000001) {
      // Part of the debt comes out of the I picture too, down to one picture's bits.
      const int64_t share = static_cast<int64_t>(static_cast<double>(debt_) / rc_.dFrameRate);
      rc_.iTargetBits = static_cast<int32_t>(
          std::clamp<int64_t>(rc_.iTargetBits - share, rc_.iBitsPerFrame, rc_.iTargetBits));
    }
    if (rc_.iRemainingBits < 0 && params_.bFastConverge) rc_.iCurrentBitsLevel = 2;
  } else {
    int64_t target;
    if (w < rc_.iRemainingWeights) {
      target = RoundDiv(rc_.iRemainingBits * w, rc_.iRemainingWeights);
    } else {
      target = rc_.iRemainingBits;
    }
    if (target < 1 && params_.iRCMode == 1 && !params_.bEnableFrameSkip) rc_.iCurrentBitsLevel = 2;
    // Holding the bitrate, a VGOP that repays a debt may go below the layer's minimum.
    const int32_t lowest = HoldsBitrate() ? std::max(1, rc_.iBitsPerFrame / 8) : t.iMinBitsTl;
    rc_.iTargetBits = static_cast<int32_t>(
        std::clamp<int64_t>(target, std::min(lowest, t.iMaxBitsTl), t.iMaxBitsTl));
  }
  rc_.iRemainingWeights -= w;
}

void CLumoRateControl::ComputeTargetBitsTimestamp(bool intra) {
  rc_.iCurrentBitsLevel = 0;
  const STemporalRc& t = rc_.pTemporalOverRc[temporal_id_];
  const int64_t room = rc_.iBufferSizeSkip - rc_.iBufferFullnessSkip;
  const double fps = rc_.dFrameRate > 0.000001 ? rc_.dFrameRate : 1.0;
  const int64_t min_th = fps < 8 ? room / 4 : static_cast<int64_t>(2 * room / fps);
  if (room < 1) {
    rc_.iTargetBits = t.iMinBitsTl;
    rc_.iCurrentBitsLevel = 2;
    if (!intra) {
      LumoLog(log_, LUMO_LOG_LEVEL_DEBUG,
              "iMaxTh = %d,pLumoSvcRc->iTargetBits = %d,pLumoSvcRc->iBufferSizeSkip = %d, "
              "pLumoSvcRc->iBufferFullnessSkip= %ld",
              0, rc_.iTargetBits, static_cast<int32_t>(rc_.iBufferSizeSkip),
              static_cast<long>(rc_.iBufferFullnessSkip));
    }
    return;
  }
  int64_t target, max_th;
  if (intra) {
    target = static_cast<int64_t>(rc_.iBitRate / fps);
    if (fps >= 5) target *= 4;
    max_th = room * 3 / 4;
    LumoLog(log_, LUMO_LOG_LEVEL_DEBUG,
            "iMaxTh = %d,iMinTh = %d,pLumoSvcRc->iTargetBits = %d,pLumoSvcRc->iBufferSizeSkip = "
            "%d, pLumoSvcRc->iBufferFullnessSkip= %ld",
            static_cast<int32_t>(max_th), static_cast<int32_t>(min_th),
            static_cast<int32_t>(target), static_cast<int32_t>(rc_.iBufferSizeSkip),
            static_cast<long>(rc_.iBufferFullnessSkip));
  } else {
    const int64_t per_frame = static_cast<int64_t>(rc_.iBitRate / fps);
    target =
        ((int64_t{1} << params_.iDecompositionStages) * per_frame * t.iTlayerWeight + 1000) / 2000;
    max_th = room / 2;
    LumoLog(log_, LUMO_LOG_LEVEL_DEBUG,
            "iMaxTh = %d,iMinTh = %d,pLumoSvcRc->iTargetBits = %d,pLumoSvcRc->iBufferSizeSkip = "
            "%d, pLumoSvcRc->iBufferFullnessSkip= % ld",
            static_cast<int32_t>(max_th), static_cast<int32_t>(min_th),
            static_cast<int32_t>(target), static_cast<int32_t>(rc_.iBufferSizeSkip),
            static_cast<long>(rc_.iBufferFullnessSkip));
  }
  rc_.iTargetBits = static_cast<int32_t>(std::clamp(target, min_th, std::max(min_th, max_th)));
}

void CLumoRateControl::FrameDelayJudgeTimeStamp(int64_t timestamp_ms) {
  const double fps = rc_.dFrameRate > 0.000001 ? rc_.dFrameRate : 1.0;
  int64_t elapsed = rc_.bHasLastTimeStamp ? timestamp_ms - rc_.iLastTimeStamp : 0;
  if (elapsed > 1000) {
    // A long gap counts as one frame interval: the buffer is not drained by a pause.
    elapsed = static_cast<int64_t>(1000 / fps);
    rc_.iLastTimeStamp = timestamp_ms - elapsed;
  }
  rc_.iBufferSizeSkip = (rc_.iBitRate * 50 + 50) / 100;
  rc_.iBufferSizePadding = (rc_.iBitRate + 1) / 2;
  const int64_t sent =
      std::max<int64_t>(0, static_cast<int64_t>(rc_.iBitRate * elapsed * 0.001 + 0.5));
  rc_.iBufferFullnessSkip = std::max(rc_.iBufferFullnessSkip - sent, -rc_.iBitRate / 4);
  if (params_.bEnableFrameSkip) {
    rc_.bSkipFlag = rc_.iBufferFullnessSkip >= rc_.iBufferSizeSkip;
    if (rc_.bSkipFlag) {
      rc_.iLastTimeStamp = timestamp_ms;
      rc_.bHasLastTimeStamp = true;
      ++rc_.iSkipFrameNum;
    }
  }
  LumoLog(log_, LUMO_LOG_LEVEL_DEBUG,
          "LumoRcFrameDelayJudgeTimeStamp iDidIdx = %d,iSkipFrameNum = %d,buffer = %ld,threadhold "
          "= %d,bitrate = %d,iSentBits = %d,lasttimestamp = %lld,timestamp=%lld",
          0, rc_.iSkipFrameNum, static_cast<long>(rc_.iBufferFullnessSkip),
          static_cast<int32_t>(rc_.iBufferSizeSkip), static_cast<int32_t>(rc_.iBitRate),
          static_cast<int32_t>(sent), static_cast<long long>(rc_.iLastTimeStamp),
          static_cast<long long>(timestamp_ms));
}

void CLumoRateControl::SetFrameQp(int32_t qp) {
  rc_.iInitialQp = qp;
  frame_qp_ = qp;
  rc_.iLastCalculatedQScale = qp;
  rc_.iQStep = RcQpToQStep(qp);
}

void CLumoRateControl::ComputeIntraQp() {
  const int64_t area = static_cast<int64_t>(params_.iVideoWidth) * params_.iVideoHeight;
  const int size_class = area <= 28800 ? 0 : area <= 115200 ? 1 : area <= 460800 ? 2 : 3;
  double bpp = 0.1;
  if (rc_.dFrameRate > 0.000001 && area > 0)
    bpp = rc_.iBitRate / (rc_.dFrameRate * static_cast<double>(area));
  int bpp_class = 3;
  for (int c = 0; c < 3; ++c) {
    if (bpp <= kBppThresholds[size_class][c]) {
      bpp_class = c;
      break;
    }
  }
  int32_t hi = Clip(kIntraQpLimits[bpp_class][0], params_.iMinQp, params_.iMaxQp);
  int32_t lo = Clip(kIntraQpLimits[bpp_class][1], params_.iMinQp, params_.iMaxQp);
  int32_t qp;
  if (rc_.iIdrNum == 0) {
    qp = kFirstIntraQp[size_class][bpp_class];
    if (HoldsBitrate()) FirstIntraQpFromComplexity(&qp);
  } else {
    if (rc_.iIntraMbCount != rc_.iNumberMbFrame && rc_.iIntraMbCount > 0) {
      rc_.iIntraComplexity = rc_.iIntraComplexity * rc_.iNumberMbFrame / rc_.iIntraMbCount;
    }
    const int64_t ratio = std::clamp<int64_t>(
        rc_.iIntraComplxMean != 0 ? RoundDiv(frame_complexity_ * 100, rc_.iIntraComplxMean)
                                  : frame_complexity_ * 100,
        80, 120);
    rc_.iQStep = static_cast<int32_t>(RoundDiv(
        rc_.iIntraComplexity * ratio, static_cast<int64_t>(std::max(rc_.iTargetBits, 1)) * 100));
    qp = RcQStepToQp(rc_.iQStep);
  }
  if (HoldsBitrate()) {
    // The I-picture limits of the size class yield to the QP range in force where the target
    // lies beyond them.
    // Bits fall far faster than the QStep rises near QP 51, so the model of the last I picture
    // can ask for a QP far below what the P pictures need: an I picture stays within six of them.
    if (rc_.iIdrNum > 0 && rc_.iAverageFrameQp > 0) qp = std::max(qp, rc_.iAverageFrameQp - 6);
    // An I picture is too large a share of the budget to miss first and widen after: it may
    // go to 51 whenever its target asks.
    hi = std::max(hi, std::min(qp, 51));
    lo = std::min(lo, std::max(qp, qp_floor_));
  }
  int32_t spread = 3;
  if (!params_.bFastConverge && has_aq_) {
    qp = static_cast<int32_t>((static_cast<float>(qp) * 100.0f - aq_average_ * 100.0f + 50.0f) /
                              100.0f);
  }
  if (params_.bFastConverge) {
    // Converging fast the I picture keeps to its temporal record's limits, moves by the option's
    // difference, and does not fall below the last average while the VGOP is overspent.
    const STemporalRc& t = rc_.pTemporalOverRc[temporal_id_];
    lo = t.iMinQp;
    hi = t.iMaxQp;
    if (rc_.iRemainingBits < 0) qp = std::max(qp, rc_.iAverageFrameQp);
    spread = params_.iFastConvergeQpDiff;
  }
  SetFrameQp(Clip(qp, lo, hi));
  rc_.iMinFrameQp = Clip(qp - spread, lo, hi);
  rc_.iMaxFrameQp = Clip(qp + spread, lo, hi);
}

void CLumoRateControl::ComputeInterQp() {
  const STemporalRc& t = rc_.pTemporalOverRc[temporal_id_];
  const int32_t last = rc_.iLastCalculatedQScale;
  const int32_t tl = rc_.iTlOfFrames[(rc_.iFrameCodedInVGop + 7) % 8];
  int32_t delta = temporal_id_ - tl;
  if (tl == 0 && temporal_id_ > 0) ++delta;
  if (temporal_id_ == 0 && tl > 0) --delta;
  int32_t candidate;
  if (t.iPFrameNum == 0) {
    candidate = rc_.iInitialQp;
    delta = 0;
  } else if (rc_.iCurrentBitsLevel == 2) {
    candidate = last + 3;
  } else if (params_.bFastConverge && params_.uiBaseSliceMode == 0) {
    // A single slice converges through its GOM steps from where the last picture ended.
    candidate = last;
  } else {
    const int64_t ratio = std::clamp<int64_t>(
        t.iFrameCmplxMean != 0 ? RoundDiv(frame_complexity_ * 100, t.iFrameCmplxMean) : 100, 80,
        120);
    rc_.iQStep = static_cast<int32_t>(
        RoundDiv(ratio * t.iLinearCmplx, static_cast<int64_t>(std::max(rc_.iTargetBits, 1)) * 100));
    candidate = RcQStepToQp(rc_.iQStep);
    LumoLog(log_, LUMO_LOG_LEVEL_DEBUG,
            "iCmplxRatio = %d,frameComplexity = %ld,iFrameCmplxMean = %ld,iQStep = %d,iLumaQp = %d",
            static_cast<int>(ratio), static_cast<long>(frame_complexity_),
            static_cast<long>(t.iFrameCmplxMean), rc_.iQStep, candidate);
  }
  const int32_t lower =
      params_.bFastConverge ? params_.iFastConvergeQpDiff : rc_.iFrameDeltaQpLower;
  const int32_t upper =
      params_.bFastConverge ? params_.iFastConvergeQpDiff : rc_.iFrameDeltaQpUpper;
  rc_.iMinFrameQp = Clip(last + delta - lower, t.iMinQp, t.iMaxQp);
  rc_.iMaxFrameQp = Clip(last + delta + upper, t.iMinQp, t.iMaxQp);
  int32_t qp;
  if (HoldsBitrate() &&
      debt_ > static_cast<int64_t>(std::max<int64_t>(1, rc_.iBitRate) * kDebtOpensPicture)) {
    // Deep in debt the picture takes the QP its model asks for, up to the ceiling, and its
    // macroblocks may step the usual range above that QP, no further: opened to the ceiling,
    // a slice that overspent its share climbed two steps a GOM to QP 51 and smeared its last
    // rows while the picture as a whole kept to its budget.
    qp = Clip(candidate, rc_.iMinFrameQp, t.iMaxQp);
    rc_.iMaxFrameQp = std::max(rc_.iMaxFrameQp, Clip(qp + upper, t.iMinQp, t.iMaxQp));
  } else {
    qp = Clip(candidate, rc_.iMinFrameQp, rc_.iMaxFrameQp);
  }
  if (HoldsBitrate() && qp >= 51) qp_beyond_max_ = Clip(candidate - 51, 0, kMaxQpBeyondMax);
  if (params_.bMbTree && !params_.bFastConverge && mb_tree_offsets_ != nullptr) {
    if (temporal_id_ + 1 == params_.iTemporalLayerNum) {
      // Nothing refers to the picture: nothing of it propagates.
      mb_tree_offsets_ = nullptr;
      mb_tree_average_ = 0.0f;
    } else {
      const float m = mb_tree_average_;
      rc_.iMinFrameQp =
          Clip(static_cast<int32_t>(std::lround(rc_.iMinFrameQp - m)), t.iMinQp, t.iMaxQp);
      rc_.iMaxFrameQp =
          Clip(static_cast<int32_t>(std::lround(rc_.iMaxFrameQp - m)), t.iMinQp, t.iMaxQp);
      qp = static_cast<int32_t>((static_cast<float>(qp) * 100.0f - m * 100.0f + 50.0f) / 100.0f);
    }
  }
  if (has_aq_ && !params_.bFastConverge) {
    const float a = aq_average_;
    if (static_cast<float>(qp) - a > static_cast<float>(t.iMaxQp)) {
      aq_cleared_ = true;
      qp = Clip(qp, rc_.iMinFrameQp, rc_.iMaxFrameQp);
    } else {
      const int32_t shift = static_cast<int32_t>(std::lround(a));
      if (params_.iUsageType != 1) {
        rc_.iMinFrameQp = Clip(rc_.iMinFrameQp + shift, t.iMinQp, t.iMaxQp);
      }
      rc_.iMaxFrameQp = Clip(rc_.iMaxFrameQp - shift, t.iMinQp, t.iMaxQp);
      qp = Clip(
          static_cast<int32_t>((static_cast<float>(qp) * 100.0f - a * 100.0f + 50.0f) / 100.0f),
          rc_.iMinFrameQp, std::max(rc_.iMinFrameQp, rc_.iMaxFrameQp));
    }
  }
  rc_.iLastCalculatedQScale = qp;
  rc_.iQStep = RcQpToQStep(qp);
  frame_qp_ = qp;
}

int32_t CLumoRateControl::PictureInit(bool intra, int32_t temporal_id, int64_t frame_complexity,
                                      int64_t timestamp_ms) {
  intra_ = intra;
  if (intra) mb_tree_offsets_ = nullptr;
  temporal_id_ = Clip(temporal_id, 0, params_.iDecompositionStages);
  frame_complexity_ = frame_complexity;
  rc_.iContinualSkipFrames = 0;
  qp_beyond_max_ = 0;
  if (intra && rc_.iIdrNum == 0) ResetLayer();
  if (BitrateChanged()) ApplyBitrate();
  if (temporal_id_ == 0) AdvanceGop(intra);
  if (params_.iRCMode == 3) {
    ComputeTargetBitsTimestamp(intra);
    rc_.iLastTimeStamp = timestamp_ms;
    rc_.bHasLastTimeStamp = true;
  } else {
    ComputeTargetBits(intra);
  }
  if (HoldsBitrate()) {
    UpdateQpRange();
  }
  if (intra) {
    ComputeIntraQp();
  } else {
    ComputeInterQp();
  }
  rc_.iBitsPerMb = rc_.iNumberMbFrame > 0
                       ? static_cast<int32_t>(RoundDiv(static_cast<int64_t>(rc_.iTargetBits) * 100,
                                                       rc_.iNumberMbFrame))
                       : 0;
  return frame_qp_;
}

void CLumoRateControl::OnTemporalPromotion() {
  temporal_id_ = 0;
  StartVGop();
  ++rc_.iGopIndexInVGop;
  ComputeTargetBits(intra_);
}

int32_t CLumoRateControl::PictureInitFixedQp(int32_t temporal_id) {
  temporal_id_ = Clip(temporal_id, 0, params_.iDecompositionStages);
  frame_qp_ = Clip(
      RcTemporalCascadeQp(params_.iDLayerQp, params_.iDecompositionStages, temporal_id_), 0, 51);
  rc_.iAverageFrameQp = frame_qp_;
  return frame_qp_;
}

int32_t CLumoRateControl::PictureInitBufferBased(bool delivered, int32_t scene_change_class) {
  int32_t qp = delivered ? frame_qp_ - 1 : frame_qp_ + 2;
  int32_t floor = params_.iMinQp;
  if (scene_change_class == 2) {
    floor += 2;
  } else if (scene_change_class == 1) {
    floor += 1;
  }
  qp = std::max(std::min(qp, params_.iMaxQp), floor);  // the floor wins over the ceiling
  frame_qp_ = qp;
  rc_.iAverageFrameQp = rc_.iMinFrameQp = rc_.iMaxFrameQp = qp;
  return qp;
}

void CLumoRateControl::MbInitFixedQp(int32_t chroma_qp_index_offset, uint8_t* luma_qp,
                                     uint8_t* chroma_qp) const {
  const int32_t luma = Clip(frame_qp_, 0, 51);
  *luma_qp = static_cast<uint8_t>(luma);
  *chroma_qp = static_cast<uint8_t>(RcChromaQp(luma, chroma_qp_index_offset));
}

SRcPictureMb CLumoRateControl::PictureMbLevel(const int8_t* aq_offsets) {
  SRcPictureMb pic;
  // Bitrate mode keeps the QP of I pictures unless it converges fast.
  pic.bMbQpAdaptation = !(intra_ && params_.iRCMode == 1) || params_.bFastConverge;
  pic.iFrameQp = frame_qp_;
  pic.iMinFrameQp = rc_.iMinFrameQp;
  pic.iMaxFrameQp = rc_.iMaxFrameQp;
  pic.iGomSize = std::max(1, rc_.iNumberMbGom);
  pic.iBitsPerMb = rc_.iBitsPerMb;
  pic.iPictureMbs = rc_.iNumberMbFrame;
  if (!intra_) {
    // The bits of the last P picture share a picture of several slices out among them.
    if (mb_cost_coded_) {
      last_mb_cost_.swap(mb_cost_);
      has_last_mb_cost_ = true;
      mb_cost_coded_ = false;
    }
    mb_cost_.assign(static_cast<size_t>(std::max(0, rc_.iNumberMbFrame)), 0);
    pic.pMbCost = mb_cost_.data();
    if (has_last_mb_cost_ && last_mb_cost_.size() == mb_cost_.size()) {
      pic.pLastMbCost = last_mb_cost_.data();
      // What the GOMs of the last P picture cost as coded foretells where this one's bits go
      // better than how far the source moved since its reference: a GOM of fine detail costs
      // bits at any motion.
      RcGomCostsFromMbCosts(pic.pLastMbCost, pic.iPictureMbs, pic.iGomSize, &last_gom_cost_);
      pic.pGomSad = last_gom_cost_.data();
      pic.iGomCount = static_cast<int32_t>(last_gom_cost_.size());
    }
  }
  pic.bFastConverge = params_.bFastConverge;
  pic.iBitsLevel = rc_.iCurrentBitsLevel;
  pic.pAqOffset = aq_cleared_ ? nullptr : aq_offsets;
  if (aq_offsets != nullptr && !params_.bFastConverge) {
    pic.pMbTreeOffset = mb_tree_offsets_;
    const STemporalRc& t = rc_.pTemporalOverRc[temporal_id_];
    pic.iMinQpLimit = t.iMinQp;
    pic.iMaxQpLimit = t.iMaxQp;
  }
  return pic;
}

void CLumoRateControl::SetAdaptiveQuantAverage(bool has_offsets, float average) {
  has_aq_ = has_offsets;
  aq_average_ = has_offsets ? average : 0.0f;
  aq_cleared_ = false;
}

void CLumoRateControl::SetPropagationOffsets(const float* offsets, float average) {
  mb_tree_offsets_ = params_.bMbTree ? offsets : nullptr;
  mb_tree_average_ = params_.bMbTree ? average : 0.0f;
}

void CLumoRateControl::PictureUpdate(int32_t frame_bytes, int64_t mb_qp_sum, int32_t counted_mbs) {
  // Buffer-based and fixed QP keep no models: their update does nothing.
  if (params_.iRCMode == 2 || params_.iRCMode == -1) return;
  const int64_t bits = static_cast<int64_t>(frame_bytes) * 8;
  if (!intra_ && !mb_cost_.empty()) mb_cost_coded_ = true;
  // P pictures (and I pictures that converge fast) average their macroblocks' QPs; the others,
  // and pictures without counted macroblocks, take the frame QP.
  rc_.iAverageFrameQp = frame_qp_;
  if (counted_mbs > 0 && (!intra_ || params_.bFastConverge)) {
    rc_.iAverageFrameQp =
        static_cast<int32_t>(RoundDiv(RoundDiv(mb_qp_sum * 100, counted_mbs), 100));
  }
  rc_.iFrameDqBits = static_cast<int32_t>(bits);
  rc_.iLastCalculatedQScale = rc_.iAverageFrameQp;
  STemporalRc& t = rc_.pTemporalOverRc[temporal_id_];
  t.iGopBitsDq += static_cast<int32_t>(bits);
  const int64_t value = bits * RcQpToQStep(rc_.iAverageFrameQp);
  if (intra_) {
    if (rc_.iIdrNum == 0) {
      rc_.iIntraComplexity = value;
      rc_.iIntraComplxMean = frame_complexity_;
      rc_.iIdrNum = 1;
    } else {
      rc_.iIntraComplexity = (rc_.iIntraComplexity * 80 + value * 20 + 50) / 100;
      rc_.iIntraComplxMean = (rc_.iIntraComplxMean * 80 + frame_complexity_ * 20 + 50) / 100;
      rc_.iIdrNum = std::min(rc_.iIdrNum + 1, 255);
    }
    rc_.iIntraMbCount = rc_.iNumberMbFrame;
    LumoLog(log_, LUMO_LOG_LEVEL_DEBUG,
            "RcUpdateIntraComplexity iFrameDqBits = %d,iQStep= %d,iIntraCmplx = %ld",
            rc_.iFrameDqBits, rc_.iQStep, static_cast<long>(rc_.iIntraComplexity));
  } else {
    if (t.iPFrameNum == 0) {
      t.iLinearCmplx = value;
      t.iFrameCmplxMean = static_cast<int32_t>(frame_complexity_);
      t.iPFrameNum = 1;
    } else {
      t.iLinearCmplx = (t.iLinearCmplx * 80 + value * 20 + 50) / 100;
      t.iFrameCmplxMean = (t.iFrameCmplxMean * 80 + frame_complexity_ * 20 + 50) / 100;
      t.iPFrameNum = std::min(t.iPFrameNum + 1, 255);
    }
  }
  // Holding the bitrate, an I picture charges its VGOP one picture's bits: what it takes beyond
  // is debt, repaid over the next second instead of by the VGOP's next seven pictures, so that
  // no second after a key frame runs short.
  rc_.iRemainingBits -=
      HoldsBitrate() && intra_ ? std::min<int64_t>(bits, rc_.iBitsPerFrame) : bits;
  if (HoldsBitrate()) {
    debt_ = std::max(debt_ + bits - rc_.iBitsPerFrame,
                     -static_cast<int64_t>(static_cast<double>(rc_.iBitRate) * kCreditKept));
  }
  if (params_.iRCMode == 3) {
    rc_.iBufferFullnessSkip += bits;  // drained by the elapsed time before each picture
  } else if (params_.bEnableFrameSkip) {
    rc_.iBufferFullnessSkip =
        std::max<int64_t>(0, rc_.iBufferFullnessSkip + bits - rc_.iBitsPerFrame);
    for (int64_t& fullness : rc_.iBufferMaxBrFullness) fullness += bits - rc_.iMaxBitsPerFrame;
    LumoLog(
        log_, LUMO_LOG_LEVEL_DEBUG, "[Rc] bits in buffer = %ld, bits in Max bitrate buffer = %ld",
        static_cast<long>(rc_.iBufferFullnessSkip), static_cast<long>(rc_.iBufferMaxBrFullness[0]));
    int64_t min_bits = 0;
    for (int32_t pos = rc_.iFrameCodedInVGop + 1; pos < 8; ++pos) {
      min_bits += rc_.pTemporalOverRc[rc_.iTlOfFrames[pos]].iMinBitsTl;
    }
    const double inc_percent = rc_.iBitsPerFrame > 0
                                   ? static_cast<double>(min_bits - rc_.iRemainingBits) * 100.0 /
                                             (8.0 * rc_.iBitsPerFrame) -
                                         5.0
                                   : 0.0;
    rc_.bSkipFlag =
        (rc_.iBufferFullnessSkip > rc_.iBufferSizeSkip && rc_.iAverageFrameQp > rc_.iSkipQpValue) ||
        inc_percent > rc_.iRcVaryPercentage;
    LumoLog(log_, LUMO_LOG_LEVEL_DEBUG,
            "[Rc] VBV_Skip,dIncPercent = %f,iRcVaryPercentage = %d,pLumoSvcRc->bSkipFlag = %d",
            inc_percent, rc_.iRcVaryPercentage, rc_.bSkipFlag ? 1 : 0);
  }
  if (params_.bPaddingFlag) {
    rc_.iBufferFullnessPadding += static_cast<int32_t>(bits - rc_.iBitsPerFrame);
    if (rc_.iBufferFullnessPadding < (50 - 5 * rc_.iBufferSizePadding) / 100) {
      rc_.iPaddingSize = -rc_.iBufferFullnessPadding / 8;
      rc_.iBufferFullnessPadding = 0;
    } else {
      rc_.iPaddingSize = 0;
    }
  }
  ++rc_.iFrameCodedInVGop;
}

void CLumoRateControl::LogLayerFrame(int32_t layer, int64_t timestamp_ms, int32_t frame_type,
                                     int32_t frame_bytes) {
  const int64_t bits = static_cast<int64_t>(frame_bytes) * 8;
  rc_.iPredFrameBit = rc_.iPredFrameBit == 0 ? static_cast<int32_t>(bits)
                                             : static_cast<int32_t>((rc_.iPredFrameBit + bits) / 2);
  LumoLog(log_, LUMO_LOG_LEVEL_DEBUG,
          "[Rc]Layer %d: Frame timestamp = %lld, Frame type = %d, encoding_qp = %d, average qp = "
          "%d, max qp = %d, min qp = %d, index = %d, iTid = %d, used = %d, bitsperframe = %d, "
          "target = %d, remainingbits = %d, skipbuffersize = %d",
          layer, static_cast<long long>(timestamp_ms), frame_type, frame_qp_, rc_.iAverageFrameQp,
          rc_.iMaxFrameQp, rc_.iMinFrameQp, rc_.iFrameCodedInVGop, temporal_id_,
          static_cast<int32_t>(bits), rc_.iBitsPerFrame, rc_.iTargetBits,
          static_cast<int32_t>(rc_.iRemainingBits), static_cast<int32_t>(rc_.iBufferSizeSkip));
}

int32_t CLumoRateControl::TakePaddingSize() {
  const int32_t bytes = rc_.iPaddingSize;
  rc_.iPaddingSize = 0;
  return bytes;
}

void CLumoRateControl::UpdateMaxBitrateWindow(int64_t timestamp_ms) {
  constexpr int64_t kWindow = 5000, kHalf = 2500;
  SRcMaxBrWindow& w = window_;
  if (!w.bStarted) {
    w.bStarted = true;
    w.iStartTs = timestamp_ms;
    rc_.iBufferFullnessSkip = 0;
    rc_.iBufferMaxBrFullness[0] = rc_.iBufferMaxBrFullness[1] = 0;
    rc_.bNeedShiftWindowCheck[0] = rc_.bNeedShiftWindowCheck[1] = false;
  }
  w.iCurrentTs = timestamp_ms;
  w.iInterval = w.iCurrentTs - w.iStartTs;
  if (w.iInterval >= kHalf && !w.bHalfPassed) {
    w.bHalfPassed = true;
    rc_.bNeedShiftWindowCheck[0] = rc_.iBufferMaxBrFullness[1] > 0 &&
                                   rc_.iBufferMaxBrFullness[1] != rc_.iBufferMaxBrFullness[0];
    rc_.iBufferMaxBrFullness[1] = 0;
  }
  w.iShiftedInterval = w.iInterval >= kHalf ? w.iInterval - kHalf : w.iInterval + kHalf;
  if (w.iInterval == 0 || w.iInterval >= kWindow) {
    w.iStartTs = w.iCurrentTs;
    w.iInterval = 0;
    w.bHalfPassed = false;
    rc_.bNeedShiftWindowCheck[1] = rc_.iBufferMaxBrFullness[0] > 0;
    rc_.iBufferMaxBrFullness[0] = 0;
  }
}

bool CLumoRateControl::SkipByMaxBitrate() const {
  const int64_t max_br = params_.iMaxSpatialBitrate;
  const int64_t b = std::max(1, rc_.iBitsPerFrame), mb = std::max(1, rc_.iMaxBitsPerFrame);
  const int64_t n = rc_.iContinualSkipFrames, pred = rc_.iPredFrameBit;
  const SRcMaxBrWindow& w = window_;
  const int64_t even = rc_.iBufferMaxBrFullness[0], odd = rc_.iBufferMaxBrFullness[1];
  const bool buffer_skip = n <= (RoundDiv(rc_.iBufferFullnessSkip, b) + 1) >> 1 &&
                           rc_.iBufferFullnessSkip > rc_.iBufferSizeSkip;
  // What the rest of each window may still carry at the maximum bitrate.
  const int64_t even_allowance = RoundDiv((5000 - w.iInterval) * max_br, 1000);
  const int64_t odd_allowance = RoundDiv((5000 - w.iShiftedInterval) * max_br, 1000);
  const bool window_skip = n <= (std::max<int64_t>(0, RoundDiv(even, mb)) + 1) >> 1 &&
                           w.iInterval > 2500 && even + pred - even_allowance > 0;
  const bool even_shift_skip =
      w.iInterval > 2500 && rc_.bNeedShiftWindowCheck[0] && even + pred + mb - even_allowance > 0;
  const bool odd_shift_skip = w.iShiftedInterval > 2500 && rc_.bNeedShiftWindowCheck[1] &&
                              odd + pred + mb - odd_allowance > 0;
  return buffer_skip || window_skip || even_shift_skip || odd_shift_skip;
}

bool CLumoRateControl::JudgeFrameSkip() {
  const bool max_br_mode = params_.iRCMode != 2 && params_.iRCMode != 3 && params_.iRCMode != -1;
  if (!rc_.bSkipFlag && max_br_mode && params_.bEnableFrameSkip &&
      params_.iMaxSpatialBitrate != 0 && window_.bStarted) {
    rc_.bSkipFlag = SkipByMaxBitrate();
  }
  // The last resort of holding the bitrate: QP 51 still spends more than the bitrate.
  if (!rc_.bSkipFlag && HoldsBitrate() && frame_qp_ >= 51 &&
      debt_ > static_cast<int64_t>(static_cast<double>(rc_.iBitRate) * kDebtSkips)) {
    rc_.bSkipFlag = true;
    LumoLog(log_, LUMO_LOG_LEVEL_DEBUG, "[Rc] skip at QP 51 to hold %lld bit/s, debt %lld bits",
            static_cast<long long>(rc_.iBitRate), static_cast<long long>(debt_));
  }
  if (!rc_.bSkipFlag) return false;
  rc_.bSkipFlag = false;
  ++rc_.iContinualSkipFrames;
  return true;
}

void CLumoRateControl::UpdateBufferWhenSkipped() {
  rc_.iBufferFullnessSkip -= rc_.iBitsPerFrame;
  for (int64_t& fullness : rc_.iBufferMaxBrFullness) fullness -= rc_.iMaxBitsPerFrame;
  LumoLog(log_, LUMO_LOG_LEVEL_DEBUG,
          "[Rc] iDid = %d,bits in buffer = %ld, bits in Max bitrate buffer = %ld", 0,
          static_cast<long>(rc_.iBufferFullnessSkip),
          static_cast<long>(rc_.iBufferMaxBrFullness[0]));
  rc_.iBufferFullnessSkip = std::max<int64_t>(0, rc_.iBufferFullnessSkip);
  rc_.iRemainingBits += rc_.iBitsPerFrame;
  if (HoldsBitrate()) debt_ -= rc_.iBitsPerFrame;
  ++rc_.iSkipFrameNum;
  ++rc_.iSkipFrameInVGop;
  if (rc_.iContinualSkipFrames % 3 == 0) {
    LumoLog(log_, LUMO_LOG_LEVEL_WARNING, "[Rc] iDid = %d,iContinualSkipFrames(%d) is large", 0,
            rc_.iContinualSkipFrames);
  }
}

void CLumoRateControl::ResumeFrom(const CLumoRateControl& before) {
  const SLumoSvcRc sized = rc_;
  rc_ = before.rc_;
  // What the new size sets stays as Init made it.
  rc_.pTemporalOverRc = sized.pTemporalOverRc;
  rc_.iNumberMbFrame = sized.iNumberMbFrame;
  rc_.iNumberMbGom = sized.iNumberMbGom;
  rc_.iGomSize = sized.iGomSize;
  rc_.iSkipQpValue = sized.iSkipQpValue;
  const int64_t now = sized.iNumberMbFrame;
  const int64_t was = std::max(1, before.rc_.iNumberMbFrame);
  const auto scaled = [now, was](int64_t total) { return RoundDiv(total * now, was); };
  rc_.iIntraComplexity = scaled(before.rc_.iIntraComplexity);
  rc_.iIntraComplxMean = scaled(before.rc_.iIntraComplxMean);
  rc_.iIntraMbCount = static_cast<int32_t>(scaled(before.rc_.iIntraMbCount));
  const int32_t records =
      std::min(params_.iDecompositionStages, before.params_.iDecompositionStages) + 1;
  for (int32_t tid = 0; tid < records; ++tid) {
    STemporalRc& t = rc_.pTemporalOverRc[tid];
    t = before.rc_.pTemporalOverRc[tid];
    t.iLinearCmplx = scaled(t.iLinearCmplx);
    t.iFrameCmplxMean = scaled(t.iFrameCmplxMean);
  }
  frame_qp_ = before.frame_qp_;
  window_ = before.window_;
  debt_ = before.debt_;
  qp_floor_ = before.qp_floor_;
  qp_ceiling_ = before.qp_ceiling_;
}

}  // namespace lumo
