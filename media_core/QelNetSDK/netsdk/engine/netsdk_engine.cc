#include "media_core/QelNetSDK/netsdk/engine/netsdk_engine.h"

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/clock.h"
#include "media_core/QelNetSDK/netsdk/common/dispatcher.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/plugin_thread_watcher.h"
#include "media_core/QelNetSDK/netsdk/engine/statistic_helper.h"

namespace oxunet {

namespace {

constexpr int64_t kEngineTickMs = 15;
constexpr int64_t kSignalingTickMs = 50;
constexpr int64_t kQosTickMs = 15;

}  // namespace

int32_t EngineResultFromSignaling(int32_t code) {
  static const int32_t kResults[] = {0, -5, -3, -8, -1, -7, -4, -12, -13};
  if (code < 0 || code >= static_cast<int32_t>(sizeof(kResults) / sizeof(kResults[0]))) return -1;
  return kResults[code];
}

NetsdkEngine::NetsdkEngine(const NetsdkEngineParam& param, bool rtc)
    : clock_(param.clock != nullptr ? param.clock : mrtc::Clock::GetRealTimeClock()),
      stream_mode_(rtc ? 0 : 1) {
  address_.type_ = kPluginTypeEngine;
  address_.SetUniqueName("NetsdkEngine");
  NETSDK_INFO("Create netsdk engine addr=%p stream_mode=%s", static_cast<void*>(this),
              rtc ? "rtc" : "qel");
  signaling_ = std::make_unique<SignalingPlugin>(stream_mode_);
  transport_ = std::make_unique<TransportPlugin>();
  dns_ = param.dns_resolver ? std::make_unique<DnsPlugin>(param.dns_resolver)
                            : std::make_unique<DnsPlugin>();
  ConvertFromMap(&signaling_config_, param.config_map);
  ConvertFromMap(&transport_config_, param.config_map);
  ConvertFromMap(&qos_config_, param.config_map);
  if (param.qos_plugin_factory)
    qos_ = param.qos_plugin_factory();
  else
    qos_ = std::make_unique<PassiveQosPlugin>();
  join_info_ = param.join_info;
}

NetsdkEngine::~NetsdkEngine() {
  NETSDK_INFO("destroy netsdk engine=%p, state=%d, transport=%p, signal=%p, dns=%p, qos=%p",
              static_cast<void*>(this), state(), static_cast<void*>(transport_.get()),
              static_cast<void*>(signaling_.get()), static_cast<void*>(dns_.get()),
              static_cast<void*>(qos_.get()));
  // A started engine still has its plugins registered on threads that call into them.
  if (state() >= kEngineStarted) Stop();
  signaling_.reset();
  transport_.reset();
  dns_.reset();
  qos_.reset();
}

int32_t NetsdkEngine::state() {
  std::lock_guard<std::mutex> hold(mutex_);
  return state_;
}

int32_t NetsdkEngine::PostTo(Msg* msg, Plugin* plugin) { return PostMsgTo(msg, plugin->address()); }

int32_t NetsdkEngine::Start(void* audio_decoder_factory, OxuNetCallBack* media_callback,
                            OxuNetCallBack* video_callback, OxuNetCallBack* audio_callback) {
  if (!signaling_ || !transport_ || !dns_ || !qos_) {
    NETSDK_ERROR("Netsdk failed to started, not enough memory ");
    return -1;
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (state_ >= kEngineStarted) {
      NETSDK_ERROR("only support to start once, state=%d", state_);
      return 0;
    }
    state_ = kEngineStarted;
  }
  NETSDK_INFO("start engine=%p, media callback=%p", static_cast<void*>(this),
              static_cast<void*>(media_callback));
  media_callback_ = media_callback;
  video_callback_ = video_callback;
  audio_callback_ = audio_callback;
  last_stats_ms_.store(0);

  const std::string& name = address_.name_;
  Dispatcher& dispatcher = Dispatcher::Instance();
  dispatcher.RegPlugin(this, name + "engine_sig", kPluginThreadWithTick, kEngineTickMs);
  dispatcher.RegPlugin(transport_.get(), name + "trans_qos", kPluginThreadWithTick,
                       transport_config_.timer_interval);
  dispatcher.RegPlugin(signaling_.get(), name + "engine_sig", kPluginThreadWithTick,
                       kSignalingTickMs);
  dispatcher.RegPlugin(dns_.get(), name + "dns", kPluginThreadInline, 0);
  dispatcher.RegPlugin(qos_.get(), name + "trans_qos", kPluginThreadWithTick, kQosTickMs);

  transport_->SetSignalingProcessor(signaling_->address());
  transport_->SetEventAddr(address_);
  signaling_->SetEventAddr(address_);
  signaling_->SetTransportAddr(transport_->address());
  dns_->SetSinkAddr(address_);
  dns_->SetEventAddr(address_);
  qos_->SetEventAddr(address_);
  qos_->SetMediaDataProcessor(address_);
  qos_->SetBufferDataProcessor(transport_->address());
  qos_->SetSignalingProcessor(signaling_->address());
  qos_->SetStreamDelegate(this);
  transport_->SetMediaDataProcessor(qos_->address());

  auto* life = new QosHandlerLifeMsg();
  life->start_ = 1;
  life->audio_decoder_factory_ = audio_decoder_factory;
  life->audio_read_mode_ = audio_callback == nullptr ? 1 : 0;
  life->video_read_mode_ = video_callback == nullptr ? 1 : 0;
  PostTo(life, qos_.get());
  auto* signaling_config = new SignalingConfigMsg();
  signaling_config->config_ = signaling_config_;
  PostTo(signaling_config, signaling_.get());
  auto* qos_config = new QosConfigMsg();
  qos_config->rtp_packet_buffer_size_ = qos_config_.rtp_packet_buffer_size;
  qos_config->rtp_packet_buffer_time_ = qos_config_.rtp_packet_buffer_time;
  qos_config->qos_stats_interval_ = qos_config_.qos_stats_interval;
  PostTo(qos_config, qos_.get());
  NETSDK_INFO("start netsdk engine done");
  return 0;
}

void NetsdkEngine::ClearServer() {
  specified_server_.clear();
  specified_port_ = kDefaultServerPort;
  {
    std::lock_guard<std::mutex> hold(stats_mutex_);
    stats_received_ = false;
  }
  last_stats_ms_.store(0);
  std::lock_guard<std::mutex> hold(server_mutex_);
  current_server_ip_.clear();
  current_server_port_ = 0;
}

void NetsdkEngine::WaitForStreamEndAnswers() {
  // An unpublish asked for just before the stop leaves as one datagram, and a datagram can be
  // lost. The reliable layer sends it again 50, 100 and 200 ms later, but only while the
  // signalling runs: the stop waits for the server's answer (which removes the stream) for as
  // long as those repeats take, so that the server hears of the end instead of timing it out.
  constexpr auto kAnswerWait = std::chrono::milliseconds(400);
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  std::vector<StreamInfoRef> ending;
  for (;;) {
    ending.clear();
    streams_.GetStreamsByState({kStreamStopped}, &ending);
    if (ending.empty()) return;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  NETSDK_WARN("stop without the server's answer to %zu stream ends", ending.size());
}

void NetsdkEngine::SetMediaGates(bool enable) {
  Plugin* const plugins[] = {signaling_.get(), transport_.get(), qos_.get(), this};
  for (Plugin* plugin : plugins) {
    plugin->SetMediaMessagePostEnable(enable);
    if (!enable) plugin->ClearMsgAllowedDiscard();
  }
}

int32_t NetsdkEngine::Stop() {
  if (state() >= kEngineStarted) WaitForStreamEndAnswers();
  {
    std::lock_guard<std::mutex> hold(mutex_);
    NETSDK_INFO("stop netsdk engine, engine state=%d", state_);
    if (state_ < kEngineStarted) {
      NETSDK_ERROR("Engine is off working, state=%d", state_);
      return 0;
    }
    state_ = kEngineStopped;
  }
  NETSDK_INFO("Destroy all streams, stream size=%zu, ssrc size=%zu", streams_.GetStreamCount(),
              streams_.GetSsrcCount());
  streams_.Clear();
  ClearServer();
  Dispatcher& dispatcher = Dispatcher::Instance();
  dispatcher.UnregPlugin(dns_.get());
  // What the signalling was asked to send before the stop (an unpublish) leaves before the gates
  // close: closing them drops the datagrams still queued for the transport.
  signaling_->WaitMsgsProcessed();
  transport_->WaitMsgsProcessed();
  SetMediaGates(false);
  if (PostTo(new SignalingDisconnectMsg(), signaling_.get()) != 0)
    NETSDK_ERROR("Post SignalingDisconnectMsg msg failed");
  signaling_->WaitMsgsProcessed();
  if (PostTo(new TransportDisConnectMsg(), transport_.get()) != 0)
    NETSDK_ERROR("Post TransportDisConnectMsg msg failed");
  auto* life = new QosHandlerLifeMsg();
  life->start_ = 0;
  life->audio_read_mode_ = 1;
  life->video_read_mode_ = 1;
  PostTo(life, qos_.get());
  NETSDK_INFO("Stop plugins, transport=%p, signal=%p, dns=%p, qos=%p",
              static_cast<void*>(transport_.get()), static_cast<void*>(signaling_.get()),
              static_cast<void*>(dns_.get()), static_cast<void*>(qos_.get()));
  dispatcher.UnregPlugin(qos_.get());
  dispatcher.UnregPlugin(transport_.get());
  dispatcher.UnregPlugin(signaling_.get());
  dispatcher.UnregPlugin(this);
  SetMediaGates(true);
  {
    std::lock_guard<std::mutex> hold(stats_mutex_);
    stats_received_ = false;
  }
  NETSDK_INFO("Stop netsdk engine done");
  return 0;
}

void NetsdkEngine::Reset() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    NETSDK_INFO("reset netsdk engine, engine state=%d", state_);
    if (state_ < kEngineStarted) {
      NETSDK_ERROR("Engine is off working, state=%d", state_);
      return;
    }
    state_ = kEngineStarted;
  }
  NETSDK_INFO("Reset all streams, stream size=%zu, ssrc size=%zu", streams_.GetStreamCount(),
              streams_.GetSsrcCount());
  streams_.Clear();
  ResetPlugins(true);
  NETSDK_INFO("reset netsdk engine, done");
}

