#include "media_core/common/audio/common/metrics.h"

#include <algorithm>
#include <memory>

namespace mrtc {
namespace metrics {
namespace {

struct Registry {
  std::mutex mutex;
  bool enabled = false;
  std::map<std::string, std::unique_ptr<Histogram>> histograms;
};

Registry& GetRegistry() {
  // Never destroyed: callers cache raw pointers in statics that outlive any exit-time order.
  static Registry* registry = new Registry();
  return *registry;
}

}  // namespace

Histogram::Histogram(const std::string& name, int min, int max, int bucket_count)
    : name_(name), min_(min), max_(max), bucket_count_(bucket_count) {}

void Histogram::Add(int sample) {
  sample = Clamp(sample);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = samples_.find(sample);
  if (it != samples_.end()) {
    ++it->second;
  } else if (samples_.size() < kMaxDistinctSamples) {
    samples_[sample] = 1;
  }
}

int Histogram::NumEvents(int sample) const {
  sample = Clamp(sample);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = samples_.find(sample);
  return it == samples_.end() ? 0 : it->second;
}

int Histogram::TotalEvents() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int total = 0;
  for (const auto& entry : samples_) total += entry.second;
  return total;
}

Histogram* GetEnumerationHistogram(const std::string& name, int boundary) {
  return GetCountsHistogram(name, 1, boundary, boundary + 1);
}

Histogram* GetCountsHistogram(const std::string& name, int min, int max, int bucket_count) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (!registry.enabled) return nullptr;
  auto& slot = registry.histograms[name];
  if (!slot) slot = std::make_unique<Histogram>(name, min, max, bucket_count);
  return slot.get();
}

void HistogramAdd(Histogram* histogram, int sample) {
  if (histogram != nullptr) histogram->Add(sample);
}

void EnableForTesting() {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.enabled = true;
}

Histogram* FindHistogramForTesting(const std::string& name) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.histograms.find(name);
  return it == registry.histograms.end() ? nullptr : it->second.get();
}

}  // namespace metrics
}  // namespace mrtc
