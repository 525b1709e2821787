/*
 * Wires a send-side congestion controller, a receive-side one, an RTT collector and a pacer onto
 * process threads, and moves RTCP and rate reports between them and the send streams. Start
 * registers the modules, and Stop takes them off again once the threads are stopped. Incoming RTCP
 * is offered to the streams, after which the controller's feedback figures are copied for
 * GetStats. Rate reports come back through OnNetworkChanged, hop to the worker queue and go on to
 * the network observer and the receive side. Stream tables, allocation limits and feedback figures
 * each have their own lock.
 */
#include "media_core/qos_client/hovt/mrtc/call/call.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "media_core/common/base/checks.h"
#include "media_core/common/mrtc/thread/thread.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/call/call_stats.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/receive_side/receive_side_congestion_controller.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_packet.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/audio_chain_stats.h"
#include "media_core/qos_client/hovt/mrtc/modules/utility/process_thread.h"

namespace mrtc_qos {
namespace internal {
namespace {

// The receive side takes the averaged RTT through its own entry point.
class ReceiveSideRttObserver : public CallStatsObserver {
 public:
  explicit ReceiveSideRttObserver(ReceiveSideCongestionController* controller)
      : controller_(controller) {}
  void OnRttStats(int64_t avg_rtt_ms, int64_t /*max_rtt_ms*/) override {
    controller_->OnRttUpdated(avg_rtt_ms);
  }

 private:
  ReceiveSideCongestionController* const controller_;
};

constexpr int64_t kMinPaddingRateWindowMs = 501;

}  // namespace

// Implements the public interface and the controller's observer in one object: Start hands this
// object to the controller, so rate decisions come back to OnNetworkChanged.
class Call final : public mrtc_qos::Call, public SendSideCongestionController::Observer {
 public:
  // Members are built in declaration order, and that order matters: the clock feeds the threads
  // and the statistics, and the receive controller takes its packet router from the transport
  // controller, which therefore must not be null. No module is registered until Start.
  Call(const CallSettings& config, std::shared_ptr<RtpTransportControllerSend> controller,
       std::shared_ptr<NetworkObserver> network_observer)
      : config_(config),
        clock_(config.clock != nullptr ? config.clock : mrtc::Clock::GetRealTimeClock()),
        num_cpu_cores_(static_cast<int>(std::thread::hardware_concurrency())),
        module_thread_(ProcessThread::Create("HOVT_ModuleProcessThread", clock_)),
        pacer_thread_(ProcessThread::Create("HOVT_PacerThread", clock_)),
        fec_thread_(std::make_unique<rtc::Thread>()),
        call_statistics_(std::make_unique<CallStats>(clock_)),
        transport_controller_(std::move(controller)),
        receive_controller_(std::make_unique<ReceiveSideCongestionController>(
            clock_, transport_controller_->GetPacketRouter())),
        receive_rtt_observer_(receive_controller_.get()),
        network_observer_(std::move(network_observer)),
        worker_queue_("hovt_call_worker_queue") {}

  ~Call() override { HOVT_LOG(LS_INFO) << "CallInstance Destroy."; }

  int Start() override {
    // Set before the controller learns of this observer, because OnNetworkChanged drops every
    // report that arrives while the flag is false.
    started_ = true;
    feedback_interval_mode_ = config_.feedback_interval_mode;
    notify_context_ = config_.notify_context;
    HOVT_LOG(LS_INFO) << "call do start. " << this;
    SendSideCongestionController* cc = Controller();
    cc->SetNetworkObserver(this);
    // The network counts as down until UpdateAggregateNetworkState finds a medium that has both a
    // stream and a channel that is up.
    cc->SignalNetworkState(NetworkState::kNetworkDown);
    cc->SetBweBitrates(config_.bitrate_config.min_bitrate_bps,
                       config_.bitrate_config.start_bitrate_bps,
                       config_.bitrate_config.max_bitrate_bps);
    // Both observers are in place before the module thread can run the statistics, so the first
    // average reaches the receive side and the send side alike.
    call_statistics_->RegisterStatsObserver(&receive_rtt_observer_);
    call_statistics_->RegisterStatsObserver(cc);
    module_thread_->Start();
    module_thread_->RegisterModule(call_statistics_.get(), HOVT_MODULE_PLACE);
    module_thread_->RegisterModule(receive_controller_.get(), HOVT_MODULE_PLACE);
    module_thread_->RegisterModule(cc, HOVT_MODULE_PLACE);
    // Controller() asks the transport controller anew on each call, so the object registered here
    // is remembered for Stop to deregister.
    registered_controller_ = cc;
    pacer_thread_->RegisterModule(cc->pacer(), HOVT_MODULE_PLACE);
    pacer_thread_->Start();
    no_padding_ = true;
    if (notify_context_) notify_context_->no_padding = 1;
    fec_thread_->SetName("HOVT_fec_thread", this);
    fec_thread_->Start();
    return 1;
  }

