/*
 * Turns raw audio frames into AAC packets: DataProcess passes each frame to the encoder, which
 * calls AudioEncoderCallback back from inside Encode, and the callback copies the output into a
 * packet and sends it along the current link. InitEnc has to succeed before frames are accepted,
 * and UnInitEnc drains and closes the encoder. The callback outlives each encoder, so the link and
 * the packet-rate window are kept there across a new InitEnc. Queue depth is sampled per frame and
 * turned into overload messages with a wide gap between raising and clearing.
 */
#include "media_core/plugin_qel/audio_encoder/audio_encoder_plugin.h"

#include <algorithm>
#include <cstring>

#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/serial_task_queue.h"

namespace avcore {

namespace {
constexpr char kTag[] = "ae";
// The ready state is the zero one, so state_ has to start at 1 explicitly.
constexpr int32_t kStateReset = 1;
constexpr int32_t kStateInitialised = 0;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::min(hi, std::max(lo, v)); }
}  // namespace

// Also clears the published count, so the packet rate reads 0 until a full second has passed
// again.
void AudioEncoderCallback::ResetRateWindow() {
  window_start_ms_ = NowMs();
  window_count_ = 0;
  last_second_count_ = 0;
}

int32_t AudioEncoderCallback::OnEncodedFrame(std::shared_ptr<avbase::EncodedAudioFrame> frame) {
  if (!frame) return -1;
  auto packet = std::make_shared<AudioPacket>(frame->size);
  // The payload is copied, so the packet does not depend on the encoder's frame after this call.
  if (frame->size > 0 && packet->data) memcpy(packet->data, frame->Data(), frame->size);
  // Channels and rate come from the stored request, not from the frame, so SetRequest has to run
  // before the first frame is encoded.
  packet->channels = req_.channels;
  packet->sample_rate = req_.sample_rate;
  packet->pts = frame->timestamp;
  packet->source_id = frame->source_id;
  packet->flags = frame->frame_type == 2 ? kPacketAudioConfig : kPacketAudioFrame;
  // Counted before the link is checked, so frames that cannot be sent still count.
  ++window_count_;
  const int64_t now = NowMs();
  // The window closes on the first frame at least 1000 ms after its start, and that frame belongs
  // to the closing count. After a pause the count therefore covers more than one second.
  if (now - window_start_ms_ >= 1000) {
    last_second_count_ = window_count_;
    window_start_ms_ = now;
    window_count_ = 0;
  }
  SDK_LOGD(kTag,
           "fdk-aac encode encoder.cb audio.pkt=%p, type=%d, frame.size=%lu, audio.pkt.fps=%d, "
           "pts=%lld, pkt.out=%d, first.pkt.time=%lld, now=%lld, cb.obj=%p",
           static_cast<void*>(packet.get()), packet->flags, static_cast<unsigned long>(frame->size),
           last_second_count_, static_cast<long long>(packet->pts), window_count_,
           static_cast<long long>(window_start_ms_), static_cast<long long>(now),
           static_cast<void*>(this));
  // The failure goes back to the encoder, which learns that the frame was not delivered.
  if (!link_) return -1;
  return link_->SendData(packet) == 0 ? 0 : -1;
}

AudioEncoderPlugin::AudioEncoderPlugin(MicroCoreHandler* handler,
                                       std::shared_ptr<TaskQueueMonitor> monitor)
    : PluginInterface(handler, 3, "a_encode", "ae", std::move(monitor), 1),
      callback_(std::make_unique<AudioEncoderCallback>(handler)) {}

AudioEncoderPlugin::~AudioEncoderPlugin() {
  if (state_ != kStateReset) SDK_LOGE(kTag, "CHECK(mState == VOREL_AENCODER_RESET)");
  // Members are destroyed in reverse order of declaration, which would take callback_ before
  // encoder_. Releasing here ensures the encoder is gone before the callback it points to.
  ReleaseEncoder();
}

void AudioEncoderPlugin::ReleaseEncoder() {
  if (encoder_) {
    encoder_->Release();
    encoder_.reset();
  }
}

void AudioEncoderPlugin::SendState(int64_t code) {
  SDK_LOGI(kTag, "send event msgid %d", static_cast<int>(code));
  if (handler) handler->SendExternMsg(std::make_shared<AudioEncoderStateRsp>(code));
}

