#include "media_core/h264_encoder/core/paraset_strategy.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace lumo {

namespace {

// Field by field: the record's padding bytes are not part of the set.
bool VuiEqual(const SVuiConfig& a, const SVuiConfig& b) {
  return a.bVuiParamPresentFlag == b.bVuiParamPresentFlag &&
         a.bVideoSignalTypePresent == b.bVideoSignalTypePresent &&
         a.uiVideoFormat == b.uiVideoFormat && a.bFullRange == b.bFullRange &&
         a.bColorDescriptionPresent == b.bColorDescriptionPresent &&
         a.uiColorPrimaries == b.uiColorPrimaries &&
         a.uiTransferCharacteristics == b.uiTransferCharacteristics &&
         a.uiColorMatrix == b.uiColorMatrix && a.bAspectRatioPresent == b.bAspectRatioPresent &&
         a.eAspectRatio == b.eAspectRatio && a.sAspectRatioExtWidth == b.sAspectRatioExtWidth &&
         a.sAspectRatioExtHeight == b.sAspectRatioExtHeight &&
         a.bTimingInfoPresent == b.bTimingInfoPresent && a.uiNumUnitsInTick == b.uiNumUnitsInTick &&
         a.uiTimeScale == b.uiTimeScale && a.bFixedFrameRate == b.bFixedFrameRate;
}

}  // namespace

bool SpsEqual(const SLumoSps& a, const SLumoSps& b) {
  return a.uiProfileIdc == b.uiProfileIdc && a.iLevelIdc == b.iLevelIdc &&
         a.uiLog2MaxFrameNum == b.uiLog2MaxFrameNum && a.uiLog2MaxPocLsb == b.uiLog2MaxPocLsb &&
         a.iNumRefFrames == b.iNumRefFrames && a.bFrameCroppingFlag == b.bFrameCroppingFlag &&
         a.iFrameCropLeft == b.iFrameCropLeft && a.iFrameCropRight == b.iFrameCropRight &&
         a.iFrameCropTop == b.iFrameCropTop && a.iFrameCropBottom == b.iFrameCropBottom &&
         a.iMbWidth == b.iMbWidth && a.iMbHeight == b.iMbHeight &&
         a.bConstraintSet0Flag == b.bConstraintSet0Flag &&
         a.bConstraintSet1Flag == b.bConstraintSet1Flag &&
         a.bConstraintSet2Flag == b.bConstraintSet2Flag &&
         a.bConstraintSet3Flag == b.bConstraintSet3Flag &&
         a.bGapsInFrameNumValueAllowedFlag == b.bGapsInFrameNumValueAllowedFlag &&
         VuiEqual(a.sVui, b.sVui);
}

bool PpsEqual(const SLumoPps& a, const SLumoPps& b) {
  return a.iSpsId == b.iSpsId && a.bUsesSubsetSps == b.bUsesSubsetSps &&
         a.bEntropyCodingModeFlag == b.bEntropyCodingModeFlag &&
         a.bDeblockingFilterControlPresentFlag == b.bDeblockingFilterControlPresentFlag &&
         a.bConstainedIntraPredFlag == b.bConstainedIntraPredFlag &&
         a.bTransform8x8ModeFlag == b.bTransform8x8ModeFlag && a.iPicInitQp == b.iPicInitQp &&
         a.iPicInitQs == b.iPicInitQs;
}

// ---- CONSTANT_ID ----

CParametersetStrategy::CParametersetStrategy(bool simulcast, int32_t spatial_layers,
                                             int32_t sps_per_layer, int32_t pps_per_layer)
    : simulcast_(simulcast),
      spatial_layers_(std::clamp(spatial_layers, 1, MAX_SPATIAL_LAYER_NUM)),
      sps_per_layer_(sps_per_layer),
      pps_per_layer_(pps_per_layer) {}

uint32_t CParametersetStrategy::GetCurrentPpsId(int32_t) const { return 0; }
uint32_t CParametersetStrategy::GetCurrentSpsId(int32_t, int32_t) const { return 0; }
int32_t CParametersetStrategy::GetSpsCount() const {
  return sps_per_layer_ * (simulcast_ ? spatial_layers_ : 1);
}
int32_t CParametersetStrategy::GetSubsetSpsCount() const {
  return simulcast_ ? 0 : spatial_layers_ - 1;
}
int32_t CParametersetStrategy::GetPpsCount() const {
  return pps_per_layer_ * (simulcast_ ? spatial_layers_ : 1);
}

void CParametersetStrategy::Reset() {
  std::memset(offsets_, 0, sizeof(offsets_));
  std::memset(pps_uses_subset_, 0, sizeof(pps_uses_subset_));
}