  int Stop() override {
    HOVT_LOG(LS_INFO) << "call do stopping ";
    // Cleared first so that late rate reports are dropped, including those already waiting on the
    // worker queue, which test the flag again when they run.
    started_ = false;
    pacer_thread_->Stop();
    if (fec_thread_) {
      fec_thread_->Stop();
      // Start uses this thread without a null check, so a stopped call cannot be started again.
      fec_thread_.reset();
    }
    module_thread_->Stop();
    // The controller registered at Start, whatever the switch says now.
    SendSideCongestionController* cc =
        registered_controller_ ? registered_controller_ : Controller();
    // Modules come off only after both process threads have stopped, in the reverse of the order
    // in which Start put them on the module thread.
    pacer_thread_->DeRegisterModule(cc->pacer());
    module_thread_->DeRegisterModule(cc);
    module_thread_->DeRegisterModule(receive_controller_.get());
    module_thread_->DeRegisterModule(call_statistics_.get());
    call_statistics_->DeregisterStatsObserver(&receive_rtt_observer_);
    call_statistics_->DeregisterStatsObserver(cc);
    cc->ClearNetworkObserver(this);
    registered_controller_ = nullptr;
    Reset();
    return 1;
  }

  AudioSendStream* CreateAudioSendStream(const AudioStreamSettings& config) override {
    // The chain statistics sit in a shared instance, so creating an audio stream starts them over
    // for any other audio stream too.
    AudioChainStats::Instance().Reset();
    AudioStreamSettings copy = config;
    // The call's own transport controller and event log replace whatever the caller put in these
    // two fields.
    copy.transport_controller = transport_controller_.get();
    copy.event_log = config_.event_log;
    auto* stream = new AudioSendStream(copy);
    {
      // The inner scope ends before UpdateAggregateNetworkState, which takes the same lock in
      // shared mode; std::shared_mutex is not recursive, so calling it with the lock held would
      // deadlock. The other create and destroy methods follow the same pattern.
      std::unique_lock<std::shared_mutex> lock(send_lock_);
      audio_send_table_[stream->ssrc()] = stream;
    }
    UpdateAggregateNetworkState();
    HOVT_LOG(LS_INFO) << "Call::CreateAudioSendStream :" << stream;
    return stream;
  }

  void DestroyAudioSendStream(AudioSendStream* stream) override {
    HOVT_LOG(LS_INFO) << "Call::DestroyAudioSendStream :" << stream;
    if (stream == nullptr) return;
    {
      std::unique_lock<std::shared_mutex> lock(send_lock_);
      auto it = audio_send_table_.find(stream->ssrc());
      // The pointer is compared because a later stream with the same SSRC takes over the entry. If
      // A and then B are created with SSRC 7, destroying A leaves B's entry in place.
      if (it != audio_send_table_.end() && it->second == stream) audio_send_table_.erase(it);
    }
    UpdateAggregateNetworkState();
    // DeliverPacket holds the lock in shared mode while it uses streams, so once the entry has
    // been erased under the exclusive lock no delivery can still be inside this stream through the
    // table.
    delete stream;
  }

  VideoSendStream* CreateVideoSendStream(VideoStreamSettings config) override {
    config.transport_controller = transport_controller_.get();
    config.event_log = config_.event_log;
    auto* stream = new VideoSendStream(config);
    {
      std::unique_lock<std::shared_mutex> lock(send_lock_);
      // A stream with three SSRCs gets three rows here but one entry in the set, which lets
      // DeliverPacket offer it each RTCP packet once.
      for (uint32_t ssrc : stream->ssrcs()) video_ssrc_table_[ssrc] = stream;
      video_send_set_.insert(stream);
    }
    UpdateAggregateNetworkState();
    HOVT_LOG(LS_INFO) << "Call::CreateVideoSendStream :" << stream;
    return stream;
  }

