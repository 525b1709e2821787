/*
 * Sorts received RTP packets between two bandwidth estimation paths and forwards queries and
 * settings to the path that owns them. The choice is made packet by packet in OnReceivedPacket, so
 * packets of one stream may go either way. Inside the wrapper a second choice, made from the
 * header before the packet is counted, decides which receive-side estimator is live; switching
 * discards the old one and carries over the minimum bitrate. Process drives the wrapper and then
 * the watchdog, which keeps its own slower interval.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/receive_side/receive_side_congestion_controller.h"

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/pending_operation_registry.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/bwe_defines.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/remote_bitrate_estimator_abs_send_time.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/remote_bitrate_estimator_single_stream.h"

namespace mrtc_qos {

using WrappingBitrateEstimator = ReceiveSideCongestionController::WrappingBitrateEstimator;

// The first estimator is built here rather than through PickEstimator, so min_bitrate_bps_ is
// merely remembered at this point and first applied at a switch.
WrappingBitrateEstimator::WrappingBitrateEstimator(RemoteBitrateObserver* observer,
                                                   const mrtc::Clock* clock)
    : observer_(observer),
      clock_(clock),
      rbe_(new RemoteBitrateEstimatorSingleStream(observer, clock)),
      using_absolute_send_time_(false),
      packets_since_absolute_send_time_(0),
      min_bitrate_bps_(static_cast<int>(kCongestionControllerMinBitrateBps)) {}

WrappingBitrateEstimator::~WrappingBitrateEstimator() = default;

void WrappingBitrateEstimator::OnRttUpdated(int64_t avg_rtt_ms) {
  rtc::CritScope cs(&crit_sect_);
  rbe_->OnRttUpdated(avg_rtt_ms);
}

void WrappingBitrateEstimator::IncomingPacket(int64_t arrival_time_ms, size_t payload_size,
                                              const RTPHeader& header) {
  rtc::CritScope cs(&crit_sect_);
  // Must come before the call below: a packet that triggers a switch is already measured by the
  // new estimator. One lock spans both steps, so no other thread meets rbe_ halfway through a
  // replacement.
  PickEstimatorFromHeader(header);
  rbe_->IncomingPacket(arrival_time_ms, payload_size, header);
}

void WrappingBitrateEstimator::RemoveStream(uint32_t ssrc) {
  rtc::CritScope cs(&crit_sect_);
  rbe_->RemoveStream(ssrc);
}

bool WrappingBitrateEstimator::LatestEstimate(std::vector<uint32_t>* ssrcs,
                                              uint32_t* bitrate_bps) const {
  rtc::CritScope cs(&crit_sect_);
  return rbe_->LatestEstimate(ssrcs, bitrate_bps);
}

void WrappingBitrateEstimator::SetMinBitrate(int min_bitrate_bps) {
  rtc::CritScope cs(&crit_sect_);
  rbe_->SetMinBitrate(min_bitrate_bps);
  // Kept so that PickEstimator can give the same floor to a later estimator.
  min_bitrate_bps_ = min_bitrate_bps;
}

void WrappingBitrateEstimator::Process() {
  rtc::CritScope cs(&crit_sect_);
  rbe_->Process();
}

int64_t WrappingBitrateEstimator::TimeUntilNextProcess() {
  rtc::CritScope cs(&crit_sect_);
  return rbe_->TimeUntilNextProcess();
}

bool WrappingBitrateEstimator::using_absolute_send_time() const {
  rtc::CritScope cs(&crit_sect_);
  return using_absolute_send_time_;
}

void WrappingBitrateEstimator::PickEstimatorFromHeader(const RTPHeader& header) {
  if (header.extension.has_absolute_send_time) {
    if (!using_absolute_send_time_) {
      HOVT_LOG(LS_INFO) << "WrappingBitrateEstimator: Switching to absolute send time RBE.";
      // Set before PickEstimator, which reads this flag to decide what to build.
      using_absolute_send_time_ = true;
      PickEstimator();
    }
    // Starting again from zero means the threshold counts consecutive packets without the
    // extension, not a total.
    packets_since_absolute_send_time_ = 0;
  } else if (using_absolute_send_time_) {
    // A few packets without the extension (audio, retransmissions) do not mean the sender
    // stopped writing it.
    ++packets_since_absolute_send_time_;
    // With the threshold at 30, the 29th such packet in a row changes nothing and the 30th
    // switches back.
    if (packets_since_absolute_send_time_ >= kTimeOffsetSwitchThreshold) {
      HOVT_LOG(LS_INFO) << "WrappingBitrateEstimator: Switching to transmission "
                        << "time offset RBE.";
      using_absolute_send_time_ = false;
      PickEstimator();
    }
  }
}

// Requires crit_sect_. The new estimator starts without the streams and measurements of the old
// one, so estimates have to build up again after a switch.
void WrappingBitrateEstimator::PickEstimator() {
  if (using_absolute_send_time_) {
    rbe_.reset(new RemoteBitrateEstimatorAbsSendTime(observer_, clock_));
  } else {
    rbe_.reset(new RemoteBitrateEstimatorSingleStream(observer_, clock_));
  }
  rbe_->SetMinBitrate(min_bitrate_bps_);
}

// The router serves both paths, as the wrapper's observer and as the proxy's way out. Starting the
// watchdog time at construction puts the first sweep at least kWatchdogIntervalMs later.
ReceiveSideCongestionController::ReceiveSideCongestionController(const mrtc::Clock* clock,
                                                                 PacketRouter* packet_router)
    : clock_(clock),
      remote_bitrate_estimator_(packet_router, clock),
      remote_estimator_proxy_(clock, packet_router),
      last_watchdog_ms_(clock->TimeInMilliseconds()) {}

ReceiveSideCongestionController::~ReceiveSideCongestionController() = default;

void ReceiveSideCongestionController::OnRttUpdated(int64_t avg_rtt_ms) {
  remote_bitrate_estimator_.OnRttUpdated(avg_rtt_ms);
}

void ReceiveSideCongestionController::OnReceivedPacket(int64_t arrival_time_ms, size_t payload_size,
                                                       const RTPHeader& header) {
  if (header.extension.has_transport_sequence_number) {
    remote_estimator_proxy_.IncomingPacket(arrival_time_ms, payload_size, header);
  } else {
    remote_bitrate_estimator_.IncomingPacket(arrival_time_ms, payload_size, header);
  }
}

// The returned pointer refers to a member, so it is valid for as long as the controller lives and
// must not be deleted.
RemoteBitrateEstimator* ReceiveSideCongestionController::GetRemoteEstimator(bool send_side_bwe) {
  if (send_side_bwe) return &remote_estimator_proxy_;
  return &remote_bitrate_estimator_;
}

void ReceiveSideCongestionController::UpdateFeedbackInterval(int bitrate_bps, int mode) {
  remote_estimator_proxy_.OnBitrateChanged(bitrate_bps, mode);
}

void ReceiveSideCongestionController::GetReceiveLossStats(int* loss_percent, int64_t* lost,
                                                          int64_t* expected) {
  remote_estimator_proxy_.GetReceiveLossStats(loss_percent, lost, expected);
}

// The wrapper alone sets the schedule; the proxy needs no turn here because its feedback goes out
// as packets arrive.
int64_t ReceiveSideCongestionController::TimeUntilNextRun() {
  return remote_bitrate_estimator_.TimeUntilNextProcess();
}

void ReceiveSideCongestionController::Process() {
  remote_bitrate_estimator_.Process();
  RunWatchdog(clock_->TimeInMilliseconds());
}

void ReceiveSideCongestionController::RunWatchdog(int64_t now_ms) {
  // Returning without touching last_watchdog_ms_ lets frequent Process calls add up to the
  // interval.
  if (now_ms - last_watchdog_ms_ < kWatchdogIntervalMs) return;
  std::string text;
  PendingOperationRegistry::Instance().Visit([&](const PendingOperationRegistry::Entry& entry) {
    const int64_t pending_ms = now_ms - entry.start_ms;
    if (pending_ms >= kLongPendingMs) {
      text += "[ func:" + entry.name + " tm:" + std::to_string(pending_ms) + "]";
    }
    // The result tells the registry whether to keep the entry. One pending 600 ms is reported and
    // kept; one at 8000 ms is reported a last time and dropped, which stops it filling the log.
    return pending_ms <= kPendingDropMs;
  });
  // Logged after the registry's lock is released.
  if (!text.empty()) HOVT_LOG(LS_WARNING) << "Long pending: " << text;
  last_watchdog_ms_ = now_ms;
}

}  // namespace mrtc_qos
