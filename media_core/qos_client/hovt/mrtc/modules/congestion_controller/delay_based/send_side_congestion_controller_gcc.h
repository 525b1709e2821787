// The delay- and loss-based send-side controller: the delay-based estimate, the bitrate
// controller's loss-based estimate, the acknowledged-bitrate estimator and the probe controller
// over the delay/loss road's feedback adapter, with padding control of its own: padding stops
// once the estimate has stayed high without queueing delay, and its ceiling rises with the
// averaged loss. The transport controller uses it whenever `enable_bbr` is not 1.
//
// Thread-safe: three locks (estimation, network state and report values, statistics) and the
// observer lock, taken one at a time in that order where they nest; the observer is called
// under the observer lock only.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_SEND_SIDE_CONGESTION_CONTROLLER_GCC_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_SEND_SIDE_CONGESTION_CONTROLLER_GCC_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "media_core/common/mrtc/rtc_base/rate_limiter.h"
#include "media_core/qos_client/hovt/mrtc/modules/bitrate_controller/bitrate_controller.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/acknowledged_bitrate_estimator.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/delay_based_bwe.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/probe_controller.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/send_side_congestion_controller.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/transport_feedback_adapter.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/paced_sender.h"

namespace mrtc_qos {

class RtcEventLog;

class SendSideCongestionControllerGcc : public SendSideCongestionController {
 public:
  static constexpr int64_t kStatsPeriodMs = 5000;
  static constexpr int64_t kMaxReportIntervalMs = 300;
  static constexpr int64_t kMaxPacerQueueMs = 2000;
  static constexpr int kMinPacerBitrateBps = 20000;

  // The clock and the packet sender must outlive the controller; `context` may be null.
  // `construction_param` is handed to the bitrate controller unchanged.
  SendSideCongestionControllerGcc(mrtc::Clock* clock, RtcEventLog* event_log,
                                  PacedSender::PacketSender* packet_router,
                                  ServerNotifyContext* context, int construction_param);
  ~SendSideCongestionControllerGcc() override;

  // CallStatsObserver.
  void OnRttStats(int64_t avg_rtt_ms, int64_t max_rtt_ms) override;

  // Module: the bitrate controller's timing.
  int64_t TimeUntilNextRun() override;
  void Process() override;

  // TransportFeedbackObserver.
  void AddPacket(uint32_t ssrc, uint16_t sequence_number, size_t length,
                 const PacingInfo& pacing_info) override;
  void OnTransportFeedback(const rtcp::TransportFeedback& feedback) override;

  // SendSideCongestionController.
  void AddPacketFeedbackObserver(PacketFeedbackObserver* observer) override;
  void RemovePacketFeedbackObserver(PacketFeedbackObserver* observer) override;
  void SetNetworkObserver(Observer* observer) override;
  void ClearNetworkObserver(Observer* observer) override;
  void SetBweBitrates(int min_bitrate_bps, int start_bitrate_bps, int max_bitrate_bps) override;
  void OnNetworkRouteChange(const rtc::NetworkRoute& network_route, int start_bitrate_bps,
                            int min_bitrate_bps, int max_bitrate_bps) override;
  void SignalNetworkState(NetworkState state) override;
  void SetTransportOverhead(size_t transport_overhead_bytes_per_packet) override;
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
  void Reset() override {}
  void GetTwccNetInfo(int* loss_percent, int64_t* rtt_ms, int64_t* lost_packets,
                      int64_t* expected_packets) override;
  uint32_t GetRecentRembBitrate() override { return 0; }
  void GetNetworkLossInfo(uint32_t* bitrate_bps, uint8_t* first_flag, uint8_t* second_flag,
                          uint8_t* loss_255, int64_t* rtt_ms, uint8_t* downstream_value_8,
                          int64_t* downstream_value_16) const override;
  std::vector<PacketFeedback> GetTransportFeedbackVector() const override;

  // For tests.
  bool padding_on() const;
  int max_padding_bps_in_use() const;