  void DestroyVideoSendStream(VideoSendStream* stream) override {
    HOVT_LOG(LS_INFO) << "Call::DestroyVideoSendStream :" << stream;
    // A null or unregistered stream fails a check here, whereas the audio counterpart returns
    // quietly on null.
    RTC_CHECK(stream != nullptr);
    stream->Stop();
    {
      std::unique_lock<std::shared_mutex> lock(send_lock_);
      RTC_CHECK(video_send_set_.count(stream) == 1) << "send_stream_impl != nullptr";
      // Matching by stream and not by SSRC removes each row that still points here and keeps rows
      // another stream has since taken over. The iterator comes from erase because the erased one
      // is no longer valid.
      for (auto it = video_ssrc_table_.begin(); it != video_ssrc_table_.end();) {
        it = it->second == stream ? video_ssrc_table_.erase(it) : std::next(it);
      }
      video_send_set_.erase(stream);
    }
    UpdateAggregateNetworkState();
    delete stream;
  }

  // Reading has side effects: it restarts the feedback RTT peak and may close the padding window.
  // Two independent pollers would therefore take figures from each other.
  CallStatsRecord GetStats() override {
    CallStatsRecord stats;
    SendSideCongestionController* cc = Controller();
    uint32_t send_bandwidth = 0;
    // With no estimate available the field keeps its default of 0; the receive bandwidth below
    // behaves the same way.
    if (cc->AvailableBandwidth(&send_bandwidth)) stats.send_bandwidth = int32_t(send_bandwidth);
    std::vector<uint32_t> ssrcs;
    uint32_t receive_bandwidth = 0;
    if (receive_controller_->GetRemoteEstimator(true)->LatestEstimate(&ssrcs, &receive_bandwidth)) {
      stats.receive_bandwidth = int32_t(receive_bandwidth);
    }
    stats.pacer_delay = cc->GetPacerQueuingDelayMs();
    PacedSender* pacer = cc->pacer();
    if (pacer) {
      stats.audio_queue_age_ms = pacer->AudioBufferToMs();
      stats.video_queue_age_ms = pacer->VideoBufferToMs();
    }
    {
      std::lock_guard<std::mutex> lock(twcc_lock_);
      stats.max_twcc_rtt = max_twcc_rtt_ms_;
      // The peak covers the time since the previous call. Feedback RTTs of 40, 90 and 60 ms give
      // 90 here, and the next call gives 0 if no RTCP refreshes the figures in between.
      max_twcc_rtt_ms_ = 0;
      stats.twcc_loss_rate = twcc_loss_rate_;
      stats.twcc_lost_packets = twcc_lost_packets_;
      stats.twcc_expected_packets = twcc_expected_packets_;
    }
    stats.padding_bps = PaddingRate(pacer ? pacer->PaddingBytesSent() : 0);
    receive_controller_->GetReceiveLossStats(
        &stats.receive_loss_percent, &stats.receive_lost_packets, &stats.receive_expected_packets);
    // This is -1 before the first RTT has been processed, and again when a run of the statistics
    // finds that all reports have expired.
    stats.rtt = call_statistics_->avg_rtt_ms();
    {
      std::lock_guard<std::mutex> lock(limits_lock_);
      stats.max_padding_bitrate_bps = int32_t(max_padding_limit_);
    }
    return stats;
  }

  rtc::TaskQueue* WorkerQueue() override { return &worker_queue_; }
  bool IsStarted() const override { return started_; }

  // Passing kAny changes neither stored state and only recomputes the aggregate.
  void SignalChannelNetworkState(MediaType media, NetworkState state) override {
    if (media == MediaType::kVideo) video_state_ = state;
    if (media == MediaType::kAudio) audio_state_ = state;
    UpdateAggregateNetworkState();
  }

