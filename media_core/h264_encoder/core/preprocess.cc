#include "media_core/h264_encoder/core/preprocess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media_core/h264_encoder/processing/vp_adaptive_qp.h"
#include "media_core/h264_encoder/processing/vp_analysis.h"
#include "media_core/h264_encoder/processing/vp_background.h"
#include "media_core/h264_encoder/processing/vp_complexity.h"
#include "media_core/h264_encoder/processing/vp_scene_change.h"
#include "media_core/h264_encoder/processing/vp_scroll.h"

namespace lumo {

namespace {

VpPicture LumaPicture(uint8_t* luma, int32_t stride, int32_t width, int32_t height) {
  VpPicture p{};
  p.pPlane[0] = luma;
  p.iSampleBits = 8;
  p.iLineStride[0] = stride;
  p.iWidth = width;
  p.iHeight = height;
  p.iFormat = kVpFormatI420;
  return p;
}

}  // namespace

std::unique_ptr<CLumoPreProcess> CLumoPreProcess::Create() {
  void* vp = nullptr;
  if (CreateVpProcessor(&vp, kVpEncoderVersion) != VpOk) return nullptr;
  return std::unique_ptr<CLumoPreProcess>(new CLumoPreProcess(static_cast<VpProcessor*>(vp)));
}

CLumoPreProcess::~CLumoPreProcess() { DestroyVpProcessor(pVp_, kVpEncoderVersion); }

bool CLumoPreProcess::SKeptSource::Fits(const SEncPicture& current) const {
  if (vPlane[0].empty() || current.iWidthInPixel != iWidth || current.iHeightInPixel != iHeight) {
    return false;
  }
  for (int32_t i = 0; i < 3; ++i) {
    if (current.iLineSize[i] != iStride[i]) return false;
  }
  return true;
}

void CLumoPreProcess::SKeptSource::Keep(const SEncPicture& current) {
  const int32_t w = current.iWidthInPixel;
  const int32_t h = current.iHeightInPixel;
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t pw = i == 0 ? w : (w + 1) / 2;
    const int32_t ph = i == 0 ? h : (h + 1) / 2;
    const int32_t stride = current.iLineSize[i];
    iStride[i] = stride;
    std::vector<uint8_t>& plane = vPlane[i];
    if (ph <= 0 || pw <= 0) {
      plane.clear();
      continue;
    }
    // Rows keep their stride, so one stride serves the picture and its reference.
    plane.resize(static_cast<size_t>(ph - 1) * stride + pw);
    for (int32_t y = 0; y < ph; ++y) {
      std::memcpy(plane.data() + static_cast<size_t>(y) * stride,
                  current.pData[i] + static_cast<ptrdiff_t>(y) * stride, pw);
    }
  }
  iWidth = w;
  iHeight = h;
}

void CLumoPreProcess::SKeptSource::Release() {
  for (std::vector<uint8_t>& plane : vPlane) std::vector<uint8_t>().swap(plane);
  iStride[0] = iStride[1] = iStride[2] = 0;
  iWidth = iHeight = 0;
}

int32_t CLumoPreProcess::DetectSceneChange(const SEncPicture& current) {
  if (!sLast_.Fits(current)) return kVpNoSceneChange;
  const int32_t w = current.iWidthInPixel;
  const int32_t h = current.iHeightInPixel;
  VpSceneChangeResult result{};
  VpPicture cur = LumaPicture(current.pData[0], current.iLineSize[0], w, h);
  VpPicture ref = LumaPicture(sLast_.vPlane[0].data(), sLast_.iStride[0], w, h);
  if (pVp_->SetMethodParam(VpMethodSceneChangeVideo, &result) == VpOk &&
      pVp_->ProcessMethod(VpMethodSceneChangeVideo, &cur, &ref) == VpOk &&
      pVp_->GetMethodResult(VpMethodSceneChangeVideo, &result) == VpOk) {
    return result.eSceneChangeKind;
  }
  return kVpNoSceneChange;
}

namespace {

// The cheapest candidate so far, with the bounds a later one is measured against.
struct SBestRef {
  int64_t iCost = 0x7FFFFFFF;
  int64_t iCostLow = 0x7FFFFFFF;   // 0.8 x cost
  int64_t iCostHigh = 0x7FFFFFFF;  // 1.1 x cost
  int64_t iFrameNum = 0x7FFFFFFF;

