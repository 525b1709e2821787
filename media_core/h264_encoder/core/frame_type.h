// The frame-type decision of each picture of a dependency layer: IDR, P or skipped, from the IDR
// period, the scene-change result, a pending IDR request and, for screen content, the long-term
// references. Thread-compatible: the thread that drives the encoder, once per layer picture.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_FRAME_TYPE_H_
#define MEDIA_CORE_H264_ENCODER_CORE_FRAME_TYPE_H_

#include <cstdint>

#include "media_core/h264_encoder/common/enc_log.h"

namespace lumo {

constexpr int32_t MAX_DEPENDENCY_LAYER = 4;
constexpr int32_t MAX_LTR_REF_NUM = 4;

// What the decision reads of the coding parameters.
struct SFrameTypeParams {
  int32_t iUsageType;  // 1 screen content
  bool bEnableSceneChangeDetect;
  int32_t iSpatialLayerNum;
  bool bEnableLongTermReference;
  int32_t iLTRRefNum;
  bool bIsLosslessLink;
  bool bEncInitiativeLTR;
};

struct SLtrSlot {
  bool bPresent;
  bool bIsLongTerm;
  bool bInUse;
  bool bConfirmed;
};

struct SFrameTypeLayer {
  int32_t iGopPosition;       // 0 after an IDR decision
  int32_t iSceneChangeGuard;  // pictures since the last scene-change IDR
  bool bEncCurFrmAsIdrFlag;   // a pending IDR request
  SLtrSlot sLtr[MAX_LTR_REF_NUM];
};

struct SPreprocessResult {
  bool bIdrPeriodFlag;
  bool bSceneChangeFlag;
  int32_t iSceneChangeKind;  // 2: the kind that concerns long-term references
};

struct SFrameTypeContext {
  SFrameTypeParams sParams;
  SFrameTypeLayer sLayers[MAX_DEPENDENCY_LAYER];
  SPreprocessResult sPreprocess;
  uint8_t uiSceneFlag;  // set by the decision
  SLogContext sLog;
};

// 1 (IDR), 3 (P) or 4 (skipped: only when skip_wanted and nothing forces an IDR).
int32_t DecideFrameType(SFrameTypeContext* ctx, int32_t source_layer_count,
                        int32_t dependency_layer, bool skip_wanted);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_FRAME_TYPE_H_