void CParametersetStrategy::UpdateAfterIdr(EParaSetKind, int32_t) {}

int32_t CParametersetStrategy::CheckStrategyForLayers(const SLogContext*, int32_t*) const {
  return 1;
}

int32_t CParametersetStrategy::InitSps(SLumoSps* sps_array, SSubsetSps* subset_array,
                                       bool use_subset, SLayerParamConfig* layer,
                                       int32_t source_width, int32_t source_height, int32_t num_ref,
                                       uint32_t id, bool want_cropping, int32_t layer_count,
                                       bool extra_constraint) {
  if (use_subset) {
    InitSubsetSequenceParameterSet(&subset_array[id], layer, source_width, source_height, num_ref,
                                   id, want_cropping, layer_count, extra_constraint);
  } else {
    InitSequenceParameterSet(&sps_array[id], layer, source_width, source_height, num_ref, id,
                             want_cropping, layer_count, extra_constraint);
  }
  return static_cast<int32_t>(id);
}

int32_t CParametersetStrategy::InitPps(SLumoPps* pps_array, const SLumoSps* sps,
                                       const SSubsetSps* subset, uint32_t id, bool entropy_coding,
                                       bool use_subset, bool deblocking_control,
                                       bool constrained_intra, bool transform_8x8) {
  if (InitPictureParameterSet(&pps_array[id], sps, subset, id, entropy_coding, use_subset,
                              deblocking_control, constrained_intra, transform_8x8) != 0) {
    return -1;
  }
  pps_uses_subset_[id] = use_subset;
  return static_cast<int32_t>(id);
}

uint32_t CParametersetStrategy::GetPpsIdForSps(int32_t, int32_t pps_index) const {
  return static_cast<uint32_t>(pps_index);
}

void CParametersetStrategy::SaveState(SParaSetSavedState* out) const {
  std::memcpy(out->sOffsets, offsets_, sizeof(offsets_));
}

void CParametersetStrategy::RestoreState(const SParaSetSavedState& in) {
  std::memcpy(offsets_, in.sOffsets, sizeof(offsets_));
}