  // The preferred picture wins unless clearly dearer; another one only when clearly cheaper, or
  // alike and older.
  bool TakeIfBetter(int64_t cost, bool preferred, int32_t frame_num) {
    const bool better = preferred ? cost < iCostHigh
                                  : cost < iCostLow || (cost <= iCostHigh && frame_num < iFrameNum);
    if (!better) return false;
    iCost = cost;
    iCostLow = static_cast<int64_t>(0.8 * static_cast<double>(cost));
    iCostHigh = static_cast<int64_t>(1.1 * static_cast<double>(cost));
    iFrameNum = frame_num;
    return true;
  }
};

}  // namespace

int32_t CLumoPreProcess::DetectScreenChange(const SEncPicture& current,
                                            const std::vector<SRefCandidate>& candidates,
                                            int32_t mb_width, int32_t mb_height,
                                            SScreenAnalysis* out) {
  const int32_t w = current.iWidthInPixel;
  const int32_t h = current.iHeightInPixel;
  const int32_t bx = w >> 3;
  const int32_t by = h >> 3;
  const size_t blocks = static_cast<size_t>(bx) * by;
  out->vBlockKind.assign(blocks, kVpBlockChanged);
  out->vStaticBlockIdc.assign(4 * static_cast<size_t>(mb_width) * mb_height, kVpBlockChanged);
  out->bScrollDetected = false;
  out->iScrollDx = out->iScrollDy = 0;
  out->iRefSlot = out->iRefLongTermIdx = -1;
  const int32_t few_changed = static_cast<int32_t>(static_cast<float>(blocks) * 0.01f);
  VpPicture cur = LumaPicture(current.pData[0], current.iLineSize[0], w, h);
  VpScrollParam scroll{};
  SBestRef best;
  bool compared = false;
  for (const SRefCandidate& candidate : candidates) {
    if (candidate.iSlot < 0 || candidate.iSlot >= kMaxSourceSlots) continue;
    SKeptSource& kept = sSlotSource_[candidate.iSlot];
    if (!kept.Fits(current)) continue;
    VpPicture ref = LumaPicture(kept.vPlane[0].data(), kept.iStride[0], w, h);
    if (!compared && (pVp_->SetMethodParam(VpMethodScroll, &scroll) != VpOk ||
                      pVp_->ProcessMethod(VpMethodScroll, &cur, &ref) != VpOk ||
                      pVp_->GetMethodResult(VpMethodScroll, &scroll) != VpOk)) {
      scroll = VpScrollParam{};
    }
    compared = true;
    vCandidateKind_.assign(blocks, kVpBlockChanged);
    VpSceneChangeResult result{};
    result.pBlockStaticKind = vCandidateKind_.data();
    result.sScrollInfo = scroll;
    if (pVp_->SetMethodParam(VpMethodSceneChangeScreen, &result) != VpOk ||
        pVp_->ProcessMethod(VpMethodSceneChangeScreen, &cur, &ref) != VpOk ||
        pVp_->GetMethodResult(VpMethodSceneChangeScreen, &result) != VpOk) {
      continue;
    }
    if (best.TakeIfBetter(result.iPictureComplexity, candidate.bPreferred, candidate.iFrameNum)) {
      out->vBlockKind.swap(vCandidateKind_);
      out->iRefSlot = candidate.iSlot;
      out->iRefLongTermIdx = candidate.iLongTermIdx;
    }
    if (result.iChangedBlockCount <= few_changed) break;
  }
  if (!compared) return kVpLargeSceneChange;
  if (out->iRefSlot < 0) return kVpNoSceneChange;  // refused: every block counts as changed
  // A scroll by nothing is no scroll: the co-located test has covered it.
  out->bScrollDetected = scroll.bScrollDetected && (scroll.iScrollDx != 0 || scroll.iScrollDy != 0);
  if (out->bScrollDetected) {
    out->iScrollDx = scroll.iScrollDx;
    out->iScrollDy = scroll.iScrollDy;
  }
  for (int32_t my = 0; my < mb_height; ++my) {
    for (int32_t mx = 0; mx < mb_width; ++mx) {
      uint8_t* idc = out->vStaticBlockIdc.data() + 4 * (static_cast<size_t>(my) * mb_width + mx);
      for (int32_t q = 0; q < 4; ++q) {
        const int32_t x = 2 * mx + (q & 1);
        const int32_t y = 2 * my + (q >> 1);
        if (x < bx && y < by) idc[q] = out->vBlockKind[static_cast<size_t>(y) * bx + x];
      }
    }
  }
  return kVpNoSceneChange;
}

