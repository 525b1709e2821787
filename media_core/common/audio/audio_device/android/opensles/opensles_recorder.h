// mrtc::OpenSLESRecorder captures 16-bit PCM through an OpenSL ES audio recorder object with an
// Android simple buffer queue of two native-size buffers, and hands it in 10 ms blocks (through
// a FineAudioBuffer) to the audio device buffer.
//
// Thread contract: the IAudioRecorder operations run on the caller's thread (the Android audio
// device's); every OpenSL ES state change runs on the worker thread
// "OpenSLESRecorderWorkerThread"; captured buffers arrive on the OpenSL ES callback thread. No
// lock guards the flags and buffers: buffers are allocated before a start, the callback runs
// only while the recorder object exists, and the object is destroyed on the worker thread after
// the queue is cleared and the callback unregistered. InitRecording must not be called while
// recording.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_OPENSLES_OPENSLES_RECORDER_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_OPENSLES_OPENSLES_RECORDER_H_

#include <SLES/OpenSLES.h>
#include <SLES/OpenSLES_Android.h>

#include <memory>

#include "media_core/common/audio/audio_device/android/audio_common.h"
#include "media_core/common/audio/audio_device/android/opensles/fine_audio_buffer.h"
#include "media_core/common/audio/audio_device/android/opensles/opensles_common.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/common/mrtc/thread/thread.h"

namespace mrtc {

class OpenSLESRecorder : public IAudioRecorder, public rtc::MessageHandler {
 public:
  // `engine` (not owned) must outlive the recorder.
  explicit OpenSLESRecorder(OpenSLESCommon* engine);
  ~OpenSLESRecorder() override;
  OpenSLESRecorder(const OpenSLESRecorder&) = delete;
  OpenSLESRecorder& operator=(const OpenSLESRecorder&) = delete;

  // Starts the worker thread. 0.
  int32_t Init() override;
  // Stops recording, then the worker thread. 0.
  int32_t Terminate() override;
  int32_t SetRecordingParameters(int32_t audio_source, const AudioParameters& parameters) override;
  // Applies the parameters here and initialises on the worker thread later. 0.
  int32_t InitRecording() override;
  bool RecordingIsInitialized() const override;
  // Run on the worker thread and waited for: 0 when recording runs, -1 when the start failed
  // (not initialised, no worker thread, or a failing OpenSL ES call).
  int32_t StartRecording() override;
  // Run on the worker thread and waited for: 0 when stopped or nothing ran, -1 when stopping
  // the OpenSL ES recorder failed.
  int32_t StopRecording() override;
  bool Recording() const override;
  // Not implemented on this back end: logged, 0.
  int32_t EnableBuiltInAEC(bool enable) override;
  int32_t EnableBuiltInAGC(bool enable) override;
  int32_t EnableBuiltInNS(bool enable) override;
  // `audio_buffer` must not be null (fatal check).
  void AttachAudioBuffer(AudioDeviceBuffer* audio_buffer) override;

  void OnMessage(rtc::Message* message) override;

  // The clock of the callback timing check (default the real-time clock); it must outlive the
  // recorder. Set before InitRecording.
  void SetClockForTesting(const Clock* clock) { clock_ = clock; }

 private:
  enum { kMsgInitRecording = 0, kMsgStartRecording = 1, kMsgStopRecording = 2 };

  static void SimpleBufferQueueCallback(SLAndroidSimpleBufferQueueItf queue, void* context);

  void UpdateAudioBuffer();
  void AllocateDataBuffers();
  int32_t DoInitRecording();
  int32_t DoStartRecording();
  int32_t DoStopRecording();
  bool ObtainEngineInterface();
  bool CreateAudioRecorder();
  void DestroyAudioRecorder();
  bool EnqueueAudioBuffer();
  void ReadBufferQueue();
  SLuint32 GetRecordState() const;
  SLAndroidSimpleBufferQueueState GetBufferQueueState() const;
  void LogBufferState() const;
  size_t BytesPerNativeBuffer() const;

  OpenSLESCommon* const engine_holder_;
  AudioParameters audio_parameters_{44100, 1, 882, 441};
  int32_t audio_source_ = 4;
  AudioDeviceBuffer* audio_device_buffer_ = nullptr;
  SLDataFormat_PCM pcm_format_{};
  bool initialized_ = false;
  bool recording_ = false;
  SLEngineItf engine_ = nullptr;
  SLObjectHolder recorder_object_;
  SLRecordItf recorder_ = nullptr;
  SLAndroidSimpleBufferQueueItf simple_buffer_queue_ = nullptr;
  std::unique_ptr<FineAudioBuffer> fine_audio_buffer_;
  std::unique_ptr<std::unique_ptr<int8_t[]>[]> audio_buffers_;
  int buffer_index_ = 0;
  uint32_t last_rec_time_ = 0;
  rtc::Thread* thread_ = nullptr;
  const Clock* clock_ = Clock::GetRealTimeClock();
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_OPENSLES_OPENSLES_RECORDER_H_
