/*
 * Each packet feeds the detector of its SSRC and a shared incoming-rate statistic, and
 * UpdateEstimate merges the detectors into one rate-control update. That update is reached in two
 * ways: on a timer through Process, and straight from IncomingPacket when a stream is over-using.
 * Public methods take crit_; UpdateEstimate and GetSsrcs rely on the caller holding it. A stream's
 * detector is created by its first packet and leaves through RemoveStream or the time-out check in
 * UpdateEstimate.
 */
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/remote_bitrate_estimator_single_stream.h"

#include <algorithm>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/inter_arrival.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/overuse_detector.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/overuse_estimator.h"

namespace mrtc_qos {

namespace {
// 5 ms of the 90 kHz RTP clock.
constexpr uint32_t kTimestampGroupLengthTicks = 5 * 90;
// Ticks to milliseconds: 900 ticks are 10 ms.
constexpr double kTimestampToMs = 1.0 / 90.0;
constexpr int64_t kInitialProcessIntervalMs = 500;
}  // namespace

struct RemoteBitrateEstimatorSingleStream::Detector {
  explicit Detector(int64_t last_packet_time_ms)
      : last_packet_time_ms(last_packet_time_ms),
        inter_arrival(kTimestampGroupLengthTicks, kTimestampToMs, true),
        estimator(OverUseDetectorOptions()) {}

