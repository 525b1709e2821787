/*
 * Ties each changed delay request to the unwrapped number of the packet that first carries it.
 * UpdateRequest raises the send flag and notes that number; a report block for the same SSRC
 * clears the flag once its extended number is higher. One mutex guards the whole state, and
 * UnwrapLocked relies on its caller holding it.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/playout_delay_oracle.h"

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_receiver.h"

namespace mrtc_qos {

int64_t PlayoutDelayOracle::UnwrapLocked(uint16_t seq) {
  if (!last_unwrapped_) {
    last_unwrapped_ = seq;
    return *last_unwrapped_;
  }
  // The nearest value with these low 16 bits: a step of less than half the range either way.
  const uint16_t last_low = static_cast<uint16_t>(*last_unwrapped_);
  // With the last value at 65533, a `seq` of 10 gives a step of 13 and so 65546; an older number
  // gives a negative step.
  const int16_t step = static_cast<int16_t>(static_cast<uint16_t>(seq - last_low));
  *last_unwrapped_ += step;
  return *last_unwrapped_;
}

void PlayoutDelayOracle::UpdateRequest(uint32_t ssrc, PlayoutDelay delay, uint16_t seq) {
  std::lock_guard<std::mutex> lock(lock_);
  // Unwrapped even when nothing changes, so the reference keeps up with the stream.
  const int64_t unwrapped_seq = UnwrapLocked(seq);
  if (delay.min_ms >= 0 && delay.min_ms != playout_delay_.min_ms) {
    send_playout_delay_ = true;
    playout_delay_.min_ms = delay.min_ms;
    unwrapped_high_seq_num_ = unwrapped_seq;
  }
  if (delay.max_ms >= 0 && delay.max_ms != playout_delay_.max_ms) {
    send_playout_delay_ = true;
    playout_delay_.max_ms = delay.max_ms;
    unwrapped_high_seq_num_ = unwrapped_seq;
  }
  ssrc_ = ssrc;
}

void PlayoutDelayOracle::OnReceivedRtcpReportBlocks(
    const std::vector<RTCPReportBlock>& report_blocks) {
  std::lock_guard<std::mutex> lock(lock_);
  for (const RTCPReportBlock& block : report_blocks) {
    if (block.source_ssrc == ssrc_ &&
        static_cast<int64_t>(block.extended_highest_sequence_number) > unwrapped_high_seq_num_) {
      send_playout_delay_ = false;
    }
  }
}

bool PlayoutDelayOracle::send_playout_delay() const {
  std::lock_guard<std::mutex> lock(lock_);
  return send_playout_delay_;
}

PlayoutDelay PlayoutDelayOracle::playout_delay() const {
  std::lock_guard<std::mutex> lock(lock_);
  return playout_delay_;
}

}  // namespace mrtc_qos
