// mrtc::OpenSLESPlayer plays 16-bit PCM through an OpenSL ES audio player object fed by a
// buffer queue of two native-size buffers and connected to an output mix. Each consumed buffer
// is refilled from a FineAudioBuffer, which pulls 10 ms blocks from the audio device buffer.
//
// Thread contract: the IAudioPlayer operations run on the caller's thread; every OpenSL ES
// state change runs on the worker thread "OpenSLESPlayerWorkerThread"; refills run on the
// OpenSL ES callback thread. No lock guards the flags and buffers: the callback runs only while
// the player object exists, and it is unregistered and the queue cleared on the worker thread
// before the object is destroyed. InitPlayout must not be called while playing.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_OPENSLES_OPENSLES_PLAYER_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_OPENSLES_OPENSLES_PLAYER_H_

#include <SLES/OpenSLES.h>
#include <SLES/OpenSLES_Android.h>

#include <memory>

#include "media_core/common/audio/audio_device/android/audio_common.h"
#include "media_core/common/audio/audio_device/android/opensles/fine_audio_buffer.h"
#include "media_core/common/audio/audio_device/android/opensles/opensles_common.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/common/mrtc/thread/thread.h"

namespace mrtc {

class OpenSLESPlayer : public IAudioPlayer, public rtc::MessageHandler {
 public:
  // `engine` (not owned) must outlive the player.
  explicit OpenSLESPlayer(OpenSLESCommon* engine);
  ~OpenSLESPlayer() override;
  OpenSLESPlayer(const OpenSLESPlayer&) = delete;
  OpenSLESPlayer& operator=(const OpenSLESPlayer&) = delete;

  // Starts the worker thread. 0.
  int32_t Init() override;
  // Stops playout, then the worker thread. 0.
  int32_t Terminate() override;
  int32_t SetPlayoutParameters(int32_t stream_type, const AudioParameters& parameters) override;
  // Applies the parameters here and initialises on the worker thread later. 0.
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override;
  // Run on the worker thread and waited for: 0 when playout runs, -1 when the start failed
  // (not initialised, no worker thread, or a failing OpenSL ES call).
  int32_t StartPlayout() override;
  // Run on the worker thread and waited for: 0 when stopped or nothing ran, -1 when stopping
  // the OpenSL ES player failed.
  int32_t StopPlayout() override;
  bool Playing() const override;
  // There is no volume control on this back end.
  int32_t SpeakerVolumeIsAvailable(bool& available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t& volume) const override;
  int32_t MaxSpeakerVolume(uint32_t& max_volume) const override;
  int32_t MinSpeakerVolume(uint32_t& min_volume) const override;
  // `audio_buffer` must not be null (fatal check).
  void AttachAudioBuffer(AudioDeviceBuffer* audio_buffer) override;

  void OnMessage(rtc::Message* message) override;

  // The clock of the refill timing check (default the real-time clock); it must outlive the
  // player.
  void SetClockForTesting(const Clock* clock) { clock_ = clock; }

 private:
  enum { kMsgInitPlayout = 0, kMsgStartPlayout = 1, kMsgStopPlayout = 2 };

  static void SimpleBufferQueueCallback(SLAndroidSimpleBufferQueueItf queue, void* context);

  void UpdateAudioBuffer();
  void AllocateDataBuffers();
  int32_t DoInitPlayout();
  int32_t DoStartPlayout();
  int32_t DoStopPlayout();
  bool ObtainEngineInterface();
  bool CreateMix();
  void DestroyMix();
  bool CreateAudioPlayer();
  void DestroyAudioPlayer();
  void EnqueuePlayoutData(bool silence);
  void FillBufferQueue();
  SLuint32 GetPlayState() const;
  size_t BytesPerNativeBuffer() const;

  OpenSLESCommon* const engine_holder_;
  AudioParameters audio_parameters_{44100, 1, 882, 441};
  int32_t stream_type_ = 0;
  AudioDeviceBuffer* audio_device_buffer_ = nullptr;
  bool initialized_ = false;
  bool playing_ = false;
  SLDataFormat_PCM pcm_format_{};
  std::unique_ptr<int8_t[]> audio_buffers_[2];
  std::unique_ptr<FineAudioBuffer> fine_audio_buffer_;
  int buffer_index_ = 0;
  SLEngineItf engine_ = nullptr;
  SLObjectHolder output_mix_;
  SLObjectHolder player_object_;
  SLPlayItf player_ = nullptr;
  SLAndroidSimpleBufferQueueItf simple_buffer_queue_ = nullptr;
  SLVolumeItf volume_ = nullptr;
  uint32_t last_play_time_ = 0;
  rtc::Thread* thread_ = nullptr;
  const Clock* clock_ = Clock::GetRealTimeClock();
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_OPENSLES_OPENSLES_PLAYER_H_