  int64_t last_packet_time_ms;
  InterArrival inter_arrival;
  OveruseEstimator estimator;
  OveruseDetector detector;
};

// The rate statistic spans 1000 ms, and its scale of 8000 turns bytes per millisecond into bits
// per second: 1000 bytes every 10 ms give 800000.
RemoteBitrateEstimatorSingleStream::RemoteBitrateEstimatorSingleStream(
    RemoteBitrateObserver* observer, const mrtc::Clock* clock)
    : clock_(clock),
      incoming_bitrate_(1000, 8000.0f),
      last_valid_incoming_bitrate_(0),
      remote_rate_(new AimdRateControl()),
      observer_(observer),
      last_process_time_(-1),
      process_interval_ms_(kInitialProcessIntervalMs),
      uma_recorded_(false) {
  HOVT_LOG(LS_INFO) << "Create RemoteBitrateEstimatorSingleStream.";
}

// Defined here because unique_ptr needs the complete Detector type to delete it, and the header
// only declares it.
RemoteBitrateEstimatorSingleStream::~RemoteBitrateEstimatorSingleStream() = default;

void RemoteBitrateEstimatorSingleStream::OnRttUpdated(int64_t avg_rtt_ms) {
  rtc::CritScope cs(&crit_);
  remote_rate_->SetRtt(avg_rtt_ms);
}

void RemoteBitrateEstimatorSingleStream::IncomingPacket(int64_t arrival_time_ms,
                                                        size_t payload_size,
                                                        const RTPHeader& header) {
  uma_recorded_ = true;
  const uint32_t ssrc = header.ssrc;
  // Unsigned addition wraps modulo 2^32, so a negative offset subtracts: timestamp 1000 with
  // offset -90 gives 910.
  const uint32_t rtp_timestamp =
      header.timestamp + static_cast<uint32_t>(header.extension.transmission_time_offset);
  const int64_t now_ms = clock_->TimeInMilliseconds();
  rtc::CritScope cs(&crit_);
  auto it = overuse_detectors_.find(ssrc);
  if (it == overuse_detectors_.end()) {
    it = overuse_detectors_.emplace(ssrc, std::make_unique<Detector>(now_ms)).first;
  }
  Detector* estimator = it->second.get();
  // Local clock time rather than arrival_time_ms, because UpdateEstimate measures the stream's
  // silence against the same clock.
  estimator->last_packet_time_ms = now_ms;

  // A gap in the incoming rate restarts the statistic, so it does not report a stale rate.
  const std::optional<uint32_t> incoming_bitrate = incoming_bitrate_.Rate(now_ms);
  if (incoming_bitrate) {
    last_valid_incoming_bitrate_ = *incoming_bitrate;
  } else if (last_valid_incoming_bitrate_ > 0) {
    // Zeroing last_valid_incoming_bitrate_ below makes this reset happen once per gap; otherwise
    // packets arriving before a rate is available would keep clearing the statistic.
    incoming_bitrate_.Reset();
    last_valid_incoming_bitrate_ = 0;
  }
  incoming_bitrate_.Update(payload_size, now_ms);

  // Read before Detect can change it, so that the start of an over-use can be told from its
  // continuation.
  const BandwidthUsage prior_state = estimator->detector.State();
  uint32_t timestamp_delta = 0;
  int64_t time_delta = 0;
  int size_delta = 0;
  // Deltas exist only when ComputeDeltas returns true; on other packets the filter and detector
  // stay as they were. The filter runs first, since Detect judges the offset it has just updated.
  if (estimator->inter_arrival.ComputeDeltas(rtp_timestamp, arrival_time_ms, now_ms, payload_size,
                                             &timestamp_delta, &time_delta, &size_delta)) {
    const double timestamp_delta_ms = timestamp_delta * kTimestampToMs;
    estimator->estimator.Update(time_delta, timestamp_delta_ms, size_delta,
                                estimator->detector.State(), now_ms);
    estimator->detector.Detect(estimator->estimator.offset(), timestamp_delta_ms,
                               static_cast<int>(estimator->estimator.num_of_deltas()), now_ms);
  }
  // Outside the delta branch, so a lasting over-use is checked again on packets that yield no
  // deltas too.
  if (estimator->detector.State() == kBwOverusing) {
    const std::optional<uint32_t> incoming_bitrate_bps = incoming_bitrate_.Rate(now_ms);
    if (incoming_bitrate_bps &&
        (prior_state != kBwOverusing ||
         remote_rate_->TimeToReduceFurther(now_ms, *incoming_bitrate_bps))) {
      // The first over-use acts at once; a lasting one at most once per round trip.
      UpdateEstimate(now_ms);
    }
  }
}

void RemoteBitrateEstimatorSingleStream::Process() {
  rtc::CritScope cs(&crit_);
  UpdateEstimate(clock_->TimeInMilliseconds());
  // Only Process moves this time, so an update from the packet path does not postpone the next
  // timed one.
  last_process_time_ = clock_->TimeInMilliseconds();
}

int64_t RemoteBitrateEstimatorSingleStream::TimeUntilNextProcess() {
  rtc::CritScope cs(&crit_);
  // Negative means Process has not run yet, so the first call is due at once.
  if (last_process_time_ < 0) return 0;
  // With a run at 1000 and an interval of 500, the result at 1120 is 380; it turns negative once
  // overdue.
  return last_process_time_ + process_interval_ms_ - clock_->TimeInMilliseconds();
}

void RemoteBitrateEstimatorSingleStream::UpdateEstimate(int64_t now_ms) {
  BandwidthUsage bw_state = kBwNormal;
  double sum_var_noise = 0.0;
  for (auto it = overuse_detectors_.begin(); it != overuse_detectors_.end();) {
    const int64_t time_of_last_received_packet = it->second->last_packet_time_ms;
    // The limit is exclusive: a stream silent for exactly 2000 ms stays, at 2001 ms it is erased.
    if (time_of_last_received_packet >= 0 &&
        now_ms - time_of_last_received_packet > kStreamTimeOutMs) {
      it = overuse_detectors_.erase(it);
      continue;
    }
    sum_var_noise += it->second->estimator.var_noise();
    // std::max compares enumerator values, so the order of BandwidthUsage decides which stream's
    // state wins.
    bw_state = std::max(bw_state, it->second->detector.State());
    ++it;
  }
  // Without streams the rate control is left alone, and the division by the stream count below
  // never sees zero.
  if (overuse_detectors_.empty()) return;
  const std::optional<uint32_t> incoming_bitrate = incoming_bitrate_.Rate(now_ms);
  const RateControlInput input(bw_state, incoming_bitrate, incoming_bitrate,
                               sum_var_noise / static_cast<double>(overuse_detectors_.size()));
  const uint32_t target_bitrate = remote_rate_->Update(input, now_ms);
  if (remote_rate_->ValidEstimate()) {
    process_interval_ms_ = remote_rate_->GetFeedbackInterval();
    if (observer_) observer_->OnRemoteEstimate(GetSsrcs(), target_bitrate);
  }
}

std::vector<uint32_t> RemoteBitrateEstimatorSingleStream::GetSsrcs() const {
  std::vector<uint32_t> ssrcs;
  ssrcs.reserve(overuse_detectors_.size());
  for (const auto& entry : overuse_detectors_) ssrcs.push_back(entry.first);
  return ssrcs;
}

// An unknown SSRC is a no-op; a later packet of a removed one starts with a fresh detector.
void RemoteBitrateEstimatorSingleStream::RemoveStream(uint32_t ssrc) {
  rtc::CritScope cs(&crit_);
  overuse_detectors_.erase(ssrc);
}

// On false the outputs are untouched. A valid estimate with no streams left returns true with an
// empty list and a bitrate of 0.
bool RemoteBitrateEstimatorSingleStream::LatestEstimate(std::vector<uint32_t>* ssrcs,
                                                        uint32_t* bitrate_bps) const {
  rtc::CritScope cs(&crit_);
  if (!remote_rate_->ValidEstimate()) return false;
  *ssrcs = GetSsrcs();
  *bitrate_bps = ssrcs->empty() ? 0 : remote_rate_->LatestEstimate();
  return true;
}

void RemoteBitrateEstimatorSingleStream::SetMinBitrate(int min_bitrate_bps) {
  rtc::CritScope cs(&crit_);
  remote_rate_->SetMinBitrate(static_cast<uint32_t>(min_bitrate_bps));
}

}  // namespace mrtc_qos
