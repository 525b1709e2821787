/*
 * Feeds receiver estimates, receiver reports, delay-based results and configured limits into one
 * send-side bandwidth estimator, and tells the observer when the outcome changes. The estimator
 * and the last reported values are guarded by `critsect_`. The notifying methods change the
 * estimator in an inner scope, release the lock and then call MaybeTriggerOnNetworkChanged, which
 * takes the same non-recursive mutex again; calling it inside that scope would deadlock.
 */
#include "media_core/qos_client/hovt/mrtc/modules/bitrate_controller/bitrate_controller.h"

#include <algorithm>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {
namespace {

// Forwards RTCP callbacks to the controller through a plain pointer, so the controller must
// outlive every observer it creates.
class RtcpBandwidthObserverImpl : public RtcpBandwidthObserver {
 public:
  explicit RtcpBandwidthObserverImpl(BitrateControllerImpl* owner) : owner_(owner) {}
  void OnReceivedEstimatedBitrate(uint32_t bitrate_bps) override {
    owner_->OnReceivedEstimatedBitrate(bitrate_bps);
  }
  void OnReceivedRtcpReceiverReport(const std::vector<RTCPReportBlock>& report_blocks,
                                    int64_t rtt_ms, int64_t now_ms) override {
    owner_->OnReceivedRtcpReceiverReport(report_blocks, rtt_ms, now_ms);
  }

 private:
  BitrateControllerImpl* const owner_;
};

}  // namespace

BitrateControllerImpl::BitrateControllerImpl(const mrtc::Clock* clock, Observer* observer,
                                             RtcEventLog* event_log,
                                             bool use_oxu_congestion_control,
                                             ServerNotifyContext* context, int construction_param)
    : clock_(clock),
      observer_(observer),
      last_bitrate_update_ms_(clock->TimeInMilliseconds()),
      event_log_(event_log),
      bandwidth_estimation_(std::make_unique<SendSideBandwidthEstimation>(
          clock, event_log, use_oxu_congestion_control, context, construction_param)),
      context_(context),
      construction_param_(construction_param) {}

BitrateControllerImpl::~BitrateControllerImpl() = default;

int64_t BitrateControllerImpl::TimeUntilNextRun() {
  // An overdue run gives a negative difference, which is returned as 0, meaning run now.
  return std::max<int64_t>(
      0, kProcessIntervalMs - (clock_->TimeInMilliseconds() - last_bitrate_update_ms_));
}

// Lets the estimate move with time even when no report arrives. The run time is stored last, so
// the next interval counts from this run's start.
void BitrateControllerImpl::Process() {
  const int64_t now_ms = clock_->TimeInMilliseconds();
  {
    std::lock_guard<std::mutex> lock(critsect_);
    bandwidth_estimation_->UpdateEstimate(now_ms);
  }
  MaybeTriggerOnNetworkChanged();
  last_bitrate_update_ms_ = now_ms;
}

std::unique_ptr<RtcpBandwidthObserver> BitrateControllerImpl::CreateRtcpBandwidthObserver() {
  return std::make_unique<RtcpBandwidthObserverImpl>(this);
}

void BitrateControllerImpl::SetStartBitrate(int start_bitrate_bps) {
  {
    std::lock_guard<std::mutex> lock(critsect_);
    bandwidth_estimation_->SetSendBitrate(start_bitrate_bps);
  }
  MaybeTriggerOnNetworkChanged();
}

void BitrateControllerImpl::SetMinMaxBitrate(int min_bitrate_bps, int max_bitrate_bps) {
  {
    std::lock_guard<std::mutex> lock(critsect_);
    bandwidth_estimation_->SetMinMaxBitrate(min_bitrate_bps, max_bitrate_bps);
  }
  MaybeTriggerOnNetworkChanged();
}

void BitrateControllerImpl::SetBitrates(int start_bitrate_bps, int min_bitrate_bps,
                                        int max_bitrate_bps) {
  {
    std::lock_guard<std::mutex> lock(critsect_);
    bandwidth_estimation_->SetBitrates(start_bitrate_bps, min_bitrate_bps, max_bitrate_bps);
  }
  MaybeTriggerOnNetworkChanged();
}

