/*
 * Queues arrivals and, once per interval, turns them into feedback messages that have been
 * serialised and parsed back. MaybeBuild sorts the queue and BuildOne consumes it from the front,
 * one message at a time. Both work against highest_reported_, which rises with each packet
 * accepted, so a number at or below it is not reported again.
 */
#include "tests/support/transport_feedback_source.h"

#include <algorithm>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"

namespace qx_test {

using mrtc_qos::rtcp::CommonHeader;
using mrtc_qos::rtcp::TransportFeedback;

TransportFeedbackSource::TransportFeedbackSource(int64_t interval_us, uint32_t sender_ssrc,
                                                 uint32_t media_ssrc)
    : interval_us_(interval_us), sender_ssrc_(sender_ssrc), media_ssrc_(media_ssrc) {}

void TransportFeedbackSource::OnPacketArrived(int64_t sequence_number, int64_t arrival_time_us) {
  // Compares full 64-bit numbers, so callers must pass them unwrapped: 65537 goes on the wire as 1
  // but still ranks above 65535.
  if (highest_reported_ && sequence_number <= *highest_reported_) return;
  pending_.emplace_back(sequence_number, arrival_time_us);
}

// Advances *next by at least one on every path, which is what ends the loop in MaybeBuild.
std::optional<TransportFeedback> TransportFeedbackSource::BuildOne(size_t* next) {
  TransportFeedback feedback;
  feedback.SetSenderSsrc(sender_ssrc_);
  feedback.SetMediaSsrc(media_ssrc_);
  feedback.SetFeedbackSequenceNumber(feedback_sequence_);
  const auto& first = pending_[*next];
  feedback.SetBase(static_cast<uint16_t>(first.first), first.second);
  size_t added = 0;
  // A packet that is refused after others were added stays at *next and opens the following
  // message.
  while (*next < pending_.size() &&
         feedback.AddReceivedPacket(static_cast<uint16_t>(pending_[*next].first),
                                    pending_[*next].second)) {
    highest_reported_ = pending_[*next].first;
    ++*next;
    ++added;
  }
  if (added == 0) {
    // Not even the base fits (cannot happen with a fresh packet); drop it rather than loop.
    ++*next;
    return std::nullopt;
  }
  const auto bytes = feedback.Build();
  CommonHeader header;
  TransportFeedback parsed;
  if (!header.Parse(bytes.data(), bytes.size()) || !parsed.Parse(header)) return std::nullopt;
  // Counted only after a successful parse, so returned messages are numbered without gaps; the
  // 8-bit number wraps from 255 to 0.
  ++feedback_sequence_;
  ++feedback_count_;
  return parsed;
}

std::vector<TransportFeedback> TransportFeedbackSource::MaybeBuild(int64_t now_us) {
  std::vector<TransportFeedback> out;
  if (last_feedback_us_ && now_us - *last_feedback_us_ < interval_us_) return out;
  // The interval restarts even when nothing is pending.
  last_feedback_us_ = now_us;
  // Arrivals may come out of send order on a reordering link; feedback lists numbers upwards.
  std::stable_sort(pending_.begin(), pending_.end());
  size_t next = 0;
  while (next < pending_.size()) {
    // Checked again because BuildOne raises the mark during this loop, and the queue may hold the
    // same number twice.
    if (highest_reported_ && pending_[next].first <= *highest_reported_) {
      ++next;
      continue;
    }
    if (auto feedback = BuildOne(&next)) out.push_back(std::move(*feedback));
  }
  pending_.clear();
  return out;
}

}  // namespace qx_test
