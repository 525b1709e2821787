// The receive side of transport-wide congestion control: records the arrival time of every
// packet that carries a transport-wide sequence number and sends them back to the sender as
// transport-wide feedback through the packet router, every 50-250 ms depending on the bitrate.
// It makes no estimate of its own.
//
// Thread-safe: one lock guards the state; feedback is built under it and sent after it is
// released.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RECEIVE_SIDE_REMOTE_ESTIMATOR_PROXY_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RECEIVE_SIDE_REMOTE_ESTIMATOR_PROXY_H_

#include <cstdint>
#include <map>
#include <vector>

#include "media_core/common/base/critical_section.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/remote_bitrate_estimator.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/seq_num_unwrapper.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class PacketRouter;

namespace rtcp {
class TransportFeedback;
}

class RemoteEstimatorProxy : public RemoteBitrateEstimator {
 public:
  static constexpr int64_t kDefaultSendIntervalMs = 50;
  static constexpr int64_t kBackWindowMs = 500;
  static constexpr int64_t kMaxTimeMs = 9223372036854776;  // int64 max / 1000: in µs it fits.

  // Both must outlive the proxy; `packet_router` may be null (nothing is sent).
  RemoteEstimatorProxy(const mrtc::Clock* clock, PacketRouter* packet_router);
  ~RemoteEstimatorProxy() override;

  void OnRttUpdated(int64_t /*avg_rtt_ms*/) override {}
  void IncomingPacket(int64_t arrival_time_ms, size_t payload_size,
                      const RTPHeader& header) override;
  void RemoveStream(uint32_t /*ssrc*/) override {}
  bool LatestEstimate(std::vector<uint32_t>* ssrcs, uint32_t* bitrate_bps) const override;
  void SetMinBitrate(int /*min_bitrate_bps*/) override {}
  void Reset() override;
  void Process() override;
  int64_t TimeUntilNextProcess() override;

  // For modes 3 and 4 only: 5 % of the bitrate for feedback, held to 2176-10880 bps, which gives
  // 250 ms at low rates and 50 ms at high ones.
  void OnBitrateChanged(int bitrate_bps, int mode);

  // Since the last query: numbers expected (by the highest one seen), received and lost, and
  // the loss in whole percent; all 0 when nothing was expected.
  void GetReceiveLossStats(int* loss_percent, int64_t* lost, int64_t* expected);

  int64_t send_interval_ms() const;

 private:
  // Requires lock_.
  void OnPacketArrival(uint16_t sequence_number, int64_t arrival_time_ms);
  bool BuildFeedbackPacket(rtcp::TransportFeedback* feedback_packet);

  const mrtc::Clock* const clock_;
  PacketRouter* const feedback_sender_;
  int64_t last_process_time_ms_;

  rtc::CriticalSection lock_;
  uint32_t media_ssrc_;
  uint8_t feedback_sequence_;
  SeqNumUnwrapper unwrapper_;
  int64_t window_start_seq_;
  std::map<int64_t, int64_t> packet_arrival_times_;
  int64_t send_interval_ms_;
  int64_t packets_received_;
  int64_t highest_seq_;
  int64_t last_query_highest_seq_;
  int64_t last_query_packets_received_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RECEIVE_SIDE_REMOTE_ESTIMATOR_PROXY_H_
