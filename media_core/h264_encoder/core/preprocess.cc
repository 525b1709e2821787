#include "media_core/h264_encoder/core/preprocess.h"

#include <cstring>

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

}  // namespace lumo
