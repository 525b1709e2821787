// Counters that turn a stream of samples into per-interval figures: `StatsCounter` groups samples
// into fixed processing intervals and aggregates the per-interval results; `RateCounter` gives a
// per-second rate per 2000 ms interval; `SampleInterval` keeps count, minimum, maximum and sum of
// plain samples.
//
// Thread-compatible: each counter is used by one owner under that owner's lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_STATS_COUNTER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_STATS_COUNTER_H_

#include <cstdint>
#include <map>
#include <optional>

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class StatsCounterObserver {
 public:
  virtual ~StatsCounterObserver() = default;
  virtual void OnMetricUpdated(int sample) = 0;
};

struct AggregatedStats {
  int64_t last = 0;
  int64_t sum = 0;
  int64_t num_samples = 0;
  int min = -1;
  int max = -1;
};

class StatsCounter {
 public:
  virtual ~StatsCounter();

  // True once the first sample set the processing time.
  bool HasSamples() const { return last_process_time_ms_ != -1; }
  const AggregatedStats& aggregated() const { return aggregated_; }

 protected:
  // `observer` (may be null) gets every per-interval value.
  StatsCounter(const mrtc::Clock* clock, int64_t process_intervals_ms, bool include_empty_intervals,
               StatsCounterObserver* observer);

  void Add(int sample);
  // The value of one interval from the sample table; none when it has none.
  virtual std::optional<int> GetMetric() const;
  virtual int GetValueForEmptyInterval() const;

  struct StreamSamples {
    int64_t num_samples = 0;
    int64_t sum = 0;
    int max = INT32_MIN;
    int64_t last_sum = 0;
  };
  struct Samples {
    int64_t total_count = 0;
    std::map<uint32_t, StreamSamples> streams;
  };
  const Samples& samples() const { return samples_; }
  int64_t process_intervals_ms() const { return process_intervals_ms_; }

 private:
  void TryProcess();
  void AddToAggregate(int value);

  const bool include_empty_intervals_;
  const int64_t process_intervals_ms_;
  const mrtc::Clock* const clock_;
  StatsCounterObserver* const observer_;
  AggregatedStats aggregated_;
  Samples samples_;
  int64_t last_process_time_ms_ = -1;
  bool paused_ = false;
  int64_t pause_time_ms_ = -1;
  int64_t min_pause_time_ms_ = 0;
};

class RateCounter : public StatsCounter {
 public:
  static constexpr int64_t kDefaultProcessIntervalMs = 2000;

  RateCounter(const mrtc::Clock* clock, StatsCounterObserver* observer,
              bool include_empty_intervals);
  ~RateCounter() override;

  void Add(int sample) { StatsCounter::Add(sample); }

 private:
  std::optional<int> GetMetric() const override;
  int GetValueForEmptyInterval() const override;
};

class SampleInterval {
 public:
  struct Stats {
    int64_t count = 0;
    int32_t min = -1;
    int32_t max = -1;
    int32_t average = -1;
  };

  virtual ~SampleInterval();

  void Add(int32_t value);
  void Reset();
  Stats GetStats() const;

 private:
  int64_t count_ = 0;
  int32_t min_ = -1;
  int32_t max_ = -1;
  int32_t sum_ = 0;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_STATS_COUNTER_H_
