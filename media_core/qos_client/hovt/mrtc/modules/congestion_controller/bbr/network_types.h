// The records the BBR network controller exchanges with its shell. Times and durations are
// microseconds (kPlusInfinity is plus infinity, -kPlusInfinity minus infinity), sizes bytes,
// rates bits per second.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_NETWORK_TYPES_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_NETWORK_TYPES_H_

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace mrtc_qos {

class ServerNotifyContext;

namespace bbr {

constexpr int64_t kPlusInfinity = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinusInfinity = -kPlusInfinity;

struct TargetRateConstraints {
  int64_t at_time = kPlusInfinity;
  std::optional<int64_t> min_data_rate;
  std::optional<int64_t> max_data_rate;
  std::optional<int64_t> starting_rate;
};

struct NetworkControllerConfig {
  TargetRateConstraints constraints;
  ServerNotifyContext* context = nullptr;
};

struct NetworkAvailability {
  int64_t at_time = kPlusInfinity;
  bool network_available = false;
};

struct NetworkRouteChange {
  int64_t at_time = kPlusInfinity;
  TargetRateConstraints constraints;
};

struct ProcessInterval {
  int64_t at_time = kPlusInfinity;
};

struct SentPacket {
  int64_t send_time = kPlusInfinity;
  int64_t size = 0;
  int64_t sequence_number = 0;
  int64_t data_in_flight = 0;
};

struct PacketResult {
  SentPacket sent_packet;
  // kPlusInfinity for a packet reported lost.
  int64_t receive_time = kPlusInfinity;

  bool IsReceived() const { return receive_time != kPlusInfinity; }
};

struct TransportPacketsFeedback {
  int64_t feedback_time = kPlusInfinity;
  int64_t data_in_flight = 0;
  int64_t prior_in_flight = 0;
  std::vector<PacketResult> packet_feedbacks;
  uint8_t feedback_sequence = 0;
  std::vector<int64_t> extra_values;

  // Acknowledged packets, lost packets and all of them, each in feedback order.
  std::vector<PacketResult> ReceivedWithSendInfo() const;
  std::vector<PacketResult> LostWithSendInfo() const;
  std::vector<PacketResult> PacketsWithFeedback() const;
};

struct NetworkEstimate {
  int64_t at_time = kPlusInfinity;
  int64_t bandwidth = 0;
  int64_t round_trip_time = 0;
  int64_t bwe_period = 0;
  float loss_rate_ratio = 0.0f;
  float loss_255 = 0.0f;
  int32_t feedback_packet_rtt_ms = 0;
};

struct TargetTransferRate {
  int64_t at_time = kPlusInfinity;
  NetworkEstimate network_estimate;
  int64_t target_rate = 0;
};

struct PacerConfig {
  int64_t at_time = kPlusInfinity;
  int64_t data_window = 0;
  int64_t time_window = 0;
  int64_t pad_window = 0;

  // data_window per time_window, in bits per second.
  int64_t data_rate() const;
  int64_t pad_rate() const;
};

struct ProbeClusterConfig {
  int64_t at_time = kPlusInfinity;
  int64_t target_data_rate = 0;
  int64_t target_duration = 0;
};

struct NetworkControlUpdate {
  std::optional<int64_t> congestion_window;
  std::optional<PacerConfig> pacer_config;
  std::vector<ProbeClusterConfig> probe_cluster_configs;
  std::optional<TargetTransferRate> target_rate;
  std::optional<int64_t> bandwidth_estimate;
  double pacing_gain = 1.0;
};

}  // namespace bbr
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_NETWORK_TYPES_H_
