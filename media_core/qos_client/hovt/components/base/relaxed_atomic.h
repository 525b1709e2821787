// A value that several threads read and write without ordering between them: every load and
// store is a relaxed atomic one, and the wrapper reads and assigns like the plain value, so a
// reader writes `qos_config.enable_bbr` as it would for a plain field. Thread-safe.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_RELAXED_ATOMIC_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_RELAXED_ATOMIC_H_

#include <atomic>

namespace mrtc_qos {

template <typename T>
class RelaxedAtomic {
 public:
  constexpr RelaxedAtomic() : value_(T()) {}
  constexpr RelaxedAtomic(T value) : value_(value) {}  // NOLINT: reads like the plain value
  RelaxedAtomic(const RelaxedAtomic&) = delete;
  RelaxedAtomic& operator=(const RelaxedAtomic&) = delete;

  operator T() const { return value_.load(std::memory_order_relaxed); }  // NOLINT
  T load() const { return value_.load(std::memory_order_relaxed); }
  RelaxedAtomic& operator=(T value) {
    value_.store(value, std::memory_order_relaxed);
    return *this;
  }

 private:
  std::atomic<T> value_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_RELAXED_ATOMIC_H_
