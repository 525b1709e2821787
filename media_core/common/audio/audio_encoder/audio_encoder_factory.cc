#include "media_core/common/audio/audio_encoder/aac/audio_encoder_fdk_aac.h"
#include "media_core/common/audio/audio_encoder/aac/audio_encoder_mediacodec_aac.h"
#include "media_core/common/audio/audio_encoder/audio_encoder.h"

namespace avbase {

std::unique_ptr<AudioEncoder> AudioEncoderFactory::Create(const avcore::AudioEncoderInitReq& req) {
  if (req.codec_type != avcore::AudioEncoderInitReq::kCodecAac) return nullptr;
  if (req.software_encoder) return std::make_unique<AudioEncoderFdkAAC>();
  return std::make_unique<AudioEncoderAndroidMediaCodecAAC>();
}

}  // namespace avbase
