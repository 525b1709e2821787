/*
 * Logs and stores the first packet and first key packet times per stream, and passes them on once
 * both are known, in whichever order they came.
 */
#include "media_core/qos_client/hovt/api/video_packet_callback_imp.h"

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace hovt_qos {

void VideoPacketCallbackImp::OnFirstVideoPacketReceived(int64_t time_ms, uint32_t ssrc) {
  HOVT_LOG(LS_INFO) << "[first_frame] is_first packet video received " << time_ms << " ssrc "
                    << ssrc;
  Record(ssrc, time_ms, false);
}

void VideoPacketCallbackImp::OnFirstKeyPacketReceived(int64_t time_ms, uint32_t ssrc) {
  HOVT_LOG(LS_INFO) << "[first_frame] is_first key packet video received " << time_ms << " ssrc "
                    << ssrc;
  Record(ssrc, time_ms, true);
}

void VideoPacketCallbackImp::Record(uint32_t ssrc, int64_t time_ms, bool key_packet) {
  Times now;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Times& times = times_[ssrc];
    (key_packet ? times.key_packet_ms : times.packet_ms) = time_ms;
    // A time of 0 or less counts as unknown. A packet at 100 returns here, a key packet at 140
    // then reports (100, 140), and later calls stop at `reported`.
    if (times.reported || times.packet_ms <= 0 || times.key_packet_ms <= 0) return;
    times.reported = true;
    // Copied under the lock so that the observer can be called after its release.
    now = times;
  }
  // The receive side knows no start of the stream: the time cost stays 0.
  if (stat_event_) stat_event_->OnFirstPacketSubVideo(ssrc, 0, now.packet_ms, now.key_packet_ms);
}

}  // namespace hovt_qos
