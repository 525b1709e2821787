// The BBR road's send-side controller: a shell around the BBR network controller. It owns the
// pacer, the retransmission rate limiter, the feedback adapter, the controller factory, the
// control handler and the network controller; it turns the RTP module's events into network
// control records, hands every update to the control handler (which drives the pacer and
// reports to the engine) and keeps the judgement whether the network is good.
//
// Thread-safe: one recursive lock is taken around every call into the network controller, the
// control handler and the adapter's feedback path, whichever thread it comes from (module
// process thread, pacer thread, RTCP receive path, the call's worker queue). The observer is
// called under that lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_SEND_SIDE_CONGESTION_CONTROLLER_BBR_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_SEND_SIDE_CONGESTION_CONTROLLER_BBR_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "media_core/common/mrtc/rtc_base/rate_limiter.h"
#include "media_core/qos_client/hovt/mrtc/modules/bitrate_controller/bitrate_controller.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/network_controller.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/send_side_congestion_controller.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/network_quality_filters.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/control_handler_rtp.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/transport_feedback_adapter_rtp.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/paced_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_receiver.h"

namespace mrtc_qos {

class RtcEventLog;

class SendSideCongestionControllerBbr : public SendSideCongestionController,
                                        public RtcpBandwidthObserver {
 public:
  static constexpr int64_t kDownstreamReportValidMs = 4001;
  static constexpr int64_t kRembValidMs = 60000;

  // The clock and the packet sender must outlive the controller; `context` may be null.
  // `construction_param` is handed on unchanged.
  SendSideCongestionControllerBbr(mrtc::Clock* clock, RtcEventLog* event_log,
                                  PacedSender::PacketSender* packet_router, int start_bitrate_bps,
                                  int min_bitrate_bps, int max_bitrate_bps,
                                  ServerNotifyContext* context, int construction_param);
  ~SendSideCongestionControllerBbr() override;

  // CallStatsObserver: the BBR road measures its own RTT.
  void OnRttStats(int64_t avg_rtt_ms, int64_t max_rtt_ms) override;

  // Module.
  int64_t TimeUntilNextRun() override;
  void Process() override;

  // TransportFeedbackObserver.
  void AddPacket(uint32_t ssrc, uint16_t sequence_number, size_t length,
                 const PacingInfo& pacing_info) override;
  void OnTransportFeedback(const rtcp::TransportFeedback& feedback) override;
  NetworkParameters GetNetworkParameters() const override;

  // SendSideCongestionController.
  void AddPacketFeedbackObserver(PacketFeedbackObserver* observer) override;
  void RemovePacketFeedbackObserver(PacketFeedbackObserver* observer) override;
  void SetNetworkObserver(Observer* observer) override;
  void ClearNetworkObserver(Observer* observer) override;
  void SetBweBitrates(int min_bitrate_bps, int start_bitrate_bps, int max_bitrate_bps) override;
  void OnNetworkRouteChange(const rtc::NetworkRoute& network_route, int start_bitrate_bps,
                            int min_bitrate_bps, int max_bitrate_bps) override;
  void SignalNetworkState(NetworkState) override {}
  void SetTransportOverhead(size_t) override {}
  BitrateController* GetBitrateController() const override { return bitrate_controller_.get(); }
  RtcpBandwidthObserver* GetBandwidthObserver() const override { return bitrate_controller_.get(); }
  bool AvailableBandwidth(uint32_t* bandwidth_bps) const override;
  int64_t GetPacerQueuingDelayMs() const override;
  int64_t GetFirstPacketTimeMs() const override;
  PacedSender* pacer() override { return pacer_.get(); }
  TransportFeedbackObserver* GetTransportFeedbackObserver() override { return this; }
  rtc::RateLimiter* GetRetransmissionRateLimiter() override {
    return &retransmission_rate_limiter_;
  }
  void EnablePeriodicAlrProbing(bool enable) override;
  void SetAllocatedBitrateLimits(int min_send_bitrate_bps, int max_padding_bitrate_bps,
                                 int max_total_bitrate_bps) override;
  void OnPacketSent(const rtc::SentPacket& sent_packet) override;
  void Reset() override;
  void GetTwccNetInfo(int* loss_percent, int64_t* rtt_ms, int64_t* lost_packets,
                      int64_t* expected_packets) override;
  uint32_t GetRecentRembBitrate() override;
  void GetNetworkLossInfo(uint32_t* bitrate_bps, uint8_t* first_flag, uint8_t* second_flag,
                          uint8_t* loss_255, int64_t* rtt_ms, uint8_t* downstream_value_8,
                          int64_t* downstream_value_16) const override;
  std::vector<PacketFeedback> GetTransportFeedbackVector() const override;

  // RtcpBandwidthObserver.
  void OnReceivedEstimatedBitrate(uint32_t bitrate_bps) override;
  void OnReceivedRtcpReceiverReport(const std::vector<RTCPReportBlock>& report_blocks,
                                    int64_t rtt_ms, int64_t now_ms) override;

  // For tests.
  const NetworkQualityFilters& network_quality() const { return network_quality_; }
  bool packet_feedback_available() const;

 private:
  struct StreamsConfig {
    int64_t at_time = 0;
    bool requests_alr_probing = false;
    std::optional<int64_t> min_pacing_rate;
    std::optional<int64_t> max_padding_rate;
    std::optional<int64_t> max_total_allocated_bitrate;
  };

  void MaybeCreateControllers();
  void PostUpdates(const bbr::NetworkControlUpdate& update);
  void SendStreamsConfig();
  void MergeConstraints(const bbr::TargetRateConstraints& constraints);
  void UpdateInFlight();
  int64_t NowUs() const { return clock_->TimeInMicroseconds(); }

  mrtc::Clock* const clock_;
  ServerNotifyContext* const context_;

  std::mutex observer_lock_;
  Observer* observer_ = nullptr;

  // Guards everything below, and every call into the controller and the handler.
  mutable std::recursive_mutex lock_;
  std::unique_ptr<PacedSender> pacer_;
  // Kept for its RTCP observer and getters; the BBR road does not read its estimate.
  std::unique_ptr<BitrateControllerImpl> bitrate_controller_;
  rtc::RateLimiter retransmission_rate_limiter_;
  TransportFeedbackAdapterRtp transport_feedback_adapter_;
  std::unique_ptr<NetworkControllerFactoryInterface> controller_factory_;
  std::unique_ptr<ControlHandlerRtp> control_handler_;
  std::unique_ptr<NetworkControllerInterface> controller_;

  bbr::TargetRateConstraints initial_constraints_;
  StreamsConfig streams_config_;
  const bool send_side_bwe_with_overhead_ = false;
  int transport_overhead_bytes_per_packet_ = 0;
  bool packet_feedback_available_ = false;
  bool packets_sent_ = false;
  int64_t last_sent_packet_id_ = -1;
  int64_t last_sent_packet_time_ = -1;
  std::optional<uint16_t> last_feedback_base_sequence_;
  int64_t last_report_time_us_;
  std::map<uint32_t, RTCPReportBlock> last_report_blocks_;

  uint32_t origin_bw_ = 0;
  uint8_t loss_255_ = 0;
  int64_t rtt_ms_ = 0;
  uint8_t downstream_value_8_ = 0;
  int64_t downstream_value_16_ = 0;

  uint32_t last_remb_bps_ = 0;
  int64_t last_remb_time_ms_ = 0;

  NetworkQualityFilters network_quality_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_SEND_SIDE_CONGESTION_CONTROLLER_BBR_H_