void NetsdkEngine::ResetPlugins(bool with_signaling) {
  ClearServer();
  SetMediaGates(false);
  if (with_signaling) {
    NETSDK_INFO("reset to disconnect signaling");
    if (PostTo(new SignalingDisconnectMsg(), signaling_.get()) != 0)
      NETSDK_ERROR("Post SignalingDisconnectMsg msg failed");
    signaling_->WaitMsgsProcessed();
  }
  NETSDK_INFO("reset to disconnect socket");
  PostTo(new TransportDisConnectMsg(), transport_.get());
  PostTo(new PluginResetMsg(), transport_.get());
  PostTo(new PluginResetMsg(), qos_.get());
  PostTo(new PluginResetMsg(), signaling_.get());
  SetMediaGates(true);
}

void NetsdkEngine::OnTimer() { OnTime(); }

void NetsdkEngine::OnTime() {
  const int64_t now = clock_->TimeInMilliseconds();
  const int64_t last = last_stats_ms_.load();
  if (last != 0 && now - last < timer_period_ms_) return;
  last_stats_ms_.store(now);
  const PluginThreadWatcher::DropStatistics drops =
      PluginThreadWatcher::Instance().GetDropStatistics(address_.name_);
  auto event = MakeNetEvent<ThreadWorkEvent>();
  for (const auto& thread : drops) {
    ThreadWorkEvent::ThreadEntry entry;
    entry.thread = thread.first;
    for (const auto& plugin : thread.second) {
      if (plugin.second > 0) entry.plugins.push_back({plugin.first, plugin.second});
    }
    if (!entry.plugins.empty()) event->threads_.push_back(std::move(entry));
  }
  if (media_callback_ == nullptr || event->threads_.empty()) return;
  {
    TimeCost cost("cb cost for mediaev", 10, clock_);
    media_callback_->OnMediaEvents(NetEventRef(event.get()));
  }
  NETSDK_INFO("%s", ("engine_stats:" + event->ToString()).c_str());
}

