// mrtc_qos::DynamicEncoderConfig: the encoder configuration of one published video stream, as the
// video send stream hands it to the video dynamic control and its source proxy.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_DYNAMIC_ENCODER_CONFIG_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_DYNAMIC_ENCODER_CONFIG_H_

#include <cstdint>
#include <string>

namespace mrtc_qos {

struct DynamicEncoderConfig {
  static constexpr int kCamera = 0;
  static constexpr int kScreen = 1;

  uint32_t ssrc = 0;
  std::string stream_label;
  int32_t content_type = kCamera;
  // Encoder kind reported by the stream; kind 2 changes its frame ratio by preset index.
  int32_t codec_type = 0;
  uint32_t max_bitrate_bps = 0;
  uint32_t min_bitrate_bps = 30000;
  int32_t max_framerate = 0;
  int32_t max_width = 0;
  int32_t max_height = 0;
  int32_t max_resolution = 0;
  bool is_default_background_stream = false;
  bool is_texture = false;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_DYNAMIC_ENCODER_CONFIG_H_
