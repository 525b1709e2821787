/*
 * Maps implementation keys to real encoder factories and wraps each requested encoder in a
 * DynamicVideoEncoder. That encoder's constructor calls straight back into CreateRealEncoder for
 * its parts, so control passes through the factory twice per request. The key map and the format
 * list are filled once, in the constructor.
 */
#include "media_core/common/video/video_encoder/dynamic_video_encoder_factory.h"

#include "media_core/common/video/video_encoder/android/mediacodec_video_encoder.h"
#include "media_core/common/video/video_encoder/dynamic_video_encoder.h"
#include "media_core/common/video/video_encoder/encoder_log.h"
#include "media_core/common/video/video_encoder/internal_encoder_factory.h"

namespace avbase {
namespace {
constexpr char kClass[] = "DynamicVideoEncoderFactory";
}  // namespace

DynamicVideoEncoderFactory::DynamicVideoEncoderFactory()
    : DynamicVideoEncoderFactory(std::make_unique<MediaCodecVideoEncoderFactory>(),
                                 std::make_unique<InternalEncoderFactory>()) {}

DynamicVideoEncoderFactory::DynamicVideoEncoderFactory(
    std::unique_ptr<VideoEncoderFactory> hardware, std::unique_ptr<VideoEncoderFactory> software)
    : hardware_factory_(std::move(hardware)), software_factory_(std::move(software)) {
  VENC_LOG(LS_INFO, kClass, "api") << "ctor";
  // The pointers come from the members because the parameters are empty after the move. A null
  // factory is not registered, so its key stays unknown.
  Register(kImplementationHardware, hardware_factory_.get());
  Register(-1, software_factory_.get());
  Register(kImplementationSoftware, software_factory_.get());
  // Key -1 is left out, as it would list the software formats a second time.
  for (int32_t key : {kImplementationSoftware, kImplementationHardware}) {
    auto it = factories_.find(key);
    if (it == factories_.end()) continue;
    const std::vector<VideoEncoderFormat>& formats = it->second->GetSupportedFormats();
    formats_.insert(formats_.end(), formats.begin(), formats.end());
  }
}

DynamicVideoEncoderFactory::~DynamicVideoEncoderFactory() {
  VENC_LOG(LS_INFO, kClass, "api") << "dtor";
}

void DynamicVideoEncoderFactory::Register(int32_t key, VideoEncoderFactory* factory) {
  if (factory == nullptr) return;
  factories_.emplace(key, factory);  // keeps an existing key
}

VideoEncoder* DynamicVideoEncoderFactory::CreateVideoEncoder(const VideoEncoderFormat& format) {
  VENC_LOG(LS_INFO, kClass, "api") << "factory create video encoder";
  return new DynamicVideoEncoder(format, this);
}

const std::vector<VideoEncoderFormat>& DynamicVideoEncoderFactory::GetSupportedFormats() {
  return formats_;
}

void DynamicVideoEncoderFactory::DestroyVideoEncoder(VideoEncoder* encoder) { delete encoder; }

VideoEncoder* DynamicVideoEncoderFactory::CreateRealEncoder(int32_t key,
                                                            const VideoEncoderFormat& format) {
  auto it = factories_.find(key);
  if (it == factories_.end()) return nullptr;
  VENC_LOG(LS_INFO, kClass, "api") << "factory create real encoder, type=" << key;
  // The caller owns the result. DynamicVideoEncoder holds it in a plain unique_ptr, so it is
  // deleted directly and not through the real factory's DestroyVideoEncoder.
  return it->second->CreateVideoEncoder(format);
}

}  // namespace avbase