int64_t CLumoPreProcess::ScreenComplexity(const SEncPicture& current, bool intra_only,
                                          int32_t ref_slot, const VpScrollParam& scroll) {
  const int32_t w = current.iWidthInPixel;
  const int32_t h = current.iHeightInPixel;
  const bool kept = ref_slot >= 0 && ref_slot < kMaxSourceSlots;
  if ((w >> 4) <= 0 || (h >> 4) <= 0 ||
      (!intra_only && (!kept || !sSlotSource_[ref_slot].Fits(current)))) {
    return -1;
  }
  vGomCost_.assign(static_cast<size_t>(h >> 4), 0);
  VpComplexityScreenParam param{};
  param.iGomRows = 1;
  param.pGomCost = vGomCost_.data();
  param.bIntraOnly = intra_only ? 1 : 0;
  param.sScrollInfo = scroll;
  VpPicture cur = LumaPicture(current.pData[0], current.iLineSize[0], w, h);
  VpPicture ref{};
  if (!intra_only) {
    SKeptSource& source = sSlotSource_[ref_slot];
    ref = LumaPicture(source.vPlane[0].data(), source.iStride[0], w, h);
  }
  if (pVp_->SetMethodParam(VpMethodComplexityScreen, &param) != VpOk ||
      pVp_->ProcessMethod(VpMethodComplexityScreen, &cur, intra_only ? nullptr : &ref) != VpOk ||
      pVp_->GetMethodResult(VpMethodComplexityScreen, &param) != VpOk) {
    return -1;
  }
  return param.iPictureComplexity;
}

bool CLumoPreProcess::Denoise(SEncPicture* current) {
  VpPicture pic = LumaPicture(current->pData[0], current->iLineSize[0], current->iWidthInPixel,
                              current->iHeightInPixel);
  for (int32_t i = 1; i < 3; ++i) {
    pic.pPlane[i] = current->pData[i];
    pic.iLineStride[i] = current->iLineSize[i];
  }
  return pVp_->ProcessMethod(VpMethodDenoise, &pic, nullptr) == VpOk;
}

bool CLumoPreProcess::DetectBackground(const SEncPicture& current, const SEncPicture& reference,
                                       int32_t mb_width, int32_t mb_height,
                                       std::vector<uint8_t>* flags) {
  bStatsValid_ = false;
  flags->assign(static_cast<size_t>(mb_width) * mb_height, 0);
  const int32_t w = current.iWidthInPixel;
  const int32_t h = current.iHeightInPixel;
  if (reference.iWidthInPixel != w || reference.iHeightInPixel != h) return false;
  // The library reads both pictures with the current one's strides.
  for (int32_t i = 0; i < 3; ++i) {
    if (reference.iLineSize[i] != current.iLineSize[i] || reference.pData[i] == nullptr) {
      return false;
    }
  }
  // The library's map has one entry per started macroblock: the encoder's pitch.
  if ((w >> 4) <= 0 || (h >> 4) <= 0 || ((w + 15) >> 4) != mb_width ||
      ((h + 15) >> 4) > mb_height) {
    return false;
  }
  const size_t blocks = 4 * static_cast<size_t>(w >> 4) * (h >> 4);
  vBgBlockSad_.resize(blocks);
  vBgDiffSum_.resize(blocks);
  vBgMaxDiff_.resize(blocks);
  VpAnalysisResult& stats = sBgStats_;
  stats = VpAnalysisResult{};
  stats.pBlockSad = vBgBlockSad_.data();
  stats.pBlockDiffSum = vBgDiffSum_.data();
  stats.pBlockMaxDiff = vBgMaxDiff_.data();
  VpPicture cur = LumaPicture(current.pData[0], current.iLineSize[0], w, h);
  VpPicture ref = LumaPicture(reference.pData[0], reference.iLineSize[0], w, h);
  for (int32_t i = 1; i < 3; ++i) {
    cur.pPlane[i] = current.pData[i];
    cur.iLineStride[i] = current.iLineSize[i];
    ref.pPlane[i] = reference.pData[i];
    ref.iLineStride[i] = reference.iLineSize[i];
  }
  VpAnalysisParam analysis{0, 1, 0, 0, &stats};
  VpBackgroundParam background{flags->data(), &stats};
  if (pVp_->SetMethodParam(VpMethodAnalysis, &analysis) != VpOk ||
      pVp_->ProcessMethod(VpMethodAnalysis, &cur, &ref) != VpOk ||
      pVp_->SetMethodParam(VpMethodBackground, &background) != VpOk ||
      pVp_->ProcessMethod(VpMethodBackground, &cur, &ref) != VpOk) {
    flags->assign(flags->size(), 0);
    return false;
  }
  iBgWidth_ = w;
  iBgHeight_ = h;
  bStatsValid_ = true;
  return true;
}

