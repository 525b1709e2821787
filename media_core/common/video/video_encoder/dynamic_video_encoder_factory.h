// The factory the video encoder plugin owns: it keeps the real factories by implementation key
// (1 hardware, 0 and -1 the one software factory) and answers every request with a dynamic
// encoder, which asks it back for the real encoders.
//
// Thread-compatible: used on the plugin's queue.
#ifndef MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_DYNAMIC_VIDEO_ENCODER_FACTORY_H_
#define MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_DYNAMIC_VIDEO_ENCODER_FACTORY_H_

#include <map>
#include <memory>
#include <vector>

#include "media_core/common/video/video_encoder/video_encoder.h"

namespace avbase {

class DynamicVideoEncoderFactory : public VideoEncoderFactory {
 public:
  // The hardware factory (MediaCodec) and the software factory (InternalEncoderFactory).
  DynamicVideoEncoderFactory();
  // For tests: given real factories, which this factory then owns (either may be null).
  DynamicVideoEncoderFactory(std::unique_ptr<VideoEncoderFactory> hardware,
                             std::unique_ptr<VideoEncoderFactory> software);
  ~DynamicVideoEncoderFactory() override;

  // Always a new DynamicVideoEncoder over this factory.
  VideoEncoder* CreateVideoEncoder(const VideoEncoderFormat& format) override;
  // The software formats, then the hardware ones.
  const std::vector<VideoEncoderFormat>& GetSupportedFormats() override;
  void DestroyVideoEncoder(VideoEncoder* encoder) override;

  // The real encoder of implementation `key`, or null for an unknown key or when that factory
  // cannot make it.
  VideoEncoder* CreateRealEncoder(int32_t key, const VideoEncoderFormat& format);

 private:
  void Register(int32_t key, VideoEncoderFactory* factory);

  std::vector<VideoEncoderFormat> formats_;
  // Non-owning; the owners are below (the software factory stands under two keys).
  std::map<int32_t, VideoEncoderFactory*> factories_;
  std::unique_ptr<VideoEncoderFactory> hardware_factory_;
  std::unique_ptr<VideoEncoderFactory> software_factory_;
};

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_DYNAMIC_VIDEO_ENCODER_FACTORY_H_
