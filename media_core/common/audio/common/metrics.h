// Metrics histograms. Histograms exist only while metrics are enabled, which this system never
// does outside tests: lookups then return null and callers record nothing. Callers look a
// histogram up once and cache the pointer (see RTC_HISTOGRAM_ENUMERATION_SPARSE_CACHED below).
// Thread-safe.
#ifndef MEDIA_CORE_COMMON_AUDIO_COMMON_METRICS_H_
#define MEDIA_CORE_COMMON_AUDIO_COMMON_METRICS_H_

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace mrtc {
namespace metrics {

// One named histogram over [min, max]; samples are clamped into that range and at most
// kMaxDistinctSamples distinct values are kept (further new values are dropped).
class Histogram {
 public:
  static constexpr size_t kMaxDistinctSamples = 300;

  Histogram(const std::string& name, int min, int max, int bucket_count);
  Histogram(const Histogram&) = delete;
  Histogram& operator=(const Histogram&) = delete;

  // Values below `min` land in the underflow bucket (min - 1), values above `max` in `max`.
  void Add(int sample);

  const std::string& name() const { return name_; }
  int min() const { return min_; }
  int max() const { return max_; }
  int bucket_count() const { return bucket_count_; }
  // Number of times `sample` (after clamping) was added.
  int NumEvents(int sample) const;
  int TotalEvents() const;

 private:
  int Clamp(int sample) const {
    return sample < min_ - 1 ? min_ - 1 : (sample > max_ ? max_ : sample);
  }

  const std::string name_;
  const int min_;
  const int max_;
  const int bucket_count_;
  mutable std::mutex mutex_;
  std::map<int, int> samples_;
};

// The process-wide enumeration histogram `name` (minimum 1, maximum `boundary`, boundary + 1
// buckets), created on first use; null while metrics are disabled. The pointer stays valid for
// the life of the process.
Histogram* GetEnumerationHistogram(const std::string& name, int boundary);

// The process-wide counts histogram `name` over [min, max] in `bucket_count` buckets, created on
// first use; null while metrics are disabled.
Histogram* GetCountsHistogram(const std::string& name, int min, int max, int bucket_count);

// Adds one sample; a null histogram is ignored.
void HistogramAdd(Histogram* histogram, int sample);

// Test hooks: switch metrics on (histograms created before stay absent for callers that cached
// null) and look a histogram up without creating it.
void EnableForTesting();
Histogram* FindHistogramForTesting(const std::string& name);

}  // namespace metrics
}  // namespace mrtc

// Looks the histogram up once per call site, caching it in a static set by compare-and-swap (a
// lost race keeps the first handle), and adds `sample` when metrics are enabled.
#define RTC_HISTOGRAM_ENUMERATION_CACHED(name, sample, boundary)                                   \
  do {                                                                                             \
    static std::atomic<mrtc::metrics::Histogram*> qx_histogram_cache{nullptr};                     \
    mrtc::metrics::Histogram* qx_histogram = qx_histogram_cache.load();                            \
    if (qx_histogram == nullptr) {                                                                 \
      mrtc::metrics::Histogram* qx_found = mrtc::metrics::GetEnumerationHistogram(name, boundary); \
      mrtc::metrics::Histogram* qx_expected = nullptr;                                             \
      if (qx_found != nullptr &&                                                                   \
          !qx_histogram_cache.compare_exchange_strong(qx_expected, qx_found)) {                    \
        qx_found = qx_expected;                                                                    \
      }                                                                                            \
      qx_histogram = qx_found;                                                                     \
    }                                                                                              \
    mrtc::metrics::HistogramAdd(qx_histogram, sample);                                             \
  } while (0)

#define RTC_HISTOGRAM_BOOLEAN_CACHED(name, sample) \
  RTC_HISTOGRAM_ENUMERATION_CACHED(name, (sample) ? 1 : 0, 2)

#endif  // MEDIA_CORE_COMMON_AUDIO_COMMON_METRICS_H_
