/*
 * Keeps running totals of bytes sent, acknowledged and never reported, and derives rates from how
 * far those totals moved between two points. OnPacketSent snapshots them per packet, and
 * OnPacketAcknowledged compares the snapshot with the current totals, then drops the record. For
 * one feedback the calls go in order: acknowledgements with the last packet flagged, then
 * RemoveObsoletePackets, then OnFeedbackDone. The flagged packet closes the feedback rate's span
 * and refreshes the fast-RTT extension, so both wait for it. The enable_out_of_order_bbr_opt
 * setting decides whether lost and passed-over records stay for a late acknowledgement or go at
 * once.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/bandwidth_sampler.h"

#include <algorithm>
#include <cstdlib>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"

namespace mrtc_qos {
namespace bbr {
namespace {

// Serves twice: delay changes up to this size count as small, and the first larger one after a
// reset has this much deducted.
constexpr int64_t kSmallDelayChangeUs = 100000;
constexpr int64_t kMaxFastRttExtBaseUs = 1000000;
constexpr int64_t kMaxRttUs = 2000000;
// An acknowledgement gap of this length or more starts a new group even when the group marker has
// not changed.
constexpr int64_t kNewGroupAckIntervalUs = 201000;
constexpr int64_t kPassedEntryLifetimeUs = 2000000;

// Multiplying before dividing keeps the precision: 5000 bytes over 50000 us give 800000 bit/s.
// duration_us must not be zero, so callers test their interval first.
int64_t RateBps(int64_t bytes, int64_t duration_us) { return bytes * 8 * 1000000 / duration_us; }

// The configured ceiling of the fast-RTT extension; -1 for none.
int64_t FastRttExtCapUs(int param) {
  switch (param) {
    case 1:
      // A cap of 0 switches the extension off, which is why "no cap" has to be a negative value.
      return 0;
    case 2:
      return 100000;
    case 3:
      return 200000;
    case 4:
      return 300000;
    case 5:
      return 400000;
    case 6:
      return 600000;
    case 7:
      return 800000;
    default:
      return -1;
  }
}

bool OutOfOrderOpt() { return OxuGlobalConfig::qos_config.enable_out_of_order_bbr_opt; }

}  // namespace

void BandwidthSampler::SetStartBitrate(int bps) {
  // A negative bitrate becomes 0. A positive one also stops UpdateGroupRates from seeding the
  // group rates from the first feedback, since that happens only while last_group_datarate_ is 0.
  const int64_t rate = std::max(bps, 0);
  pacing_gain_last_pkt_datarate_ = rate;
  last_group_datarate_ = rate;
  HOVT_LOG(LS_INFO) << "BandwidthSampler start_bitrate_bps " << rate;
}

void BandwidthSampler::SetProfileDataRate(int64_t rate) {
  // Takes effect only while the bandwidth is frozen; until then the measured rates are used.
  profile_datarate_ = rate;
  HOVT_LOG(LS_INFO) << " adapt padding  profile_DataRate " << rate;
}

void BandwidthSampler::SetNeedFrozenBwe(bool frozen) {
  if (frozen != is_need_frozen_bwe_) {
    HOVT_LOG(LS_INFO) << " BandwidthSampler is_need_frozen_bwe " << frozen;
  }
  is_need_frozen_bwe_ = frozen;
}

void BandwidthSampler::OnPacketSent(int64_t sent_time, int64_t packet_number, int64_t bytes,
                                    int64_t bytes_in_flight) {
  last_sent_packet_ = packet_number;
  last_sent_time_ = sent_time;
  // The total must grow before the snapshot below, so that a record's total_data_sent includes its
  // own packet.
  total_data_sent_ += bytes;
  HOVT_LOG(LS_VERBOSE) << " BBRBW sendtime "
                       << " sent_time " << sent_time << " packet_number " << packet_number
                       << " data_size " << bytes << " total_data_sent_ " << total_data_sent_;
  if (bytes_in_flight == 0) {
    // Nothing in flight: the next sample measures from this send, not from an old acknowledgement.
    last_acked_packet_sent_time_ = sent_time;
    last_acked_packet_ack_time_ = sent_time;
    // This total already includes the current packet, so the next packet's send rate leaves it
    // out: with 1000-byte packets sent at 1000 and 1010 ms, the second one measures 1000 bytes
    // over 10 ms, or 800 kbit/s.
    total_data_sent_at_last_acked_packet_ = total_data_sent_;
  }
  if (!connection_state_map_.IsEmpty() &&
      packet_number > connection_state_map_.last_packet() + kMaxTrackedPacketsAhead) {
    HOVT_LOG(LS_WARNING) << "BandwidthSampler in-flight packet map has exceeded maximum number "
                            "of tracked packets.";
  }
  // The test runs before the insert, so the map can reach 2001 records. The send after that
  // empties it and is not recorded itself, so acknowledgements for all those packets give empty
  // samples. The running totals are kept.
  if (connection_state_map_.number_of_present_entries() > kMaxPresentEntries) {
    HOVT_LOG(LS_WARNING) << "Too many packets without feedback and clear entries";
    connection_state_map_.Clear();
    return;
  }
  ConnectionStateOnSentPacket state;
  state.sent_time = sent_time;
  state.size = bytes;
  state.total_data_sent = total_data_sent_;
  // From here the snapshot describes the latest acknowledgement at send time. Later
  // acknowledgements move the members but not this record, which fixes the start of the packet's
  // send and acknowledgement intervals.
  state.total_data_sent_at_last_acked_packet = total_data_sent_at_last_acked_packet_;
  state.last_acked_packet_sent_time = last_acked_packet_sent_time_;
  state.last_acked_packet_ack_time = last_acked_packet_ack_time_;
  state.total_data_acked_at_the_last_acked_packet = total_data_acked_;
  state.total_data_untracked = total_data_untracked_;
  state.is_app_limited = is_app_limited_;
  connection_state_map_.Emplace(packet_number, state);
}

BandwidthSample BandwidthSampler::OnPacketAcknowledged(int64_t ack_time, int64_t packet_number,
                                                       int64_t arrival_time,
                                                       int64_t last_arrival_time,
                                                       bool is_last_packet) {
  HOVT_LOG(LS_VERBOSE) << " BBRBW ack_time analyse "
                       << " ack_time_ms " << ack_time / 1000 << " sequence_number "
                       << packet_number;
  const ConnectionStateOnSentPacket* state = connection_state_map_.GetEntry(packet_number);
  // A packet acknowledged twice, or whose record was removed, ends here with a default sample, and
  // the totals stay unchanged.
  if (state == nullptr) return BandwidthSample();
  const ConnectionStateOnSentPacket copy = *state;
  BandwidthSample sample = OnPacketAcknowledgedInner(ack_time, packet_number, arrival_time,
                                                     last_arrival_time, is_last_packet, copy);
  connection_state_map_.Remove(packet_number);
  return sample;
}

void BandwidthSampler::TrackDelayChange(int64_t arrival_time, int64_t sent_time,
                                        int64_t packet_number) {
  if (last_arrival_time_ && last_send_time_) {
    // Comparing the arrival gap with the send gap cancels a constant offset between the two
    // clocks. Packets sent 10 ms apart that arrive 160 ms apart give a change of 150 ms.
    const int64_t delay = (arrival_time - *last_arrival_time_) - (sent_time - *last_send_time_);
    if (delay <= kSmallDelayChangeUs) {
      // Small changes are summed with their sign, so opposite ones cancel. They are ignored until
      // a jump has built a base to take them from.
      if (fast_rtt_ext_base_ >= 1) fast_rtt_ext_take_off_ += delay;
    } else {
      // The first jump after a reset counts only beyond the small-change margin.
      if (first_jitter_) {
        fast_rtt_ext_base_ += delay - kSmallDelayChangeUs;
        first_jitter_ = false;
      } else {
        fast_rtt_ext_base_ += delay;
      }
      fast_rtt_ext_base_ = std::min(fast_rtt_ext_base_, kMaxFastRttExtBaseUs);
    }
    HOVT_LOG(LS_VERBOSE) << " OnPacketAcknowledgedInner delay_change:" << delay / 1000
                         << " packet_number:" << packet_number
                         << " last fast_rtt_ext_:" << fast_rtt_ext_ / 1000
                         << " fast_rtt_ext_base_:" << fast_rtt_ext_base_ / 1000;
  }
  last_arrival_time_ = arrival_time;
  last_send_time_ = sent_time;
}

void BandwidthSampler::UpdateFastRttExt() {
  // The size of the net small change shortens the extension, whatever its sign. With a base of 200
  // ms and changes of -40 and -30 ms, 130 ms remain. The result is cut to whole milliseconds and
  // never goes below zero.
  const int64_t take_off = std::llabs(fast_rtt_ext_take_off_);
  int64_t ext = take_off >= fast_rtt_ext_base_ ? 0 : (fast_rtt_ext_base_ - take_off) / 1000 * 1000;
  const int64_t cap = FastRttExtCapUs(OxuGlobalConfig::qos_config.fast_rtt_ext_param);
  const int64_t uncapped = ext;
  if (cap >= 0) ext = std::min(ext, cap);
  if (std::llabs(ext - fast_rtt_ext_) > 100000) {
    HOVT_LOG(LS_INFO) << " bbrbw OnPacketAcknowledgedInner fast_rtt_ext_ change big old:"
                      << fast_rtt_ext_ / 1000 << " new:" << ext / 1000
                      << " fast_rtt_ext_tmp:" << uncapped / 1000
                      << " fast_rtt_ext_base_:" << fast_rtt_ext_base_ / 1000
                      << " fast_rtt_ext_take_off_:" << fast_rtt_ext_take_off_ / 1000;
  }
  fast_rtt_ext_ = ext;
}

void BandwidthSampler::UpdateFeedbackDatarate(int64_t arrival_time, int64_t last_arrival_time,
                                              int64_t size, bool is_last_packet,
                                              int64_t packet_number) {
  feedback_bytes_since_start_ += size;
  if (feedback_first_packet_) {
    // The span can start only at a feedback's last arrival. The packet that marks the start is not
    // counted, because its bytes arrived at the edge of the span and not within it.
    if (arrival_time == last_arrival_time) {
      feedback_start_arrival_ = arrival_time;
      feedback_bytes_since_start_ = 0;
      feedback_untracked_at_start_ = total_data_untracked_;
      feedback_first_packet_ = false;
    }
    return;
  }
  // When the last arrival equals the span's start, neither branch runs: the bytes stay counted and
  // go into the next feedback's rate, which avoids a division by zero.
  if (is_last_packet && arrival_time > feedback_start_arrival_) {
    const int64_t interval = arrival_time - feedback_start_arrival_;
    // Packets the feedback never reported on (a receiver that reports some streams only) went
    // over the link in the same span: they count as the acknowledgement rate counts them, less
    // the loss the feedback shows, or the rate would be that of the reported streams alone.
    const int64_t untracked = static_cast<int64_t>(
        static_cast<double>(total_data_untracked_ - feedback_untracked_at_start_) *
        (1.0 - static_cast<double>(current_feedback_pkt_lossrate_)));
    feedback_datarate_ = RateBps(feedback_bytes_since_start_ + untracked, interval);
    HOVT_LOG(LS_VERBOSE) << " bbrbw best bw "
                         << " feedback_datarate " << feedback_datarate_ << " sequence_number "
                         << packet_number << "feed back interval " << interval / 1000;
    feedback_start_arrival_ = arrival_time;
    feedback_bytes_since_start_ = 0;
    feedback_untracked_at_start_ = total_data_untracked_;
  } else if (is_last_packet && arrival_time < feedback_start_arrival_) {
    // The start lies ahead of this feedback's last arrival: it came from an arrival put far
    // ahead (a receiver's malformed report, its clock stepping back). Measured from there, no
    // rate would be taken until the arrivals caught up, and the one taken over that span (a
    // few bytes over seconds) would hold meanwhile; with a receiver that reports only what it
    // gets of the video, and the video held back by that rate, they never would. The
    // measurement restarts here.
    feedback_start_arrival_ = arrival_time;
    feedback_bytes_since_start_ = 0;
    feedback_untracked_at_start_ = total_data_untracked_;
  }
}

bool BandwidthSampler::UpdateGroupRates(const ConnectionStateOnSentPacket& state,
                                        int64_t arrival_time, int64_t floored_min,
                                        int64_t send_rate, bool is_last_packet) {
  bool new_group = false;
  // Without a start bitrate, the first feedback's last packet seeds the group rates, so that a
  // rate of 0 is not handed on as the last group's.
  if (is_last_packet && last_group_datarate_ == 0) {
    pacing_gain_last_pkt_datarate_ = floored_min;
    last_group_datarate_ = floored_min;
    prev_send_rate_ = send_rate;
  }
  // Packets sent between the same two acknowledgements carry the same total, and that makes them
  // one group. The first sample has no marker to compare with and is handled as the same group.
  if (!group_marker_ || *group_marker_ == state.total_data_sent_at_last_acked_packet) {
    const int64_t ack_interval = arrival_time - state.last_acked_packet_ack_time.value_or(0);
    if (ack_interval < kNewGroupAckIntervalUs) {
      pacing_gain_last_pkt_datarate_ = floored_min;
    } else {
      new_group = true;
      pacing_gain_last_pkt_datarate_ = floored_min;
      // After a long gap the older rate is not carried over: the current sample becomes both the
      // running and the last group's rate.
      last_group_datarate_ = floored_min;
      prev_group_datarate_ = send_rate;
    }
  } else {
    new_group = true;
    // The marker changed, so the finished group's latest rate moves to last_group_datarate_ before
    // the current sample overwrites it. Swapping these steps would lose the finished group's rate.
    last_group_datarate_ = pacing_gain_last_pkt_datarate_;
    prev_group_datarate_ = prev_send_rate_;
    pacing_gain_last_pkt_datarate_ = floored_min;
  }
  group_marker_ = state.total_data_sent_at_last_acked_packet;
  prev_send_rate_ = send_rate;
  return new_group;
}

BandwidthSample BandwidthSampler::OnPacketAcknowledgedInner(
    int64_t ack_time, int64_t packet_number, int64_t arrival_time, int64_t last_arrival_time,
    bool is_last_packet, const ConnectionStateOnSentPacket& state) {
  TrackDelayChange(arrival_time, state.sent_time, packet_number);
  // The extension is refreshed once per feedback, after the last packet's own delay change has
  // been added.
  if (is_last_packet && fast_rtt_ext_base_ >= 1) UpdateFastRttExt();
  UpdateFeedbackDatarate(arrival_time, last_arrival_time, state.size, is_last_packet,
                         packet_number);

  // The record's own size must be added before the acknowledgement rate is computed, so that the
  // packet counts in its own interval.
  total_data_acked_ += state.size;
  total_data_sent_at_last_acked_packet_ = state.total_data_sent;
  last_acked_packet_sent_time_ = state.sent_time;
  last_acked_packet_ack_time_ = arrival_time;
  // Only a packet sent after the latest OnAppLimited call ends the phase. The sample still reports
  // the flag stored at send time.
  if (is_app_limited_ && packet_number > end_of_app_limited_phase_) is_app_limited_ = false;

  // A packet sent with data in flight before any reference point existed has no interval to
  // measure. Its bytes are already in the totals, so later samples stay correct.
  if (!state.last_acked_packet_sent_time || !state.last_acked_packet_ack_time) {
    return BandwidthSample();
  }

  // Stands in when the send interval is zero, as for a packet sent with nothing in flight, whose
  // reference point is its own send.
  int64_t send_rate = pacing_gain_last_pkt_datarate_;
  const int64_t send_interval = state.sent_time - *state.last_acked_packet_sent_time;
  if (send_interval > 0) {
    send_rate =
        RateBps(state.total_data_sent - state.total_data_sent_at_last_acked_packet, send_interval);
  }

  int64_t ack_rate = 0;
  const int64_t ack_interval = arrival_time - *state.last_acked_packet_ack_time;
  if (ack_interval > 0) {
    const int64_t acked = total_data_acked_ - state.total_data_acked_at_the_last_acked_packet;
    const int64_t untracked = total_data_untracked_ - state.total_data_untracked;
    // Unreported bytes are credited less the loss rate: with 1000 acknowledged, 1000 unreported
    // and a loss of 0.1, 1900 bytes count.
    const double bytes = static_cast<double>(acked) +
                         static_cast<double>(untracked) *
                             (1.0 - static_cast<double>(current_feedback_pkt_lossrate_));
    ack_rate = static_cast<int64_t>(bytes * 8.0 * 1000000.0 / static_cast<double>(ack_interval));
    HOVT_LOG(LS_VERBOSE) << " ack_delta " << acked << " ack_rate " << ack_rate
                         << " untrack_ack_delta " << untracked << " untrack_ack_rate "
                         << RateBps(untracked, ack_interval) << " current_feedback_pkt_lossrate_ "
                         << current_feedback_pkt_lossrate_;
  }

  const int64_t raw_rtt = ack_time - state.sent_time;
  // With a raw RTT of 100 ms, a downstream delay of 30 ms gives 70 ms, while one of 100 ms or more
  // is ignored and the raw value stands.
  int64_t rtt = raw_rtt - downstream_congestion_delay_;
  if (rtt <= 0) {
    rtt = raw_rtt;
    HOVT_LOG(LS_WARNING) << " error for downstream_congestion_delay_ big than RTT  "
                         << downstream_congestion_delay_ / 1000;
  }
  rtt = std::min(rtt, kMaxRttUs);

  int64_t send_ack_min = std::min(send_rate, ack_rate);
  // Freezing needs both the flag and a profile rate. It must come before the floor and the group
  // update, so that these also take the profile rate.
  if (is_need_frozen_bwe_ && profile_datarate_) {
    send_rate = ack_rate = send_ack_min = *profile_datarate_;
  }
  // Every rate is taken as at least the floor, so the min of the floored rates is the floored min.
  const int64_t floored_min = std::max(send_ack_min, kMinRateBps);

  BandwidthSample sample;
  sample.new_group = UpdateGroupRates(state, arrival_time, floored_min, send_rate, is_last_packet);
  // feedback_datarate_ is not floored and is 0 until a first span has closed, so the bandwidth can
  // be lower than kMinRateBps.
  sample.bandwidth = std::min(floored_min, feedback_datarate_);
  sample.send_ack_min_rate = send_ack_min;
  sample.rtt = rtt;
  sample.raw_rtt = raw_rtt;
  sample.is_app_limited = state.is_app_limited;
  sample.rtt_again = rtt;
  // Takes off the time between this packet's arrival and the feedback's last one: a packet that
  // arrived 40 ms earlier, with a raw RTT of 100 ms, gets 60 ms.
  int64_t current_rtt = raw_rtt + (arrival_time - last_arrival_time) - downstream_congestion_delay_;
  if (current_rtt <= 0) current_rtt = raw_rtt;
  sample.current_packet_rtt = std::min({current_rtt, rtt, kMaxRttUs});
  sample.ack_rate = ack_rate;
  sample.prev_group_datarate = prev_group_datarate_;
  sample.last_group_datarate = last_group_datarate_;
  return sample;
}

void BandwidthSampler::OnPacketLost(int64_t packet_number) {
  if (OutOfOrderOpt()) {
    if (ConnectionStateOnSentPacket* state = connection_state_map_.GetEntry(packet_number)) {
      // The record stays so that a late acknowledgement can still give a sample. The mark keeps
      // RemoveObsoletePackets from counting the lost bytes as untracked.
      state->passed = true;
    }
    return;
  }
  connection_state_map_.Remove(packet_number);
}

void BandwidthSampler::OnAppLimited() {
  is_app_limited_ = true;
  // Remembers the newest packet sent so far; the phase lasts until a later one is acknowledged.
  end_of_app_limited_phase_ = last_sent_packet_;
}

void BandwidthSampler::RemoveObsoletePackets(int64_t least_unacked) {
  if (!OutOfOrderOpt()) {
    while (!connection_state_map_.IsEmpty() &&
           connection_state_map_.first_packet() < least_unacked) {
      const int64_t first = connection_state_map_.first_packet();
      if (const ConnectionStateOnSentPacket* state = connection_state_map_.GetEntry(first)) {
        // Records still present below least_unacked were neither acknowledged nor reported lost,
        // so their bytes count as untracked. With packets 0 to 4 of 1000 bytes, packet 1
        // acknowledged and a limit of 3, packets 0 and 2 add 2000.
        total_data_untracked_ += state->size;
      }
      connection_state_map_.Remove(first);
    }
    return;
  }
  if (connection_state_map_.IsEmpty()) return;
  // Bounds the walk by the newest record, however far ahead least_unacked lies.
  const int64_t last = std::min(least_unacked - 1, connection_state_map_.last_packet());
  for (int64_t n = connection_state_map_.first_packet(); n <= last; ++n) {
    ConnectionStateOnSentPacket* state = connection_state_map_.GetEntry(n);
    if (state == nullptr) continue;
    // Records stay in the map here, so later calls meet them again; the marks make each one count
    // once.
    if (!state->passed && !state->counted) {
      total_data_untracked_ += state->size;
      state->counted = true;
    }
    state->passed = true;
  }
}

void BandwidthSampler::OnFeedbackDone() {
  while (!connection_state_map_.IsEmpty()) {
    const int64_t first = connection_state_map_.first_packet();
    const ConnectionStateOnSentPacket* state = connection_state_map_.GetEntry(first);
    // Age is measured against the latest send and not the clock, so records do not expire while
    // nothing is sent. The loop stops at the first record that is not passed or is still young,
    // and that record holds back the ones behind it.
    if (state == nullptr || !state->passed ||
        last_sent_time_ - state->sent_time <= kPassedEntryLifetimeUs) {
      break;
    }
    connection_state_map_.Remove(first);
  }
}

void BandwidthSampler::ResetFastRttExt() {
  if (fast_rtt_ext_ != 0) {
    HOVT_LOG(LS_INFO) << " bbrbw ResetFastRttExt fast_rtt_ext_:" << fast_rtt_ext_ / 1000
                      << " fast_rtt_ext_base_:" << fast_rtt_ext_base_ / 1000
                      << " fast_rtt_ext_take_off_:" << fast_rtt_ext_take_off_ / 1000;
  }
  // The last arrival and send times are kept, so the next acknowledgement is still compared with
  // the one before the reset. Setting first_jitter_ makes the next jump lose the 100 ms margin
  // again.
  fast_rtt_ext_ = 0;
  fast_rtt_ext_base_ = 0;
  fast_rtt_ext_take_off_ = 0;
  first_jitter_ = true;
}

}  // namespace bbr
}  // namespace mrtc_qos
