/*
 * Groups samples into fixed intervals and folds one value per interval into running aggregates. No
 * timer is involved: Add first closes any intervals that have run out, then stores its sample, so
 * an interval's value reaches the aggregates and the observer when a later Add arrives. Derived
 * counters define that value through GetMetric. SampleInterval is separate and has no notion of
 * time.
 */
#include "media_core/qos_client/hovt/mrtc/call/stats_counter.h"

#include <cstdlib>

#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace mrtc_qos {

StatsCounter::StatsCounter(const mrtc::Clock* clock, int64_t process_intervals_ms,
                           bool include_empty_intervals, StatsCounterObserver* observer)
    : include_empty_intervals_(include_empty_intervals),
      process_intervals_ms_(process_intervals_ms),
      clock_(clock),
      observer_(observer) {}

StatsCounter::~StatsCounter() = default;

std::optional<int> StatsCounter::GetMetric() const {
  // Every counter kind gives its own metric; the base has none to give.
  std::abort();
}

int StatsCounter::GetValueForEmptyInterval() const { return 0; }

void StatsCounter::Add(int sample) {
  // Must come before the sample is stored, or the sample would be counted in the interval that has
  // just ended.
  TryProcess();
  StreamSamples& stream = samples_.streams[0];
  ++stream.num_samples;
  stream.sum += sample;
  if (sample > stream.max) stream.max = sample;
  ++samples_.total_count;
  if (paused_ && clock_->TimeInMilliseconds() - pause_time_ms_ >= min_pause_time_ms_)
    paused_ = false;
}

void StatsCounter::TryProcess() {
  const int64_t now = clock_->TimeInMilliseconds();
  if (last_process_time_ms_ == -1) last_process_time_ms_ = now;
  const int64_t elapsed = now - last_process_time_ms_;
  if (elapsed < process_intervals_ms_) return;
  const int64_t num_intervals = elapsed / process_intervals_ms_;
  // Moves on by whole intervals instead of to now, which keeps the interval grid fixed. With 2000
  // ms intervals, a start at 0 and an Add at 7000, three intervals close and the next begins at
  // 6000.
  last_process_time_ms_ += num_intervals * process_intervals_ms_;

  if (const std::optional<int> metric = GetMetric()) {
    AddToAggregate(*metric);
    if (observer_) observer_->OnMetricUpdated(*metric);
  }
  if (include_empty_intervals_ && !paused_ && aggregated_.num_samples > 0) {
    // One of the elapsed intervals held the stored samples and the rest were empty: in the example
    // above, one metric is followed by two empty values.
    const int64_t empty = num_intervals - (samples_.total_count > 0 ? 1 : 0);
    for (int64_t i = 0; i < empty; ++i) {
      AddToAggregate(GetValueForEmptyInterval());
      if (observer_) observer_->OnMetricUpdated(GetValueForEmptyInterval());
    }
  }
  // Entries stay in the map with their counts at zero, so total_count, not the map's size, tells
  // whether an interval had samples.
  for (auto& entry : samples_.streams) {
    StreamSamples& stream = entry.second;
    if (stream.num_samples > 0) stream.last_sum = stream.sum;
    stream.num_samples = 0;
    stream.sum = 0;
    // The lowest int lets a negative first sample become the maximum.
    stream.max = INT32_MIN;
  }
  samples_.total_count = 0;
}

void StatsCounter::AddToAggregate(int value) {
  aggregated_.last = value;
  aggregated_.sum += value;
  ++aggregated_.num_samples;
  // The first value sets both bounds, as the initial -1 would otherwise remain the minimum of
  // positive values.
  if (aggregated_.num_samples == 1) {
    aggregated_.min = value;
    aggregated_.max = value;
  } else {
    if (value < aggregated_.min) aggregated_.min = value;
    if (value > aggregated_.max) aggregated_.max = value;
  }
}

RateCounter::RateCounter(const mrtc::Clock* clock, StatsCounterObserver* observer,
                         bool include_empty_intervals)
    : StatsCounter(clock, kDefaultProcessIntervalMs, include_empty_intervals, observer) {}

RateCounter::~RateCounter() = default;

std::optional<int> RateCounter::GetMetric() const {
  if (samples().total_count == 0) return std::nullopt;
  int64_t sum = 0;
  for (const auto& entry : samples().streams) sum += entry.second.sum;
  const int64_t interval = process_intervals_ms();
  // Adding half the interval rounds to nearest: a sum of 5 over 2000 ms gives (5000 + 1000) / 2000
  // = 3 per second, for an exact 2.5.
  return static_cast<int>((sum * 1000 + interval / 2) / interval);
}

int RateCounter::GetValueForEmptyInterval() const { return 0; }

SampleInterval::~SampleInterval() = default;

void SampleInterval::Add(int32_t value) {
  if (count_ == 0) {
    min_ = value;
    max_ = value;
  } else {
    if (value < min_) min_ = value;
    if (value > max_) max_ = value;
  }
  ++count_;
  sum_ += value;
}

void SampleInterval::Reset() {
  count_ = 0;
  sum_ = 0;
  min_ = -1;
  max_ = -1;
}

SampleInterval::Stats SampleInterval::GetStats() const {
  Stats stats;
  stats.count = count_;
  stats.min = min_;
  stats.max = max_;
  // Integer division drops the fraction: 3 and 4 average to 3. With no samples the average is 0,
  // while minimum and maximum stay at -1.
  stats.average = count_ < 1 ? 0 : static_cast<int32_t>(sum_ / count_);
  return stats;
}

}  // namespace mrtc_qos
