#include "media_core/common/audio/audio_device/android/opensles/opensles_recorder.h"

#include <string.h>

#include "media_core/common/audio/audio_device/android/opensles/opensles_step.h"
#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_log.h"
#include "media_core/common/base/checks.h"
#include "media_core/common/log/location.h"
#include "media_core/common/log/logging.h"

// One error line naming the source place, the failing call and its result; then the step
// fails.
#define RETURN_ON_ERROR(op, ...)                                                          \
  do {                                                                                    \
    SLresult err = (op);                                                                  \
    if (err != SL_RESULT_SUCCESS) {                                                       \
      rtc::LogPrintf(5, "%s:%d %s failed: %s", OpenSLESFileName(__FILE__), __LINE__, #op, \
                     SLResultName(err));                                                  \
      return __VA_ARGS__;                                                                 \
    }                                                                                     \
  } while (0)

namespace mrtc {

namespace {
constexpr char kClass[] = "OpenSLESRecorder";
constexpr int kNumOfOpenSLESBuffers = 2;
constexpr uint32_t kMaxCallbackIntervalMs = 150;
constexpr int kGenericPresetDelayMs = 120;
constexpr int kOtherPresetDelayMs = 25;
}  // namespace

OpenSLESRecorder::OpenSLESRecorder(OpenSLESCommon* engine) : engine_holder_(engine) {
  AD_LOG(LS_INFO, kClass) << "ctor";
}

OpenSLESRecorder::~OpenSLESRecorder() {
  AD_LOG(LS_INFO, kClass) << "dtor";
  Terminate();
  DestroyAudioRecorder();
  engine_ = nullptr;
  audio_buffers_.reset();
  fine_audio_buffer_.reset();
  recorder_object_.Reset();
}

int32_t OpenSLESRecorder::Init() {
  AD_LOG(LS_INFO, kClass) << "Init";
  if (!thread_) {
    thread_ = new rtc::Thread();
    thread_->SetName("OpenSLESRecorderWorkerThread", nullptr);
    thread_->Start();
  }
  return 0;
}

int32_t OpenSLESRecorder::Terminate() {
  AD_LOG(LS_INFO, kClass) << "Terminate";
  StopRecording();
  if (thread_) {
    thread_->Stop();
    delete thread_;
    thread_ = nullptr;
  }
  return 0;
}

int32_t OpenSLESRecorder::SetRecordingParameters(int32_t audio_source,
                                                 const AudioParameters& parameters) {
  AD_LOG(LS_INFO, kClass) << "audioSource: " << audio_source
                          << ", sampleRate: " << parameters.sample_rate()
                          << ", channels: " << parameters.channels();
  audio_source_ = audio_source;
  audio_parameters_ = parameters;
  return 0;
}

int32_t OpenSLESRecorder::InitRecording() {
  AD_LOG(LS_INFO, kClass) << "InitRecording";
  UpdateAudioBuffer();
  if (thread_) thread_->Post(RTC_FROM_HERE, this, kMsgInitRecording);
  return 0;
}

bool OpenSLESRecorder::RecordingIsInitialized() const { return initialized_; }

int32_t OpenSLESRecorder::StartRecording() {
  AD_LOG(LS_INFO, kClass) << "StartRecording";
  // Posted steps and this send keep their order, so a start right after InitRecording finds
  // the initialisation done.
  if (!thread_) return -1;
  OpenSLESStepResult step;
  thread_->Send(RTC_FROM_HERE, this, kMsgStartRecording, &step);
  return step.result;
}

int32_t OpenSLESRecorder::StopRecording() {
  AD_LOG(LS_INFO, kClass) << "StopRecording";
  if (!thread_) return 0;
  OpenSLESStepResult step;
  thread_->Send(RTC_FROM_HERE, this, kMsgStopRecording, &step);
  return step.result;
}

bool OpenSLESRecorder::Recording() const { return recording_; }

int32_t OpenSLESRecorder::EnableBuiltInAEC(bool enable) {
  AD_LOG(LS_INFO, kClass) << "EnableBuiltInAEC: " << enable;
  AD_LOG(LS_ERROR, kClass) << "Not implemented";
  return 0;
}

int32_t OpenSLESRecorder::EnableBuiltInAGC(bool enable) {
  AD_LOG(LS_INFO, kClass) << "EnableBuiltInAGC: " << enable;
  AD_LOG(LS_ERROR, kClass) << "Not implemented";
  return 0;
}

int32_t OpenSLESRecorder::EnableBuiltInNS(bool enable) {
  AD_LOG(LS_INFO, kClass) << "EnableBuiltInNS: " << enable;
  AD_LOG(LS_ERROR, kClass) << "Not implemented";
  return 0;
}

void OpenSLESRecorder::AttachAudioBuffer(AudioDeviceBuffer* audio_buffer) {
  AD_LOG(LS_INFO, kClass) << "AttachAudioBuffer";
  RTC_CHECK(audio_buffer);
  audio_device_buffer_ = audio_buffer;
  const int sample_rate = audio_parameters_.sample_rate();
  AD_LOG(LS_INFO, kClass) << "[audio]::SetRecordingSampleRate: " << sample_rate;
  audio_device_buffer_->SetRecordingSampleRate(sample_rate);
  const size_t channels = audio_parameters_.channels();
  AD_LOG(LS_INFO, kClass) << "[audio]::SetRecordingChannels: " << channels;
  audio_device_buffer_->SetRecordingChannels(channels);
  AllocateDataBuffers();
}

void OpenSLESRecorder::OnMessage(rtc::Message* message) {
  int32_t result = 0;
  switch (message->message_id) {
    case kMsgInitRecording:
      result = DoInitRecording();
      break;
    case kMsgStartRecording:
      result = DoStartRecording();
      break;
    case kMsgStopRecording:
      result = DoStopRecording();
      break;
    default:
      return;
  }
  if (message->pdata) static_cast<OpenSLESStepResult*>(message->pdata)->result = result;
}

void OpenSLESRecorder::SimpleBufferQueueCallback(SLAndroidSimpleBufferQueueItf /*queue*/,
                                                 void* context) {
  static_cast<OpenSLESRecorder*>(context)->ReadBufferQueue();
}

size_t OpenSLESRecorder::BytesPerNativeBuffer() const {
  return audio_parameters_.channels() * 2 * audio_parameters_.frames_per_buffer();
}

void OpenSLESRecorder::UpdateAudioBuffer() {
  AD_LOG(LS_INFO, kClass) << "UpdateAudioParameters";
  RTC_CHECK(audio_device_buffer_);
  AD_LOG(LS_INFO, kClass) << "SetRecordingSampleRate: " << audio_parameters_.sample_rate();
  audio_device_buffer_->SetRecordingSampleRate(audio_parameters_.sample_rate());
  AD_LOG(LS_INFO, kClass) << "SetRecordingChannels: " << audio_parameters_.channels();
  audio_device_buffer_->SetRecordingChannels(audio_parameters_.channels());
  AllocateDataBuffers();
}

void OpenSLESRecorder::AllocateDataBuffers() {
  AD_LOG(LS_INFO, kClass) << "AllocateDataBuffers";
  RTC_CHECK(audio_device_buffer_);
  const size_t bytes = BytesPerNativeBuffer();
  AD_LOG(LS_INFO, kClass) << "frames per native buffer: " << audio_parameters_.frames_per_buffer();
  AD_LOG(LS_INFO, kClass) << "frames per 10ms buffer: "
                          << audio_parameters_.frames_per_10ms_buffer();
  AD_LOG(LS_INFO, kClass) << "bytes per native buffer: " << bytes;
  AD_LOG(LS_INFO, kClass) << "native sample rate: " << audio_parameters_.sample_rate();
  fine_audio_buffer_.reset(
      new FineAudioBuffer(audio_device_buffer_, audio_parameters_.sample_rate(), 2 * bytes));
  const uint32_t bytes32 = static_cast<uint32_t>(bytes);
  audio_buffers_.reset(new std::unique_ptr<int8_t[]>[kNumOfOpenSLESBuffers]);
  for (int i = 0; i < kNumOfOpenSLESBuffers; ++i) {
    audio_buffers_[i].reset(new int8_t[bytes32]);
  }
}

int32_t OpenSLESRecorder::DoInitRecording() {
  AD_LOG(LS_INFO, kClass) << "[audio][device]::OpenSLESRecorder, DoInitRecording";
  if (initialized_ || recording_) {
    AD_LOG(LS_WARNING, kClass) << "[audio][device]::OpenSLESRecorder, DoInitRecording already "
                               << (recording_ ? "recording" : "initialized");
    return 0;
  }
  if (!ObtainEngineInterface()) {
    AD_LOG(LS_ERROR, kClass) << "Failed to obtain SL Engine interface";
    return -1;
  }
  initialized_ = true;
  buffer_index_ = 0;
  return 0;
}

bool OpenSLESRecorder::ObtainEngineInterface() {
  if (engine_) return true;
  SLObjectItf engine_object = engine_holder_ ? engine_holder_->GetOpenSLEngine() : nullptr;
  if (!engine_object) {
    AD_LOG(LS_ERROR, kClass) << "Failed to access the global OpenSL engine";
    return false;
  }
  RETURN_ON_ERROR((*engine_object)->GetInterface(engine_object, SL_IID_ENGINE, &engine_), false);
  return true;
}

int32_t OpenSLESRecorder::DoStartRecording() {
  AD_LOG(LS_INFO, kClass) << "[audio][device]::OpenSLESRecorder, DoStartRecording";
  if (!initialized_) {
    AD_LOG(LS_ERROR, kClass)
        << "[audio][device]::OpenSLESRecorder, DoStartRecording not initialized";
    return -1;
  }
  if (recording_) {
    AD_LOG(LS_WARNING, kClass)
        << "[audio][device]::OpenSLESRecorder, DoStartRecording already recording_";
    return 0;
  }
  if (fine_audio_buffer_) fine_audio_buffer_->ResetRecord();
  if (!CreateAudioRecorder()) {
    AD_LOG(LS_ERROR, kClass) << "Failed to CreateAudioRecorder";
    DestroyAudioRecorder();
    return -1;
  }
  const SLAndroidSimpleBufferQueueState state = GetBufferQueueState();
  const int queued = static_cast<int>(state.count);
  for (int i = queued; i < kNumOfOpenSLESBuffers; ++i) {
    if (!EnqueueAudioBuffer()) {
      recording_ = false;
      return -1;
    }
  }
  LogBufferState();
  audio_device_buffer_->StartRecording();
  last_rec_time_ = static_cast<uint32_t>(clock_->TimeInMilliseconds());
  RETURN_ON_ERROR((*recorder_)->SetRecordState(recorder_, SL_RECORDSTATE_RECORDING), -1);
  recording_ = (GetRecordState() == SL_RECORDSTATE_RECORDING);
  return recording_ ? 0 : -1;
}

bool OpenSLESRecorder::CreateAudioRecorder() {
  AD_LOG(LS_INFO, kClass) << "CreateAudioRecorder";
  if (recorder_object_.Get()) return true;
  pcm_format_ = MakePcmFormat(audio_parameters_.channels(), audio_parameters_.sample_rate(), 16);
  if (pcm_format_.formatType != SL_DATAFORMAT_PCM) return false;
  SLDataLocator_IODevice mic_locator = {SL_DATALOCATOR_IODEVICE, SL_IODEVICE_AUDIOINPUT,
                                        SL_DEFAULTDEVICEID_AUDIOINPUT, nullptr};
  SLDataSource audio_source = {&mic_locator, nullptr};
  SLDataLocator_AndroidSimpleBufferQueue buffer_queue = {SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE,
                                                         kNumOfOpenSLESBuffers};
  SLDataSink audio_sink = {&buffer_queue, &pcm_format_};
  const SLInterfaceID interface_id[] = {SL_IID_ANDROIDSIMPLEBUFFERQUEUE,
                                        SL_IID_ANDROIDCONFIGURATION};
  const SLboolean interface_required[] = {SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE};
  RETURN_ON_ERROR(
      (*engine_)->CreateAudioRecorder(engine_, recorder_object_.Receive(), &audio_source,
                                      &audio_sink, 2, interface_id, interface_required),
      false);
  SLAndroidConfigurationItf recorder_config;
  RETURN_ON_ERROR(recorder_object_->GetInterface(recorder_object_.Get(),
                                                 SL_IID_ANDROIDCONFIGURATION, &recorder_config),
                  false);
  AD_LOG(LS_INFO, kClass) << "[audio]::OpenSLESRecorder::CreateAudioRecorder(), audiosource: "
                          << audio_source_;
  RETURN_ON_ERROR(((*recorder_config)
                       ->SetConfiguration(recorder_config, SL_ANDROID_KEY_RECORDING_PRESET,
                                          &audio_source_, sizeof(SLint32))),
                  false);
  RETURN_ON_ERROR((recorder_object_->Realize(recorder_object_.Get(), SL_BOOLEAN_FALSE)), false);
  RETURN_ON_ERROR(recorder_object_->GetInterface(recorder_object_.Get(), SL_IID_RECORD, &recorder_),
                  false);
  RETURN_ON_ERROR(
      recorder_object_->GetInterface(recorder_object_.Get(), SL_IID_ANDROIDSIMPLEBUFFERQUEUE,
                                     &simple_buffer_queue_),
      false);
  RETURN_ON_ERROR((*simple_buffer_queue_)
                      ->RegisterCallback(simple_buffer_queue_, SimpleBufferQueueCallback, this),
                  false);
  return true;
}

void OpenSLESRecorder::DestroyAudioRecorder() {
  AD_LOG(LS_INFO, kClass) << "DestroyAudioRecorder";
  if (!recorder_object_.Get()) return;
  if (simple_buffer_queue_) {
    (*simple_buffer_queue_)->RegisterCallback(simple_buffer_queue_, nullptr, nullptr);
  }
  recorder_object_.Reset();
  recorder_ = nullptr;
  simple_buffer_queue_ = nullptr;
}

bool OpenSLESRecorder::EnqueueAudioBuffer() {
  SLresult err = (*simple_buffer_queue_)
                     ->Enqueue(simple_buffer_queue_, audio_buffers_[buffer_index_].get(),
                               static_cast<SLuint32>(audio_parameters_.channels() *
                                                     audio_parameters_.frames_per_buffer() * 2));
  if (err != SL_RESULT_SUCCESS) {
    AD_LOG(LS_ERROR, kClass) << "Enqueue failed: " << SLResultName(err);
    return false;
  }
  buffer_index_ = (buffer_index_ + 1) % kNumOfOpenSLESBuffers;
  return true;
}

void OpenSLESRecorder::ReadBufferQueue() {
  if (GetRecordState() != SL_RECORDSTATE_RECORDING) {
    AD_LOG(LS_WARNING, kClass) << "Buffer callback in non-recording state!";
    return;
  }
  const uint32_t now = static_cast<uint32_t>(clock_->TimeInMilliseconds());
  const uint32_t diff = now - last_rec_time_;
  if (diff > kMaxCallbackIntervalMs) {
    AD_LOG(LS_WARNING, kClass) << "Bad OpenSL ES record timing, dT(ms): " << diff;
  }
  last_rec_time_ = now;
  const int delay_ms = audio_source_ == SL_ANDROID_RECORDING_PRESET_GENERIC ? kGenericPresetDelayMs
                                                                            : kOtherPresetDelayMs;
  const size_t bytes = BytesPerNativeBuffer();
  fine_audio_buffer_->DeliverRecordedData(bytes ? audio_buffers_[buffer_index_].get() : nullptr,
                                          bytes, delay_ms, delay_ms);
  EnqueueAudioBuffer();
}

int32_t OpenSLESRecorder::DoStopRecording() {
  AD_LOG(LS_INFO, kClass) << "[audio][device]::OpenSLESRecorder, DoStopRecording";
  if (!initialized_ || !recording_) {
    AD_LOG(LS_WARNING, kClass) << "[audio][device]::OpenSLESRecorder, DoStopRecording not "
                               << (recording_ ? "initialized" : "recording");
    return 0;
  }
  RETURN_ON_ERROR((*recorder_)->SetRecordState(recorder_, SL_RECORDSTATE_STOPPED), -1);
  RETURN_ON_ERROR((*simple_buffer_queue_)->Clear(simple_buffer_queue_), -1);
  DestroyAudioRecorder();
  audio_device_buffer_->StopRecording();
  initialized_ = false;
  recording_ = false;
  return 0;
}

SLuint32 OpenSLESRecorder::GetRecordState() const {
  // Not RECORDING when the query fails, so a callback then delivers nothing.
  SLuint32 state = SL_RECORDSTATE_STOPPED;
  if (!recorder_) return state;
  SLresult err = (*recorder_)->GetRecordState(recorder_, &state);
  if (err != SL_RESULT_SUCCESS) {
    AD_LOG(LS_ERROR, kClass) << "GetRecordState failed: " << SLResultName(err);
    return SL_RECORDSTATE_STOPPED;
  }
  return state;
}

SLAndroidSimpleBufferQueueState OpenSLESRecorder::GetBufferQueueState() const {
  SLAndroidSimpleBufferQueueState state = {0, 0};
  SLresult err = (*simple_buffer_queue_)->GetState(simple_buffer_queue_, &state);
  if (err != SL_RESULT_SUCCESS) {
    AD_LOG(LS_ERROR, kClass) << "GetState failed: " << SLResultName(err);
  }
  return state;
}

void OpenSLESRecorder::LogBufferState() const {
  const SLAndroidSimpleBufferQueueState state = GetBufferQueueState();
  AD_LOG(LS_INFO, kClass) << "state.count: " << state.count << ", state.index: " << state.index;
}

}  // namespace mrtc