void BitrateControllerImpl::ResetBitrates(int bitrate_bps, int min_bitrate_bps,
                                          int max_bitrate_bps) {
  {
    std::lock_guard<std::mutex> lock(critsect_);
    // A fresh estimator drops everything the old one had learned. The reserved bitrate, the stored
    // receiver estimate and the per-stream sequence numbers live in this class and survive the
    // reset.
    bandwidth_estimation_ = std::make_unique<SendSideBandwidthEstimation>(
        clock_, event_log_, context_, construction_param_);
    bandwidth_estimation_->SetBitrates(bitrate_bps, min_bitrate_bps, max_bitrate_bps);
    HOVT_LOG(LS_VERBOSE) << "BitrateControllerImpl::ResetBitrates "
                         << " bitrate_bps " << bitrate_bps << " min_bitrate_bps " << min_bitrate_bps
                         << " max_bitrate_bps " << max_bitrate_bps;
  }
  MaybeTriggerOnNetworkChanged();
}

void BitrateControllerImpl::OnDelayBasedBweResult(const DelayBasedBweResult& result) {
  if (!result.updated) return;
  {
    std::lock_guard<std::mutex> lock(critsect_);
    bandwidth_estimation_->UpdateDelayBasedEstimate(
        clock_->TimeInMilliseconds(), result.target_bitrate_bps, result.value_a, result.value_b);
    // A probe result also sets the send bitrate directly, in addition to updating the delay-based
    // estimate.
    if (result.probe) {
      bandwidth_estimation_->SetSendBitrate(static_cast<int>(result.target_bitrate_bps));
    }
  }
  MaybeTriggerOnNetworkChanged();
}

// Does not notify the observer; any effect on the estimate shows up at the next call that does, at
// the latest the next Process.
void BitrateControllerImpl::SetFractionLoss(uint8_t fraction_q8) {
  std::lock_guard<std::mutex> lock(critsect_);
  bandwidth_estimation_->SetFractionLoss(fraction_q8);
}

void BitrateControllerImpl::UpdatePacketLossRate(float loss_rate, float /*second_value*/) {
  std::lock_guard<std::mutex> lock(critsect_);
  bandwidth_estimation_->UpdatePacketLossRate(loss_rate, clock_->TimeInMilliseconds());
}

// Returns false and leaves the output unwritten while there is no estimate. It does not touch the
// last reported values, so polling it cannot hide a change from the observer.
bool BitrateControllerImpl::AvailableBandwidth(uint32_t* bandwidth_bps) const {
  std::lock_guard<std::mutex> lock(critsect_);
  uint32_t bitrate = 0;
  uint8_t loss = 0, report_loss = 0;
  int64_t rtt = 0;
  bandwidth_estimation_->CurrentEstimate(&bitrate, &loss, &report_loss, &rtt);
  if (bitrate == 0) return false;
  // Taking the smaller value keeps the unsigned subtraction from wrapping: 300000 with 400000
  // reserved gives 0, which is then raised to the minimum bitrate.
  bitrate -= std::min(bitrate, reserved_bitrate_bps_);
  *bandwidth_bps = std::max(bitrate, bandwidth_estimation_->GetMinBitrate());
  return true;
}

uint32_t BitrateControllerImpl::GetRecentRembBitrate() {
  std::lock_guard<std::mutex> lock(critsect_);
  // An estimate older than the validity period is cleared, so callers see 0 until a new one
  // arrives.
  if (remb_update_ms_ > 0 && clock_->TimeInMilliseconds() - remb_update_ms_ > kRembValidMs) {
    remb_bitrate_bps_ = 0;
  }
  return remb_bitrate_bps_;
}

void BitrateControllerImpl::SetReservedBitrate(uint32_t reserved_bitrate_bps) {
  {
    std::lock_guard<std::mutex> lock(critsect_);
    reserved_bitrate_bps_ = reserved_bitrate_bps;
  }
  MaybeTriggerOnNetworkChanged();
}