  void OnNetworkRouteChanged(const std::string& transport_name,
                             const rtc::NetworkRoute& route) override {
    // A disconnect leaves the stored route alone, so coming back on the same route does not reset
    // the bitrates.
    if (!route.connected) {
      HOVT_LOG(LS_INFO) << "Transport " << transport_name << " is disconnected";
      return;
    }
    auto it = route_table_.find(transport_name);
    if (it == route_table_.end()) {
      // The first route of a transport is only recorded, since Start has already set the bitrates.
      // For routes A, A, B on one transport, only the step to B reaches the controller. The table
      // has no lock, so calls must not overlap.
      route_table_[transport_name] = route;
      return;
    }
    if (SameRoute(it->second, route)) return;
    it->second = route;
    const CallSettings::BitrateConfig& b = config_.bitrate_config;
    HOVT_LOG(LS_INFO) << "Network route changed on transport " << transport_name
                      << ": new local network id " << route.local_network_id
                      << " new remote network id " << route.remote_network_id
                      << " Reset bitrates to min: " << b.min_bitrate_bps
                      << " bps, start: " << b.start_bitrate_bps
                      << " bps,  max: " << b.max_bitrate_bps << " bps.";
    // The order here is start, min, max, unlike SetBweBitrates in Start, which takes min, start,
    // max.
    Controller()->OnNetworkRouteChange(route, b.start_bitrate_bps, b.min_bitrate_bps,
                                       b.max_bitrate_bps);
  }

  void SetAllocationLimits(uint32_t min_send_bitrate_bps,
                           uint32_t max_padding_bitrate_bps) override {
    Controller()->SetAllocatedBitrateLimits(int(min_send_bitrate_bps), int(max_padding_bitrate_bps),
                                            0);
    // Taken after the controller call, so the lock is not held while the controller runs. The
    // padding flag and its copy in the notify context change together under it.
    std::lock_guard<std::mutex> lock(limits_lock_);
    min_send_bitrate_limit_ = min_send_bitrate_bps;
    max_padding_limit_ = max_padding_bitrate_bps;
    no_padding_ = max_padding_bitrate_bps == 0;
    if (notify_context_) notify_context_->no_padding = no_padding_ ? 1 : 0;
  }

  void OnSentPacket(const rtc::SentPacket& sent_packet) override {
    Controller()->OnPacketSent(sent_packet);
  }

  void Reset() override {
    HOVT_LOG(LS_INFO) << "call do reset. " << this;
    // Drops the receive-side estimate as well as the send side's state. Stop also ends with this,
    // when the process threads no longer run.
    receive_controller_->GetRemoteEstimator(true)->Reset();
    Controller()->Reset();
  }

  DeliveryStatus DeliverPacket(MediaType media, const uint8_t* packet, size_t length,
                               int64_t packet_time_us, bool bwe) override {
    const bool rtcp = rtcp::IsRtcpPacket(packet, length);
    HOVT_LOG(LS_VERBOSE) << "hovt deliver t=" << (rtcp ? "rtcp" : "rtp")
                         << ", mt=" << static_cast<int>(media) << ", pkt.len=" << length
                         << ", rcv.time=" << packet_time_us
                         << ", pkt=" << static_cast<const void*>(packet) << ", bwe=" << bwe;
    // Only RTCP is processed. RTP is turned away with kUnknownSsrc before any stream is consulted.
    if (!rtcp) return DeliveryStatus::kUnknownSsrc;
    received_rtcp_bytes_ += length;
    bool delivered = false;
    bool handled = false;
    // Held in shared mode for the whole delivery so that no stream can be deleted while it reads
    // the packet. Code reached from HandleRtcp must not create or destroy streams on this thread,
    // as that would wait for this same lock.
    std::shared_lock<std::shared_mutex> lock(send_lock_);
    if (media == MediaType::kAny || media == MediaType::kVideo) {
      for (VideoSendStream* stream : video_send_set_) {
        // The compound assignment does not short-circuit, so each stream reads the packet even
        // after an earlier one has accepted it.
        delivered |= stream->HandleRtcp(packet, length);
        handled = true;
      }
    }
    if (media == MediaType::kAny || media == MediaType::kAudio) {
      for (const auto& [ssrc, stream] : audio_send_table_) {
        delivered |= stream->HandleRtcp(packet, length);
        handled = true;
      }
    }
    // Once a packet, after every stream has read it: the figures are the controller's, not a
    // stream's.
    if (handled) RefreshTwccInfo();
    // One accepting stream is enough for kOk. If none accepts, or no stream of the requested
    // medium exists, the result is kPacketError.
    return delivered ? DeliveryStatus::kOk : DeliveryStatus::kPacketError;
  }

