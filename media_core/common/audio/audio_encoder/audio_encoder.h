// The AAC encoder interface (avbase::AudioEncoder), the receiver of its output
// (avbase::AudioEncoderHandler), the request that configures it (avcore::AudioEncoderInitReq)
// and the factory that picks an implementation.
//
// Thread contract: an encoder is thread-compatible and is driven from one thread (the audio
// encoder plugin's queue); its handler is called synchronously from Encode, Flush and Release.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_ENCODER_AUDIO_ENCODER_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_ENCODER_AUDIO_ENCODER_H_

#include <cstdint>
#include <memory>

#include "media_core/common/base/audio_frame.h"
#include "media_core/common/base/encoded_audio_frame.h"

namespace avcore {

// Built by the engine, copied by the plugin and the encoders.
struct AudioEncoderInitReq {
  static constexpr int32_t kCodecAac = 1006;

  int32_t codec_type = 1000;
  int32_t reserved1 = 1;
  int32_t sample_rate = 48000;
  int32_t channels = 1;
  int32_t bitrate = 0;  // bits per second
  int32_t reserved2 = 0;
  int32_t reserved3 = 48000;
  int32_t reserved4 = 5;
  int16_t reserved5 = 0;
  int16_t reserved6 = 0;
  // MPEG-4 audio object type: 2 AAC-LC, 5 HE-AAC, 29 HE-AACv2, 39 AAC-ELD.
  int32_t profile = 2;
  uint8_t eld_sbr = 0;
  // 0 selects the platform (MediaCodec) encoder, 1 fdk-aac.
  uint8_t software_encoder = 0;
  // 0 raw AAC, 1 ADTS, 2 LATM.
  int32_t bitstream_type = 0;
  uint8_t delay_compensation = 0;
  uint8_t whole_frame_input = 1;
  uint8_t engine_flag = 1;
};

}  // namespace avcore

namespace avbase {

// Result codes shared by the encoders and the plugin.
constexpr int32_t kAudioEncoderInitFailed = 0x10003203;
constexpr int32_t kAudioEncoderNotReady = 0x10003204;
constexpr int32_t kAudioEncoderEncodeFailed = 0x10003206;
constexpr int32_t kAudioEncoderNoHandler = 0x10003207;

class AudioEncoderHandler {
 public:
  virtual ~AudioEncoderHandler() = default;
  // 0 when the frame was taken, -1 when it was refused (no destination).
  virtual int32_t OnEncodedFrame(std::shared_ptr<EncodedAudioFrame> frame) = 0;
};

class AudioEncoder {
 public:
  virtual ~AudioEncoder() = default;
  // 0 on success; an encoder-specific failure code otherwise.
  virtual int32_t Init(const avcore::AudioEncoderInitReq& req) = 0;
  virtual int32_t Release() = 0;
  virtual int32_t Reserved1() { return -1; }
  // Frames produced go to the handler before Encode returns. 0 or a failure code.
  virtual int32_t Encode(const std::shared_ptr<AudioFrame>& frame) = 0;
  // Not owned; must outlive the encoder's use of it.
  virtual int32_t RegisterCallback(AudioEncoderHandler* handler) {
    handler_ = handler;
    return 0;
  }
  virtual int32_t Flush() = 0;

 protected:
  AudioEncoderHandler* handler_ = nullptr;
};

class AudioEncoderFactory {
 public:
  // Codec 1006: fdk-aac when the software flag is set, else the platform codec; null for any
  // other codec type.
  std::unique_ptr<AudioEncoder> Create(const avcore::AudioEncoderInitReq& req);
};

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_ENCODER_AUDIO_ENCODER_H_
