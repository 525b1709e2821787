// avcore::PusherInitReq: the settings the engine hands to the RTMP pusher plugin's Init, with
// the engine's defaults. A plain record, copied by the plugin.
#ifndef MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_PUSHER_INIT_REQ_H_
#define MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_PUSHER_INIT_REQ_H_

#include <cstdint>
#include <string>

namespace avcore {

struct PusherInitReq {
  int32_t send_timeout_ms = 3000;
  int32_t connect_retry_count = 15;
  int32_t connect_retry_interval_ms = 1000;
  uint8_t audio_only = 0;
  int64_t pts_max_diff_ms = 300;
  int32_t max_timeout_count = 10;
  // The engine sets gop x fps + 1, at least 100.
  int32_t max_video_list_size = 100;
  // The engine sets fps.
  int32_t drop_keep_video_list_size = 25;
  int32_t hevc = 0;
  // Copied by the plugin, read by nothing.
  int32_t queue_size_need_bitrate_control = 0;
  int32_t need_up_bps_cache_size = 0;
  // Read by the real-time pusher only.
  std::string url;
  int32_t audio_sample_rate = 44100;
  int32_t audio_channels = 2;
  // Bits per second.
  int32_t video_bitrate = 0;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_PUSHER_INIT_REQ_H_
