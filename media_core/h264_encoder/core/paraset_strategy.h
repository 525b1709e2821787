// Identifiers of the SPS, subset SPS and PPS, by the configured strategy: fixed, advancing at
// each IDR picture, or listed, so that after a change of the coding parameters an identical set
// is sent again under its old identifier and a new one gets a fresh one.
// Thread-compatible: the thread that drives the encoder.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_PARASET_STRATEGY_H_
#define MEDIA_CORE_H264_ENCODER_CORE_PARASET_STRATEGY_H_

#include <cstdint>
#include <memory>

#include "media_core/h264_encoder/common/enc_log.h"
#include "media_core/h264_encoder/common/param_sets.h"

namespace lumo {

enum EParameterSetStrategy {
  CONSTANT_ID = 0,
  INCREASING_ID = 1,
  SPS_LISTING = 2,
  SPS_LISTING_AND_PPS_INCREASING = 3,
  SPS_PPS_LISTING = 6,
};

constexpr int32_t MAX_SPS_COUNT = 32;
constexpr int32_t MAX_PPS_COUNT = 57;
constexpr int32_t MAX_SPATIAL_LAYER_NUM = 4;

enum EParaSetKind { PARA_SET_TYPE_AVCSPS = 0, PARA_SET_TYPE_SUBSETSPS = 1, PARA_SET_TYPE_PPS = 2 };

// The identifier state of one kind of set (80 bytes).
struct SParaSetOffsetVariable {
  int32_t iParaSetIdDelta[MAX_SPATIAL_LAYER_NUM];
  uint8_t bUsedParaSetIdInBs[MAX_PPS_COUNT];
  uint8_t uiPadding[3];
  uint32_t uiNextParaSetIdToUseInBs;
};
static_assert(sizeof(SParaSetOffsetVariable) == 80, "80-byte records");

// What survives a re-initialisation of the encoder.
struct SParaSetSavedState {
  SParaSetOffsetVariable sOffsets[3];
  int32_t iSpsNum, iSubsetSpsNum, iPpsNum;
  SLumoSps sSps[MAX_SPS_COUNT];
  SSubsetSps sSubsetSps[MAX_SPS_COUNT];
  SLumoPps sPps[MAX_PPS_COUNT];
};

class CParametersetStrategy {
 public:
  CParametersetStrategy(bool simulcast, int32_t spatial_layers, int32_t sps_per_layer,
                        int32_t pps_per_layer);
  virtual ~CParametersetStrategy() = default;

  virtual uint32_t GetCurrentPpsId(int32_t layer) const;
  virtual uint32_t GetCurrentSpsId(int32_t pps_index, int32_t layer) const;
  const SParaSetOffsetVariable& GetKindState(EParaSetKind kind) const { return offsets_[kind]; }
  int32_t GetAllParamSetCount() const {
    return GetSpsCount() + GetSubsetSpsCount() + GetPpsCount();
  }
  int32_t GetSpsCount() const;
  virtual int32_t GetSubsetSpsCount() const;
  int32_t GetPpsCount() const;
  // Clears the state; the increasing strategies then number the first IDR.
  virtual void Reset();
  // At an IDR picture (increasing strategies; nothing otherwise).
  virtual void UpdateAfterIdr(EParaSetKind kind, int32_t layer);
  virtual void BuildPpsTable() {}
  // 1 to keep the strategy; a listing strategy with several non-simulcast layers logs and asks
  // for CONSTANT_ID (returns 0 and sets *strategy).
  virtual int32_t CheckStrategyForLayers(const SLogContext* log, int32_t* strategy) const;
  // Fills the set of identifier id (or finds/adds one for listing strategies) in the caller's
  // arrays and returns the identifier used; -1 when a listing strategy cannot add.
  virtual int32_t InitSps(SLumoSps* sps_array, SSubsetSps* subset_array, bool use_subset,
                          SLayerParamConfig* layer, int32_t source_width, int32_t source_height,
                          int32_t num_ref, uint32_t id, bool want_cropping, int32_t layer_count,
                          bool extra_constraint);
  virtual int32_t InitPps(SLumoPps* pps_array, const SLumoSps* sps, const SSubsetSps* subset,
                          uint32_t id, bool entropy_coding, bool use_subset,
                          bool deblocking_control, bool constrained_intra, bool transform_8x8);
  virtual uint32_t GetPpsIdForSps(int32_t sps_index, int32_t pps_index) const;
  virtual void SaveState(SParaSetSavedState* out) const;
  virtual void RestoreState(const SParaSetSavedState& in);
  virtual uint32_t GetSpsIdForListing(uint32_t id) const {
    (void)id;
    return 0;
  }

 protected:
  const bool simulcast_;
  const int32_t spatial_layers_;
  const int32_t sps_per_layer_;
  const int32_t pps_per_layer_;
  SParaSetOffsetVariable offsets_[3]{};
  bool pps_uses_subset_[MAX_PPS_COUNT]{};
};

// Creates the strategy of eSpsPpsIdStrategy (any unknown value: CONSTANT_ID); null without memory.
std::unique_ptr<CParametersetStrategy> CreateParametersetStrategy(int32_t strategy, bool simulcast,
                                                                  int32_t spatial_layers);

// Whether two filled sets are the same for the listing strategies.
bool SpsEqual(const SLumoSps& a, const SLumoSps& b);
bool PpsEqual(const SLumoPps& a, const SLumoPps& b);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_PARASET_STRATEGY_H_
