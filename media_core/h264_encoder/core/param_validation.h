// Validation of the encoder's parameters, its defaults and presets: corrects what can be
// corrected (each correction logged) and refuses the rest with 2 (invalid argument) or 16
// (invalid parameter set). Also the derived temporal settings and the in-place bitrate and frame
// rate changes of the options. Thread-compatible: runs on the thread that drives the encoder.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_PARAM_VALIDATION_H_
#define MEDIA_CORE_H264_ENCODER_CORE_PARAM_VALIDATION_H_

#include <cstdint>

#include "media_core/h264_encoder/common/enc_log.h"
#include "media_core/h264_encoder/core/coding_param.h"
#include "media_core/h264_encoder/core/paraset_strategy.h"

namespace lumo {

// Clears the record and writes the encoder's defaults.
void FillDefaultParams(SEncParamExt* param);
// The extended record of a base record (defaults for everything the base does not carry).
void ConvertBaseParams(const SEncParamBase& base, SEncParamExt* ext);

// The working copy of param with its derived values (GOP size, per-layer frame rates, automatic
// reference counts, thread count from cpu_cores when iMultipleThreadIdc is 0).
void InitCodingParam(SLumoSvcCodingParam* coding, const SEncParamExt& param, int32_t cpu_cores);

// 0, 2 or 16; ends with ParamValidation.
[[nodiscard]] int32_t ParamValidationExt(const SLogContext* log, SLumoSvcCodingParam* param,
                                         int32_t cpu_cores);
[[nodiscard]] int32_t ParamValidation(const SLogContext* log, SLumoSvcCodingParam* param);
// The layer's bitrate and its maximum against the level; 0 or 2.
[[nodiscard]] int32_t ValidateLayerBitrate(const SLogContext* log, SLumoSvcCodingParam* param,
                                           int32_t layer);
void AdjustProfile(const SLogContext* log, SLumoSvcCodingParam* param, int32_t layer,
                   int32_t profile);
void SetLevelIdc(SLumoSvcCodingParam* param, int32_t layer, int32_t level);
void SetNumRefFrame(const SLogContext* log, SLumoSvcCodingParam* param, int32_t count);
// Long-term references on or off in param: the long-term count and the references the stream
// then needs (long-term ones beside what the temporal layers keep); a reference count below the
// need is raised in param, and *max_num_ref with it when it is set (not -1).
void ApplyLtrOption(const SLogContext* log, SEncParamExt* param, int32_t* max_num_ref, bool enable);
// 0 or 2; may turn the layer to single slice.
[[nodiscard]] int32_t SliceArgumentValidationFixedSliceMode(const SLogContext* log,
                                                            SSliceArgument* arg, int32_t rc_mode,
                                                            int32_t width, int32_t height,
                                                            int32_t cpu_cores);

// Rewrites the preset's group of tool settings (nothing when the preset is the current one).
void SetPresetParams(SEncParamExt* param, int32_t preset);

// Input/output rate ratio and temporal layers as powers of two, the GOP's temporal ids; 0 or 16.
[[nodiscard]] int32_t DetermineTemporalSettings(SLumoSvcCodingParam* param);
// The new fMaxFrameRate into every layer's input rate, the output rate scaled with it.
void ApplyFrameRate(SLumoSvcCodingParam* param);
// layer 0..3: that layer validated; 4: the total shared out by the layers' proportions. 0 or 2.
[[nodiscard]] int32_t ApplyBitRate(const SLogContext* log, SLumoSvcCodingParam* param,
                                   int32_t layer);
// Each layer's max bitrate at most bitrate x (1 + percent / 100); 0 or 2.
[[nodiscard]] int32_t LumoEncoderApplyBitVaryRang(const SLogContext* log,
                                                  SLumoSvcCodingParam* param, int32_t percent);

// What one coded frame can hold: *layer_count layers and *nal_count NAL units (every layer's
// slices, the base layer's prefix units, the strategy's parameter sets and a few more). 0, or 1
// (logged) without a strategy, or when a layer has more slices or NAL units than a frame carries.
[[nodiscard]] int32_t AcquireLayersNals(const SLogContext* log, const SLumoSvcCodingParam& coding,
                                        const CParametersetStrategy* strategy, int32_t* layer_count,
                                        int32_t* nal_count);

// The level table row of a level idc, -1 when unknown.
int32_t LevelRow(int32_t level_idc);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_PARAM_VALIDATION_H_
