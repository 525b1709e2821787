// The receive side's congestion control, owned by the call: packets with a transport-wide
// sequence number go to the remote estimator proxy, which sends transport-wide feedback; the
// others go to a receive-side estimator (single-stream at first, absolute-send-time once packets
// carry that extension), which reports REMB through the packet router. Its periodic work also
// runs the engine's watchdog over long-pending operations.
//
// Thread-safe: the wrapper and the proxy each have one lock; packets come from the receive
// path, Process from the module process thread, the interval update from the call's worker.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RECEIVE_SIDE_RECEIVE_SIDE_CONGESTION_CONTROLLER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RECEIVE_SIDE_RECEIVE_SIDE_CONGESTION_CONTROLLER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media_core/common/base/critical_section.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/receive_side/remote_estimator_proxy.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/remote_bitrate_estimator.h"
#include "media_core/qos_client/hovt/mrtc/modules/utility/module.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class PacketRouter;
class RemoteBitrateObserver;

class ReceiveSideCongestionController : public Module {
 public:
  // Runs one of the receive-side estimators and switches between them by the header
  // extensions it sees.
  class WrappingBitrateEstimator : public RemoteBitrateEstimator {
   public:
    // Both must outlive the wrapper; `observer` may be null.
    WrappingBitrateEstimator(RemoteBitrateObserver* observer, const mrtc::Clock* clock);
    ~WrappingBitrateEstimator() override;

    void OnRttUpdated(int64_t avg_rtt_ms) override;
    void IncomingPacket(int64_t arrival_time_ms, size_t payload_size,
                        const RTPHeader& header) override;
    void RemoveStream(uint32_t ssrc) override;
    bool LatestEstimate(std::vector<uint32_t>* ssrcs, uint32_t* bitrate_bps) const override;
    void SetMinBitrate(int min_bitrate_bps) override;
    void Process() override;
    int64_t TimeUntilNextProcess() override;

    bool using_absolute_send_time() const;

    static constexpr int kTimeOffsetSwitchThreshold = 30;

   private:
    // Requires crit_sect_.
    void PickEstimatorFromHeader(const RTPHeader& header);
    void PickEstimator();

    RemoteBitrateObserver* const observer_;
    const mrtc::Clock* const clock_;
    rtc::CriticalSection crit_sect_;
    std::unique_ptr<RemoteBitrateEstimator> rbe_;
    bool using_absolute_send_time_;
    uint32_t packets_since_absolute_send_time_;
    int min_bitrate_bps_;
  };

  static constexpr int64_t kWatchdogIntervalMs = 2000;
  static constexpr int64_t kLongPendingMs = 500;
  static constexpr int64_t kPendingDropMs = 7000;

  // Both must outlive the controller; `packet_router` may be null (no REMB, no feedback).
  ReceiveSideCongestionController(const mrtc::Clock* clock, PacketRouter* packet_router);
  ~ReceiveSideCongestionController() override;

  void OnRttUpdated(int64_t avg_rtt_ms);
  void OnReceivedPacket(int64_t arrival_time_ms, size_t payload_size, const RTPHeader& header);
  // The proxy for send-side estimation, else the wrapper.
  RemoteBitrateEstimator* GetRemoteEstimator(bool send_side_bwe);
  void UpdateFeedbackInterval(int bitrate_bps, int mode);
  void GetReceiveLossStats(int* loss_percent, int64_t* lost, int64_t* expected);

  // Module.
  int64_t TimeUntilNextRun() override;
  void Process() override;

 private:
  void RunWatchdog(int64_t now_ms);

  const mrtc::Clock* const clock_;
  WrappingBitrateEstimator remote_bitrate_estimator_;
  RemoteEstimatorProxy remote_estimator_proxy_;
  int64_t last_watchdog_ms_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RECEIVE_SIDE_RECEIVE_SIDE_CONGESTION_CONTROLLER_H_
