/*
 * Picks the coding type of one layer picture from parameters and preprocessing results already
 * stored in the context. Screen content has its own branch, which weighs the triggers differently
 * and writes no log line; both branches end in a P or skip fallback when no IDR is due. The scene
 * flag is only ever raised here, so a per-picture value needs clearing before the call.
 */
#include "media_core/h264_encoder/core/frame_type.h"

#include <algorithm>

#include "media_core/h264_encoder/common/frame_numbering.h"

namespace lumo {
namespace {

int32_t Idr(SFrameTypeContext* ctx, SFrameTypeLayer* layer, bool screen) {
  layer->iGopPosition = 0;
  if (screen) ctx->uiSceneFlag = 1;
  return videoFrameTypeIDR;
}

void LogIdr(SFrameTypeContext* ctx, bool period, bool scene, bool request) {
  LumoLog(&ctx->sLog, LUMO_LOG_LEVEL_WARNING,
          "encoding videoFrameTypeIDR due to ( bIdrPeriodFlag %d, bSceneChangeFlag %d, "
          "bEncCurFrmAsIdrFlag %d )",
          period ? 1 : 0, scene ? 1 : 0, request ? 1 : 0);
}

}  // namespace

int32_t DecideFrameType(SFrameTypeContext* ctx, int32_t source_layer_count,
                        int32_t dependency_layer, bool skip_wanted) {
  const SFrameTypeParams& p = ctx->sParams;
  const SPreprocessResult& pre = ctx->sPreprocess;
  // An index outside 0 to 3 moves to the nearest layer: 5 uses layer 3.
  SFrameTypeLayer* layer = &ctx->sLayers[std::clamp(dependency_layer, 0, MAX_DEPENDENCY_LAYER - 1)];
  const int32_t fallback = skip_wanted ? videoFrameTypeSkip : videoFrameTypeP;
  const bool all_layers = source_layer_count >= p.iSpatialLayerNum;

  if (p.iUsageType == 1) {
    if (pre.bIdrPeriodFlag) return Idr(ctx, layer, true);
    const bool scene = p.bEnableSceneChangeDetect && all_layers && pre.bSceneChangeFlag;
    if (layer->bEncCurFrmAsIdrFlag) return Idr(ctx, layer, true);
    if (p.bEnableLongTermReference && p.bIsLosslessLink && !p.bEncInitiativeLTR) {
      int32_t confirmed = 0;
      const int32_t slots = std::clamp(p.iLTRRefNum, 0, MAX_LTR_REF_NUM);
      for (int32_t i = 0; i < slots; ++i) {
        const SLtrSlot& s = layer->sLtr[i];
        confirmed += (s.bPresent && s.bIsLongTerm && s.bInUse && s.bConfirmed) ? 1 : 0;
      }
      if (scene) {
        // With iLTRRefNum 2, one confirmed slot gives the fallback and two give an IDR, even when
        // a skip is wanted.
        if (confirmed == p.iLTRRefNum) return Idr(ctx, layer, true);
        ctx->uiSceneFlag = 1;
        return fallback;
      }
      if (pre.iSceneChangeKind == 2) ctx->uiSceneFlag = 1;
      return fallback;
    }
    // Without that reference handling, a wanted skip suppresses the scene-change IDR and leaves
    // the scene flag as it was.
    if (scene && !skip_wanted) return Idr(ctx, layer, true);
    return fallback;
  }

  if (pre.bIdrPeriodFlag) {
    LogIdr(ctx, true, false, layer->bEncCurFrmAsIdrFlag);
    return Idr(ctx, layer, false);
  }
  // The guard spaces out scene-change IDRs: at 15 a flagged change is passed over, at 16 it is
  // taken, even over a wanted skip.
  if (p.bEnableSceneChangeDetect && all_layers && layer->iSceneChangeGuard >= 16 &&
      pre.bSceneChangeFlag) {
    LogIdr(ctx, false, true, layer->bEncCurFrmAsIdrFlag);
    return Idr(ctx, layer, false);
  }
  if (layer->bEncCurFrmAsIdrFlag) {
    LogIdr(ctx, false, false, true);
    return Idr(ctx, layer, false);
  }
  return fallback;
}

}  // namespace lumo
