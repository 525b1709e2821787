/*
 * Stores arrival times by unwrapped transport-wide number and turns them into feedback packets on
 * the receive path itself. IncomingPacket hands each number to OnPacketArrival and, once the send
 * interval has passed, calls BuildFeedbackPacket until nothing is left to report. The two share
 * packet_arrival_times_ and window_start_seq_, the number the next feedback starts from: building
 * moves it forward, a reordered arrival moves it back. The loss query works from counters of its
 * own, so reading it does not disturb the feedback.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/receive_side/remote_estimator_proxy.h"

#include <algorithm>

#include "media_core/common/base/checks.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace mrtc_qos {

namespace {
constexpr double kFeedbackShareOfBitrate = 0.05;
constexpr int kMinFeedbackBitrateBps = 2176;
constexpr int kMaxFeedbackBitrateBps = 10880;
// An average feedback of 68 bytes: 544 bits.
constexpr double kFeedbackBitsPerInterval = 544000.0;
}  // namespace

RemoteEstimatorProxy::RemoteEstimatorProxy(const mrtc::Clock* clock, PacketRouter* packet_router)
    : clock_(clock),
      feedback_sender_(packet_router),
      last_process_time_ms_(-1),
      media_ssrc_(0),
      feedback_sequence_(0),
      window_start_seq_(-1),
      send_interval_ms_(kDefaultSendIntervalMs),
      packets_received_(0),
      highest_seq_(-1),
      last_query_highest_seq_(-1),
      last_query_packets_received_(0) {}

RemoteEstimatorProxy::~RemoteEstimatorProxy() = default;

void RemoteEstimatorProxy::IncomingPacket(int64_t arrival_time_ms, size_t /*payload_size*/,
                                          const RTPHeader& header) {
  if (!header.extension.has_transport_sequence_number) {
    HOVT_LOG(LS_WARNING) << "RemoteEstimatorProxy: Incoming packet is missing the transport "
                            "sequence number extension!";
    return;
  }
  std::vector<rtcp::TransportFeedback> to_send;
  {
    rtc::CritScope cs(&lock_);
    // One feedback names a single SSRC although the numbers run across streams, so it carries that
    // of the latest packet.
    media_ssrc_ = header.ssrc;
    OnPacketArrival(header.extension.transport_sequence_number, arrival_time_ms);
    if (packet_arrival_times_.empty()) return;
    const int64_t now_ms = clock_->TimeInMilliseconds();
    // The first accepted packet only starts the interval; its arrival goes out with a later one.
    if (last_process_time_ms_ < 0) {
      last_process_time_ms_ = now_ms;
      return;
    }
    const int64_t elapsed_ms = now_ms - last_process_time_ms_;
    if (elapsed_ms < send_interval_ms_) return;
    // One feedback may not hold every arrival, so packets are built until the window has passed
    // the last one.
    for (;;) {
      rtcp::TransportFeedback feedback;
      if (!BuildFeedbackPacket(&feedback)) break;
      HOVT_LOG(LS_VERBOSE) << "twccinter :" << elapsed_ms << " InterV: " << send_interval_ms_
                           << " cnt: " << feedback.GetPacketStatusCount() << " this: " << this;
      to_send.push_back(feedback);
    }
    last_process_time_ms_ = now_ms;
  }
  if (!feedback_sender_) return;
  for (rtcp::TransportFeedback& feedback : to_send) feedback_sender_->SendFeedback(&feedback);
}

void RemoteEstimatorProxy::OnPacketArrival(uint16_t sequence_number, int64_t arrival_time_ms) {
  // Times up to 9223372036854775 pass, so the multiplication by 1000 in BuildFeedbackPacket cannot
  // overflow.
  if (arrival_time_ms < 0 || arrival_time_ms >= kMaxTimeMs) {
    HOVT_LOG(LS_WARNING) << "Arrival time out of bounds: " << arrival_time_ms;
    return;
  }
  // A refused number must not move the unwrapper: the numbers after it would unwrap into the
  // same far cycle and be refused too.
  const int64_t seq = unwrapper_.UnwrapWithoutUpdate(sequence_number);
  // The limit is 32767 numbers past the window start: with the window at 100, 32867 is accepted
  // and 32868 is refused.
  if (window_start_seq_ != -1 && seq > window_start_seq_ + 0xFFFF / 2) {
    HOVT_LOG(LS_WARNING) << "Skipping this sequence number (" << sequence_number
                         << ") since it likely is reordered, but the unwrapper"
                            "failed to handle it. Feedback window starts at "
                         << window_start_seq_ << " unwrap seq=" << seq
                         << " unwrap last=" << unwrapper_.last_value();
    return;
  }
  unwrapper_.Unwrap(sequence_number);
  // Once everything has been reported, old arrivals are kept only for a while, in case a
  // reordered packet makes an older number reportable again.
  if (packet_arrival_times_.lower_bound(window_start_seq_) == packet_arrival_times_.end()) {
    // Entries go from the lowest number up, and the first one that must stay ends the loop. For an
    // arrival at 1000 ms, an entry from 500 ms is erased and one from 501 ms stays.
    for (auto it = packet_arrival_times_.begin(); it != packet_arrival_times_.end() &&
                                                  it->first < seq &&
                                                  arrival_time_ms - it->second >= kBackWindowMs;) {
      it = packet_arrival_times_.erase(it);
    }
  }
  // Moving the window back makes the next feedback cover the kept later arrivals again: with 10 to
  // 12 reported and the window at 13, a late 9 yields a feedback for 9 to 12.
  if (window_start_seq_ == -1 || seq < window_start_seq_) window_start_seq_ = seq;
  // While its entry is kept, a number that comes again retains its first arrival time and is not
  // counted as received, which would hide a loss.
  if (packet_arrival_times_.count(seq)) return;
  // The first loss query counts from the first number received, not from 0.
  if (highest_seq_ == -1 && last_query_highest_seq_ == -1) last_query_highest_seq_ = seq - 1;
  highest_seq_ = std::max(highest_seq_, seq);
  ++packets_received_;
  packet_arrival_times_[seq] = arrival_time_ms;
}