namespace {

// Identifiers that advance at each IDR picture.
void AdvanceId(SParaSetOffsetVariable* v, int32_t layer, uint32_t limit) {
  const uint32_t p = v->uiNextParaSetIdToUseInBs;
  v->iParaSetIdDelta[layer] = static_cast<int32_t>(p) - layer;
  v->bUsedParaSetIdInBs[p] = 1;
  v->uiNextParaSetIdToUseInBs = p + 1 >= limit ? 0 : p + 1;
}

// ---- INCREASING_ID ----
class CIncreasingIdStrategy : public CParametersetStrategy {
 public:
  CIncreasingIdStrategy(bool simulcast, int32_t layers)
      : CParametersetStrategy(simulcast, layers, 1, layers + 1) {}
  uint32_t GetCurrentPpsId(int32_t layer) const override {
    return static_cast<uint32_t>(offsets_[PARA_SET_TYPE_PPS].iParaSetIdDelta[layer]);
  }
  uint32_t GetCurrentSpsId(int32_t pps_index, int32_t layer) const override {
    const EParaSetKind kind =
        pps_uses_subset_[pps_index] ? PARA_SET_TYPE_SUBSETSPS : PARA_SET_TYPE_AVCSPS;
    return static_cast<uint32_t>(offsets_[kind].iParaSetIdDelta[layer]);
  }
  void Reset() override {
    CParametersetStrategy::Reset();
    for (int32_t layer = 0; layer < spatial_layers_; ++layer) {
      for (EParaSetKind kind : {PARA_SET_TYPE_AVCSPS, PARA_SET_TYPE_SUBSETSPS, PARA_SET_TYPE_PPS}) {
        UpdateAfterIdr(kind, layer);
      }
    }
  }
  void UpdateAfterIdr(EParaSetKind kind, int32_t layer) override {
    AdvanceId(&offsets_[kind], layer, kind == PARA_SET_TYPE_PPS ? MAX_PPS_COUNT : MAX_SPS_COUNT);
  }
};

// ---- SPS_LISTING ----
class CSpsListingStrategy : public CParametersetStrategy {
 public:
  CSpsListingStrategy(bool simulcast, int32_t layers, int32_t pps_per_layer = 1)
      : CParametersetStrategy(simulcast, layers, MAX_SPS_COUNT, pps_per_layer) {}
  int32_t GetSubsetSpsCount() const override { return simulcast_ ? 0 : MAX_SPS_COUNT; }
  uint32_t GetSpsIdForListing(uint32_t id) const override { return id; }
  int32_t CheckStrategyForLayers(const SLogContext* log, int32_t* strategy) const override {
    if (spatial_layers_ < 2 || simulcast_) return 1;
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "ParamValidationExt(), eSpsPpsIdStrategy setting (%d) with multiple svc SpatialLayers "
            "(%d) not "
            "supported! eSpsPpsIdStrategy adjusted to CONSTANT_ID",
            *strategy, spatial_layers_);
    *strategy = CONSTANT_ID;
    return 0;
  }
  virtual bool CanAddSps() const { return true; }
  // Empties a list; the next set goes to position 0.
  virtual int32_t ClearList(bool subset) {
    (subset ? listed_subset_count_ : listed_sps_count_) = 1;
    return 0;
  }
  int32_t InitSps(SLumoSps* sps_array, SSubsetSps* subset_array, bool use_subset,
                  SLayerParamConfig* layer, int32_t source_width, int32_t source_height,
                  int32_t num_ref, uint32_t, bool want_cropping, int32_t layer_count,
                  bool extra_constraint) override {
    int32_t& count = use_subset ? listed_subset_count_ : listed_sps_count_;
    SSubsetSps wanted;
    InitSubsetSequenceParameterSet(&wanted, layer, source_width, source_height, num_ref, 0,
                                   want_cropping, layer_count, extra_constraint);
    for (int32_t i = 0; i < count; ++i) {
      const SLumoSps& listed = use_subset ? listed_subset_[i].pSps : listed_sps_[i];
      if (SpsEqual(listed, wanted.pSps) &&
          (!use_subset || std::memcmp(listed_subset_[i].uiSvcExt, wanted.uiSvcExt, 4) == 0)) {
        Publish(sps_array, subset_array, use_subset, i);
        return i;
      }
    }
    if (!CanAddSps()) return -1;
    int32_t index = count;
    if (count >= MAX_SPS_COUNT) {
      ClearList(use_subset);
      index = 0;
    } else {
      ++count;
    }
    wanted.pSps.uiSpsId = static_cast<uint32_t>(index);
    if (use_subset) {
      listed_subset_[index] = wanted;
    } else {
      listed_sps_[index] = wanted.pSps;
    }
    Publish(sps_array, subset_array, use_subset, index);
    return index;
  }
  void SaveState(SParaSetSavedState* out) const override {
    CParametersetStrategy::SaveState(out);
    out->iSpsNum = listed_sps_count_;
    out->iSubsetSpsNum = listed_subset_count_;
    std::memcpy(out->sSps, listed_sps_, sizeof(listed_sps_));
    std::memcpy(out->sSubsetSps, listed_subset_, sizeof(listed_subset_));
  }
  void RestoreState(const SParaSetSavedState& in) override {
    CParametersetStrategy::RestoreState(in);
    listed_sps_count_ = std::clamp(in.iSpsNum, 0, MAX_SPS_COUNT);
    listed_subset_count_ = std::clamp(in.iSubsetSpsNum, 0, MAX_SPS_COUNT);
    std::memcpy(listed_sps_, in.sSps, sizeof(listed_sps_));
    std::memcpy(listed_subset_, in.sSubsetSps, sizeof(listed_subset_));
  }
  int32_t listed_sps_count() const { return listed_sps_count_; }

 protected:
  void Publish(SLumoSps* sps_array, SSubsetSps* subset_array, bool use_subset,
               int32_t index) const {
    if (use_subset) {
      subset_array[index] = listed_subset_[index];
    } else {
      sps_array[index] = listed_sps_[index];
    }
  }

  int32_t listed_sps_count_ = 0;
  int32_t listed_subset_count_ = 0;
  SLumoSps listed_sps_[MAX_SPS_COUNT]{};
  SSubsetSps listed_subset_[MAX_SPS_COUNT]{};
};

// ---- SPS listing with increasing PPS identifiers ----
class CSpsListingAndPpsIncreasingStrategy : public CSpsListingStrategy {
 public:
  CSpsListingAndPpsIncreasingStrategy(bool simulcast, int32_t layers)
      : CSpsListingStrategy(simulcast, layers) {}
  uint32_t GetCurrentPpsId(int32_t layer) const override {
    return static_cast<uint32_t>(offsets_[PARA_SET_TYPE_PPS].iParaSetIdDelta[layer]);
  }
  void Reset() override {
    CParametersetStrategy::Reset();
    for (int32_t layer = 0; layer < spatial_layers_; ++layer)
      UpdateAfterIdr(PARA_SET_TYPE_PPS, layer);
  }
  void UpdateAfterIdr(EParaSetKind kind, int32_t layer) override {
    if (kind == PARA_SET_TYPE_PPS) AdvanceId(&offsets_[kind], layer, MAX_PPS_COUNT);
  }
};

