// Screen-content block feature search: every block position of a reference picture is indexed
// by the sum of the block's luma samples, so that a block repeated far from its predicted
// position (a moved window, repeated text) is found by looking up the positions whose sum
// equals the current block's.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_FEATURE_SEARCH_H_
#define MEDIA_CORE_H264_ENCODER_CORE_FEATURE_SEARCH_H_

#include <cstdint>
#include <vector>

#include "media_core/h264_encoder/common/func_table.h"

namespace lumo {

struct SMeBlock;
struct SMeSearchData;

// Allocation flags: 8x8 blocks (else 16x16), 16x16 requested; the strategy in the high half.
constexpr uint32_t kFeatureFlag8x8 = 1u << 2;
constexpr uint32_t kFeatureFlag16x16 = 1u << 10;
// The flags a screen-content reference's store is made with (8x8 blocks, strategy 0).
constexpr uint32_t kScreenFeatureFlags = 775;

// One location entry: the block's top-left corner in quarter pixels.
struct SFeatureLocation {
  uint16_t uiX;
  uint16_t uiY;
};

struct SBlockFeatureStore {
  uint16_t* pFeatureOfBlock = nullptr;  // per position, borrowed before each build
  uint8_t uiBlock16x16 = 0;             // 1: 16x16 blocks, 0: 8x8
  uint32_t uiStrategy = 0;
  std::vector<uint32_t> vTimesOfFeatureValue;
  std::vector<int32_t> vLocationOfFeature;  // first entry of each value's list in the pool
  std::vector<SFeatureLocation> vLocationPointer;
  int32_t iNumOfFeatureValues = 0;
  uint32_t uiSadCostThreshold[7] = {};  // by block-size index
  bool bFeatureComputed = false;
  std::vector<int32_t> vFeatureValuePointerList;  // write cursors while filling the lists
  int32_t iWidth = 0;                             // of the block positions (picture width - block)
  int32_t iHeight = 0;
};

// The per-layer preparation record: the buffer of per-position features and the switch.
struct SFeatureSearchSetup {
  SBlockFeatureStore* pStore = nullptr;
  std::vector<uint16_t> vFeatureOfBlock;
  uint8_t uiStrategy = 0;
  uint8_t uiFeatureSearchOn = 0;
  int32_t iSwitchCounter = 0;
  int32_t iOffPictures = 0;  // pictures in a row with the search off (no intra block copy)
};

// 0, 1 out of memory (or a size that leaves no block position).
int32_t AllocFeatureSearchPreparation(int32_t width, int32_t height, uint32_t flags,
                                      SFeatureSearchSetup* setup);
// 0, 1 out of memory, 2 bad flags (8x8 and 16x16 both asked for); nothing is kept on failure.
int32_t AllocScreenBlockFeatureStorage(int32_t width, int32_t height, uint32_t flags,
                                       SBlockFeatureStore* store);
void FreeScreenBlockFeatureStorage(SBlockFeatureStore* store);

// Features and location lists of a luma plane (samples (0, 0) at luma); 1 when built, 0 when
// the store, its per-position buffer or the plane is missing.
int32_t BuildBlockFeatureIndex(const SLumoFuncPtrList* funcs, const uint8_t* luma, int32_t stride,
                               SBlockFeatureStore* store);
// Early-stop thresholds of the seven block sizes from the picture's QP.
void SetFeatureSearchSadThresholds(int32_t qp, SBlockFeatureStore* store);
void DisableFeatureSearchSadThresholds(SBlockFeatureStore* store);
// Attaches the buffer, builds the index and, when built, sets the thresholds; the result.
int32_t PrepareFeatureSearchOnReference(const SLumoFuncPtrList* funcs, const uint8_t* luma,
                                        int32_t stride, int32_t qp, uint16_t* feature_buffer,
                                        SBlockFeatureStore* store);

// The search of one block against the positions of its feature: the block (me) carries its
// position and the reference's store. Takes a strictly cheaper vector (full pixels) and cost;
// returns whether it did.
bool FeatureSearchBlock(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data);

// The per-layer switch after a picture from the mean cost reduction per macroblock.
void UpdateFeatureSearchSwitch(SFeatureSearchSetup* setup, int64_t ibc_cost_sum, int32_t mb_count,
                               bool ibc);
// The switch update of a picture the feature search did not run for: nothing was measured.
void KeepFeatureSearchSwitch(SFeatureSearchSetup* setup, int64_t ibc_cost_sum, int32_t mb_count,
                             bool ibc);
using PFeatureSwitchFunc = void (*)(SFeatureSearchSetup*, int64_t, int32_t, bool);

// The average motion cost per macroblock above which the feature search is left out of a
// picture: content that costs that much against its reference is camera-like, where exact
// block repeats are not to be found.
constexpr int64_t kFeatureSearchMaxAvgMotionCost = 30;
// Pictures the feature search stays off, without intra block copy, before it is tried again.
constexpr int32_t kFeatureSearchRetryPictures = 100;

// After a screen picture without intra block copy: the switch update installed for it (entry
// 135) from the picture's cost reductions, then the search on while the counter is above 0.
// A search off for kFeatureSearchRetryPictures pictures in a row is turned on again with the
// allocation's counter, so content that starts to repeat blocks is found.
void FeatureSearchSwitchAfterPicture(SFeatureSearchSetup* setup, PFeatureSwitchFunc update,
                                     int64_t ibc_cost_sum, int32_t mb_count);

// The table slot of the stored-candidate check (CheckStoredCandidate or NoStoredCandidate).
constexpr int kFeatureSlotStoredCandidate = 4;
// The table slots of the cross search's line kernels for 8x8 blocks, column and row
// (PSampleSadLineFunc; null: the search walks the line with the four-reference SAD).
constexpr int kFeatureSlotColumn8x8 = 7;
constexpr int kFeatureSlotRow8x8 = 8;
// The table slot of the switch update after a picture (UpdateFeatureSearchSwitch, or
// KeepFeatureSearchSwitch for a picture the feature search did not run for).
constexpr int kFeatureSlotSwitch = 9;

// Installs the feature kernels, the vector forms when the CPU flags have NEON, and the
// stored-candidate check (disabled: clears the kernels, and the check answers nothing). The
// line kernels of the cross search are installed either way, with NEON only.
void InitFeatureSearchFuncs(SLumoFuncPtrList* table, uint32_t cpu_flags, bool enabled);

// The cross searches followed, when still not below the block's threshold, by the feature
// search.
void DiamondCrossFeatureSearch(const SLumoFuncPtrList* funcs, SMeBlock* me,
                               const SMeSearchData* data);
void HexagonCrossFeatureSearch(const SLumoFuncPtrList* funcs, SMeBlock* me,
                               const SMeSearchData* data);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_FEATURE_SEARCH_H_
