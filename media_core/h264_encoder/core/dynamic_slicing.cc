/*
 * Decides where slices end and how a picture's macroblocks are shared among them, keeping no state
 * and writing only to the caller's arrays. For re-balancing, IsSliceLoadUnbalanced judges the
 * slice times, CalcSliceLoadRatio turns counts and times into percentages, and
 * DynamicAdjustSlicing takes percentages of that form and gives new counts. For size-limited
 * slices, SplitSlicePartitions sets the bounds within which the boundary judge works.
 */
#include "media_core/h264_encoder/core/dynamic_slicing.h"

#include <algorithm>
#include <cmath>

namespace lumo {

bool DynSlcJudgeSliceBoundaryStepBack(const SLogContext* log, const SEncSlice& slice,
                                      int32_t mb_idx, const int32_t bit_pos[2]) {
  // The first macroblock of a slice always stays, even when it alone passes the limit.
  if (mb_idx <= 0 || mb_idx <= slice.iFirstMbInSlice) return false;
  // Rounds up to whole bytes: 8801 bits give 1101, which passes a limit of 1200 less the reserve,
  // while 8800 bits give 1100 and still fit.
  const int32_t len = (bit_pos[1] - bit_pos[0] + 7) >> 3;
  // The partition's last macroblock may start a slice too: otherwise it could carry its slice
  // past the limit.
  if (mb_idx > slice.iPartitionEndMb || len <= slice.iSliceSizeConstraint - kSliceSizeReserve) {
    return false;
  }
  LumoLog(log, LUMO_LOG_LEVEL_DETAIL,
          "DynSlcJudgeSliceBoundaryStepBack: AddSliceBoundary: iCurMbIdx=%d, uiLen=%d, "
          "iSliceIdx=%d",
          mb_idx, len, slice.iSliceIdx);
  return true;
}

int32_t SplitSlicePartitions(int32_t mb_width, int32_t mb_height, int32_t count, int32_t* first,
                             int32_t* end) {
  // The inner max keeps the upper bound at 1 or more even without rows, since std::clamp needs its
  // bounds in order.
  const int32_t n = std::clamp(count, 1, std::max(1, std::min(mb_height, kMaxSlicePartitions)));
  int32_t row = 0;
  for (int32_t p = 0; p < n; ++p) {
    // 15 rows in 4 partitions give 4, 4, 4 and 3 rows.
    const int32_t rows = mb_height / n + (p < mb_height % n ? 1 : 0);
    first[p] = row * mb_width;
    row += rows;
    end[p] = row * mb_width - 1;
  }
  return n;
}

void CalcSliceLoadRatio(const int32_t* mb_count, const uint32_t* consume_us, int32_t count,
                        int32_t* load_ratio) {
  int64_t speed[kMaxSlicePartitions] = {};
  int64_t sum = 0;
  const int32_t n = std::min(count, kMaxSlicePartitions);
  for (int32_t i = 0; i < n; ++i) {
    const int64_t t = consume_us[i];
    const int64_t work = static_cast<int64_t>(mb_count[i]) * 100;
    // A slice with no measured time counts as if it took one microsecond, which avoids dividing by
    // zero. Otherwise 100 macroblocks in 300 us give (10000 + 150) / 300 = 33.
    speed[i] = t == 0 ? work : (work + t / 2) / t;
    sum += speed[i];
  }
  for (int32_t i = 0; i < n; ++i) {
    // Each share is rounded by itself, so the ratios need not add up to exactly 100.
    load_ratio[i] = sum == 0 ? 0 : static_cast<int32_t>((speed[i] * 100 + sum / 2) / sum);
  }
}

bool IsSliceLoadUnbalanced(const uint32_t* consume_us, int32_t count) {
  if (count < 2) return false;
  double sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += consume_us[i];
  if (sum <= 0) return false;
  const double mean = 1.0 / count;
  double var = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double d = consume_us[i] / sum - mean;
    var += d * d;
  }
  const double deviation = std::sqrt(var / count);
  const double threshold = count > 7 ? 0.032 : count >= 4 ? 0.0215 : 0.02;
  return deviation > threshold;
}

bool DynamicAdjustSlicing(int32_t total_mbs, int32_t count, const int32_t* load_ratio,
                          int32_t min_per_slice, bool round_to_min, int32_t* counts) {
  if (count != 2 && count != 4) return false;
  if (min_per_slice < 1) return false;
  if (round_to_min && total_mbs <= min_per_slice * count) return false;
  int32_t remaining = total_mbs;
  for (int32_t i = 0; i + 1 < count; ++i) {
    int32_t target =
        static_cast<int32_t>((static_cast<int64_t>(total_mbs) * load_ratio[i] + 50) / 100);
    if (round_to_min) target = min_per_slice * (target / min_per_slice);
    // Holds back the minimum for each later slice: with 396 macroblocks, ratios 99 and 1 and a
    // minimum of 22, the target 392 is cut to 374.
    const int32_t upper = remaining - (count - 1 - i) * min_per_slice;
    counts[i] = target < min_per_slice ? min_per_slice : std::min(target, upper);
    remaining -= counts[i];
    if (remaining < 1) return false;
  }
  // The last slice takes what is left, so the counts add up to total_mbs whatever the rounding
  // did.
  counts[count - 1] = remaining;
  return true;
}

int32_t GrowSliceCount(int32_t threads, int32_t count, int32_t first_mb, int32_t last_coded_mb,
                       int32_t end_mb, int32_t* new_count) {
  if (new_count == nullptr || count < 1) return ENC_RETURN_INVALIDINPUT;
  if (threads <= 1) {
    *new_count = 2 * count;
    return ENC_RETURN_SUCCESS;
  }
  const int32_t span = std::max(1, end_mb - first_mb + 1);
  // With 4 slices and 51 of 100 macroblocks left, the share is 4 * 51 = 204, so extra is 2 and the
  // new count 6.
  const int32_t share = count * ((end_mb - last_coded_mb + 1) * 100 / span);
  const int32_t extra = share > -100 && share < 100 ? 1 : share / 100;
  *new_count = count + std::max(count / 2, extra);
  return ENC_RETURN_SUCCESS;
}

}  // namespace lumo
