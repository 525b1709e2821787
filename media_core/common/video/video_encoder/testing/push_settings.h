// What the video encoder plugin hands the software encoder for a camera push (its InitEnc): the
// format and the settings, for the tests and benchmarks that run the encoder as a push does. The
// plugin asks for the standard stream, which opens the quantiser range to 1..51 at the first
// picture; without it the camera's range 22..34 stays.
#ifndef MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_TESTING_PUSH_SETTINGS_H_
#define MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_TESTING_PUSH_SETTINGS_H_

#include <cstdint>

#include "media_core/common/video/video_encoder/video_encoder.h"

namespace avbase {
namespace test {

inline VideoEncoderFormat PushFormat(bool force_standard = true) {
  VideoEncoderFormat format;
  format.codec_type = kCodecTypeH264;
  format.h264_profile = 5;
  format.h264_level = 2;
  format.bitrate_mode = 3;
  format.temporal_layers = 1;
  format.min_qp = 15;
  format.max_qp = 45;
  format.force_standard = force_standard;
  format.implementation = kImplementationSoftware;
  format.parameters["enable_dynamic"] = "true";
  return format;
}

// A 2-s GOP (the plugin's (fps + gop - 2) / fps) and twice the bitrate as the highest.
inline VideoEncoderSettings PushSettings(int width, int height, int fps, int kbps, int threads,
                                         bool force_standard = true) {
  VideoEncoderSettings s;
  s.width = static_cast<uint16_t>(width);
  s.height = static_cast<uint16_t>(height);
  s.start_bitrate = s.target_bitrate = static_cast<uint32_t>(kbps);
  s.max_bitrate = static_cast<uint32_t>(kbps * 2);
  s.max_framerate = static_cast<uint16_t>(fps);
  s.keyframe_interval = 2;
  s.threads = static_cast<uint8_t>(threads);
  s.content_type = 0;
  s.codec = PushFormat(force_standard);
  return s;
}

}  // namespace test
}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_TESTING_PUSH_SETTINGS_H_
