/*
 * Makes and deletes software H.264 encoders and lists one format record, filled in by the
 * constructor. That record is only advertised: creation checks the codec type alone and passes the
 * caller's own format to the encoder.
 */
#include "media_core/common/video/video_encoder/internal_encoder_factory.h"

#include "media_core/common/video/video_encoder/h264_encoder_impl.h"

namespace avbase {

InternalEncoderFactory::InternalEncoderFactory() {
  VideoEncoderFormat format;
  format.codec_type = kCodecTypeH264;
  // Zero leaves profile and level unset.
  format.h264_profile = 0;
  format.h264_level = 0;
  format.bitrate_mode = 2;
  format.temporal_layers = 1;
  format.min_qp = 15;
  format.max_qp = 45;
  format.force_standard = true;
  format.implementation = kImplementationSoftware;
  supported_formats_.push_back(format);
}

InternalEncoderFactory::~InternalEncoderFactory() = default;

VideoEncoder* InternalEncoderFactory::CreateVideoEncoder(const VideoEncoderFormat& format) {
  if (format.codec_type != kCodecTypeH264) return nullptr;
  return new H264EncoderImpl(format);
}

// The reference points into the factory, so it must not outlive it.
const std::vector<VideoEncoderFormat>& InternalEncoderFactory::GetSupportedFormats() {
  return supported_formats_;
}

void InternalEncoderFactory::DestroyVideoEncoder(VideoEncoder* encoder) { delete encoder; }

}  // namespace avbase
