// avbase::AudioEncoderFdkAAC: AAC over the fdk-aac library. With whole-frame input it gathers
// PCM until one AAC frame (the library's frame length) is there; the AudioSpecificConfig goes
// out once, first, as a configuration frame with timestamp 0; every AAC frame's timestamp is
// the first input timestamp plus the samples encoded before it. Thread-compatible.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_ENCODER_AAC_AUDIO_ENCODER_FDK_AAC_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_ENCODER_AAC_AUDIO_ENCODER_FDK_AAC_H_

#include <cstdint>
#include <vector>

#include "media_core/common/audio/audio_encoder/audio_encoder.h"

struct AACENCODER;

namespace avbase {

class AudioEncoderFdkAAC : public AudioEncoder {
 public:
  static constexpr int64_t kNoTimestamp = -1234;
  static constexpr size_t kOutputBytes = 20480;

  AudioEncoderFdkAAC();
  ~AudioEncoderFdkAAC() override;

  int32_t Init(const avcore::AudioEncoderInitReq& req) override;
  int32_t Release() override;
  int32_t Encode(const std::shared_ptr<AudioFrame>& frame) override;
  int32_t Flush() override;

  int frame_length() const { return frame_length_; }
  int encoder_delay() const { return encoder_delay_; }
  // Library calls made with input so far (tests check the chunking).
  const std::vector<int>& chunk_log() const { return chunk_log_; }

 private:
  int32_t EncodeSamples(const int16_t* samples, int samples_per_channel);
  int32_t SendConfigIfNeeded();
  int32_t EmitFrame(const uint8_t* data, int size);

  AACENCODER* encoder_ = nullptr;
  int max_out_bytes_ = 0;
  int input_channels_ = 0;
  int frame_length_ = 0;
  int encoder_delay_ = 0;
  std::vector<uint8_t> asc_;
  bool config_sent_ = false;
  int frame_position_ = 0;
  std::vector<uint8_t> output_;
  int64_t first_timestamp_ = kNoTimestamp;
  int64_t samples_encoded_ = 0;
  std::vector<int16_t> gather_;
  size_t gathered_ = 0;  // samples, all channels
  avcore::AudioEncoderInitReq req_;
  std::vector<int> chunk_log_;
};

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_ENCODER_AAC_AUDIO_ENCODER_FDK_AAC_H_
