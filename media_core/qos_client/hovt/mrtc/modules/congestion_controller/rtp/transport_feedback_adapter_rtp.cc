#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/transport_feedback_adapter_rtp.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace mrtc_qos {

TransportFeedbackAdapterRtp::TransportFeedbackAdapterRtp(const mrtc::Clock* clock)
    : clock_(clock), send_time_history_(clock, kSendTimeHistoryWindowMs) {}

void TransportFeedbackAdapterRtp::AddPacket(uint32_t ssrc, uint16_t sequence_number, size_t length,
                                            const PacingInfo& pacing_info) {
  send_time_history_.AddAndRemoveOld(PacketFeedback(clock_->TimeInMilliseconds(), sequence_number,
                                                    length, local_net_id_, remote_net_id_,
                                                    pacing_info));
  std::lock_guard<std::mutex> lock(observers_lock_);
  for (PacketFeedbackObserver* observer : observers_)
    observer->OnPacketAdded(ssrc, sequence_number);
}

std::optional<bbr::SentPacket> TransportFeedbackAdapterRtp::ProcessSentPacket(
    const rtc::SentPacket& sent_packet) {
  const uint16_t sequence_number = static_cast<uint16_t>(sent_packet.packet_id);
  if (!send_time_history_.OnSentPacket(sequence_number, sent_packet.send_time_ms)) {
    return std::nullopt;
  }
  const std::optional<PacketFeedback> packet = send_time_history_.GetPacket(sequence_number);
  if (!packet) return std::nullopt;
  bbr::SentPacket msg;
  msg.send_time = packet->send_time_ms * 1000;
  msg.size = static_cast<int64_t>(packet->payload_size);
  msg.sequence_number = packet->long_sequence_number;
  msg.data_in_flight = GetOutstandingData();
  return msg;
}

std::vector<PacketFeedback> TransportFeedbackAdapterRtp::GetPacketFeedbackVector(
    const rtcp::TransportFeedback& feedback) {
  const int64_t base_us = feedback.GetBaseTimeUs();
  if (last_timestamp_us_ == -1) {
    current_offset_ms_ = clock_->TimeInMilliseconds();
  } else {
    // The reference time wraps every 2^24 ticks of 64 ms: take the short way round.
    int64_t delta = base_us - last_timestamp_us_;
    const int64_t wrap = rtcp::TransportFeedback::kTimeWrapPeriodUs;
    if (std::llabs(delta - wrap) < std::llabs(delta)) {
      delta -= wrap;
    } else if (std::llabs(delta + wrap) < std::llabs(delta)) {
      delta += wrap;
    }
    current_offset_ms_ += delta / 1000;
  }
  last_timestamp_us_ = base_us;

  std::vector<PacketFeedback> out;
  if (feedback.GetPacketStatusCount() == 0) return out;
  size_t failed = 0;
  uint16_t sequence_number = feedback.GetBaseSequence();
  int64_t offset_us = 0;
  auto take = [&](uint16_t seq, int64_t arrival_ms) {
    PacketFeedback packet;
    packet.sequence_number = seq;
    packet.arrival_time_ms = arrival_ms;
    if (!send_time_history_.GetFeedback(&packet, arrival_ms != PacketFeedback::kNotReceived)) {
      ++failed;
      return;
    }
    if (packet.local_net_id == local_net_id_ && packet.remote_net_id == remote_net_id_) {
      out.push_back(packet);
    }
  };
  for (const rtcp::TransportFeedback::ReceivedPacket& received : feedback.GetReceivedPackets()) {
    for (; sequence_number != received.sequence_number(); ++sequence_number) {
      take(sequence_number, PacketFeedback::kNotReceived);
    }
    offset_us += received.delta_us();
    take(sequence_number, current_offset_ms_ + offset_us / 1000);
    ++sequence_number;
  }
  if (failed > 0) {
    HOVT_LOG(LS_WARNING) << "Failed to lookup send time for " << failed << " packet"
                         << (failed > 1 ? "s" : "") << ". Send time history too small?";
  }
  return out;
}

std::optional<bbr::TransportPacketsFeedback> TransportFeedbackAdapterRtp::ProcessTransportFeedback(
    const rtcp::TransportFeedback& feedback) {
  const int64_t feedback_time_ms = clock_->TimeInMilliseconds();
  HOVT_LOG(LS_VERBOSE) << " BBRBW acktime "
                       << " feedback_time_ms " << feedback_time_ms;
  const int64_t prior_in_flight = GetOutstandingData();

  std::vector<PacketFeedback> vector = GetPacketFeedbackVector(feedback);
  last_packet_feedback_vector_ = vector;
  {
    std::lock_guard<std::mutex> lock(observers_lock_);
    for (PacketFeedbackObserver* observer : observers_) observer->OnPacketFeedbackVector(vector);
  }
  if (vector.empty()) return std::nullopt;

  std::sort(vector.begin(), vector.end(), [](const PacketFeedback& a, const PacketFeedback& b) {
    return std::tie(a.arrival_time_ms, a.send_time_ms, a.long_sequence_number) <
           std::tie(b.arrival_time_ms, b.send_time_ms, b.long_sequence_number);
  });
  bbr::TransportPacketsFeedback msg;
  msg.feedback_time = feedback_time_ms * 1000;
  msg.prior_in_flight = prior_in_flight;
  msg.data_in_flight = GetOutstandingData();
  msg.feedback_sequence = feedback.GetFeedbackSequenceNumber();
  for (const PacketFeedback& packet : vector) {
    bbr::PacketResult result;
    result.sent_packet.send_time =
        packet.send_time_ms >= 0 ? packet.send_time_ms * 1000 : bbr::kPlusInfinity;
    result.sent_packet.size = static_cast<int64_t>(packet.payload_size);
    result.sent_packet.sequence_number = packet.long_sequence_number;
    if (packet.arrival_time_ms != PacketFeedback::kNotReceived) {
      result.receive_time = packet.arrival_time_ms * 1000;
    }
    msg.packet_feedbacks.push_back(result);
  }
  HOVT_LOG(LS_VERBOSE) << " BBRBW acktime "
                       << " msg.feedback_time " << feedback_time_ms;
  return msg;
}

int64_t TransportFeedbackAdapterRtp::GetOutstandingData() const {
  return send_time_history_.GetOutstandingBytes();
}

void TransportFeedbackAdapterRtp::SetNetworkIds(uint16_t local_id, uint16_t remote_id) {
  local_net_id_ = local_id;
  remote_net_id_ = remote_id;
}

std::vector<PacketFeedback> TransportFeedbackAdapterRtp::GetTransportFeedbackVector() const {
  return last_packet_feedback_vector_;
}

void TransportFeedbackAdapterRtp::RegisterPacketFeedbackObserver(PacketFeedbackObserver* observer) {
  if (observer == nullptr) return;
  std::lock_guard<std::mutex> lock(observers_lock_);
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
    observers_.push_back(observer);
  }
}

void TransportFeedbackAdapterRtp::DeRegisterPacketFeedbackObserver(
    PacketFeedbackObserver* observer) {
  std::lock_guard<std::mutex> lock(observers_lock_);
  auto it = std::find(observers_.begin(), observers_.end(), observer);
  if (it != observers_.end()) observers_.erase(it);
}

void TransportFeedbackAdapterRtp::Reset() { send_time_history_.Reset(); }

}  // namespace mrtc_qos
