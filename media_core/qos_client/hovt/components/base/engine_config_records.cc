/*
 * Keeps a table of layer bitrates and a running sum that changes together with its entries. An
 * index outside the table stops the process, while a sum that is too large is only refused.
 */
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"

#include <cstring>

#include "media_core/common/base/checks.h"

namespace mrtc_qos {

BitrateAllocation::BitrateAllocation() : sum_(0) { std::memset(bitrates_, 0, sizeof(bitrates_)); }

bool BitrateAllocation::SetBitrate(size_t spatial_index, size_t temporal_index,
                                   uint32_t bitrate_bps) {
  RTC_CHECK_LT(spatial_index, kMaxSpatialLayers);
  RTC_CHECK_LT(temporal_index, kMaxTemporalStreams);
  // The sum includes this entry, so the subtraction below can't go under zero. Its 64-bit type
  // keeps the addition from wrapping before the range check.
  RTC_CHECK_LE(bitrates_[spatial_index][temporal_index], sum_);
  uint64_t new_sum =
      static_cast<uint64_t>(sum_) - bitrates_[spatial_index][temporal_index] + bitrate_bps;
  if (new_sum > UINT32_MAX) return false;
  bitrates_[spatial_index][temporal_index] = bitrate_bps;
  sum_ = static_cast<uint32_t>(new_sum);
  return true;
}

uint32_t BitrateAllocation::GetBitrate(size_t spatial_index, size_t temporal_index) const {
  RTC_CHECK_LT(spatial_index, kMaxSpatialLayers);
  RTC_CHECK_LT(temporal_index, kMaxTemporalStreams);
  return bitrates_[spatial_index][temporal_index];
}

}  // namespace mrtc_qos
