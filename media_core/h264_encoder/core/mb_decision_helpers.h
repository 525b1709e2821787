// Replaceable decision helpers of the P-macroblock decision, installed in the function table by
// selectors from the coding options: the background skip, the reference-QP store, the
// screen-content static/scroll skip and the scroll-vector predictor. Each has a form that does
// nothing and answers 0.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_MB_DECISION_HELPERS_H_
#define MEDIA_CORE_H264_ENCODER_CORE_MB_DECISION_HELPERS_H_

#include <cstdint>

#include "media_core/h264_encoder/core/dq_layer.h"
#include "media_core/h264_encoder/core/mb_inter.h"
#include "media_core/h264_encoder/core/slice_record.h"

namespace lumo {

// Early decisions (table entries 3 and 13): 1 when the macroblock was settled and coded.
using PEarlyDecisionFunc = int32_t (*)(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache,
                                       SMbModeDecision* md);
// After a macroblock is coded (entry 12).
using PStoreMbRefQpFunc = void (*)(SDqLayer* layer, SMB* mb, int32_t slice_type);
// The vector predictor of a search block (entry 14).
using PSetMvPredictorFunc = void (*)(const SDqLayer* layer, SMeBlock* me);

// Chroma SADs above this keep a background macroblock from being skipped.
constexpr int32_t kBackgroundChromaSadLimit = 640;

int32_t DecideBackgroundSkip(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache,
                             SMbModeDecision* md);
int32_t NoBackgroundSkip(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache,
                         SMbModeDecision* md);
void StoreMbRefQp(SDqLayer* layer, SMB* mb, int32_t slice_type);
void StoreMbRefQpPlain(SDqLayer* layer, SMB* mb, int32_t slice_type);
int32_t DecideScdPskip(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache,
                       SMbModeDecision* md);
int32_t NoScdPskip(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache, SMbModeDecision* md);
void SetScrollMvPredictor(const SDqLayer* layer, SMeBlock* me);
void KeepMvPredictor(const SDqLayer* layer, SMeBlock* me);

// Entries 11 (the background skip or its stub) and 12 (the reference-QP store) by
// bEnableBackgroundDetection.
void InitBackgroundFuncs(SLumoFuncPtrList* table, bool background_detection);
// Entry 3, the background decision the P macroblock decision asks first, or its stub, by
// bEnableBackgroundDetection.
void SelectBackgroundDecisionFunc(SLumoFuncPtrList* table, bool background_detection);
// Entry 13.
void SelectScdPskipDecisionFunc(SLumoFuncPtrList* table, bool enabled);
// Entry 14: the scroll vector as predictor while the picture is scrolled.
void SelectMvPredictorFunc(SLumoFuncPtrList* table, bool scrolled);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_MB_DECISION_HELPERS_H_