int64_t CLumoPreProcess::CameraComplexity(bool gom_sums, int32_t mbs_per_gom) {
  vGomSad_.clear();
  if (!bStatsValid_) return -1;
  const int32_t mbs = (iBgWidth_ >> 4) * (iBgHeight_ >> 4);
  const int32_t per_gom = mbs_per_gom > 0 ? mbs_per_gom : iBgWidth_ >> 4;
  const size_t goms = static_cast<size_t>((mbs + per_gom - 1) / per_gom);
  vGomSad_.assign(goms, 0);
  vGomMbs_.assign(goms, 0);
  VpComplexityParam param{};
  param.iComplexityMode = gom_sums ? kVpComplexityGomSad : kVpComplexityFrameSad;
  param.iMbsPerGom = per_gom;
  param.pGomCost = vGomSad_.data();
  param.pGomCountedMbs = vGomMbs_.data();
  param.pStats = &sBgStats_;
  VpPicture cur{};
  cur.iWidth = iBgWidth_;
  cur.iHeight = iBgHeight_;
  if (pVp_->SetMethodParam(VpMethodComplexity, &param) != VpOk ||
      pVp_->ProcessMethod(VpMethodComplexity, &cur, nullptr) != VpOk ||
      pVp_->GetMethodResult(VpMethodComplexity, &param) != VpOk) {
    vGomSad_.clear();
    return -1;
  }
  return param.iPictureComplexity;
}

void CLumoPreProcess::KeepAsReference(const SEncPicture& current) { sLast_.Keep(current); }

void CLumoPreProcess::KeepSourceOfSlot(int32_t slot, const SEncPicture& current) {
  if (slot >= 0 && slot < kMaxSourceSlots) sSlotSource_[slot].Keep(current);
}

void CLumoPreProcess::UpdateSourceRefListWithLtr(int32_t cur_slot, const SEncPicture& current,
                                                 const std::vector<int32_t>& held_slots) {
  KeepSourceOfSlot(cur_slot, current);
  for (int32_t slot = 0; slot < kMaxSourceSlots; ++slot) {
    if (slot != cur_slot &&
        std::find(held_slots.begin(), held_slots.end(), slot) == held_slots.end()) {
      sSlotSource_[slot].Release();
    }
  }
}

VpAnalysisResult CLumoPreProcess::STextureWork::Bind(size_t mbs) {
  vBlockSad.resize(4 * mbs);
  vLumaSum.resize(mbs);
  vLumaSqSum.resize(mbs);
  vWeight.resize(mbs);
  vOffset.resize(mbs);
  vUnit.resize(mbs);
  VpAnalysisResult stats{};
  stats.pBlockSad = vBlockSad.data();
  stats.pMbLumaSum = vLumaSum.data();
  stats.pMbLumaSqSum = vLumaSqSum.data();
  stats.pMbTextureWeight = vWeight.data();
  stats.pMbTextureOffset = vOffset.data();
  return stats;
}

