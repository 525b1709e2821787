// The encoder the rest of the system drives: it owns a software encoder and, when asked for, a
// hardware encoder, forwards every call to both, treats one as current, falls back from the
// hardware to the software encoder when the hardware one cannot be created, initialised or go
// on encoding (-13), and, with "enable_dynamic", switches between them on request. Every switch
// is reported as a VideoEncoderEventImpSwitch.
//
// Thread-compatible: confined to the encoder plugin's serial task queue; events are sent on the
// calling thread.
#ifndef MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_DYNAMIC_VIDEO_ENCODER_H_
#define MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_DYNAMIC_VIDEO_ENCODER_H_

#include <memory>
#include <string>
#include <vector>

#include "media_core/common/video/video_encoder/video_encoder.h"

namespace avbase {

class DynamicVideoEncoderFactory;

class DynamicVideoEncoder : public VideoEncoder {
 public:
  // `factory` (not owned) makes the real encoders and must outlive this encoder.
  DynamicVideoEncoder(const VideoEncoderFormat& format, DynamicVideoEncoderFactory* factory);
  // Releases and deletes both real encoders.
  ~DynamicVideoEncoder() override;

  int32_t InitEncode(const VideoEncoderSettings& settings, int32_t mode) override;
  int32_t Release() override;
  int32_t RegisterEncodeCompleteCallback(VideoEncoderCallback* callback) override;
  int32_t Encode(std::shared_ptr<VideoFrame> frame, int32_t frame_type) override;
  int32_t Flush() override;
  std::vector<int32_t> GetSupportedFormats() override;
  int32_t SetRates(uint32_t bitrate_bps, uint32_t framerate) override;
  ANativeWindow* GetInputSurface() override;
  // Option 100 sets the wanted implementation; every other option goes to both encoders. -1.
  int32_t SetOption(std::shared_ptr<VideoEncoderOptionBase> option) override;
  int32_t GetOption(std::shared_ptr<VideoEncoderOptionBase> option) override;

  // For tests and logs.
  VideoEncoder* current_encoder() const { return current_encoder_; }
  VideoEncoder* software_encoder() const { return software_encoder_.get(); }
  VideoEncoder* hardware_encoder() const { return hardware_encoder_.get(); }
  bool fallback() const { return fallback_; }

 private:
  std::string Bind() const;
  void SendImpSwitch(int32_t direction, bool is_fallback, int32_t result);
  // Encode on the software encoder, -1 when there is none.
  int32_t EncodeOnSoftware(const std::shared_ptr<VideoFrame>& frame, int32_t frame_type);

  const int32_t type_;
  VideoEncoder* current_encoder_ = nullptr;
  std::unique_ptr<VideoEncoder> software_encoder_;
  std::unique_ptr<VideoEncoder> hardware_encoder_;
  DynamicVideoEncoderFactory* const factory_;
  VideoEncoderCallback* callback_ = nullptr;
  VideoEncoderSettings settings_;
  const VideoEncoderFormat format_;
  std::string stream_label_;
  bool is_dynamic_ = false;
  int32_t desired_implementation_;
  bool fallback_ = false;
  // The input-kind question asked on every frame, made once.
  const std::shared_ptr<VideoEncoderOptionBase> input_kind_option_ =
      std::make_shared<VideoEncoderOptionBase>(kOptionInputKind);
};

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_DYNAMIC_VIDEO_ENCODER_H_
