// The statistics arithmetic of the RTMP pusher plugin over its RtmpPusherContext: what a sent
// packet updates, the history and one-second bitrates, and the resets.
//
// Thread contract: the Record and Reset functions run on the plugin's queue thread; the bitrate
// getters may run on any thread (they lock the history or read relaxed fields).
#ifndef MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_PUSHER_STATS_H_
#define MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_PUSHER_STATS_H_

#include <cstdint>
#include <optional>
#include <utility>

#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_context.h"

namespace avcore {
namespace rtmp_stats {

// The first-frame event's two latencies (ms): audio, video.
using FirstFrameLatencies = std::pair<int32_t, int32_t>;

// Everything a successful send updates except the queue-monitor report. `packet` is the sent
// packet with its normalised pts; times are wall-clock. Returns the latencies when the
// first-frame event is due now (the pending flag is then cleared).
std::optional<FirstFrameLatencies> RecordSend(RtmpPusherContext& ctx, const Packet& packet,
                                              bool video, int64_t now_us);

// Bit/s over the last `window_us` of the history, -1 when the history does not cover it, 0 for
// a window below one second.
int32_t LatestBitRate(std::mutex& mutex, const SendHistory& history, int64_t window_us);

// Bit/s of the current one-second window, or of the last completed one.
int32_t UploadBitrate(const UploadWindow& window, int32_t last_bitrate, int64_t now_us);

// Adds one sent payload to a history (the send time as key), first dropping entries older than
// `window_us`. An entry with the same key stays as it is.
void AddToHistory(std::mutex& mutex, SendHistory& history, int64_t window_us, int64_t now_us,
                  int32_t size);

// Sets the first video and audio pts and both first send times to unset.
void ResetFirstSendFields(RtmpPusherContext& ctx);

// What Start, Reset and Uninit clear; the lifetime counters stay.
void ResetAllStatisticsInfo(RtmpPusherContext& ctx);

// Clears both histories.
void ResetHistories(RtmpPusherContext& ctx);

}  // namespace rtmp_stats
}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_PUSHER_STATS_H_
