// What a network controller offers its shell: it takes the events of the connection as network
// control records and answers each with the update the shell applies (rates, window, probes).
// Times are microseconds, rates bits per second, sizes bytes.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_NETWORK_CONTROLLER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_NETWORK_CONTROLLER_H_

#include <cstdint>
#include <memory>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/network_types.h"

namespace mrtc_qos {

class NetworkControllerInterface {
 public:
  virtual ~NetworkControllerInterface() = default;

  virtual bbr::NetworkControlUpdate OnNetworkAvailability(bbr::NetworkAvailability msg) = 0;
  virtual bbr::NetworkControlUpdate OnNetworkRouteChange(bbr::NetworkRouteChange msg) = 0;
  virtual bbr::NetworkControlUpdate OnProcessInterval(bbr::ProcessInterval msg) = 0;
  virtual bbr::NetworkControlUpdate OnRoundTripTimeUpdate(int64_t receive_time,
                                                          int64_t round_trip_time,
                                                          bool smoothed) = 0;
  virtual bbr::NetworkControlUpdate OnSentPacket(bbr::SentPacket msg) = 0;
  virtual bbr::NetworkControlUpdate OnStreamsConfig(int64_t at_time) = 0;
  virtual bbr::NetworkControlUpdate OnTargetRateConstraints(bbr::TargetRateConstraints msg) = 0;
  virtual bbr::NetworkControlUpdate OnTransportLossReport(int64_t receive_time, int64_t start_time,
                                                          int64_t end_time, int64_t packets_lost,
                                                          int64_t packets_received) = 0;
  virtual bbr::NetworkControlUpdate OnTransportPacketsFeedback(
      const bbr::TransportPacketsFeedback& msg) = 0;

  virtual int64_t GetMinRtt() const = 0;
  // The smallest per-packet RTT of the last feedback.
  virtual int64_t GetFeedbackPacketRtt() const = 0;
  virtual int GetLossRatePercent() const = 0;
  virtual int GetFeedbackLossPercent() const = 0;
  virtual int64_t GetLastLostPackets() const = 0;
  virtual int64_t GetLastExpectedPackets() const = 0;
  // At least 50000 bps.
  virtual int64_t GetPredictedFeedbackBandwidth() const = 0;
  virtual void SetStartBitrate(int start_bitrate_bps) = 0;
};

class NetworkControllerFactoryInterface {
 public:
  virtual ~NetworkControllerFactoryInterface() = default;
  virtual std::unique_ptr<NetworkControllerInterface> Create(
      bbr::NetworkControllerConfig config) = 0;
  // How often the controller wants OnProcessInterval, in microseconds.
  virtual int64_t GetProcessInterval() const = 0;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_NETWORK_CONTROLLER_H_
