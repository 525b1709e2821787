/*
 * Finds motion vectors far from a block by looking up reference positions whose pixel sum, the
 * feature, equals the block's own. InitFeatureSearchFuncs picks the kernels and the Alloc
 * functions size the buffers; PrepareFeatureSearchOnReference then indexes each reference by
 * feature before blocks are searched in it. The two combined searches run a cross search first and
 * try the index only for blocks whose cost is still too high. What they gain is added up through
 * pIbcCost, and the picture-level switch turns such a sum into the decision whether the search
 * stays on.
 */
#include "media_core/h264_encoder/core/feature_search.h"

#include <algorithm>
#include <new>

#include "media_core/h264_encoder/common/cpu_features.h"
#include "media_core/h264_encoder/common/distortion_kernels.h"
#include "media_core/h264_encoder/common/feature_kernels.h"
#include "media_core/h264_encoder/core/motion_search.h"

namespace lumo {
namespace {

// Feature table slots: the two sum kernels and the two feature kernels.
enum {
  // The table stores generic function pointers, so the slot number alone tells the real signature.
  // The type a slot is cast to when called must be the one its kernel was stored with.
  kSlotSum8x8 = 0,
  kSlotSum16x16 = 1,
  kSlotFeatures8x8 = 2,
  kSlotFeatures16x16 = 3,
  kSlotListStarts = 5,
  kSlotFillLocations = 6,
};
static_assert(kFeatureSlotSwitch > kFeatureSlotRow8x8 &&
                  kFeatureSlotRow8x8 > kFeatureSlotColumn8x8 &&
                  kFeatureSlotColumn8x8 > kSlotFillLocations,
              "the line slots lie between the kernels and the switch slot");
static_assert(kFeatureSlotStoredCandidate > kSlotFeatures16x16 &&
                  kFeatureSlotStoredCandidate < kSlotListStarts,
              "feature table slots overlap");
using PListStartsFunc = void (*)(const uint32_t* times, int32_t values, int32_t* starts,
                                 int32_t* cursors);
using PFillLocationsFunc = void (*)(const uint16_t* features, int32_t w, int32_t h,
                                    int32_t* cursors, uint16_t* locations);

using PSumBlockFunc = int32_t (*)(const uint8_t* src, int32_t stride);
using PFeaturesFunc = void (*)(const uint8_t* src, int32_t stride, int32_t w, int32_t h,
                               uint16_t* features, uint32_t* times);

// Indexed by QP 0 to 51. The values double every six steps: 10 at QP 0, 20 at QP 6, 40 at QP 12.
const int32_t kQpStep[52] = {10,   11,   13,   14,   16,   18,   20,   22,   26,   28,   32,
                             36,   40,   44,   52,   56,   64,   72,   80,   88,   104,  112,
                             128,  144,  160,  176,  208,  224,  256,  288,  320,  352,  416,
                             448,  512,  576,  640,  704,  832,  896,  1024, 1152, 1280, 1408,
                             1664, 1792, 2048, 2304, 2560, 2816, 3328, 3584};
// Threshold shift of each block-size index (16x16, 16x8, 8x16, 8x8, 4x4, 8x4, 4x8).
const int32_t kThresholdShift[7] = {3, 4, 4, 5, 7, 6, 6};

}  // namespace

// Reserves the buffer for one feature per block position. The low bits of flags choose the block
// size, 16x16 unless the 8x8 flag is set, and the upper 16 bits hold the strategy. Returns 1 for a
// null setup, a picture no larger than a block, or lack of memory.
int32_t AllocFeatureSearchPreparation(int32_t width, int32_t height, uint32_t flags,
                                      SFeatureSearchSetup* setup) {
  const int32_t block = (flags & kFeatureFlag8x8) != 0 ? 8 : 16;
  if (setup == nullptr || width <= block || height <= block) return 1;
  const uint32_t strategy = flags >> 16;
  // Two bytes per position: a 1280x720 picture with 8x8 blocks has 1272 * 712 positions and needs
  // 1811328 bytes.
  size_t bytes = static_cast<size_t>(height - block) * (width - block) * 2;
  if (strategy != 0) bytes += static_cast<size_t>(width) * 8 + (width - block) * 4;
  try {
    setup->vFeatureOfBlock.assign(bytes / 2, 0);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  setup->uiStrategy = static_cast<uint8_t>(strategy);
  setup->uiFeatureSearchOn = 1;
  // Starting at 2, UpdateFeatureSearchSwitch needs two pictures of little gain in a row to turn
  // the search off.
  setup->iSwitchCounter = 2;
  return 0;
}

int32_t AllocScreenBlockFeatureStorage(int32_t width, int32_t height, uint32_t flags,
                                       SBlockFeatureStore* store) {
  if (store == nullptr) return 1;
  if ((flags & kFeatureFlag8x8) != 0 && (flags & kFeatureFlag16x16) != 0) return 2;
  const bool b8 = (flags & kFeatureFlag8x8) != 0;
  const int32_t block = b8 ? 8 : 16;
  if (width <= block || height <= block) return 1;
  const uint32_t strategy = flags >> 16;
  // Strategy 0 keeps every sum apart: 255 x 64 + 1 or 255 x 256 + 1 values.
  const int32_t values = strategy != 0 ? 256 : (b8 ? 16321 : 65281);
  // Everything is built in a local store and moved over at the end, so a failed allocation leaves
  // the caller's store as it was.
  SBlockFeatureStore fresh;
  try {
    fresh.vTimesOfFeatureValue.assign(values, 0);
    fresh.vLocationOfFeature.assign(values, 0);
    fresh.vLocationPointer.resize(static_cast<size_t>(width - block) * (height - block));
    // Sized for the largest 16x16 sum whatever the strategy; BuildBlockFeatureIndex uses it for
    // the list cursors.
    fresh.vFeatureValuePointerList.assign(65281, 0);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  fresh.uiBlock16x16 = b8 ? 0 : 1;
  fresh.uiStrategy = strategy;
  fresh.iNumOfFeatureValues = values;
  // These count block positions, not pixels: the picture size less one block in each direction.
  fresh.iWidth = width - block;
  fresh.iHeight = height - block;
  DisableFeatureSearchSadThresholds(&fresh);
  *store = std::move(fresh);
  return 0;
}

// Assigning an empty store releases the vectors. The feature buffer is only pointed to, so it
// stays with its owner.
void FreeScreenBlockFeatureStorage(SBlockFeatureStore* store) {
  if (store != nullptr) *store = SBlockFeatureStore();
}

// Works like a counting sort: compute the feature of every position and a histogram, turn the
// histogram into list starts, then file each position in the list of its feature. Returns 1 only
// when all three steps ran; a missing buffer or kernel gives 0.
int32_t BuildBlockFeatureIndex(const SLumoFuncPtrList* funcs, const uint8_t* luma, int32_t stride,
                               SBlockFeatureStore* store) {
  if (store == nullptr || luma == nullptr || store->pFeatureOfBlock == nullptr ||
      store->vTimesOfFeatureValue.empty()) {
    return 0;
  }
  const auto compute = reinterpret_cast<PFeaturesFunc>(
      funcs->pfFeatureSearch[store->uiBlock16x16 != 0 ? kSlotFeatures16x16 : kSlotFeatures8x8]);
  if (compute == nullptr) return 0;
  const int32_t w = store->iWidth, h = store->iHeight;
  // The store is reused from reference to reference, and the folded branch below increments these
  // counts, so old ones would make the lists too long.
  std::fill(store->vTimesOfFeatureValue.begin(), store->vTimesOfFeatureValue.end(), 0u);
  if (store->uiStrategy != 0) {
    // Few values: the sums are folded into them, never indexing past the histogram.
    std::vector<uint32_t> wide(65281, 0);
    // The kernel counts unfolded sums, up to 65280, so it gets a full-size scratch histogram that
    // is then thrown away.
    compute(luma, stride, w, h, store->pFeatureOfBlock, wide.data());
    // Dividing by the number of pixels gives the block's mean, 0 to 255, which fits the 256 values
    // of this strategy. A 16x16 block of value 100 sums to 25600, and 25600 >> 8 is 100.
    const int32_t shift = store->uiBlock16x16 != 0 ? 8 : 6;
    for (int32_t i = 0; i < w * h; ++i) {
      store->pFeatureOfBlock[i] = static_cast<uint16_t>(store->pFeatureOfBlock[i] >> shift);
      ++store->vTimesOfFeatureValue[store->pFeatureOfBlock[i]];
    }
  } else {
    compute(luma, stride, w, h, store->pFeatureOfBlock, store->vTimesOfFeatureValue.data());
  }
  const auto starts = reinterpret_cast<PListStartsFunc>(funcs->pfFeatureSearch[kSlotListStarts]);
  const auto fill =
      reinterpret_cast<PFillLocationsFunc>(funcs->pfFeatureSearch[kSlotFillLocations]);
  if (starts == nullptr || fill == nullptr) return 0;
  // The starts go to two arrays: vLocationOfFeature keeps them for FeatureSearchBlock, while the
  // second is the set of cursors the fill step works with.
  starts(store->vTimesOfFeatureValue.data(), store->iNumOfFeatureValues,
         store->vLocationOfFeature.data(), store->vFeatureValuePointerList.data());
  static_assert(sizeof(SFeatureLocation) == 2 * sizeof(uint16_t), "location entries are packed");
  fill(store->pFeatureOfBlock, w, h, store->vFeatureValuePointerList.data(),
       reinterpret_cast<uint16_t*>(store->vLocationPointer.data()));
  return 1;
}

// At QP 26 the base is 208 * 30 + 4800 = 11040, giving 1380 for 16x16, 345 for 8x8 and 86 for 4x4.
void SetFeatureSearchSadThresholds(int32_t qp, SBlockFeatureStore* store) {
  const uint32_t base = static_cast<uint32_t>(kQpStep[std::clamp(qp, 0, 51)] * 30 + 4800);
  for (int32_t s = 0; s < 7; ++s) store->uiSadCostThreshold[s] = base >> kThresholdShift[s];
}

void DisableFeatureSearchSadThresholds(SBlockFeatureStore* store) {
  // Against the largest threshold practically every cost already counts as good enough.
  for (uint32_t& t : store->uiSadCostThreshold) t = 0xFFFFFFFFu;
}

// The store keeps feature_buffer without owning it. On failure the thresholds stay as they were,
// which does no harm because FeatureSearchBlock turns away a store whose bFeatureComputed is
// false.
int32_t PrepareFeatureSearchOnReference(const SLumoFuncPtrList* funcs, const uint8_t* luma,
                                        int32_t stride, int32_t qp, uint16_t* feature_buffer,
                                        SBlockFeatureStore* store) {
  if (store == nullptr) return 0;
  store->pFeatureOfBlock = feature_buffer;
  store->bFeatureComputed = BuildBlockFeatureIndex(funcs, luma, stride, store) != 0;
  if (store->bFeatureComputed) SetFeatureSearchSadThresholds(qp, store);
  return store->bFeatureComputed ? 1 : 0;
}

// Tries every listed position with the block's feature and keeps the cheapest. Needs uiSadCost and
// sMv from an earlier search: they are the result to beat, and they change only when the function
// returns true.
bool FeatureSearchBlock(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data) {
  const SBlockFeatureStore* store = me->pFeatureStore;
  if (store == nullptr || !store->bFeatureComputed || me->uiBlockSize > BLOCK_8x8) return false;
  const bool b16 = store->uiBlock16x16 != 0;
  // An 8x8 index also serves the larger block sizes: the lookup uses the sum of their top left 8x8
  // pixels, and the SAD over the whole block decides. A 16x16 sum would cover pixels outside a
  // smaller block.
  if (b16 && me->uiBlockSize != BLOCK_16x16) return false;
  const auto sum =
      reinterpret_cast<PSumBlockFunc>(funcs->pfFeatureSearch[b16 ? kSlotSum16x16 : kSlotSum8x8]);
  if (sum == nullptr) return false;
  int32_t feature = sum(me->pEncMb, me->iEncStride);
  // Must fold exactly as BuildBlockFeatureIndex did, or the lookup lands in the list of another
  // value.
  if (store->uiStrategy != 0) feature >>= b16 ? 8 : 6;
  if (feature >= store->iNumOfFeatureValues) return false;
  const SMvRange& w = me->bRefIsCurrent ? data->sCurrentWindow : data->sWindow;
  const int32_t bx = me->iBlockX, by = me->iBlockY;
  const uint32_t threshold = store->uiSadCostThreshold[me->uiBlockSize];
  const uint32_t count = store->vTimesOfFeatureValue[feature] & 0x7FFFFFFFu;
  const SFeatureLocation* list =
      store->vLocationPointer.data() + store->vLocationOfFeature[feature];
  uint32_t best = me->uiSadCost;
  SMVUnitXY best_mv = me->sMv;
  for (uint32_t i = 0; i < count; ++i) {
    // Positions are stored times four: an entry of 48 stands for sample 12.
    const int32_t lx = list[i].uiX >> 2, ly = list[i].uiY >> 2;
    // Rows and columns through the block belong to the cross search.
    if (lx == bx || ly == by) continue;
    const int32_t mx = lx - bx, my = ly - by;
    // The minimum is inclusive and the maximum exclusive. Testing before ref is formed keeps the
    // SAD from reading outside the window.
    if (mx < w.iMinX || mx >= w.iMaxX || my < w.iMinY || my >= w.iMaxY) continue;
    // mx and my count full samples, while MvCost is given quarter samples.
    const uint32_t mv_cost = static_cast<uint32_t>(MvCost(me, 4 * mx, 4 * my));
    // The SAD can only add to the cost, so a vector this dear cannot win and the SAD is saved.
    if (mv_cost >= best) continue;
    const uint8_t* ref = me->pRefMb + my * me->iRefStride + mx;
    const uint32_t cost = mv_cost + static_cast<uint32_t>(funcs->pfBlockSad[me->uiBlockSize](
                                        me->pEncMb, me->iEncStride, ref, me->iRefStride));
    if (cost < best) {
      best = cost;
      best_mv = {static_cast<int16_t>(mx), static_cast<int16_t>(my)};
      // Good enough for this block size; the rest of a possibly very long list is not worth its
      // SADs.
      if (cost < threshold) break;
    }
  }
  if (best >= me->uiSadCost) return false;
  me->uiSadCost = best;
  me->sMv = best_mv;
  return true;
}

// Moves the counter by one per picture and keeps it within 0 to 5, so a single picture cannot flip
// a well established state. The mean is an integer: a sum of 2999 over 1000 macroblocks gives 2,
// which is not above the bar of 2 and counts down.
void UpdateFeatureSearchSwitch(SFeatureSearchSetup* setup, int64_t ibc_cost_sum, int32_t mb_count,
                               bool ibc) {
  const int64_t mean = mb_count > 0 ? ibc_cost_sum / mb_count : 0;
  if (mean > (ibc ? 100 : 2)) {
    if (setup->iSwitchCounter <= 4) ++setup->iSwitchCounter;
  } else if (setup->iSwitchCounter > 0) {
    --setup->iSwitchCounter;
  }
}

// Has the signature of UpdateFeatureSearchSwitch but leaves the counter alone, so a search that
// starts with a counter of 2 stays on.
void KeepFeatureSearchSwitch(SFeatureSearchSetup* /*setup*/, int64_t /*ibc_cost_sum*/,
                             int32_t /*mb_count*/, bool /*ibc*/) {}

// Applies the switch function, then derives the on flag from the counter. While the search is off
// there is no gain to measure, so after kFeatureSearchRetryPictures pictures it is turned on again
// with the starting counter of 2.
void FeatureSearchSwitchAfterPicture(SFeatureSearchSetup* setup, PFeatureSwitchFunc update,
                                     int64_t ibc_cost_sum, int32_t mb_count) {
  update(setup, ibc_cost_sum, mb_count, false);
  if (setup->iSwitchCounter > 0) {
    setup->uiFeatureSearchOn = 1;
    setup->iOffPictures = 0;
    return;
  }
  setup->uiFeatureSearchOn = 0;
  if (++setup->iOffPictures >= kFeatureSearchRetryPictures) {
    setup->iSwitchCounter = 2;
    setup->uiFeatureSearchOn = 1;
    setup->iOffPictures = 0;
  }
}

void InitFeatureSearchFuncs(SLumoFuncPtrList* table, uint32_t cpu_flags, bool enabled) {
  for (PGenericFunc& f : table->pfFeatureSearch) f = nullptr;
  // This slot and the switch slot are filled even when the feature search is disabled, so their
  // users find a function there either way.
  table->pfFeatureSearch[kFeatureSlotStoredCandidate] =
      reinterpret_cast<PGenericFunc>(enabled ? CheckStoredCandidate : NoStoredCandidate);
  table->pfFeatureSearch[kFeatureSlotSwitch] =
      reinterpret_cast<PGenericFunc>(KeepFeatureSearchSwitch);
#if defined(__aarch64__)
  // The line kernels are set ahead of the test of enabled and so do not depend on it; without NEON
  // these two slots stay null.
  if ((cpu_flags & kCpuNeon) != 0) {
    table->pfFeatureSearch[kFeatureSlotColumn8x8] =
        reinterpret_cast<PGenericFunc>(SampleSadColumn8x8Neon);
    table->pfFeatureSearch[kFeatureSlotRow8x8] =
        reinterpret_cast<PGenericFunc>(SampleSadRow8x8Neon);
  }
#endif
  // The slots left null make BuildBlockFeatureIndex and FeatureSearchBlock return without a
  // result.
  if (!enabled) return;
  table->pfFeatureSearch[kSlotSum8x8] = reinterpret_cast<PGenericFunc>(SumBlock8x8C);
  table->pfFeatureSearch[kSlotSum16x16] = reinterpret_cast<PGenericFunc>(SumBlock16x16C);
  table->pfFeatureSearch[kSlotFeatures8x8] = reinterpret_cast<PGenericFunc>(ComputeFeatures8x8C);
  table->pfFeatureSearch[kSlotFeatures16x16] =
      reinterpret_cast<PGenericFunc>(ComputeFeatures16x16C);
  table->pfFeatureSearch[kSlotListStarts] = reinterpret_cast<PGenericFunc>(InitFeatureListStartsC);
  table->pfFeatureSearch[kSlotFillLocations] =
      reinterpret_cast<PGenericFunc>(FillFeatureLocationsC);
#if defined(__aarch64__)
  // Replaces the C kernels set above, so this block has to come after them.
  if ((cpu_flags & kCpuNeon) != 0) {
    table->pfFeatureSearch[kSlotSum8x8] = reinterpret_cast<PGenericFunc>(SumBlock8x8Neon);
    table->pfFeatureSearch[kSlotSum16x16] = reinterpret_cast<PGenericFunc>(SumBlock16x16Neon);
    table->pfFeatureSearch[kSlotFeatures8x8] =
        reinterpret_cast<PGenericFunc>(ComputeFeatures8x8Neon);
    table->pfFeatureSearch[kSlotFeatures16x16] =
        reinterpret_cast<PGenericFunc>(ComputeFeatures16x16Neon);
    table->pfFeatureSearch[kSlotListStarts] =
        reinterpret_cast<PGenericFunc>(InitFeatureListStartsNeon);
    table->pfFeatureSearch[kSlotFillLocations] =
        reinterpret_cast<PGenericFunc>(FillFeatureLocationsNeon);
  }
#else
  (void)cpu_flags;
#endif
}

namespace {

// The feature search after the cross searches, when they ended above the block's threshold;
// its cost reduction goes to the slice's sum.
void FeatureSearchAfterCross(const SLumoFuncPtrList* funcs, SMeBlock* me,
                             const SMeSearchData* data) {
  if (me->uiSadCost < me->uiSadCostThreshold || me->bEnableIbc) return;
  const uint32_t before = me->uiSadCost;
  FeatureSearchBlock(funcs, me, data);
  // FeatureSearchBlock never raises the cost, so the unsigned difference cannot wrap; it is 0 when
  // nothing better was found.
  if (me->pIbcCost != nullptr) *me->pIbcCost += before - me->uiSadCost;
}

}  // namespace

void DiamondCrossFeatureSearch(const SLumoFuncPtrList* funcs, SMeBlock* me,
                               const SMeSearchData* data) {
  // Has to run first: its cost decides whether the feature search is tried at all, and its vector
  // is the one to beat.
  DiamondCrossSearch(funcs, me, data);
  FeatureSearchAfterCross(funcs, me, data);
}

void HexagonCrossFeatureSearch(const SLumoFuncPtrList* funcs, SMeBlock* me,
                               const SMeSearchData* data) {
  // The same order as in the diamond variant, for the same reason; only the first search differs.
  HexagonCrossSearch(funcs, me, data);
  FeatureSearchAfterCross(funcs, me, data);
}

}  // namespace lumo
