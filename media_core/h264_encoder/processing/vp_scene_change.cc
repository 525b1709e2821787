/*
 * Compares two pictures in whole 8x8 luma blocks and grades the change by how many blocks exceed a
 * fixed SAD. The caller first sets a record that may carry a scroll result and a map buffer, then
 * processes, then reads the same record back with the counts filled in. Partial blocks at the
 * right and bottom edges are ignored.
 */
#include "media_core/h264_encoder/processing/vp_scene_change.h"

#include <cmath>

namespace lumo {

namespace {

constexpr int32_t kChangedBlockSad = 320;

// Rounds to the nearest count: 0.8 x 16 blocks gives 12.8 and so 13. With no blocks the result is
// 0, which a count of 0 already reaches, so a picture under 8 lines high grades as a large change.
int32_t Threshold(float ratio, float blocks) {
  return static_cast<int32_t>(static_cast<double>(std::fmaf(ratio, blocks, 0.5f)) + 1e-6);
}

}  // namespace

VpSceneChange::VpSceneChange(int32_t method, int32_t cpu_flags)
    : VpStrategy(method, cpu_flags),
      fLargeRatio_(method == VpMethodSceneChangeScreen ? 0.8f : 0.85f),
      fMediumRatio_(0.5f) {}

VpResult VpSceneChange::ProcessMethod(int32_t, VpPicture* src, VpPicture* dst) {
  const int32_t width = src->iWidth;
  const int32_t height = src->iHeight;
  const int32_t bx = width >> 3;
  const int32_t by = height >> 3;
  const uint8_t* cur = src->pPlane[0];
  const uint8_t* ref = dst->pPlane[0];
  const int32_t cs = src->iLineStride[0];
  const int32_t rs = dst->iLineStride[0];
  uint8_t* cursor = sParam_.pBlockStaticKind;
  sParam_.eSceneChangeKind = kVpNoSceneChange;
  sParam_.iChangedBlockCount = 0;
  sParam_.iPictureComplexity = 0;
  const float blocks = static_cast<float>(bx * by);
  const int32_t large = Threshold(fLargeRatio_, blocks);
  const int32_t medium = Threshold(fMediumRatio_, blocks);
  const bool screen = iMethod_ == VpMethodSceneChangeScreen;
  const VpScrollParam& scroll = sParam_.sScrollInfo;
  // A scroll along both axes at once is not tried.
  const bool use_scroll =
      scroll.bScrollDetected && (scroll.iScrollDx == 0 || scroll.iScrollDy == 0);
  for (int32_t i = 0; i < by; ++i) {
    for (int32_t j = 0; j < bx; ++j) {
      const uint8_t* c = cur + 8 * i * cs + 8 * j;
      int32_t sad = rKernels_.pfSad8x8(c, cs, ref + 8 * i * rs + 8 * j, rs);
      if (!screen) {
        if (sad > kChangedBlockSad) ++sParam_.iChangedBlockCount;
        continue;
      }
      uint8_t kind = kVpBlockChanged;
      if (sad == 0) {
        kind = kVpBlockCollocatedStatic;
      } else if (use_scroll) {
        int32_t x = 8 * j + scroll.iScrollDx;
        int32_t y = 8 * i + scroll.iScrollDy;
        // The displaced block must lie wholly inside the reference: at width 32 the last valid x
        // is 24.
        if (x >= 0 && x < width - 7 && y >= 0 && y < height - 7 &&
            rKernels_.pfSad8x8(c, cs, ref + y * rs + x, rs) == 0) {
          kind = kVpBlockScrolledStatic;
        }
      }
      if (kind == kVpBlockChanged) {
        // Every changed block adds its cost, even one whose SAD is too low to be counted below.
        sParam_.iPictureComplexity += sad;
        if (sad > kChangedBlockSad) ++sParam_.iChangedBlockCount;
      }
      if (cursor != nullptr) *cursor++ = kind;
    }
  }
  if (sParam_.iChangedBlockCount >= large) {
    sParam_.eSceneChangeKind = kVpLargeSceneChange;
  } else if (sParam_.iChangedBlockCount >= medium) {
    sParam_.eSceneChangeKind = kVpMediumSceneChange;
  }
  return VpOk;
}

VpResult VpSceneChange::GetMethodResult(int32_t, void* param) {
  if (param == nullptr) return VpInvalidParam;
  *static_cast<VpSceneChangeResult*>(param) = sParam_;
  return VpOk;
}

VpResult VpSceneChange::SetMethodParam(int32_t, void* param) {
  if (param == nullptr) return VpInvalidParam;
  // The map pointer is copied, not its bytes, so the buffer must stay valid through processing.
  sParam_ = *static_cast<VpSceneChangeResult*>(param);
  return VpOk;
}

}  // namespace lumo
