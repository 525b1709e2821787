// The state an initialised encoder object owns: its validated parameters, its allocator, the
// rate control of each layer, the parameter-set strategy and sets, the output buffers of the
// frame being coded and the statistics. Created by LumoInitEncoderExt, released with it.
// Thread-compatible: the thread that drives the encoder.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_ENCODER_CONTEXT_H_
#define MEDIA_CORE_H264_ENCODER_CORE_ENCODER_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "media_core/h264_encoder/common/enc_log.h"
#include "media_core/h264_encoder/common/memory_align.h"
#include "media_core/h264_encoder/common/param_sets.h"
#include "media_core/h264_encoder/core/coding_param.h"
#include "media_core/h264_encoder/core/layer_coder.h"
#include "media_core/h264_encoder/core/paraset_strategy.h"
#include "media_core/h264_encoder/core/rate_control.h"

namespace lumo {

struct SLumoEncoderCtx {
  SLumoEncoderCtx() = default;
  SLumoEncoderCtx(const SLumoEncoderCtx&) = delete;
  SLumoEncoderCtx& operator=(const SLumoEncoderCtx&) = delete;
  ~SLumoEncoderCtx() { FreeLayerCoder(this); }

  SLumoSvcCodingParam sParam;
  const SLogContext* pLog = nullptr;
  std::unique_ptr<CountingAllocator> pMemAlign;
  std::unique_ptr<CLumoRateControl> pRc[MAX_SPATIAL_LAYER_NUM];
  std::unique_ptr<CParametersetStrategy> pParametersetStrategy;
  SLumoSps sSps[MAX_SPATIAL_LAYER_NUM] = {};
  SLumoPps sPps[MAX_SPATIAL_LAYER_NUM] = {};
  // Scalable streams: the subset SPS of each layer above the base (the PPS of such a layer
  // names it; sSps of the layer holds its SPS part, what the layer's slices are coded by).
  SSubsetSps sSubsetSps[MAX_SPATIAL_LAYER_NUM] = {};
  // Listing strategies: where the strategy publishes the listed sets (indexed by identifier).
  std::vector<SLumoSps> vListedSps = std::vector<SLumoSps>(MAX_SPS_COUNT);
  std::vector<SSubsetSps> vListedSubsetSps = std::vector<SSubsetSps>(MAX_SPS_COUNT);
  std::vector<SLumoPps> vListedPps = std::vector<SLumoPps>(MAX_PPS_COUNT);
  int32_t iCpuCores = 1;

  // The coded frame handed to the caller: NAL units back to back, and their lengths.
  std::vector<uint8_t> vOutBuffer;
  int32_t iOutUsed = 0;
  std::vector<int32_t> vNalLen;
  int32_t iNalUsed = 0;
  std::vector<uint8_t> vRbspBuffer;  // one NAL unit's RBSP before encapsulation

  std::unique_ptr<SLayerCoder> pLayerCoder;                                   // spatial layer 0
  std::unique_ptr<SLayerCoder> pUpperLayerCoders[MAX_SPATIAL_LAYER_NUM - 1];  // simulcast 1..3

  int64_t iLastTimestamp = -1;
  uint32_t uiInputFrameCount = 0;
  SEncoderStatistics sStatistics[MAX_SPATIAL_LAYER_NUM] = {};
};

// Validates param (ParamValidationExt, temporal settings) and builds the context: 0, 1 (out of
// memory or a refused parameter set). *out is set only on success.
[[nodiscard]] int32_t LumoInitEncoderExt(const SLogContext* log, const SEncParamExt& param,
                                         int32_t cpu_cores, std::unique_ptr<SLumoEncoderCtx>* out);

// Rate control of every layer from the current parameters; 0 or 1.
[[nodiscard]] int32_t InitRateControl(SLumoEncoderCtx* ctx);

// The SPS and PPS of every layer into the context (identifiers from the strategy; a listing
// strategy keeps an identical set's identifier and lists a new one).
void InitParameterSets(SLumoEncoderCtx* ctx);
// Whether the strategy lists its sets (every listed set is written ahead of an IDR).
bool IsListingStrategy(int32_t strategy);

// Clears the frame output; then WriteParameterSets appends each SPS and PPS as NAL units and
// describes them as one layer record of info (layer type 0); with did >= 0 only that layer's
// SPS and PPS, as two records of its spatial id. 0, or 1 when they do not fit.
void ResetFrameOutput(SLumoEncoderCtx* ctx, FrameBsInfo* info);
[[nodiscard]] int32_t WriteParameterSets(SLumoEncoderCtx* ctx, FrameBsInfo* info, int32_t did = -1);
// Every set a decoder may need as one layer record of spatial id 0: the SPSs (every listed one
// with a listing strategy), the subset SPSs, then the PPSs (every listed one with
// SPS_PPS_LISTING); 0, or 1 when they do not fit.
[[nodiscard]] int32_t WriteAllParameterSets(SLumoEncoderCtx* ctx, FrameBsInfo* info);
// Whether spatial layer did is an enhancement layer of a scalable stream (subset SPS, NAL units
// with the scalable extension).
bool IsScalableEnhancementLayer(const SLumoEncoderCtx& ctx, int32_t did);
// Listing strategies: every listed SPS as one layer record, then the PPSs (every listed one with
// SPS_PPS_LISTING, else the current one) as a second; 0, or 4 when they do not fit.
[[nodiscard]] int32_t WriteSavcParasetListing(SLumoEncoderCtx* ctx, FrameBsInfo* info);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_ENCODER_CONTEXT_H_
