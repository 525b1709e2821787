/*
 * Translates between the packet history, which works in milliseconds, and the BBR message types,
 * which take microseconds. A packet is registered first, then its send is turned into a
 * sent-packet message, and feedback later becomes a list of results sorted by arrival. The bytes
 * in flight come from the history, whose count changes as packets are sent, acknowledged or aged
 * out, so the moment of reading them matters.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/transport_feedback_adapter_rtp.h"

#include <tuple>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace mrtc_qos {

TransportFeedbackAdapterRtp::TransportFeedbackAdapterRtp(const mrtc::Clock* clock)
    : clock_(clock), send_time_history_(clock, kSendTimeHistoryWindowMs) {}

void TransportFeedbackAdapterRtp::AddPacket(uint32_t ssrc, uint16_t sequence_number, size_t length,
                                            const PacingInfo& pacing_info) {
  PacketFeedback packet(clock_->TimeInMilliseconds(), sequence_number, length, local_net_id_,
                        remote_net_id_, pacing_info);
  packet.ssrc = ssrc;
  send_time_history_.AddAndRemoveOld(packet);
  observers_.OnPacketAdded(ssrc, sequence_number);
}

std::optional<bbr::SentPacket> TransportFeedbackAdapterRtp::ProcessSentPacket(
    const rtc::SentPacket& sent_packet) {
  // Keeps the low 16 bits, the form in which the history looks packets up: an id of 65537 would
  // find number 1.
  const uint16_t sequence_number = static_cast<uint16_t>(sent_packet.packet_id);
  if (!send_time_history_.OnSentPacket(sequence_number, sent_packet.send_time_ms)) {
    return std::nullopt;
  }
  // Read back for the stored size and the unwrapped number. The history lock is released between
  // the two calls, so the packet can be gone by now and is checked again.
  const std::optional<PacketFeedback> packet = send_time_history_.GetPacket(sequence_number);
  if (!packet) return std::nullopt;
  bbr::SentPacket msg;
  msg.send_time = packet->send_time_ms * 1000;
  msg.size = static_cast<int64_t>(packet->payload_size);
  msg.sequence_number = packet->long_sequence_number;
  // Read after the send was noted, so it normally includes this packet's own bytes.
  msg.data_in_flight = GetOutstandingData();
  return msg;
}

std::optional<bbr::TransportPacketsFeedback> TransportFeedbackAdapterRtp::ProcessTransportFeedback(
    const rtcp::TransportFeedback& feedback) {
  const int64_t feedback_time_ms = clock_->TimeInMilliseconds();
  HOVT_LOG(LS_VERBOSE) << " BBRBW acktime "
                       << " feedback_time_ms " << feedback_time_ms;
  // Has to be read before the vector is built, because the lookups there acknowledge packets and
  // lower the count.
  const int64_t prior_in_flight = GetOutstandingData();

  std::vector<PacketFeedback> vector =
      vector_builder_.Build(feedback, feedback_time_ms, local_net_id_, remote_net_id_,
                            [this](PacketFeedback* packet, bool remove) {
                              return send_time_history_.GetFeedback(packet, remove);
                            });
  // Stored and shown to the observers in the builder's order, before sorting, and also when empty:
  // the getter then returns an empty vector, not the previous one.
  last_packet_feedback_vector_ = vector;
  observers_.OnPacketFeedbackVector(vector);
  if (vector.empty()) return std::nullopt;

  // Packets not received sort ahead of the received ones. Equal arrival times are ordered by send
  // time and then by unwrapped number, which keeps the order right across a 16-bit wrap.
  std::sort(vector.begin(), vector.end(), [](const PacketFeedback& a, const PacketFeedback& b) {
    return std::tie(a.arrival_time_ms, a.send_time_ms, a.long_sequence_number) <
           std::tie(b.arrival_time_ms, b.send_time_ms, b.long_sequence_number);
  });
  bbr::TransportPacketsFeedback msg;
  msg.feedback_time = feedback_time_ms * 1000;
  msg.prior_in_flight = prior_in_flight;
  // The builder's lookups have run by now, so this is what remains in flight after the feedback.
  msg.data_in_flight = GetOutstandingData();
  msg.feedback_sequence = feedback.GetFeedbackSequenceNumber();
  for (const PacketFeedback& packet : vector) {
    bbr::PacketResult result;
    // Feedback can cover a packet whose sent note never came; its negative time is replaced by
    // plus infinity instead of being scaled into a bogus early send.
    result.sent_packet.send_time =
        packet.send_time_ms >= 0 ? packet.send_time_ms * 1000 : bbr::kPlusInfinity;
    result.sent_packet.size = static_cast<int64_t>(packet.payload_size);
    result.sent_packet.sequence_number = packet.long_sequence_number;
    // A lost packet keeps the default receive time, which is how the result shows that it did not
    // arrive.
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

// Applies to packets registered from now on. Those already in the history keep their old ids, so
// feedback built with the new ids does not match them.
void TransportFeedbackAdapterRtp::SetNetworkIds(uint16_t local_id, uint16_t remote_id) {
  local_net_id_ = local_id;
  remote_net_id_ = remote_id;
}

std::vector<PacketFeedback> TransportFeedbackAdapterRtp::GetTransportFeedbackVector() const {
  return last_packet_feedback_vector_;
}

void TransportFeedbackAdapterRtp::RegisterPacketFeedbackObserver(PacketFeedbackObserver* observer) {
  observers_.Add(observer);
}

void TransportFeedbackAdapterRtp::DeRegisterPacketFeedbackObserver(
    PacketFeedbackObserver* observer) {
  observers_.Remove(observer);
}

// Clears the packet history and its byte count; the network ids, the observers and the last
// feedback vector stay.
void TransportFeedbackAdapterRtp::Reset() { send_time_history_.Reset(); }

}  // namespace mrtc_qos