// Works on the depth stored by the previous DataProcess. Above 100 the high message is sent on
// every call; clearing needs a depth of 1 or less and is sent once. For example 101 raises it, 50
// sends nothing and keeps overload_ set, and 1 clears it.
void AudioEncoderPlugin::CheckBacklog() {
  if (last_backlog_ > kBacklogThreshold) {
    SendState(kAudioEncoderBacklogHigh);
    overload_ = true;
  } else if (last_backlog_ <= 1 && overload_) {
    SendState(kAudioEncoderBacklogCleared);
    overload_ = false;
  }
}

AudioEncoderInitReq AudioEncoderPlugin::AdjustRequest(const AudioEncoderInitReq& in) {
  AudioEncoderInitReq req = in;
  const int32_t rate = req.sample_rate;
  // Parametric stereo needs two channels, so mono falls back to plain HE-AAC. This comes first
  // because the bitrate range below depends on the final profile.
  if (req.channels == 1 && req.profile == 29) req.profile = 5;
  if ((req.profile == 5 || req.profile == 29) && req.channels == 1) {
    if (rate <= 24000) {
      req.bitrate = Clamp(req.bitrate, 8000, 11999);
    } else if (rate <= 32000) {
      req.bitrate = Clamp(req.bitrate, 12000, 17999);
    } else if (rate <= 44100) {
      req.bitrate = Clamp(req.bitrate, 18000, 40000);
    }
  } else if (req.profile == 5 && req.channels == 2) {
    // Stereo at 44100 Hz with 20000 is raised to 28000. At 48000 Hz no range matches and 20000
    // passes unchanged; the same holds for the other branches above 44100.
    if (rate <= 32000) {
      req.bitrate = Clamp(req.bitrate, 16000, 27999);
    } else if (rate <= 44100) {
      req.bitrate = Clamp(req.bitrate, 28000, 64000);
    }
  } else if (req.profile == 29 && req.channels == 2) {
    // The framing stays what the destination asked for: RTMP carries raw AAC in FLV, and an
    // ADTS header there would corrupt every audio tag.
    if (rate <= 24000) {
      req.bitrate = Clamp(req.bitrate, 8000, 11999);
    } else if (rate <= 32000) {
      req.bitrate = Clamp(req.bitrate, 12000, 17999);
    } else if (rate <= 44100) {
      req.bitrate = Clamp(req.bitrate, 18000, 40000);
      // Only this exact value is lifted to the top of the range; 39998 stays as it is.
      if (req.bitrate == 39999) req.bitrate = 40000;
    }
  }
  return req;
}

int32_t AudioEncoderPlugin::InitEnc(const AudioEncoderInitReq& request) {
  return SerialTaskQueue::InvokeAndWait(task_queue, "InitEnc", RTC_FROM_HERE, [&]() -> int32_t {
    if (state_ != kStateReset) SDK_LOGE(kTag, "CHECK(mState == VOREL_AENCODER_RESET)");
    CheckBacklog();
    const AudioEncoderInitReq req = AdjustRequest(request);
    // A second InitEnc without UnInitEnc replaces the encoder; the old one is released first so
    // neither it nor its platform codec is left behind.
    ReleaseEncoder();
    // Set before creation, so that after any failure below DataProcess refuses frames instead of
    // using an encoder that is not ready.
    state_ = kStateReset;
    encoder_ = factory_.Create(req);
    if (!encoder_) {
      SDK_LOGE(kTag, "init encoder failed, create encoder failed.");
      return kAudioEncoderCreateFailed;
    }
    callback_->ResetRateWindow();
    encoder_->RegisterCallback(callback_.get());
    const int32_t result = encoder_->Init(req);
    if (result != 0) {
      SDK_LOGE(kTag, "audio encoder=%p init failure=%d, and will release, plugin=%p",
               static_cast<void*>(encoder_.get()), result, static_cast<void*>(this));
      encoder_.reset();
      return result;
    }
    // Stores the adjusted bitrate, not the requested one. It is not cleared by UnInitEnc, so
    // queries afterwards still return it.
    bitrate_ = req.bitrate;
    callback_->SetRequest(req);
    state_ = kStateInitialised;
    SDK_LOGI(kTag, "audio encoder=%p init success, plugin=%p", static_cast<void*>(encoder_.get()),
             static_cast<void*>(this));
    return 0;
  });
}