bool NetsdkEngine::AcceptsReceivedPacket(int32_t stream_id, uint32_t ssrc, bool has_packet) {
  const int32_t current = state();
  if (current < kEngineStarted) {
    NETSDK_ERROR("Engine is off working, state=%d", current);
    return false;
  }
  if (!has_packet) {
    NETSDK_ERROR("Packet is null, stream_id=%d, ssrc=%d", stream_id, static_cast<int>(ssrc));
    return false;
  }
  return true;
}

void NetsdkEngine::SendVideoPacket(int32_t stream_id, uint32_t ssrc, const std::string& track_label,
                                   const avbase::refer_count_ptr<RefCountedVideoPacket>& packet) {
  if (!AcceptsReceivedPacket(stream_id, ssrc, packet.get() != nullptr)) return;
  if (video_callback_) video_callback_->OnReceiveVideo(stream_id, track_label, ssrc, packet);
}

void NetsdkEngine::SendAudioPacket(int32_t stream_id, uint32_t ssrc, const std::string& /*track*/,
                                   const avbase::refer_count_ptr<RefCountedAudioPacket>& packet) {
  // The programming interface gives no audio receiver: received audio ends here.
  AcceptsReceivedPacket(stream_id, ssrc, packet.get() != nullptr);
}

}  // namespace oxunet
