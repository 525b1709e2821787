// The wrapper between the video encoder plugin and its (dynamic) encoder: GenericEncoder
// forwards calls; GenericVideoEncoderCallback rewrites encoded frames on their way to the
// plugin's callback (Annex B to 4-byte length prefixes, optionally parameter sets split off key
// frames).
//
// Thread-compatible; the callback runs on whichever thread the encoder delivers on.
#ifndef MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_GENERIC_ENCODER_H_
#define MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_GENERIC_ENCODER_H_

#include <memory>

#include "media_core/common/video/video_encoder/video_encoder.h"

namespace avbase {

class GenericVideoEncoderCallback : public VideoEncoderCallback {
 public:
  // Bits of `mode`.
  static constexpr int32_t kConvertAnnexB = 1;
  static constexpr int32_t kSplitParameterSets = 2;

  // `target` (not owned) receives the rewritten frames; it must outlive this callback.
  GenericVideoEncoderCallback(VideoEncoderCallback* target, int32_t mode);
  ~GenericVideoEncoderCallback() override;

  int32_t OnEncodedImage(std::shared_ptr<EncodedVideoFrame> frame) override;
  void OnEncoderEvent(std::shared_ptr<VideoEncoderEventBase> event) override;

  // Rewrites an Annex B payload in place to length-prefixed units (4-byte start codes only; a
  // trailing 8-byte offset record is dropped). Returns the frame to go on: `frame` itself, or a
  // shorter copy when the size changed. A payload not starting with 00 00 00 01 is left alone.
  static std::shared_ptr<EncodedVideoFrame> ConvertAnnexB(std::shared_ptr<EncodedVideoFrame> frame);

 private:
  VideoEncoderCallback* const target_;
  const int32_t mode;
};

class GenericEncoder {
 public:
  // Neither is owned; registers `callback` with `encoder`.
  GenericEncoder(VideoEncoder* encoder, VideoEncoderCallback* callback);
  ~GenericEncoder();

  int32_t InitEncode(const VideoEncoderSettings& settings, int32_t mode);
  int32_t Release();
  int32_t Encode(std::shared_ptr<VideoFrame> frame, int32_t frame_type);
  int32_t SetRates(uint32_t bitrate_bps, uint32_t framerate);
  int32_t SetOption(std::shared_ptr<VideoEncoderOptionBase> option);
  int32_t GetOption(std::shared_ptr<VideoEncoderOptionBase> option);

 private:
  VideoEncoder* const encoder_;
  VideoEncoderCallback* const callback_;
};

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_GENERIC_ENCODER_H_
