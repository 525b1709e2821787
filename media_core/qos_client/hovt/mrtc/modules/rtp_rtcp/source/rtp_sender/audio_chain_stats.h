// The capture-to-network delay of published audio: the audio send stream records each frame's
// capture time by RTP timestamp, the RTP sender moves it by its timestamp offset and reports the
// packet's send time; minimum, maximum and average are kept per one-second period and logged
// every five seconds. One process-wide instance (`AudioChainStats::Instance()`).
//
// Thread-safe: one lock around everything but the empty-frame count, which is atomic.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_AUDIO_CHAIN_STATS_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_AUDIO_CHAIN_STATS_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class AudioChainStats {
 public:
  // `clock` null takes the real-time clock.
  explicit AudioChainStats(const mrtc::Clock* clock = nullptr);
  static AudioChainStats& Instance();

  void RecordFrameTime(uint32_t rtp_timestamp, int64_t capture_ms);
  void ApplyTimestampOffset(uint32_t offset, uint32_t rtp_timestamp);
  void OnPacketSent(uint32_t rtp_timestamp, int64_t send_ms, uint32_t ssrc);
  void GetDelayStats(int* max, int* min, int* avg, uint32_t* ssrc) const;
  void Reset();
  void ResetAll();
  void AddEmptyFrame() { empty_frames_.fetch_add(1, std::memory_order_relaxed); }

 private:
  void ResetLocked();

  const mrtc::Clock* const clock_;
  mutable std::recursive_mutex lock_;
  std::map<uint32_t, int64_t> pending_;
  std::list<int> delays_;
  uint32_t ssrc_ = 0;
  int max_ = 0;
  int avg_ = 0;
  int min_ = -1;
  int64_t period_start_ms_ = 0;
  int64_t last_log_ms_ = 0;
  std::atomic<int> empty_frames_{0};
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_AUDIO_CHAIN_STATS_H_
