#include "media_core/plugin_qel/quor_pusher/quor_pusher_plugin.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "media_core/QelNetSDK/netsdk/common/net_url.h"
#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/micro_core/serial_task_queue.h"
#include "media_core/plugin_qel/rtmp_pusher/flv_tags.h"

namespace avcore {

namespace {

constexpr char kTag[] = "quor";
constexpr int32_t kNullData = static_cast<int32_t>(0x80000102);

bool IsConfig(const Packet& p) { return (p.flags & kPacketFlagConfig) != 0; }

bool IsQuorUrl(const std::string& url) { return url.compare(0, 5, "quor:") == 0; }

}  // namespace

QuorPusherPlugin::QuorPusherPlugin(MicroCoreHandler* handler, std::string sdk_name,
                                   NetworkProxy::Seams seams, const mrtc::Clock* clock)
    : PluginInterface(handler, kPluginId, "QuorPusher", kTag, nullptr, 1),
      sdk_name_(std::move(sdk_name)),
      clock_(clock != nullptr ? clock : mrtc::Clock::GetRealTimeClock()),
      proxy_(std::make_unique<NetworkProxy>(this, std::move(seams))) {}

QuorPusherPlugin::~QuorPusherPlugin() {
  Interrupt();
  // Ends the net SDK (and its callbacks into this object) first.
  proxy_.reset();
}

void QuorPusherPlugin::Post(const char* name, std::function<void()> body) {
  if (!task_queue) return;
  task_queue->PostTask(CoreTask::Create(RTC_FROM_HERE, name, std::move(body)));
}

void QuorPusherPlugin::SendEvent(uint32_t code, int32_t v1, int32_t v2) {
  if (handler == nullptr) return;
  handler->SendExternMsg(std::make_shared<EventNotifyReq>(code, v1, v2, 0, 0, 0, 0));
}

// ---- requests ----

int32_t QuorPusherPlugin::Init(const PusherInitReq& req) {
  {
    std::lock_guard<std::mutex> hold(pause_mutex_);
    interrupted_ = false;
  }
  return SerialTaskQueue::InvokeAndWait(task_queue, "Init", RTC_FROM_HERE,
                                        [this, req] { return DoInit(req); });
}

int32_t QuorPusherPlugin::Start(const std::string& url) {
  {
    std::lock_guard<std::mutex> hold(pause_mutex_);
    interrupted_ = false;
  }
  return SerialTaskQueue::InvokeAndWait(task_queue, "Start", RTC_FROM_HERE,
                                        [this, url] { return DoStart(url); });
}

void QuorPusherPlugin::ClearConnected() {
  SerialTaskQueue::InvokeAndWait(task_queue, "ClearConnected", RTC_FROM_HERE, [this] {
    connected_ = false;
    return 0;
  });
}

int32_t QuorPusherPlugin::Stop() {
  return SerialTaskQueue::InvokeAndWait(task_queue, "Stop", RTC_FROM_HERE,
                                        [this] { return DoStop(); });
}

int32_t QuorPusherPlugin::Reconnect(const std::string& url) {
  return SerialTaskQueue::InvokeAndWait(task_queue, "Reconnect", RTC_FROM_HERE,
                                        [this, url] { return DoReconnect(url); });
}

int32_t QuorPusherPlugin::Uninit() {
  return SerialTaskQueue::InvokeAndWait(task_queue, "Uninit", RTC_FROM_HERE,
                                        [this] { return DoUninit(); });
}

void QuorPusherPlugin::Interrupt() {
  std::lock_guard<std::mutex> hold(pause_mutex_);
  interrupted_ = true;
  pause_cond_.notify_all();
}

bool QuorPusherPlugin::Pause(int64_t ms) {
  std::unique_lock<std::mutex> hold(pause_mutex_);
  return !pause_cond_.wait_for(hold, std::chrono::milliseconds(ms),
                               [this] { return interrupted_; });
}

int32_t QuorPusherPlugin::AddSeiInfo(uint8_t* data, int32_t size, int32_t repeat, int32_t delay_ms,
                                     bool key_frame_only) {
  const int32_t result = SerialTaskQueue::InvokeAndWait(
      task_queue, "AddSeiInfo", RTC_FROM_HERE,
      [&] { return DoAddSei(data, size, repeat, delay_ms, key_frame_only); });
  std::free(data);
  return result;
}

int32_t QuorPusherPlugin::DoInit(const PusherInitReq& req) {
  if (state_.load() != kUninitialised) {
    SDK_LOGW(kTag, "quor pusher=%p do init with illegal status=%d", static_cast<void*>(this),
             state_.load());
    return 0;
  }
  if (!proxy_) {
    SDK_LOGE(kTag, "quor pusher=%p do init failure, network_proxy is null",
             static_cast<void*>(this));
    return kQuorErrPublish;
  }
  NetworkProxy::InitRecord record;
  record.sdk_name = sdk_name_;
  record.audio_sample_rate = req.audio_sample_rate;
  record.audio_channels = req.audio_channels;
  record.audio_codec = oxunet::kCodecAac;
  record.video_codec = req.hevc == 1 ? oxunet::kCodecHevc : oxunet::kCodecH264;
  record.video_bitrate = req.video_bitrate;
  const int32_t result = proxy_->Init(record);
  if (result != 0) {
    // A net SDK that did not start cannot publish: the engine learns it now, not at the push.
    SDK_LOGE(kTag, "quor pusher=%p do init failure, net sdk result=%d", static_cast<void*>(this),
             result);
    proxy_->Uninit();
    return kQuorErrPublish;
  }
  audio_only_ = req.audio_only != 0;
  retry_count_ = req.connect_retry_count;
  if (req.connect_retry_interval_ms > 0) retry_interval_ms_ = req.connect_retry_interval_ms;
  tries_ = 0;
  reconnect_start_ms_ = 0;
  base_us_ = kUnset;
  first_send_us_ = kUnset;
  url_ = req.url;
  has_sei_ = false;
  sei_ = Sei();
  substate_.store(kIdle);
  state_.store(kInitialised);
  SDK_LOGI(kTag, "quor pusher=%p init success", static_cast<void*>(this));
  return 0;
}

int32_t QuorPusherPlugin::DoStart(const std::string& url) {
  const int32_t state = state_.load();
  if (state == kUninitialised || state == kPublishing) {
    SDK_LOGW(kTag, "quor pusher=%p do init with illegal status=%d", static_cast<void*>(this),
             state);
    return kQuorErrInvalidState;
  }
  substate_.store(kIdle);
  if (!url.empty()) {
    url_ = url;
    SDK_LOGI(kTag, "quor pusher=%p change pusher url=%s", static_cast<void*>(this),
             oxunet::MaskNetUrl(url).c_str());
  }
  connected_ = false;
  SDK_LOGI(kTag, "quor pusher=%p do start", static_cast<void*>(this));
  if (Connect() < 0) {
    SendEvent(kQuorErrPublish);
    return kQuorErrPublish;
  }
  return 0;
}

int32_t QuorPusherPlugin::Connect() {
  if (!proxy_) {
    SDK_LOGE(kTag, "quor pusher=%p do init failure, get qel funcs handler failure",
             static_cast<void*>(this));
    return -1;
  }
  std::string url = url_;
  if (audio_only_) url += "&subvideo=no";
  return proxy_->Publish(url);
}

int32_t QuorPusherPlugin::DoStop() {
  SDK_LOGI(kTag, "OnService QUORPusherStoptReq");
  if (state_.load() != kPublishing) {
    SDK_LOGI(kTag, "QuorPusher has already stopped");
    // A reconnect cycle under way ends here too.
    reconnect_start_ms_ = 0;
    tries_ = 0;
    substate_.store(kIdle);
    return 0;
  }
  proxy_->UnPublish();
  connected_ = false;
  state_.store(kStopped);
  SDK_LOGI(kTag, "OnService QUORPusherStoptReq done %lld", static_cast<long long>(WallUs()));
  SendEvent(kQuorEventStopped);
  tries_ = 0;
  reconnect_start_ms_ = 0;
  ResetTimestamps();
  substate_.store(kIdle);
  return 0;
}

int32_t QuorPusherPlugin::DoUninit() {
  SDK_LOGI(kTag, "OnService QUORPusherUninitReq");
  if (state_.load() == kUninitialised) return kQuorErrInvalidState;
  proxy_->Uninit();
  connected_ = false;
  state_.store(kUninitialised);
  tries_ = 0;
  reconnect_start_ms_ = 0;
  substate_.store(kIdle);
  if (task_queue) task_queue->UnRegisterLooper(10);
  // ResetAllStatisticsInfo.
  last_audio_rel_ms_ = last_video_rel_ms_ = 0;
  video_sent_.store(0);
  audio_sent_.store(0);
  audio_delay_us_.store(0);
  video_delay_us_.store(0);
  return 0;
}

int32_t QuorPusherPlugin::DoReconnect(const std::string& url) {
  if (state_.load() == kUninitialised) return kQuorErrInvalidState;
  state_.store(kInitialised);
  if (IsQuorUrl(url)) url_ = url;
  if (!IsQuorUrl(url_)) {
    SendEvent(kQuorErrReconnectFail);
    return -3;
  }
  if (reconnect_start_ms_ == 0) {
    reconnect_start_ms_ = WallMs();
    substate_.store(kReconnecting);
  }
  return InnerReconnect();
}

int32_t QuorPusherPlugin::InnerReconnect() {
  SDK_LOGI(kTag, "rtc reconnect time %d", tries_);
  if (state_.load() == kUninitialised) {
    SDK_LOGW(kTag, "quor pusher=%p do init with illegal status=%d", static_cast<void*>(this), 0);
    return kQuorErrInvalidState;
  }
  proxy_->Reset();
  connected_ = false;
  if (tries_ == 0) {
    SendEvent(kQuorEventReconnectStart);
  } else {
    // Tries stay at least a second apart; a stop cuts the pause short.
    if (!Pause(retry_interval_ms_ >= 1000 ? retry_interval_ms_ : 1000)) return 0;
    SDK_LOGI(kTag, "===== to connect %s", oxunet::MaskNetUrl(url_).c_str());
  }
  if (Connect() < 0) {
    SendEvent(kQuorErrPublish);
    return kQuorErrPublish;
  }
  return 0;
}

// ---- callbacks from the net SDK ----

void QuorPusherPlugin::OnConnectSuccess(const std::string& trace_id) {
  Post("quor_connectSuccess", [this, trace_id] { PublishSuccess(trace_id); });
}

void QuorPusherPlugin::PublishSuccess(const std::string& trace_id) {
  if (state_.load() == kUninitialised) return;
  connected_ = true;
  state_.store(kPublishing);
  SDK_LOGI(kTag, "quor pusher=%p started, connect=%d, status=%d", static_cast<void*>(this),
           connected_ ? 1 : 0, state_.load());
  substate_.store(kPublished);
  if (reconnect_start_ms_ == 0) {
    SendEvent(kQuorEventPublished);
  } else {
    SDK_LOGI(kTag, "quor pusher=%p PublishSuccess", static_cast<void*>(this));
    reconnect_start_ms_ = 0;
    tries_ = 0;
    SendEvent(kQuorEventReconnectSuccess);
  }
  SDK_LOGI(kTag, "quor pusher=%p do connect success", static_cast<void*>(this));
  if (!trace_id.empty()) {
    SDK_LOGI(kTag, "rtc trace_id = %s", trace_id.c_str());
    std::lock_guard<std::mutex> hold(trace_mutex_);
    if (trace_id != trace_id_) trace_id_ = trace_id;
  }
  DoRequestIdr();
  ResetTimestamps();
}

void QuorPusherPlugin::LostConnection(int32_t reason) {
  Post("quor_lostConnection", [this, reason] { HandleLostConnection(reason); });
}

void QuorPusherPlugin::HandleLostConnection(int32_t reason) {
  SDK_LOGI(kTag, "quor pusher=%p LostConnection", static_cast<void*>(this));
  if (state_.load() == kUninitialised || state_.load() == kStopped) return;
  if (tries_ >= retry_count_) {
    SDK_LOGW(kTag, "Quor=%p lost connection, over max try times=%d", static_cast<void*>(this),
             retry_count_);
    reconnect_start_ms_ = 0;
    tries_ = 0;
    substate_.store(kConnectFailed);
    SendEvent(kQuorErrReconnectFail);
    return;
  }
  if (tries_ == 0) SendEvent(kQuorEventConnectionLost);
  const int64_t now = WallMs();
  if (reconnect_start_ms_ == 0) {
    reconnect_start_ms_ = now;
    substate_.store(kReconnecting);
  }
  if (now - reconnect_start_ms_ > kReconnectTimeLimitMs) {
    SDK_LOGW(kTag, "Quor=%p lost connection, over max timeout=%d", static_cast<void*>(this),
             static_cast<int>(kReconnectTimeLimitMs));
    reconnect_start_ms_ = 0;
    tries_ = 0;
    substate_.store(kConnectFailed);
    SendEvent(kQuorErrReconnectFail, 1, reason);
    return;
  }
  Post("quor_innerReconnect", [this] {
    InnerReconnect();
    ++tries_;
  });
}

void QuorPusherPlugin::OnConnectFailed() {
  Post("quor_connectFailed", [this] {
    reconnect_start_ms_ = 0;
    tries_ = 0;
    substate_.store(kConnectFailed);
    SendEvent(kQuorErrConnect);
  });
}

void QuorPusherPlugin::OnRecoveredConnection() {
  Post("quor_recovered", [this] {
    SDK_LOGI(kTag, "OnRecoveredConnection");
    DoRequestIdr();
    ResetTimestamps();
  });
}

void QuorPusherPlugin::RequestIdr(bool now) {
  Post("quor_requestIdr", [this, now] { DoRequestIdr(now); });
}

void QuorPusherPlugin::DoRequestIdr(bool now) {
  if (audio_only_) return;
  const int32_t encoder = video_encoder_id_.load();
  if (encoder == -1) {
    SDK_LOGI(kTag, "quor pusher=%p request idr without video encoder plugin id.",
             static_cast<void*>(this));
    return;
  }
  if (handler != nullptr)
    handler->SendMsg(encoder, std::make_shared<ExEventMsg>(1, now ? 1 : 0, 0, 0, 0, 0, 0, "", ""));
}

void QuorPusherPlugin::OnUpdateBitrate(uint32_t bitrate_bps) {
  bandwidth_.store(bitrate_bps);
  SDK_LOGI(kTag, "Update bitrate to native live pusher. birate=%d", static_cast<int>(bitrate_bps));
  if (handler != nullptr) handler->SendExternMsg(std::make_shared<QuorQosBitrateUpdateMsg>());
}

namespace {

int32_t LossPercent(int32_t lost, int32_t total) {
  return total > 0 ? static_cast<int32_t>(int64_t{lost} * 100 / total) : 0;
}

}  // namespace

void QuorPusherPlugin::OnGetNetworkStats(const oxunet::NetStats& stats, int32_t capture_delay_ms) {
  const int32_t sender = stats.sender_delay_ms_;
  std::lock_guard<std::mutex> hold(delay_mutex_);
  int32_t fps = 0;
  if (!stats.video_streams_.empty()) {
    const oxunet::NetStats::VideoEntry& video = stats.video_streams_.front();
    video_loss_percent_.store(LossPercent(video.lost, video.total));
    delays_[1] = video.encode_ms;
    fps = video.fps;
  }
  if (!stats.audio_streams_.empty()) {
    const oxunet::NetStats::AudioEntry& audio = stats.audio_streams_.front();
    audio_loss_percent_.store(LossPercent(audio.lost, audio.total));
  }
  delays_[0] = capture_delay_ms;
  delays_[2] = sender;
  delays_[3] = capture_delay_ms + delays_[1] + sender;
  SDK_LOGI(kTag, "OnGetNetworkStats, captureDelay:%d, encoderDelay:%d, senderDelay:%d fps:%d",
           capture_delay_ms, delays_[1], sender, fps);
}

// ---- getters ----

int32_t QuorPusherPlugin::GetAudioSendDelay() {
  if (state_.load() != kPublishing) return 0;
  return static_cast<int32_t>(std::max<int64_t>(0, audio_delay_us_.load()));
}

int32_t QuorPusherPlugin::GetVideoSendDelay() {
  if (state_.load() != kPublishing) return 0;
  return static_cast<int32_t>(std::max<int64_t>(0, video_delay_us_.load()));
}

void QuorPusherPlugin::GetDelayInfo(int32_t out[4]) {
  std::lock_guard<std::mutex> hold(delay_mutex_);
  for (int i = 0; i < 4; ++i) out[i] = delays_[i];
}

std::string QuorPusherPlugin::GetTraceId() {
  std::lock_guard<std::mutex> hold(trace_mutex_);
  return trace_id_;
}

// ---- SEI ----

int32_t QuorPusherPlugin::DoAddSei(uint8_t* data, int32_t size, int32_t repeat, int32_t delay_ms,
                                   bool key_frame_only) {
  if (state_.load() != kPublishing) return kQuorErrInvalidState;
  if (data == nullptr || size <= 0) return 0;
  if (size > flv::kMaxSeiDataSize) {
    SDK_LOGW(kTag,
             "WARN: SEI_TYPE_USER_DATA_UNREGISTERED - can not support the sei len[%d] > 4000, so "
             "we drop this sei now.",
             size);
    return 0;
  }
  // The NAL unit is escaped (emulation prevention), so any payload reaches the decoder intact.
  flv::Bytes nal = flv::SeiNal(data, static_cast<size_t>(size), /*delayed_uuid=*/false);
  nal[0] = 0;
  nal[1] = 0;
  nal[2] = 0;
  nal[3] = 1;
  sei_.nal.assign(nal.begin(), nal.end());
  sei_.set_ms = WallMs();
  sei_.repeat = repeat;
  sei_.delay_ms = delay_ms;
  sei_.key_frame_only = key_frame_only;
  sei_.sent = 0;
  has_sei_ = true;
  return 0;
}

const std::vector<uint8_t>* QuorPusherPlugin::TakeSei(bool key_frame) {
  if (!has_sei_) return nullptr;
  if (WallMs() - sei_.set_ms < sei_.delay_ms || sei_.repeat <= 0) return nullptr;
  if (sei_.key_frame_only && !key_frame) return nullptr;
  --sei_.repeat;
  if (sei_.sent == 0) SendEvent(kQuorEventSeiUsed);
  ++sei_.sent;
  return &sei_.nal;
}

// ---- packets ----

void QuorPusherPlugin::ResetTimestamps() {
  base_us_ = kUnset;
  last_audio_sent_ms_ = kUnset;
  last_video_sent_ms_ = kUnset;
  // Audio-only publishing has no key frame to wait for.
  wait_key_frame_ = !audio_only_;
}

int64_t QuorPusherPlugin::Rebase(int64_t raw_us) {
  if (base_us_ == kUnset) base_us_ = raw_us;
  return std::max<int64_t>(0, (raw_us - base_us_) / 1000);
}

int32_t QuorPusherPlugin::DataProcess(std::shared_ptr<PluginData> data,
                                      std::shared_ptr<PluginLinkInfo> /*link*/) {
  if (!data) return kNullData;
  if (data->type == kPluginDataEncodedAudio) {
    if (auto audio = std::dynamic_pointer_cast<AudioPacket>(data)) return AddAudioPacket(audio);
  } else if (data->type == kPluginDataEncodedVideo) {
    if (auto video = std::dynamic_pointer_cast<VideoPacket>(data)) return AddVideoPacket(video);
  }
  return 0;
}

int32_t QuorPusherPlugin::AddAudioPacket(const std::shared_ptr<AudioPacket>& packet) {
  ConsumeStateGuard guard(MonitorConsumeCallback(task_queue, kPluginDataEncodedAudio));
  guard.SetState(kConsumeStateNotConsumed);
  if (substate_.load() != kPublished || state_.load() != kPublishing) {
    SDK_LOGD(kTag, "send audio status %d", substate_.load());
    return kQuorErrInvalidState;
  }
  if (!IsConfig(*packet)) {
    audio_delay_us_.store(WallUs() - packet->pts);
    last_audio_rel_ms_ = Rebase(packet->pts);
    packet->pts = last_audio_rel_ms_;
  } else {
    // The encoder's configuration carries no time of the stream: it goes out at the current one.
    packet->pts = last_audio_rel_ms_;
  }
  if (wait_key_frame_) {
    audio_dropped_.fetch_add(1);
    return 0;
  }
  const int32_t result = proxy_->SendAudioFrame(*packet);
  SDK_LOGD(kTag, "send audio data pts %lld size %d ret %d", static_cast<long long>(packet->pts),
           packet->size, result);
  guard.Cancel();
  if (result != 0) return 0;
  last_audio_sent_ms_ = packet->pts;
  audio_sent_.fetch_add(1);
  if (first_send_us_ == kUnset) first_send_us_ = WallUs();
  return 0;
}

int32_t QuorPusherPlugin::AddVideoPacket(const std::shared_ptr<VideoPacket>& packet) {
  ConsumeStateGuard guard(MonitorConsumeCallback(task_queue, kPluginDataEncodedVideo));
  guard.SetState(kConsumeStateNotConsumed);
  if (IsConfig(*packet)) video_config_ = packet;
  if (substate_.load() != kPublished || state_.load() != kPublishing) return kQuorErrInvalidState;
  if (audio_only_) {
    guard.SetState(kConsumeStateConsumed);
    return 0;
  }
  if (!IsConfig(*packet)) {
    video_delay_us_.store(WallUs() - packet->pts);
    last_video_rel_ms_ = Rebase(packet->pts);
    packet->pts = last_video_rel_ms_;
    if (wait_key_frame_) {
      if (packet->flags != kPacketVideoKey) {
        video_dropped_.fetch_add(1);
        return 0;
      }
      key_frame_ms_ = packet->pts;
      wait_key_frame_ = false;
      // The stream starts with the parameter sets the decoder needs for this key frame.
      if (video_config_) {
        video_config_->pts = packet->pts;
        SendVideo(*video_config_);
      }
    }
  } else {
    packet->pts = last_video_rel_ms_;
    // Parameter sets of a stream not yet started go out with its key frame.
    if (wait_key_frame_) {
      guard.Cancel();
      return 0;
    }
  }
  SendVideo(*packet);
  guard.Cancel();
  return 0;
}

int32_t QuorPusherPlugin::SendVideo(const VideoPacket& packet) {
  const std::vector<uint8_t>* sei =
      IsConfig(packet) ? nullptr : TakeSei(packet.flags == kPacketVideoKey);
  const int32_t result = proxy_->SendVideoFrame(
      packet, sei ? sei->data() : nullptr, sei ? static_cast<int32_t>(sei->size()) : 0, nullptr, 0);
  SDK_LOGD(kTag, "send video data pts %lld size %d ret %d", static_cast<long long>(packet.pts),
           packet.size, result);
  if (result == 0) {
    last_video_sent_ms_ = packet.pts;
    video_sent_.fetch_add(1);
    if (first_send_us_ == kUnset) first_send_us_ = WallUs();
  }
  return result;
}

}  // namespace avcore
