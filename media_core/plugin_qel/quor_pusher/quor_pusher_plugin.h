// avcore::QuorPusherPlugin: the last plugin of the push pipeline for "quor" URLs. It publishes
// the encoded audio and video over the real-time road through its NetworkProxy: it rebases the
// packets' times to the stream's start, holds video (and audio) back until the first key frame,
// attaches SEI payloads, reconnects within its retry count and time limit, and reports its
// events, delays and bandwidth to the engine.
//
// Thread contract: the engine's requests (Init, Start, Stop, Reconnect, Uninit, AddSeiInfo) hop
// onto the plugin's queue and wait; packets arrive on that queue; the proxy's callbacks come on
// the net SDK's threads and are posted onto the queue as well, so the context is only touched
// there. Interrupt may be called from any thread to cut a reconnect pause short; the getters
// are thread-safe.
#ifndef MEDIA_CORE_PLUGIN_QEL_QUOR_PUSHER_QUOR_PUSHER_PLUGIN_H_
#define MEDIA_CORE_PLUGIN_QEL_QUOR_PUSHER_QUOR_PUSHER_PLUGIN_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_interface.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/quor_pusher/network_proxy.h"
#include "media_core/plugin_qel/rtmp_pusher/pusher_init_req.h"

namespace avcore {

constexpr int32_t kQuorErrInvalidState = 0x30020901;
constexpr int32_t kQuorErrConnect = 0x30020903;
constexpr int32_t kQuorErrReconnectFail = 0x30020906;
constexpr int32_t kQuorErrPublish = 0x30020909;
constexpr uint32_t kQuorEventPublished = 0xf0030901;
constexpr uint32_t kQuorEventStopped = 0xf0030902;
constexpr uint32_t kQuorEventReconnectStart = 0xf0030905;
constexpr uint32_t kQuorEventReconnectSuccess = 0xf0030906;
constexpr uint32_t kQuorEventSeiUsed = 0xf0030909;
constexpr uint32_t kQuorEventConnectionLost = 0xf003090a;

// The QoS engine's new bitrate: the engine reads it with GetBandwidth.
class QuorQosBitrateUpdateMsg : public PluginMsg {
 public:
  QuorQosBitrateUpdateMsg() : PluginMsg(kPluginMsgQuorQosBitrateUpdate) {}
};

class QuorPusherPlugin : public PluginInterface, public NetworkProxy::Callback {
 public:
  static constexpr uint32_t kPluginId = 11;
  static constexpr int64_t kUnset = -11111;
  static constexpr int64_t kReconnectTimeLimitMs = 10000;

  enum State : int32_t { kUninitialised = 0, kInitialised = 1, kPublishing = 3, kStopped = 7 };
  enum Substate : int32_t {
    kIdle = 100,
    kReconnecting = 200,
    kPublished = 300,
    kConnectFailed = 400
  };

  // `sdk_name` ("Android.PusherSDK.v4.4.1") goes with every publish. The wall time of `clock`
  // (the real-time clock when null; it outlives the plugin) times the reconnect limit, the SEI
  // delays and the send delays.
  QuorPusherPlugin(MicroCoreHandler* handler, std::string sdk_name,
                   NetworkProxy::Seams seams = NetworkProxy::Seams(),
                   const mrtc::Clock* clock = nullptr);
  ~QuorPusherPlugin() override;

  int32_t Init(const PusherInitReq& req);
  void SetVideoEncoderPluginId(int32_t id) { video_encoder_id_.store(id); }
  int32_t Start(const std::string& url);
  void ClearConnected();
  int32_t Stop();
  int32_t Reconnect(const std::string& url);
  int32_t Uninit();
  // Cuts a reconnect pause short (the next Start or Init clears it); any thread.
  void Interrupt();
  // Takes `data` (from malloc) and frees it. 0x30020901 outside publishing.
  int32_t AddSeiInfo(uint8_t* data, int32_t size, int32_t repeat, int32_t delay_ms,
                     bool key_frame_only);

  int32_t GetAudioSendDelay();
  int32_t GetVideoSendDelay();
  // Capture, encoder, sender and total delay in ms.
  void GetDelayInfo(int32_t out[4]);
  // The loss percentages of the first video and the first audio stream of the last network
  // statistics (their last values while a statistics report has no such stream).
  int32_t video_loss_percent() const { return video_loss_percent_.load(); }
  int32_t audio_loss_percent() const { return audio_loss_percent_.load(); }
  uint32_t GetBandwidth() const { return bandwidth_.load(); }
  std::string GetTraceId();
  int32_t state() const { return state_.load(); }
  int32_t substate() const { return substate_.load(); }
  int64_t video_packets_sent() const { return video_sent_.load(); }
  int64_t audio_packets_sent() const { return audio_sent_.load(); }
  int64_t video_packets_dropped() const { return video_dropped_.load(); }
  int64_t audio_packets_dropped() const { return audio_dropped_.load(); }
  NetworkProxy* proxy() { return proxy_.get(); }