  bool no_padding() const override {
    std::lock_guard<std::mutex> lock(limits_lock_);
    return no_padding_;
  }

  // SendSideCongestionController::Observer.
  void OnNetworkChanged(uint32_t target_bitrate_bps, uint8_t congestion_loss,
                        uint8_t background_loss, bool congestion, int64_t rtt_ms,
                        int64_t probing_interval_ms) override {
    // Tested on arrival and again on the worker queue, so a report posted just before Stop is
    // dropped when its task runs later.
    if (!started_) return;
    if (!worker_queue_.IsCurrent()) {
      // The closure copies the arguments but holds a plain pointer to this call, so the queue must
      // end before the call's other members do.
      worker_queue_.PostTask(rtc::NewClosure([=] {
        OnNetworkChanged(target_bitrate_bps, congestion_loss, background_loss, congestion, rtt_ms,
                         probing_interval_ms);
      }));
      return;
    }
    if (network_observer_) {
      network_observer_->OnNetworkChanged(target_bitrate_bps, congestion_loss, background_loss,
                                          congestion, rtt_ms, probing_interval_ms);
    }
    // The value is global, so with several calls the latest report from any of them stands.
    g_last_target_bitrate_bps.store(static_cast<int32_t>(target_bitrate_bps),
                                    std::memory_order_release);
    // The receive side adapts how often it sends feedback to the send rate just decided.
    receive_controller_->UpdateFeedbackInterval(static_cast<int>(target_bitrate_bps),
                                                feedback_interval_mode_);
  }

 private:
  SendSideCongestionController* Controller() const {
    return transport_controller_->GetSendSideController();
  }

  // Decides whether a route update resets the bitrates. A difference outside these four fields
  // neither resets them nor updates the stored route.
  static bool SameRoute(const rtc::NetworkRoute& a, const rtc::NetworkRoute& b) {
    return a.connected == b.connected && a.local_network_id == b.local_network_id &&
           a.remote_network_id == b.remote_network_id && a.packet_overhead == b.packet_overhead;
  }

  // A medium counts only if it has a stream and its channel is up: video up with audio streams
  // alone still gives down while audio is down. Must be called without send_lock_ held, and is
  // needed after each change to the streams or channel states.
  void UpdateAggregateNetworkState() {
    bool have_audio = false;
    bool have_video = false;
    {
      std::shared_lock<std::shared_mutex> lock(send_lock_);
      have_audio = !audio_send_table_.empty();
      have_video = !video_send_set_.empty();
    }
    const bool up = (have_video && video_state_ == NetworkState::kNetworkUp) ||
                    (have_audio && audio_state_ == NetworkState::kNetworkUp);
    Controller()->SignalNetworkState(up ? NetworkState::kNetworkUp : NetworkState::kNetworkDown);
  }

  // Runs inside DeliverPacket with send_lock_ held, so the lock order is send_lock_ before
  // twcc_lock_; taking them the other way round elsewhere could deadlock.
  void RefreshTwccInfo() {
    int loss_percent = 0;
    int64_t rtt_ms = 0, lost = 0, expected = 0;
    Controller()->GetTwccNetInfo(&loss_percent, &rtt_ms, &lost, &expected);
    std::lock_guard<std::mutex> lock(twcc_lock_);
    // Clamped before narrowing, because a plain cast would wrap: 300 would become 44, whereas this
    // gives 255.
    twcc_loss_rate_ = static_cast<uint8_t>(std::clamp(loss_percent, 0, 255));
    twcc_rtt_ms_ = rtt_ms;
    max_twcc_rtt_ms_ = std::max(max_twcc_rtt_ms_, rtt_ms);
    twcc_lost_packets_ = lost;
    twcc_expected_packets_ = expected;
  }

