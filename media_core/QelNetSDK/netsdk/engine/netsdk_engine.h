// oxunet::NetsdkEngine: the heart of one net SDK instance. It owns the signalling, transport,
// DNS and QoS plugins, registers them on two threads of its own ("<name>engine_sig",
// "<name>trans_qos"; the DNS plugin has none) and wires them to each other, keeps the table of
// streams and turns the programming interface's calls (publish, unpublish, write frame, reset,
// stop) into messages for the plugins. Their results come back as messages to the engine, which
// completes the streams and reports to the application's callback.
//
// Thread contract: the interface calls run on the caller's thread (serialised by the handle's
// mutex); the message handlers and the tick on "engine_sig"; the state is guarded by the state
// mutex, which is never held while posting or calling out. Start and Stop are not called
// concurrently with each other.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_NETSDK_ENGINE_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_NETSDK_ENGINE_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_msgs.h"
#include "media_core/QelNetSDK/netsdk/common/plugin.h"
#include "media_core/QelNetSDK/netsdk/dns/dns_plugin.h"
#include "media_core/QelNetSDK/netsdk/engine/netsdk_callback.h"
#include "media_core/QelNetSDK/netsdk/engine/netsdk_configs.h"
#include "media_core/QelNetSDK/netsdk/engine/qos_plugin_slot.h"
#include "media_core/QelNetSDK/netsdk/engine/stream_info_manager.h"
#include "media_core/QelNetSDK/netsdk/signaling/signaling_plugin.h"
#include "media_core/QelNetSDK/netsdk/transport/transport_plugin.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace oxunet {

class SignalingPubResult;

enum NetsdkEngineState : int32_t {
  kEngineStopped = 0,
  kEngineStarted = 1,
  kEngineResolving = 2,
  kEngineConnecting = 3,
};

constexpr int32_t kDefaultServerPort = 1106;
constexpr int32_t kDnsTimeoutMs = 2000;

// What the engine is made from.
struct NetsdkEngineParam {
  NetsdkConfigMap config_map;
  JoinInfo join_info;
  // Makes the QoS plugin; a PassiveQosPlugin when empty.
  QosPluginFactory qos_plugin_factory;
  // The DNS plugin's resolver; the system's when empty.
  LocalDns::Resolver dns_resolver;
  // The clock of the statistics tick (not owned; outlives the engine); the real-time clock when
  // null.
  const mrtc::Clock* clock = nullptr;
};

// Signalling result code 0..8 to the engine's result code; -1 for any other.
int32_t EngineResultFromSignaling(int32_t code);

class NetsdkEngine : public Plugin, public StreamDelegateCallback {
 public:
  // `rtc` selects stream mode 0 ("rtc"), otherwise 1 ("qel").
  NetsdkEngine(const NetsdkEngineParam& param, bool rtc);
  ~NetsdkEngine() override;

  // Registers and wires the plugins and sends them their configuration. 0, also when already
  // started (nothing changes then); -1 when a plugin could not be made. `media_callback` and
  // `video_callback` must outlive the engine's Stop.
  int32_t Start(void* audio_decoder_factory, OxuNetCallBack* media_callback,
                OxuNetCallBack* video_callback, OxuNetCallBack* audio_callback);
  // Drops every stream, disconnects and unregisters the plugins; first waits up to 400 ms for
  // the server to answer the stream ends (unpublish, unsubscribe) asked for before. 0.
  int32_t Stop();
  // Drops every stream and disconnects, keeping the plugins registered (state 1).
  void Reset();

  // The new stream's id, or -1.
  int32_t Publish(const StreamParam& param, const std::string& trace);
  // 0, or -1 for a stopped engine or an unknown stream.
  int32_t UnPublish(int32_t stream_id, const std::string& trace);
  // 0 when posted; -3 while stopped or before the stream works; -1 for invalid input.
  int32_t WriteFrame(int32_t stream_id, const std::string& track_label,
                     const avbase::refer_count_ptr<Packet>& packet);

  bool VerifyPubStreamConfig(const StreamParam& param, const std::string& trace,
                             bool allow_no_track);
  // The server address the URL names (or the engine was given); false to resolve the host.
  bool UseSpecifiedDNS(const std::string& url, const std::string& trace, std::string* ip,
                       int32_t* port);

  void OnProcessMsg(Msg* msg) override;
  void OnTimer() override;
  // The statistics tick: reports the messages this engine's threads dropped, every 5 s.
  void OnTime();

