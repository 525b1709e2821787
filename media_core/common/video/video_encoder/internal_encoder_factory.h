// The factory of the software H.264 encoder. Thread-compatible.
#ifndef MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_INTERNAL_ENCODER_FACTORY_H_
#define MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_INTERNAL_ENCODER_FACTORY_H_

#include <vector>

#include "media_core/common/video/video_encoder/video_encoder.h"

namespace avbase {

class InternalEncoderFactory : public VideoEncoderFactory {
 public:
  InternalEncoderFactory();
  ~InternalEncoderFactory() override;

  // A new H264EncoderImpl for H.264, null for any other codec.
  VideoEncoder* CreateVideoEncoder(const VideoEncoderFormat& format) override;
  // One H.264 record: the codec the software encoder takes over from the hardware encoder.
  const std::vector<VideoEncoderFormat>& GetSupportedFormats() override;
  void DestroyVideoEncoder(VideoEncoder* encoder) override;

 private:
  std::vector<VideoEncoderFormat> supported_formats_;
};

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_INTERNAL_ENCODER_FACTORY_H_
