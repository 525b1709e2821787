/*
 * Turns the send and arrival times of received packets into a bandwidth estimate and reports it to
 * the observer. A packet first refreshes the incoming rate and the table of live streams, then may
 * serve as a probe, whose clusters can set the estimate directly. Its timing also goes through
 * grouping, the Kalman filter and the detector, and the resulting verdict drives the rate control.
 * TimeoutStreams has to run before the filters are used, since it is what creates them. Stream
 * ageing, probing and feedback intervals run on the local clock, while the incoming rate and the
 * detector use arrival times.
 */
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/remote_bitrate_estimator_abs_send_time.h"

#include <algorithm>
#include <cmath>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"

namespace mrtc_qos {

namespace {

constexpr int kTimestampGroupLengthMs = 5;
constexpr int kAbsSendTimeFraction = 18;
constexpr int kAbsSendTimeInterArrivalUpshift = 8;
constexpr int kInterArrivalShift = kAbsSendTimeFraction + kAbsSendTimeInterArrivalUpshift;
// One tick is 1/2^26 s, so 67108864 ticks make 1000 ms.
constexpr double kTimestampToMs = 1000.0 / static_cast<double>(1 << kInterArrivalShift);
// (5 << 26) / 1000 = 335544 ticks, about 5 ms; the shifted value still fits a 32-bit int.
constexpr uint32_t kTimestampGroupTicks = (kTimestampGroupLengthMs << kInterArrivalShift) / 1000;
constexpr float kClusterBoundMs = 2.5f;
constexpr float kMaxRecvOverSendMs = 2.0f;
constexpr float kMaxSendOverRecvMs = 5.0f;
constexpr size_t kMinClustersToReset = 3;

// The map is ordered by key, so the SSRCs come out ascending, as LatestEstimate's interface
// promises.
std::vector<uint32_t> Keys(const std::map<uint32_t, int64_t>& map) {
  std::vector<uint32_t> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

// While a cluster is being built, send_mean_ms holds a sum, so the mean is worked out here. An
// empty cluster accepts whatever spacing comes first; after that a spacing exactly 2.5 ms away
// from the mean is already outside.
bool IsWithinClusterBounds(int send_delta_ms, const Cluster& cluster) {
  if (cluster.count == 0) return true;
  const float cluster_mean = cluster.send_mean_ms / static_cast<float>(cluster.count);
  return std::fabs(static_cast<float>(send_delta_ms) - cluster_mean) < kClusterBoundMs;
}

// Turns the accumulated sums into means in place, so it must run once per cluster and with a
// non-zero count; ComputeClusters calls it with at least kMinClusterSize spacings.
void AddCluster(std::list<Cluster>* clusters, Cluster* cluster) {
  cluster->send_mean_ms /= static_cast<float>(cluster->count);
  cluster->recv_mean_ms /= static_cast<float>(cluster->count);
  cluster->mean_size /= cluster->count;
  clusters->push_back(*cluster);
}

}  // namespace

// Meaningful only after AddCluster has made the fields means: 1000 bytes every 10 ms gives 1000 x
// 8 x 1000 / 10 = 800000 bps.
int Cluster::GetSendBitrateBps() const {
  return static_cast<int>(mean_size * 8 * 1000 / send_mean_ms);
}

int Cluster::GetRecvBitrateBps() const {
  return static_cast<int>(mean_size * 8 * 1000 / recv_mean_ms);
}

// The grouping and the Kalman filter stay null here; the first packet finds no streams and
// TimeoutStreams builds them. The value -1 marks times not set yet.
RemoteBitrateEstimatorAbsSendTime::RemoteBitrateEstimatorAbsSendTime(
    RemoteBitrateObserver* observer, const mrtc::Clock* clock)
    : clock_(clock),
      observer_(observer),
      incoming_bitrate_(1000, 8000.0f),
      incoming_bitrate_initialized_(false),
      total_probes_received_(0),
      first_packet_time_ms_(-1),
      last_update_ms_(-1),
      uma_recorded_(false) {
  HOVT_LOG(LS_INFO) << "RemoteBitrateEstimatorAbsSendTime: Instantiating.";
}

RemoteBitrateEstimatorAbsSendTime::~RemoteBitrateEstimatorAbsSendTime() = default;

void RemoteBitrateEstimatorAbsSendTime::OnRttUpdated(int64_t avg_rtt_ms) {
  rtc::CritScope cs(&crit_);
  remote_rate_.SetRtt(avg_rtt_ms);
}

void RemoteBitrateEstimatorAbsSendTime::IncomingPacket(int64_t arrival_time_ms, size_t payload_size,
                                                       const RTPHeader& header) {
  // A packet without the extension is dropped whole: it counts neither toward the incoming rate
  // nor as a sign of life for its stream.
  if (!header.extension.has_absolute_send_time) {
    HOVT_LOG(LS_WARNING) << "RemoteBitrateEstimatorAbsSendTimeImpl: Incoming packet is missing "
                            "absolute send time extension!";
    return;
  }
  IncomingPacketInfo(arrival_time_ms, header.extension.absolute_send_time, payload_size,
                     header.ssrc);
}

void RemoteBitrateEstimatorAbsSendTime::IncomingPacketInfo(int64_t arrival_time_ms,
                                                           uint32_t send_time_24bits,
                                                           size_t payload_size, uint32_t ssrc) {
  send_time_24bits &= 0x00FFFFFFu;
  uma_recorded_ = true;
  // Shifting the 24 bits to the top of a 32-bit word makes the 64 s wrap of the send time coincide
  // with unsigned overflow, so differences between timestamps stay correct across it.
  const uint32_t timestamp = send_time_24bits << kAbsSendTimeInterArrivalUpshift;
  const int64_t send_time_ms = static_cast<int64_t>(timestamp * kTimestampToMs);
  const int64_t now_ms = clock_->TimeInMilliseconds();

  // The incoming rate restarts after a gap, so a stale rate does not clamp the estimate.
  if (incoming_bitrate_.Rate(arrival_time_ms)) {
    incoming_bitrate_initialized_ = true;
  } else if (incoming_bitrate_initialized_) {
    incoming_bitrate_.Reset();
    incoming_bitrate_initialized_ = false;
  }
  incoming_bitrate_.Update(payload_size, arrival_time_ms);
  if (first_packet_time_ms_ == -1) first_packet_time_ms_ = now_ms;

  uint32_t target_bitrate_bps = 0;
  std::vector<uint32_t> ssrcs;
  bool update_estimate = false;
  {
    rtc::CritScope cs(&crit_);
    // This must precede the insertion below: on the first packet the map has to be seen empty, or
    // the filters used further down would still be null.
    TimeoutStreams(now_ms);
    ssrcs_[ssrc] = now_ms;

    // Only payloads above 200 bytes probe, and only while there is no valid estimate or during the
    // first 2 s after the first packet.
    if (payload_size > kMinProbePacketSize &&
        (!remote_rate_.ValidEstimate() ||
         now_ms - first_packet_time_ms_ < kInitialProbingIntervalMs)) {
      // The limit of 15 applies to the log message alone; later probes are still collected.
      if (total_probes_received_ < kMaxProbePackets) {
        int send_delta_ms = -1;
        int recv_delta_ms = -1;
        if (!probes_.empty()) {
          send_delta_ms = static_cast<int>(send_time_ms - probes_.back().send_time_ms);
          recv_delta_ms = static_cast<int>(arrival_time_ms - probes_.back().recv_time_ms);
        }
        HOVT_LOG(LS_INFO) << "Probe packet received: send time=" << send_time_ms
                          << " ms, recv time=" << arrival_time_ms
                          << " ms, send delta=" << send_delta_ms
                          << " ms, recv delta=" << recv_delta_ms << " ms.";
      }
      probes_.emplace_back(send_time_ms, arrival_time_ms, payload_size);
      ++total_probes_received_;
      if (ProcessClusters(now_ms) == ProbeResult::kBitrateUpdated) update_estimate = true;
    }

    uint32_t ts_delta = 0;
    int64_t t_delta = 0;
    int size_delta = 0;
    if (inter_arrival_->ComputeDeltas(timestamp, arrival_time_ms, now_ms, payload_size, &ts_delta,
                                      &t_delta, &size_delta)) {
      const double ts_delta_ms = 1000.0 * ts_delta / (1 << kInterArrivalShift);
      // The filter gets the verdict from before this delta; Detect then judges the offset it has
      // just produced. Swapping the calls would judge a stale offset.
      estimator_->Update(t_delta, ts_delta_ms, size_delta, detector_.State(), arrival_time_ms);
      detector_.Detect(estimator_->offset(), ts_delta_ms,
                       static_cast<int>(estimator_->num_of_deltas()), arrival_time_ms);
    }

    if (!update_estimate) {
      // last_update_ms_ advances only with a valid estimate, so until the first one each packet
      // tries again.
      if (last_update_ms_ == -1 || now_ms - last_update_ms_ > remote_rate_.GetFeedbackInterval()) {
        update_estimate = true;
      } else if (detector_.State() == kBwOverusing) {
        const std::optional<uint32_t> incoming_rate = incoming_bitrate_.Rate(arrival_time_ms);
        if (incoming_rate && remote_rate_.TimeToReduceFurther(now_ms, *incoming_rate)) {
          update_estimate = true;
        }
      }
    }

    if (update_estimate) {
      const std::optional<uint32_t> incoming_rate = incoming_bitrate_.Rate(arrival_time_ms);
      const RateControlInput input(detector_.State(), incoming_rate, incoming_rate,
                                   estimator_->var_noise());
      target_bitrate_bps = remote_rate_.Update(input, now_ms);
      // The rate control may still have no valid estimate after the update; then nothing is
      // reported.
      update_estimate = remote_rate_.ValidEstimate();
      ssrcs = Keys(ssrcs_);
      if (update_estimate) last_update_ms_ = now_ms;
    }
  }
  if (update_estimate && observer_) observer_->OnRemoteEstimate(ssrcs, target_bitrate_bps);
}

// A stream silent for exactly 2000 ms is kept; one millisecond more drops it. When none is left,
// only the grouping and the Kalman filter start afresh, while detector, probes and rate control
// carry on.
void RemoteBitrateEstimatorAbsSendTime::TimeoutStreams(int64_t now_ms) {
  for (auto it = ssrcs_.begin(); it != ssrcs_.end();) {
    if (now_ms - it->second > kStreamTimeOutMs) {
      it = ssrcs_.erase(it);
    } else {
      ++it;
    }
  }
  if (ssrcs_.empty()) {
    // All streams are gone: what the filters learnt belongs to a path that may have changed.
    inter_arrival_ = std::make_unique<InterArrival>(kTimestampGroupTicks, kTimestampToMs, true);
    estimator_ = std::make_unique<OveruseEstimator>(OverUseDetectorOptions());
  }
}

// Splits the probes into runs of similar send spacing. Spacings of 10, 10, 11, 10 and 30 ms close
// a cluster of four at the 30, which lies 19.75 ms from the mean of 10.25 and opens the next run.
// Spacings are counted, not probes, so the smallest cluster needs five probes. Shorter runs are
// discarded.
void RemoteBitrateEstimatorAbsSendTime::ComputeClusters(std::list<Cluster>* clusters) const {
  Cluster current;
  int64_t prev_send_time = -1;
  int64_t prev_recv_time = -1;
  for (const Probe& probe : probes_) {
    if (prev_send_time >= 0) {
      const int send_delta_ms = static_cast<int>(probe.send_time_ms - prev_send_time);
      const int recv_delta_ms = static_cast<int>(probe.recv_time_ms - prev_recv_time);
      if (send_delta_ms >= 1 && recv_delta_ms >= 1) ++current.num_above_min_delta;
      if (!IsWithinClusterBounds(send_delta_ms, current)) {
        if (current.count >= kMinClusterSize) AddCluster(clusters, &current);
        current = Cluster();
      }
      current.send_mean_ms += static_cast<float>(send_delta_ms);
      current.recv_mean_ms += static_cast<float>(recv_delta_ms);
      current.mean_size += probe.payload_size;
      ++current.count;
    }
    prev_send_time = probe.send_time_ms;
    prev_recv_time = probe.recv_time_ms;
  }
  // The last run has no following spacing to close it, so it is added here.
  if (current.count >= kMinClusterSize) AddCluster(clusters, &current);
}

// Returns the cluster with the highest usable bitrate, or null. The pointer refers into the
// caller's list and lives only as long as that list.
const Cluster* RemoteBitrateEstimatorAbsSendTime::FindBestProbe(
    const std::list<Cluster>& clusters) const {
  int highest_probe_bitrate_bps = 0;
  const Cluster* best = nullptr;
  for (const Cluster& cluster : clusters) {
    // A bitrate is defined only over positive spacings; reordered probes give none.
    if (cluster.send_mean_ms <= 0 || cluster.recv_mean_ms <= 0) continue;
    // The halving is integral: with 4 or 5 spacings, at least 3 must count as 1 ms or longer on
    // both sides.
    if (cluster.num_above_min_delta > cluster.count / 2 &&
        cluster.recv_mean_ms - cluster.send_mean_ms <= kMaxRecvOverSendMs &&
        cluster.send_mean_ms - cluster.recv_mean_ms <= kMaxSendOverRecvMs) {
      // The slower side counts: 1000 bytes sent every 10 ms but received every 12 ms rate as
      // 666666 bps, not 800000.
      const int probe_bitrate_bps =
          std::min(cluster.GetSendBitrateBps(), cluster.GetRecvBitrateBps());
      if (probe_bitrate_bps > highest_probe_bitrate_bps) {
        highest_probe_bitrate_bps = probe_bitrate_bps;
        best = &cluster;
      }
    } else {
      HOVT_LOG(LS_INFO) << "Probe failed, sent at " << cluster.GetSendBitrateBps()
                        << " bps, received at " << cluster.GetRecvBitrateBps()
                        << " bps. Mean send delta: " << cluster.send_mean_ms
                        << " ms, mean recv delta: " << cluster.recv_mean_ms
                        << " ms, num probes: " << cluster.count;
      // The first cluster that fails the test ends the search; a better one found before it still
      // stands.
      break;
    }
  }
  return best;
}

// A probe result can only raise an existing estimate. On success the probes are kept, so later
// ones can extend the same cluster.
RemoteBitrateEstimatorAbsSendTime::ProbeResult RemoteBitrateEstimatorAbsSendTime::ProcessClusters(
    int64_t now_ms) {
  std::list<Cluster> clusters;
  ComputeClusters(&clusters);
  if (clusters.empty()) {
    // No cluster yet: keep only the newest probes, as a cluster may still form from them.
    if (probes_.size() >= static_cast<size_t>(kMaxProbePackets)) probes_.pop_front();
    return ProbeResult::kNoUpdate;
  }
  if (const Cluster* best = FindBestProbe(clusters)) {
    const int probe_bitrate_bps = std::min(best->GetSendBitrateBps(), best->GetRecvBitrateBps());
    if (IsBitrateImproving(probe_bitrate_bps)) {
      HOVT_LOG(LS_INFO) << "Probe successful, sent at " << best->GetSendBitrateBps()
                        << " bps, received at " << best->GetRecvBitrateBps()
                        << " bps. Mean send delta: " << best->send_mean_ms
                        << " ms, mean recv delta: " << best->recv_mean_ms
                        << " ms, num probes: " << best->count;
      remote_rate_.SetEstimate(static_cast<uint32_t>(probe_bitrate_bps), now_ms);
      return ProbeResult::kBitrateUpdated;
    }
  }
  // Three clusters without an improvement are enough evidence; clearing the probes makes the
  // search start over.
  if (clusters.size() >= kMinClustersToReset) probes_.clear();
  return ProbeResult::kNoUpdate;
}

// Without a valid estimate a positive rate is enough; otherwise the new rate must be strictly
// higher.
bool RemoteBitrateEstimatorAbsSendTime::IsBitrateImproving(int new_bitrate_bps) const {
  const bool initial_probe = !remote_rate_.ValidEstimate() && new_bitrate_bps > 0;
  const bool bitrate_above_estimate =
      remote_rate_.ValidEstimate() &&
      new_bitrate_bps > static_cast<int>(remote_rate_.LatestEstimate());
  return initial_probe || bitrate_above_estimate;
}

// Removing the last stream leaves the filters as they are until the next packet, when
// TimeoutStreams sees the empty map and rebuilds them.
void RemoteBitrateEstimatorAbsSendTime::RemoveStream(uint32_t ssrc) {
  rtc::CritScope cs(&crit_);
  ssrcs_.erase(ssrc);
}

bool RemoteBitrateEstimatorAbsSendTime::LatestEstimate(std::vector<uint32_t>* ssrcs,
                                                       uint32_t* bitrate_bps) const {
  rtc::CritScope cs(&crit_);
  // On false the outputs are left untouched. A valid estimate with no live streams returns true
  // with an empty list and a rate of 0.
  if (!remote_rate_.ValidEstimate()) return false;
  *ssrcs = Keys(ssrcs_);
  *bitrate_bps = ssrcs_.empty() ? 0 : remote_rate_.LatestEstimate();
  return true;
}

void RemoteBitrateEstimatorAbsSendTime::SetMinBitrate(int min_bitrate_bps) {
  rtc::CritScope cs(&crit_);
  remote_rate_.SetMinBitrate(static_cast<uint32_t>(min_bitrate_bps));
}

}  // namespace mrtc_qos
