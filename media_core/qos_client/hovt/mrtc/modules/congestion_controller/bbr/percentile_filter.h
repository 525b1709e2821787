// A running percentile over a multiset of values: insert and erase keep an iterator on the
// element of index floor(p * (size - 1)), so reading the percentile costs nothing.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_PERCENTILE_FILTER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_PERCENTILE_FILTER_H_

#include <cstddef>
#include <cstdint>
#include <set>

namespace mrtc_qos {
namespace bbr {

class PercentileFilter {
 public:
  // percentile in [0, 1]; anything else is a fatal check.
  explicit PercentileFilter(float percentile);

  void Insert(int64_t value);
  // False when the value is not held.
  bool Erase(int64_t value);
  // 0 when empty.
  int64_t GetPercentileValue() const;
  void Reset();
  size_t size() const { return set_.size(); }

 private:
  void UpdatePercentileIterator();

  const float percentile_;
  std::multiset<int64_t> set_;
  std::multiset<int64_t>::iterator percentile_it_;
  int64_t percentile_index_ = 0;
};

}  // namespace bbr
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_PERCENTILE_FILTER_H_
