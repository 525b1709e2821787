/*
 * Plays 16-bit audio by passing control calls to a worker thread and refilling an OpenSL ES buffer
 * queue from its own callback. Requests to initialise, start and stop playout reach OnMessage,
 * which runs the matching Do step; start and stop wait for its result, while a failed
 * initialisation shows up only in the log and in the next start. Audio moves from the device
 * buffer through FineAudioBuffer into two alternating arrays handed to the queue. InitPlayout
 * needs the parameters, the device buffer and the thread made by Init, and a completed stop makes
 * it necessary again before the next start.
 */
#include "media_core/common/audio/audio_device/android/opensles/opensles_player.h"

#include <string.h>

#include "media_core/common/audio/audio_device/android/jni/jvm_android.h"
#include "media_core/common/audio/audio_device/android/opensles/opensles_step.h"
#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_log.h"
#include "media_core/common/base/checks.h"
#include "media_core/common/log/location.h"
#include "media_core/common/log/logging.h"

// One error line naming the failing call and its result; then the step fails.
#define RETURN_ON_ERROR(op, ...)                                  \
  do {                                                            \
    SLresult err = (op);                                          \
    if (err != SL_RESULT_SUCCESS) {                               \
      rtc::LogPrintf(5, "%s failed: %s", #op, SLResultName(err)); \
      return __VA_ARGS__;                                         \
    }                                                             \
  } while (0)

#define PLAYER_TEXT "[audio][device]::OpenSLESPlayer, "

namespace mrtc {

namespace {
constexpr char kClass[] = "OpenSLESPlayer";
// Sets both the queue depth and the wrap of buffer_index_. audio_buffers_ has a fixed size of two
// and DoStartPlayout primes the queue with two written-out calls, so a new value means changing
// those as well.
constexpr int kNumOfOpenSLESBuffers = 2;
constexpr uint32_t kMaxCallbackIntervalMs = 150;
}  // namespace

OpenSLESPlayer::OpenSLESPlayer(OpenSLESCommon* engine) : engine_holder_(engine) {
  AD_LOG(LS_INFO, kClass) << "ctor";
}

OpenSLESPlayer::~OpenSLESPlayer() {
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "dtor " << ThreadInfoText();
  // Terminate comes first because stopping needs the worker thread. The player object goes before
  // the mix it plays into, and the arrays go last, since the queue reads them in place until its
  // player is destroyed.
  Terminate();
  DestroyAudioPlayer();
  DestroyMix();
  engine_ = nullptr;
  player_object_.Reset();
  output_mix_.Reset();
  fine_audio_buffer_.reset();
  audio_buffers_[0].reset();
  audio_buffers_[1].reset();
}

int32_t OpenSLESPlayer::Init() {
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "Init " << ThreadInfoText();
  if (!thread_) {
    thread_ = new rtc::Thread();
    thread_->SetName("OpenSLESPlayerWorkerThread", nullptr);
    thread_->Start();
  }
  return 0;
}

int32_t OpenSLESPlayer::Terminate() {
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "Terminate " << ThreadInfoText();
  // Has to precede the end of the thread, as the stop is carried out there. With no thread
  // StopPlayout returns 0 at once, so a second Terminate, such as the destructor's, does nothing
  // more.
  StopPlayout();
  if (thread_) {
    thread_->Stop();
    delete thread_;
    thread_ = nullptr;
  }
  return 0;
}

int32_t OpenSLESPlayer::SetPlayoutParameters(int32_t stream_type,
                                             const AudioParameters& parameters) {
  AD_LOG(LS_INFO, kClass) << "streamType: " << stream_type
                          << ", sampleRate: " << parameters.sample_rate()
                          << ", channels: " << parameters.channels();
  stream_type_ = stream_type;
  audio_parameters_ = parameters;
  return 0;
}

int32_t OpenSLESPlayer::InitPlayout() {
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "InitPlayout " << ThreadInfoText();
  UpdateAudioBuffer();
  // Post doesn't wait, so the 0 below says nothing about whether DoInitPlayout worked; a failure
  // leaves initialized_ false and StartPlayout then returns -1. The arrays are replaced before the
  // post, on the calling thread.
  if (thread_) thread_->Post(RTC_FROM_HERE, this, kMsgInitPlayout);
  return 0;
}

bool OpenSLESPlayer::PlayoutIsInitialized() const { return initialized_; }

int32_t OpenSLESPlayer::StartPlayout() {
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "StartPlayout " << ThreadInfoText();
  // Posted steps and this send keep their order, so a start right after InitPlayout finds the
  // initialisation done.
  if (!thread_) return -1;
  OpenSLESStepResult step;
  // step lives on this stack frame, which works because Send returns only after OnMessage has
  // filled it in.
  thread_->Send(RTC_FROM_HERE, this, kMsgStartPlayout, &step);
  return step.result;
}

int32_t OpenSLESPlayer::StopPlayout() {
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "StopPlayout " << ThreadInfoText();
  if (!thread_) return 0;
  OpenSLESStepResult step;
  thread_->Send(RTC_FROM_HERE, this, kMsgStopPlayout, &step);
  return step.result;
}

bool OpenSLESPlayer::Playing() const { return playing_; }

int32_t OpenSLESPlayer::SpeakerVolumeIsAvailable(bool& available) {
  available = false;
  return 0;
}

int32_t OpenSLESPlayer::SetSpeakerVolume(uint32_t /*volume*/) { return -1; }

int32_t OpenSLESPlayer::SpeakerVolume(uint32_t& /*volume*/) const { return -1; }

int32_t OpenSLESPlayer::MaxSpeakerVolume(uint32_t& /*max_volume*/) const { return -1; }

int32_t OpenSLESPlayer::MinSpeakerVolume(uint32_t& /*min_volume*/) const { return -1; }

void OpenSLESPlayer::AttachAudioBuffer(AudioDeviceBuffer* audio_buffer) {
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "AttachAudioBuffer";
  audio_device_buffer_ = audio_buffer;
  RTC_CHECK(audio_device_buffer_);
  const int sample_rate = audio_parameters_.sample_rate();
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "SetPlayoutSampleRate: " << sample_rate;
  audio_device_buffer_->SetPlayoutSampleRate(sample_rate);
  const size_t channels = audio_parameters_.channels();
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "SetPlayoutChannels: " << channels;
  audio_device_buffer_->SetPlayoutChannels(channels);
  AllocateDataBuffers();
}

void OpenSLESPlayer::OnMessage(rtc::Message* message) {
  int32_t result = 0;
  switch (message->message_id) {
    case kMsgInitPlayout:
      result = DoInitPlayout();
      break;
    case kMsgStartPlayout:
      result = DoStartPlayout();
      break;
    case kMsgStopPlayout:
      result = DoStopPlayout();
      break;
    default:
      return;
  }
  if (message->pdata) static_cast<OpenSLESStepResult*>(message->pdata)->result = result;
}

void OpenSLESPlayer::SimpleBufferQueueCallback(SLAndroidSimpleBufferQueueItf /*queue*/,
                                               void* context) {
  static_cast<OpenSLESPlayer*>(context)->FillBufferQueue();
}

size_t OpenSLESPlayer::BytesPerNativeBuffer() const {
  // The 2 is the bytes in a 16-bit sample: one channel with 240 frames gives 1 * 2 * 240 = 480
  // bytes.
  return audio_parameters_.channels() * 2 * audio_parameters_.frames_per_buffer();
}

void OpenSLESPlayer::UpdateAudioBuffer() {
  AD_LOG(LS_INFO, kClass) << "UpdateAudioBuffer";
  RTC_CHECK(audio_device_buffer_);
  AD_LOG(LS_INFO, kClass) << "SetPlayoutSampleRate: " << audio_parameters_.sample_rate();
  audio_device_buffer_->SetPlayoutSampleRate(audio_parameters_.sample_rate());
  AD_LOG(LS_INFO, kClass) << "SetPlayoutChannels: " << audio_parameters_.channels();
  audio_device_buffer_->SetPlayoutChannels(audio_parameters_.channels());
  AllocateDataBuffers();
}

void OpenSLESPlayer::AllocateDataBuffers() {
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "AllocateDataBuffers";
  RTC_CHECK(audio_device_buffer_);
  const size_t bytes = BytesPerNativeBuffer();
  const int rate = audio_parameters_.sample_rate();
  // For the log only. The rate is cut to whole kilohertz first, so 882 frames at 44100 Hz give 882
  // / 44, about 20.05 ms; a rate under 1000 Hz logs 0 in place of dividing by zero.
  const double ms =
      rate / 1000 == 0 ? 0.0
                       : static_cast<double>(audio_parameters_.frames_per_buffer()) / (rate / 1000);
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "native buffer size: " << bytes;
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "native buffer size in ms: " << ms;
  fine_audio_buffer_.reset(new FineAudioBuffer(audio_device_buffer_, rate, 2 * bytes));
  // Frees the previous arrays, to which a playing queue would still hold pointers; this is why the
  // buffers can't be set up again during playout.
  audio_buffers_[0].reset(new int8_t[bytes]);
  audio_buffers_[1].reset(new int8_t[bytes]);
}

int32_t OpenSLESPlayer::DoInitPlayout() {
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "DoInitPlayout";
  if (initialized_ || playing_) {
    AD_LOG(LS_WARNING, kClass) << PLAYER_TEXT "DoInitPlayout already "
                               << (playing_ ? "playing" : "initialized");
    return 0;
  }
  if (!ObtainEngineInterface()) {
    AD_LOG(LS_ERROR, kClass) << PLAYER_TEXT "Failed to obtain SL Engine interface";
    return -1;
  }
  if (!CreateMix()) {
    AD_LOG(LS_ERROR, kClass) << PLAYER_TEXT "CreateMix Failed!";
    // Realize may have failed after the mix object was created; left in place, that object would
    // make the next CreateMix return true without realizing it.
    DestroyMix();
    return -1;
  }
  initialized_ = true;
  buffer_index_ = 0;
  return 0;
}

bool OpenSLESPlayer::ObtainEngineInterface() {
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "ObtainEngineInterface";
  if (engine_) return true;
  SLObjectItf engine_object = engine_holder_ ? engine_holder_->GetOpenSLEngine() : nullptr;
  if (!engine_object) {
    AD_LOG(LS_ERROR, kClass) << PLAYER_TEXT "Failed to access the global OpenSL engine";
    return false;
  }
  RETURN_ON_ERROR((*engine_object)->GetInterface(engine_object, SL_IID_ENGINE, &engine_), false);
  return true;
}

bool OpenSLESPlayer::CreateMix() {
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "CreateMix";
  // The mix survives a stop and is reused by the next initialisation.
  if (output_mix_.Get()) return true;
  RETURN_ON_ERROR((*engine_)->CreateOutputMix(engine_, output_mix_.Receive(), 0, nullptr, nullptr),
                  false);
  RETURN_ON_ERROR(output_mix_->Realize(output_mix_.Get(), SL_BOOLEAN_FALSE), false);
  return true;
}

void OpenSLESPlayer::DestroyMix() {
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "DestroyMix";
  output_mix_.Reset();
}

int32_t OpenSLESPlayer::DoStartPlayout() {
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "DoStartPlayout";
  if (!initialized_) {
    AD_LOG(LS_ERROR, kClass) << PLAYER_TEXT "DoStartPlayout not initialized";
    return -1;
  }
  if (playing_) {
    AD_LOG(LS_WARNING, kClass) << PLAYER_TEXT "DoStartPlayout already playing_";
    return 0;
  }
  if (fine_audio_buffer_) fine_audio_buffer_->ResetPlayout();
  if (!CreateAudioPlayer()) {
    AD_LOG(LS_ERROR, kClass) << PLAYER_TEXT "CreateAudioPlayer Failed!";
    // Removes a half-built player, since CreateAudioPlayer takes any existing object as finished.
    DestroyAudioPlayer();
    return -1;
  }
  // Restarts the gap measurement, so idle time before this start doesn't trigger the timing
  // warning.
  last_play_time_ = static_cast<uint32_t>(clock_->TimeInMilliseconds());
  // Two buffers of silence get the queue going before the play state is set.
  EnqueuePlayoutData(true);
  // The queue calls back only when a buffer has been consumed, so an empty one would never ask for
  // data. After an initialisation the two calls fill slots 0 and 1 and bring buffer_index_ back to
  // 0, the slot that is consumed first.
  EnqueuePlayoutData(true);
  // Comes before the play state is set because callbacks can pull data as soon as playback runs.
  audio_device_buffer_->StartPlayout();
  RETURN_ON_ERROR((*player_)->SetPlayState(player_, SL_PLAYSTATE_PLAYING), -1);
  playing_ = (GetPlayState() == SL_PLAYSTATE_PLAYING);
  return playing_ ? 0 : -1;
}

bool OpenSLESPlayer::CreateAudioPlayer() {
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "CreateAudioPlayer";
  if (player_object_.Get()) return true;
  pcm_format_ = MakePcmFormat(audio_parameters_.channels(), audio_parameters_.sample_rate(), 16);
  // A format type other than PCM is taken as a refusal of the parameters, and the start ends
  // before a player object is created.
  if (pcm_format_.formatType != SL_DATAFORMAT_PCM) return false;
  SLDataLocator_AndroidSimpleBufferQueue simple_buffer_queue = {
      SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE, kNumOfOpenSLESBuffers};
  SLDataSource audio_source = {&simple_buffer_queue, &pcm_format_};
  SLDataLocator_OutputMix locator_output_mix = {SL_DATALOCATOR_OUTPUTMIX, output_mix_.Get()};
  SLDataSink audio_sink = {&locator_output_mix, nullptr};
  const SLInterfaceID interface_ids[] = {SL_IID_ANDROIDCONFIGURATION, SL_IID_BUFFERQUEUE,
                                         SL_IID_VOLUME};
  // All three are marked as required, so creation fails if one is missing. The count 3 in the call
  // has to match both arrays.
  const SLboolean interface_required[] = {SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE};
  RETURN_ON_ERROR((*engine_)->CreateAudioPlayer(engine_, player_object_.Receive(), &audio_source,
                                                &audio_sink, 3, interface_ids, interface_required),
                  false);
  SLAndroidConfigurationItf player_config;
  RETURN_ON_ERROR(player_object_->GetInterface(player_object_.Get(), SL_IID_ANDROIDCONFIGURATION,
                                               &player_config),
                  false);
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "streamtype: " << stream_type_;
  // Android takes the stream type only before Realize, which is why the configuration interface is
  // fetched ahead of the others.
  RETURN_ON_ERROR((*player_config)
                      ->SetConfiguration(player_config, SL_ANDROID_KEY_STREAM_TYPE, &stream_type_,
                                         sizeof(SLint32)),
                  false);
  RETURN_ON_ERROR(player_object_->Realize(player_object_.Get(), SL_BOOLEAN_FALSE), false);
  RETURN_ON_ERROR(player_object_->GetInterface(player_object_.Get(), SL_IID_PLAY, &player_), false);
  RETURN_ON_ERROR(
      player_object_->GetInterface(player_object_.Get(), SL_IID_BUFFERQUEUE, &simple_buffer_queue_),
      false);
  RETURN_ON_ERROR((*simple_buffer_queue_)
                      ->RegisterCallback(simple_buffer_queue_, SimpleBufferQueueCallback, this),
                  false);
  RETURN_ON_ERROR(player_object_->GetInterface(player_object_.Get(), SL_IID_VOLUME, &volume_),
                  false);
  return true;
}

void OpenSLESPlayer::DestroyAudioPlayer() {
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "DestroyAudioPlayer";
  if (!player_object_.Get()) return;
  if (simple_buffer_queue_) {
    (*simple_buffer_queue_)->RegisterCallback(simple_buffer_queue_, nullptr, nullptr);
  }
  player_object_.Reset();
  // The interface pointers die with their object; a null player_ makes GetPlayState answer
  // STOPPED.
  player_ = nullptr;
  simple_buffer_queue_ = nullptr;
  volume_ = nullptr;
}

void OpenSLESPlayer::EnqueuePlayoutData(bool silence) {
  const uint32_t now = static_cast<uint32_t>(clock_->TimeInMilliseconds());
  // Unsigned subtraction stays right when the 32-bit clock value wraps: from 0xFFFFFFF0 to
  // 0x00000010 it gives 32 ms.
  const uint32_t diff = now - last_play_time_;
  if (diff > kMaxCallbackIntervalMs) {
    AD_LOG(LS_WARNING, kClass) << PLAYER_TEXT "Bad OpenSL ES playout timing, dT(ms): " << diff;
  }
  last_play_time_ = now;
  const size_t bytes = BytesPerNativeBuffer();
  int8_t* buffer = audio_buffers_[buffer_index_].get();
  if (silence) {
    memset(buffer, 0, bytes);
  } else {
    fine_audio_buffer_->GetPlayoutData(bytes ? buffer : nullptr, bytes);
  }
  // Enqueue passes a pointer and copies nothing, so the array must stay unchanged until the queue
  // has played it. With two slots used in turn, a callback writes the one just consumed.
  SLresult err = (*simple_buffer_queue_)
                     ->Enqueue(simple_buffer_queue_, buffer,
                               static_cast<SLuint32>(audio_parameters_.channels() *
                                                     audio_parameters_.frames_per_buffer() * 2));
  if (err != SL_RESULT_SUCCESS) {
    AD_LOG(LS_ERROR, kClass) << PLAYER_TEXT "Enqueue failed: " << err;
  }
  buffer_index_ = (buffer_index_ + 1) % kNumOfOpenSLESBuffers;
}

void OpenSLESPlayer::FillBufferQueue() {
  // Checks the OpenSL ES state and not playing_, which DoStartPlayout sets only after playback has
  // begun, when callbacks may already arrive. An accepted callback adds one buffer for the one
  // consumed, which keeps the queue at two.
  if (GetPlayState() == SL_PLAYSTATE_PLAYING) {
    EnqueuePlayoutData(false);
  } else {
    AD_LOG(LS_ERROR, kClass) << PLAYER_TEXT "Buffer callback in non-playing state!";
  }
}

SLuint32 OpenSLESPlayer::GetPlayState() const {
  // Not PLAYING when the query fails, so a callback then queues nothing.
  SLuint32 state = SL_PLAYSTATE_STOPPED;
  if (!player_) return state;
  SLresult err = (*player_)->GetPlayState(player_, &state);
  if (err != SL_RESULT_SUCCESS) {
    AD_LOG(LS_ERROR, kClass) << PLAYER_TEXT "GetPlayState failed: " << err;
    return SL_PLAYSTATE_STOPPED;
  }
  return state;
}

int32_t OpenSLESPlayer::DoStopPlayout() {
  AD_LOG(LS_INFO, kClass) << PLAYER_TEXT "DoStopPlayout";
  // Both cases count as success. A player that is initialised but not playing stays initialised,
  // so it can still be started.
  if (!initialized_ || !playing_) {
    AD_LOG(LS_WARNING, kClass) << PLAYER_TEXT "DoStopPlayout not "
                               << (initialized_ ? "playing" : "initialized");
    return 0;
  }
  // An error here or in Clear returns with playing_ still true, so another StopPlayout tries the
  // whole stop again.
  RETURN_ON_ERROR((*player_)->SetPlayState(player_, SL_PLAYSTATE_STOPPED), -1);
  RETURN_ON_ERROR((*simple_buffer_queue_)->Clear(simple_buffer_queue_), -1);
  // Destroying the player first ends the callbacks, so no refill pulls data after the device
  // buffer is told to stop.
  DestroyAudioPlayer();
  audio_device_buffer_->StopPlayout();
  initialized_ = false;
  playing_ = false;
  return 0;
}

}  // namespace mrtc