bool CLumoPreProcess::AnalyseTexture(VpPicture* cur, VpPicture* ref, VpAnalysisResult* stats,
                                     STextureWork* work, float* texture_average) {
  VpAnalysisParam analysis{1, 0, 0, 0, stats};
  VpAdaptiveQpParam aq{};
  aq.pResult = stats;
  aq.pMbTextureUnit = work->vUnit.data();
  if (pVp_->SetMethodParam(VpMethodAnalysis, &analysis) != VpOk ||
      pVp_->ProcessMethod(VpMethodAnalysis, cur, ref) != VpOk ||
      pVp_->SetMethodParam(VpMethodAdaptiveQp, &aq) != VpOk ||
      pVp_->ProcessMethod(VpMethodAdaptiveQp, cur, nullptr) != VpOk ||
      pVp_->GetMethodResult(VpMethodAdaptiveQp, &aq) != VpOk) {
    return false;
  }
  *texture_average = aq.fTextureOffsetAverage;
  return true;
}

bool CLumoPreProcess::PropagationOffsets(const SEncPicture& current, const SEncPicture& reference,
                                         int32_t mb_width, int32_t mb_height, float strength,
                                         std::vector<float>* offsets, float* average) {
  offsets->assign(static_cast<size_t>(mb_width) * mb_height, 0.0f);
  *average = 0.0f;
  const int32_t w = current.iWidthInPixel;
  const int32_t h = current.iHeightInPixel;
  const int32_t whole_w = w >> 4;
  const int32_t whole_h = h >> 4;
  if (whole_w <= 0 || whole_h <= 0 || reference.iWidthInPixel != w ||
      reference.iHeightInPixel != h || reference.iLineSize[0] != current.iLineSize[0] ||
      reference.pData[0] == nullptr) {
    return false;
  }
  const size_t mbs = static_cast<size_t>(whole_w) * whole_h;
  VpAnalysisResult stats = sPropWork_.Bind(mbs);
  vPropIntraCost_.resize(mbs);
  vPropOffset_.resize(mbs);
  stats.pMbIntraCost = vPropIntraCost_.data();
  stats.pMbQpOffset = vPropOffset_.data();
  stats.fQpOffsetStrength = strength;
  stats.iIntraCostBlockSize = 16;
  stats.bCalcIntraCost = 1;
  VpPicture cur = LumaPicture(current.pData[0], current.iLineSize[0], w, h);
  VpPicture ref = LumaPicture(reference.pData[0], reference.iLineSize[0], w, h);
  float texture = 0.0f;
  if (!AnalyseTexture(&cur, &ref, &stats, &sPropWork_, &texture)) return false;
  for (int32_t y = 0; y < whole_h && y < mb_height; ++y) {
    for (int32_t x = 0; x < whole_w && x < mb_width; ++x) {
      (*offsets)[static_cast<size_t>(y) * mb_width + x] =
          vPropOffset_[static_cast<size_t>(y) * whole_w + x];
    }
  }
  *average = stats.fMbQpOffsetAverage;
  return true;
}

bool CLumoPreProcess::AdaptiveQuant(const SEncPicture& current, int32_t mb_width, int32_t mb_height,
                                    std::vector<int8_t>* deltas) {
  const int32_t w = current.iWidthInPixel;
  const int32_t h = current.iHeightInPixel;
  const int32_t whole_w = w >> 4;
  const int32_t whole_h = h >> 4;
  deltas->assign(static_cast<size_t>(mb_width) * mb_height, 0);
  if (whole_w <= 0 || whole_h <= 0) return false;
  const size_t mbs = static_cast<size_t>(whole_w) * whole_h;
  VpAnalysisResult stats = sAqWork_.Bind(mbs);
  // Only the texture of the picture itself counts: it is its own reference.
  VpPicture cur = LumaPicture(current.pData[0], current.iLineSize[0], w, h);
  float average = 0.0f;
  if (!AnalyseTexture(&cur, &cur, &stats, &sAqWork_, &average)) return false;
  for (int32_t y = 0; y < whole_h && y < mb_height; ++y) {
    for (int32_t x = 0; x < whole_w && x < mb_width; ++x) {
      const float offset = sAqWork_.vOffset[static_cast<size_t>(y) * whole_w + x];
      (*deltas)[static_cast<size_t>(y) * mb_width + x] =
          static_cast<int8_t>(std::lround(offset - average));
    }
  }
  return true;
}

}  // namespace lumo
