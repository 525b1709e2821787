// What the call drives send-side congestion control through. Two controllers implement it, the
// BBR-based one and the delay- and loss-based one; the transport controller builds both and
// hands out the one the `enable_bbr` switch selects. Each turns the RTP module's events (packets
// registered and sent, transport-wide feedback, receiver reports, route changes, allocation
// limits) into a target rate for the engine's observer and rates and a window for the pacer it
// owns.
//
// Implementations are thread-safe: they are called from the module process thread, the pacer
// thread, the RTCP receive path and the call's worker queue.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_INCLUDE_SEND_SIDE_CONGESTION_CONTROLLER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_INCLUDE_SEND_SIDE_CONGESTION_CONTROLLER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/call/call_stats.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/packet_feedback.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_defines.h"
#include "media_core/qos_client/hovt/mrtc/modules/utility/module.h"

namespace rtc {

class RateLimiter;

// The send path's note that a packet left the socket.
struct SentPacket {
  SentPacket() = default;
  SentPacket(int64_t packet_id, int64_t send_time_ms)
      : packet_id(packet_id), send_time_ms(send_time_ms) {}

  // The transport-wide sequence number, -1 for a packet without one.
  int64_t packet_id = -1;
  int64_t send_time_ms = -1;
};

// The path packets take: the two network ids the feedback must match and the bytes every packet
// carries on top of its RTP size.
struct NetworkRoute {
  bool connected = false;
  uint16_t local_network_id = 0;
  uint16_t remote_network_id = 0;
  int packet_overhead = 0;
};

}  // namespace rtc

namespace mrtc_qos {

class BitrateController;
class PacedSender;
class RtcpBandwidthObserver;

enum class NetworkState { kNetworkUp = 0, kNetworkDown = 1 };

class SendSideCongestionController : public CallStatsObserver,
                                     public Module,
                                     public TransportFeedbackObserver {
 public:
  // Implemented by the engine: receives every reported estimate.
  class Observer {
   public:
    // Both losses are fractions of 256.
    virtual void OnNetworkChanged(uint32_t target_bitrate_bps, uint8_t congestion_loss,
                                  uint8_t background_loss, bool congestion, int64_t rtt_ms,
                                  int64_t probing_interval_ms) = 0;

   protected:
    virtual ~Observer() = default;
  };

  ~SendSideCongestionController() override;

  // Null is ignored; an observer is added once.
  virtual void AddPacketFeedbackObserver(PacketFeedbackObserver* observer) = 0;
  virtual void RemovePacketFeedbackObserver(PacketFeedbackObserver* observer) = 0;
  virtual void SetNetworkObserver(Observer* observer) = 0;
  virtual void ClearNetworkObserver(Observer* observer) = 0;
  virtual void SetBweBitrates(int min_bitrate_bps, int start_bitrate_bps, int max_bitrate_bps) = 0;
  virtual void OnNetworkRouteChange(const rtc::NetworkRoute& network_route, int start_bitrate_bps,
                                    int min_bitrate_bps, int max_bitrate_bps) = 0;
  virtual void SignalNetworkState(NetworkState state) = 0;
  virtual void SetTransportOverhead(size_t transport_overhead_bytes_per_packet) = 0;
  virtual BitrateController* GetBitrateController() const = 0;
  // Null when the controller has none.
  virtual RtcpBandwidthObserver* GetBandwidthObserver() const = 0;
  // False while no estimate exists.
  virtual bool AvailableBandwidth(uint32_t* bandwidth_bps) const = 0;
  virtual int64_t GetPacerQueuingDelayMs() const = 0;
  virtual int64_t GetFirstPacketTimeMs() const = 0;
  virtual PacedSender* pacer() = 0;
  virtual TransportFeedbackObserver* GetTransportFeedbackObserver() = 0;
  virtual rtc::RateLimiter* GetRetransmissionRateLimiter() = 0;
  virtual void EnablePeriodicAlrProbing(bool enable) = 0;
  virtual void SetAllocatedBitrateLimits(int min_send_bitrate_bps, int max_padding_bitrate_bps,
                                         int max_total_bitrate_bps) = 0;
  virtual void OnPacketSent(const rtc::SentPacket& sent_packet) = 0;
  virtual void Reset() = 0;
  // The transport-wide loss in percent, RTT and the lost and expected packet counts behind the
  // loss; all 0 while nothing is known.
  virtual void GetTwccNetInfo(int* loss_percent, int64_t* rtt_ms, int64_t* lost_packets,
                              int64_t* expected_packets) = 0;
  // 0 when no REMB came in the last minute.
  virtual uint32_t GetRecentRembBitrate() = 0;

  // The last network figures the controller formed from feedback; each pointer may be null and
  // only the given ones are written. Losses are fractions of 255; the two downstream values
  // come from the server's last downstream report and are 0 when none is recent.
  virtual void GetNetworkLossInfo(uint32_t* bitrate_bps, uint8_t* first_flag, uint8_t* second_flag,
                                  uint8_t* loss_255, int64_t* rtt_ms, uint8_t* downstream_value_8,
                                  int64_t* downstream_value_16) const = 0;
  virtual std::vector<PacketFeedback> GetTransportFeedbackVector() const = 0;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_INCLUDE_SEND_SIDE_CONGESTION_CONTROLLER_H_
