// Splits the send bitrate the congestion controller grants among the published streams of one
// engine handle, and each video stream's share into a media part and a redundancy part from what
// the stream actually sent. The handle allocates on every network estimate and reads the results
// for its strategy callbacks.
//
// Thread-safe: every operation on the results holds the allocator's mutex.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_API_BANDWIDTH_ALLOCATOR_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_API_BANDWIDTH_ALLOCATOR_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace mrtc_qos {

struct BwAllocStreamInfo {
  uint32_t kind = 0;  // 0 audio, 1 to 4 the video kinds
  uint32_t used_media_bps = 0;
  uint32_t sent_media = 0;
  uint32_t sent_red = 0;
  uint32_t sent_arq = 0;
  int32_t type = 0;
  uint32_t target_bps = 0;   // the wanted rate, also the stream's weight
  uint32_t push_reason = 0;  // 0: not pushed
  uint32_t down_limit = 0;   // 0: no limit
  uint32_t red_cnt = 0;
  uint32_t red_br = 0;
  uint64_t tag = 0;
};

struct BwAllocResult {
  uint32_t kind = 0;
  uint32_t alloc_media = 0;
  uint32_t alloc_red = 0;
  uint32_t alloc_arq = 0;
  uint64_t tag = 0;
};

class BandwidthAllocator {
 public:
  // The longest redundancy share of a video stream.
  static constexpr double kMaxRedundancyRatio = 0.55;
  static constexpr int64_t kMinVideoBudgetBps = 10000;
  static constexpr int64_t kMinAudioShareBps = 20000;
  static constexpr int64_t kLogIntervalMs = 1000;

  // `clock` times the log lines; the process clock when null.
  static BandwidthAllocator* Create(mrtc::Clock* clock = nullptr);
  // Null allowed.
  static void Destroy(BandwidthAllocator* allocator);
  // Nothing for a null allocator or no streams.
  static void Allocate(BandwidthAllocator* allocator, const BwAllocStreamInfo* streams,
                       size_t count, uint32_t total_bps);
  // Copies at most *count results and stores how many; 0 for a null allocator.
  static void GetAllocations(BandwidthAllocator* allocator, BwAllocResult* out, size_t* count);
  // The first result of `kind`; `out` stays untouched when there is none.
  static void GetAllocation(BandwidthAllocator* allocator, BwAllocResult* out, uint32_t kind);

 private:
  explicit BandwidthAllocator(mrtc::Clock* clock);
  void AllocateLocked(const BwAllocStreamInfo* streams, size_t count, uint32_t total_bps);
  bool AllocationChanged(uint32_t kind, int64_t value);

  mrtc::Clock* const clock_;
  std::mutex mutex_;
  std::vector<BwAllocResult> results_;
  int64_t last_log_ms_ = 0;
  std::map<uint32_t, int64_t> last_values_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_API_BANDWIDTH_ALLOCATOR_H_
