/*
 * Gathers RTT reports through a small adapter and condenses them on a timer into a maximum and a
 * smoothed average. ReportRtt appends to a time-ordered list; Process drops expired entries,
 * updates both figures and tells the observers. The destructor turns the averages summed along the
 * way into one histogram sample.
 */
#include "media_core/qos_client/hovt/mrtc/call/call_stats.h"

#include <algorithm>

#include "media_core/common/audio/common/metrics.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace mrtc_qos {

// Keeps the RTCP-facing interface off CallStats itself; it forwards to the owner, which also owns
// it and so outlives it.
class CallStats::RtcpObserver : public RtcpRttStats {
 public:
  explicit RtcpObserver(CallStats* owner) : owner_(owner) {}
  void OnRttUpdate(int64_t rtt_ms) override { owner_->ReportRtt(rtt_ms); }
  int64_t LastProcessedRtt() const override { return owner_->LastAverageRtt(); }

 private:
  CallStats* const owner_;
};

CallStats::CallStats(const mrtc::Clock* clock)
    : clock_(clock),
      rtcp_rtt_stats_(std::make_unique<RtcpObserver>(this)),
      last_process_time_(clock->TimeInMilliseconds()),
      max_rtt_ms_(-1),
      avg_rtt_ms_(-1),
      sum_avg_rtt_ms_(0),
      num_avg_rtt_(0),
      time_of_first_rtt_ms_(-1) {}

CallStats::~CallStats() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (time_of_first_rtt_ms_ == -1 || num_avg_rtt_ < 1) return;
  // Time runs from the first report to destruction, and at least 10000 ms are needed.
  if (clock_->TimeInMilliseconds() - time_of_first_rtt_ms_ <= 9999) return;
  // Adding half the count rounds to nearest: a sum of 301 over 2 runs gives 302 / 2 = 151.
  const int64_t mean = (sum_avg_rtt_ms_ + num_avg_rtt_ / 2) / num_avg_rtt_;
  mrtc::metrics::HistogramAdd(mrtc::metrics::GetCountsHistogram(
                                  "MRTC.Video.AverageRoundTripTimeInMilliseconds", 1, 10000, 50),
                              static_cast<int>(mean));
}

int64_t CallStats::TimeUntilNextRun() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Zero or negative means a run is due.
  return last_process_time_ + kUpdateIntervalMs - clock_->TimeInMilliseconds();
}

void CallStats::Process() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t now = clock_->TimeInMilliseconds();
  if (now < last_process_time_ + kUpdateIntervalMs) return;
  last_process_time_ = now;
  while (!reports_.empty() && reports_.front().second < now - kRttTimeoutMs) reports_.pop_front();
  // Entries live 1500 ms but runs come every 1000 ms, so one report can count twice: arriving at
  // 900, it is used at 1000 and 2000.
  if (reports_.empty()) {
    max_rtt_ms_ = -1;
    avg_rtt_ms_ = -1;
    return;
  }
  int64_t max_rtt = 0;
  int64_t sum = 0;
  for (const auto& report : reports_) {
    max_rtt = std::max(max_rtt, report.first);
    sum += report.first;
  }
  max_rtt_ms_ = max_rtt;
  const int64_t mean = sum / static_cast<int64_t>(reports_.size());
  // The first mean is taken whole, since blending with the -1 marker would distort it. Later, a
  // mean of 200 against an average of 100 gives 60 + 70 = 130.
  if (avg_rtt_ms_ == -1) {
    avg_rtt_ms_ = mean;
  } else {
    avg_rtt_ms_ = static_cast<int64_t>(0.3f * static_cast<float>(mean) +
                                       0.7f * static_cast<float>(avg_rtt_ms_));
  }
  if (max_rtt_ms_ >= 0) {
    // An observer must not call back into this object here, as the mutex is not recursive.
    for (CallStatsObserver* observer : observers_) observer->OnRttStats(avg_rtt_ms_, max_rtt_ms_);
    sum_avg_rtt_ms_ += avg_rtt_ms_;
    ++num_avg_rtt_;
  }
}

void CallStats::RegisterStatsObserver(CallStatsObserver* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
    observers_.push_back(observer);
  }
}

void CallStats::DeregisterStatsObserver(CallStatsObserver* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Waits for a running Process, so no callback follows once this returns.
  observers_.remove(observer);
}

void CallStats::ReportRtt(int64_t rtt_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t now = clock_->TimeInMilliseconds();
  reports_.emplace_back(rtt_ms, now);
  if (time_of_first_rtt_ms_ == -1) time_of_first_rtt_ms_ = now;
}

int64_t CallStats::LastAverageRtt() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return avg_rtt_ms_;
}

int64_t CallStats::avg_rtt_ms() const { return LastAverageRtt(); }

int64_t CallStats::max_rtt_ms() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return max_rtt_ms_;
}

}  // namespace mrtc_qos