int32_t AudioEncoderPlugin::UnInitEnc(bool /*unused*/) {
  return SerialTaskQueue::InvokeAndWait(task_queue, "UnInitEnc", RTC_FROM_HERE, [&]() -> int32_t {
    CheckBacklog();
    // Reached when InitEnc never succeeded or UnInitEnc already ran; the code is both returned and
    // posted.
    if (!encoder_) {
      SDK_LOGE(kTag, "audio encoder plugin uninit, failed to uninit audio encoder");
      SendState(kAudioEncoderNotInitialised);
      return kAudioEncoderNotInitialised;
    }
    // What the encoder still holds (the last partial frame and its look-ahead) goes out
    // before it is closed, so stopping does not cut the end of the audio.
    encoder_->Flush();
    ReleaseEncoder();
    state_ = kStateReset;
    SDK_LOGI(kTag, "audio encoder plugin uninit encoder, left.msg=%d", task_queue->DataTaskCount());
    return 0;
  });
}

int64_t AudioEncoderPlugin::getAudioEncoderInfo(int32_t index) {
  int64_t value = 0;
  task_queue->InvokeInternal(RTC_FROM_HERE, [&] {
    // Widened before multiplying, since a 32-bit product would overflow for bitrates above
    // 2147483.
    if (index == 0) value = static_cast<int64_t>(bitrate_) * 1000;
    if (index == 1) value = callback_->last_second_packets();
  });
  return value;
}

int32_t AudioEncoderPlugin::DataProcess(std::shared_ptr<PluginData> data,
                                        std::shared_ptr<PluginLinkInfo> /*link*/) {
  // The type check is what makes the static cast to QELAudioFrame below valid.
  if (!data || data->type != kPluginDataRawAudio) {
    SDK_LOGE(kTag, "data process failure, invalid param, data=%p", static_cast<void*>(data.get()));
    SendState(kAudioEncoderBadData);
    return kAudioEncoderBadData;
  }
  ConsumeStateGuard guard(MonitorConsumeCallback(task_queue, kPluginDataRawAudio));
  if (state_ != kStateInitialised) {
    SendState(kAudioEncoderNotInitialised);
    return kAudioEncoderNotInitialised;
  }
  if (!encoder_) return kAudioEncoderCreateFailed;
  CheckBacklog();
  auto frame = std::static_pointer_cast<qel::QELAudioFrame>(data)->frame;
  if (!frame) return kAudioEncoderBadData;
  SDK_LOGD(kTag, "data process, add audio frame=%p, data=%p, size=%d, pts=%lld",
           static_cast<void*>(frame.get()), static_cast<void*>(frame->Data()), frame->size,
           static_cast<long long>(frame->timestamp_us));
  // Sampled after CheckBacklog, so this depth is reported on the next frame or the next InitEnc or
  // UnInitEnc.
  last_backlog_ = task_queue->DataTaskCount();
  const int32_t result = encoder_->Encode(frame);
  // Marked consumed even when encoding failed; the earlier returns leave the guard's state
  // untouched.
  guard.SetState(kConsumeStateConsumed);
  // Only negative results are posted as state messages; a positive code is returned to the caller
  // without one.
  if (result < 0) {
    SDK_LOGE(kTag, "encoder failed ret %d", result);
    SendState(result);
    return result;
  }
  return result;
}

int32_t AudioEncoderPlugin::PluginMsgProcess(std::shared_ptr<PluginMsg>) {
  SDK_LOGI(kTag, "plugin a msg process");
  return 0;
}

int32_t AudioEncoderPlugin::OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  SDK_LOGI(kTag, "plugin a link process");
  link_ = link;
  // Packets travel over the callback's copy of the link, so this is the line that lets them out. A
  // new link replaces the previous one.
  callback_->SetLink(std::move(link));
  return 0;
}

int32_t AudioEncoderPlugin::OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo>) {
  SDK_LOGI(kTag, "plugin a unlink process");
  link_.reset();
  // From here on OnEncodedFrame returns -1 until another link is set.
  callback_->SetLink(nullptr);
  return 0;
}

int32_t AudioEncoderPlugin::OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }
int32_t AudioEncoderPlugin::OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }

}  // namespace avcore