  // Framework slots.
  int32_t DataProcess(std::shared_ptr<PluginData> data,
                      std::shared_ptr<PluginLinkInfo> link) override;
  int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> /*msg*/) override { return 0; }
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) override { return 0; }

  // NetworkProxy::Callback (net SDK threads; each is posted onto the plugin's queue).
  void OnConnectSuccess(const std::string& trace_id) override;
  void LostConnection(int32_t reason) override;
  void OnConnectFailed() override;
  void OnRecoveredConnection() override;
  void RequestIdr(bool now) override;
  void OnUpdateBitrate(uint32_t bitrate_bps) override;
  void OnGetNetworkStats(const oxunet::NetStats& stats, int32_t capture_delay_ms) override;

 private:
  struct Sei {
    std::vector<uint8_t> nal;  // start-code form
    int64_t set_ms = 0;
    int32_t repeat = 0;
    int32_t delay_ms = 0;
    bool key_frame_only = false;
    int64_t sent = 0;
  };

  void Post(const char* name, std::function<void()> body);
  void SendEvent(uint32_t code, int32_t v1 = 0, int32_t v2 = 0);
  int32_t DoInit(const PusherInitReq& req);
  int32_t DoStart(const std::string& url);
  int32_t DoStop();
  int32_t DoReconnect(const std::string& url);
  int32_t DoUninit();
  int32_t DoAddSei(uint8_t* data, int32_t size, int32_t repeat, int32_t delay_ms,
                   bool key_frame_only);
  int32_t Connect();
  void PublishSuccess(const std::string& trace_id);
  void HandleLostConnection(int32_t reason);
  int32_t InnerReconnect();
  void ResetTimestamps();
  void DoRequestIdr(bool now = false);
  // Rebases a raw time (µs) to ms of the stream, setting the base on first use.
  int64_t Rebase(int64_t raw_us);
  int32_t AddAudioPacket(const std::shared_ptr<AudioPacket>& packet);
  int32_t AddVideoPacket(const std::shared_ptr<VideoPacket>& packet);
  int32_t SendVideo(const VideoPacket& packet);
  // The SEI for this frame, or null.
  const std::vector<uint8_t>* TakeSei(bool key_frame);
  // Sleeps up to `ms` unless interrupted; false when interrupted.
  bool Pause(int64_t ms);

  const std::string sdk_name_;
  int64_t WallUs() const { return clock_->WallTimeInMicroseconds(); }
  int64_t WallMs() const { return WallUs() / 1000; }

  const mrtc::Clock* const clock_;
  std::unique_ptr<NetworkProxy> proxy_;
  std::atomic<int32_t> video_encoder_id_{-1};

  // Queue-thread state.
  std::string url_;
  int32_t retry_count_ = 10;
  int32_t retry_interval_ms_ = 3000;
  int32_t tries_ = 0;
  int64_t reconnect_start_ms_ = 0;
  bool audio_only_ = false;
  bool wait_key_frame_ = true;
  bool connected_ = false;
  int64_t base_us_ = kUnset;
  int64_t first_send_us_ = kUnset;
  int64_t last_audio_rel_ms_ = 0;
  int64_t last_video_rel_ms_ = 0;
  int64_t last_audio_sent_ms_ = kUnset;
  int64_t last_video_sent_ms_ = kUnset;
  int64_t key_frame_ms_ = kUnset;
  // The last parameter sets of the encoder, sent ahead of the key frame that starts a stream.
  std::shared_ptr<VideoPacket> video_config_;
  Sei sei_;
  bool has_sei_ = false;

  std::atomic<int32_t> state_{kUninitialised};
  std::atomic<int32_t> substate_{kIdle};
  std::atomic<int64_t> audio_delay_us_{0};
  std::atomic<int64_t> video_delay_us_{0};
  std::atomic<int64_t> video_sent_{0}, audio_sent_{0}, video_dropped_{0}, audio_dropped_{0};
  std::atomic<uint32_t> bandwidth_{0};
  std::atomic<int32_t> video_loss_percent_{0}, audio_loss_percent_{0};

  std::mutex trace_mutex_;
  std::string trace_id_;  // guarded by trace_mutex_
  std::mutex delay_mutex_;
  int32_t delays_[4] = {};  // guarded by delay_mutex_

  std::mutex pause_mutex_;
  std::condition_variable pause_cond_;
  bool interrupted_ = false;  // guarded by pause_mutex_
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_QUOR_PUSHER_QUOR_PUSHER_PLUGIN_H_