// Reports whether anything changed since the last call and records the new values. A second call
// without new input returns false, so any other caller would use up a change that the observer
// then never hears about.
bool BitrateControllerImpl::GetNetworkParameters(uint32_t* bitrate_bps, uint8_t* fraction_loss,
                                                 int64_t* rtt_ms) {
  std::lock_guard<std::mutex> lock(critsect_);
  uint8_t loss = 0, report_loss = 0;
  bandwidth_estimation_->CurrentEstimate(bitrate_bps, &loss, &report_loss, rtt_ms);
  *bitrate_bps -= std::min(*bitrate_bps, reserved_bitrate_bps_);
  *bitrate_bps = std::max(*bitrate_bps, bandwidth_estimation_->GetMinBitrate());
  *fraction_loss = report_loss;
  const bool changed = *bitrate_bps != last_bitrate_bps_ || loss != last_fraction_loss_ ||
                       *rtt_ms != last_rtt_ms_ ||
                       last_reserved_bitrate_bps_ != reserved_bitrate_bps_;
  if (changed) {
    last_bitrate_bps_ = *bitrate_bps;
    last_fraction_loss_ = loss;
    last_rtt_ms_ = *rtt_ms;
    last_reserved_bitrate_bps_ = reserved_bitrate_bps_;
  }
  return changed;
}

void BitrateControllerImpl::MaybeTriggerOnNetworkChanged() {
  // Returning here leaves the recorded values as they are.
  if (observer_ == nullptr) return;
  uint32_t bitrate = 0;
  uint8_t fraction_loss = 0;
  int64_t rtt = 0;
  if (GetNetworkParameters(&bitrate, &fraction_loss, &rtt)) {
    // Called without the lock held, so the observer may call back into the controller.
    observer_->OnNetworkChanged(bitrate, fraction_loss, rtt);
  }
}

void BitrateControllerImpl::OnReceivedEstimatedBitrate(uint32_t bitrate_bps) {
  {
    std::lock_guard<std::mutex> lock(critsect_);
    const int64_t now_ms = clock_->TimeInMilliseconds();
    bandwidth_estimation_->UpdateReceiverEstimate(now_ms, bitrate_bps);
    remb_bitrate_bps_ = bitrate_bps;
    remb_update_ms_ = now_ms;
  }
  MaybeTriggerOnNetworkChanged();
}

// Averages the loss fractions of all streams, weighted by the packets each one advanced since its
// last report. With 100 packets at 26/256 and 300 at 10/256, the sum is 5600 and (5600 + 200) /
// 400 gives 14. An empty report is ignored.
void BitrateControllerImpl::OnReceivedRtcpReceiverReport(
    const std::vector<RTCPReportBlock>& report_blocks, int64_t rtt_ms, int64_t now_ms) {
  if (report_blocks.empty()) return;
  {
    std::lock_guard<std::mutex> lock(critsect_);
    int64_t weighted = 0;
    int64_t total = 0;
    for (const RTCPReportBlock& block : report_blocks) {
      auto it = ssrc_to_last_received_extended_high_seq_num_.find(block.source_ssrc);
      const int64_t previous = it != ssrc_to_last_received_extended_high_seq_num_.end()
                                   ? static_cast<int64_t>(it->second)
                                   : 0;
      // A stream seen for the first time contributes nothing.
      const int64_t packets =
          it != ssrc_to_last_received_extended_high_seq_num_.end()
              ? static_cast<int64_t>(block.extended_highest_sequence_number) - previous
              : 0;
      weighted += packets * block.fraction_lost;
      total += packets;
      // Stored before the checks below, so even a rejected report becomes the baseline for the
      // next one.
      ssrc_to_last_received_extended_high_seq_num_[block.source_ssrc] =
          block.extended_highest_sequence_number;
    }
    if (total < 0) {
      HOVT_LOG(LS_WARNING) << "Received report block where extended high sequence number goes "
                              "backwards, ignoring.";
      return;
    }
    // Half the total is added for rounding. The total is 0 when every stream is new, and the
    // estimator then receives zero loss over zero packets.
    const int64_t aggregate = total == 0 ? 0 : (weighted + total / 2) / total;
    // A stream that went backwards has a negative weight and can push the average past 8 bits: -50
    // packets at 0 with 100 at 200 gives 20000 / 50 = 400, which is dropped.
    if (aggregate >= 256) return;
    bandwidth_estimation_->UpdateReceiverBlock(static_cast<uint8_t>(aggregate), rtt_ms,
                                               static_cast<int>(total), now_ms);
  }
  MaybeTriggerOnNetworkChanged();
}

}  // namespace mrtc_qos
