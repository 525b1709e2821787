/*
 * Matches each sent audio packet to its capture time by RTP timestamp and turns the differences
 * into per-period delay figures. A frame is recorded first, then rekeyed by the timestamp offset,
 * then consumed when its packet is sent. No timer runs: periods close and logs are written inside
 * OnPacketSent, so without matched packets the last figures stand.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/audio_chain_stats.h"

#include <string>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {

AudioChainStats::AudioChainStats(const mrtc::Clock* clock)
    : clock_(clock ? clock : mrtc::Clock::GetRealTimeClock()) {}

AudioChainStats& AudioChainStats::Instance() {
  // Allocated once and never deleted, so it stays usable while other statics are destroyed at
  // exit.
  static AudioChainStats* const instance = new AudioChainStats();
  return *instance;
}

void AudioChainStats::RecordFrameTime(uint32_t rtp_timestamp, int64_t capture_ms) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  pending_[rtp_timestamp] = capture_ms;
}

void AudioChainStats::ApplyTimestampOffset(uint32_t offset, uint32_t rtp_timestamp) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = pending_.find(rtp_timestamp);
  if (it == pending_.end()) return;
  // The value is copied out before the erase invalidates the iterator. The new key wraps modulo
  // 2^32, as RTP timestamps do.
  const int64_t capture_ms = it->second;
  pending_.erase(it);
  pending_[rtp_timestamp + offset] = capture_ms;
}

void AudioChainStats::OnPacketSent(uint32_t rtp_timestamp, int64_t send_ms, uint32_t ssrc) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const int64_t now = clock_->TimeInMilliseconds();
  auto it = pending_.find(rtp_timestamp);
  if (it == pending_.end()) return;
  delays_.push_back(static_cast<int>(send_ms - it->second));
  pending_.erase(it);
  if (now - period_start_ms_ < 1000) return;
  // Zero means no period is open: the first matched packet just opens one, and its delay stays in
  // the list for the period that follows.
  if (period_start_ms_ != 0) {
    ssrc_ = ssrc;
    min_ = -1;
    max_ = 0;
    avg_ = 0;
    int64_t sum = 0;
    for (int delay : delays_) {
      if (min_ == -1 || delay < min_) min_ = delay;
      if (delay > max_) max_ = delay;
      sum += delay;
    }
    // Integer division drops the fraction: delays 5, 10, 20, 30 and 40 average 21.
    if (!delays_.empty()) avg_ = static_cast<int>(sum / static_cast<int64_t>(delays_.size()));
  }
  if (now - last_log_ms_ >= 5000) {
    // The first pass just starts the log interval. Later lines show the latest period's figures,
    // not those of the whole five seconds.
    if (last_log_ms_ != 0) {
      std::string empty_text;
      const int empty = empty_frames_.load(std::memory_order_relaxed);
      if (empty > 1) {
        empty_text = ", empty_frames=" + std::to_string(empty);
        empty_frames_.store(0, std::memory_order_relaxed);
      }
      HOVT_LOG(LS_WARNING) << "AudioUplinkDelayMS: "
                           << "ssrc=[" << ssrc << "]"
                           << ", min=" << min_ << ", max=" << max_ << ", avg=" << avg_
                           << ", CountedFrames=" << delays_.size() << empty_text;
    }
    last_log_ms_ = now;
    // Frames whose packet is never reported would otherwise stay in the map; up to two leftovers
    // are tolerated.
    if (pending_.size() > 2) {
      HOVT_LOG(LS_ERROR) << "AudioUplinkDelayMS: clear remain useless frames=" << pending_.size();
      pending_.clear();
    }
  }
  if (period_start_ms_ != 0) delays_.clear();
  period_start_ms_ = now;
}

void AudioChainStats::GetDelayStats(int* max, int* min, int* avg, uint32_t* ssrc) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  *max = max_;
  *min = min_;
  *avg = avg_;
  *ssrc = ssrc_;
}

void AudioChainStats::Reset() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  ResetLocked();
}

void AudioChainStats::ResetAll() {
  // The second map of the original bookkeeping has no reader here; the pending frames are it.
  Reset();
}

// The caller holds the lock. Zeroed times make the next matched packet open a new period, and a
// minimum of -1 stands for no figure yet.
void AudioChainStats::ResetLocked() {
  period_start_ms_ = 0;
  last_log_ms_ = 0;
  empty_frames_.store(0, std::memory_order_relaxed);
  avg_ = 0;
  min_ = -1;
  ssrc_ = 0;
  max_ = 0;
  pending_.clear();
  delays_.clear();
}

}  // namespace mrtc_qos
