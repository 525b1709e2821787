#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/percentile_filter.h"

#include <iterator>

#include "media_core/common/base/checks.h"

namespace mrtc_qos {
namespace bbr {

PercentileFilter::PercentileFilter(float percentile)
    : percentile_(percentile), percentile_it_(set_.begin()) {
  RTC_CHECK_GE(percentile, 0.0f);
  RTC_CHECK_LE(percentile, 1.0f);
}

void PercentileFilter::Insert(int64_t value) {
  set_.insert(value);
  if (set_.size() == 1u) {
    percentile_it_ = set_.begin();
    percentile_index_ = 0;
  } else if (value < *percentile_it_) {
    // The new element sits before the tracked one, which moved one index up.
    ++percentile_index_;
  }
  UpdatePercentileIterator();
}

bool PercentileFilter::Erase(int64_t value) {
  auto it = set_.lower_bound(value);
  if (it == set_.end() || *it != value) return false;
  if (it == percentile_it_) {
    // The tracked element goes: its successor takes its index, or its predecessor at the end.
    percentile_it_ = set_.erase(it);
    if (set_.empty()) {
      percentile_index_ = 0;
      percentile_it_ = set_.begin();
      return true;
    }
    if (percentile_it_ == set_.end()) {
      --percentile_it_;
      --percentile_index_;
    }
  } else {
    // lower_bound finds the first of equal values, so an equal value lies before the tracked one.
    if (value <= *percentile_it_) --percentile_index_;
    set_.erase(it);
  }
  UpdatePercentileIterator();
  return true;
}

void PercentileFilter::UpdatePercentileIterator() {
  if (set_.empty()) return;
  const int64_t index = static_cast<int64_t>(percentile_ * static_cast<float>(set_.size() - 1));
  std::advance(percentile_it_, index - percentile_index_);
  percentile_index_ = index;
}

int64_t PercentileFilter::GetPercentileValue() const { return set_.empty() ? 0 : *percentile_it_; }

void PercentileFilter::Reset() {
  set_.clear();
  percentile_it_ = set_.begin();
  percentile_index_ = 0;
}

}  // namespace bbr
}  // namespace mrtc_qos