  void SendVideoPacket(int32_t stream_id, uint32_t ssrc, const std::string& track_label,
                       const avbase::refer_count_ptr<RefCountedVideoPacket>& packet) override;
  void SendAudioPacket(int32_t stream_id, uint32_t ssrc, const std::string& track_label,
                       const avbase::refer_count_ptr<RefCountedAudioPacket>& packet) override;

  int32_t state();
  int32_t stream_mode() const { return stream_mode_; }
  StreamInfoManager* streams() { return &streams_; }
  SignalingPlugin* signaling_plugin() { return signaling_.get(); }
  TransportPlugin* transport_plugin() { return transport_.get(); }
  QosPluginSlot* qos_plugin() { return qos_.get(); }
  const QosConfig& qos_config() const { return qos_config_; }
  const TransportConfig& transport_config() const { return transport_config_; }
  const SignalingConfig& signaling_config() const { return signaling_config_; }

 private:
  // False (after its log line) while stopped or without a packet.
  bool AcceptsReceivedPacket(int32_t stream_id, uint32_t ssrc, bool has_packet);
  // Start, stop and reset.
  void ResetPlugins(bool with_signaling);
  // Until no stream waits for the server's answer to its end, or 400 ms.
  void WaitForStreamEndAnswers();
  void ClearServer();
  void SetMediaGates(bool enable);
  int32_t PostTo(Msg* msg, Plugin* plugin);

  // Publish flow.
  void DnsRequest(const std::string& host, const std::string& trace);
  void SendJoinInfo2Signaling(const std::string& url, const std::string& ip);
  void TransPortConnectRequest(const std::string& ip, int32_t port, const std::string& trace);
  int32_t PublishStream(StreamInfo* stream, const std::string& trace);
  int32_t SubscribeStream(StreamInfo* stream, const std::string& trace);
  void OnDnsResult(const DnsResultMsg& result);
  void OnPublishResult(SignalingPubResult* result);

  // Signalling and network callbacks.
  void OnSignalingCallback(SignalingCallbackMsg* msg);
  typedef void (OxuNetCallBack::*StreamResultCall)(const StreamResultInfo&, int32_t);
  void OnSubscribeResult(SignalingSubResult* result);
  void OnStreamEndResult(const SignalingUrlResult& result, bool publish);
  void OnStreamUpdateResult(StreamMsgBase* result, int32_t signal_code, bool publish);
  // The stream a result's URL names; none after the line `missing_format` (one "%s": the URL).
  StreamInfoRef StreamOfResult(const std::string& url, const char* missing_format);
  // Sends the stream with its accepted header extensions to the QoS plugin.
  void PostStreamToQos(StreamMsgBase* msg, const StreamInfo& stream, const std::string& tag);
  // The application's result operation `call`, timed (threshold 0).
  void ReportStreamResult(StreamResultCall call, const char* cost_name, const std::string& url,
                          const StreamInfo& stream, const SignalCommonStatus& status, int32_t code);
  void OnMobility(const SignalingMobilityResult& result);
  void OnMediaEventMsg(MediaEventMsg* msg);
  void ReportEvent(const NetEventRef& event, const char* cost_name);

  const mrtc::Clock* const clock_;
  const int64_t timer_period_ms_ = 5000;
  StreamInfoManager streams_;
  OxuNetCallBack* media_callback_ = nullptr;
  OxuNetCallBack* video_callback_ = nullptr;
  OxuNetCallBack* audio_callback_ = nullptr;
  std::unique_ptr<SignalingPlugin> signaling_;
  std::unique_ptr<TransportPlugin> transport_;
  std::unique_ptr<DnsPlugin> dns_;
  std::unique_ptr<QosPluginSlot> qos_;
  std::mutex mutex_;
  int32_t state_ = kEngineStopped;  // guarded by mutex_
  // Written by the interface calls and the handlers while the plugins are (re)wired; read on
  // the engine's thread.
  std::string specified_server_;
  int32_t specified_port_ = kDefaultServerPort;
  SignalingConfig signaling_config_;
  TransportConfig transport_config_;
  QosConfig qos_config_;
  const int32_t stream_mode_;
  JoinInfo join_info_;
  std::mutex stats_mutex_;
  bool stats_received_ = false;                                 // guarded by stats_mutex_
  int64_t trans_stats_[TransportStatisticMsg::kCounters] = {};  // guarded by stats_mutex_
  std::atomic<int64_t> last_stats_ms_{0};
  std::mutex server_mutex_;
  std::string current_server_ip_;    // guarded by server_mutex_
  int32_t current_server_port_ = 0;  // guarded by server_mutex_
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_NETSDK_ENGINE_H_
