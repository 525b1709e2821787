#include "media_core/h264_encoder/core/preprocess.h"

#include <cmath>
#include <cstring>

#include "media_core/h264_encoder/processing/vp_adaptive_qp.h"
#include "media_core/h264_encoder/processing/vp_analysis.h"
#include "media_core/h264_encoder/processing/vp_scene_change.h"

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

int32_t CLumoPreProcess::DetectSceneChange(const SEncPicture& current) {
  const int32_t w = current.iWidthInPixel;
  const int32_t h = current.iHeightInPixel;
  int32_t kind = kVpNoSceneChange;
  if (w == iLastWidth_ && h == iLastHeight_ && !vLastLuma_.empty()) {
    VpSceneChangeResult result{};
    VpPicture cur = LumaPicture(current.pData[0], current.iLineSize[0], w, h);
    VpPicture ref = LumaPicture(vLastLuma_.data(), w, w, h);
    if (pVp_->SetMethodParam(VpMethodSceneChangeVideo, &result) == VpOk &&
        pVp_->ProcessMethod(VpMethodSceneChangeVideo, &cur, &ref) == VpOk &&
        pVp_->GetMethodResult(VpMethodSceneChangeVideo, &result) == VpOk) {
      kind = result.eSceneChangeKind;
    }
  }
  vLastLuma_.resize(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(vLastLuma_.data() + static_cast<size_t>(y) * w,
                current.pData[0] + static_cast<ptrdiff_t>(y) * current.iLineSize[0], w);
  }
  iLastWidth_ = w;
  iLastHeight_ = h;
  return kind;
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
  vBlockSad_.resize(4 * mbs);
  vLumaSum_.resize(mbs);
  vLumaSqSum_.resize(mbs);
  vTextureWeight_.resize(mbs);
  vTextureOffset_.resize(mbs);
  vTextureUnit_.resize(mbs);
  VpAnalysisResult stats{};
  stats.pBlockSad = vBlockSad_.data();
  stats.pMbLumaSum = vLumaSum_.data();
  stats.pMbLumaSqSum = vLumaSqSum_.data();
  stats.pMbTextureWeight = vTextureWeight_.data();
  stats.pMbTextureOffset = vTextureOffset_.data();
  // Only the texture of the picture itself counts: it is its own reference.
  VpPicture cur = LumaPicture(current.pData[0], current.iLineSize[0], w, h);
  VpAnalysisParam analysis{1, 0, 0, 0, &stats};
  if (pVp_->SetMethodParam(VpMethodAnalysis, &analysis) != VpOk ||
      pVp_->ProcessMethod(VpMethodAnalysis, &cur, &cur) != VpOk) {
    return false;
  }
  VpAdaptiveQpParam aq{};
  aq.pResult = &stats;
  aq.pMbTextureUnit = vTextureUnit_.data();
  if (pVp_->SetMethodParam(VpMethodAdaptiveQp, &aq) != VpOk ||
      pVp_->ProcessMethod(VpMethodAdaptiveQp, &cur, nullptr) != VpOk ||
      pVp_->GetMethodResult(VpMethodAdaptiveQp, &aq) != VpOk) {
    return false;
  }
  for (int32_t y = 0; y < whole_h && y < mb_height; ++y) {
    for (int32_t x = 0; x < whole_w && x < mb_width; ++x) {
      const float offset = vTextureOffset_[static_cast<size_t>(y) * whole_w + x];
      (*deltas)[static_cast<size_t>(y) * mb_width + x] =
          static_cast<int8_t>(std::lround(offset - aq.fTextureOffsetAverage));
    }
  }
  return true;
}

}  // namespace lumo
