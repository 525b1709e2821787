#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/packet_feedback_vector.h"

#include <algorithm>
#include <cstdlib>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sequence_number.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace mrtc_qos {

std::vector<PacketFeedback> PacketFeedbackVectorBuilder::Build(
    const rtcp::TransportFeedback& feedback, int64_t now_ms, uint16_t local_net_id,
    uint16_t remote_net_id, const Lookup& lookup) {
  const int64_t base_us = feedback.GetBaseTimeUs();
  if (last_timestamp_us_ == -1) {
    current_offset_ms_ = now_ms;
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
  auto take = [&](uint16_t seq, int64_t arrival_ms) {
    PacketFeedback packet;
    packet.sequence_number = seq;
    packet.arrival_time_ms = arrival_ms;
    if (!lookup(&packet, arrival_ms != PacketFeedback::kNotReceived)) {
      ++failed;
      return;
    }
    if (packet.local_net_id == local_net_id && packet.remote_net_id == remote_net_id) {
      out.push_back(packet);
    }
  };
  uint16_t sequence_number = feedback.GetBaseSequence();
  // A receiver may begin a report at the first packet it received since its last one (GStreamer's
  // rtpbin does), so a packet lost between two reports is named by neither. Those numbers are
  // not received as much as the ones a report marks; left out, they would pass for packets the
  // receiver never reports on, and the delivery rate would count them as arrived.
  const bool follows = feedback_count_.Follows(feedback.GetFeedbackSequenceNumber());
  if (have_next_uncovered_ && follows &&
      rtcp::IsNewerSequenceNumber(sequence_number, next_uncovered_) &&
      static_cast<uint16_t>(sequence_number - next_uncovered_) <= kMaxSkipped) {
    const size_t failed_before = failed;
    for (uint16_t skipped = next_uncovered_; skipped != sequence_number; ++skipped) {
      take(skipped, PacketFeedback::kNotReceived);
    }
    // Numbers the history does not hold (another transport's, or long gone) are no fault.
    failed = failed_before;
  }
  int64_t offset_us = 0;
  for (const rtcp::TransportFeedback::ReceivedPacket& received : feedback.GetReceivedPackets()) {
    for (; sequence_number != received.sequence_number(); ++sequence_number) {
      take(sequence_number, PacketFeedback::kNotReceived);
    }
    offset_us += received.delta_us();
    take(sequence_number, current_offset_ms_ + offset_us / 1000);
    ++sequence_number;
  }
  if (!have_next_uncovered_ || rtcp::IsNewerSequenceNumber(sequence_number, next_uncovered_)) {
    next_uncovered_ = sequence_number;
    have_next_uncovered_ = true;
  }
  for (const PacketFeedback& packet : out) {
    if (packet.arrival_time_ms == PacketFeedback::kNotReceived || ReportedOn(packet.ssrc)) {
      continue;
    }
    if (reported_streams_.size() >= kMaxStreams) reported_streams_.erase(reported_streams_.begin());
    reported_streams_.push_back(packet.ssrc);
  }
  out.erase(std::remove_if(out.begin(), out.end(),
                           [this](const PacketFeedback& packet) {
                             return packet.arrival_time_ms == PacketFeedback::kNotReceived &&
                                    !ReportedOn(packet.ssrc);
                           }),
            out.end());
  if (failed > 0) {
    HOVT_LOG(LS_WARNING) << "Failed to lookup send time for " << failed << " packet"
                         << (failed > 1 ? "s" : "") << ". Send time history too small?";
  }
  return out;
}

bool PacketFeedbackVectorBuilder::ReportedOn(uint32_t ssrc) const {
  return std::find(reported_streams_.begin(), reported_streams_.end(), ssrc) !=
         reported_streams_.end();
}

}  // namespace mrtc_qos