  // Turns the pacer's running byte total into bits per second since the last window closed. Its
  // two fields have no lock, so GetStats must not run on two threads at once.
  int64_t PaddingRate(int64_t padding_bytes) {
    const int64_t now_ms = clock_->TimeInMilliseconds();
    if (padding_time_ms_ < 0) {
      padding_time_ms_ = now_ms;
      return 0;
    }
    const int64_t elapsed_ms = now_ms - padding_time_ms_;
    // A call that comes too soon returns 0, not the previous rate, and leaves the window open so
    // no bytes are lost. With calls at 0, 300 and 600 ms, the first two return 0 and the third
    // covers all 600 ms.
    if (elapsed_ms < kMinPaddingRateWindowMs) return 0;
    const int64_t delta_bytes = padding_bytes - padding_bytes_;
    // The factor 8000 converts bytes per millisecond to bits per second: 12500 bytes in 1000 ms
    // give (100000000 + 500) / 1000 = 100000.
    const int64_t rate = (delta_bytes * 8000 + 500) / elapsed_ms;
    HOVT_LOG(LS_VERBOSE) << "delta_bytes : " << delta_bytes << " delta_ts : " << elapsed_ms
                         << " stats.padding_bps : " << rate;
    padding_bytes_ = padding_bytes;
    padding_time_ms_ = now_ms;
    return rate;
  }

  const CallSettings config_;
  mrtc::Clock* const clock_;
  const int num_cpu_cores_;
  std::unique_ptr<ProcessThread> module_thread_;
  std::unique_ptr<ProcessThread> pacer_thread_;
  std::unique_ptr<rtc::Thread> fec_thread_;
  std::unique_ptr<CallStats> call_statistics_;
  std::shared_ptr<RtpTransportControllerSend> transport_controller_;
  std::unique_ptr<ReceiveSideCongestionController> receive_controller_;
  ReceiveSideRttObserver receive_rtt_observer_;
  std::shared_ptr<NetworkObserver> network_observer_;

  // Guards the two stream tables and the video set below, but not the route table.
  std::shared_mutex send_lock_;
  std::map<uint32_t, AudioSendStream*> audio_send_table_;
  std::map<uint32_t, VideoSendStream*> video_ssrc_table_;
  std::set<VideoSendStream*> video_send_set_;
  std::map<std::string, rtc::NetworkRoute> route_table_;
  // Atomic because the aggregate is computed from both channel states without a lock.
  std::atomic<NetworkState> audio_state_{NetworkState::kNetworkDown};
  std::atomic<NetworkState> video_state_{NetworkState::kNetworkDown};
  std::atomic<bool> started_{false};
  int32_t feedback_interval_mode_ = 0;
  // Not owned and may be null; taken from the settings at Start, so it must stay valid while
  // limits can still be set.
  ServerNotifyContext* notify_context_ = nullptr;
  SendSideCongestionController* registered_controller_ = nullptr;
  std::atomic<int64_t> received_rtcp_bytes_{0};

  // Mutable so that the const no_padding() can lock it.
  mutable std::mutex limits_lock_;
  uint32_t min_send_bitrate_limit_ = 0;
  uint32_t max_padding_limit_ = 0;
  bool no_padding_ = true;

  std::mutex twcc_lock_;
  int64_t twcc_rtt_ms_ = -1;
  int64_t max_twcc_rtt_ms_ = 0;
  // GetStats reports this initial 255 until the first RTCP packet offered to a stream refreshes
  // the figures.
  uint8_t twcc_loss_rate_ = 255;
  int64_t twcc_lost_packets_ = 0;
  int64_t twcc_expected_packets_ = 0;

  int64_t padding_bytes_ = 0;
  // A negative time means no window has been opened yet.
  int64_t padding_time_ms_ = -1;

  // Declared last so that it is destroyed first: its thread ends before anything a rate decision
  // running on it reads (the observer, the receive side, the flags) goes.
  rtc::TaskQueue worker_queue_;
};

}  // namespace internal

std::unique_ptr<Call> Call::Create(const CallSettings& config,
                                   std::shared_ptr<RtpTransportControllerSend> controller,
                                   std::shared_ptr<NetworkObserver> network_observer) {
  // The implementation shares its name with the interface and is told apart by namespace. The
  // interface's virtual destructor lets callers delete it through the base pointer.
  return std::make_unique<internal::Call>(config, std::move(controller),
                                          std::move(network_observer));
}

}  // namespace mrtc_qos
