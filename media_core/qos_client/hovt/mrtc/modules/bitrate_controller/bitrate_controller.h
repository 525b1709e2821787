// The send-side bandwidth estimate that both congestion controllers own and poll: the loss-based
// estimate fed by receiver reports, REMB, the delay-based result and the controllers' own
// transport-wide loss, run every 25 ms on the module process thread.
//
// Thread-safe: one lock around the estimate and the remembered values.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_BITRATE_CONTROLLER_BITRATE_CONTROLLER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_BITRATE_CONTROLLER_BITRATE_CONTROLLER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/bitrate_controller/send_side_bandwidth_estimation.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_receiver.h"
#include "media_core/qos_client/hovt/mrtc/modules/utility/module.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class RtcEventLog;

// What the delay-based estimator hands the bitrate controller.
struct DelayBasedBweResult {
  bool updated = false;
  bool probe = false;
  uint32_t target_bitrate_bps = 0;
  uint32_t value_a = 0;
  uint32_t value_b = 0;
};

class BitrateController : public Module, public RtcpBandwidthObserver {
 public:
  // Told of changes when one is set (the controllers set none and poll).
  class Observer {
   public:
    virtual void OnNetworkChanged(uint32_t bitrate_bps, uint8_t fraction_loss, int64_t rtt_ms) = 0;

   protected:
    virtual ~Observer() = default;
  };

  ~BitrateController() override = default;

  // The caller owns the observer; it forwards to this controller.
  virtual std::unique_ptr<RtcpBandwidthObserver> CreateRtcpBandwidthObserver() = 0;
  virtual void SetStartBitrate(int start_bitrate_bps) = 0;
  virtual void SetMinMaxBitrate(int min_bitrate_bps, int max_bitrate_bps) = 0;
  virtual void SetBitrates(int start_bitrate_bps, int min_bitrate_bps, int max_bitrate_bps) = 0;
  virtual void ResetBitrates(int bitrate_bps, int min_bitrate_bps, int max_bitrate_bps) = 0;
  virtual void OnDelayBasedBweResult(const DelayBasedBweResult& result) = 0;
  virtual void SetFractionLoss(uint8_t fraction_q8) = 0;
  virtual void UpdatePacketLossRate(float loss_rate, float second_value) = 0;
  // False while the estimate is 0.
  virtual bool AvailableBandwidth(uint32_t* bandwidth_bps) const = 0;
  virtual uint32_t GetRecentRembBitrate() = 0;
  virtual void SetReservedBitrate(uint32_t reserved_bitrate_bps) = 0;
  // True when any value changed since the last call.
  virtual bool GetNetworkParameters(uint32_t* bitrate_bps, uint8_t* fraction_loss,
                                    int64_t* rtt_ms) = 0;
};

class BitrateControllerImpl : public BitrateController {
 public:
  static constexpr int64_t kProcessIntervalMs = 25;
  static constexpr int64_t kRembValidMs = 60000;

  // `observer` and `context` may be null.
  BitrateControllerImpl(const mrtc::Clock* clock, Observer* observer, RtcEventLog* event_log,
                        bool use_oxu_congestion_control, ServerNotifyContext* context,
                        int construction_param);
  ~BitrateControllerImpl() override;

  int64_t TimeUntilNextRun() override;
  void Process() override;

  std::unique_ptr<RtcpBandwidthObserver> CreateRtcpBandwidthObserver() override;
  void SetStartBitrate(int start_bitrate_bps) override;
  void SetMinMaxBitrate(int min_bitrate_bps, int max_bitrate_bps) override;
  void SetBitrates(int start_bitrate_bps, int min_bitrate_bps, int max_bitrate_bps) override;
  void ResetBitrates(int bitrate_bps, int min_bitrate_bps, int max_bitrate_bps) override;
  void OnDelayBasedBweResult(const DelayBasedBweResult& result) override;
  void SetFractionLoss(uint8_t fraction_q8) override;
  void UpdatePacketLossRate(float loss_rate, float second_value) override;
  bool AvailableBandwidth(uint32_t* bandwidth_bps) const override;
  uint32_t GetRecentRembBitrate() override;
  void SetReservedBitrate(uint32_t reserved_bitrate_bps) override;
  bool GetNetworkParameters(uint32_t* bitrate_bps, uint8_t* fraction_loss,
                            int64_t* rtt_ms) override;

  void OnReceivedEstimatedBitrate(uint32_t bitrate_bps) override;
  void OnReceivedRtcpReceiverReport(const std::vector<RTCPReportBlock>& report_blocks,
                                    int64_t rtt_ms, int64_t now_ms) override;

 private:
  void MaybeTriggerOnNetworkChanged();

  const mrtc::Clock* const clock_;
  Observer* const observer_;
  int64_t last_bitrate_update_ms_;
  RtcEventLog* const event_log_;
  mutable std::mutex critsect_;
  std::map<uint32_t, uint32_t> ssrc_to_last_received_extended_high_seq_num_;
  std::unique_ptr<SendSideBandwidthEstimation> bandwidth_estimation_;
  uint32_t reserved_bitrate_bps_ = 0;
  uint32_t last_bitrate_bps_ = 0;
  uint8_t last_fraction_loss_ = 0;
  int64_t last_rtt_ms_ = 0;
  uint32_t last_reserved_bitrate_bps_ = 0;
  uint32_t remb_bitrate_bps_ = 0;
  int64_t remb_update_ms_ = 0;
  ServerNotifyContext* const context_;
  const int construction_param_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_BITRATE_CONTROLLER_BITRATE_CONTROLLER_H_
