#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_stats.h"

#include <algorithm>

#include "media_core/common/log/sdk_log.h"

namespace avcore {
namespace rtmp_stats {

namespace {

constexpr char kTag[] = "rtmp";
constexpr int64_t kWindowUs = 1000000;

void UpdateWindow(UploadWindow& window, Relaxed<int32_t>& bitrate, int64_t now_us, int32_t size) {
  if (window.start_us.load() == 0) {
    window.start_us = now_us;
    window.bytes = size;
    return;
  }
  window.last_send_us = now_us;
  const int64_t span = now_us - window.start_us.load();
  if (span <= kWindowUs) {
    window.bytes += size;
    return;
  }
  // The packet that closes the window is counted in it: left out, as the key frame that
  // usually closes a window was, the rate misses most of the bytes.
  bitrate = static_cast<int32_t>((window.bytes.load() + size) * 8000 / (span / 1000));
  window.start_us = now_us;
  window.bytes = 0;
}

}  // namespace

void AddToHistory(std::mutex& mutex, SendHistory& history, int64_t window_us, int64_t now_us,
                  int32_t size) {
  std::lock_guard<std::mutex> lock(mutex);
  while (!history.empty() && now_us - history.begin()->first > window_us) {
    history.erase(history.begin());
  }
  const uint32_t base = history.empty() ? 0 : history.rbegin()->second;
  history.emplace(now_us, base + static_cast<uint32_t>(size));
}

std::optional<FirstFrameLatencies> RecordSend(RtmpPusherContext& ctx, const Packet& packet,
                                              bool video, int64_t now_us) {
  const bool config = (packet.flags & kPacketFlagConfig) != 0;
  if (video) {
    const auto& v = static_cast<const VideoPacket&>(packet);
    const int64_t now_ms = now_us / 1000;
    // The capture side has two stamps; the second stands in when the first is missing.
    const int64_t c1 = v.extra_time_1;
    const int64_t c2 = v.extra_time_2;
    const int64_t e1 = v.submit_time_ms;
    const int64_t e2 = v.output_time_ms;
    {
      std::lock_guard<std::mutex> lock(ctx.delay_mutex);
      if (c1 >= 1) {
        ctx.capture_delay_ms = static_cast<int32_t>(e1 - c1);
      } else if (c2 >= 1) {
        ctx.capture_delay_ms = static_cast<int32_t>(e1 - c2);
      }
      ctx.encoder_delay_ms = static_cast<int32_t>(e2 - e1);
      ctx.send_delay_ms = static_cast<int32_t>(now_ms - e2);
      ctx.total_delay_ms = ctx.send_delay_ms + ctx.encoder_delay_ms + ctx.capture_delay_ms;
    }
    ctx.video_send_rate.AddSample(now_us);
    ctx.video_send_fps = ctx.video_send_rate.Rate();
    if (!ctx.first_video_sent && ctx.first_video_pts.load() != kUnsetPts) {
      ctx.first_video_sent = true;
      ctx.first_video_send_time_us = now_us;
    }
  } else {
    if (!ctx.first_audio_sent && ctx.first_audio_pts.load() != kUnsetPts) {
      ctx.first_audio_sent = true;
      ctx.first_audio_send_time_us = now_us;
    }
    ctx.audio_send_rate.AddSample(now_us);
    ctx.audio_send_fps = ctx.audio_send_rate.Rate();
  }

  std::optional<FirstFrameLatencies> event;
  if (ctx.first_frame_event_pending && ctx.first_audio_sent &&
      (ctx.first_video_sent || ctx.audio_only)) {
    const int64_t audio_ms = (ctx.first_audio_send_time_us - ctx.first_audio_pts) / 1000;
    const int64_t video_ms = (ctx.first_video_send_time_us - ctx.first_video_pts) / 1000;
    event = FirstFrameLatencies(static_cast<int32_t>(audio_ms), static_cast<int32_t>(video_ms));
    ctx.first_frame_event_pending = false;
  }

  ctx.bytes_sent += packet.size;
  if (ctx.first_sent_pts.load() == kUnsetPts) {
    ctx.first_sent_pts = packet.pts;
  } else if (!config) {
    ctx.max_sent_span = std::max(ctx.max_sent_span.load(), packet.pts - ctx.first_sent_pts);
  }

  if (video) {
    UpdateWindow(ctx.video_window, ctx.video_upload_bitrate, now_us, packet.size);
    ctx.max_video_packet_size = std::max(ctx.max_video_packet_size.load(), packet.size);
    AddToHistory(ctx.video_history_mutex, ctx.video_history, ctx.history_window_us, now_us,
                 packet.size);
    ++ctx.video_packets_sent;
  } else {
    UpdateWindow(ctx.audio_window, ctx.audio_upload_bitrate, now_us, packet.size);
    ctx.max_audio_packet_size = std::max(ctx.max_audio_packet_size.load(), packet.size);
    AddToHistory(ctx.audio_history_mutex, ctx.audio_history, ctx.history_window_us, now_us,
                 packet.size);
    ++ctx.audio_packets_sent;
  }
  return event;
}

int32_t LatestBitRate(std::mutex& mutex, const SendHistory& history, int64_t window_us) {
  std::lock_guard<std::mutex> lock(mutex);
  if (history.size() < 2) return -1;
  const int64_t t = history.rbegin()->first - window_us;
  if (t < 0 || t < history.begin()->first) return -1;
  uint32_t b = 0;
  for (const auto& entry : history) {
    b = entry.second;
    if (entry.first >= t) break;
  }
  if (window_us < 1000000) return 0;
  const uint32_t diff = history.rbegin()->second - b;
  return static_cast<int32_t>((static_cast<int64_t>(diff) * 8) / (window_us / 1000000));
}

int32_t UploadBitrate(const UploadWindow& window, int32_t last_bitrate, int64_t now_us) {
  if (now_us - window.last_send_us.load() > kWindowUs) return 0;
  // The open window is not extrapolated: it lacks the packet that will close it (usually the
  // key frame), so its rate would be far below what goes out.
  return last_bitrate;
}

void ResetFirstSendFields(RtmpPusherContext& ctx) {
  ctx.first_video_pts = kUnsetPts;
  ctx.first_audio_pts = kUnsetPts;
  ctx.first_video_send_time_us = kUnsetPts;
  ctx.first_audio_send_time_us = kUnsetPts;
}

void ResetHistories(RtmpPusherContext& ctx) {
  {
    std::lock_guard<std::mutex> lock(ctx.video_history_mutex);
    ctx.video_history.clear();
  }
  std::lock_guard<std::mutex> lock(ctx.audio_history_mutex);
  ctx.audio_history.clear();
}

void ResetAllStatisticsInfo(RtmpPusherContext& ctx) {
  SDK_LOGI(kTag, "ResetAllStatisticsInfo");
  ResetHistories(ctx);
  for (UploadWindow* w : {&ctx.video_window, &ctx.audio_window}) {
    w->start_us = 0;
    w->bytes = 0;
  }
  ctx.audio_upload_bitrate = 0;
  ctx.video_upload_bitrate = 0;
  ctx.audio_queue_length = 0;
  ctx.video_queue_length = 0;
  ctx.audio_pts_to_writer = 0;
  ctx.video_pts_to_writer = 0;
  ctx.last_added_raw_audio_pts = 0;
  ctx.last_added_raw_video_pts = 0;
  ctx.last_added_audio_pts = 0;
  ctx.last_added_video_pts = 0;
  ctx.last_key_frame_pts = 0;
  ctx.last_queued_video_pts = 0;
  ctx.last_queued_audio_pts = 0;
  ctx.video_packets_sent = 0;
  ctx.audio_packets_sent = 0;
  ctx.video_send_failures = 0;
  ctx.audio_send_failures = 0;
  ctx.audio_delay_us = 0;
  ctx.video_delay_us = 0;
  ctx.last_sent_size = 0;
  ctx.audio_video_pts_diff = 0;
  ctx.max_audio_packet_size = 0;
  ctx.max_video_packet_size = 0;
}

}  // namespace rtmp_stats
}  // namespace avcore