// ---- SPS and PPS listing ----
class CSpsPpsListingStrategy : public CSpsListingStrategy {
 public:
  CSpsPpsListingStrategy(bool simulcast, int32_t layers)
      : CSpsListingStrategy(simulcast, layers, MAX_PPS_COUNT) {}
  bool CanAddSps() const override { return listed_pps_count_ < MAX_PPS_COUNT; }
  int32_t ClearList(bool) override { return -1; }
  int32_t InitPps(SLumoPps* pps_array, const SLumoSps* sps, const SSubsetSps* subset, uint32_t,
                  bool entropy_coding, bool use_subset, bool deblocking_control,
                  bool constrained_intra, bool transform_8x8) override {
    SLumoPps wanted;
    if (InitPictureParameterSet(&wanted, sps, subset, 0, entropy_coding, use_subset,
                                deblocking_control, constrained_intra, transform_8x8) != 0) {
      return -1;
    }
    for (int32_t i = 0; i < listed_pps_count_; ++i) {
      if (PpsEqual(listed_pps_[i], wanted)) {
        pps_array[i] = listed_pps_[i];
        return i;
      }
    }
    if (listed_pps_count_ >= MAX_PPS_COUNT) return -1;
    const int32_t index = listed_pps_count_++;
    wanted.iPpsId = static_cast<uint32_t>(index);
    listed_pps_[index] = wanted;
    pps_uses_subset_[index] = use_subset;
    pps_array[index] = wanted;
    return index;
  }
  void BuildPpsTable() override {
    const int32_t n = listed_sps_count_;
    if (n < 1 || n > MAX_PPS_COUNT - 1) return;
    for (int32_t k = 0; k < n; ++k)
      for (int32_t i = 0; i < MAX_PPS_COUNT; ++i)
        pps_table_[k][i] = static_cast<uint8_t>((i * n + k) % MAX_PPS_COUNT);
    for (int32_t k = n; k < MAX_PPS_COUNT; ++k)
      std::memcpy(pps_table_[k], pps_table_[k % n], MAX_PPS_COUNT);
    ++listed_sps_count_;
  }
  uint32_t GetPpsIdForSps(int32_t sps_index, int32_t pps_index) const override {
    return pps_table_[std::clamp(sps_index, 0, MAX_PPS_COUNT - 1)]
                     [std::clamp(pps_index, 0, MAX_PPS_COUNT - 1)];
  }
  void SaveState(SParaSetSavedState* out) const override {
    CSpsListingStrategy::SaveState(out);
    out->iPpsNum = listed_pps_count_;
    std::memcpy(out->sPps, listed_pps_, sizeof(listed_pps_));
  }
  void RestoreState(const SParaSetSavedState& in) override {
    CSpsListingStrategy::RestoreState(in);
    listed_pps_count_ = std::clamp(in.iPpsNum, 0, MAX_PPS_COUNT);
    std::memcpy(listed_pps_, in.sPps, sizeof(listed_pps_));
  }

 private:
  int32_t listed_pps_count_ = 0;
  SLumoPps listed_pps_[MAX_PPS_COUNT]{};
  uint8_t pps_table_[MAX_PPS_COUNT][MAX_PPS_COUNT]{};
};

}  // namespace

std::unique_ptr<CParametersetStrategy> CreateParametersetStrategy(int32_t strategy, bool simulcast,
                                                                  int32_t spatial_layers) {
  const int32_t layers = std::clamp(spatial_layers, 1, MAX_SPATIAL_LAYER_NUM);
  std::unique_ptr<CParametersetStrategy> s;
  switch (strategy) {
    case INCREASING_ID:
      s.reset(new (std::nothrow) CIncreasingIdStrategy(simulcast, layers));
      break;
    case SPS_LISTING:
      s.reset(new (std::nothrow) CSpsListingStrategy(simulcast, layers));
      break;
    case SPS_LISTING_AND_PPS_INCREASING:
      s.reset(new (std::nothrow) CSpsListingAndPpsIncreasingStrategy(simulcast, layers));
      break;
    case SPS_PPS_LISTING:
      s.reset(new (std::nothrow) CSpsPpsListingStrategy(simulcast, layers));
      break;
    default:
      s.reset(new (std::nothrow) CParametersetStrategy(simulcast, layers, 1, layers + 1));
      break;
  }
  if (s) s->Reset();
  return s;
}

}  // namespace lumo
