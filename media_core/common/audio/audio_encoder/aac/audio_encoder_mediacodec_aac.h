// avbase::AudioEncoderAndroidMediaCodecAAC: AAC through the platform codec, reached through the
// SDK's Java wrapper "com/vorel/component/encoder/AudioCodecEncoder". Every call comes from the
// thread that called Init (the audio encoder plugin's queue), which is attached to the Java VM
// there. Output is read back synchronously inside Encode, so the handler needs no lock.
//
// InitAudioCodecJni must have run once (the engine calls it at initLive) before an encoder is
// initialised; it resolves the Java classes from a thread that sees the application's classes.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_ENCODER_AAC_AUDIO_ENCODER_MEDIACODEC_AAC_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_ENCODER_AAC_AUDIO_ENCODER_MEDIACODEC_AAC_H_

#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media_core/common/audio/audio_encoder/audio_encoder.h"

namespace avbase {

// 0, or -1 when a class or method is missing (logged). A second call does nothing.
int InitAudioCodecJni(JNIEnv* env);
// Android's SDK level and device model as read by InitAudioCodecJni (0 / "" before).
int AudioCodecSdkInt();
std::string AudioCodecModel();

class AudioEncoderAndroidMediaCodecAAC : public AudioEncoder {
 public:
  static constexpr size_t kAdtsBufferSize = 4000;
  // How long Release waits in all for the codec to drain before it gives up on the rest.
  static constexpr int64_t kReleaseDrainLimitMs = 2000;

  AudioEncoderAndroidMediaCodecAAC();
  ~AudioEncoderAndroidMediaCodecAAC() override;

  int32_t Init(const avcore::AudioEncoderInitReq& req) override;
  int32_t Release() override;
  int32_t Encode(const std::shared_ptr<AudioFrame>& frame) override;
  int32_t Flush() override { return -1; }

 private:
  // One tryRead: the status (negative when nothing usable), -1 for no output at all.
  int32_t ReadStep(int64_t wait_us);
  bool CheckException(const char* what);

  jobject codec_ = nullptr;  // global reference
  avcore::AudioEncoderInitReq req_;
  JNIEnv* env_ = nullptr;
  bool eos_ = false;
  std::vector<uint8_t> adts_;
};

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_ENCODER_AAC_AUDIO_ENCODER_MEDIACODEC_AAC_H_