 private:
  // The probe controller's view of the pacer.
  class ProbePacerAdapter : public ProbePacer {
   public:
    explicit ProbePacerAdapter(PacedSender* pacer) : pacer_(pacer) {}
    void CreateProbeCluster(int bitrate_bps) override { pacer_->AddProbeCluster(bitrate_bps); }
    std::optional<int64_t> GetApplicationLimitedRegionStartTime() const override {
      return pacer_->AlrStartTimeMs();
    }

   private:
    PacedSender* const pacer_;
  };

  struct NetworkLossRecord {
    uint32_t estimate_bps = 0;
    uint8_t congestion_loss = 0;
    uint8_t background_loss = 0;
    bool congestion = false;
    int64_t rtt_ms = 0;
    uint8_t fraction_loss = 0;
  };

  struct PeriodStats {
    int64_t start_ms = 0;
    uint32_t acked_bps = 0;
    uint32_t delay_bps = 0;
    uint32_t final_bps = 0;
    uint8_t congestion_loss = 0;
    uint8_t background_loss = 0;
    bool congestion = false;
    int64_t rtt_ms = 0;
    int feedbacks = 0;
    int overusing = 0;
    float pacer_value = 0;
  };

  void MaybeTriggerOnNetworkChanged();
  void ResetEstimatorsLocked(int start_bitrate_bps);
  void UpdatePaddingLocked(uint32_t queue_delay_status, int64_t now_ms);
  static void ClampBitrates(int* min_bitrate_bps, int* start_bitrate_bps, int* max_bitrate_bps);

  mrtc::Clock* const clock_;
  RtcEventLog* const event_log_;
  ServerNotifyContext* const context_;

  std::mutex observer_lock_;
  Observer* observer_ = nullptr;

  std::unique_ptr<PacedSender> pacer_;
  ProbePacerAdapter probe_pacer_;
  std::unique_ptr<BitrateControllerImpl> bitrate_controller_;
  rtc::RateLimiter retransmission_rate_limiter_;
  TransportFeedbackAdapter transport_feedback_adapter_;
  const bool use_oxu_congestion_control_;

  // The estimation lock: the estimators, route and bitrate changes, padding control.
  mutable std::recursive_mutex bwe_lock_;
  std::unique_ptr<AcknowledgedBitrateEstimator> acknowledged_bitrate_estimator_;
  std::unique_ptr<ProbeController> probe_controller_;
  std::unique_ptr<DelayBasedBwe> delay_based_bwe_;
  int min_bitrate_bps_;
  uint32_t last_feedback_sender_ssrc_ = 0;
  int max_bwe_bps_ = 0;
  int max_padding_bps_ = 0;
  int min_send_bitrate_bps_ = 0;
  int max_padding_bps_tmp = 0;
  bool padding_on_ = false;
  int64_t padding_timer_ms_;
  uint32_t last_estimate_bps_ = 0;
  float smoothed_estimate_ = 300.0f;
  uint32_t queue_delay_status_ = 0;
  int feedback_count_ = 0;
  int twcc_loss_percent_ = 0;
  int64_t twcc_value_ = 0;
  int64_t twcc_lost_packets_ = 0;
  int64_t twcc_expected_packets_ = 0;

  // The network-state lock: the state and the last report.
  mutable std::mutex network_state_lock_;
  NetworkState network_state_ = NetworkState::kNetworkUp;
  uint32_t last_reported_bitrate_bps_ = 0;
  uint8_t last_reported_congestion_loss_ = 0;
  uint8_t last_reported_background_loss_ = 0;
  int64_t last_reported_rtt_ms_ = 0;
  int64_t last_report_time_ms_;
  uint8_t last_downstream_value_8_ = 0;
  int64_t last_downstream_value_16_ = 0;
  NetworkLossRecord network_loss_;
  bool packets_sent_ = false;

  // The statistics lock.
  mutable std::mutex stats_lock_;
  PeriodStats stats_;
  int64_t last_rtt_ms_ = 0;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_SEND_SIDE_CONGESTION_CONTROLLER_GCC_H_
