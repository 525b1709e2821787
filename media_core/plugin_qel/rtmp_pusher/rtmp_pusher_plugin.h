// avcore::RtmpPusherPlugin: the last plugin of the push pipeline for RTMP URLs. It queues the
// encoded audio and video packets that arrive on its links, interleaves them by timestamp and
// hands them one by one to its stream writer (avcore::IRtmp) from a 10 ms send loop, drops
// video up to the next key frame when the network cannot keep up, reconnects with a bounded
// number of attempts, and keeps the statistics the engine reads.
//
// Thread contract: requests, packet intake, the send loop, drops and reconnect cycles are
// confined to the plugin's queue thread (the request methods hop onto it and wait). AddSeiInfo
// and every getter are thread-safe and may be called from the engine's thread.
#ifndef MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_PUSHER_PLUGIN_H_
#define MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_PUSHER_PLUGIN_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_interface.h"
#include "media_core/plugin_qel/rtmp_pusher/pusher_init_req.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_clock.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_context.h"

namespace avcore {

// Result and event codes.
constexpr int32_t kRtmpErrServiceOom = 0x30010901;
constexpr int32_t kRtmpErrInvalidState = 0x30020901;
constexpr int32_t kRtmpErrSetupUrl = 0x30020902;
constexpr int32_t kRtmpErrConnect = 0x30020903;
constexpr int32_t kRtmpErrConnectStream = 0x30020904;
constexpr int32_t kRtmpErrReconnectFail = 0x30020906;
constexpr int32_t kRtmpErrSendTimeout = 0x30020907;
constexpr uint32_t kRtmpEventConnected = 0xf0030901;
constexpr uint32_t kRtmpEventStopped = 0xf0030902;
constexpr uint32_t kRtmpEventReconnectStart = 0xf0030905;
constexpr uint32_t kRtmpEventReconnectSuccess = 0xf0030906;
constexpr uint32_t kRtmpEventDrop = 0xf0030907;
constexpr uint32_t kRtmpEventFirstFrames = 0xf0030908;
constexpr uint32_t kRtmpEventSeiUsed = 0xf0030909;
constexpr uint32_t kRtmpEventConnectionLost = 0xf003090a;

class RtmpPusherPlugin : public PluginInterface {
 public:
  static constexpr uint32_t kPluginId = 12;
  using WriterFactory = std::function<std::unique_ptr<IRtmp>()>;

  // `client_version` is the flash-version text of every connect ("Android.PusherSDK.v4.4.1").
  // `factory` makes the stream writer (null: an RtmpPusher on `clock`); `clock` (null: the
  // system clock) must outlive the plugin.
  RtmpPusherPlugin(MicroCoreHandler* handler, uint32_t id, std::string client_version,
                   WriterFactory factory = nullptr, RtmpClock* clock = nullptr);
  ~RtmpPusherPlugin() override;

  // Requests, run on the plugin queue and waited for.
  int32_t Init(const PusherInitReq& req);
  int32_t Start(const std::string& url);
  int32_t Reset();
  int32_t Uninit();
  int32_t Reconnect(const std::string& url);
  int32_t StopWorking();
  // The caller-side half of StopWorking: raises the stop flags a running send, connect or
  // reconnect pause watches, without waiting for the queue. The next Start clears them.
  void Interrupt();

  // Takes ownership of `data` (from malloc) and frees it before returning. 0 while pushing,
  // else kRtmpErrInvalidState.
  int32_t AddSeiInfo(uint8_t* data, int32_t size, int32_t repeat, int32_t delay_ms,
                     bool key_frame_only, bool g_delay);

  // Destination of key-frame requests; -1 (the default) sends none.
  void SetVideoEncoderId(int32_t id) { video_encoder_id_.store(id); }

  // ---- statistics getters (thread-safe) ----
  int32_t GetLatestVideoBitRate(int64_t window_us);
  int32_t GetLatestAudioBitRate(int64_t window_us);
  int32_t GetVideoUploadBitrate();
  int32_t GetAudioUploadBitrate();
  void ResetStatisticsInfo();
  // capture, encoder, send and total delay in ms.
  void GetPushDelayInfo(int32_t out[4]);
  int32_t GetSocketBufferUsage();
  int32_t GetSendTimeDelay();
  int32_t GetSocketBufferSize();
  int64_t GetAudioPacketDelay();
  int64_t GetVideoPacketDelay();
  // False from a timed-out send on: that connection is given up even before the send returns.
  bool IsConnected() const { return ctx_->connected && !send_timeout_reported_.load(); }
  // The remaining figures are read directly.
  const RtmpPusherContext& context() const { return *ctx_; }

  // ---- framework slots ----
  int32_t DataProcess(std::shared_ptr<PluginData> data,
                      std::shared_ptr<PluginLinkInfo> link) override;
  int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> msg) override;
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;

  // The writer's time-out callback.
  int32_t OnSendTimeout(int32_t timeout_ms);

  // ---- queue-thread internals, public for tests that drive the loop directly ----
  // One send step: 1 when a packet went out.
  int32_t OnIdle();
  // The 10 ms timer body.
  void OnTimer();
  void DropPackets();
  void ClearPackets();

 private:
  void EnsureWriterLocked();
  void CreateWriter();
  void DeleteWriter();
  void SendEvent(uint32_t code, int32_t v1 = 0, int32_t v2 = 0, int32_t v3 = 0, int32_t v4 = 0);
  void RequestKeyFrame();
  int32_t ReconnectLoop(int32_t count, int32_t interval_ms);
  int32_t AddAudioPacket(std::shared_ptr<AudioPacket> packet);
  void QueueAudio(std::shared_ptr<AudioPacket> packet);
  // Drops held audio captured before raw_us (held audio keeps its capture time), reporting each.
  void DropHeldAudioBefore(int64_t raw_us);
  // A video packet (captured at video_raw_us) while waiting for a key frame: held audio well
  // before it goes; with the key frame the time base is set and the rest follows into the audio
  // queue.
  void ReleaseHeldAudio(int64_t video_raw_us, bool key);
  int32_t AddVideoPacket(std::shared_ptr<VideoPacket> packet);
  void AfterQueued();
  void ReportConsumed(int32_t data_type, ConsumeState state);
  void ReportSent(int32_t data_type);
  int32_t DoInit(const PusherInitReq& req);
  int32_t DoStart(const std::string& url);
  int32_t DoReset();
  int32_t DoUninit();
  int32_t DoReconnect(const std::string& url);

  const std::string client_version_;
  const WriterFactory factory_;
  RtmpClock* const clock_;
  std::atomic<int32_t> video_encoder_id_{-1};
  bool looper_registered_ = false;  // queue thread only
  std::atomic<bool> send_timeout_reported_{
      false};  // written on the queue thread, once a connection
  // Guards the writer pointer against AddSeiInfo and the getters on other threads. The queue
  // thread, the only one that replaces the writer, takes it for the replacement; its own reads
  // need no lock. Order: writer_mutex_ before the writer's own SEI mutex.
  std::mutex writer_mutex_;
  const std::shared_ptr<RtmpPusherContext> ctx_;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_PUSHER_PLUGIN_H_
