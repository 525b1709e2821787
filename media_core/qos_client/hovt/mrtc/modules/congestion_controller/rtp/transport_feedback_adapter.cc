/*
 * Registers each outgoing packet with the history, the observers and both loss trackers, then
 * resolves feedback against that history. Each feedback yields one packet vector, which goes to
 * the observers first, then to the trackers, and last to the loss split, which needs the rate the
 * trackers have just produced. A packet must be registered before its sent note or feedback can
 * find it.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/transport_feedback_adapter.h"

#include <algorithm>

#include "media_core/common/mrtc/rtc_base/field_trial.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace mrtc_qos {

// The trial counts as on when its value begins with "Enabled", whatever follows. The long tracker
// covers 3000 ms and needs 30 reported packets, the short one 1000 ms and 10.
TransportFeedbackAdapter::TransportFeedbackAdapter(const mrtc::Clock* clock)
    : clock_(clock),
      send_side_bwe_with_overhead_(
          mrtc::field_trial::FindFullName("MRTC-SendSideBwe-WithOverhead").rfind("Enabled", 0) ==
          0),
      use_oxu_congestion_control_(OxuGlobalConfig::qos_config.use_oxu_congestion_control),
      send_time_history_(clock, kSendTimeHistoryWindowMs),
      long_loss_tracker_(3000, 30),
      short_loss_tracker_(1000, 10) {}

void TransportFeedbackAdapter::AddPacket(uint32_t ssrc, uint16_t sequence_number, size_t length,
                                         const PacingInfo& pacing_info) {
  // Read once, so the history and both trackers age the packet from the same moment.
  const int64_t now_ms = clock_->TimeInMilliseconds();
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (send_side_bwe_with_overhead_) {
      // The overhead becomes part of the stored size, so a later change of it does not affect
      // packets already registered.
      length += static_cast<size_t>(transport_overhead_bytes_per_packet_);
    }
    PacketFeedback packet(now_ms, sequence_number, length, local_net_id_, remote_net_id_,
                          pacing_info);
    packet.ssrc = ssrc;
    send_time_history_.AddAndRemoveOld(packet);
  }
  // Called after the adapter lock is released, so an observer may call back into a method that
  // takes that lock, which is not recursive.
  observers_.OnPacketAdded(ssrc, sequence_number);
  long_loss_tracker_.OnPacketAdded(sequence_number, now_ms);
  short_loss_tracker_.OnPacketAdded(sequence_number, now_ms);
}

void TransportFeedbackAdapter::OnSentPacket(uint16_t sequence_number, int64_t send_time_ms) {
  send_time_history_.OnSentPacket(sequence_number, send_time_ms);
}

void TransportFeedbackAdapter::SetTransportOverhead(int transport_overhead_bytes_per_packet) {
  std::lock_guard<std::mutex> lock(lock_);
  transport_overhead_bytes_per_packet_ = transport_overhead_bytes_per_packet;
}

void TransportFeedbackAdapter::SetNetworkIds(uint16_t local_id, uint16_t remote_id) {
  std::lock_guard<std::mutex> lock(lock_);
  local_net_id_ = local_id;
  remote_net_id_ = remote_id;
}

void TransportFeedbackAdapter::OnTransportFeedback(const rtcp::TransportFeedback& feedback) {
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // Only logged: the steps below still run for an empty feedback.
  if (feedback.GetPacketStatusCount() == 0) {
    HOVT_LOG(LS_INFO) << "Empty transport feedback packet received.";
  }
  uint16_t local_id, remote_id;
  {
    // The ids are copied out so that the lock is not held while the vector is built and the
    // observers run.
    std::lock_guard<std::mutex> lock(lock_);
    local_id = local_net_id_;
    remote_id = remote_net_id_;
  }
  last_packet_feedback_vector_ = vector_builder_.Build(
      feedback, now_ms, local_id, remote_id, [this](PacketFeedback* packet, bool remove) {
        // The builder picks the packets to look up and whether each is dropped; the history fills
        // in the rest of the record.
        return send_time_history_.GetFeedback(packet, remove);
      });
  observers_.OnPacketFeedbackVector(last_packet_feedback_vector_);

  long_loss_tracker_.OnPacketFeedbackVector(last_packet_feedback_vector_);
  short_loss_tracker_.OnPacketFeedbackVector(last_packet_feedback_vector_);
  // With too few reported packets there is no rate, and the previous value stays in place instead
  // of falling to zero.
  if (const std::optional<float> rate = short_loss_tracker_.GetPacketLossRate()) {
    short_loss_rate_ = *rate;
  }
  if (const std::optional<float> rate = long_loss_tracker_.GetPacketLossRate()) {
    loss_rate_ = *rate;
    // Updated together with the rate, so the counts always belong to the loss rate on show.
    lost_packets_ = long_loss_tracker_.lost_packets();
    expected_packets_ = long_loss_tracker_.reported_packets();
  }
  if (avg_loss_rate_ < 0) {
    avg_loss_rate_ = loss_rate_;
  } else if (loss_rate_ > avg_loss_rate_) {
    // A rise is followed slowly: from an average of 0.10, a loss rate of 0.20 gives 0.02 + 0.09 =
    // 0.11.
    avg_loss_rate_ = 0.1f * loss_rate_ + 0.9f * avg_loss_rate_;
  } else {
    // A fall is followed quickly: from an average of 0.11, a loss rate of 0 gives 0.011. An equal
    // rate also lands here and leaves the average practically unchanged.
    avg_loss_rate_ = 0.9f * loss_rate_ + 0.1f * avg_loss_rate_;
  }
  HOVT_LOG(LS_VERBOSE) << " #BWE loss_rate " << loss_rate_ << " avg_loss_rate " << avg_loss_rate_;
  if (!use_oxu_congestion_control_) {
    loss_differentiation_.OnPacketFeedbackVector(last_packet_feedback_vector_, now_ms, loss_rate_);
  }
}

// Returns a copy of the vector from the latest feedback, which the next feedback replaces.
std::vector<PacketFeedback> TransportFeedbackAdapter::GetTransportFeedbackVector() const {
  return last_packet_feedback_vector_;
}

void TransportFeedbackAdapter::RegisterPacketFeedbackObserver(PacketFeedbackObserver* observer) {
  observers_.Add(observer);
}

void TransportFeedbackAdapter::DeRegisterPacketFeedbackObserver(PacketFeedbackObserver* observer) {
  observers_.Remove(observer);
}

}  // namespace mrtc_qos