bool RemoteEstimatorProxy::BuildFeedbackPacket(rtcp::TransportFeedback* feedback_packet) {
  auto it = packet_arrival_times_.lower_bound(window_start_seq_);
  if (it == packet_arrival_times_.end()) return false;
  feedback_packet->SetMediaSsrc(media_ssrc_);
  // The base is the window start, which may be a number that never arrived: it is reported as
  // lost until it does.
  const int64_t first_sequence = it->first;
  feedback_packet->SetBase(static_cast<uint16_t>(window_start_seq_ & 0xFFFF), it->second * 1000);
  // Taken after the empty check, so a call with nothing to send uses up no number; the 8-bit
  // counter wraps from 255 to 0.
  feedback_packet->SetFeedbackSequenceNumber(feedback_sequence_++);
  for (; it != packet_arrival_times_.end(); ++it) {
    // On a refusal the rest waits for the next feedback, which starts right after the last number
    // added.
    if (!feedback_packet->AddReceivedPacket(static_cast<uint16_t>(it->first & 0xFFFF),
                                            it->second * 1000)) {
      // The first packet always fits, so the window always moves.
      RTC_CHECK(first_sequence != it->first);
      break;
    }
    window_start_seq_ = it->first + 1;
  }
  return true;
}

bool RemoteEstimatorProxy::LatestEstimate(std::vector<uint32_t>* /*ssrcs*/,
                                          uint32_t* /*bitrate_bps*/) const {
  return false;
}

// The next accepted packet starts a fresh window and loss count, and the interval stays at 50 ms
// until OnBitrateChanged sets another.
void RemoteEstimatorProxy::Reset() {
  rtc::CritScope cs(&lock_);
  media_ssrc_ = 0;
  feedback_sequence_ = 0;
  packets_received_ = 0;
  highest_seq_ = -1;
  last_query_highest_seq_ = -1;
  last_query_packets_received_ = 0;
  last_process_time_ms_ = -1;
  window_start_seq_ = -1;
  send_interval_ms_ = kDefaultSendIntervalMs;
  packet_arrival_times_.clear();
}

int64_t RemoteEstimatorProxy::TimeUntilNextProcess() {
  rtc::CritScope cs(&lock_);
  if (last_process_time_ms_ < 0) return 0;
  return std::max<int64_t>(
      0, last_process_time_ms_ + send_interval_ms_ - clock_->TimeInMilliseconds());
}

void RemoteEstimatorProxy::Process() {
  rtc::CritScope cs(&lock_);
  last_process_time_ms_ = clock_->TimeInMilliseconds();
}

void RemoteEstimatorProxy::OnBitrateChanged(int bitrate_bps, int mode) {
  if (mode != 3 && mode != 4) return;
  rtc::CritScope cs(&lock_);
  const double rate = std::min<double>(
      std::max<double>(kFeedbackShareOfBitrate * bitrate_bps, kMinFeedbackBitrateBps),
      kMaxFeedbackBitrateBps);
  // Example: at 100000 bps the share is 5000 bps, and 544000 / 5000 = 108.8 rounds to 109 ms.
  // IncomingPacket compares against the new value from its next call on.
  send_interval_ms_ = static_cast<int64_t>(kFeedbackBitsPerInterval / rate + 0.5);
  HOVT_LOG(LS_INFO) << "twccinter bitchg:" << send_interval_ms_ << " this: " << this;
}

void RemoteEstimatorProxy::GetReceiveLossStats(int* loss_percent, int64_t* lost,
                                               int64_t* expected) {
  rtc::CritScope cs(&lock_);
  // Example: 100, 101 and 103 as the first numbers give 103 - 99 = 4 expected, 3 received, 1 lost,
  // 25 %.
  const int64_t expected_now = highest_seq_ - last_query_highest_seq_;
  const int64_t received_now = packets_received_ - last_query_packets_received_;
  if (expected_now <= 0) {
    *loss_percent = 0;
    *lost = 0;
    *expected = 0;
  } else {
    *expected = expected_now;
    // Late arrivals of numbers counted at an earlier query can outnumber the new gaps.
    *lost = std::max<int64_t>(0, expected_now - received_now);
    *loss_percent = static_cast<int>(*lost * 100 / expected_now);
  }
  // Each call closes the period, so two callers would split the counts between them.
  last_query_highest_seq_ = highest_seq_;
  last_query_packets_received_ = packets_received_;
}

int64_t RemoteEstimatorProxy::send_interval_ms() const {
  rtc::CritScope cs(&lock_);
  return send_interval_ms_;
}

}  // namespace mrtc_qos
